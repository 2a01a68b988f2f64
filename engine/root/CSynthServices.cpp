// The engine root's small services for components and the editor: host audio pins,
// module synchronisation ids, teaching goals, keys, mouse capture, the current
// module, the background colour, the data folder, embedded fonts and export settings.
#include <algorithm>
#include <atomic>

#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "engine/ComponentFactory.h"
#include "engine/host/AudioPins.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"

namespace {

// CreateInRoot takes these two ids for the host audio components that the pin methods make on
// first use.
constexpr unsigned kHostAudioInputType = 207;
constexpr unsigned kHostAudioOutputType = 332;
constexpr int kBackgroundColourType = 1055;

// Null until a host is set, so CaptureMouse and SetCurrentModule test what they read. Atomic, so
// that setting and reading need no lock.
std::atomic<IWindowInputHost*> g_windowInputHost{nullptr};

// The order matters: the link has both its ends before the root's contents list it, and the two
// pins are told last, when a look at their links finds a complete one.
void LinkInRoot(CInstCustom* root, CConnectorOut* from, CConnectorIn* to) {
  auto* link = new CLink(root);
  link->SetTarget(to);
  link->SetSource(from);
  root->GetContents()->AddLink(link);
  from->OnLinksChanged();
  to->OnLinksChanged();
}

// A type that the factory cannot make adds nothing and reports nothing, so the callers look again
// for the component they wanted.
void CreateInRoot(CInstCustom* root, unsigned typeId, float x, float y) {
  const float at[2] = {x, y};
  if (CInst* inst = CreateComponent(typeId, root, at)) root->GetContents()->AddComponent(inst);
}

CInstCustom* AsModuleOf(CInst* inst) { return dynamic_cast<CInstCustom*>(inst); }

// Marks every id that a module of the tree carries: one walk per search instead of
// one per candidate id.
void CollectSyncIds(CInstCustom* module, std::vector<bool>& carried) {
  for (CInst* child : module->GetContents()->m_children) {
    if (CInstCustom* sub = AsModuleOf(child)) {
      const int16_t id = sub->GetSyncId();
      // Zero and negative values count as no id. NewSyncId returns 0 when it finds none free.
      if (id > 0) carried[(size_t)id] = true;
      CollectSyncIds(sub, carried);
    }
  }
}

// Depth first: the whole tree below a child is searched before its next sibling, so a match deep
// in the first module wins over a direct child further on. The module passed in is not itself
// tested.
CInst* FindFirstOfType(CInstCustom* module, int typeId) {
  for (CInst* child : module->GetContents()->m_children) {
    if (child->GetTypeId() == typeId) return child;
    if (CInstCustom* sub = AsModuleOf(child))
      if (CInst* found = FindFirstOfType(sub, typeId)) return found;
  }
  return nullptr;
}

// The fallback counts from 1: a missing pin or a blank name with prefix "In" and n = 0 gives
// "In1".
CString ChannelName(CConnectorBase* pin, const char* prefix, int n) {
  CString name = pin ? pin->GetDisplayName() : CString();
  name.Trim();
  if (name.IsEmpty()) name.Format("%s%d", prefix, n + 1);
  return name;
}

// ReverseFind gives -1 for a separator that is absent, so the larger result is the last separator
// of either kind, or -1 for none. In C:\a/b the two are at 2 and 4, and the result is 4.
int LastSeparator(const CString& path) { return std::max(path.ReverseFind('\\'), path.ReverseFind('/')); }

bool IsAbsolutePath(const CString& path) {
  const char* p = path.GetString();
  // The test of p[0] before p[1] keeps an empty path from being read past its terminator.
  return p[0] == '\\' || p[0] == '/' || (p[0] && p[1] == ':');
}

// The map keeps a clone, so the caller's settings may change or go afterwards. Setting again
// replaces the module's earlier entry, and pointers that FindSettings gave for it end there.
template <class Map>
void SetSettings(Map& map, const CInstCustom* module, const CExportSettings& settings) {
  map[module] = settings.Clone();
}
// The map still owns what is returned: the pointer holds only until the module's entry is replaced
// or removed. Null means that no settings were stored.
template <class Map>
CExportSettings* FindSettings(const Map& map, const CInstCustom* module) {
  auto it = map.find(module);
  return it == map.end() ? nullptr : it->second.get();
}

}  // namespace

void SetWindowInputHost(IWindowInputHost* host) { g_windowInputHost.store(host); }
IWindowInputHost* GetWindowInputHost() { return g_windowInputHost.load(); }

