// The code editor as its owners use it so far: it holds the code state (text,
// line markers, first line shown) that an owner gives it and hands it back, scrolls
// to a line and inserts text at its caret. Drawing, editing and its window come
// with the code editor itself; until then the editor has no window.
#pragma once
#include "editor/CMultiLineStateData.h"
#include "platform/CString.h"

// What a code editor asks of the component whose code it shows.
class IMultiLineEditorOwner {
 public:
  /* 0 */ virtual ~IMultiLineEditorOwner() = default;
  // The name of the owner's snippet folder (its component type's name).
  /* 1 */ virtual CString GetSnippetFolderName() = 0;
};

class CMultiLineEditor {
 public:
  explicit CMultiLineEditor(IMultiLineEditorOwner* owner) : m_owner(owner) {}
  CMultiLineEditor(const CMultiLineEditor&) = delete;
  CMultiLineEditor& operator=(const CMultiLineEditor&) = delete;

  void SetState(const CMultiLineStateData& state);
  void GetState(CMultiLineStateData& state) const { state = m_state; }
  // Takes the state anew (colouring and layout come with the editor itself).
  void Refresh() {}
  const CString& GetText() const { return m_state.text; }
  // Lines of the text: one more than its line feeds.
  int GetLineCount() const;
  int GetFirstVisibleLine() const { return m_state.firstVisibleLine; }
  // Shows the line first, limited to the text's lines.
  void ScrollToLine(int line);
  // Inserts text at the caret, which then stands after it.
  void InsertText(const CString& text);
  // The user's default code for the owner's kind of component; empty without one.
  CString LoadDefaultCode() const;
  // The editor's window exists (never yet: it comes with the code editor).
  bool HasWindow() const { return false; }
  IMultiLineEditorOwner* GetOwner() const { return m_owner; }

 private:
  IMultiLineEditorOwner* m_owner;
  CMultiLineStateData m_state;
  int m_caret = 0;  // byte offset into the text
};
