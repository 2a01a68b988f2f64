// The code editor as its owners use it: it holds the code state (text, line markers,
// first line shown) that an owner gives it and hands it back, scrolls to a line and
// inserts text at its caret. Without a window it paints its text into a graphics
// (the component bodies of the schematic) and notes whether more text follows below
// what fitted; while an owner edits in place it has a child window of its own, which
// tells the owner of each change and, when it loses the focus, of the end of the edit
// with the state before and after. Colouring and the snippet menu come with the code
// editor itself.
#pragma once
#include <memory>

#include "editor/CMultiLineStateData.h"
#include "platform/CString.h"
#include "platform/gdiplus.h"

class CX11Window;
class CCodeParser;

// What a code editor asks of the component whose code it shows.
class IMultiLineEditorOwner {
 public:
  /* 0 */ virtual ~IMultiLineEditorOwner() = default;
  // The name of the owner's snippet folder (its component type's name).
  /* 1 */ virtual CString GetSnippetFolderName() = 0;
  // The path of the schematic the owner belongs to; empty when there is none.
  /* 2 */ virtual CString GetSchematicPathText() { return CString(); }
  // The parser that colours the text; null leaves it plain.
  /* 3 */ virtual CCodeParser* GetCodeParser() { return nullptr; }
  // Pixels per unit of the editor's font: the owner's zoom and then some.
  /* 4 */ virtual float GetEditorScale() { return 16; }
  // The text in the editor's window changed.
  /* 5 */ virtual void OnTextChanged() {}
  // The window lost the focus: the state when editing began and now.
  /* 6 */ virtual void OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) {}
  // Colour `number` of the colour scheme.
  /* 7 */ virtual Gdiplus::ARGB GetEditorColour(int number, int scheme) { return 0xFF000000u; }
  /* 8 */ virtual Gdiplus::ARGB GetEditorColourValue() { return 0xFFFFFFu; }
  /* 9 */ virtual void OnEditorNotice() {}
  /* 10 */ virtual bool GetEditorFlag() { return false; }
};

class CMultiLineEditor {
 public:
  explicit CMultiLineEditor(IMultiLineEditorOwner* owner);
  ~CMultiLineEditor();
  CMultiLineEditor(const CMultiLineEditor&) = delete;
  CMultiLineEditor& operator=(const CMultiLineEditor&) = delete;

  // Takes the state and shows its first line (limited to the text's lines).
  void SetState(const CMultiLineStateData& state);
  void GetState(CMultiLineStateData& state) const { state = m_state; }
  // Takes the state anew (colouring and layout come with the editor itself).
  void Refresh() {}
  const CString& GetText() const { return m_state.text; }
  // Lines of the text: one more than its line feeds.
  int GetLineCount() const;
  int GetFirstVisibleLine() const { return m_state.firstVisibleLine; }
  // Whole lines that fit the last drawing's (or the window's) height; 0 before either.
  int GetVisibleLineCount() const { return m_visibleLines; }
  // Shows the line first, limited to the text's lines.
  void ScrollToLine(int line);
  // Inserts text at the caret, which then stands after it.
  void InsertText(const CString& text);
  // The "{default}.txt" text of the owner's snippet folder below the user's data
  // folder; empty without one.
  CString LoadDefaultCode() const;
  // The folder of the owner's snippets below the user's data folder.
  CString GetSnippetFolder() const;

  // ---- drawing without a window ----
  // One line's height in pixels at the owner's scale.
  float GetLineHeight() const;
  // Draws the lines from the first visible one into the pixel rectangle, as many as
  // fit; nothing while the editor has a window.
  void Draw(GpGraphics* g, const Gdiplus::Rect& rect);
  // Whether the last drawing left lines out below.
  bool HasMoreBelow() const { return m_moreBelow; }
  // Forgets what the last drawing measured.
  void InvalidateBackBuffer();

  // ---- the window while editing ----
  bool CreateWindow(const Gdiplus::Rect& rect, CX11Window* parent, int controlId);
  void ShowWindow(bool show);
  void DestroyWindow();
  void Focus();
  // A press at the window's client point: the caret goes there.
  void ClickAt(int x, int y);
  bool HasWindow() const;
  IMultiLineEditorOwner* GetOwner() const { return m_owner; }

 private:
  class CEditorWindow;
  void OnWindowTextChanged(const std::string& text);
  void OnWindowFocusLost();

  IMultiLineEditorOwner* m_owner;
  CMultiLineStateData m_state;
  CMultiLineStateData m_stateAtStart;  // when the window got its text
  std::unique_ptr<CEditorWindow> m_window;
  std::unique_ptr<CEditorWindow> m_retired;  // destroyed, its object kept a while
  int m_caret = 0;  // byte offset into the text
  int m_visibleLines = 0;
  bool m_moreBelow = false;
  bool m_loading = false;  // the window is being given the text
};
