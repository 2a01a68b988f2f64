// The schematic window's side of front-panel authoring: presses, double-clicks and
// arrow keys over a panel open for editing go to the panel gestures, and after every
// pointer event the pointer's shape, the tool tip and the status texts are worked out
// again for what lies under the pointer.
#include <cmath>

#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"
#include "window/StatusText.h"
#include "window/authoring/PointerHints.h"
#include "window/detail/WindowLock.h"

namespace {
CAuthoringKeys KeysOf(UINT flags) { return {(flags & MK_SHIFT) != 0, (flags & MK_CONTROL) != 0}; }
CAuthoringKeys HeldKeys() { return {IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL)}; }
}  // namespace

bool CSchematicWnd::OfferPanelPress(UINT flags, int x, int y) {
  m_guiEditLayer.Revalidate(m_editor.GetCurrentModule());
  const CPointF p = m_editor.PointFromViewInt(x, y);
  const float z = m_editor.GetViewScale();
  const CSchematicItemRef hit = m_editor.HitTestItem(p);
  // A pin keeps its link rules.
  if (hit.IsNull() || hit.PinIndexAtPoint(p, z) >= 0) return false;
  return m_panelEditing.MouseDown(hit, {(float)x, (float)y}, KeysOf(flags), GetMeasuringGraphics());
}

bool CSchematicWnd::OfferPanelDoubleClick(UINT flags, int x, int y) {
  m_guiEditLayer.Revalidate(m_editor.GetCurrentModule());
  const CPointF p = m_editor.PointFromViewInt(x, y);
  const CSchematicItemRef hit = m_editor.HitTestItem(p);
  if (hit.IsNull()) return false;
  if (!m_panelEditing.DoubleClick(hit, {(float)x, (float)y}, KeysOf(flags), GetMeasuringGraphics())) return false;
  // The release that follows belongs to the double-click, whatever state it left.
  if (CPanelEditing::IsPanelState(m_authoring.GetState())) m_authoring.SetState(kStateIdle);
  return true;
}

bool CSchematicWnd::NudgePanelItems(int key) {
  if (!IsAuthoringMode() || !m_guiEditLayer.Revalidate(m_editor.GetCurrentModule()) ||
      !m_panelEditing.HasNudgeTarget())
    return false;
  m_toolTip.Hide();
  m_panelEditing.Nudge(key, HeldKeys());
  return true;
}

void CSchematicWnd::ApplyPointerHints(int x, int y) {
  CPointerFacts facts;
  facts.point = {(float)x, (float)y};
  facts.keys = HeldKeys();
  facts.authoring = IsAuthoringMode();
  facts.leftButton = m_buttonHeld;
  facts.leftAlt = IsLeftAltDown();
  const Gdiplus::Rect client = GetClientRect();
  facts.insideClient = x >= 0 && y >= 0 && x < client.Width && y < client.Height;
  // Modules moved over the toolbox wait at their place for the drop there.
  facts.overToolbox = !facts.insideClient && m_toolboxHost.IsOverToolboxWindow({x, y});
  facts.itemsTakenOut = facts.overToolbox && m_editor.HasModuleSelected();
  facts.previewShown = m_authoring.GetPreviewCandidate() != nullptr;
  facts.actionButton = m_commands.hoveredButton;
  const Gdiplus::Rect& button = m_commands.buttonRect;
  facts.actionRect = {(float)button.X, (float)button.Y, (float)button.Width, (float)button.Height};
  facts.renaming = m_highlight.on;
  facts.renameItem = m_highlight.item;
  facts.renamePin = m_highlight.pin;
  CPointerHints hints;
  {
    CWindowLock lock(GetEngine());
    // The edited panel may have lost modules since the last event (a script, an undo).
    if (facts.authoring) m_guiEditLayer.Revalidate(m_editor.GetCurrentModule());
    hints = ComputePointerHints(m_editor, m_authoring, m_panelEditing, m_guiEditLayer, facts);
  }
  if (hints.cursor != GetCursor()) SetCursor(hints.cursor);
  if (facts.authoring && (hints.title != m_statusTitle || hints.description != m_statusDescription)) {
    m_statusTitle = hints.title;
    m_statusDescription = hints.description;
    NotifyStatusText(this, hints.description, hints.title, false);
  }
  const CRectF& r = hints.tipRect;
  if (hints.tip.IsEmpty() || !(r.w > 0) || !(r.h > 0)) {
    m_toolTip.Hide();
    return;
  }
  const int left = (int)std::lround(r.x), top = (int)std::lround(r.y);
  m_toolTip.ShowFor(hints.tip, {left, top, (int)std::lround(r.x + r.w) - left, (int)std::lround(r.y + r.h) - top});
}
