// The graphics object bases and the text-bearing elements of primitive looks: the
// one-line text, pin and group labels, the title with its "32" badge, and the edit
// field, drag handle and trigger button.
#include <cmath>

#include "catalogue/PrimitiveGraphics.h"
#include "catalogue/looks/LookDrawing.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"

using namespace qm::looks;

namespace {

// Also the size the measurer's widths are taken to stand for: CGOSingleLineText::GetPreferredSize
// divides by it to scale them.
constexpr float kTextSize = 1.1f;
// Texts sit a tenth of their size below their element's top edge.
constexpr float kTextDrop = 0.1f * kTextSize;
// Titles have this height whatever height a caller passes to SetRect.
constexpr float kTitleHeight = 1.5f;
// FloatPrimitiveCorner.
constexpr int kCorner = 133;

// The measurer knows three text styles; the sizes of these looks are all 1.1.
TextRole RoleOfFont(int fontId) {
  // 6 and 10 are the ids that the title and group label constructors give their text. Any other
  // id, the pin labels' 8 included, is measured as a pin label.
  if (fontId == 6) return TextRole::Title;
  if (fontId == 10) return TextRole::GroupLabel;
  return TextRole::PinLabel;
}

// The origin is in the same unzoomed units as the rectangle, so it is added before scaling: x 1
// with origin 2 at zoom 10 lands on pixel 30. Width and height take the zoom alone.
Gdiplus::RectF Pixels(const CRectF& r, float zoom, const CPointF& origin) {
  return Gdiplus::RectF{(r.x + origin.x) * zoom, (r.y + origin.y) * zoom, r.w * zoom, r.h * zoom};
}

// Expects p already in pixels. An input bar is rounded on its right end, an output bar on its
// left.
void FillLabelBar(Gdiplus::Graphics* graphics, const Gdiplus::RectF& p, bool input, uint32_t colour) {
  Gdiplus::GraphicsPath path;
  AddPinLabelBarPath(&path, p.X, p.Y, p.Width, p.Height, input);
  Gdiplus::SolidBrush fill(colour);
  graphics->FillPath(&fill, &path);
}

}  // namespace

// Appends one closed figure with a half circle of diameter H at one end, so W should be at least
// H. With L 0, W 60 and H 16, the right-hand arcs lie in the box from x 44 to 60 and the top line
// runs from 16 to 44. CloseFigure then supplies the missing stretch of the top edge, from x 0 to
// 16.
void AddPinLabelBarPath(Gdiplus::GraphicsPath* path, float L, float T, float W, float H, bool roundRight) {
  path->StartFigure();
  if (roundRight) {
    path->AddLine(L + H, T, L + W - H, T);
    path->AddArc(L + W - H, T, H, H, 270.0f, 90.0f);
    path->AddArc(L + W - H, T, H, H, 0.0f, 90.0f);
    path->AddLine(L + W - H, T + H, L, T + H);
    path->AddLine(L, T + H, L, T);
  } else {
    path->AddLine(L + H, T, L + W, T);
    path->AddLine(L + W, T, L + W, T + H);
    path->AddLine(L + W, T + H, L + H, T + H);
    // The arc runs from the bottom over the left side to the top, which keeps the outline going in
    // one direction. Closing the figure joins its end to the start at L + H.
    path->AddArc(L, T, H, H, 90.0f, 180.0f);
  }
  path->CloseFigure();
}

// True means the state really changed; repeating the current value leaves the field alone and
// answers false.
bool CGraphicsObj::SetVisible(bool visible) {
  if (visible == m_visible) return false;
  m_visible = visible;
  return true;
}

bool CGraphicsObj::SetRect(const CRectF& rect) {
  // Compared value by value, so that a NaN always counts as a change.
  if (!(rect.x != m_rect.x || rect.y != m_rect.y || rect.w != m_rect.w || rect.h != m_rect.h)) return false;
  m_rect = rect;
  return true;
}

// The near edges belong to the object and the far ones do not, so two objects that share an edge
// are never both hit at it. A rectangle with zero width or height, or with a NaN in it, is never
// hit.
CGraphicsObj* CGraphicsObj::HitTest(const CPointF& point) {
  if (!IsVisible()) return nullptr;
  const CRectF r = GetRect();
  const bool inside = r.x <= point.x && point.x < r.x + r.w && r.y <= point.y && point.y < r.y + r.h;
  return inside ? this : nullptr;
}

namespace {
// Gives the button's three state setters the same answer as SetVisible: true only if the field
// took a new value.
bool Change(bool& field, bool value) {
  if (field == value) return false;
  field = value;
  return true;
}
}  // namespace

