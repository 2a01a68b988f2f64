/*
 * Finds out whether optional device and media libraries can be loaded, and tells the user or
 * author about the missing or needed ones. IsLibraryAvailable takes the check's enum value as an
 * index, loads the libraries of that row, keeps the last handle for GetLibraryCheckHandle and, on
 * failure, may show the row's message. CheckSchematicLibraries is a separate path: it walks a
 * module tree, gathers the family bits its components report and passes each new family to the
 * installed presenter. Warned marks and handles are atomics, while the overrides and the presenter
 * each have a mutex.
 */
#include "components/devices/bases/LibraryChecks.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "base/AppSettings.h"
#include "base/Paths.h"
#include "base/SystemFolders.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "platform/log.h"
#include "platform/msgbox.h"

namespace {

struct SLibraryCheck {
  int messageId;
  const char* message;
  std::vector<const char*> libraries;
};

// The LibraryCheck enum is generated from the same list file, so a check's enum value is its row
// here and its index in the warned, override and handle arrays.
const SLibraryCheck kChecks[] = {
#define LIBRARY_CHECK(check, id, message, ...) {id, message, {__VA_ARGS__}},
#include "components/devices/data/library_checks.def"
#undef LIBRARY_CHECK
};
constexpr size_t kCheckCount = std::size(kChecks);

// Already warned, per check: set before the message shows, never reset by the
// product (two threads missing one library at once show it once).
std::atomic<bool> g_warned[kCheckCount];

// Guards the two arrays below, which belong together: the flag tells an override with an empty
// path (library forced absent) from no override at all.
std::mutex g_overrideMutex;
bool g_overridden[kCheckCount];
std::string g_overridePath[kCheckCount];

// Family bit -> warning dialog template, in ascending bit order.
constexpr std::pair<int, int> kFamilyTemplates[] = {
    {DLL_OPENCV, 7503}, {DLL_PHIDGETS, 7505}, {DLL_GAME_CONTROLLERS, 7507}, {DLL_VLC, 7506}, {DLL_LABJACK, 7501},
    {DLL_XIMEA, 7508},  {DLL_NETVOX, 7502},   {DLL_OWL, 7504},              {DLL_FTDI, 7500},
};

std::mutex g_presenterMutex;
DllWarningPresenter g_presenter;

// Shows the family's warning; whether "don't show again" was ticked.
bool PresentDllWarning(int templateId) {
  DllWarningPresenter presenter;
  {
    // The presenter is copied under the lock and called after it is released, so a presenter that
    // installs another one does not deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    presenter = g_presenter;
  }
  if (presenter) return presenter(templateId);
  DebugPrintf("The exported schematic needs the optional libraries of notice %d\n", templateId);
  return false;
}

// The handle of each check's last library once it loaded (what GetLibraryCheckHandle answers).
std::atomic<void*> g_handles[kCheckCount];

// A library of our own ("libqm_" names) ships beside the plug-in that loads it; the
// loader's search path is the fallback.
void* OpenLibrary(const char* library) {
  if (std::strncmp(library, "libqm_", 6) == 0) {
    const std::string beside = (const char*)GetFolderPart(FindOwnModulePath()) + std::string("/") + library;
    // RTLD_NOW makes a library with unresolved symbols fail here rather than at a later call, and
    // RTLD_GLOBAL offers its symbols to libraries loaded after it.
    if (void* handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_GLOBAL)) return handle;
  }
  return dlopen(library, RTLD_NOW | RTLD_GLOBAL);
}

bool LoadLibraries(size_t index) {
  {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    // An override replaces the whole list of the check: its one path decides the answer, and the
    // check's own libraries are not tried.
    if (g_overridden[index]) {
      const std::string& path = g_overridePath[index];
      void* handle = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
      if (handle) g_handles[index].store(handle);
      return handle != nullptr;
    }
  }
  const SLibraryCheck& check = kChecks[index];
  // A check that lists no libraries counts as unavailable, since there is no handle to give out.
  if (check.libraries.empty()) return false;
  // In order, stopping at the first that fails; what loaded stays loaded.
  void* handle = nullptr;
  for (const char* library : check.libraries)
    if (!(handle = OpenLibrary(library))) return false;
  g_handles[index].store(handle);
  return true;
}

}  // namespace

