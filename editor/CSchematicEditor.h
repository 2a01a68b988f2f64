// The editing state that every schematic window embeds, in every run mode: the bound
// engine, the selection of the module shown, the conversions between grid units,
// schematic pixels (grid units x the module's zoom) and window pixels (schematic
// pixels less the module's scroll origin), hit tests, bounds and rubber bands, the
// link rule, zoom and scrolling, and the drawing of what the window shows. Each module
// keeps its own zoom and scroll origin, so a module shown again is where it was left.
// The editor reaches its window, the panel windows and the zoom bar through the faces
// of editor/EditorHooks.h. Every query answers empty without an engine, a window or a
// module shown: the window calls them before an engine is bound.
//
// Outside the authoring mode it draws the front panel: the engine's background colour,
// then only the module found at the scroll origin (the plug-in module); only modules
// answer hit tests there and the navigator is never rebuilt.
//
// State, selection and panels: CSchematicEditor.cpp; hit tests, geometry and the link
// rule: core/EditorHitTests.cpp; zoom and scrolling: core/EditorZoom.cpp; the view, the
// selection's marks, the walk markers and the action tab: drawing/.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "catalogue/GraphicsObj.h"
#include "editor/EditorHooks.h"
#include "editor/items/CSchematicItemRef.h"
#include "editor/links/CLinkRef.h"
#include "editor/panels/ItemLists.h"
#include "engine/EngineTypes.h"
#include "platform/gdiplus.h"

class CInst;
class CInstCustom;
class CLink;
class CSynth;

// What the toolbox and the window pass to place a component: a type id (0 to 1199 a
// primitive, 1 a module, negative a toolbox entry or a module file) and its second
// word (1: the path names a module file; for type 700 the name of its module file).
struct CComponentDescriptor {
  int typeId = 0;
  int word = 0;
  CString path;
};

class CSchematicEditor {
 public:
  // Every module's schematic spans this many grid units each way.
  static constexpr float kSchematicSize = 1024;
  // The zoom of a view without a module.
  static constexpr float kDefaultZoom = 8;

  explicit CSchematicEditor(ISchematicEditorOwner* owner = nullptr);
  ~CSchematicEditor();
  CSchematicEditor(const CSchematicEditor&) = delete;
  CSchematicEditor& operator=(const CSchematicEditor&) = delete;

  void SetEngine(CSynth* engine) { m_engine = engine; }
  CSynth* GetEngine() const { return m_engine; }
  ISchematicEditorOwner* GetOwner() const { return m_owner; }

  // ---- the navigator and the bookmarks (panels/Navigator.cpp) ----
  // The chain of modules from the root to the module shown, reusing the entries (and
  // their thumbnails) of modules still on it; then the navigator panel brings the
  // current entry into view (smoothly when asked) or repaints. Nothing outside the
  // authoring mode.
  void RebuildNavigator(bool scroll = true, bool smoothly = true);
  // The module of the navigator entry at the index (relative: counted from the
  // current entry); null out of range.
  CSchematicItemRef GetNavigatorModule(int index, bool relative) const;
  // "F%d" with the module's bookmark number + 1; empty without a bookmark.
  CString GetBookmarkLabel(const CSchematicItemRef& module) const;
  // Shows the bookmark's module; pressed on that module, goes back to the module shown
  // before the jump. False when no bookmark has the number.
  bool GoToBookmark(int number);
  // The number moves to the module (from the module that had it); whether anything
  // changed.
  bool SetBookmark(const CSchematicItemRef& module, int number);
  // The keys the window leaves to the navigator: F1 to F24 go to bookmarks 0 to 23
  // (with Shift: set it on the module shown), 1 to 9 show the navigator's modules.
  // Whether the key was taken.
  bool HandleNavigatorKey(int virtualKey, bool shift);
  CGONavigatorItemList& GetNavigatorList() { return m_navigator; }
  CGOBookmarkItemList& GetBookmarkList() { return m_bookmarks; }

