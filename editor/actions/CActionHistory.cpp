/*
 * Keeps the done and the undone action groups on two stacks and writes a recovery copy of the
 * schematic from a timer. A new group is applied and clears the redo stack; undo and redo move one
 * group across through Walk. Each of these steps marks the timer as modified, posts a notice to
 * the window and restarts the timer, which may save at once. A failed save switches auto recovery
 * off in the shared settings.
 */
#include "editor/actions/CActionHistory.h"

#include <algorithm>

#include "base/AppSettings.h"
#include "base/SystemFolders.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "platform/window_messages.h"

namespace {
constexpr char kRecoveryFile[] = "recovery.qms";
constexpr char kAutosaveFailed[] =
    "The recovery copy of the schematic could not be saved. Auto recovery has been switched off.";

// The schematic's top module: the root's only child module, else the root itself.
CInstCustom* TopModule(CSynth* engine) {
  CInstCustom* root = engine ? engine->GetRootModule() : nullptr;
  if (!root) return nullptr;
  const auto& children = root->GetContents()->m_children;
  if (children.size() == 1 && children.front() && children.front()->IsModule())
    if (auto* top = dynamic_cast<CInstCustom*>(children.front())) return top;
  return root;
}
}  // namespace

// ---- autosave ----

CAutosaveTimer::~CAutosaveTimer() { Stop(); }

bool CAutosaveTimer::IsOn() {
  const CAppSettings& settings = GetAppSettings();
  return settings.m_enableAutoRecovery && settings.m_recoverySaveFrequency > 0;
}

void CAutosaveTimer::Stop() {
  // A zero id stands for no running timer. Restart tests the same field, so it starts a timer only
  // when none is running.
  if (m_timer.m_id) IWindowsTimer::StopTimer(&m_timer);
}

void CAutosaveTimer::Restart(bool renew) {
  if (!IsOn()) return;
  // A renewal drops the running timer so that a new interval takes effect. Otherwise, when both
  // flags are set, the save is done now through OnTimer rather than left to the next tick.
  if (renew || !m_modified || !m_pending) {
    m_modified = false;
    m_pending = false;
    if (renew) Stop();
  } else {
    OnTimer(&m_timer);
    m_modified = false;
    m_pending = false;
  }
  // IsOn is asked again because a failed save in OnTimer has just switched the setting off. The
  // interval is scaled by 1000, so a setting of 60 gives 60000.
  if (!m_timer.m_id && IsOn())
    IWindowsTimer::StartTimer(&m_timer, (UINT)GetAppSettings().m_recoverySaveFrequency * 1000u, this);
}

void CAutosaveTimer::OnTimer(CTimerRecord*) {
  CAppSettings& settings = GetAppSettings();
  if (!settings.m_enableAutoRecovery) return;
  const bool saved = Save();
  settings.m_enableAutoRecovery = saved;
  if (saved) return;
  // Once: the setting is off now, so no later tick saves or says it again.
  Stop();
  AfxMessageBox(kAutosaveFailed, MB_OK);
}

CString CAutosaveTimer::GetRecoveryPath() {
  const CString folder = GetProductDataFolder();
  if (folder.IsEmpty()) return {};
  return folder + "\\" + kRecoveryFile;
}

bool CAutosaveTimer::Save() {
  CInstCustom* top = TopModule(m_engine);
  const CString path = GetRecoveryPath();
  // Having no module or no folder counts as a failed save, so OnTimer then turns auto recovery off
  // as well.
  if (!top || path.IsEmpty()) return false;
  CFile file;
  if (!file.Open(path.GetString(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return false;
  try {
    // The plain form of a schematic document: fonts, pictures, then the top module.
    CArchive ar(&file, CArchive::store);
    m_engine->GetFontStore().Save(ar);
    // The bitmap pool's save is held open across the top module's own save and ended only after
    // it.
    m_engine->GetBitmapPool().BeginSave();
    m_engine->GetBitmapPool().Save(ar);
    top->Save(ar);
    m_engine->GetBitmapPool().EndSave();
    // Closed explicitly inside the try, so that an error while the last buffered bytes are written
    // still reaches the handler and is reported as a failure.
    ar.Close();
  } catch (...) {
    OutputDebugString("autosave: the recovery copy could not be written");
    return false;
  }
  return true;
}

// ---- the history ----

CActionHistory::CActionHistory(CSynth* engine, std::unique_ptr<CAutosaveTimer> timer)
    : m_timer(timer ? std::move(timer) : std::make_unique<CAutosaveTimer>(engine)) {}

// A vector does not promise in which order it destroys its elements, so groups and actions are
// popped one at a time from the back.
CActionHistory::~CActionHistory() {
  // Newest first, so that an action is gone before those it built on.
  while (!m_redo.empty()) {
    while (!m_redo.back().empty()) m_redo.back().pop_back();
    m_redo.pop_back();
  }
  while (!m_done.empty()) {
    while (!m_done.back().empty()) m_done.back().pop_back();
    m_done.pop_back();
  }
}

void CActionHistory::ClearRedo() {
  // The marker is a plain pointer to an action in one of the groups, so it is cleared before the
  // group that holds it is destroyed.
  for (const CActionList& group : m_redo)
    for (const auto& action : group)
      if (action.get() == m_marker) m_marker = nullptr;
  while (!m_redo.empty()) m_redo.pop_back();
}

// A locked history returns false and leaves the group with the caller; otherwise the actions move
// into the history and the caller's list ends up empty. An empty group adds no undo step but still
// marks a change and notifies.
bool CActionHistory::AddGroup(CActionList& group) {
  if (m_locked) return false;
  m_timer->SetModified();
  if (!group.empty()) {
    m_done.push_back(std::move(group));
    group.clear();
    ClearRedo();
    // Comes after ClearRedo, which may just have cleared the marker; the first action of the new
    // group then takes its place.
    if (!m_marker) m_marker = m_done.back().front().get();
    ApplyActionGroup(m_done.back(), kActionDo);
  }
  NotifyActionsChanged();
  m_timer->Restart(false);
  return true;
}

bool CActionHistory::Undo() { return CanUndo() && Walk(m_done, m_redo, kActionUndo); }
bool CActionHistory::Redo() { return CanRedo() && Walk(m_redo, m_done, kActionRedo); }

// Needs a non-empty source stack, which Undo and Redo ask about first. With A and B done, an undo
// leaves A in m_done and B in m_redo, and a redo takes B back. While it is applied, the group is
// in neither stack.
bool CActionHistory::Walk(std::vector<CActionList>& from, std::vector<CActionList>& to, int type) {
  CActionList group = std::move(from.back());
  from.pop_back();
  ApplyActionGroup(group, type);
  to.push_back(std::move(group));
  m_timer->SetModified();
  NotifyActionsChanged();
  m_timer->Restart(false);
  return true;
}

const char* CActionHistory::GetUndoName() const {
  // A group goes by the name of its first action.
  return m_done.empty() || m_done.back().empty() ? "" : m_done.back().front()->GetName();
}

const char* CActionHistory::GetRedoName() const {
  return m_redo.empty() || m_redo.back().empty() ? "" : m_redo.back().front()->GetName();
}

void CActionHistory::NotifyActionsChanged() {
  if (!m_notifyWindow || !IsWindow(m_notifyWindow)) return;
  // The header is a member because the posted message is handled after this function has returned;
  // a local one would be gone by then.
  m_header = {m_notifyWindow, 0, 0};
  PostMessage(m_notifyWindow, WM_NOTIFY, kNotifyActionsChanged, reinterpret_cast<LPARAM>(&m_header));
}
