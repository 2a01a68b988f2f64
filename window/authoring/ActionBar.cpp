// The selection's action bar (the row of buttons the editor draws under the selection)
// and in-place renaming of captions and pin labels.
#include <cmath>

#include "editor/actions/SchematicEditActions.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"
#include "drawing/RectMath.h"
#include "window/CSchematicWnd.h"
#include "window/StatusText.h"
#include "window/authoring/ValueReadouts.h"

namespace {

// These are action numbers, not positions on the bar: GetActionAt turns a button's position into
// one of them, and -1 means the position has no action.
enum : int {
  kActionDelete = 0, kActionSetName = 1, kActionMoveIntoModule = 2, kActionMakeModule = 3, kActionLinkSelected = 4,
  kActionAddToToolbox = 5, kActionEnableProperty = 6, kActionToggleFrontPanel = 7, kActionToggleMinimize = 8,
  kActionToggleShowInParent = 9, kActionToggleEditPanel = 10, kActionCreatePlugin = 11, kActionCreateStandalone = 12,
  kActionFocusMode = 13,
};
enum : UINT { kCommandFocusMode = 10083 };
// Link Selected: the proposals are made after this many blinks.
constexpr int kLinkBlinks = 4;

// Rounds the edges and takes the size from them, so rectangles that share an edge still share it
// in pixels. With x 10.4 and width 5.3 the edges become 10 and 16, a width of 6, where rounding
// the width alone would give 5.
Gdiplus::Rect Rounded(const CRectF& r) {
  const int left = (int)std::lround(r.x), top = (int)std::lround(r.y);
  return {left, top, (int)std::lround(r.x + r.w) - left, (int)std::lround(r.y + r.h) - top};
}

Gdiplus::Rect Grown(const Gdiplus::Rect& r, int by) { return {r.X - by, r.Y - by, r.Width + 2 * by, r.Height + 2 * by}; }

}  // namespace

// ---- the action bar ----

void CSchematicWnd::UpdateActionBarHover(const Gdiplus::Point& point) {
  if (!IsAuthoringMode()) return;
  // A button can be hovered only while the authoring view is idle and Alt is up. In any other
  // state the position is -1, so a drag or a pan that begins over a button also takes the leaving
  // path below.
  const int position = m_authoring.GetState() == 0 && !IsLeftAltDown()
                           ? m_editor.GetActionButtonAt({(float)point.X, (float)point.Y})
                           : -1;
  CSchematicAuthoringHost::CAutoLinkPlan& plan = m_authoringHost.GetAutoLinkPlan();
  CAuthoringCommandState& c = m_commands;
  const int grow = (int)std::lround(m_editor.GetViewScale() / 8) + 1;
  if (position == -1) {
    if (c.hoveredButton == -1) return;
    const Gdiplus::Rect old = c.buttonRect;
    c.hoveredButton = -1;
    c.buttonRect = {};
    // During the countdown the plan belongs to the auto-link timer and outlives the hover;
    // otherwise it was only a preview and goes when the pointer leaves.
    if (!m_authoringHost.IsLinkingSelected()) plan = {};
    m_redrawHold = true;
    RedrawAll(0);
    RedrawRect(Grown(old, grow), 0, false);
    m_redrawHold = false;
    return;
  }
  if (position == c.hoveredButton) return;
  // Both actions, the old rectangle and the old proposal count are read before the hover and the
  // plan are overwritten, because the choice of redraw below compares old with new.
  const int oldAction = m_editor.GetActionAt(c.hoveredButton), action = m_editor.GetActionAt(position);
  const Gdiplus::Rect oldRect = c.buttonRect;
  const size_t oldCount = plan.links.size();
  c.hoveredButton = position;
  c.buttonRect = Rounded(m_editor.GetActionButtonRect(position, nullptr));
  if (action == kActionLinkSelected) {
    // A preview: the proposals show in their countdown-4 look; nothing is made yet.
    plan = {};
    plan.active = true;
    plan.countdown = kLinkBlinks;
    plan.links = m_editor.PlanSelectionLinks();
  } else if (!m_authoringHost.IsLinkingSelected()) {
    plan = {};
  }
  // Proposals are drawn away from the bar, so a changed number of them needs a full redraw, as
  // does moving on to or off Add To Toolbox. Going from 0 to 3 links redraws everything; going
  // from 0 to 0 redraws just the two buttons with their margin.
  if (plan.links.size() != oldCount || oldAction == kActionAddToToolbox || action == kActionAddToToolbox)
    RedrawAll(0);
  else
    RedrawRect(Grown(UnionRect(oldRect, c.buttonRect), grow), 0, false);
}

