/*
 * Works out the pointer shape, tool tip and status texts for one pointer position and hands them
 * back for the caller to apply. A short-lived CHintMaker holds the inputs; its Make goes by the
 * authoring mode, then by the gesture state, and in the idle state through link, action button and
 * item until one answers. Inside an item the tests also run in a fixed order, so an earlier mark
 * hides a later one. Status texts that are still empty are then filled from the tip, or failing
 * that from the selection. Hit tests use canvas points, while tip rectangles are in window pixels.
 */
#include "window/authoring/PointerHints.h"

#include <cmath>
#include <iterator>

#include "base/AppSettings.h"
#include "drawing/GraphicsKeywords.h"
#include "editor/core/EditorGeometry.h"
#include "editor/links/CLinkRef.h"
#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "engine/root/CWindowState.h"

namespace {

// The last cursor code a control may ask for.
constexpr int kLastCursorCode = 23;

// GetHintText indexes this table by the value of EHintText, so the entries must stand in the order
// of that enum.
constexpr const char* kHintTexts[] = {
#define HINT_TEXT(name, text) text,
#include "window/data/hint_texts.def"
#undef HINT_TEXT
};

CString Text(EHintText id) { return GetHintText(id); }

// A text split at its first line break: the title, then the rest.
void SplitAtLineBreak(const CString& text, CString& title, CString& description) {
  // "Cut\nRemoves it" gives the title "Cut" and the description "Removes it"; further breaks stay
  // in the description. Without a break the whole text is the title and the description is left as
  // it was.
  const int at = text.Find("\n");
  if (at < 0) {
    title = text;
    return;
  }
  title = text.Left(at);
  description = text.Mid(at + 1);
}

int EdgeCursor(int edge) {
  return edge == kPanelEdgeLeft || edge == kPanelEdgeRight ? kCursorSizeWe : kCursorSizeNs;
}
// Opposite corners lie on the same diagonal and share a shape. Any value other than the two tested
// gets the other diagonal.
int CornerCursor(int corner) {
  return corner == kCornerTopLeft || corner == kCornerBottomRight ? kCursorSizeNwse : kCursorSizeNesw;
}

// A flat pin pulses when it is an output or has links.
int PinCursor(const CSchematicItemRef& item, int pin) {
  // An input without links therefore gets the invalid-link shape. Looking for link 0 is enough to
  // know whether there is one.
  return item.IsValidOutput(pin) || item.HasLinkAt(pin, 0) ? kCursorPinPulsing : kCursorLinkInvalid;
}

// Serves a single computation. It keeps references to its inputs, which must outlive it, and fixes
// scale and canvas point at construction so that all hit tests agree on the same position.
class CHintMaker {
 public:
  CHintMaker(CSchematicEditor& editor, const CAuthoringView& view, const CPanelEditing& panel,
             const CGuiEditLayer& layer, const CPointerFacts& facts)
      : m_editor(editor), m_view(view), m_panel(panel), m_layer(layer), m_facts(facts),
        m_z(editor.GetViewScale()), m_p(editor.PointFromView(facts.point)) {}

  CPointerHints Make() {
    if (!m_facts.authoring) {
      PluginCursor();
      return m_hints;
    }
    ByState();
    // A description alone is enough to block both fallbacks: over a frozen link the status keeps
    // the link's text and the tip is shown beside the pointer without being split. The selection's
    // summary comes last, for when neither the state nor a tip gave a text.
    if (m_hints.title.IsEmpty() && m_hints.description.IsEmpty() && !m_hints.tip.IsEmpty())
      SplitAtLineBreak(m_hints.tip, m_hints.title, m_hints.description);
    if (m_hints.title.IsEmpty() && m_hints.description.IsEmpty())
      SummariseSelection(m_editor, m_hints.title, m_hints.description);
    return m_hints;
  }

 private:
  void Tip(const CString& text, const CRectF& windowRect) {
    m_hints.tip = text;
    m_hints.tipRect = windowRect;
  }

  // Outside the authoring mode only a module's controls choose the shape.
  void PluginCursor() {
    if (m_view.GetState() != kStateIdle) return;
    const CSchematicItemRef hit = m_editor.HitTestItem(m_p);
    if (hit.IsModule()) ControlCursor(hit);
  }

