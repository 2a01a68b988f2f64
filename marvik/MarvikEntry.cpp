// The exported entry points of the VST 3 library. Hosts on Linux call ModuleEntry
// and ModuleExit; InitDll and ExitDll do the same under their own names;
// GetPluginFactory hands out the factory. Nothing
// thrown inside reaches the host: a failed entry answers false.
#include "app/ModuleEntry.h"
#include "base/ErrorBoundary.h"
#include "base/SystemFolders.h"
#include "marvik/CMarvikFactory.h"

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool Enter() noexcept {
  CString path;
  // This library's file, whatever name the host used.
  if (!CatchAtBoundary("Module entry", [&] { path = FindOwnModulePath(); })) return false;
  return MarvikInitDll(path);
}

}  // namespace

QM_EXPORT vst3::IPluginFactory* GetPluginFactory() {
  vst3::IPluginFactory* factory = nullptr;
  if (!CatchAtBoundary("Plug-in factory", [&] { factory = CMarvikFactory::Get(); })) return nullptr;
  return factory;
}
QM_EXPORT bool InitDll() { return Enter(); }
QM_EXPORT bool ExitDll() { return MarvikExitDll(); }
QM_EXPORT bool ModuleEntry(void*) { return Enter(); }
QM_EXPORT bool ModuleExit() { return MarvikExitDll(); }
