// The authoring view's gestures on the module shown: selecting (click, Shift-click,
// rubber band), moving the selection with snapping inside the canvas, nudging,
// resizing from the handle, entering modules, drawing, re-routing and deleting links
// and bending them. Every gesture that changes the schematic ends in exactly one
// undoable step (a move may be followed by the auto-link steps it triggered), handed
// to the host's perform step. The object holds the window's editor state: one gesture
// at a time, started by a press and ended by the release (or a lost capture).
//
// Points are window (client) pixels unless named canvas points (schematic pixels of
// the module shown: window pixels plus the view origin). The window routes its
// messages here only in the authoring run mode; every entry does nothing elsewhere.
// Selection and moving: CAuthoringView.cpp; links: AuthoringLinks.cpp.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "editor/CSchematicEditor.h"
#include "editor/actions/SchematicActions.h"
#include "editor/links/CLinkRef.h"
#include "editor/toolbox/ToolboxShortcuts.h"
#include "platform/menus.h"
#include "window/authoring/EditorStates.h"

// What the gestures need of their window beyond the editor's owner face.
class IAuthoringHost {
 public:
  virtual ~IAuthoringHost() = default;
  // The window's perform step: to the history, or at once without one.
  virtual void PerformAction(std::unique_ptr<CSchematicAction> action) = 0;
  // Several steps as one (one undo takes them all).
  virtual void PerformActions(CActionList actions) = 0;
  // Steps the auto-link planner applied during a move (their first phase, as a live
  // preview) and not yet recorded; the move's end records them after the move.
  virtual CActionList& GetPendingAutoLinks() = 0;
  // A single item's move is the auto-linker's cue (a press and every drag step).
  virtual void StartAutoLink(const CSchematicItemRef&) {}
  // Moving modules onto the toolbox: whether the window point lies over the toolbox's
  // item window; the dragged modules' floating picture shown at the point (held by the
  // grab offset, canvas pixels) or hidden; and let go at the move's end. A window
  // without a toolbox answers false.
  virtual bool IsOverToolbox(const CPointF&) { return false; }
  virtual void ShowToolboxDragImage(const CPointF&, const CPointF&) {}
  virtual void HideToolboxDragImage() {}
  virtual void EndToolboxDrag() {}
  // The selected modules become toolbox entries.
  virtual bool AddSelectionToToolbox() { return false; }
  // Items the view just added: the toolbox records the components among them as
  // recently used.
  virtual void RecordInsertedItems(const std::vector<CSchematicItemRef>&) {}
};

// The link menu's commands.
enum : int {
  kCommandAddBendPoint = 10017,
  kCommandToggleLinkCurve = 10018,
  kCommandDeleteLink = 10019,
  kCommandRemoveBendPoint = 10020,
  kCommandRemoveAllBendPoints = 10021,
  kCommandToggleBlockTriggers = 10022,
};

// The modifier keys a pointer message carries.
struct CAuthoringKeys {
  bool shift = false;
  bool ctrl = false;
};

// How a selection band is outlined: a theme entry's colour, a pen width in pixels and
// the dash pattern in pixels (dash, gap, ...).
struct CBandPen {
  int styleEntry = 0;
  float width = 0;
  std::vector<float> dashes;
};

class CAuthoringView {
 public:
  using CModifiers = CAuthoringKeys;
  // A link menu item's look.
  struct CMenuState {
    bool enabled = false;
    bool checked = false;
  };

  CAuthoringView(CSchematicEditor& editor, IAuthoringHost& host) : m_editor(editor), m_host(host) {}

  int GetState() const { return m_state; }
  // Set by the window for the states it drives itself (panning, the sync painter).
  void SetState(int state) { m_state = state; }
  bool IsIdle() const { return m_state == kStateIdle; }
  // Whether the item is still one of the module shown (only pointers are compared, so
  // a deleted item is never touched).
  bool IsLive(const CSchematicItemRef& item) const;

