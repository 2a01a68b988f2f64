// The body backgrounds of primitive looks: their outlines, shadows and property
// badge, the steps of inline looks, the operator glyphs of round looks and the
// captions of in/out looks, in the colours of catalogue/data/look_styles.def.
#include <cstring>

#include "catalogue/PrimitiveGraphics.h"
#include "catalogue/looks/LookDrawing.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"

using namespace qm::looks;

namespace {

// FloatPrimitiveShadowX, FloatPrimitiveShadowY, FloatPrimitiveCorner.
constexpr int kShadowX = 130, kShadowY = 131, kCorner = 133;

// The colours are theme entry numbers, not colour values, so they go through ThemeColour before
// they reach a brush or pen.
struct CLookStyleRow {
  LookClass cls;
  int style;
  CLookColours colours;
};
constexpr CLookStyleRow kLookStyles[] = {
#define LOOK_STYLE(cls, style, body, glyph, shadow) {LookClass::cls, style, {body, glyph, shadow}},
#include "catalogue/data/look_styles.def"
#undef LOOK_STYLE
};

Gdiplus::RectF ToGdi(const CRectF& r) { return Gdiplus::RectF{r.x, r.y, r.w, r.h}; }

// A caption drawn centred in a rectangle, smooth, in Arial at the given pixel size.
void DrawCaption(Gdiplus::Graphics* graphics, const Gdiplus::RectF& rect, const CString& text, float pixels,
                 uint32_t colour) {
  CRenderHintGuard hints;
  hints.SetSmooth(graphics, true);
  const auto font = MakeArialFont(pixels);
  DrawTextInRect(graphics, rect, text, font.get(), colour, 1, 1, false);
  hints.Restore();
}

}  // namespace

// Looks for the exact class and style first, then falls back to style 0 of the same class. If a
// class has rows for 0 and 1 only, style 7 gets the colours of 0. A class with no usable row gets
// three zero entries, which draw as transparent.
CLookColours GetLookColours(LookClass cls, int style) {
  const CLookColours* first = nullptr;
  for (const CLookStyleRow& row : kLookStyles) {
    if (row.cls != cls) continue;
    if (row.style == style) return row.colours;
    // Only remembered, because the exact style may still follow further down the table.
    if (row.style == 0) first = &row.colours;
  }
  return first ? *first : CLookColours{0, 0, 0};
}

// Position and origin are added in grid units and then scaled; the origin does not affect the
// size. A rectangle (2, 3, 10, 4) with origin (1, 1) and zoom 8 becomes (24, 32, 80, 32).
CRectF CGOPrimitiveBackground::PixelRect(float zoom, const CPointF& origin) const {
  return CRectF{(m_rect.x + origin.x) * zoom, (m_rect.y + origin.y) * zoom, m_rect.w * zoom, m_rect.h * zoom};
}

// The badge is 2.8 by 2.5 grid units, flush with the body's right edge, with its upper half over
// the body and its lower half hanging below. For a pixel body (24, 32, 80, 32) at zoom 8 it is
// (81.6, 54, 22.4, 20), and the body's bottom edge at 64 cuts it in the middle.
CRectF CGOPrimitiveBackground::GetBadgeRect(float zoom, const CPointF& origin) const {
  const CRectF p = PixelRect(zoom, origin);
  return CRectF{p.x + p.w - 2.8f * zoom, p.y + p.h - 1.25f * zoom, 2.8f * zoom, 2.5f * zoom};
}

// Traces a letter P: up the stem, along the top, round the bowl and back to the stem at half
// height. It starts at 0.55 of the badge's height, just below the body's bottom edge, so the
// letter sits in the hanging half.
void CGOPrimitiveBackground::AddBadgePath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const {
  const CRectF b = GetBadgeRect(zoom, origin);
  const float d = 0.15f * b.w, c = b.x + 0.45f * b.w, y0 = b.y + 0.55f * b.h, e = 0.3f * b.h;
  path->StartFigure();
  path->AddLine(c, y0 + e, c, y0);
  path->AddLine(c, y0, c + 0.75f * d, y0);
  // The arc's box is centred on c + 0.75 * d, where the top line ends and the return line begins,
  // so the three pieces meet without a step.
  path->AddArc(c + d / 2, y0, d / 2, e / 2, -90.0f, 180.0f);
  path->AddLine(c + 0.75f * d, y0 + e / 2, c, y0 + e / 2);
}

