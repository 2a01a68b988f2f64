#include "components/gui/controls/ControlText.h"

#include "drawing/DrawText.h"

namespace qm::gui {

Gdiplus::RectF ControlTextRect(const CRectF& area, const CPointF& origin, float s) {
  return Gdiplus::RectF{s * area.x - origin.x, s * area.y - origin.y + s / 8, s * area.w, s * area.h - s / 8};
}

float ControlFontSize(const CRectF& area, float s) { return s * area.h - s / 2; }

std::unique_ptr<CFontDesc> ControlFont(const CFontDesc* given, float size) {
  if (given) return std::unique_ptr<CFontDesc>(given->CloneWithSize(size));
  return std::make_unique<CFontDesc>("Arial", size, 0);
}

void DrawControlText(GpGraphics* g, const CControlText& text, const CFontStore* store) {
  if (!g || !text.font) return;
  Gdiplus::Font* font = text.font->GetFont(store);
  if (!font) return;
  Gdiplus::StringFormat format(text.formatFlags);
  format.SetAlignment(Gdiplus::StringAlignmentNear);
  format.SetLineAlignment(text.lineAlignment);
  SetTabStopsFromFont(&format, font, 4);
  Gdiplus::SolidBrush brush(text.colour);
  Gdiplus::Graphics graphics(g);
  graphics.DrawString(text.text.c_str(), (int)text.text.size(), font, text.rect, &format, &brush);
}

}  // namespace qm::gui
