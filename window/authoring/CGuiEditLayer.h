// What editing a module's front panel inside the schematic works on: the module whose
// panel is shown (the target), the module whose panel is edited (the target or a
// nested module entered from it), the GUI items of that panel and the selection among
// them. The layer answers the hit tests with which the window decides what a press on
// the panel means, and draws the editing marks over the panel (item frames, selection,
// panel edges, alignment buttons, coordinate label, the grey-out around an entered
// panel). It changes the schematic only by moving the selected items live; the undoable
// steps are the panel gestures' (CPanelEditing).
//
// Units: z is the zoom (pixels per grid square). Item and panel rectangles are held in
// grid squares and drawn times z. Panel space has its origin at the top-left of the
// edited module's panel; hit tests take schematic pixels (window point plus the view
// origin) and convert them.
#pragma once
#include <vector>

#include "editor/EditorHooks.h"
#include "editor/items/CGuiItemRef.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/gui/CGuiItemPath.h"
#include "window/authoring/CAuthoringView.h"

class CSchematicEditor;

// Edge and corner flags: 1 left, 2 top, 4 right, 8 bottom; corners 1 top-left,
// 2 top-right, 4 bottom-left, 8 bottom-right.
enum : int { kPanelEdgeLeft = 1, kPanelEdgeTop = 2, kPanelEdgeRight = 4, kPanelEdgeBottom = 8 };
enum : int { kCornerTopLeft = 1, kCornerTopRight = 2, kCornerBottomLeft = 4, kCornerBottomRight = 8 };

class CGuiEditLayer : public IGuiEditLayer {
 public:
  // The editor gives the zoom and the view origin that Draw and the redraws use; the
  // hit tests take z themselves and work without one.
  explicit CGuiEditLayer(CSchematicEditor* editor = nullptr) : m_editor(editor) {}
  CGuiEditLayer(CSchematicEditor* editor, const CSchematicItemRef& target) : m_editor(editor) { SetTarget(target); }

  // ---- what the editor's drawing asks ----
  CInst* GetModule() const override { return m_current.GetItem(); }
  // Refreshes the edited module (a layer without a target takes it as its target).
  void SetModule(CInst* module) override;
  // With the editor's zoom and view origin, in window pixels.
  void Draw(Gdiplus::Graphics* graphics) override;
  // What Draw puts over the panel for the selection: the alignment buttons of a single
  // item and its corner arcs, the dashed rectangle around several, the coordinate label.
  struct CMarks {
    size_t buttons = 0;
    bool cornerArcs = false;
    bool selectionRect = false;
    bool coordsLabel = false;
  };
  CMarks GetMarks(float z) const;

  // ---- set-up and navigation ----
  // An empty handle lets go of the edited module; a module other than the target, or
  // any module while none is edited, becomes the target and is edited (shown again).
  void SetTarget(const CSchematicItemRef& module);
  // Collects the module's items; a module not edited yet starts with no selection and
  // goes on the entered stack; the target empties the stack.
  void SetModule(const CSchematicItemRef& module);
  // Back to the module the last one was entered from (the target from the first).
  void LeaveModule();
  const CSchematicItemRef& GetTarget() const { return m_target; }
  const CSchematicItemRef& GetCurrent() const { return m_current; }
  const std::vector<CSchematicItemRef>& GetEnteredStack() const { return m_entered; }
  const std::vector<CGuiItemPath>& GetItems() const { return m_items; }
  const std::vector<CGuiItemPath>& GetSelection() const { return m_selection; }
  bool IsHidden() const { return m_hidden; }
  void SetHidden(bool hidden) { m_hidden = hidden; }

  // ---- geometry (at zoom z) ----
  // The module's panel times z; with the position, where it lies in the schematic
  // (the item's position added). Zero without a GUI.
  CRectF GetPanelRect(const CSchematicItemRef& module, float z, bool withPosition) const;
  // The sum of the panel origins of the entered modules, grid squares.
  CPointF GetModuleOffset() const;
  // Where panel space starts in schematic pixels.
  CPointF GetPanelOrigin(float z) const;
  // The union of the selected items (panel space); zero when nothing is selected.
  CRectF GetSelectionRect(float z) const;
  // The same in schematic pixels.
  CRectF GetSelectionRectInView(float z) const;
  CRectF GetCoordsLabelRect(float z) const;
  // The names of the selected items and the selection's top-left, in pixels or grid
  // squares as the setting "Show Measurements in Pixels" says.
  CString GetCoordsText(float z) const;
  // The window area to redraw after the selection changed or moved; empty for none.
  CRectF GetRedrawRect(const CPointF& viewOrigin, float z) const;