  // ---- coordinates ----
  // The module shown; a null handle without an engine.
  CSchematicItemRef GetCurrentModule() const;
  // The scroll origin of the module shown, in schematic pixels; (0, 0) without one.
  CPointF GetViewOrigin() const;
  // Pixels per grid unit of the module shown; 8 without one.
  float GetViewScale() const;
  // Window point to schematic point (adding the origin) and back.
  CPointF PointFromViewInt(int x, int y) const;
  CPointF PointFromView(const CPointF& point) const;
  CPointF PointToView(const CPointF& point) const;
  CRectF RectToView(const CRectF& rect) const;
  CRectF RectFromView(const CRectF& rect) const;
  CRectF RectFromViewRect(int left, int top, int right, int bottom) const;
  // The part of the module shown that the client area covers, in grid units; zero
  // without a window.
  CRectF GetVisibleRect() const;
  // The schematic's extent in pixels at the zoom shown.
  float GetExtentPixels() const { return kSchematicSize * GetViewScale(); }
  // Where new items go: (origin + window point) / zoom, in grid units.
  void SetPlacementPoint(const CPointF& windowPoint);
  CPointF GetPlacementPoint() const { return m_placement; }

  // ---- selection ----
  const std::vector<CSchematicItemRef>& GetSelection() const { return m_selection; }
  // With add, appends the item unless it is selected (answers its entry either way);
  // without, deselects it (answers null).
  CSchematicItemRef* SetSelected(const CSchematicItemRef& item, bool add);
  void ToggleSelected(const CSchematicItemRef& item);
  // Unless add, the selection is cleared (committing) first; then every listed item
  // changes state, so a second rubber band over selected items deselects them.
  void SelectItems(const std::vector<CSchematicItemRef>& items, bool add);
  // The item under a schematic point: toggled, or made the only selected item.
  void SelectAt(const CPointF& point, bool toggle);
  void SelectItemsInRect(const CRectF& rect, bool add);
  void SelectItemsTouchingRect(const CRectF& rect, bool add);
  // With commit and "Auto close properties", open property panels of the selected
  // modules switch back first. Then the edit layer lets go.
  void ClearSelection(bool commit);
  // False while ClearSelection switches property panels back.
  bool IsClearing() const { return m_clearing; }
  // Position of the item's entry; -1 when it is not selected.
  int FindSelected(const CSchematicItemRef& item) const;
  std::vector<CInst*> GetSelectedPointers() const;
  bool HasModuleSelected() const;
  bool AllSelectedAreModules() const;
  bool AnyEditPanelOff() const;
  bool AnyShownInParent() const;
  // Batch changes of the selected items.
  void SetMinimisedAll(bool minimised);
  void SwitchPropertyViews();
  void ToggleEditPanel();
  void ToggleShowInParent();
  // "Create VST/VSTi" and "Create Standalone" for the one selected module, when the
  // action is offered: the installed exporter shows its dialog and exports. Whether
  // anything was written.
  bool ExportSelectedPlugin();
  bool ExportSelectedExecutable();
  // Grows the first selected item by a delta in schematic pixels; whether it took it.
  bool ResizeSelected(const CPointF& delta);
  // Marks the selection for a moment: the selection area drawn with the flash mark,
  // 150 ms on the user-interface thread, then the whole view without it.
  void FlashSelection();
  // The selection's action strip: the actions offered for the selection, by index.
  std::vector<int> GetAvailableActions() const;
  int GetActionCount() const { return (int)GetAvailableActions().size(); }

  // ---- panels ----
  void SetNavigatorPanel(IItemListPanel* panel) { m_navigatorPanel = panel; }
  void SetBookmarkPanel(IItemListPanel* panel) { m_bookmarkPanel = panel; }
  // While an edit is applied the panels ignore repaints.
  void SuspendPanelRedraw();
  void ResumePanelRedraw();
  void RefreshPanels(bool onlyCurrent, bool dropThumbnails);
  // The whole view at once, then the panels.
  void RedrawAllViews();

