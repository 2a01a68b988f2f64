/*
 * Keeps process-wide hooks that other code installs and callers reach through plain functions.
 * While a slot holds null, its getter gives a fallback: no entry kind, HasExeRuntime(), opaque
 * black, or a null font or exporter. The slots are separate atomics, so they can be set in any
 * order.
 */
#include "editor/EditorHooks.h"

#include <atomic>

#include "base/ExportPaths.h"

namespace {
std::atomic<RequestEntryKindTest> g_entryKind{nullptr};
std::atomic<ExeRuntimeTest> g_exeRuntime{nullptr};
std::atomic<UiColourLookup> g_uiColour{nullptr};
std::atomic<GuiFontMaker> g_guiFont{nullptr};
std::atomic<IModuleExporter*> g_exporter{nullptr};
}  // namespace

void SetModuleExporter(IModuleExporter* exporter) { g_exporter.store(exporter); }
IModuleExporter* GetModuleExporter() { return g_exporter.load(); }

void SetRequestEntryKindTest(RequestEntryKindTest test) { g_entryKind.store(test); }

int GetRequestEntryKind(CInst* entry) {
  // Loaded once into a local: reading the global again for the call could meet a null stored after
  // the test.
  const RequestEntryKindTest test = g_entryKind.load();
  return test && entry ? test(entry) : REQUEST_ENTRY_NONE;
}

void SetExeRuntimeTest(ExeRuntimeTest test) { g_exeRuntime.store(test); }

bool IsExeRuntimePresent() {
  const ExeRuntimeTest test = g_exeRuntime.load();
  return test ? test() : HasExeRuntime();
}

void SetUiColourLookup(UiColourLookup lookup) { g_uiColour.store(lookup); }

uint32_t GetUiColour(const char* name) {
  const UiColourLookup lookup = g_uiColour.load();
  return lookup ? lookup(name) : 0xFF000000u;
}

void SetGuiFontMaker(GuiFontMaker maker) { g_guiFont.store(maker); }

Gdiplus::Font* MakeGuiFont(int styleId, float size) {
  const GuiFontMaker maker = g_guiFont.load();
  return maker ? maker(styleId, size) : nullptr;
}