// ---- host audio pins ----

CConnectorOut* CSynth::CreateAudioInPin(CConnectorIn* modulePin, const CString& label) {
  if (!m_rootModule || !modulePin) return nullptr;
  // The component registers itself as the engine's host input when it is made.
  if (!m_host.m_vstInput) CreateInRoot(m_rootModule, kHostAudioInputType, 1.0f, 10.0f);
  // Read again after the creation, which may have failed; then no pin is made and the caller gets
  // null.
  CConnectorOut* pin = m_host.m_vstInput ? m_host.m_vstInput->AddChannel() : nullptr;
  if (!pin) return nullptr;
  pin->SetLabel(label);
  LinkInRoot(m_rootModule, pin, modulePin);
  return pin;
}

// The mirror of CreateAudioInPin: here the module's pin is the source of the link and the new host
// pin its target.
CConnectorIn* CSynth::CreateAudioOutPin(CConnectorOut* modulePin, const CString& label) {
  if (!m_rootModule || !modulePin) return nullptr;
  if (!m_host.m_vstOutput) CreateInRoot(m_rootModule, kHostAudioOutputType, 200.0f, 10.0f);
  CConnectorIn* pin = m_host.m_vstOutput ? m_host.m_vstOutput->AddChannel() : nullptr;
  if (!pin) return nullptr;
  pin->SetLabel(label);
  LinkInRoot(m_rootModule, modulePin, pin);
  return pin;
}

// Audio from the host enters the engine through the outputs of the input component, so outputs are
// counted here and inputs in GetAudioOutCount.
int CSynth::GetAudioInCount() const {
  CInst* pins = m_host.m_vstInput ? m_host.m_vstInput->GetPinComponent() : nullptr;
  return pins ? pins->GetOutputCount() : 0;
}

int CSynth::GetAudioOutCount() const {
  CInst* pins = m_host.m_vstOutput ? m_host.m_vstOutput->GetPinComponent() : nullptr;
  return pins ? pins->GetInputCount() : 0;
}

CString CSynth::GetAudioInName(int n) const {
  CInst* pins = m_host.m_vstInput ? m_host.m_vstInput->GetPinComponent() : nullptr;
  const bool inRange = pins && n >= 0 && n < pins->GetOutputCount();
  // An index out of range still gets a name: with two channels, n = 5 gives "In6".
  return ChannelName(inRange ? pins->m_outputs[(size_t)n] : nullptr, "In", n);
}

CString CSynth::GetAudioOutName(int n) const {
  CInst* pins = m_host.m_vstOutput ? m_host.m_vstOutput->GetPinComponent() : nullptr;
  const bool inRange = pins && n >= 0 && n < pins->GetInputCount();
  return ChannelName(inRange ? pins->m_inputs[(size_t)n] : nullptr, "Out", n);
}

// ---- synchronisation ids ----

int16_t CSynth::NewSyncId() {
  // The first pass hands out rising numbers without looking at the tree. Once the counter has
  // passed kLastSyncId, ids may still be in use, so from then on each call collects the carried
  // ones and searches for a gap.
  CRootServices& s = m_services;
  int16_t r = s.m_nextSyncId;
  if (r > CRootServices::kLastSyncId) {
    s.m_nextSyncId = 1;
    r = 1;
    s.m_syncIdsWrapped = true;
  } else if (!s.m_syncIdsWrapped) {
    s.m_nextSyncId = (int16_t)(r + 1);
    return r;
  }
  // One element more than the last id, so that an id is its own index; index 0 stays unused.
  std::vector<bool> carried((size_t)CRootServices::kLastSyncId + 1, false);
  if (m_rootModule) CollectSyncIds(m_rootModule, carried);
  auto isFree = [&](int16_t id) { return !carried[(size_t)id]; };
  // The search goes round once from the counter: at 40 it tries 40 to the last id, then 1 to 39.
  // Right after a wrap this is 1, and the second loop has nothing left to try.
  const int16_t end = s.m_nextSyncId;
  for (int id = r; id <= CRootServices::kLastSyncId; ++id) {
    if (isFree((int16_t)id)) {
      s.m_nextSyncId = (int16_t)(id + 1);
      return (int16_t)id;
    }
  }
  for (int id = 1; id < end; ++id) {
    if (isFree((int16_t)id)) {
      s.m_nextSyncId = (int16_t)(id + 1);
      return (int16_t)id;
    }
  }
  // Every id is carried. The wrapped flag stays set, so the next call searches again from 1 and
  // finds any id freed by then.
  s.m_nextSyncId = 1;
  return 0;
}