  // ---- hit tests and geometry (schematic pixels) ----
  // The item under the point: the selection first (last added on top), then the
  // children from the last drawn; null handle for none.
  CSchematicItemRef HitTestItem(const CPointF& point) const;
  // The item and flat pin index under the point; index -1 for none.
  CSchematicItemRef HitTestConnector(const CPointF& point, int* pinIndex) const;
  CRectF GetConnectorLabelRect(const CSchematicItemRef& item, int pin) const;
  CRectF GetInputLabelsRect(const CSchematicItemRef& item) const;
  CRectF GetOutputLabelsRect(const CSchematicItemRef& item) const;
  CRectF GetItemsBounds(const std::vector<CSchematicItemRef>& items, bool internalLinks, bool captions,
                        bool selectionLinks) const;
  CRectF GetSelectionRect(bool internalLinks, bool captions, bool selectionLinks) const;
  // What must be redrawn after the selection changed or moved; zero without one.
  CRectF GetSelectionBounds(bool withLinks) const;
  std::vector<CSchematicItemRef> GetItemsInRect(const CRectF& rect, bool whole) const;
  // At most maximum links (-1: all) whose curve meets the rectangle.
  std::vector<CLinkRef> GetLinksInRect(const CRectF& rect, int maximum) const;
  std::vector<CLinkRef> GetModuleLinks() const;
  std::vector<CLinkRef> GetSelectionPinLinks() const;

  // ---- link rule ----
  bool CanLinkTypes(const CLinkSpec& spec) const;
  bool CanLinkAtPoints(const CPointF& source, const CPointF& target, bool allowExisting) const;

  // ---- zoom and scrolling (every run mode) ----
  // Whether the origin of the module shown changed.
  bool ScrollTo(float x, float y, bool clamp);
  void ScrollBy(const CPointF& base, const CPointF& delta, bool clamp);
  void ResetZoom();
  void ZoomAt(const CPointF& origin, float zoom);
  void SetZoomBar(IZoomBar* bar);
  IZoomBar* GetZoomBar() const { return m_zoomBar; }

  // ---- placing and arranging items (editing/) ----
  // Each answers a null handle (or nothing) and leaves the schematic as it was when
  // nothing could be made. Positions are schematic pixels of the module shown.
  CSchematicItemRef CreateComponent(const CPointF& position, const CComponentDescriptor& descriptor,
                                    const CSchematicItemRef& target);
  CSchematicItemRef CreateFromModuleData(const CPointF& position, IModuleData* data, const CSchematicItemRef& target);
  CSchematicItemRef CreateFromToolboxEntry(const CPointF& position, IToolboxEntry* entry,
                                           const CSchematicItemRef& target);
  // -1 when no rule covers the type, 0 refused, 1 allowed in the module shown.
  int CanPlaceComponent(const CComponentDescriptor& descriptor) const;
  bool IsComponentAllowed(const CComponentDescriptor& descriptor) const { return CanPlaceComponent(descriptor) != 0; }
  // "Link Selected": the links to make, in the order found.
  std::vector<CLinkSpec> PlanSelectionLinks() const;
  // The first free output of the source and free input of the target that no planned
  // link uses; false when there is none.
  bool FindFreePinPair(const CSchematicItemRef& source, const CSchematicItemRef& target,
                       const std::vector<CLinkSpec>& planned, CLinkSpec& result) const;
  // A link under the item that can be routed through a free input and output of it.
  bool FindInsertIntoLink(const CSchematicItemRef& item, CLinkRef& link, CLinkSpec& into, CLinkSpec& out) const;
  // Links to the nearest neighbours: the right side's first, then the left side's.
  std::vector<CLinkSpec> FindAutoLinks(const CSchematicItemRef& item, float proximity) const;
  // Moves by an offset in schematic pixels; whether anything moved.
  bool MoveItems(const std::vector<CSchematicItemRef>& items, const CPointF& offset);
  void MoveSelection(const CPointF& offset, bool refreshPanels);
  // "Make Module": a new module beside the items holding copies of them, with a module
  // input per entering link and an output per leaving link; the caller removes the items.
  CSchematicItemRef MakeModule(const std::vector<CSchematicItemRef>& items);
  // Take items out of their modules and put them back (last first).
  void DetachItems(const std::vector<CSchematicItemRef>& items);
  void AttachItems(const std::vector<CSchematicItemRef>& items);
  // The label and pin type given to each new component that takes the editor's wireless label.
  void SetWirelessLabel(const CString& label) { m_wirelessLabel = label; }
  void SetWirelessPinType(int type) { m_wirelessPinType = type; }
  const CString& GetWirelessLabel() const { return m_wirelessLabel; }
  int GetWirelessPinType() const { return m_wirelessPinType; }

