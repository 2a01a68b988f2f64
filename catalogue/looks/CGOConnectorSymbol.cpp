/*
 * Draws a connector type's symbol as vector figures, working in grid units and multiplying by the
 * zoom last. The constructor turns a type code into a shape and a set of theme entry numbers,
 * which Draw, DrawShadow and the link colour getters resolve to colours when they are called.
 * AddOutlinePath is the common source of the outline: Draw fills and borders it and then puts the
 * code's glyph on top, while DrawShadow fills a shifted, enlarged form without a glyph. Both paint
 * straight onto the target, so the shadow has to be drawn before the symbol.
 */
#include "catalogue/looks/CGOConnectorSymbol.h"

#include "catalogue/looks/LookDrawing.h"
#include "drawing/ColourMath.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"

using namespace qm::looks;

namespace {

// One row of the symbol table; background and link are the theme entries from which the
// constructor derives the other five.
struct CSymbolRow {
  int code;
  int shape;
  int background;
  int link;
};
constexpr CSymbolRow kSymbolRows[] = {
#define SYMBOL(code, word, shape, background, link) {code, shape, background, link},
#include "catalogue/data/connector_symbols.def"
#undef SYMBOL
};

// Theme numbering: each colour of a type sits a fixed distance from its first entry.
constexpr int kBorderOffset = 46, kGlyphOffset = 92, kShadowOffset = 138;
constexpr int kHighlightOffset = 46, kContrastOffset = 92;
// FloatPrimitiveShadowX and FloatPrimitiveShadowY.
constexpr int kShadowX = 130, kShadowY = 131;
// Grid units added on each side. This is half the border width, so the shadow follows the outer
// edge of the bordered symbol, not the edge of its fill.
constexpr float kShadowGrowth = 0.15f;
constexpr float kBorderWidth = 0.3f, kGlyphWidth = 0.2f;

DWORD Between(DWORD from, DWORD to, float t) {
  // Negated so that a NaN also gives the start colour; LerpColor is reached only with t strictly
  // between 0 and 1.
  if (!(t > 0.0f)) return from;
  return t >= 1.0f ? to : LerpColor(from, to, t);
}

}  // namespace

// The starting rectangle runs from -1 to 1 both ways, so the origin given to Draw is the middle of
// the symbol until SetRect changes it.
CGOConnectorSymbol::CGOConnectorSymbol(int code, const char* caption)
    : CGraphicsObj(CRectF{-1.0f, -1.0f, 2.0f, 2.0f}, true), m_code(code), m_caption(caption) {
  // The loop does not stop at a match, so a later row with the same code would win. Without a
  // match the ids stay 0, which ThemeColour reads as transparent.
  for (const CSymbolRow& row : kSymbolRows)
    if (row.code == code) {
      m_shape = row.shape;
      // A background entry of 200 gives border 246, glyph 292 and shadow 338. The offsets do not
      // follow the order of the Colour enum, where the shadow comes before the glyph.
      m_colourIds[kBackground] = row.background;
      m_colourIds[kBorder] = row.background + kBorderOffset;
      m_colourIds[kGlyph] = row.background + kGlyphOffset;
      m_colourIds[kShadow] = row.background + kShadowOffset;
      m_colourIds[kLink] = row.link;
      m_colourIds[kLinkHighlight] = row.link + kHighlightOffset;
      m_colourIds[kLinkContrast] = row.link + kContrastOffset;
    }
}

DWORD CGOConnectorSymbol::ColourOf(Colour which) const { return ThemeColour(m_colourIds[which]); }

DWORD CGOConnectorSymbol::GetLinkColor(float t) const { return Between(ColourOf(kLink), ColourOf(kLinkHighlight), t); }
DWORD CGOConnectorSymbol::GetLinkColorAlt(float t) const {
  return Between(ColourOf(kLink), ColourOf(kLinkContrast), t);
}