  // A control in the item's body that asks for a cursor; whether one answered.
  bool ControlCursor(const CSchematicItemRef& item) {
    const CMousePositionInfo* info = item.HitBody(m_p, m_z);
    if (!info) return false;
    // A code outside the table, like none (-1), shows the default cursor.
    if (info->m_cursor >= 0 && info->m_cursor <= kLastCursorCode) m_hints.cursor = CursorResourceFromCode(info->m_cursor);
    if (!info->m_text.IsEmpty()) Tip(info->m_text, m_editor.RectToView(item.GetRect(m_z)));
    // True even if the control gave neither a cursor nor a text, so Item stops here and does not
    // show the component's shape over a control.
    return true;
  }

  void ByState() {
    const int state = m_view.GetState();
    switch (state) {
      case kStatePanning:
        m_hints.cursor = kCursorPanning;
        return;
      case kStateMovingItems:
        // Outside the window the shape tells whether a drop would count: the toolbox takes the
        // selection only if it holds a module, and elsewhere the drop is denied.
        if (m_facts.insideClient)
          m_hints.cursor = m_facts.leftButton ? kCursorMoving : kCursorArrow;
        else
          m_hints.cursor = m_facts.overToolbox && m_editor.HasModuleSelected() ? kCursorToToolbox : kCursorDeny;
        if (!m_facts.itemsTakenOut && GetAppSettings().m_enableAutoLink) m_hints.description = Text(EHintText::kHintAutoLink);
        return;
      case kStateDraggingLink: {
        // An invalid end is decided before the pins are looked at, so a pin under the pointer
        // cannot make it look acceptable.
        if (!m_view.IsLinkEndValid()) {
          m_hints.cursor = kCursorLinkInvalid;
          return;
        }
        int pin = -1;
        const CSchematicItemRef pinned = m_editor.HitTestConnector(m_p, &pin);
        if (!pinned.IsNull() && pin >= 0)
          m_hints.cursor = PinCursor(pinned, pin);
        else
          m_hints.cursor = m_facts.previewShown ? kCursorLinkPreview : kCursorLinkValid;
        return;
      }
      case kStateBendingLink:
      case kStateMovingPanelItems:
        m_hints.cursor = kCursorDragBend;
        return;
      case kStateResizingItem:
        m_hints.cursor = kCursorSizeNwse;
        return;
      case kStateResizingPanel:
        m_hints.cursor = EdgeCursor(m_panel.GetDraggedEdge());
        return;
      case kStateTogglingUnits:
      case kStateTogglingAlignment:
        m_hints.cursor = kCursorPanelControl;
        return;
      case kStateResizingPanelItems:
        m_hints.cursor = CornerCursor(m_panel.GetDraggedCorner());
        return;
      case kStateSyncPainter:
        m_hints.title = Text(EHintText::kHintSyncPainterTitle);
        m_hints.description = Text(EHintText::kHintSyncPainter);
        // With Ctrl held the cursor keeps its default, while the two texts above are shown either
        // way.
        if (!m_facts.keys.ctrl) m_hints.cursor = m_editor.HitTestItem(m_p).IsModule() ? kCursorSyncOverModule : kCursorSyncElsewhere;
        return;
      // Sets nothing, so Make falls through to the selection's summary, which follows the band as
      // it picks up items.
      case kStateRubberBand:
      case kStatePanelBandSelect:
        return;
      default:
        Idle();
        return;
    }
  }

  void Idle() {
    if (m_facts.leftAlt) {
      m_hints.cursor = kCursorReadyToPan;
      return;
    }
    const CSchematicItemRef hit = m_editor.HitTestItem(m_p);
    int pin = -1;
    const bool onPin = !m_editor.HitTestConnector(m_p, &pin).IsNull() && pin >= 0;
    // A selected item hides the links beneath it, while an unselected one lets them answer first.
    // A pin wins over a link in both cases, as links end at pins.
    if (!onPin && (hit.IsNull() || m_editor.FindSelected(hit) < 0)) {
      const CLinkRef link = m_view.HitTestLink(m_p);
      if (!link.IsNull()) {
        Link(link);
        return;
      }
    }
    if (m_facts.actionButton >= 0) {
      // The same name serves as tip and status: the tip shows it whole, the status split at its
      // first line break.
      const int action = m_editor.GetActionAt(m_facts.actionButton);
      const CString name = CSchematicEditor::GetEditorActionName(action);
      SplitAtLineBreak(name, m_hints.title, m_hints.description);
      Tip(name, m_facts.actionRect);
      return;
    }
    if (!hit.IsNull()) Item(hit);
  }