  // ---- navigation and the walks (editing/Navigation.cpp) ----
  // Shows the module with its own zoom and origin; false when the handle is no module.
  bool ShowModule(const CSchematicItemRef& module, bool selectChild);
  bool ShowItem(const CSchematicItemRef& item, bool select);
  bool SelectFollowItem();
  void SelectNext(const CSchematicItemRef& from);
  void SelectPrevious(const CSchematicItemRef& from);
  CSchematicItemRef GetNextItemInOrder(const CSchematicItemRef& item) const;
  CSchematicItemRef GetPreviousItemInOrder(const CSchematicItemRef& item) const;
  void FollowWirelessNext(const CSchematicItemRef& item);
  void FollowWirelessPrevious(const CSchematicItemRef& item);
  bool IsFollowingWireless() const;
  void StopFollowingWireless();
  // The partner's place k among the start's partners, their count and whether the
  // start is an output; k = -1 without a walk.
  int GetWirelessIndex(int* total, bool* output) const;
  void ResetFindCycle();
  std::vector<CSchematicItemRef> CollectSyncCopies(const CSchematicItemRef& root, const CSchematicItemRef& module,
                                                   bool includeItself) const;

  // ---- drawing (drawing/) ----
  // Every rectangle is in window pixels; `extra` asks the module panels to render
  // afresh. The authoring mode draws the grid and the module shown, the plug-in run
  // modes the engine's background and only the item at the scroll origin.
  void DrawItemsInRect(Gdiplus::Graphics* g, const CRectF& rect, int extra);
  // Only the given items, sharp.
  void DrawItems(Gdiplus::Graphics* g, const std::vector<CSchematicItemRef>& items, int extra);
  // The background, every item but the selected ones, then the selection's marks.
  void DrawWithSelection(Gdiplus::Graphics* g, const CRectF& rect, bool showLabels);
  // The background, the item (unless it is selected) and the selection's marks.
  void DrawSingleItem(Gdiplus::Graphics* g, const CRectF& rect, const CSchematicItemRef& item);
  // Draws one item of the module shown, in client pixels, inside `clip` (client
  // pixels; null: all of it), with nothing under it. Its face is rendered afresh.
  void DrawSingleItem(Gdiplus::Graphics* g, CInst* item, const CRectF* clip, int drawFlag);
  // The background and every item with the scroll origin taken as (0, 0).
  void DrawAtZeroOrigin(Gdiplus::Graphics* g, const CRectF& rect);
  // `origin` is the scroll origin the rectangle is seen from (schematic pixels).
  void DrawBackground(Gdiplus::Graphics* g, const CRectF& rect, const CPointF& origin);
  void DrawGrid(Gdiplus::Graphics* g, const CRectF& rect, const CPointF& origin);
  // The selected items over the view with their highlight, frames, handle, badges,
  // connector labels, dashed area and action tab (drawing/SelectionMarks.cpp).
  void DrawSelectionMarks(Gdiplus::Graphics* g, const CRectF& rect, bool moving, bool grayOut, bool showLabels,
                          int extra);
  // The circles around the wireless walk's item and the synchronised copy shown
  // (drawing/WalkMarkers.cpp).
  void DrawWirelessMarker(Gdiplus::Graphics* g);
  void DrawSyncMarker(Gdiplus::Graphics* g);
  // How often the grid's tile was made.
  int GetGridTileBuildCount() const { return m_gridTile.builds; }