  // ---- the pointer ----
  // A left press in the idle state: starts the gesture the press calls for (a link
  // drag from a pin, a link click, selecting and moving or resizing an item, a rubber
  // band). Answers the state it left.
  int LeftPress(const CPointF& point, CModifiers keys);
  // A pointer move while a gesture runs, with the modifier keys held.
  void PointerMove(const CPointF& previous, const CPointF& current, CModifiers keys = {});
  // The left release ends the gesture with its step.
  void LeftRelease(const CPointF& point, CModifiers keys = {});
  // The capture was lost: the gesture ends as a release where the pointer last was.
  void CancelGesture();

  // ---- grid and canvas ----
  // The point on the canvas, snapped to whole grid squares when asked, back in the
  // window and kept inside both the client area and the canvas.
  CPointF SnapPoint(const CPointF& point, bool snap) const;
  // Keeps the dragged selection inside the canvas, then snaps.
  CPointF ClampDragPoint(const CPointF& point) const;

  // ---- selecting ----
  void DeselectAll();
  void BeginRubberBand(const CPointF& press);
  // With Shift the band's items are added to the selection saved at the press.
  void RubberBandDrag(const CPointF& current, bool shift);
  void EndRubberBand();
  // The band in canvas pixels, width and height signed (zero outside a band).
  const CRectF& GetBand() const { return m_band; }

  // ---- moving ----
  void BeginMove(const CPointF& press);
  void DragMove(const CPointF& previous, const CPointF& current);
  // The release of a move: one "Move Items" step (none when the snapped points are
  // equal), then the auto-link steps.
  void EndMove(const CPointF& release);
  const std::vector<CSchematicItemRef>& GetDragList() const { return m_dragList; }
  // An arrow key (VK_LEFT to VK_DOWN) moves the selection one grid square, scrolling a
  // selection partly out of view; whether the key was one.
  bool NudgeSelection(int key);
  // Items just made in the module shown: one "Add Items" step, then they are the
  // selection; the toolbox records the components among them.
  void AddItemsAndSelect(const std::vector<CSchematicItemRef>& items);
  // A move over the toolbox put the items back to their place at the press.
  bool IsOverToolbox() const { return m_overToolbox; }

  // ---- resizing ----
  void BeginResize(const CSchematicItemRef& item);
  void ResizeDrag(const CPointF& previous, const CPointF& current);
  void EndResize();

  // ---- modules ----
  // Shows the single selected module (nothing selected: the navigator's next deeper
  // module); whether it did.
  bool EnterModule();

  // ---- overlays (AuthoringOverlays.cpp) ----
  // Draws over the content what the gesture in progress shows: the band, the link
  // being drawn. Client pixels.
  void DrawOverlays(Gdiplus::Graphics* g) const;
  // Rightwards (width 0 or more) the sharp band, leftwards the unsharp one.
  static CBandPen GetBandPen(float bandWidth, float zoom);
  // The auto-linker's proposals, lines from output to input: while the countdown is
  // even dashed in the flash colour, while it is odd solid in the link's colour.
  void DrawAutoLinkPlan(Gdiplus::Graphics* g, const std::vector<CLinkSpec>& links, int countdown) const;
  static bool IsAutoLinkFlash(int countdown) { return countdown % 2 == 0; }
  // The ring around a hovered pin that a link can start from or end on: its colour
  // swings between the two highlight colours and back every two seconds of hover.
  // `pin` is the pin's window rectangle.
  void DrawConnectorRing(Gdiplus::Graphics* g, const CRectF& pin, float hoverTime) const;
  static Gdiplus::ARGB ConnectorRingColour(float hoverTime);
  // The window rectangle the ring covers; empty for an empty pin.
  CRectF GetConnectorRingRect(const CRectF& pin) const;
  // The ring shows unless a link is drawn or bent, a band swept or the painter on.
  bool ShowsConnectorRing() const;