void CSynth::ClearSyncIds() {
  if (m_rootModule) m_rootModule->ClearSyncIds();
}

// ---- teaching goals ----

void CSynth::ClearGoalProgress(IGoalProgress* progress) {
  // Only the registered component can clear the entry: one that leaves after another took its
  // place does not remove its successor.
  if (m_services.m_goalProgress == progress) m_services.m_goalProgress = nullptr;
}

void CSynth::UpdateGoalProgress() {
  // Nor while the engine goes away: the progress component may be gone already.
  if (m_services.m_goalProgress && !IsLoading() && !IsClosing()) m_services.m_goalProgress->UpdateCounts();
}

void CSynth::AddTeachingGoal(ITeachingGoal* goal) {
  // A goal registers when made and again when attached: it is listed once.
  auto& goals = m_services.m_teachingGoals;
  if (std::find(goals.begin(), goals.end(), goal) == goals.end()) goals.push_back(goal);
  UpdateGoalProgress();
}

void CSynth::RemoveTeachingGoal(ITeachingGoal* goal) {
  std::erase(m_services.m_teachingGoals, goal);
  UpdateGoalProgress();
}

void CSynth::ResetGoals() {
  for (ITeachingGoal* goal : m_services.m_teachingGoals) goal->SetGoalCompleted(false);
}

int CSynth::CountCompletedGoals() const {
  const auto& goals = m_services.m_teachingGoals;
  return (int)std::count_if(goals.begin(), goals.end(), [](const ITeachingGoal* g) { return g->IsGoalCompleted(); });
}