  void Link(const CLinkRef& link) {
    m_hints.description = Text(EHintText::kHintLink);
    // The tip has no object rectangle to stand by, so it gets a box of 6 by 6 pixels around the
    // pointer: at (100, 50) it runs from (97, 47) to (103, 53).
    if (link.IsFrozen())
      Tip(Text(EHintText::kTipFrozenLink), {m_facts.point.x - 3, m_facts.point.y - 3, 6, 6});
    const bool shift = m_facts.keys.shift, ctrl = m_facts.keys.ctrl;
    // Shift offers straightening only for a link with bends; without bends it acts like no key.
    // Ctrl alone gives the arrow, and so does Ctrl with Shift when CanLinkBlockTriggers accepts
    // the link; otherwise that pair shows the ordinary link shapes.
    if (shift && !ctrl && link.HasBendPoints()) {
      m_hints.cursor = kCursorStraighten;
    } else if ((!shift && !ctrl) || (shift && !ctrl) || (shift && ctrl && !CAuthoringView::CanLinkBlockTriggers(link))) {
      CPointF bend;
      m_hints.cursor = link.BendPointAtPoint(m_p, m_z, bend) >= 0 ? kCursorOverBend : kCursorOverLink;
    } else {
      m_hints.cursor = kCursorArrow;
    }
  }

  // The first mark that answers ends the search. The panel's editing marks come before the
  // controls, so a panel open for editing shows editing shapes and not those its controls ask for.
  void Item(const CSchematicItemRef& item) {
    if (item.HitResizeHandle(m_p, m_z)) {
      m_hints.cursor = kCursorSizeNwse;
      return;
    }
    if (item.HitPanelToggle(m_p, m_z)) {
      m_hints.cursor = kCursorPanelToggle;
      const CRectF r = m_editor.RectToView(item.GetRect(m_z));
      // The cast gives null for an item of another class, which then gets the texts for showing
      // the properties.
      auto* module = dynamic_cast<CInstCustom*>(item.GetItem());
      const bool shown = module && module->IsCurrentGuiProperties();
      m_hints.description = Text(shown ? EHintText::kHintHideProperties : EHintText::kHintShowProperties);
      // The box is two squares wide and high and ends one square short of the right edge: with z
      // 16 and a lower right corner at (400, 300) it starts at (352, 268) and measures 32 by 32.
      Tip(Text(shown ? EHintText::kTipHideProperties : EHintText::kTipShowProperties),
          {r.x + r.w - 3 * m_z, r.y + r.h - 2 * m_z, 2 * m_z, 2 * m_z});
      return;
    }
    if (PanelCursor(item)) return;
    if (m_facts.renaming && m_facts.renameItem == item) {
      m_hints.cursor = kCursorIBeam;
      m_hints.description =
          Text(m_facts.renamePin < 0 ? EHintText::kHintRenameComponent : EHintText::kHintRenameConnector);
      return;
    }
    if (ControlCursor(item)) return;
    const int pin = item.PinIndexAtPoint(m_p, m_z);
    if (pin >= 0) {
      m_hints.cursor = PinCursor(item, pin);
    } else if (m_facts.leftButton) {
      m_hints.cursor = kCursorMoving;
    } else {
      m_hints.cursor = kCursorComponent;
      const CString tip = item.GetTooltip();
      if (!tip.IsEmpty()) Tip(tip, m_editor.RectToView(item.GetRect(m_z)));
    }
  }

  // The panel editing marks; whether one set the cursor.
  bool PanelCursor(const CSchematicItemRef& item) {
    const bool editable = CPanelEditing::IsPanelEditTarget(m_editor, item);
    const bool layerTarget = editable && item == m_layer.GetTarget();
    // A panel open for editing that the window's layer does not edit answers through a
    // layer of its own.
    const CGuiEditLayer own(&m_editor, editable && !layerTarget ? item : CSchematicItemRef());
    // The two layers share the item test below, but alignment buttons, units label and corners are
    // asked of the window's layer alone, since they belong to its selection.
    const CGuiEditLayer& itemLayer = layerTarget ? m_layer : own;
    if (layerTarget && m_layer.HitAlignmentButton(m_p, m_z)) {
      m_hints.cursor = kCursorPanelControl;
      return true;
    }
    int edge = 0;
    // Once the window's layer has a target, its edges are tested whichever item lies under the
    // pointer. The item's own layer is asked about edges only when there is no such target.
    if (!m_layer.GetTarget().IsNull())
      edge = m_layer.HitEdge(m_p, m_z);
    else if (editable)
      edge = own.HitEdge(m_p, m_z);
    if (edge) {
      m_hints.cursor = EdgeCursor(edge);
      return true;
    }
    if (!editable) return false;
    if (layerTarget) {
      ISchematicEditorOwner* owner = m_editor.GetOwner();
      if (m_facts.keys.ctrl && m_layer.HitCoordsLabel(m_p, m_z, owner ? owner->GetMeasuringGraphics() : nullptr)) {
        m_hints.cursor = kCursorPanelControl;
        return true;
      }
      if (const int corner = m_layer.HitCorner(m_p, m_z)) {
        m_hints.cursor = CornerCursor(corner);
        return true;
      }
    }
    if (itemLayer.HitItem(m_p, m_z)) {
      m_hints.cursor = kCursorOverBend;
      return true;
    }
    // Bare panel counts as answered with the arrow, which keeps Item from going on to the rename,
    // control and component shapes.
    if (item.IsPointInGui(m_p, m_z)) {
      m_hints.cursor = kCursorArrow;
      return true;
    }
    return false;
  }

