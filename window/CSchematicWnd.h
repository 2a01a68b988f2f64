// The schematic window: the one window class that shows a schematic. In the plug-in
// run modes it is the plug-in's editor view, a member of the plug-in object, and
// shows the plug-in module's front panel and nothing else. It embeds the schematic
// editor and calls it directly; the engine reaches it through the window host that
// InstallSchematicWindow installs. The window is the editor's owner and the parent of
// the front panels' native controls; each editor feature that reports back has a host
// member of its own: the authoring gestures (with the auto-link plan), the toolbox, the
// quick selector, the connector editor and the rename box.
//
// Painting is double-buffered: the content layer holds what the editor drew, the
// composite what every paint presents whole. The 10 ms timer (101) fires the due
// user-interface events and the engine's recorded redraws; the 20 ms timer (100)
// runs the engine's idle tasks. Input (CSchematicWndInput.cpp) goes to the item
// under the pointer as mouse events and to the engine's keyboard listeners.
// Everything here runs on the thread that owns the window.
#pragma once
#include <cstdint>
#include <memory>

#include "drawing/DrawGuards.h"
#include "editor/CSchematicEditor.h"
#include "editor/EditorHooks.h"
#include "editor/actions/CActionHistory.h"
#include "editor/actions/SchematicActions.h"
#include "editor/core/CMeasuringGraphics.h"
#include "editor/items/CSchematicItemRef.h"
#include "editor/toolbox/CToolbox.h"
#include "editor/toolbox/QuickSelector.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/root/WindowTimers.h"
#include "platform/CX11Window.h"
#include "platform/dnd.h"
#include "window/CDragImage.h"
#include "window/CEditStyled.h"
#include "window/CIOModifierWnd.h"
#include "window/CSchematicAuthoringHost.h"
#include "window/CSchematicConnectorHost.h"
#include "window/CSchematicRenameHost.h"
#include "window/CSchematicToolboxHost.h"
#include "window/CToolTip.h"
#include "window/authoring/CAuthoringView.h"
#include "window/authoring/CGuiEditLayer.h"
#include "window/authoring/PanelEditing.h"
#include "window/authoring/AuthoringCommandState.h"
#include "window/authoring/Clippings.h"
#include "window/authoring/ValueReadouts.h"

class CInst;
class CInstCustom;
class CSynth;

class CSchematicWnd;
using CSchematicDropTarget = CForwardingDropTarget<CSchematicWnd>;

