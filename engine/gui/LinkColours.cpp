#include "engine/gui/LinkColours.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/SchematicStyle.h"

namespace {
constexpr int kHighlightOffset = 46;
constexpr int kContrastOffset = 92;

struct LinkColourRow {
  int code;
  int entry;
};
#define LINK_COLOUR(code, entry) {code, entry},
constexpr LinkColourRow kRows[] = {
#include "engine/gui/data/link_colours.def"
};
#undef LINK_COLOUR

int LinkEntry(int code) {
  for (const LinkColourRow& row : kRows)
    if (row.code == code) return row.entry;
  return 0;
}

uint32_t Between(int code, float t, int otherOffset) {
  const int entry = LinkEntry(code);
  if (!entry) return 0;
  const uint32_t base = GetSchematicStyle(entry).colour;
  if (!(t > 0)) return base;
  const uint32_t other = GetSchematicStyle(entry + otherOffset).colour;
  return t >= 1 ? other : BlendColours(base, other, t);
}
}  // namespace

uint32_t BlendColours(uint32_t from, uint32_t to, float t) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = (float)((from >> shift) & 0xFF), b = (float)((to >> shift) & 0xFF);
    const float v = std::clamp(std::round(a + (b - a) * t), 0.0f, 255.0f);
    out |= (uint32_t)v << shift;
  }
  return out;
}

uint32_t GetConnectorLinkColour(int connectorType, float t) { return Between(connectorType, t, kHighlightOffset); }
uint32_t GetConnectorLinkColourAlt(int connectorType, float t) { return Between(connectorType, t, kContrastOffset); }
