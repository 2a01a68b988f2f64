// Editing a module's front panel where it sits in the schematic: presses, drags and
// arrow keys over a selected module whose panel is open for editing become panel
// edits through the window's edit layer. A press selects GUI items (click, Ctrl to
// cycle through stacked items, band), moves them (whole, eighth or grid steps),
// resizes the selected item from a corner or the panel from an edge, toggles an
// alignment or the measurement units; a double-click enters or leaves a nested
// module's panel. Each gesture and each toggle ends in exactly one undoable step
// (none when nothing changed).
//
// The gestures run in the editor states 7 to 12, held by the authoring view (one
// gesture at a time). Points are window pixels unless named canvas points.
#pragma once
#include "editor/CSchematicEditor.h"
#include "window/authoring/CAuthoringView.h"
#include "window/authoring/CGuiEditLayer.h"

class CPanelEditing {
 public:
  CPanelEditing(CSchematicEditor& editor, IAuthoringHost& host, CAuthoringView& view, CGuiEditLayer& layer)
      : m_editor(editor), m_host(host), m_view(view), m_layer(layer) {}

  // A module with a GUI whose panel is open for editing and that is selected.
  static bool IsPanelEditTarget(const CSchematicEditor& editor, const CSchematicItemRef& item);
  static bool IsPanelState(int state) { return state >= kStatePanelBandSelect && state <= kStateMovingPanelItems; }

  // A left press in the idle state on the item: whether the panel took it. The
  // measuring graphics sizes the coordinate label (null: its full width).
  bool MouseDown(const CSchematicItemRef& item, const CPointF& point, CAuthoringKeys keys,
                 Gdiplus::Graphics* measuring = nullptr);
  // A right press in the idle state on the item: whether the panel took it (then its
  // context menu opens). A GUI item under the pointer becomes the selection unless it
  // is selected already; elsewhere on the panel nothing stays selected.
  bool RightPress(const CSchematicItemRef& item, const CPointF& point);
  // Whether the edited panel is a module entered below the target's.
  bool IsInNestedModule() const { return !(m_layer.GetCurrent() == m_layer.GetTarget()); }
  // Back from an entered module to the panel that holds it.
  void LeaveModule();
  // Pointer moves in states 7, 8, 11 and 12.
  void Drag(const CPointF& previous, const CPointF& current, CAuthoringKeys keys);
  // The left release in states 7 to 12 ends the gesture with its step; back to idle.
  void MouseUp(const CPointF& point, CAuthoringKeys keys);
  // A double-click in the idle state on the item, before the module-entry rule.
  bool DoubleClick(const CSchematicItemRef& item, const CPointF& point, CAuthoringKeys keys,
                   Gdiplus::Graphics* measuring = nullptr);
  // Whether the arrow keys move panel items now: the layer has selected items and
  // its target is a panel edit target.
  bool HasNudgeTarget() const;
  // An arrow key (VK_LEFT to VK_DOWN) moves the selected items one square (an eighth
  // with Ctrl, to the next whole square with Shift); whether a step was made.
  bool Nudge(int key, CAuthoringKeys keys);
  void ToggleItemAlignment(int flag);
  void ToggleMeasurementUnits();
  // The layer lets go of its target (the schematic's selection was cleared).
  void Reset();

  // The panel's rectangle (pixels at the zoom) for the pointer during an edge drag.
  CRectF PanelResizeRect(const CPointF& point) const;
  // The item's rectangle (grid squares) for the pointer during a corner drag.
  CRectF GroupResizeRect(const CPointF& point) const;
  int GetDraggedEdge() const { return m_edge; }
  int GetDraggedCorner() const { return m_corner; }
  const CRectF& GetBand() const { return m_band; }

 private:
  float Zoom() const { return m_editor.GetViewScale(); }
  // What every press and double-click does first: only a panel edit target in the idle
  // state takes it; the layer is pointed at the item and an alignment button toggles.
  enum : int { kPressRefused, kPressTaken, kPressGoesOn };
  int BeginPress(const CSchematicItemRef& item, const CPointF& point);
  // Points the layer at the item and refreshes what it edits.
  void Target(const CSchematicItemRef& item);
  void BandSelect(const CPointF& current, bool shift);
  // The panel at the rectangle (pixels), the module moved by the change of its corner.
  void ResizePanelLive(const CRectF& rect);
  void MoveItemsDrag(const CPointF& current, CAuthoringKeys keys);
  void Redraw(const CRectF& windowRect);
  void RedrawSelection();
  void RedrawAll();

  CSchematicEditor& m_editor;
  IAuthoringHost& m_host;
  CAuthoringView& m_view;
  CGuiEditLayer& m_layer;

  CPointF m_press;  // window pixels
  // Band (state 7): canvas pixels, signed size; the selection at the press.
  CRectF m_band;
  std::vector<CGuiItemPath> m_savedSelection;
  // Panel resize (state 8).
  int m_edge = 0;
  CSchematicItemRef m_panelModule;
  CRectF m_panelAtPress;  // pixels at the zoom
  CPointF m_panelShift;   // how far the module was moved with a left or top edge (pixels)
  // Item resize (state 11).
  int m_corner = 0;
  CGuiItemPath m_resized;
  CRectF m_itemAtPress;       // grid squares
  CRectF m_selectionAtPress;  // window pixels
  // Item move (state 12): canvas pixels.
  CPointF m_start, m_position, m_grab;
};
