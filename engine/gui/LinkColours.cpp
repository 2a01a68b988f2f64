#include "engine/gui/LinkColours.h"

#include "catalogue/ConnectorTypes.h"

// The connector type's symbol holds the theme ids of its three link colours.
uint32_t GetConnectorLinkColour(int connectorType, float t) {
  const CGOConnectorSymbol* symbol = GetConnectorSymbol(connectorType);
  return symbol ? symbol->GetLinkColor(t) : 0u;
}

uint32_t GetConnectorLinkColourAlt(int connectorType, float t) {
  const CGOConnectorSymbol* symbol = GetConnectorSymbol(connectorType);
  return symbol ? symbol->GetLinkColorAlt(t) : 0u;
}