class CSchematicWnd : public CX11Window,
                      public ISchematicEditorOwner,
                      public ISchematicControlParent {
 public:
  enum : UINT_PTR { kTickTimer = 101, kIdleTimer = 100, kPollTimer = 5 };
  enum : UINT { kTickMs = 10, kIdleMs = 20, kPollMs = 100 };

  CSchematicWnd();
  ~CSchematicWnd() override;

  // True in the authoring run mode (0).
  static bool IsAuthoringMode();

  // The editor takes the engine and the engine's window is this one; outside the
  // authoring mode the engine looks up its background colour.
  void BindEngine(CSynth* engine);
  // Scrolls the root module so that the module's front panel (its current GUI's
  // inner area) lies at the window's top-left corner, at the root module's zoom.
  void PlacePanelAtCorner(CInstCustom* module);
  // Forgets the engine (its window pointer is cleared when it is this window).
  void UnbindEngine();
  CSynth* GetEngine() const { return m_editor.GetEngine(); }
  CSchematicEditor& GetEditor() { return m_editor; }

  // The 10 ms timer: started when not running; stopped with its id cleared.
  void StartTimer();
  void StopTimer();
  bool IsTimerRunning() const { return m_tickTimer != 0; }
  // The authoring poll timer (CSchematicWndFocus.cpp): only the window that had the
  // focus last runs it.
  bool IsPollTimerRunning() const { return m_pollTimer != 0; }
  // The schematic window that received the focus last; null when none or it went.
  static CSchematicWnd* GetCurrentWindow();
  // Shows the module that holds the module shown, with that one selected; whether it
  // did (authoring only).
  bool GoToParentModule();
  // The synchronisation painter (CSchematicWndSync.cpp): the source module whose group
  // a click on a module joins or leaves (state 13 until Escape or ClearFocusItem).
  void StartSyncPainter(const CSchematicItemRef& source);
  void ClearFocusItem() override;
  void SyncPaintClick();
  const CSchematicItemRef& GetSyncSource() const { return m_syncSource; }

  // Draws the whole view into `target`: the content layer, rendered by the editor
  // when it has no picture, then the marks.
  void Render(Gdiplus::Graphics* target, const Gdiplus::Rect* update, int drawFlag);
  // Both buffers made again and the composite rendered; nothing is presented.
  void RebuildBackBuffer() override;
  void SetStale() { m_stale = true; }
  bool IsStale() const { return m_stale; }

  // Immediate redraws, outside the paint cycle.
  void RedrawAll(int drawFlag);

  // ---- what the editor asks of its window ----
  CRectF GetEditorClientRect() override;
  Gdiplus::Graphics* GetMeasuringGraphics() override;
  void RedrawAll() override { RedrawAll(0); }
  void RedrawViewRect(const CRectF& rect) override;
  // The front-panel edit layer over the panel open for editing (window/authoring/).
  void ResetGuiEditLayer() override { m_panelEditing.Reset(); }
  IGuiEditLayer* GetGuiEditLayer() override { return &m_guiEditLayer; }
  IGuiEditLayer* MakeGuiEditLayer() override { return new CGuiEditLayer(&m_editor); }
  CGuiEditLayer& GetPanelLayer() { return m_guiEditLayer; }
  CPanelEditing& GetPanelEditing() { return m_panelEditing; }
  // An arrow key while the edit layer has selected GUI items of a panel open for
  // editing moves them; whether it did (PanelInput.cpp).
  bool NudgePanelItems(int key);
  void RedrawRect(Gdiplus::Rect rect, int drawFlag, bool redrawContent);
  void RedrawItem(CInst* item);
  void RedrawItemRect(CInst* item, int left, int top, int right, int bottom);

  // ---- what the native controls of front-panel components ask of the window ----
  CX11Window* GetControlWindow() override { return this; }
  // Ends the press in progress (button-held flag, captured item, pointer capture) and
  // tracks the menu at the client point; the chosen command, 0 when none.
  int ShowPopupMenu(const Gdiplus::Point& client, HMENU menu) override;

  // ---- actions (CSchematicWndActions.cpp) ----
  // The undo history actions go to; without one they run at once. In the authoring
  // mode binding an engine gives the window a history of its own unless one was set.
  void SetActionHistory(IActionHistory* history) { m_history = history; }
  IActionHistory* GetActionHistory() const { return m_history; }
  // The history the window made for itself; null outside the authoring mode.
  CActionHistory* GetOwnHistory() const { return m_ownHistory.get(); }
  // Submits an action: copies for the synchronised copies of the module concerned
  // join it, and the group goes to the history (dropped when it is locked) or runs at
  // once. Null only clears the highlight and the hover.
  void PerformAction(std::unique_ptr<CSchematicAction> action);
  void PerformActions(CActionList actions);
  // The component's data becomes the record, as an undoable step.
  void RecordDataChange(CInst* instance, std::unique_ptr<CStateData> state);
  // The in-place editors' notifications 99000, 99001 and the tool tip's 99003; 1 when
  // handled.
  LRESULT OnNotify(UINT code, CEditNotification* record);
  // The highlighted item and pin (-1 the caption) that an in-place rename edits.
  struct CHighlight {
    CSchematicItemRef item;
    int pin = -1;
    bool on = false;
  };
  void SetHighlight(const CSchematicItemRef& item, int pin) { m_highlight = {item, pin, true}; }
  const CHighlight& GetHighlight() const { return m_highlight; }
  // The rename box closed with the text: renamed when it differs; with `next` (Tab)
  // the highlight steps on, to the next pin or item (back with Shift), wrapping.
  void OnRenameEnd(const CString& text, bool next, bool refreshHover);
  // The rename box and its owner.
  CSchematicRenameHost& GetRenameHost() { return m_renameHost; }
  // What the authoring view and the panel editing hand their steps to; it holds the
  // auto-link plan.
  CSchematicAuthoringHost& GetAuthoringHost() { return m_authoringHost; }
  void DeleteSelection();

  // ---- the connector editor (CSchematicConnectorHost.cpp) ----
  // What the connector editor's popup reports to; the components whose own pin commands
  // act like the popup's buttons give their commands to it too.
  CSchematicConnectorHost& GetConnectorEditorHost() { return m_connectorHost; }

  // The authoring view holds the editor's state (0 idle; 1 to 13 the authoring gestures,
  // none outside the authoring mode) and runs the gestures.
  CAuthoringView& GetAuthoringView() { return m_authoring; }
  const CAuthoringView& GetAuthoringView() const { return m_authoring; }
  bool IsRedrawHeld() const { return m_redrawHold; }

  // The plug-in editor's sequences: into the host's window and shown, the
  // engine's editor-open flag on, the 10 ms timer restarted, everything redrawn;
  // and back: the picture kept, hidden under the root, the flag off.
  void AttachToHost(qm::x11::Window parent);
  void DetachFromHost();

  // ---- input ----
  // The item that gets every pointer event until the button is released, and the
  // item last found under the pointer; null handles for none.
  const CSchematicItemRef& GetCapturedItem() const { return m_capturedItem; }
  const CSchematicItemRef& GetHoveredItem() const { return m_hoveredItem; }
  // The pointer's last position in client pixels.
  const Gdiplus::Point& GetPointerPoint() const { return m_currentPoint; }
  // True until the window gets a key message of its own: until then the editor
  // shell passes the keys the host reports to the engine.
  bool TakesHostKeys() const { return m_hostKey; }
  // Forgets the process-wide last pointer position (as a schematic window's end does).
  static void ForgetLastPointer();

  // ---- drops (CSchematicWndDrop.cpp) ----
  DWORD OnDataDragEnter(CDragData& data, DWORD keyState, const Gdiplus::Point& point);
  DWORD OnDataDragOver(CDragData& data, DWORD keyState, const Gdiplus::Point& point);
  void OnDataDragLeave();
  bool OnDataDrop(CDragData& data, DWORD effect, const Gdiplus::Point& point);
  // The item under the point becomes the drag's target and hears of the files.
  void UpdateDragTarget(CDragData& data, const CPointF& point);
  // The authoring mode's drop of what no item took.
  bool DropData(CDragData& data, const CPointF& point);
  const CSchematicItemRef& GetDropItem() const { return m_dropItem; }
  bool DropItemAccepts() const { return m_targetAccepts; }
  CToolTip& GetToolTip() { return m_toolTip; }

  // The buffers, for tests that look at what was drawn.
  const CBackBuffer& GetContentLayer() const { return m_content; }
  const CBackBuffer& GetComposite() const { return m_composite; }

  // ---- the toolbox (CSchematicToolboxHost.cpp) ----
  // The toolbox's side of the window: the toolbox attaches to it, and it holds the
  // attached toolbox (or none) and the picture dragged towards the toolbox.
  CSchematicToolboxHost& GetToolboxHost() { return m_toolboxHost; }
  const CSchematicToolboxHost& GetToolboxHost() const { return m_toolboxHost; }
  std::unique_ptr<IModuleData> MakeModuleFileLoader(const CString& path) override {
    return m_toolboxHost.MakeModuleFileLoader(path);
  }
  // What the quick selector's window and the toolbox shortcuts place and open through.
  CSchematicQuickSelectorHost& GetQuickSelectorHost() { return m_quickSelectorHost; }

  // ---- authoring commands (window/authoring/) ----
  // A key press in state 0 while the schematic has the keyboard goes to the component
  // shortcuts first, then to the editor's key commands; each answers whether it was
  // handled. Nothing is handled outside the authoring mode.
  bool OnShortcutKey(int key);
  bool OnEditorKey(int key);
  // Undoes (redoes) the last step of the window's history: the view, panels and
  // toolbox follow; false when there was none to take (or no history, or a gesture).
  bool StepHistory(bool redo);
  // Places a component as a key or the quick selector chose it (below the last one
  // placed so while the pointer stays); whether one was placed.
  bool PlaceKeyedComponent(const CComponentDescriptor& descriptor);
  // The entries the quick selector offered last.
  const std::vector<CQuickSelectorEntry>& GetQuickSelectorEntries() const { return m_commands.quickEntries; }
  // The selection's action bar: the button under the pointer (every pointer move), and
  // the action of a button released on; whether the view must be redrawn.
  void UpdateActionBarHover(const Gdiplus::Point& point);
  bool OnActionButton(int position);
  int GetHoveredActionButton() const { return m_commands.hoveredButton; }
  // Renaming in place: the caption or pin label under the pointer becomes the rename
  // target (every pointer move); the rename box opens over the target.
  void UpdateNameHover(const Gdiplus::Point& point);
  bool BeginNameEdit();
  // The hovered connector (every pointer move) and its readout: null when the pointer
  // is on no pin or the pin's component is gone.
  void UpdateConnectorHover(const Gdiplus::Point& point);
  CConnectorBase* GetHoveredConnector() const;
  CRectF GetConnectorHitRect() const;
  CRectF GetConnectorReadoutRect() const;
  float GetReadoutFade() const;
  // The hovered link's readout: from 0.3 s of hover, opaque from 0.4 s; 0 while a pin
  // is hovered.
  float GetLinkReadoutFade() const;
  bool IsConnectorPulsing() const { return m_commands.hoverPulse; }
  // Draws the readout over the picture when it shows; its panel rectangle.
  CRectF DrawHoveredReadout(Gdiplus::Graphics* g, std::vector<CReadoutText>* texts = nullptr);
  // A picture of the selection (Shift+C, D, F or X) with the options of the keys held.
  CClippingResult ExportClipping();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool PreTranslateMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCreate();
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  void OnPaint();
  void OnSize(int cx, int cy);

  // Input handlers; points in client pixels.
  bool HandleInput(UINT message, WPARAM wParam, LPARAM lParam);
  void DispatchMouseMove(UINT flags, int x, int y, bool realMove);
  void SyncHoverToCursor();
  // Drops the hovered and highlighted items when they left the module shown.
  void ForgetDeadItems();
  int GetKeyTarget() const;
  void OnMouseMove(UINT flags, int x, int y);
  void OnMouseLeave();
  void OnLButtonDown(UINT flags, int x, int y);
  void OnLButtonUp(UINT flags, int x, int y);
  void OnLButtonDblClk(UINT flags, int x, int y);
  void OnRButtonDown(UINT flags, int x, int y);
  void OnRButtonUp(UINT flags, int x, int y);
  void OnRButtonDblClk(UINT flags, int x, int y);
  void OnMButtonDown(UINT flags, int x, int y);
  void OnMButtonUp(UINT flags, int x, int y);
  void OnMouseWheel(UINT flags, int delta, int screenX, int screenY);
  void OnCaptureChanged(HWND newCapture);
  void OnKillFocus();
  // The focus, the poll timer and the scroll bars (CSchematicWndFocus.cpp).
  void OnSetFocus();
  void StartPollTimer();
  void StopPollTimer();
  void OnPollTimer();
  void OnHScroll(int code, int pos);
  void OnVScroll(int code, int pos);
  // The authoring view under a wheel turn no item took: zoomed about the pointer
  // (Ctrl as the setting "Mouse-Wheel Scroll" says) or scrolled two squares a notch.
  void WheelZoomOrScroll(UINT flags, int delta, const Gdiplus::Point& at);
  bool IsClientPoint(const Gdiplus::Point& at) const;
  // The general context menu at the client point; false when it had no entries
  // (CSchematicWndMenus.cpp).
  bool ShowGeneralMenu(int x, int y);
  // The menu of a module panel open for editing, for the layer's selection.
  void ShowPanelMenu(int x, int y);
  // The caption or pin label a rename would change, as the pointer or the open edit
  // box shows it (authoring/NameHighlight.cpp).
  void DrawNameHighlight(Gdiplus::Graphics* g);
  void ForgetCurrentWindow();
  // The key to its target (the engine's listeners); whether it was taken.
  bool OfferKey(bool down, int key, int repeat, int flags);
  void OnKeyDown(int key, int repeat, int flags);
  void OnKeyUp(int key, int repeat, int flags);
  // Front-panel authoring (window/authoring/PanelInput.cpp): a left press or
  // double-click the panel open for editing takes; the cursor, tool tip and status
  // texts for the pointer.
  bool OfferPanelPress(UINT flags, int x, int y);
  bool OfferPanelDoubleClick(UINT flags, int x, int y);
  void ApplyPointerHints(int x, int y);

 private:
  // Whether the point repeats the last one any schematic window saw (stored now).
  static bool TakeRepeatedPointer(int x, int y);
  // The item becomes the captured one unless one is, and gets the press (kind 0 or 5).
  // Whether the item took the press.
  bool CaptureAndSend(const CSchematicItemRef& item, int kind, const CPointF& p, float z);
  // Draws a picture of the item's part `rect` (client pixels) and puts it on the screen.
  void DrawItemPicture(CInst* item, const Gdiplus::Rect& rect, const CRectF* clip);

  DWORD DragAnswer(const CDragData& data) const;
  void SendDragLeaveAtPointer();
  // The authoring drops' items at the canvas point: a text component with the text
  // (70 by 30 squares), a bitmap module of the toolbox's "Bitmap.zqd" showing the
  // picture file (path) or bitmap (taken over) and fitted to it; null handles when
  // nothing could be made (nothing is left in the schematic then). Each item made
  // becomes its own undoable "Add Items" step and the selection.
  CSchematicItemRef DropText(const CString& text, const CPointF& point);
  CSchematicItemRef DropPicture(const CPointF& point, const CString* path, Gdiplus::Bitmap* bitmap);

  // The next (previous) item of the selected one's module becomes the selection.
  void SelectNextItem(bool previous);

  // Authoring key commands (window/authoring/KeyCommands.cpp).
  // One Add Items step of the component at the point of the module shown; false when the
  // module does not take it.
  bool PlaceComponentAt(const CComponentDescriptor& descriptor, const CPointF& at);
  void AfterJump();
  void ClearSyncIdsAfterAsking();
  // The action bar's press and release (window/authoring/ActionBar.cpp); whether the
  // button took them.
  bool OnActionBarPress();
  bool OnActionBarRelease();
  // The hovered connector (window/authoring/ReadoutHover.cpp).
  void ForgetConnectorHover();
  void AdvanceConnectorHover();
  // The link under the pointer, in the idle state away from selected items, resize
  // handles, action buttons and pins (ReadoutHover.cpp).
  void UpdateLinkHover(const Gdiplus::Point& point);
  Gdiplus::Rect ReadoutRedrawRect() const;
  // Every pointer move in the authoring mode: the action bar, the name and the
  // connector under the pointer.
  void UpdateAuthoringHover(const Gdiplus::Point& point) {
    UpdateActionBarHover(point);
    UpdateConnectorHover(point);
    UpdateLinkHover(point);
    UpdateNameHover(point);
  }

  CSchematicEditor m_editor;
  CSchematicAuthoringHost m_authoringHost{*this};
  CAuthoringView m_authoring{m_editor, m_authoringHost};
  CGuiEditLayer m_guiEditLayer{&m_editor};
  CPanelEditing m_panelEditing{m_editor, m_authoringHost, m_authoring, m_guiEditLayer};
  // The status texts last sent to the main frame.
  CString m_statusTitle, m_statusDescription;
  std::unique_ptr<CMeasuringGraphics> m_measuring;  // made on first use
  CBackBuffer m_content;    // what the editor drew
  CBackBuffer m_composite;  // what every paint presents
  UINT_PTR m_idleTimer = 0;
  UINT_PTR m_tickTimer = 0;
  UINT_PTR m_pollTimer = 0;
  bool m_stale = false;
  bool m_redrawHold = false;
  bool m_editMode = false;  // authoring: keys go to the editor's commands

  // Input state.
  Gdiplus::Point m_pressPoint, m_currentPoint, m_previousPoint;
  bool m_leaveArmed = false;
  bool m_buttonHeld = false;
  CSchematicItemRef m_capturedItem;
  CSchematicItemRef m_hoveredItem;
  bool m_ignoreNextDoubleClick = false;
  bool m_swallowNextButtonUp = false;
  bool m_forcePaint = false;
  bool m_contextMenuOpen = false;
  bool m_hostKey = true;
  bool m_releasingCapture = false;  // our own release at a button-up

  // Actions.
  IActionHistory* m_history = nullptr;
  std::unique_ptr<CActionHistory> m_ownHistory;
  bool m_installedMaker = false;  // this window installed the edit action maker
  CHighlight m_highlight;

  // Drops and the tool tip.
  std::vector<CString> m_draggedFiles;
  CSchematicItemRef m_dropItem;
  bool m_targetAccepts = false;
  CSchematicDropTarget m_dropTarget{this};
  CToolTip m_toolTip{this};

  CSchematicItemRef m_syncSource;  // the synchronisation painter's source module

  // The authoring commands' state (window/authoring/).
  CAuthoringCommandState m_commands;
  CSchematicRenameHost m_renameHost{*this};

  CSchematicToolboxHost m_toolboxHost{*this};
  CSchematicQuickSelectorHost m_quickSelectorHost{*this};
  CSchematicConnectorHost m_connectorHost{*this};
};

// The size in grid squares of a bitmap module that shows a picture of the size (pixels,
// 8 to a square): at most 64 squares wide and 43 high, the aspect kept, with the
// module's frame of 6 by 2 squares added.
CPointF FitModuleToImage(float widthPixels, float heightPixels);
// Resizes the module to the picture; false without one.
bool FitModuleToImage(CInst* module, const Gdiplus::Bitmap* bitmap);

// Installs the window host the engine redraws through and the theme lookups the
// engine's drawing reads; the library entry calls it.
void InstallSchematicWindow();
