// What the authoring view's gestures and the panel editing ask of the schematic window,
// in a room of its own: their steps go to the window's perform step, their moves
// towards the toolbox to the toolbox's host, and the host holds the auto-link plan
// that a single item's move (or "Link Selected") starts: the links proposed, their
// blinking countdown on a windowless timer and the steps applied as a preview until
// the move records them.
#pragma once
#include <memory>
#include <vector>

#include "editor/actions/SchematicActions.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/root/WindowTimers.h"
#include "window/authoring/CAuthoringView.h"

class CSchematicWnd;

class CSchematicAuthoringHost : public IAuthoringHost {
 public:
  // The links the auto-link planner proposes for a dragged item, and the link it splits.
  struct CAutoLinkPlan {
    bool active = false;
    int countdown = 0;
    bool splits = false;
    CLinkSpec split;
    std::vector<CLinkSpec> links;
    int redraws = 0;  // how often the proposals were redrawn to blink
  };
  enum : UINT { kAutoLinkBlinkMs = 100, kAutoLinkCountdown = 6 };

  explicit CSchematicAuthoringHost(CSchematicWnd& window) : m_window(window) {}
  CSchematicAuthoringHost(const CSchematicAuthoringHost&) = delete;
  CSchematicAuthoringHost& operator=(const CSchematicAuthoringHost&) = delete;

  void PerformAction(std::unique_ptr<CSchematicAction> action) override;
  void PerformActions(CActionList actions) override;
  bool IsOverToolbox(const CPointF& client) override;
  void ShowToolboxDragImage(const CPointF& client, const CPointF& grab) override;
  void HideToolboxDragImage() override;
  void EndToolboxDrag() override;
  bool AddSelectionToToolbox() override;
  void RecordInsertedItems(const std::vector<CSchematicItemRef>& items) override;

  // ---- the auto-link plan ----
  CAutoLinkPlan& GetAutoLinkPlan() { return m_autoLinks; }
  const CAutoLinkPlan& GetAutoLinkPlan() const { return m_autoLinks; }
  // With it set ("Link Selected") the plan's links are recorded at once; without it
  // their first phase is applied as a preview and kept until the move records them.
  void SetCommitDirectly(bool on) { m_commitDirectly = on; }
  CActionList& GetPendingAutoLinks() override { return m_pendingApplied; }
  void CommitAutoLinks();
  // A single item moved (a press, each drag step): with "Enable Auto Link" the plan is
  // made again and, with "Auto Complete", applied "Complete Delay" + 500 ms after the
  // item last moved, the proposals blinking every 100 ms before (timer 1).
  void StartAutoLink(const CSchematicItemRef& item) override;
  void StopAutoLink();
  // "Link Selected" was clicked: the plan's proposals blink `blinks` times and are
  // then recorded as one step.
  void StartLinkingSelected(int blinks);
  bool IsLinkingSelected() const { return m_commitDirectly && m_autoLinks.active; }

 private:
  void OnAutoLinkTimer();

  CSchematicWnd& m_window;
  CAutoLinkPlan m_autoLinks;
  bool m_commitDirectly = false;
  // Timer 1 of the auto-link plan, a windowless timer of the user-interface loop.
  class CAutoLinkTimer : public IWindowsTimer {
   public:
    explicit CAutoLinkTimer(CSchematicAuthoringHost& host) : m_host(host) {}
    ~CAutoLinkTimer() override { Stop(); }
    void OnTimer(CTimerRecord*) override { m_host.OnAutoLinkTimer(); }
    void Start(UINT milliseconds) {
      Stop();
      IWindowsTimer::StartTimer(&m_record, milliseconds, this);
    }
    void Stop() {
      if (m_record.m_id) IWindowsTimer::StopTimer(&m_record);
    }

   private:
    CSchematicAuthoringHost& m_host;
    CTimerRecord m_record;
  } m_autoLinkTimer{*this};
  CActionList m_pendingApplied;
};
