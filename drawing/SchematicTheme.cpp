/*
 * Supplies schematic theme entries from the installed hook, or from built-in defaults when there
 * is none and the program runs in authoring mode.
 */
#include "drawing/SchematicTheme.h"

#include <atomic>

#include "base/RunMode.h"

namespace {

std::atomic<SchematicStyleFn> g_schematicStyle{nullptr};
std::atomic<uint32_t> g_themeGeneration{1};

CStyleValue DefaultStyle(int entry) {
  struct CDefault {
    int entry;
    CStyleValue value;
  };
  static constexpr CDefault kDefaults[] = {
#define STYLE_DEFAULT(number, colour, size) {number, {colour, size}},
#include "drawing/data/schematic_defaults.def"
#undef STYLE_DEFAULT
  };
  for (const CDefault& d : kDefaults)
    if (d.entry == entry) return d.value;
  return {};
}

}  // namespace

void SetSchematicStyleHook(SchematicStyleFn fn) {
  g_schematicStyle.store(fn);
  // Counted after the store, so that whoever sees the new generation also finds the new hook.
  BumpThemeGeneration();
}
uint32_t GetThemeGeneration() { return g_themeGeneration.load(std::memory_order_acquire); }
void BumpThemeGeneration() { g_themeGeneration.fetch_add(1, std::memory_order_acq_rel); }
SchematicStyleFn GetSchematicStyleHook() { return g_schematicStyle.load(); }

CStyleValue ReadSchematicStyle(int entry) {
  // The hook is loaded once, so removing it meanwhile cannot turn this call into a null call.
  if (SchematicStyleFn fn = GetSchematicStyleHook()) return fn(entry);
  if (GetRunMode() != RUNMODE_AUTHORING) return {};
  return DefaultStyle(entry);
}
