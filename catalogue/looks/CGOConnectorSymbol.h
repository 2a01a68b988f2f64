// The symbol that every pin of one connector type shows: its outline shape, its glyph
// and the seven theme colours of the type (background, border, shadow and glyph of
// the symbol; link, highlight and contrast of the links leaving such a pin). One per
// type code, made by the catalogue's symbol table; colours are read at every draw.
#pragma once
#include "catalogue/GraphicsObj.h"

namespace Gdiplus {
class Graphics;
class GraphicsPath;
}  // namespace Gdiplus

enum ConnectorSymbolShape : int { Circle = 0, Cluster = 1, HalfDisc = 2, Block = 3, DoubleBlock = 4, Hidden = 5 };

class CGOConnectorSymbol : public CGraphicsObj {
 public:
  // The theme colours, in their stored order.
  enum Colour : int { kBackground, kBorder, kShadow, kGlyph, kLink, kLinkHighlight, kLinkContrast, kColourCount };

  // Shape and colour ids from the symbol table; a code without a row is hidden.
  CGOConnectorSymbol(int code, const char* caption);
  int GetTypeId() const override { return 1000; }
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  // The drop shadow of the outline, offset by the theme's shadow floats.
  void DrawShadow(GpGraphics* graphics, float zoom, const CPointF& origin);
  // The outline figure of a shape in pixels; false when nothing was added (a hidden
  // shape, or a shadow whose offsets are both 0).
  bool AddOutlinePath(Gdiplus::GraphicsPath* path, int shape, float zoom, const CPointF& origin, bool shadow) const;
  // t <= 0 the link colour, t >= 1 the highlight (or the contrast colour), a blend between.
  DWORD GetLinkColor(float t) const;
  DWORD GetLinkColorAlt(float t) const;

  int GetConnectorType() const { return m_code; }
  // The type's display name, which the catalogue answers as the type name.
  const CString& GetName() const { return m_caption; }
  int GetShape() const { return m_shape; }
  int GetColourId(Colour which) const { return m_colourIds[which]; }

 private:
  DWORD ColourOf(Colour which) const;
  void DrawGlyph(Gdiplus::Graphics* graphics, float left, float top, float zoom) const;

  int m_code;
  CString m_caption;
  int m_shape = Hidden;
  int m_colourIds[kColourCount] = {};
};
