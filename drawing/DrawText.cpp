/*
 * Draws and measures code page 1252 text through GDI+, which takes UTF-16. The drawing calls
 * narrow down step by step: a face name becomes a family, the family a temporary font sized in
 * pixels, and the font goes with the text to the shared Draw helper, which sets up the format and
 * brush. Measuring follows the same path from face to font and ends in MeasureText. No font or
 * family is cached, so the face and family variants build theirs again on each call.
 */
#include "drawing/DrawText.h"

#include <cstring>
#include <memory>

#include "platform/codepage.h"

using namespace Gdiplus;

namespace {

// Up to the first NUL, as a terminated string is drawn.
std::u16string Terminated(const CString& text) { return qm::Cp1252ToUtf16(std::string_view(text.GetString())); }

// Goes by the stored length and so keeps embedded NULs, unlike Terminated; MeasureText uses it.
std::u16string Whole(const CString& text) {
  return qm::Cp1252ToUtf16(std::string_view(text.GetString(), (size_t)text.GetLength()));
}

std::u16string Wide(const CString& face) { return Terminated(face); }

// Expects a usable graphics and font, which its callers check. The alignments are GDI+ values: 0
// near, 1 centre, 2 far.
void Draw(Graphics* graphics, const RectF& layout, const std::u16string& text, const Font* font, DWORD colour,
          int alignment, int lineAlignment, bool wrap) {
  StringFormat format;
  format.SetAlignment((StringAlignment)alignment);
  format.SetLineAlignment((StringAlignment)lineAlignment);
  SetTabStopsFromFont(&format, font, 4);
  if (!wrap) format.SetFormatFlags(StringFormatFlagsNoWrap);
  SolidBrush brush(colour);
  graphics->DrawString(text.c_str(), (int)text.size(), font, layout, &format, &brush);
}

}  // namespace

void SetTabStopsFromFont(StringFormat* format, const Font* font, float multiple) {
  if (!format || !font) return;
  // The distance grows with the font: size 12 with a multiple of 4 puts the stop at 48.
  const REAL stop = font->GetSize() * multiple;
  format->SetTabStops(0, 1, &stop);
}

void DrawTextInRect(Graphics* graphics, const RectF& rect, const CString& text, const Font* font, DWORD colour,
                    int alignment, int lineAlignment, bool wrap) {
  constexpr float kTiny = 1.0f / (1 << 23);
  // An empty rectangle has to stop here. Passed on, it would act like the sizeless layout of
  // DrawTextAt, and the text would appear around the corner point instead of staying hidden.
  if (!graphics || !font || !font->Native() || rect.Width <= kTiny || rect.Height <= kTiny) return;
  const std::u16string wide = Terminated(text);
  if (wide.empty()) return;
  Draw(graphics, rect, wide, font, colour, alignment, lineAlignment, wrap);
}

void DrawTextAt(Graphics* graphics, const PointF& point, const CString& text, const Font* font, DWORD colour,
                int alignment, int lineAlignment) {
  if (!graphics || !font || !font->Native()) return;
  const std::u16string wide = Terminated(text);
  if (wide.empty()) return;
  // A layout of no size: the alignments place the text relative to the point.
  Draw(graphics, RectF{point.X, point.Y, 0, 0}, wide, font, colour, alignment, lineAlignment, true);
}

void DrawTextAtFamily(Graphics* graphics, const PointF& point, const CString& text, const FontFamily* family,
                      float emSize, int style, DWORD colour, int alignment, int lineAlignment) {
  // A family that is not available draws nothing; no substitute face is chosen here. The face
  // variants rely on this check, as they pass on whatever family the name gave.
  if (!family || !family->IsAvailable()) return;
  Font font(family, emSize, style, UnitPixel);
  DrawTextAt(graphics, point, text, &font, colour, alignment, lineAlignment);
}

void DrawTextAtFaceW(Graphics* graphics, const PointF& point, const CString& text, const std::u16string& face,
                     float emSize, int style, DWORD colour, int alignment, int lineAlignment) {
  FontFamily family(face.c_str());
  DrawTextAtFamily(graphics, point, text, &family, emSize, style, colour, alignment, lineAlignment);
}

void DrawTextAtFace(Graphics* graphics, const PointF& point, const CString& text, const CString& face, float emSize,
                    int style, DWORD colour, int alignment, int lineAlignment) {
  DrawTextAtFaceW(graphics, point, text, Wide(face), emSize, style, colour, alignment, lineAlignment);
}

// Only the width limits the layout; the height is set so large that wrapped lines are not cut off.
// The font is not checked here: if MeasureString fails, the result is an empty rectangle, whatever
// was written to bounds.
RectF MeasureText(Graphics* graphics, const CString& text, const Font* font, float layoutWidth) {
  RectF bounds;
  if (!graphics) return bounds;
  const std::u16string wide = Whole(text);
  if (graphics->MeasureString(wide.c_str(), (int)wide.size(), font, RectF{0, 0, layoutWidth, 1000000.0f}, nullptr,
                              &bounds) != Ok)
    return RectF{};
  return bounds;
}

RectF MeasureTextWithFamily(Graphics* graphics, const CString& text, const FontFamily* family, float emSize, int style,
                            float layoutWidth) {
  // Without a usable family there is no font to build, so a null one is passed on and the status
  // of MeasureString decides the result.
  if (!family || !family->IsAvailable()) return MeasureText(graphics, text, nullptr, layoutWidth);
  Font font(family, emSize, style, UnitPixel);
  return MeasureText(graphics, text, &font, layoutWidth);
}

RectF MeasureTextWithFace(Graphics* graphics, const CString& text, const CString& face, float emSize, int style,
                          float layoutWidth) {
  // The converted name is held in a variable because the family is built from a pointer into it.
  const std::u16string wide = Wide(face);
  FontFamily family(wide.c_str());
  return MeasureTextWithFamily(graphics, text, &family, emSize, style, layoutWidth);
}