std::vector<CString> CSynth::GetGoalTexts() const {
  std::vector<CString> texts;
  int position = 0;
  for (const ITeachingGoal* goal : m_services.m_teachingGoals) {
    // Goals with a label count too, so an unlabelled goal in third place is "Goal3".
    ++position;
    CString text = goal->GetGoalLabel();
    if (text.IsEmpty()) text.Format("Goal%d", position);
    if (goal->IsGoalCompleted()) {
      const int seconds = goal->GetCompletionSeconds();
      CString done;
      // 3725 seconds read 01:02:05. The hours are not reduced, so long times go on past 24.
      done.Format(", Completed in %02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
      text += done;
    }
    texts.push_back(text);
  }
  return texts;
}

// ---- keys, mouse, current module ----

namespace {
bool SendKey(qm::detail::CListenerList<IKeyboardListener>& listeners, bool down, int vk, int repeat, int flags) {
  const int character = TranslateVirtualKey(vk);
  // Drops bit 15 and above: 0xC01E arrives as 0x401E. Listeners learn the direction from which
  // handler is called.
  flags &= 0x7FFF;
  bool taken = false;
  // A snapshot: a listener may join or leave while it handles the key.
  const auto snapshot = listeners.Get();
  if (!snapshot) return false;
  // The |= does not stop at the first taker: each listener in the snapshot gets the key, and the
  // result says whether at least one took it.
  for (IKeyboardListener* l : *snapshot)
    taken |= down ? l->OnKeyDown(character, vk, repeat, flags) : l->OnKeyUp(character, vk, repeat, flags);
  return taken;
}
}  // namespace

bool CSynth::KeyDown(int vk, int repeat, int flags) { return SendKey(m_registries.m_keyboard, true, vk, repeat, flags); }
bool CSynth::KeyUp(int vk, int repeat, int flags) { return SendKey(m_registries.m_keyboard, false, vk, repeat, flags); }

void CSynth::CaptureMouse() {
  IWindowInputHost* host = GetWindowInputHost();
  if (host && m_window.m_schematicWnd) host->SetCapture(m_window.m_schematicWnd);
}

void CSynth::ReleaseMouseCaptures() {
  if (m_window.m_mouseCaptureComponents.empty()) return;
  // A copy: detaching may change the list.
  const std::vector<CInst*> captured = m_window.m_mouseCaptureComponents;
  for (CInst* inst : captured)
    if (inst->GetInputCount() > 0) inst->m_inputs[0]->DetachView(inst->NextStamp());
  // Cleared after the detaching, so that the holder and the list end empty whatever the detached
  // views did to them.
  m_window.m_mouseCaptureHolder = nullptr;
  m_window.m_mouseCaptureComponents.clear();
}

void CSynth::SetCurrentModule(CInstCustom* module) {
  // The module being left updates its pin order while it is still the current one.
  if (m_window.m_currentModule) m_window.m_currentModule->UpdatePinOrder();
  IEngineWindowHost* window = GetEngineWindowHost();
  IWindowInputHost* input = GetWindowInputHost();
  if (module && m_window.m_schematicWnd && window && window->IsWindowVisible(m_window.m_schematicWnd) && input) {
    input->SetFocus(m_window.m_schematicWnd);
    // Notifications handled here still find the old module as the current one; the switch comes
    // last. A null module skips the focus step and just leaves no current module.
    input->DispatchPendingNotifications();
  }
  m_window.m_currentModule = module;
}

void CSynth::FindBackgroundColor() {
  // This default stays when no component of the type exists or the first one found does not offer
  // a background colour.
  m_window.m_backgroundColour = 0xFFFFFFFFu;
  CInst* found = m_rootModule ? FindFirstOfType(m_rootModule, kBackgroundColourType) : nullptr;
  if (auto* colour = dynamic_cast<IBackgroundColour*>(found)) m_window.m_backgroundColour = colour->GetBackgroundColour();
}

// ---- data folder and embedded fonts ----

CString CSynth::GetDataFolder() const {
  if (GetRunMode() != RUNMODE_AUTHORING) return GetModuleFolder();
  const CString& path = m_load.m_schematicPath;
  if (path.IsEmpty()) return GetInstallFolder();
  const int cut = LastSeparator(path);
  // C:\work\a.x gives C:\work, without the trailing separator. A bare file name gives an empty
  // folder.
  return cut < 0 ? CString() : path.Left(cut);
}

void CSynth::AddFontEmbed(IFontEmbedding* component) {
  auto& list = m_services.m_fontEmbeds;
  if (std::find(list.begin(), list.end(), component) == list.end()) list.push_back(component);
}

void CSynth::RemoveFontEmbed(IFontEmbedding* component) { std::erase(m_services.m_fontEmbeds, component); }

void CSynth::RebuildEmbeddedFonts() {
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  CFontStore& store = m_media.m_fontStore;
  // The store is built anew from the listed components, so fonts that none of them names any
  // longer drop out.
  store.Clear();
  const CString dataFolder = GetDataFolder();
  std::vector<CString> collected;
  for (IFontEmbedding* component : m_services.m_fontEmbeds) {
    std::vector<CString> paths = component->ReadFontPaths();
    // A component without paths counts as failed, and so does one with a single file that cannot
    // be added, though its other files stay in the store.
    bool ok = !paths.empty();
    for (CString& path : paths) {
      if (!IsAbsolutePath(path)) path = dataFolder + "\\" + path;
      // The key serves only the comparison, so that paths differing in case or outer blanks count
      // as one file; the store gets the path as written.
      CString key = path;
      key.Trim();
      key.MakeLower();
      // A file already added for another component leaves ok as it is. Files that failed are not
      // collected, so each component naming one tries it and gets its own failed state.
      if (std::find(collected.begin(), collected.end(), key) != collected.end()) continue;
      if (!store.AddFontFile(path, true)) {
        ok = false;
        continue;
      }
      collected.push_back(key);
    }
    component->SetEmbedState(ok);
  }
  // Sent after the last component has its state, so that receivers find the store complete.
  BroadcastSynthEvent(1, nullptr);
}

// ---- export settings per module ----

CExportSettings* CSynth::FindExeExportSettings(const CInstCustom* m) const {
  return FindSettings(m_services.m_exeExportSettings, m);
}
void CSynth::SetExeExportSettings(const CInstCustom* m, const CExportSettings& s) {
  SetSettings(m_services.m_exeExportSettings, m, s);
}
// The key is the module's address: an entry left after the module is deleted could answer for a
// new module at the same address. Removing an absent entry does nothing.
void CSynth::RemoveExeExportSettings(const CInstCustom* m) { m_services.m_exeExportSettings.erase(m); }
CExportSettings* CSynth::FindVstExportSettings(const CInstCustom* m) const {
  return FindSettings(m_services.m_vstExportSettings, m);
}
void CSynth::SetVstExportSettings(const CInstCustom* m, const CExportSettings& s) {
  SetSettings(m_services.m_vstExportSettings, m, s);
}
void CSynth::RemoveVstExportSettings(const CInstCustom* m) { m_services.m_vstExportSettings.erase(m); }