// Runs the action at a bar position. True tells OnActionBarRelease to redraw and refresh the
// panels. Set Name answers false because it leaves an edit box open, and so do a position without
// an action and a window outside authoring mode.
bool CSchematicWnd::OnActionButton(int position) {
  if (!IsAuthoringMode()) return false;
  const int action = m_editor.GetActionAt(position);
  if (action == -1) return false;
  CSchematicAuthoringHost::CAutoLinkPlan& plan = m_authoringHost.GetAutoLinkPlan();
  CAuthoringCommandState& c = m_commands;
  // Once the hover is dropped, OnActionBarPress refuses presses until UpdateActionBarHover finds a
  // button again. The two toggles keep it, so they can be pressed repeatedly without moving the
  // pointer. The position came in by value and is not affected.
  if (plan.links.empty() && action != kActionToggleShowInParent && action != kActionToggleEditPanel) {
    c.hoveredButton = -1;
    c.buttonRect = {};
  }
  const auto& selection = m_editor.GetSelection();
  // Null unless exactly one item is selected; the actions that work on a single item test this and
  // otherwise do nothing.
  const CSchematicItemRef only = selection.size() == 1 ? selection.front() : CSchematicItemRef();
  std::unique_ptr<CSchematicAction> step;
  switch (action) {
    case kActionDelete: DeleteSelection(); break;
    case kActionSetName:
      RedrawAll(0);
      if (!selection.empty()) {
        // BeginNameEdit takes its target from the highlight, so this must come first; pin -1
        // stands for the item's caption.
        SetHighlight(selection.front(), -1);
        BeginNameEdit();
      }
      return false;
    case kActionMoveIntoModule:
      if (m_authoring.EnterModule()) SyncHoverToCursor();
      break;
    case kActionMakeModule:
      if (!selection.empty()) {
        ClearFocusItem();  // ends the synchronisation painter
        PerformAction(std::make_unique<CSchematicActionMakeModule>(&m_editor));
        RedrawAll(0);
      }
      break;
    case kActionLinkSelected:
      // The proposals blink every 100 ms on the auto-link timer and are made as one step
      // after four blinks; with none there is nothing to count down.
      if (plan.links.empty()) {
        plan = {};
        break;
      }
      m_authoringHost.StartLinkingSelected(kLinkBlinks);
      break;
    case kActionAddToToolbox: m_toolboxHost.AddSelectionToToolbox(); break;
    case kActionEnableProperty:
      if (!only.IsNull())
        step = only.IsModule() ? std::unique_ptr<CSchematicAction>(std::make_unique<CSchematicActionChangePropertyPanelState>(
                                     &m_editor, only, only.CanTogglePropertyPanel(), !only.CanTogglePropertyPanel()))
                               : std::make_unique<CSchematicActionMakeProperty>(&m_editor, only);
      break;
    case kActionToggleFrontPanel:
      if (!only.IsNull())
        step = std::make_unique<CSchematicActionChangeFrontPanelState>(&m_editor, only, only.CanToggleFrontPanel(),
                                                                       !only.CanToggleFrontPanel());
      break;
    case kActionToggleMinimize:
      // Only the first selected item is tested and switched, however many are selected.
      if (!selection.empty() && selection.front().HasFrontPanelGuis()) {
        selection.front().ShowFrontPanel();
        RedrawAll(0);
      }
      break;
    case kActionToggleShowInParent:
      m_editor.ToggleShowInParent();
      RedrawAll(0);
      break;
    case kActionToggleEditPanel:
      m_editor.ToggleEditPanel();
      RedrawAll(0);
      break;
    case kActionFocusMode:
      if (const HWND main = GetThreadMainWnd()) SendMessage(main, WM_COMMAND, kCommandFocusMode, 0);
      break;
    // The exports show their dialogs through the exporter the application installs.
    case kActionCreatePlugin: m_editor.ExportSelectedPlugin(); break;
    case kActionCreateStandalone: m_editor.ExportSelectedExecutable(); break;
    default: break;
  }
  // Just the cases that built a step get here with one. The others have already done their work,
  // some through a step of their own.
  if (step) {
    PerformAction(std::move(step));
    RedrawAll(0);
    m_editor.RefreshPanels(false, true);
  }
  return true;
}

bool CSchematicWnd::OnActionBarPress() {
  if (!IsAuthoringMode() || m_authoring.GetState() != 0 || m_commands.hoveredButton < 0) return false;
  m_commands.pressOnButton = true;
  return true;
}