// Adds the area behind the badge to a body outline, so that body and tab are filled as one figure
// and share one shadow.
void CGOPrimitiveBackground::AddBadgeTab(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const {
  const CRectF b = GetBadgeRect(zoom, origin);
  AddEllipseFigure(path, b.x, b.y, b.w, b.h);
  // This rectangle ends at the body's bottom edge and fills the notch that a rounded body corner
  // would leave above the ellipse. It reaches 2.5 grid units up, so it stays within bodies at
  // least that tall.
  AddRectFigure(path, b.x, b.y - b.h / 2, b.w, b.h);
  // The library cannot replace a path by its outline: the winding rule fills the union.
  path->SetFillMode(Gdiplus::FillModeWinding);
}

void CGOPrimitiveBackground::StrokeBadge(Gdiplus::Graphics* graphics, float zoom, const CPointF& origin,
                                         uint32_t colour) const {
  Gdiplus::GraphicsPath badge;
  AddBadgePath(&badge, zoom, origin);
  Gdiplus::Pen pen(colour, 0.18f * zoom);
  graphics->DrawPath(&pen, &badge);
}

// Draw and DrawShadow both fill through here, so a look that changes its outline in AddBodyPath
// changes its shadow with it.
void CGOPrimitiveBackground::FillBody(Gdiplus::Graphics* graphics, float zoom, const CPointF& origin,
                                      uint32_t colour) const {
  Gdiplus::GraphicsPath path;
  AddBodyPath(&path, zoom, origin);
  Gdiplus::SolidBrush fill(colour);
  graphics->FillPath(&fill, &path);
}

// The offset is added to the origin before scaling, so it grows with the zoom: 0.2 grid units are
// 2 pixels at zoom 10. With both offsets 0 the body would hide the shadow completely, so nothing
// is drawn.
void CGOPrimitiveBackground::DrawShadow(GpGraphics* g, float zoom, const CPointF& origin) {
  const float dx = ThemeSize(kShadowX), dy = ThemeSize(kShadowY);
  if (!g || (dx == 0.0f && dy == 0.0f)) return;
  Gdiplus::Graphics graphics(g);
  FillBody(&graphics, zoom, CPointF{origin.x + dx, origin.y + dy}, ThemeColour(GetColours().shadow));
}

// DrawShadow itself does not look at visibility; callers that want hidden looks skipped come
// through here.
void CGOPrimitiveBackground::DrawShadowIfVisible(GpGraphics* g, float zoom, const CPointF& origin) {
  if (IsVisible()) DrawShadow(g, zoom, origin);
}

void CGOPrimitiveBackground::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  const CLookColours colours = GetColours();
  FillBody(&graphics, zoom, origin, ThemeColour(colours.body));
  // The letter goes on after the body, whose fill includes the tab beneath it.
  if (m_badge) StrokeBadge(&graphics, zoom, origin, ThemeColour(colours.glyph));
}

// ---- standard and edit ----

void CGOStdPrimitiveBackground::AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const {
  const float corner = ThemeSize(kCorner) * zoom;
  AddRoundRectPath(path, ToGdi(PixelRect(zoom, origin)), corner, corner, corner, corner);
  if (m_badge) AddBadgeTab(path, zoom, origin);
}

void CGOEditPrimitiveBackground::AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const {
  const CRectF p = PixelRect(zoom, origin);
  AddRectFigure(path, p.x, p.y, p.w, p.h);
  if (m_badge) AddBadgeTab(path, zoom, origin);
}

// ---- inline ----

void CGOInlinePrimitiveBackground::AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const {
  const CRectF p = PixelRect(zoom, origin);
  AddRectFigure(path, p.x, p.y, p.w, p.h);
}

// Replaces the base Draw for looks without a badge: neither this nor the inline outline uses
// m_badge. An empty caption leaves the plain body.
void CGOInlinePrimitiveBackground::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  const CLookColours colours = GetColours();
  FillBody(&graphics, zoom, origin, ThemeColour(colours.body));
  if (m_text.IsEmpty()) return;
  const CRectF p = PixelRect(zoom, origin);
  const uint32_t icon = ThemeColour(colours.glyph);
  if (m_text == "B2T" || m_text == "B2F") {
    // The sign of s decides the direction of the step, as y grows downwards. With a height of 20
    // pixels, r is 10 and s is 4 for "B2T", so the line rises from 4 below the middle to 4 above
    // it; "B2F" falls by the same amount. The width of the step follows the height, not the width,
    // of the body.
    const float cx = p.x + p.w / 2, r = p.h / 2, cy = p.y + r, s = (m_text == "B2T" ? 1.0f : -1.0f) * p.h / 5;
    Gdiplus::Pen pen(icon, 0.2f * zoom);
    StrokePolyline(&graphics, &pen, {{cx - r, cy + s}, {cx, cy + s}, {cx, cy - s}, {cx + r, cy - s}});
    return;
  }
  const float indent = (m_text == "M" || m_text == "m") ? 0.25f * zoom : 0.0f;
  // The indent moves the rectangle without narrowing it, so the centred letter shifts by the full
  // 0.25. Below a zoom of about 0.91 the font would be under one pixel and no text appears.
  DrawCaption(&graphics, Gdiplus::RectF{p.x + indent, p.y, p.w, p.h}, m_text, 1.1f * zoom, icon);
}