  // ---- hit tests (schematic pixels) ----
  // The topmost item under a panel point; with `startAfter`, the next one below it,
  // wrapping to the top. Whether one was found.
  bool FindItemAt(const CPointF& panelPoint, float z, CGuiItemPath* result, const CGuiItemPath* startAfter) const;
  bool HitItem(const CPointF& point, float z) const;
  bool HitPanel(const CPointF& point, float z) const;
  int HitEdge(const CPointF& point, float z) const;
  int HitCorner(const CPointF& point, float z) const;
  int HitAlignmentButton(const CPointF& point, float z) const;
  // The label is as wide as its text measures on the graphics (20 squares without one).
  bool HitCoordsLabel(const CPointF& point, float z, Gdiplus::Graphics* graphics) const;
  // The alignment buttons of the single selected item (flag and square, panel space).
  struct CButton {
    int flag;
    CRectF square;
  };
  std::vector<CButton> GetAlignmentButtons(float z) const;

  // ---- selection ----
  bool SelectForDrag(const CPointF& point, float z);
  bool ClickSelect(const CPointF& point, float z, CAuthoringKeys keys);
  bool SelectGroupAt(const CPointF& point, float z);
  // A schematic rectangle (any sign); items wholly inside, or touching it.
  void SelectInRect(const CRectF& rect, float z, bool additive);
  void SelectTouchingRect(const CRectF& rect, float z, bool additive);
  // Each listed item toggled, after emptying the selection unless additive.
  void ApplySelection(const std::vector<CGuiItemPath>& items, bool additive);
  void ToggleSelected(const CGuiItemPath& item);
  void SetSelected(const CGuiItemPath& item, bool on);
  bool IsSelected(const CGuiItemPath& item) const;
  void ClearSelection() { m_selection.clear(); }
  // The module GUI of the one selected item while it still hangs in the engine's
  // tree; an empty handle otherwise.
  CSchematicItemRef GetSelectedModuleGui() const;

  // ---- changes ----
  // Moves the selected items live by the offset (pixels).
  void MoveSelection(const CPointF& offset, float z);

 private:
  // The GUI a module shows here: its current GUI as the target, else its front panel.
  CInstModuleGui* PanelGui(const CSchematicItemRef& module) const;
  // Where the module's panel lies (grid squares): in the target's box, or in the panel
  // the module was entered from.
  CRectF PanelArea(const CSchematicItemRef& module) const;
  CPointF ToPanel(const CPointF& point, float z) const;
  // The topmost selected item under a panel point.
  bool FindSelectedAt(const CPointF& panelPoint, float z, CGuiItemPath* result) const;
  void CollectItemsInRect(const CRectF& rect, float z, bool touching, std::vector<CGuiItemPath>& out) const;
  void SelectByRect(const CRectF& rect, float z, bool touching, bool additive);
  void DrawItemFrames(Gdiplus::Graphics* g, float z) const;
  void DrawCoordsLabel(Gdiplus::Graphics* g, float z) const;
  void DrawPanelEdges(Gdiplus::Graphics* g, const CRectF& panel, float z) const;
  void DrawOutOfBoundMarks(Gdiplus::Graphics* g, const CRectF& panel, float z) const;
  void DrawGrips(Gdiplus::Graphics* g, const CRectF& panel, float z) const;
  void DrawAlignmentButtons(Gdiplus::Graphics* g, float z) const;

  CSchematicEditor* m_editor;
  CSchematicItemRef m_target;
  CSchematicItemRef m_current;
  std::vector<CSchematicItemRef> m_entered;
  std::vector<CGuiItemPath> m_items;
  std::vector<CGuiItemRef> m_groups;
  std::vector<CGuiItemPath> m_selection;
  CGuiItemRef m_activeGroup;
  bool m_hidden = false;
};

// Two decimals, halves away from zero, as the coordinate label shows a value.
double RoundToHundredths(double value);