bool CGOConnectorSymbol::AddOutlinePath(Gdiplus::GraphicsPath* path, int shape, float zoom, const CPointF& origin,
                                        bool shadow) const {
  // With the starting rectangle, origin.x 10 and zoom 8, x0 is 9 and X(0.1f) is 72.8 pixels; a
  // circle 1.8 * 8 = 14.4 wide is then centred on 80, the origin in pixels.
  float x0 = origin.x + m_rect.x, y0 = origin.y + m_rect.y;
  if (shadow) {
    const float dx = ThemeSize(kShadowX), dy = ThemeSize(kShadowY);
    if (dx == 0.0f && dy == 0.0f) return false;
    x0 += dx;
    y0 += dy;
  }
  // Each shape moves its left and top edges out by g and adds 2 * g to its size, so it grows
  // evenly about its centre. The circle goes from 1.8 to 2.1 grid units across.
  const float g = shadow ? kShadowGrowth : 0.0f;
  const float w = m_rect.w, h = m_rect.h, z = zoom;
  auto X = [&](float v) { return (x0 + v) * z; };
  auto Y = [&](float v) { return (y0 + v) * z; };
  switch (shape) {
    case Circle:
      AddEllipseFigure(path, X(0.1f - g), Y(0.1f - g), (w - 0.2f + 2 * g) * z, (h - 0.2f + 2 * g) * z);
      return true;
    case Cluster: {
      // Four ellipses of half the size sit in the quadrants and only touch each other, which
      // leaves a gap in the middle; the fifth, inset by 0.15, covers it.
      const float pw = (w / 2 + 2 * g) * z, ph = (h / 2 + 2 * g) * z;
      AddEllipseFigure(path, X(-g), Y(-g), pw, ph);
      AddEllipseFigure(path, X(w / 2 - g), Y(-g), pw, ph);
      AddEllipseFigure(path, X(w / 2 - g), Y(h / 2 - g), pw, ph);
      AddEllipseFigure(path, X(-g), Y(h / 2 - g), pw, ph);
      AddEllipseFigure(path, X(0.15f - g), Y(0.15f - g), (w - 0.3f + 2 * g) * z, (h - 0.3f + 2 * g) * z);
      // The union of the petals: the library cannot replace a path by its outline, so
      // the winding rule fills what the outline would enclose.
      path->SetFillMode(Gdiplus::FillModeWinding);
      return true;
    }
    case HalfDisc:
      path->StartFigure();
      if (!shadow) {
        // The arc runs clockwise from top centre to bottom centre. GDI+ joins its end to the line
        // that follows, and closing the figure adds the top edge, so the left half is square and
        // the right half round.
        path->AddArc(X(0.1f), Y(0.1f), (w - 0.2f) * z, (h - 0.2f) * z, -90.0f, 180.0f);
        path->AddLine(X(0.1f), Y(h - 0.1f), X(0.1f), Y(0.1f));
      } else {
        // Grown by the shadow's margin, its two left corners rounded.
        const float l = 0.1f - g, t = 0.1f - g, r = 0.3f;
        const float ew = w - 0.2f + 2 * g, eh = h - 0.2f + 2 * g;
        // The three arcs follow one clockwise round: right side, bottom left corner, top left
        // corner. The path supplies the straight edges between them, so their order and direction
        // matter.
        path->AddArc(X(l), Y(t), ew * z, eh * z, -90.0f, 180.0f);
        path->AddArc(X(l), Y(t + eh - 2 * r), 2 * r * z, 2 * r * z, 90.0f, 90.0f);
        path->AddArc(X(l), Y(t), 2 * r * z, 2 * r * z, 180.0f, 90.0f);
      }
      path->CloseFigure();
      return true;
    case Block:
      if (!shadow) {
        AddRectFigure(path, X(0.1f), Y(0.5f), (w - 0.2f) * z, (h - 1.0f) * z);
      } else {
        const float c = 0.3f * z;
        AddRoundRectPath(path, Gdiplus::RectF{X(0.1f - g), Y(0.5f - g), (w - 0.2f + 2 * g) * z, (h - 1.0f + 2 * g) * z},
                         c, c, c, c);
      }
      return true;
    case DoubleBlock:
      if (!shadow) {
        // The alternate rule leaves the overlap of the two blocks unfilled.
        AddRectFigure(path, X(0.1f), Y(0.4f), (w - 0.6f) * z, (h - 1.2f) * z);
        // On a 2 by 2 symbol the blocks cover 0.1 to 1.5 by 0.4 to 1.2 and 0.5 to 1.9 by 0.8 to
        // 1.6, overlapping in 0.5 to 1.5 by 0.8 to 1.2. The fill mode is not set here, so the
        // caller's path must come in alternate mode.
        AddRectFigure(path, X(0.5f), Y(0.8f), (w - 0.6f) * z, (h - 1.2f) * z);
      } else {
        const float c = 0.3f * z;
        AddRoundRectPath(path, Gdiplus::RectF{X(0.1f - g), Y(0.4f - g), (w - 0.6f + 2 * g) * z, (h - 1.2f + 2 * g) * z},
                         c, c, c, c);
        AddRoundRectPath(path, Gdiplus::RectF{X(0.5f - g), Y(0.8f - g), (w - 0.6f + 2 * g) * z, (h - 1.2f + 2 * g) * z},
                         c, c, c, c);
        // A shadow must be solid, so here the overlap of the two blocks is filled.
        path->SetFillMode(Gdiplus::FillModeWinding);
      }
      return true;
    default:
      return false;
  }
}

