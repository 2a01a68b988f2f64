// The exported entry of the VST 2 library. The library does nothing while it loads:
// the first call reads the payload (run mode 2), so that a damaged payload gives
// the host a null answer instead of a failed load. Nothing thrown inside reaches
// the host. `main` is the same function under the name old hosts look for.
#include <atomic>
#include <mutex>

#include "app/ModuleEntry.h"
#include "base/ErrorBoundary.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "corvel/CVst2Plugin.h"

#define QM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex g_entryMutex;
bool g_entered = false;

bool EnterOnce() {
  std::lock_guard<std::mutex> lock(g_entryMutex);
  if (g_entered) return true;
  CString path;
  if (!CatchAtBoundary("Plug-in entry", [&] { path = FindOwnModulePath(); })) return false;
  g_entered = PluginInitDll(path, RUNMODE_VST2);
  return g_entered;
}

}  // namespace

QM_EXPORT vst2::AEffect* VSTPluginMain(vst2::HostCallback host) {
  vst2::AEffect* effect = nullptr;
  (void)CatchAtBoundary("VSTPluginMain", [&] {
    if (!host) return;
    // A host that does not speak the interface gets no instance.
    if (host(nullptr, vst2::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return;
    if (!EnterOnce()) return;
    auto* plugin = new CVst2Plugin(host);
    effect = plugin->GetAeffect();
  });
  return effect;
}
