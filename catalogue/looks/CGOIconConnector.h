// The symbol of one connector type drawn in a rectangle of its own: the icon that
// editor objects (a sequencer track's header, lists of pins) show for a type. It
// draws a private copy of the type's connector symbol, so that it never moves the
// shared symbol that the catalogue's pins use.
#pragma once
#include <memory>

#include "catalogue/GraphicsObj.h"

class CGOConnectorSymbol;

class CGOIconConnector : public CGraphicsObj {
 public:
  CGOIconConnector(int connectorType, const CRectF& rect, bool visible);
  ~CGOIconConnector() override;
  bool SetRect(const CRectF& rect) override;
  void Draw(GpGraphics* graphics, float zoom, const CPointF& origin) override;
  int GetConnectorType() const { return m_type; }

 private:
  int m_type;
  std::unique_ptr<CGOConnectorSymbol> m_symbol;
};
