/*
 * Passes drawing on to a connector symbol that it owns, and keeps that symbol's rectangle equal to
 * its own from construction through every SetRect.
 */
#include "catalogue/looks/CGOIconConnector.h"

#include "catalogue/looks/CGOConnectorSymbol.h"

CGOIconConnector::CGOIconConnector(int connectorType, const CRectF& rect, bool visible)
    : CGraphicsObj(rect, visible), m_type(connectorType), m_symbol(std::make_unique<CGOConnectorSymbol>(connectorType, "")) {
  m_symbol->SetRect(rect);
}

// Defined here because unique_ptr needs the complete symbol type to delete it, and the header only
// declares that type.
CGOIconConnector::~CGOIconConnector() = default;

bool CGOIconConnector::SetRect(const CRectF& rect) {
  m_symbol->SetRect(rect);
  return CGraphicsObj::SetRect(rect);
}

void CGOIconConnector::Draw(GpGraphics* graphics, float zoom, const CPointF& origin) {
  if (m_visible) m_symbol->Draw(graphics, zoom, origin);
}
