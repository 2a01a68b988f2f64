// The exported entry points of the VST 3 library. Hosts on Linux call ModuleEntry
// and ModuleExit; InitDll and ExitDll do the same under their own names;
// GetPluginFactory hands out the factory. Nothing
// thrown inside reaches the host: a failed entry answers false.
// Entries are counted: two users of the library in one process (a host's scanner
// and its engine, one plug-in opened by two parts of a host) each enter and exit, and
// only the last exit releases what the first entry set up.
#include <mutex>

#include "app/ModuleEntry.h"
#include "base/ErrorBoundary.h"
#include "base/SystemFolders.h"
#include "marvik/CMarvikFactory.h"

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_entryMutex;
int g_entries = 0;  // entries not yet matched by an exit

bool Enter() noexcept {
  std::lock_guard<std::mutex> lock(g_entryMutex);
  if (g_entries > 0) {
    ++g_entries;
    return true;
  }
  CString path;
  // This library's file, whatever name the host used.
  if (!CatchAtBoundary("Module entry", [&] { path = FindOwnModulePath(); })) return false;
  if (!MarvikInitDll(path)) return false;
  g_entries = 1;
  return true;
}

// An exit without an entry releases as the last one does (it finds nothing to free).
bool Exit() noexcept {
  std::lock_guard<std::mutex> lock(g_entryMutex);
  if (g_entries > 1) {
    --g_entries;
    return true;
  }
  g_entries = 0;
  return MarvikExitDll();
}

}  // namespace

QM_EXPORT vst3::IPluginFactory* GetPluginFactory() {
  vst3::IPluginFactory* factory = nullptr;
  if (!CatchAtBoundary("Plug-in factory", [&] { factory = CMarvikFactory::Get(); })) return nullptr;
  return factory;
}
QM_EXPORT bool InitDll() { return Enter(); }
QM_EXPORT bool ExitDll() { return Exit(); }
QM_EXPORT bool ModuleEntry(void*) { return Enter(); }
QM_EXPORT bool ModuleExit() { return Exit(); }
