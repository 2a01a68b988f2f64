// The synchronisation painter of the authoring view: with a source module picked, a
// click on another module adds it to the source's synchronisation group, or takes it
// out when it is in that group already. Escape or a deletion ends the painter.
#include <memory>

#include "editor/actions/SchematicEditActions.h"
#include "window/CSchematicWnd.h"

void CSchematicWnd::StartSyncPainter(const CSchematicItemRef& source) {
  if (!IsAuthoringMode() || !source.IsModule() || m_authoring.GetState() != kStateIdle) return;
  m_syncSource = source;
  m_authoring.SetState(kStateSyncPainter);
  RedrawAll(0);
}

void CSchematicWnd::ClearFocusItem() {
  m_syncSource = {};
  if (m_authoring.GetState() == kStateSyncPainter) m_authoring.SetState(kStateIdle);
}

void CSchematicWnd::SyncPaintClick() {
  const auto& selection = m_editor.GetSelection();
  if (selection.size() != 1 || !selection.front().IsModule() || m_syncSource.IsNull()) return;
  const CSchematicItemRef target = selection.front();
  m_editor.ResetFindCycle();
  if (!(target == m_syncSource) && target.SameSyncGroup(m_syncSource)) {
    PerformAction(std::make_unique<CSchematicActionChangeSync>(&m_editor, std::vector<CSchematicItemRef>{target}, 0, true));
  } else if (m_syncSource.CanSyncWith(target)) {
    m_syncSource.EnsureSyncGroup();
    PerformAction(std::make_unique<CSchematicActionChangeSync>(&m_editor, std::vector<CSchematicItemRef>{target},
                                                               (int16_t)m_syncSource.GetSyncGroup(), true));
  }
  RedrawAll(0);
}