void CGOConnectorSymbol::Draw(GpGraphics* g, float zoom, const CPointF& origin) {
  if (m_shape == Hidden || !g) return;
  Gdiplus::Graphics graphics(g);
  Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
  if (AddOutlinePath(&path, m_shape, zoom, origin, false)) {
    Gdiplus::SolidBrush fill(ColourOf(kBackground));
    graphics.FillPath(&fill, &path);
    const auto border = MakeRoundPen(ColourOf(kBorder), kBorderWidth * zoom);
    if (m_shape == Cluster) {
      // Only the outer edge of the union: the petals' inner arcs stay under the fill.
      CClipGuard clip;
      // Half of the 0.3 wide pen falls inside the outline; with the inside excluded, only the
      // outer 0.15 is painted.
      clip.ClipToPath(&graphics, &path, Gdiplus::CombineModeExclude);
      graphics.DrawPath(border.get(), &path);
      // The glyph lies inside the excluded area, so the clip has to be gone before DrawGlyph runs.
      clip.Restore();
    } else {
      graphics.DrawPath(border.get(), &path);
    }
  }
  DrawGlyph(&graphics, origin.x + m_rect.x, origin.y + m_rect.y, zoom);
}

void CGOConnectorSymbol::DrawShadow(GpGraphics* g, float zoom, const CPointF& origin) {
  if (!m_visible || m_shape == Hidden || !g) return;
  Gdiplus::Graphics graphics(g);
  Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
  if (!AddOutlinePath(&path, m_shape, zoom, origin, true)) return;
  Gdiplus::SolidBrush fill(ColourOf(kShadow));
  graphics.FillPath(&fill, &path);
}