  // ---- panning (AuthoringOverlays.cpp) ----
  // Starts panning (state 1) from the window point. At zoom 4 or less the whole module
  // shown is drawn once into a picture that the moves only shift; without one (a larger
  // zoom, or a picture too big to be made) every move renders the view again.
  void BeginPanning(const CPointF& press);
  // The view follows the pointer: origin = press - pointer + the origin at the start;
  // everything is redrawn when it changed. Whether it did.
  bool PanTo(const CPointF& current);
  // Drops the picture, gives back the state panning interrupted and redraws.
  void EndPanning();
  bool HasPanImage() const { return m_panImage != nullptr; }
  // The view while panning with a picture: the client rectangle filled with the colour
  // outside the canvas and the picture's part in view over it; false without a picture.
  bool DrawPanImage(Gdiplus::Graphics* g, const CRectF& client) const;
  // The picture's side in pixels: the canvas and a margin.
  static int PanImageSide(float zoom);
  // Makes the picture (null when it cannot be made); tests stand in their own.
  using CPanImageMaker = std::function<std::unique_ptr<Gdiplus::Bitmap>(int side)>;
  void SetPanImageMaker(CPanImageMaker maker) { m_makePanImage = std::move(maker); }

  // ---- links (AuthoringLinks.cpp) ----
  // The link under a canvas point; null for none.
  CLinkRef HitTestLink(const CPointF& canvasPoint) const;
  // A link from the output (flat pin index) of the source, pressed at the point.
  void BeginLinkDrag(const CSchematicItemRef& source, int output, const CPointF& press);
  void LinkDrag(const CPointF& previous, const CPointF& current);
  void CommitLinkDrag(const CPointF& press, const CPointF& release);
  const CPointF& GetLinkEnd() const { return m_linkEnd; }
  bool IsLinkEndValid() const { return m_linkEndValid; }
  // A key during a link drag: Tab or Space steps to the previewed component's next
  // input that takes the link (wrapping); any other key with its modifiers steps
  // through the components bound to it when it repeats the last one, else picks them.
  // A component placed at the free end on the release takes the link.
  void LinkDragKey(int key, bool shift, bool ctrl, bool alt);
  // The picture of the candidate component at the free end, made again.
  void CycleLinkPreview();
  // The component previewed at the free end (null for none) and the input (flat pin
  // index) that would take the link.
  const CComponentDescriptor* GetPreviewCandidate() const;
  int GetPreviewInput() const { return m_previewInput; }
  // Where the preview's picture lies (window pixels): its chosen input on the link's
  // end. Empty without a preview.
  CRectF GetPlacementImageRect() const;
  // The clicks: Ctrl+Shift blocks triggers, Shift removes the bends, Ctrl deletes,
  // else a bend drag starts.
  void ClickLink(const CLinkRef& link, const CPointF& press, CModifiers keys);
  void BeginBendDrag(const CLinkRef& link, const CPointF& press);
  void BendDrag(const CPointF& current);
  void EndBendDrag();
  static bool CanLinkBlockTriggers(const CLinkRef& link);
  // The link menu over `link`, opened with the pointer at the window point.
  CMenuState GetLinkMenuState(int command, const CLinkRef& link, const CPointF& point) const;
  void RunLinkCommand(int command, const CLinkRef& link, const CPointF& point);
  // ---- the hovered link (AuthoringLinks.cpp) ----
  // The link the pointer rests on at the canvas point (null for none): another link
  // starts its hover time at 0; what changed is redrawn. A link deleted meanwhile is
  // forgotten, never touched.
  void SetHoveredLink(const CLinkRef& link, const CPointF& canvasPoint);
  CLinkRef GetHoveredLink() const;
  float GetLinkHoverTime() const { return m_linkHoverTime; }
  // The 20 ms tick: the hover time grows (past 3600 s it goes back by 1800).
  void AdvanceLinkHover(float seconds);
  // The window area the hovered link's pulse and its readout cover; empty without one.
  CRectF GetLinkHoverRect() const;
  // Where the hovered link's value readout stands (window pixels): beside the point
  // nearest the pointer, on the side the curve's normal points to; empty without one.
  CRectF GetLinkReadoutRect() const;
  // The point of the hovered link nearest the pointer (window pixels).
  CPointF GetLinkHoverPoint() const { return m_editor.PointToView(m_linkNearest); }
  // The hovered link, pulsing, and: with Ctrl the delete icon (with Shift the block
  // icon, on a link that can block triggers, else nothing more) at the point nearest
  // the pointer, with Shift alone its straightened preview, with neither its bend
  // points. A link the auto-linker would split shows only its pulse.
  void DrawLinkHover(Gdiplus::Graphics* g, CModifiers keys, bool split) const;