bool CGOButton::SetHover(bool hover) { return Change(m_hover, hover); }
bool CGOButton::SetChecked(bool checked) { return Change(m_toggled, checked); }
bool CGOButton::SetPressed(bool pressed) { return Change(m_pressed, pressed); }

// Measures at the standard size and scales linearly, so a text of size 2.2 is twice as wide as the
// measurer says. The height is the font size itself. Without a context a default-constructed one
// measures.
CSizeF CGOSingleLineText::GetPreferredSize(const CMeasuringContext* context) const {
  CMeasuringContext fallback;
  const CMeasuringContext& measuring = context ? *context : fallback;
  return {measuring.TextWidth(m_text, RoleOfFont(m_fontId)) * (m_size / kTextSize), m_size};
}

// Font size and rectangle are both scaled by the zoom, so the text keeps its proportion to its
// element. An empty text returns before the graphics object or its hints are touched.
void CGOSingleLineText::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g || m_text.IsEmpty()) return;
  Gdiplus::Graphics graphics(g);
  CRenderHintGuard hints;
  hints.SetSmooth(&graphics, true);
  const auto font = MakeArialFont(zoom * m_size);
  DrawTextInRect(&graphics, Pixels(m_rect, zoom, origin), m_text, font.get(), m_colour, m_alignment, m_lineAlignment,
                 false);
  hints.Restore();
}

// ---- pin labels ----

CGOStdPrimitiveLabel::CGOStdPrimitiveLabel(int row, const CString& caption, float extraWidth)
    : CGOPrimitiveElement(CRectF{0.0f, 2.0f * row + 2.2f, 0.0f, 1.6f}, true),
      m_text(caption, 8, kTextSize, 1),
      m_index((uint32_t)row),
      m_extraWidth(extraWidth) {}

// The base puts the bar at 2 * row + 2.2, so row 2 starts at y 6.2, and leaves its width 0 until
// SetRect gives it one.
CGOStdPrimitiveInputLabel::CGOStdPrimitiveInputLabel(int row, const CString& caption, float extraWidth)
    : CGOStdPrimitiveLabel(row, caption, extraWidth) {
  m_text.m_alignment = 0;
  PlaceText();
}

CGOStdPrimitiveOutputLabel::CGOStdPrimitiveOutputLabel(int row, const CString& caption, float extraWidth)
    : CGOStdPrimitiveLabel(row, caption, extraWidth) {
  m_text.m_alignment = 2;
  PlaceText();
}

// Derives the text's rectangle from m_rect, so it must run again after each change of m_rect. For
// a bar at x 2 with width 10, an input text spans 3.25 to 11.5. An output text keeps the full
// width but moves left, spanning 0.75 to 10.75, which leaves 1.25 free at the bar's right end.
void CGOStdPrimitiveLabel::PlaceText() {
  const CRectF r = m_rect;
  if (IsInputSide())
    m_text.SetRect(CRectF{r.x + 1.25f, r.y + kTextDrop, r.w - 1.75f, r.h});
  else
    m_text.SetRect(CRectF{r.x - 1.25f, r.y + kTextDrop, r.w, r.h});
}

// The text is placed even when the bar's rectangle stayed the same; the answer speaks of the bar
// alone.
bool CGOStdPrimitiveLabel::SetRect(const CRectF& rect) {
  const bool changed = CGOPrimitiveElement::SetRect(rect);
  PlaceText();
  return changed;
}

CSizeF CGOStdPrimitiveLabel::GetPreferredSize(const CMeasuringContext* context) const {
  return {m_text.GetPreferredSize(context).w + 1.75f, m_rect.h};
}

void CGOStdPrimitiveLabel::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  const bool input = IsInputSide();
  {
    Gdiplus::Graphics graphics(g);
    // Each text colour in the theme is the entry after its fill: 134 and 135 for an enabled input,
    // 140 and 141 for a disabled output.
    const int fill = input ? (m_disabled ? 138 : 134) : (m_disabled ? 140 : 136);
    FillLabelBar(&graphics, Pixels(m_rect, zoom, origin), input, ThemeColour(fill));
  }
  // Set at each draw, so a change of m_disabled shows at the next one without a setter having to
  // pass it on.
  m_text.m_colour = ThemeColour(input ? (m_disabled ? 139 : 135) : (m_disabled ? 141 : 137));
  if (m_text.IsVisible()) m_text.Draw(g, zoom, origin);
}

// ---- group labels ----

CGOStdPrimitiveGroupLabel::CGOStdPrimitiveGroupLabel(int firstRow, int rowCount, const CString& text)
    : CGOPrimitiveElement(CRectF{0.0f, 2.0f * firstRow + 2.2f, 0.0f, 2.0f * rowCount - 0.4f}, true),
      m_text(text, 10, kTextSize, 1),
      m_firstRow((uint32_t)firstRow),
      m_rowCount((uint32_t)rowCount) {}