  CSchematicEditor& m_editor;
  const CAuthoringView& m_view;
  const CPanelEditing& m_panel;
  const CGuiEditLayer& m_layer;
  const CPointerFacts& m_facts;
  const float m_z;
  const CPointF m_p;  // canvas
  CPointerHints m_hints;
};

}  // namespace

const char* GetHintText(EHintText id) {
  // A negative id turns into a very large size_t, so this one comparison rejects values on both
  // sides of the table.
  const size_t k = (size_t)id;
  return k < std::size(kHintTexts) ? kHintTexts[k] : "";
}

void SummariseSelection(const CSchematicEditor& editor, CString& title, CString& description) {
  const auto& selection = editor.GetSelection();
  // Both strings are left untouched, so the caller's empty texts stay empty.
  if (selection.empty()) return;
  if (selection.size() > 1) {
    description.Format(GetHintText(EHintText::kSummaryComponents), (int)selection.size());
    return;
  }
  const CSchematicItemRef& item = selection.front();
  if (item.IsModule()) {
    const float z = editor.GetViewScale();
    // At scale 1 the size is in grid squares, and multiplying by the zoom gives pixels. A panel of
    // 20 by 12 at zoom 16 passes 320, 192, 20, 12, so the format text must take four integers in
    // that order.
    const CRectF panel = item.GetModuleGuiRect(1);
    if (IsEmptyRect(panel)) {
      description = Text(EHintText::kSummaryModule);
      return;
    }
    title = Text(EHintText::kSummaryModule);
    description.Format(GetHintText(EHintText::kSummaryModuleSize), (int)std::lround(panel.w * z),
                       (int)std::lround(panel.h * z), (int)std::lround(panel.w), (int)std::lround(panel.h));
    return;
  }
  CSynth* engine = editor.GetEngine();
  if (engine && editor.IsFollowingWireless()) {
    const CWindowState& walk = engine->GetWindowState();
    int total = 0;
    bool sourceIsOutput = false;
    const int position = editor.GetWirelessIndex(&total, &sourceIsOutput);
    if (total == 0) {
      description = Text(EHintText::kSummaryNoWireless);
    } else if (item.GetItem() == walk.m_walkStart) {
      description = Text(EHintText::kSummarySourceWireless) +
                    Text(sourceIsOutput ? EHintText::kSummaryOutput : EHintText::kSummaryInput) +
                    Text(EHintText::kSummarySelected);
    } else {
      // A partner sits at the opposite end from the source, hence the swapped words: if the source
      // is an output, the selected partner is called an input.
      title = Text(EHintText::kSummaryConnectedWireless) +
              Text(sourceIsOutput ? EHintText::kSummaryInput : EHintText::kSummaryOutput) +
              Text(EHintText::kSummarySelected);
      description.Format(GetHintText(EHintText::kSummaryPartner), position, total);
    }
    return;
  }
  CInst* inst = item.GetItem();
  // Without an instance the title is just the fixed word and the description is empty.
  title = Text(EHintText::kSummaryComponent) + (inst ? inst->GetName() : CString());
  description = inst ? inst->GetDescription() : CString();
}

CPointerHints ComputePointerHints(CSchematicEditor& editor, const CAuthoringView& view, const CPanelEditing& panel,
                                  const CGuiEditLayer& layer, const CPointerFacts& facts) {
  // The maker is a temporary that ends with this statement; the hints are returned by value, so no
  // reference to the facts remains in use afterwards.
  return CHintMaker(editor, view, panel, layer, facts).Make();
}