bool CSchematicWnd::OnActionBarRelease() {
  if (!m_commands.pressOnButton) return false;
  // Both flags go down before the action runs: an export shows its dialog inside the call, and a
  // mouse message arriving meanwhile would otherwise still find the press pending.
  m_commands.pressOnButton = false;
  m_buttonHeld = false;
  // The button under the pointer at the release decides, not the one pressed. With no button there
  // nothing runs, yet the release still counts as handled because the press was taken.
  if (m_commands.hoveredButton >= 0 && OnActionButton(m_commands.hoveredButton)) {
    RedrawAll(0);
    m_editor.RefreshPanels(false, false);
  }
  return true;
}

// ---- renaming in place ----

void CSchematicWnd::UpdateNameHover(const Gdiplus::Point& point) {
  if (!IsAuthoringMode()) return;
  CSchematicItemRef item;
  int pin = -1;
  bool candidate = false;
  // The action bar and the connectors take precedence over names, so their hover state must be up
  // to date for this pointer position before this runs.
  if (m_authoring.GetState() == 0 && !IsLeftAltDown() && m_commands.hoveredButton < 0 && m_commands.hoverPin < 0) {
    const CPointF p = m_editor.PointFromViewInt(point.X, point.Y);
    const float z = m_editor.GetViewScale();
    item = m_editor.HitTestItem(p);
    const bool ctrl = IsKeyDown(VK_CONTROL);
    if (!item.IsNull()) {
      Gdiplus::Graphics* g = GetMeasuringGraphics();
      // An empty caption is no target unless Ctrl is held, which is how an item without a label
      // can be given one. The same rule holds for pin labels below, and those are tried only on
      // selected items.
      if (item.HitCaption(g, p, z) && (!item.GetLabel().IsEmpty() || ctrl)) {
        candidate = true;
      } else if (m_editor.FindSelected(item) >= 0) {
        for (int i = 0; i < item.PinCount() && !candidate; ++i) {
          const CRectF r = m_editor.GetConnectorLabelRect(item, i);
          if (item.CanEditPin(i) && p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h &&
              (!item.GetPinLabel(i).IsEmpty() || ctrl)) {
            pin = i;
            candidate = true;
          }
        }
      }
    }
  }
  if (!candidate) {
    // While the rename box is open the highlight stays on its target, even when the pointer moves
    // elsewhere.
    if (m_highlight.on && !m_renameHost.IsOpen()) {
      m_highlight.on = false;
      RedrawAll(0);
    }
    return;
  }
  if (m_highlight.on && m_highlight.item == item && m_highlight.pin == pin) return;
  SetHighlight(item, pin);
  RedrawAll(0);
}

bool CSchematicWnd::BeginNameEdit() {
  if (m_renameHost.IsOpen() || m_highlight.item.IsNull()) return false;
  const CSchematicItemRef item = m_highlight.item;
  const int pin = m_highlight.pin;
  const float z = m_editor.GetViewScale(), m = std::max(1.0f, z / 8);
  CRectF box;
  Gdiplus::ARGB back = 0, text = 0;
  CString name;
  if (pin < 0) {
    const CRectF r = item.MeasureCaption(GetMeasuringGraphics(), z);
    // The inset keeps the box inside the caption's frame and follows the zoom. At zoom 8, m is 1
    // and d is 1.84, so the box loses 3.68 in height; at zoom 16, m is 2 and d is 4.68.
    const float d = m + 0.23f * z - 1;
    box = {r.x + 0.3f * z, r.y + d + (m - 1), r.w - 0.6f * z, r.h - 2 * d};
    back = StyleColourByName("ColorCaptionActiveBackground");
    text = StyleColourByName("ColorCaptionActiveText");
    name = item.GetDisplayName();
  } else {
    if (m_editor.FindSelected(item) < 0) {
      m_editor.SetSelected(item, true);
      RedrawAll(0);
    }
    const CRectF l = m_editor.GetConnectorLabelRect(item, pin);
    const bool input = item.IsValidInput(pin);
    const float d = m + 0.2f * z - 1;
    // An input's box moves its left edge in and keeps the right one: at label height 13 both
    // values are 4. An output's box comes in on both sides: at height 24 it starts 3 further right
    // and is 8 narrower, so its right edge moves in by 5.
    const float left = input ? l.h / 3.25f : l.h * 0.125f, narrower = input ? l.h / 3.25f : l.h / 3;
    box = {l.x + left, l.y + d + (std::max(1.0f, 8 / z) - 1), l.w - narrower, l.h - 2 * d};
    back = StyleColourByName("ColorConnectorLongLabelActiveBackground");
    text = StyleColourByName("ColorConnectorLongLabelActiveText");
    name = item.GetPinLabel(pin);
  }
  m_highlight.on = true;
  const Gdiplus::Rect r = Rounded(m_editor.RectToView(box));
  if (!m_renameHost.Open(r, back, text, name)) return false;
  RedrawAll(0);
  return true;
}