// The bar reaches from the top of its first row's label to the bottom of its last one's: firstRow
// 1 and rowCount 3 give y 4.2 and height 5.6, ending at 9.8 just as the label of row 3 does.
CGOStdPrimitiveInputGroupLabel::CGOStdPrimitiveInputGroupLabel(int firstRow, int rowCount, const CString& text)
    : CGOStdPrimitiveGroupLabel(firstRow, rowCount, text) {
  m_text.m_alignment = 2;
  PlaceText();
}

CGOStdPrimitiveOutputGroupLabel::CGOStdPrimitiveOutputGroupLabel(int firstRow, int rowCount, const CString& text)
    : CGOStdPrimitiveGroupLabel(firstRow, rowCount, text) {
  m_text.m_alignment = 0;
  PlaceText();
}

// Keeps half a unit free at the bar's rounded end, which is the right one for inputs and the left
// one for outputs.
void CGOStdPrimitiveGroupLabel::PlaceText() {
  const CRectF r = m_rect;
  if (IsInputSide())
    m_text.SetRect(CRectF{r.x, r.y + kTextDrop, r.w - 0.5f, r.h});
  else
    m_text.SetRect(CRectF{r.x + 0.5f, r.y + kTextDrop, r.w - 0.5f, r.h});
}

bool CGOStdPrimitiveGroupLabel::SetRect(const CRectF& rect) {
  const bool changed = CGOPrimitiveElement::SetRect(rect);
  PlaceText();
  return changed;
}

CSizeF CGOStdPrimitiveGroupLabel::GetPreferredSize(const CMeasuringContext* context) const {
  return {m_text.GetPreferredSize(context).w + 1.5f, m_rect.h};
}

// Works like the pin label's Draw, with one pair of colours for each side and no disabled state.
void CGOStdPrimitiveGroupLabel::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  const bool input = IsInputSide();
  {
    Gdiplus::Graphics graphics(g);
    FillLabelBar(&graphics, Pixels(m_rect, zoom, origin), input, ThemeColour(input ? 142 : 144));
  }
  m_text.m_colour = ThemeColour(input ? 143 : 145);
  if (m_text.IsVisible()) m_text.Draw(g, zoom, origin);
}

// ---- title ----

CGOStdPrimitiveTitle::CGOStdPrimitiveTitle(const CRectF& rect, const CString& text, int noBadge)
    : CGOPrimitiveElement(rect, true), m_text(text, 6, kTextSize, 1), m_noBadge((uint8_t)(noBadge != 0)) {
  m_text.m_alignment = 1;
  m_rect.h = -1.0f;  // so that SetRect stores and places the text
  SetRect(rect);
}

// The caller's height is replaced before the comparison, so a rectangle that differs in height
// alone counts as unchanged.
bool CGOStdPrimitiveTitle::SetRect(const CRectF& rect) {
  CRectF r = rect;
  r.h = kTitleHeight;
  const bool changed = CGOPrimitiveElement::SetRect(r);
  m_text.SetRect(CRectF{r.x, r.y + kTextDrop, r.w, kTitleHeight});
  return changed;
}

CSizeF CGOStdPrimitiveTitle::GetPreferredSize(const CMeasuringContext* context) const {
  // Without the flag the title keeps room for the "32" badge at its left end.
  return {m_text.GetPreferredSize(context).w + (m_noBadge ? 1.0f : 3.0f), kTitleHeight};
}

