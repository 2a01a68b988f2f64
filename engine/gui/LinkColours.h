// The colours in which links of each connector type draw: the link colour blended
// towards its highlight (emphasis) or its contrast colour, read through the type's
// connector symbol from the schematic theme.
#pragma once
#include <cstdint>

// t <= 0 the link colour, t >= 1 the highlight, a per-channel blend between; 0 for a
// type without a symbol or without colours.
uint32_t GetConnectorLinkColour(int connectorType, float t);
// The same between the link colour and the contrast colour.
uint32_t GetConnectorLinkColourAlt(int connectorType, float t);