  // The link menu over `link` opened at the window point: its six commands, greyed and
  // checked as GetLinkMenuState says. The caller destroys it.
  HMENU BuildLinkMenu(const CLinkRef& link, const CPointF& point) const;

  // Items gone from the schematic (an undone step took them) leave the selection.
  void DropDeadItems() { PruneDeadItems(); }

 private:
  float Zoom() const { return m_editor.GetViewScale(); }
  CRectF ClientRect() const;
  void Perform(std::unique_ptr<CSchematicAction> action);
  void Redraw(const CRectF& windowRect);
  void RedrawAll();
  // Items deleted meanwhile (by a script, another thread) leave the drag list and the
  // selection; answers whether any are left. Only pointers are compared.
  bool PruneDeadItems();
  void EndLinkDrag();
  // A press point kept inside the client area and the canvas, in canvas pixels.
  CPointF ClampToCanvas(const CPointF& point) const;
  bool LinkHasBothEnds(const CLinkRef& link) const;

  CSchematicEditor& m_editor;
  IAuthoringHost& m_host;
  int m_state = kStateIdle;
  CPointF m_press, m_last;

  // Moving.
  std::vector<CSchematicItemRef> m_dragList;
  bool m_overToolbox = false;  // the selection went back to the press while over the toolbox
  CPointF m_grab;  // canvas pixels from the selection's top-left to the snapped press

  // Rubber band.
  std::vector<CSchematicItemRef> m_savedSelection;
  CRectF m_band;

  // Resizing.
  CSchematicItemRef m_resized;
  CPointF m_resizeOrigin;  // grid squares

  // Link drag.
  CSchematicItemRef m_linkSource;
  int m_linkOutput = -1;
  CPointF m_linkStart, m_linkEnd;
  bool m_linkEndValid = false;

  // The component preview at the link's free end: the key that picked the candidates
  // (key -1 none), the candidates, the one shown and the choice among its inputs that
  // take the link, its picture and, in the picture's frame, its origin and the chosen
  // input's position (pixels at the zoom).
  void ClearPreview();
  CToolboxShortcut m_previewKey;
  std::vector<CComponentDescriptor> m_candidates;
  int m_candidate = 0, m_pinChoice = 0, m_previewInput = -1;
  std::unique_ptr<Gdiplus::Bitmap> m_preview;
  CPointF m_previewOrigin, m_previewPin;

  // The hovered link: its hover time (seconds) and the point of its curve nearest the
  // pointer (canvas pixels).
  bool IsLinkLive(const CLinkRef& link) const;
  CLinkRef m_hoveredLink;
  float m_linkHoverTime = 0;
  CPointF m_linkNearest, m_linkNormal;

  // Bend drag.
  CLinkRef m_bent;
  std::vector<CPointF> m_bendBefore;
  bool m_straightBefore = false;
  int m_bendIndex = -1;

  // Panning.
  CPointF m_panPress, m_panOrigin;
  int m_panSavedState = kStateIdle;
  std::unique_ptr<Gdiplus::Bitmap> m_panImage;
  CPanImageMaker m_makePanImage;
};
