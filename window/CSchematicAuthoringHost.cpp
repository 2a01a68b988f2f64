// The schematic window's authoring host: the gestures' steps and toolbox moves handed
// on, and the auto-link plan's making, blinking countdown and commit.
#include "window/CSchematicAuthoringHost.h"

#include <algorithm>

#include "base/AppSettings.h"
#include "editor/actions/SchematicEditActions.h"
#include "window/CSchematicWnd.h"

void CSchematicAuthoringHost::PerformAction(std::unique_ptr<CSchematicAction> action) {
  m_window.PerformAction(std::move(action));
}

void CSchematicAuthoringHost::PerformActions(CActionList actions) { m_window.PerformActions(std::move(actions)); }

// ---- moves towards the toolbox ----

bool CSchematicAuthoringHost::IsOverToolbox(const CPointF& client) {
  return m_window.GetToolboxHost().IsOverToolbox(client);
}

void CSchematicAuthoringHost::ShowToolboxDragImage(const CPointF& client, const CPointF& grab) {
  m_window.GetToolboxHost().ShowToolboxDragImage(client, grab);
}

void CSchematicAuthoringHost::HideToolboxDragImage() { m_window.GetToolboxHost().HideToolboxDragImage(); }

void CSchematicAuthoringHost::EndToolboxDrag() { m_window.GetToolboxHost().EndToolboxDrag(); }

bool CSchematicAuthoringHost::AddSelectionToToolbox() { return m_window.GetToolboxHost().AddSelectionToToolbox(); }

void CSchematicAuthoringHost::RecordInsertedItems(const std::vector<CSchematicItemRef>& items) {
  m_window.GetToolboxHost().RecordInsertedItems(items);
}

// ---- the auto-link plan ----

void CSchematicAuthoringHost::CommitAutoLinks() {
  // The plan is switched off before any action runs, so a timer call arriving meanwhile returns at
  // its test of active.
  m_autoLinkTimer.Stop();
  m_autoLinks.active = false;
  m_autoLinks.countdown = 0;
  ISchematicActionMaker* maker = GetSchematicActionMaker();
  // Recorded at once they are one step; else each previews its first phase until the
  // move's end records them.
  CActionList made;
  auto commit = [&](std::unique_ptr<CSchematicAction> action) {
    // The maker may return null; such an action is dropped and the rest go on.
    if (!action) return;
    if (!m_commitDirectly) action->Apply(kActionDo, 0);
    made.push_back(std::move(action));
  };
  if (m_autoLinks.splits && maker) {
    // The link being split goes first, then the loop below adds the two that replace it.
    commit(maker->DeleteLink(&m_window.GetEditor(), m_autoLinks.split));
    m_autoLinks.splits = false;
  }
  bool added = false;
  for (size_t i = 0; i < m_autoLinks.links.size(); ++i) {
    const CLinkSpec& spec = m_autoLinks.links[i];
    // Skips a link that already occurs earlier in the list: of A, B, A the third finds the first
    // and is passed over.
    if (std::find(m_autoLinks.links.begin(), m_autoLinks.links.begin() + (ptrdiff_t)i, spec) !=
        m_autoLinks.links.begin() + (ptrdiff_t)i)
      continue;
    if (!maker) continue;
    commit(maker->AddLink(&m_window.GetEditor(), spec, 1));
    added = true;
  }
  if (m_commitDirectly)
    m_window.PerformActions(std::move(made));
  else
    for (auto& action : made) m_pendingApplied.push_back(std::move(action));
  // Cleared only now, as the loop above holds references into the list.
  m_autoLinks.links.clear();
  if (added) {
    m_commitDirectly = false;
    m_window.RedrawAll(0);
  }
}

void CSchematicAuthoringHost::StartAutoLink(const CSchematicItemRef& item) {
  const CAppSettings& settings = GetAppSettings();
  // On these early returns a plan already running is left untouched, its timer included.
  if (!CSchematicWnd::IsAuthoringMode() || !settings.m_enableAutoLink || item.IsNull()) return;
  m_autoLinkTimer.Stop();
  m_autoLinks.active = true;
  m_autoLinks.countdown = kAutoLinkCountdown;
  // Without auto-complete no timer is started here and the plan waits for an outside call. A
  // negative delay becomes 0; cast to UINT, -1 would be a wait of 4294967295.
  if (settings.m_autoComplete) m_autoLinkTimer.Start((UINT)std::max(0, settings.m_completeDelay));
  m_autoLinks.links = m_window.GetEditor().FindAutoLinks(item, (float)settings.m_autoLinkProximity);
  m_autoLinks.splits = false;
  m_autoLinks.split = {};
  if (m_autoLinks.links.empty()) {
    // No neighbour to link: perhaps a link the item can be put into.
    CLinkRef link;
    CLinkSpec into, out;
    if (m_window.GetEditor().FindInsertIntoLink(item, link, into, out)) {
      // Putting item X into the link from A to B plans one removal, A to B, and two new links
      // through X.
      m_autoLinks.splits = true;
      m_autoLinks.split = CLinkSpec::FromLink(link.GetLink());
      m_autoLinks.links = {into, out};
    }
  }
}

void CSchematicAuthoringHost::OnAutoLinkTimer() {
  // Stopped and started again on each step, because the first wait may have another length than
  // the blink interval.
  m_autoLinkTimer.Stop();
  if (!m_autoLinks.active) return;
  // Counting from 3, the first two calls redraw at 2 and 1 and the third reaches 0 and commits. A
  // start of 1 or less commits on the first call.
  if (--m_autoLinks.countdown > 0) {
    // The proposals blink: their look follows the countdown's parity.
    if (!m_autoLinks.links.empty()) {
      ++m_autoLinks.redraws;
      m_window.RedrawAll(0);
    }
    m_autoLinkTimer.Start(kAutoLinkBlinkMs);
    return;
  }
  CommitAutoLinks();
}

// Drops the plan without committing it. Actions already waiting in m_pendingApplied are not
// touched.
void CSchematicAuthoringHost::StopAutoLink() {
  m_autoLinkTimer.Stop();
  m_autoLinks.active = false;
  m_autoLinks.countdown = 0;
  m_autoLinks.links.clear();
  m_autoLinks.splits = false;
  m_autoLinks.split = {};
}

// Only starts the countdown: the links must already be in m_autoLinks, since none are searched for
// here.
void CSchematicAuthoringHost::StartLinkingSelected(int blinks) {
  m_autoLinks.active = true;
  m_autoLinks.countdown = blinks;
  // Makes CommitAutoLinks hand its actions over as one list, not preview them for a move still
  // going on.
  m_commitDirectly = true;
  m_autoLinkTimer.Start(kAutoLinkBlinkMs);
}