bool IsLibraryAvailable(LibraryCheck check, bool warn, bool once) {
  const size_t index = (size_t)check;
  if (index >= kCheckCount) return false;
  if (LoadLibraries(index)) return true;
  if (warn) {
    // The mark is set even when `once` is false, so a call with once=false shows the message and a
    // later one with once=true stays silent. The exchange lets just one of two racing threads see
    // false.
    const bool shownBefore = g_warned[index].exchange(true);
    if (!once || !shownBefore) AfxMessageBox(kChecks[index].message, MB_OK);
  }
  return false;
}

bool IsFtdiAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::Ftdi, warn, once); }
bool IsLabJackAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::LabJack, warn, once); }
bool IsZbDeviceAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::ZbDevice, warn, once); }
bool IsOpenCvAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::OpenCv, warn, once); }
bool IsOwlAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::Owl, warn, once); }
bool IsPhidgetsAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::Phidgets, warn, once); }
bool IsVlcStreamAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::VlcStream, warn, once); }
bool IsVlcPlaybackAvailable(bool warn, bool once) {
  return IsLibraryAvailable(LibraryCheck::VlcPlayback, warn, once);
}
bool IsXInputAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::XInput, warn, once); }
bool IsXimeaAvailable(bool warn, bool once) { return IsLibraryAvailable(LibraryCheck::Ximea, warn, once); }

void* GetLibraryCheckHandle(LibraryCheck check) {
  // A negative enum value becomes a huge size_t and fails the same bounds test.
  return (size_t)check < kCheckCount ? g_handles[(size_t)check].load() : nullptr;
}

int GetLibraryCheckMessageId(LibraryCheck check) {
  return (size_t)check < kCheckCount ? kChecks[(size_t)check].messageId : 0;
}

const char* GetLibraryCheckMessage(LibraryCheck check) {
  return (size_t)check < kCheckCount ? kChecks[(size_t)check].message : "";
}

int GetDllWarningTemplate(int bit) {
  // The bit must match exactly: 8 gives 7506, while a combination such as 9 gives 0.
  for (const auto& [familyBit, templateId] : kFamilyTemplates)
    if (familyBit == bit) return templateId;
  return 0;
}

void ScanLibraryNeeds(CInstCustom* module, int& collected, int& hide) {
  CModuleContents* contents = module ? module->GetContents() : nullptr;
  if (!contents) return;
  // `collected` is shared by reference through the recursion, so once all nine bits are set (511)
  // the loops at each level stop.
  for (int i = 0; i < contents->GetChildCount() && collected != DLL_ALL_FAMILIES; ++i) {
    CInst* child = contents->GetChild(i);
    if (!child) continue;
    // A child with children is judged by its contents, and its own dependency bits are not asked
    // for. If the cast fails, the null module returns at once.
    if (child->HasChildren()) {
      ScanLibraryNeeds(dynamic_cast<CInstCustom*>(child), collected, hide);
      continue;
    }
    // Families already handled are masked out. With collected = 1, a child that reports 9 leaves
    // 8, so just the notice 7506 is shown.
    const int needed = child->GetDllDependencies() & ~collected;
    for (const auto& [bit, templateId] : kFamilyTemplates) {
      if (!(needed & bit)) continue;
      if (PresentDllWarning(templateId)) hide |= bit;
      // The bit is collected whether or not the box was ticked, which keeps a second component of
      // that family from repeating the notice.
      collected |= bit;
    }
  }
}

bool CheckSchematicLibraries(CInstCustom* module) {
  CAppSettings& settings = GetAppSettings();
  int hide = settings.m_hideDllWarning;
  // Families hidden by the author count as handled: their notices never show.
  int collected = hide;
  ScanLibraryNeeds(module, collected, hide);
  // The settings are stored just when a box was ticked during this walk.
  if (hide != settings.m_hideDllWarning) {
    settings.m_hideDllWarning = hide;
    settings.SaveToRegistry();
  }
  return collected > 0;
}

void SetDllWarningPresenter(DllWarningPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_presenterMutex);
  g_presenter = std::move(presenter);
}

namespace qm {

void OverrideLibraryCheck(LibraryCheck check, const char* library) {
  const size_t index = (size_t)check;
  if (index >= kCheckCount) return;
  std::lock_guard<std::mutex> lock(g_overrideMutex);
  g_overridden[index] = library != nullptr;
  g_overridePath[index] = library ? library : "";
}

void ResetLibraryCheckWarnings() {
  for (std::atomic<bool>& warned : g_warned) warned.store(false);
}

}  // namespace qm
