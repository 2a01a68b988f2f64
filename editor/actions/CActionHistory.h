// The undo history of the authoring environment: the groups done (undo walks them
// back one group at a time) and the groups undone (redo walks them forward again),
// and the autosave timer that writes a recovery copy of the schematic a while after
// it changed. The plug-ins make no history: there every group runs once and goes.
#pragma once
#include <memory>
#include <vector>

#include "editor/actions/SchematicActions.h"
#include "engine/root/WindowTimers.h"
#include "platform/CString.h"
#include "platform/timers.h"

class CSynth;

// The header a WM_NOTIFY carries in its lParam.
struct CNotifyHeader {
  HWND hwndFrom = nullptr;
  UINT_PTR idFrom = 0;
  UINT code = 0;
};

// Saves a recovery copy on a window timer of "Recovery Save Frequency" seconds while
// "Enable Auto Recovery" is on. A failed save turns the setting off and says so once.
class CAutosaveTimer : public IWindowsTimer {
 public:
  explicit CAutosaveTimer(CSynth* engine) : m_engine(engine) {}
  ~CAutosaveTimer() override;
  CAutosaveTimer(const CAutosaveTimer&) = delete;
  CAutosaveTimer& operator=(const CAutosaveTimer&) = delete;

  void SetModified() { m_modified = true; }
  bool IsModified() const { return m_modified; }
  // Starts the timer when it does not run; `renew` stops it first.
  void Restart(bool renew);
  void OnTimer(CTimerRecord* record) override;
  bool IsRunning() const { return m_timer.m_id != 0; }
  // Writes the recovery copy; whether it was written.
  virtual bool Save();
  // The recovery file in the product's per-user data folder; empty without one.
  static CString GetRecoveryPath();

 private:
  static bool IsOn();
  void Stop();

  CSynth* m_engine;
  CTimerRecord m_timer;
  bool m_modified = false;
  // Set by a timer tick that found changes still unsaved; a restart with both set
  // saves at once.
  bool m_pending = false;
};

class CActionHistory : public IActionHistory {
 public:
  // The timer saves the engine's schematic; a test may hand a timer of its own.
  explicit CActionHistory(CSynth* engine, std::unique_ptr<CAutosaveTimer> timer = nullptr);
  ~CActionHistory() override;

  bool AddGroup(CActionList& group) override;
  // Undoes the last group done (phases 0 to 4); false when there is none or the
  // history is locked.
  bool Undo();
  // Redoes the group undone last; false when there is none or the history is locked.
  bool Redo();
  bool CanUndo() const { return !m_locked && !m_done.empty(); }
  bool CanRedo() const { return !m_locked && !m_redo.empty(); }
  // The display name of the first action of the group that Undo (Redo) would take.
  const char* GetUndoName() const;
  const char* GetRedoName() const;

  void SetLocked(bool locked) { m_locked = locked; }
  bool IsLocked() const { return m_locked; }
  // The window told of every change (WM_NOTIFY, control id 99006); none by default.
  void SetNotifyWindow(HWND window) { m_notifyWindow = window; }
  // The first action recorded since the history began or its marker was dropped.
  const CAction* GetMarker() const { return m_marker; }
  CAutosaveTimer& GetAutosaveTimer() { return *m_timer; }
  size_t GetDoneCount() const { return m_done.size(); }
  size_t GetRedoCount() const { return m_redo.size(); }

 private:
  void NotifyActionsChanged();
  void ClearRedo();
  // Moves the last group of `from` to `to`, applying it with the type.
  bool Walk(std::vector<CActionList>& from, std::vector<CActionList>& to, int type);

  bool m_locked = false;
  std::unique_ptr<CAutosaveTimer> m_timer;
  const CAction* m_marker = nullptr;
  std::vector<CActionList> m_done, m_redo;
  HWND m_notifyWindow = nullptr;
  CNotifyHeader m_header;
};