void CGOStdPrimitiveTitle::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  const float z = zoom;
  float shift = 0.0f;
  {
    Gdiplus::Graphics graphics(g);
    const Gdiplus::RectF p = Pixels(m_rect, z, origin);
    const float corner = ThemeSize(kCorner) * z;
    Gdiplus::SolidBrush bar(ThemeColour(147));
    // The quarter is in pixels, since p is scaled already, so the inset stays the same at all
    // zooms. The last two radii are 0 and leave their corners square.
    FillRoundRect(&graphics, &bar, Gdiplus::RectF{p.X + 0.25f, p.Y + 0.25f, p.Width - 0.5f, p.Height - 0.5f}, corner,
                  corner, 0.0f, 0.0f);
    if (!m_noBadge) {
      Gdiplus::SolidBrush badge(ThemeColour(149));
      graphics.FillEllipse(&badge, Gdiplus::RectF{(m_rect.x + 0.2f + origin.x) * z, (m_rect.y + 0.15f + origin.y) * z,
                                                  2.0f * z, 1.2f * z});
      CRenderHintGuard hints;
      hints.SetSmooth(&graphics, true);
      // x 1.2 is the middle of the ellipse, which starts at 0.2 and is 2 wide. The y lies 0.125
      // below the ellipse's middle at 0.75.
      DrawTextAtFace(&graphics, Gdiplus::PointF{(m_rect.x + 1.2f + origin.x) * z, (m_rect.y + 0.875f + origin.y) * z},
                     "32", "Arial", 1.1f * z, 0, ThemeColour(150), 1, 1);
      hints.Restore();
      // A caption that would crowd the badge moves right, into the free room.
      const float room = m_rect.w - (3.0f + m_text.GetPreferredSize(nullptr).w);
      // The shift starts a centred caption at 2.5, just past the badge's end at 2.2. With a
      // caption 5 wide in a title of 8.5, room is 0.5: centring starts it at 1.75 and the shift
      // adds 0.75. From room 2 on, centring alone clears the badge; with no room left the caption
      // stays put.
      if (room > 0.0f && room < 2.0f) shift = (2.0f - room) / 2.0f;
    }
  }
  m_text.m_colour = ThemeColour(148);
  // The shift goes into the origin and not into the text's rectangle, so it lasts for this draw
  // only and is scaled with the zoom.
  if (m_text.IsVisible()) m_text.Draw(g, z, CPointF{origin.x + shift, origin.y});
}

// ---- edit parts and the trigger button ----

void CGOEditPrimitiveEditArea::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  struct CEditColours {
    int kind, background, text;
  };
  // The rows come from the data file through the macro. It needs at least one, because the first
  // serves as the default.
  static constexpr CEditColours kKinds[] = {
#define EDIT_AREA(kind, background, text) {kind, background, text},
#include "catalogue/data/edit_areas.def"
#undef EDIT_AREA
  };
  // A style that matches no row keeps the first row's colours.
  CEditColours colours = kKinds[0];
  for (const CEditColours& k : kKinds)
    if (k.kind == m_style) colours = k;
  Gdiplus::Graphics graphics(g);
  const Gdiplus::RectF p = Pixels(m_rect, zoom, origin);
  // The field is filled with sharp hints and its text drawn with smooth ones. The first guard is
  // restored before the second takes over, and also before the early return for an empty text.
  CRenderHintGuard sharp;
  sharp.SetSharp(&graphics, false);
  Gdiplus::SolidBrush fill(ThemeColour(colours.background));
  graphics.FillRectangle(&fill, p);
  sharp.Restore();
  if (m_text.IsEmpty()) return;
  CRenderHintGuard smooth;
  smooth.SetSmooth(&graphics, true);
  // The font is cut down to whole pixels: a field 2 high at zoom 10 gives 20 - 4 = 16, and at zoom
  // 9.7 the 15.52 becomes 15.
  const auto font = MakeArialFont(std::trunc(p.Height - 0.4f * zoom));
  DrawTextInRect(&graphics, p, m_text, font.get(), ThemeColour(colours.text), 0, 0, false);
  smooth.Restore();
}

void CGOEditPrimitiveDragArea::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  const Gdiplus::RectF p = Pixels(m_rect, zoom, origin);
  CRenderHintGuard sharp;
  sharp.SetSharp(&graphics, false);
  Gdiplus::SolidBrush fill(ThemeColour(m_pressed ? 191 : 189));
  graphics.FillRectangle(&fill, p);
  Gdiplus::Pen arrow(ThemeColour(m_pressed ? 192 : 190), 0.3f * zoom);
  arrow.SetEndCap(Gdiplus::LineCapArrowAnchor);
  // The arrows keep a tenth of the height away from each edge. With p.Y 10 and a height of 20, top
  // is 12 and bottom is 28.
  const float cx = p.X + p.Width / 2, top = p.Y + p.Height / 10, bottom = p.Y + 0.9f * p.Height;
  // Each stub is drawn towards its edge because the cap sits on the line's end; swapping the
  // points would turn the arrow inwards.
  graphics.DrawLine(&arrow, cx, top + 0.3f * zoom, cx, top);
  graphics.DrawLine(&arrow, cx, bottom - 0.3f * zoom, cx, bottom);
  sharp.Restore();
}

void CGOTriggerPrimitiveButton::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  const Gdiplus::RectF p = Pixels(m_rect, zoom, origin);
  // The fill goes first, so that it does not cover the border stroked along the same rectangle.
  Gdiplus::SolidBrush fill(ThemeColour(262));
  FillRoundRect(&graphics, &fill, p, zoom, zoom, zoom, zoom);
  Gdiplus::Pen border(ThemeColour(263), 0.2f * zoom);
  DrawRoundRect(&graphics, &border, p, zoom, zoom, zoom, zoom);
}
