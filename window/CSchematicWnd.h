// The schematic window: the one window class that shows a schematic. In the plug-in
// run modes it is the plug-in's editor view, a member of the plug-in object, and
// shows the plug-in module's front panel and nothing else. It embeds the schematic
// editor and calls it directly; the engine reaches it through the window host that
// InstallSchematicWindow installs.
//
// Painting is double-buffered: the content layer holds what the editor drew, the
// composite what every paint presents whole. The 10 ms timer (101) fires the due
// user-interface events and the engine's recorded redraws; the 20 ms timer (100)
// runs the engine's idle tasks. Everything here runs on the thread that owns the
// window.
#pragma once
#include <cstdint>

#include "drawing/DrawGuards.h"
#include "editor/CSchematicEditor.h"
#include "platform/CX11Window.h"

class CInst;
class CInstCustom;
class CSynth;

class CSchematicWnd : public CX11Window {
 public:
  enum : UINT_PTR { kTickTimer = 101, kIdleTimer = 100 };
  enum : UINT { kTickMs = 10, kIdleMs = 20 };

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

  // Draws the whole view into `target`: the content layer, rendered by the editor
  // when it has no picture, then the marks.
  void Render(Gdiplus::Graphics* target, const Gdiplus::Rect* update, int drawFlag);
  // Both buffers made again and the composite rendered; nothing is presented.
  void RebuildBackBuffer();
  void SetStale() { m_stale = true; }
  bool IsStale() const { return m_stale; }

  // Immediate redraws, outside the paint cycle.
  void RedrawAll(int drawFlag);
  void RedrawRect(Gdiplus::Rect rect, int drawFlag, bool redrawContent);
  void RedrawItem(CInst* item);
  void RedrawItemRect(CInst* item, int left, int top, int right, int bottom);

  // 0 idle; 1 to 13 the authoring gestures (none outside the authoring mode).
  int GetEditorState() const { return m_editorState; }
  bool IsRedrawHeld() const { return m_redrawHold; }

  // The plug-in editor's sequences: into the host's window and shown, the
  // engine's editor-open flag on, the 10 ms timer restarted, everything redrawn;
  // and back: the picture kept, hidden under the root, the flag off.
  void AttachToHost(qm::x11::Window parent);
  void DetachFromHost();

  // The buffers, for tests that look at what was drawn.
  const CBackBuffer& GetContentLayer() const { return m_content; }
  const CBackBuffer& GetComposite() const { return m_composite; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnCreate();
  void OnDestroy();
  void OnTimer(UINT_PTR id);
  void OnPaint();
  void OnSize(int cx, int cy);

 private:
  // Draws a picture of the item's part `rect` (client pixels) and puts it on the screen.
  void DrawItemPicture(CInst* item, const Gdiplus::Rect& rect, const CRectF* clip);

  CSchematicEditor m_editor;
  CBackBuffer m_content;    // what the editor drew
  CBackBuffer m_composite;  // what every paint presents
  UINT_PTR m_idleTimer = 0;
  UINT_PTR m_tickTimer = 0;
  int m_editorState = 0;
  bool m_stale = false;
  bool m_redrawHold = false;
};

// Installs the window host the engine redraws through and the theme lookups the
// engine's drawing reads; the library entry calls it.
void InstallSchematicWindow();
