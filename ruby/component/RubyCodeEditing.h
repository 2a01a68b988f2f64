// A Ruby component's code as the user sees and edits it: the saved code state (text,
// line markers, first visible line), the in-place editor open while the user edits and
// the body's read-only code view. The component calls it on the user-interface thread;
// the code state alone is also read on other threads, under the lock it was given.
#pragma once
#include <map>
#include <mutex>

#include "editor/CMultiLineEditor.h"
#include "editor/CMultiLineStateData.h"
#include "platform/CString.h"

class CRubyCodeEditing {
 public:
  // The editors answer to owner; stateLock guards the code state (the component's
  // mutex, which guards its last request's name too).
  CRubyCodeEditing(IMultiLineEditorOwner* owner, std::mutex& stateLock);

  // ---- the code state (any thread) ----
  CString GetText() const;
  CMultiLineStateData GetState() const;
  std::map<int, int> GetMarkers() const;
  // Unlocked, for the user-interface thread, which alone changes the state.
  const CMultiLineStateData& State() const { return m_state; }

  // ---- the code state changing (user-interface thread) ----
  // Authoring a component that has no code yet: it takes the owner's default code and
  // the code view shows it. False when the component has its code already.
  bool TakeDefaultCode();
  // A new text: both views show it.
  void SetText(const CString& text);
  // A loaded record's text and, when the record has them, its markers; the views
  // follow with ShowInCodeView.
  void LoadText(const CString& text, const std::map<int, int>* markers);
  // An undo step's state: its text, markers and first visible line; both views show it.
  void TakeState(const CMultiLineStateData& state);
  // The open editor's state, after the user changed its text.
  void TakeEditorState();
  // Both views show the code state again.
  void ShowInViews();
  void ShowInCodeView();

  // ---- the in-place editor ----
  bool IsEditorOpen() const { return m_editor.HasWindow(); }
  // Opens the editor over rect of the parent window with the code state, coloured and
  // focused; false when its window could not be made.
  bool OpenEditor(const Gdiplus::Rect& rect, CX11Window* parent);
  // The caret to a client point of the open editor.
  void ClickInEditor(int x, int y);
  // Colours the editor's text anew.
  void RecolourEditor() { m_editor.Refresh(); }
  void InsertInEditor(const CString& text) { m_editor.InsertText(text); }
  // The end of an edit: the code view shows `after` and the editor hides; its window
  // goes with DestroyEditorWindow, once the edit was recorded (the record may set
  // the state back into the editor).
  void EndEdit(const CMultiLineStateData& after);
  void DestroyEditorWindow() { m_editor.DestroyWindow(); }
  // Hides the editor and lets its window go, recording nothing.
  void CloseEditor();
  // The error drawn around the editor when it opened: the strips around it are drawn
  // again once the error has gone.
  void RequestRedraw() { m_redrawRequest = true; }
  bool IsRedrawRequested() const { return m_redrawRequest; }
  void ClearRedrawRequest() { m_redrawRequest = false; }

  // ---- showing a line ----
  // The open editor, else the code view, shows the line first; the other view and the
  // code state follow. True when the editor is open.
  bool ShowLine(int line);

  // ---- the code view in the body ----
  // Draws the code view into the pixel rectangle, coloured anew when its state changed.
  void DrawCodeView(GpGraphics* g, const Gdiplus::Rect& rect);
  int FirstVisibleLine() const { return m_codeView.GetFirstVisibleLine(); }
  int LineCount() const { return m_codeView.GetLineCount(); }
  // Whole lines of the code view that fit a height in pixels.
  int LinesIn(float pixels) const;
  // Scrolls the code view by lines (up for positive), keeping `shown` lines in view;
  // the code state keeps the first visible line. True when the view moved.
  bool ScrollCodeView(int lines, int shown);

  CMultiLineEditor& Editor() { return m_editor; }
  CMultiLineEditor& CodeView() { return m_codeView; }

 private:
  std::mutex& m_lock;
  CMultiLineStateData m_state;  // guarded by m_lock
  CMultiLineEditor m_editor;
  CMultiLineEditor m_codeView;
  // False when the code view must colour its text anew before it is next drawn.
  bool m_codeViewReady = false;
  bool m_needsDefaultCode = true;
  bool m_redrawRequest = false;
};