// ---- round ----

void CGORoundPrimitiveBackground::AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const {
  const CRectF p = PixelRect(zoom, origin);
  AddEllipseFigure(path, p.x, p.y, p.w, p.h);
}

// Captions that name a known operator are drawn as figures, and all others as text in the last
// branch. Like the inline look, it paints no badge.
void CGORoundPrimitiveBackground::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  const CLookColours colours = GetColours();
  FillBody(&graphics, zoom, origin, ThemeColour(colours.body));
  if (m_text.IsEmpty()) return;
  const CRectF p = PixelRect(zoom, origin);
  const uint32_t icon = ThemeColour(colours.glyph);
  // With r a quarter of the height, most figures fill the middle half of the disc: a height of 20
  // pixels gives r = 5 and a figure 10 pixels across.
  const float z = zoom, cx = p.x + p.w / 2, cy = p.y + p.h / 2, r = p.h / 4;
  Gdiplus::Pen pen(icon, 0.2f * z);
  auto line = [&](float x1, float y1, float x2, float y2) { graphics.DrawLine(&pen, x1, y1, x2, y2); };
  auto poly = [&](std::initializer_list<Gdiplus::PointF> points) { StrokePolyline(&graphics, &pen, points); };
  Gdiplus::SolidBrush dot(icon);
  // The caption is compared exactly: "add" is drawn as text.
  const CString& c = m_text;
  if (c == "Add") {
    line(cx - r, cy, cx + r, cy);
    line(cx, cy - r, cx, cy + r);
  } else if (c == "Sub") {
    line(cx - r, cy, cx + r, cy);
  } else if (c == "Div") {
    line(cx - r, cy + r, cx + r, cy - r);
  } else if (c == "Mul") {
    line(cx - r, cy + r, cx + r, cy - r);
    line(cx - r, cy - r, cx + r, cy + r);
  } else if (c == "Mod") {
    line(cx - r, cy + r, cx + r, cy - r);
    graphics.FillEllipse(&dot, Gdiplus::RectF{cx - r, cy - r, 0.3f * z, 0.3f * z});
    graphics.FillEllipse(&dot, Gdiplus::RectF{cx + r - 0.3f * z, cy + r - 0.3f * z, 0.3f * z, 0.3f * z});
  } else if (c == "Star") {
    // The upright and level strokes are lengthened to match the diagonals: with r = 5 and zoom 10
    // they reach 7 pixels from the centre, and the diagonals about 7.07.
    const float e = 0.2f * z;
    line(cx, cy - r - e, cx, cy + r + e);
    line(cx - r, cy - r, cx + r, cy + r);
    line(cx - r - e, cy, cx + r + e, cy);
    line(cx - r, cy + r, cx + r, cy - r);
  } else if (c == "Pow") {
    poly({{cx - r, cy + r}, {cx, cy - r}, {cx + r, cy + r}});
  } else if (c == "<") {
    poly({{cx + r - 0.2f * z, cy - r + 0.125f * z}, {cx - r + 0.2f * z, cy}, {cx + r - 0.2f * z, cy + r - 0.125f * z}});
  } else if (c == ">") {
    poly({{cx - r + 0.2f * z, cy - r + 0.125f * z}, {cx + r - 0.2f * z, cy}, {cx - r + 0.2f * z, cy + r - 0.125f * z}});
  } else if (c == "<=") {
    poly({{cx + r - 0.2f * z, cy - r}, {cx - r + 0.2f * z, cy - 0.125f * z}, {cx + r - 0.2f * z, cy + r - 0.25f * z}});
    // The chevron sits 0.125 higher than in "<" to make room. This line has the same run and rise
    // as the chevron's lower arm, so the two are parallel.
    line(cx - r + 0.075f * z, cy + 0.25f * z, cx + r - 0.325f * z, cy + r + 0.125f * z);
  } else if (c == ">=") {
    poly({{cx - r + 0.2f * z, cy - r}, {cx + r - 0.2f * z, cy - 0.125f * z}, {cx - r + 0.2f * z, cy + r - 0.25f * z}});
    line(cx + r - 0.075f * z, cy + 0.25f * z, cx - r + 0.325f * z, cy + r + 0.125f * z);
  } else if (c == "<<") {
    // The first chevron stops 0.5 short on the left and the second is moved 0.5 to the left, so
    // together they span exactly cx - r to cx + r.
    for (const float dx : {0.0f, -0.5f * z}) poly({{cx + r + dx, cy - r}, {cx - r + 0.5f * z + dx, cy}, {cx + r + dx, cy + r}});
  } else if (c == ">>") {
    for (const float dx : {0.0f, 0.5f * z}) poly({{cx - r + dx, cy - r}, {cx + r - 0.5f * z + dx, cy}, {cx - r + dx, cy + r}});
  } else if (c == "Or") {
    line(cx - 0.2f * z, cy - r, cx - 0.2f * z, cy + r);
    line(cx + 0.2f * z, cy - r, cx + 0.2f * z, cy + r);
  } else if (c == "Xor") {
    StrokeEllipse(&graphics, &pen, cx - r, cy - r, 2 * r, 2 * r);
    line(cx - r, cy, cx + r, cy);
    line(cx, cy - r, cx, cy + r);
  } else if (c == "BitOr") {
    line(cx, cy - r, cx, cy + r);
  } else if (c == "Atan2") {
    // The 260 degree arc is open for 100 degrees on its right, where the two lines cross.
    StrokeArc(&graphics, &pen, cx - 1.25f * r, cy - r, 1.5f * r, 2 * r, 50.0f, 260.0f);
    line(cx - 0.122f * r, cy - 0.875f * r, cx + 1.25f * r, cy + 0.85f * r);
    line(cx - 0.122f * r, cy + 0.875f * r, cx + 1.25f * r, cy - 0.85f * r);
  } else if (c == "Hypot") {
    Gdiplus::Pen thin(icon, 0.1f * z), thick(icon, 0.3f * z);
    // The thin legs stop 0.5 grid units short of the ends of the thick diagonal, so it stands
    // apart from them.
    StrokePolyline(&graphics, &thin, {{cx - r + 0.5f * z, cy + r}, {cx + r, cy + r}, {cx + r, cy - r + 0.5f * z}});
    graphics.DrawLine(&thick, cx - r, cy + r, cx + r, cy - r);
  } else if (c == "PointInArea" || c == "PointInPolygon") {
    graphics.DrawRectangle(&pen, Gdiplus::RectF{cx - r, cy - r, 2 * r, 2 * r});
    graphics.FillEllipse(&dot, Gdiplus::RectF{cx - 0.2f * z, cy - 0.2f * z, 0.4f * z, 0.4f * z});
  } else {
    const float raise = c == "a" ? 0.1f * z : 0.0f;
    DrawCaption(&graphics, Gdiplus::RectF{p.x + 0.03f * z, p.y - raise, p.w, p.h}, c, 1.375f * z, icon);
  }
}

// ---- in/out ----

void CGOInOutPrimitiveBackground::AddBodyPath(Gdiplus::GraphicsPath* path, float zoom, const CPointF& origin) const {
  const CRectF p = PixelRect(zoom, origin);
  // Style 1 rounds just the corners given by the first and last radius; every other style is a
  // plain rectangle.
  if (m_style == 1)
    AddRoundRectPath(path, ToGdi(p), 1.75f * zoom, 0.0f, 0.0f, 1.75f * zoom);
  else
    AddRectFigure(path, p.x, p.y, p.w, p.h);
}

void CGOInOutPrimitiveBackground::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!g) return;
  Gdiplus::Graphics graphics(g);
  const CLookColours colours = GetColours();
  FillBody(&graphics, zoom, origin, ThemeColour(colours.body));
  if (m_text.IsEmpty()) return;
  const CRectF p = PixelRect(zoom, origin);
  // The caption keeps one grid unit free on each side: at zoom 8, a body 80 pixels wide leaves 64
  // for the text.
  DrawCaption(&graphics, Gdiplus::RectF{p.x + zoom, p.y, p.w - 2 * zoom, p.h}, m_text,
              (m_style == 1 ? 1.25f : 1.65f) * zoom, ThemeColour(colours.glyph));
}
