#include "engine/gui/SchematicStyle.h"

#include "base/RunMode.h"

namespace {
CStyleValue DefaultStyle(int entry) {
  struct CDefault {
    int entry;
    CStyleValue value;
  };
  static constexpr CDefault kDefaults[] = {
#define STYLE_DEFAULT(number, colour, size) {number, {colour, size}},
#include "engine/gui/data/schematic_defaults.def"
#undef STYLE_DEFAULT
  };
  for (const CDefault& d : kDefaults)
    if (d.entry == entry) return d.value;
  return {};
}
}  // namespace

CStyleValue GetSchematicStyle(int entry) {
  if (SchematicStyleFn fn = GetSchematicStyleHook()) return fn(entry);
  if (GetRunMode() != RUNMODE_AUTHORING) return {};
  return DefaultStyle(entry);
}