// Coordinates are grid units from the rectangle's top left corner, laid out for a 2 by 2 symbol
// with its middle at (1, 1). Most are fixed numbers, so a larger rectangle enlarges the outline
// but not, for instance, the letters. The cases go by type code, not by shape.
void CGOConnectorSymbol::DrawGlyph(Gdiplus::Graphics* graphics, float left, float top, float zoom) const {
  const float z = zoom, w = m_rect.w, h = m_rect.h;
  auto P = [&](float x, float y) { return Gdiplus::PointF{(left + x) * z, (top + y) * z}; };
  const auto pen = MakeRoundPen(ColourOf(kGlyph), kGlyphWidth * z);
  Gdiplus::SolidBrush dot(ColourOf(kGlyph));
  auto line = [&](float x1, float y1, float x2, float y2) {
    graphics->DrawLine(pen.get(), (left + x1) * z, (top + y1) * z, (left + x2) * z, (top + y2) * z);
  };
  auto arc = [&](float x, float y, float aw, float ah, float start, float sweep) {
    StrokeArc(graphics, pen.get(), (left + x) * z, (top + y) * z, aw * z, ah * z, start, sweep);
  };
  auto fillEllipse = [&](const Gdiplus::Brush* brush, float x, float y, float ew, float eh) {
    graphics->FillEllipse(brush, Gdiplus::RectF{(left + x) * z, (top + y) * z, ew * z, eh * z});
  };
  switch (m_code) {
    case 1: case 33:  // S
      // Angles run clockwise from the right. The upper arc starts at its bottom and the lower one
      // at its top, both at (1, 1), so the two hooks join into one stroke.
      arc(0.8f, 0.6f, 0.4f, 0.4f, 90.0f, 230.0f);
      arc(0.8f, 1.0f, 0.4f, 0.4f, -90.0f, 230.0f);
      break;
    case 2: case 23:  // F
      line(0.9f, 0.5f, 0.9f, 1.5f);
      line(0.9f, 0.5f, 1.3f, 0.5f);
      line(0.9f, 1.0f, 1.2f, 1.0f);
      break;
    case 3: case 24: case 34:  // I
      line(1.0f, 0.5f, 1.0f, 1.5f);
      line(0.8f, 0.5f, 1.2f, 0.5f);
      line(0.8f, 1.5f, 1.2f, 1.5f);
      break;
    case 4:  // M
      StrokePolyline(graphics, pen.get(), {P(0.7f, 1.3f), P(0.7f, 0.7f), P(1.0f, 1.0f), P(1.3f, 0.7f), P(1.3f, 1.3f)});
      break;
    case 5: case 39: case 45: case 46:  // one wave
      // The upper half of one circle meets the lower half of the next at (1.0, 0.95).
      arc(0.5f, 0.7f, 0.5f, 0.5f, 180.0f, 180.0f);
      arc(1.0f, 0.7f, 0.5f, 0.5f, 0.0f, 180.0f);
      break;
    case 6: case 38: case 47:  // a dot
      fillEllipse(&dot, 0.8f, 0.8f, w - 1.6f, h - 1.6f);
      break;
    case 7: case 42: case 51:  // V
      line(0.6f, 0.6f, 1.0f, 1.4f);
      line(1.4f, 0.6f, 1.0f, 1.4f);
      break;
    case 8:  // A
      line(0.7f, 1.4f, 1.0f, 0.6f);
      line(1.3f, 1.4f, 1.0f, 0.6f);
      line(0.9f, 1.15f, 1.1f, 1.15f);
      break;
    case 9:  // an inverted T
      line(0.5f, 1.3f, 1.5f, 1.3f);
      line(1.0f, 1.3f, 1.0f, 0.7f);
      break;
    case 12:  // a mouse
      line(0.5f, 1.2f, 1.5f, 1.2f);
      arc(0.5f, 0.5f, 1.0f, 1.5f, -170.0f, 160.0f);
      break;
    case 13:  // C
      // The missing 90 degrees, from -45 to 45, are the opening on the right.
      arc(0.6f, 0.6f, 0.8f, 0.8f, 45.0f, 270.0f);
      break;
    case 14:  // a pencil
      line(0.8f, 0.5f, 0.8f, 1.3f);
      line(1.2f, 0.5f, 1.2f, 1.3f);
      line(0.8f, 0.5f, 1.2f, 0.5f);
      line(0.8f, 1.3f, 1.0f, 1.5f);
      line(1.2f, 1.3f, 1.0f, 1.5f);
      break;
    case 15: case 25: case 31: case 44:  // one square pulse
      line(0.5f, 1.3f, 0.8f, 1.3f);
      line(0.8f, 1.3f, 0.8f, 0.7f);
      line(0.8f, 0.7f, 1.2f, 0.7f);
      line(1.2f, 0.7f, 1.2f, 1.3f);
      line(1.2f, 1.3f, 1.5f, 1.3f);
      break;
    case 16: case 32:  // a frame
      graphics->DrawRectangle(pen.get(), Gdiplus::RectF{(left + 0.6f) * z, (top + 0.6f) * z, (w - 1.2f) * z, (h - 1.2f) * z});
      break;
    case 17:  // f
      line(0.8f, 1.4f, 1.2f, 1.4f);
      line(0.8f, 0.9f, 1.2f, 0.9f);
      line(1.0f, 0.7f, 1.0f, 1.4f);
      arc(1.0f, 0.5f, 0.3f, 0.3f, 180.0f, 180.0f);
      break;
    case 18:  // a pilcrow
      line(0.9f, 0.6f, 0.9f, 1.4f);
      line(1.2f, 0.6f, 1.2f, 1.4f);
      line(0.9f, 0.6f, 1.3f, 0.6f);
      arc(0.55f, 0.6f, 0.7f, 0.5f, 100.0f, 170.0f);
      break;
    case 21:  // B
      line(0.85f, 0.5f, 0.85f, 1.5f);
      arc(0.55f, 0.5f, 0.7f, 0.5f, -90.0f, 170.0f);
      arc(0.55f, 1.0f, 0.7f, 0.5f, -80.0f, 170.0f);
      break;
    case 27:  // P
      line(0.9f, 0.5f, 0.9f, 1.5f);
      arc(0.6f, 0.5f, 0.7f, 0.6f, -90.0f, 180.0f);
      break;
    case 28: case 48:  // four dots
      // The centres lie 0.75 in from the edges, at 0.75 and 1.25 on a 2 by 2 symbol, and each dot
      // reaches 0.2 around its centre.
      for (const auto& [cx, cy] : {std::pair{0.75f, 0.75f}, std::pair{0.75f, h - 0.75f}, std::pair{w - 0.75f, 0.75f},
                                   std::pair{w - 0.75f, h - 0.75f}})
        fillEllipse(&dot, cx - 0.2f, cy - 0.2f, 0.4f, 0.4f);
      break;
    case 29: case 52:  // a ring
      StrokeEllipse(graphics, pen.get(), (left + 0.8f) * z, (top + 0.8f) * z, (w - 1.6f) * z, (h - 1.6f) * z);
      break;
    case 36: {  // the front block painted over the back block's border
      Gdiplus::SolidBrush front(ColourOf(kBackground));
      // The front block's border is centred on its edge and so reaches 0.15 inwards. Starting at
      // 0.5 + 0.15 = 0.65 and 0.8 + 0.15 = 0.95, the fill covers just the area within that border,
      // including the overlap left open by the alternate rule.
      graphics->FillRectangle(&front, (left + 0.65f) * z, (top + 0.95f) * z, (w - 0.9f) * z, (h - 1.5f) * z);
      break;
    }
    case 37:  // two dots
      // The dots span 0.5 to 0.9 and 1.1 to 1.5, symmetric about the middle at 1.0.
      fillEllipse(&dot, 0.5f, 0.8f, w - 1.6f, h - 1.6f);
      fillEllipse(&dot, 1.1f, 0.8f, w - 1.6f, h - 1.6f);
      break;
    case 43:  // two bars
      line(0.65f, 0.7f, 0.65f, 1.3f);
      line(1.35f, 0.7f, 1.35f, 1.3f);
      break;
    case 53:  // a note
      fillEllipse(&dot, 0.65f, 1.08f, 0.6f, 0.5f);
      line(1.2f, 0.5f, 1.2f, 1.33f);
      break;
    default:  // 20, 30, 35, 49, 50: no glyph
      break;
  }
}