  // ---- the selection's action tab (drawing/ActionPanel.cpp) ----
  // The action at a button position; -1 out of range.
  int GetActionAt(int position) const;
  // The action's name and description string id; empty and 0 outside 0 to 13.
  static const char* GetEditorActionName(int action);
  static int GetEditorActionStringId(int action);
  // A button's rectangle under the area (window pixels; null: the selection's items).
  CRectF GetActionButtonRect(int position, const CRectF* area) const;
  // The button position under a window point; -1 for none.
  int GetActionButtonAt(const CPointF& point) const;
  void DrawActionPanel(Gdiplus::Graphics* g, const CRectF& area);
  void DrawActionIcon(Gdiplus::Graphics* g, int action, const CRectF& rect, bool hovered);

  // A draw flag's part that asks the module panels to render afresh.
  static int PanelFlags(int drawFlag);

 private:
  CInstCustom* ShownModule() const;
  // Item rectangle test, then the caption; the connector labels with `labels`.
  bool HitsItem(const CSchematicItemRef& item, const CPointF& point, float zoom, Gdiplus::Graphics* g,
                bool labels) const;
  CRectF LabelsRect(const CSchematicItemRef& item, bool inputs) const;
  void TellZoomChanged();
  // The flags of a main pass over the contents (bit 16 with `touching`).
  static int ContentFlags(bool touching, int extra);
  // The area of the selection's items and internal links in window pixels.
  CRectF ActionArea() const;
  void DrawItemHighlight(Gdiplus::Graphics* g, const CSchematicItemRef& item, bool moving, bool grayOut);
  void DrawItemFrame(Gdiplus::Graphics* g, const CSchematicItemRef& item);
  void DrawResizeHandle(Gdiplus::Graphics* g, const CSchematicItemRef& item);
  void DrawSyncBadge(Gdiplus::Graphics* g, const CSchematicItemRef& item);
  void DrawConnectorLabels(Gdiplus::Graphics* g);
  void DrawEditLayerFor(Gdiplus::Graphics* g, const CSchematicItemRef& item);
  // The item's rectangle at zoom 1 kept inside the schematic's square.
  static void KeepInsideSchematic(CInst* item);
  // One step of the selection in reading order (forward or back).
  void StepSelection(const CSchematicItemRef& from, bool forward);
  bool StepSyncCycle(bool forward);
  void FollowWireless(const CSchematicItemRef& item, bool forward);
  // Drops the navigator entries at and below a module taken out of the schematic and
  // the bookmarks inside it.
  void PruneNavigatorLists(const CSchematicItemRef& item);

  ISchematicEditorOwner* m_owner;
  std::vector<CSchematicItemRef> m_selection;
  CSynth* m_engine = nullptr;
  CPointF m_placement{6, 6};
  IZoomBar* m_zoomBar = nullptr;
  CString m_wirelessLabel;
  int m_wirelessPinType = 20;
  bool m_clearing = true;  // false while ClearSelection switches property panels back
  IItemListPanel* m_navigatorPanel = nullptr;
  IItemListPanel* m_bookmarkPanel = nullptr;
  CGONavigatorItemList m_navigator{this};
  CGOBookmarkItemList m_bookmarks{this};
  // The grid's tile: made for a zoom and two colours, a texture of half its side.
  struct CGridTile {
    std::unique_ptr<Gdiplus::Bitmap> bitmap;
    float zoom = 0;
    int period = 0;
    uint32_t major = 0, minor = 0;
    int builds = 0;
  } m_gridTile;
};
