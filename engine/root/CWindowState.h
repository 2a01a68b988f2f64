// What an engine keeps for the window that shows it: the window and the module it
// shows, the drawing mutexes, where the mouse went last, and the redraw suspension.
// Redraws are suspended only through CRedrawSuspension (and the bulk-change pair of
// the engine root), so that a receiver that throws cannot leave them off.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/sync.h"

class CInst;
class CInstCustom;
class CSchematicWnd;
class CSynth;
class CRedrawSuspension;

class CWindowState {
 public:
  CWindowState() = default;
  CWindowState(const CWindowState&) = delete;
  CWindowState& operator=(const CWindowState&) = delete;

  bool IsRedrawSuspended() const { return GetRedrawSuspension() != 0; }
  int GetRedrawSuspension() const { return m_redrawSuspension.load(); }
  // Drops the mouse targets that point at a component that goes away.
  void ForgetInst(CInst* inst);

  CSchematicWnd* m_schematicWnd = nullptr;
  CInstCustom* m_currentModule = nullptr;        // the module the window shows
  CCriticalSection m_windowMutex{ELockRank::kWindow};  // drawing into the window; ticker fan-out
  CCriticalSection m_redrawListMutex;            // pending redraw requests
  uint32_t m_backgroundColour = 0xFFFFFFFFu;     // none
  bool m_editorOpen = false;
  CInst* m_mouseCaptureHolder = nullptr;
  std::vector<CInst*> m_mouseCaptureComponents;
  CInst* m_mouseTargetGui = nullptr;             // the module GUI that took the last mouse event
  // The editor's walks that its markers show: following a wireless link (start end
  // and current partner) and cycling the synchronised copies of a module.
  CInst* m_walkStart = nullptr;
  CInst* m_walkPartner = nullptr;
  CInst* m_syncStart = nullptr;
  CInst* m_syncCurrent = nullptr;
  int m_syncIndex = 0;
  int m_syncCount = 0;
  bool m_syncOutOfSync = false;

 private:
  friend class CRedrawSuspension;
  friend class CSynth;  // a bulk change suspends across its Begin and End calls
  void RaiseRedrawSuspension() { m_redrawSuspension.fetch_add(1); }
  void LowerRedrawSuspension() { m_redrawSuspension.fetch_sub(1); }

  std::atomic<int> m_redrawSuspension{0};
};

// Holds redraws off for its scope; takes a null window state (no engine) as a no-op.
class CRedrawSuspension {
 public:
  explicit CRedrawSuspension(CWindowState* state) : m_state(state) {
    if (m_state) m_state->RaiseRedrawSuspension();
  }
  ~CRedrawSuspension() {
    if (m_state) m_state->LowerRedrawSuspension();
  }
  CRedrawSuspension(const CRedrawSuspension&) = delete;
  CRedrawSuspension& operator=(const CRedrawSuspension&) = delete;

 private:
  CWindowState* m_state;
};
