// The edit control of our window layer, in the shape of the system's edit control:
// single- or multi-line 8-bit text (Windows-1252) with a caret, a selection made with
// the pointer or Shift and the movement keys, scrolling that follows the caret,
// password masking (one U+25CF per character), read-only, a length limit, the
// one-level undo of the system's control (a run of typing is one step) or, when the
// owner asks for it, an undo history with redo kept as differences, and the
// clipboard. It draws itself through the drawing library in a font of a face, pixel
// height and style. Subclasses see every message first through WindowProc and are
// told of each change of the text through OnTextChanged.
#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/CX11Window.h"

namespace qm::detail {
class CWidgetFont;
}

// Window and edit styles, with the system's values.
enum : DWORD {
  ES_MULTILINE = 0x0004, ES_PASSWORD = 0x0020, ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080,
  ES_READONLY = 0x0800, WS_VISIBLE = 0x10000000, WS_CHILD = 0x40000000
};
// Messages beyond the window layer's input.
enum : UINT { WM_CHAR = 0x0102, WM_CONTEXTMENU = 0x007B };
constexpr UINT_PTR kEditCaretTimer = 1;
constexpr UINT_PTR kEditScrollTimer = 2;

class CEditCtrl : public CX11Window {
 public:
  CEditCtrl();
  ~CEditCtrl() override;

  // A child of the parent at the rectangle (the parent's client pixels); shown when
  // the style holds WS_VISIBLE. WM_CREATE arrives before it returns.
  bool Create(DWORD style, const Gdiplus::Rect& rect, CX11Window* parent, UINT id);
  DWORD GetStyle() const { return m_style; }
  UINT GetDlgCtrlID() const { return m_id; }
  CX11Window* GetParent() const { return m_parent; }

  // ---- text ----
  void SetWindowText(const std::string& text);
  std::string GetWindowText() const { return m_text; }
  int GetWindowTextLength() const { return (int)m_text.size(); }
  // The selection [start, end) (start may be after end: the caret is at `end`).
  // SetSel(0, -1) selects everything; a negative start removes the selection.
  void SetSel(int start, int end, bool noScroll = false);
  void GetSel(int& start, int& end) const;
  // Replaces the selection (inserts at the caret) as a user edit would. Without
  // canUndo the change cannot be undone and the undo history is emptied.
  void ReplaceSel(const std::string& text, bool canUndo = true);
  // Replaces characters [start, end) as one undoable edit and leaves the selection
  // [selStart, selEnd) (the caret at selEnd); an undo brings back the selection as it
  // was before. False when nothing changed.
  bool ReplaceRange(int start, int end, const std::string& text, int selStart, int selEnd);
  void SetLimitText(int limit) { m_limit = limit > 0 ? limit : 0x7FFFFFFE; }
  int GetLimitText() const { return m_limit; }
  void SetReadOnly(bool readOnly);

  // ---- commands ----
  // 1 (the default): the system control's single step, which a second Undo takes
  // back. More: a history of up to that many edits (a run of typing is one; each other
  // command is one) to undo and redo, fewer when they pass a memory budget. A new
  // edit empties the redo list, SetWindowText both lists. Changing it empties them.
  // Ctrl+Z undoes; with a history Ctrl+Y and Ctrl+Shift+Z redo.
  void SetUndoLevels(int levels);
  bool CanUndo() const;
  bool CanRedo() const;
  // The last edit taken back (or redone), the selection as it was before (after) it.
  bool Undo();
  bool Redo();
  void EmptyUndoBuffer();
  void Cut();
  void Copy();
  void Paste();
  void Clear();  // deletes the selection

  // ---- looks ----
  // Face, cell height in pixels and style (1 bold, 2 italic); the next paint uses it.
  void SetEditFont(const std::string& face, float pixelHeight, int style);
  void SetTextColour(Gdiplus::ARGB colour);
  void SetBackColour(Gdiplus::ARGB colour);
  // Brings the caret into view.
  void ScrollCaret();
  // The first visible line and the left edge of the view (pixels).
  int GetFirstVisibleLine() const { return m_firstLine; }
  // Scrolls the view so that the line (limited to the text's lines) comes first.
  void SetFirstVisibleLine(int line);
  float GetScrollX() const { return m_scrollX; }
  int GetLineCount() const { return (int)m_lines.size(); }
  // The client pixel of the top-left corner of the character at the position (where
  // the caret stands in front of it); the text's length gives the point after the end.
  Gdiplus::Point PosFromChar(int position) const;

  // A run of a line drawn in colours of its own: characters [start, end) of the text,
  // the text colour and the fill behind it (alpha 0: none).
  struct TextRun {
    int start, end;
    Gdiplus::ARGB text, back;
  };

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The text changed (typing, deletion, paste, undo, redo or SetWindowText): once per
  // command.
  virtual void OnTextChanged() {}
  // The colours of shown line `line` (characters [start, end) of the text): its runs in
  // order, none to draw it plain; answers the fill of the whole line (alpha 0: none).
  virtual Gdiplus::ARGB GetLineRuns(int line, int start, int end, std::vector<TextRun>& runs) { return 0; }

 private:
  struct Line {
    int start, end;  // characters [start, end); the line break after `end` is not part of it
  };
  struct UndoRecord {
    bool valid = false;
    std::string text;
    int selStart = 0, selEnd = 0;
  };
  // One change of the text: at `at`, `removed` gave way to `inserted`.
  struct TextEdit {
    int at = 0;
    std::string removed, inserted;
  };
  // What one command did to the text, in order, and the selection (anchor, caret)
  // before and after it.
  struct EditGroup {
    std::vector<TextEdit> edits;
    int anchorBefore = 0, caretBefore = 0, anchorAfter = 0, caretAfter = 0;
    size_t bytes = 0;
  };
  enum class EEditKind { Command, Typing, Unrecorded };

  bool IsMultiLine() const { return (m_style & ES_MULTILINE) != 0; }
  bool IsReadOnly() const { return (m_style & ES_READONLY) != 0; }
  bool Wraps() const { return IsMultiLine() && !(m_style & ES_AUTOHSCROLL); }
  std::u16string Shown(int start, int end) const;
  void Layout();
  int LineOf(int position) const;
  float XOf(int position) const;  // within its line, unscrolled
  int PositionAt(int x, int y) const;
  float LineHeight() const;
  float TextTop() const;
  void Paint();
  void Changed(bool textChanged);
  bool HasHistory() const { return m_undoLevels > 1; }
  void RecordUndo(bool typing);
  // Adds the change about to be made to the history: to the open run of typing, or
  // as a new group.
  void RecordEdit(int start, int end, const std::string& text, bool typing);
  void TrimHistory();
  // Makes the group's changes again (forward) or takes them back; false when the text
  // does not hold what the group expects.
  bool ApplyGroup(const EditGroup& group, bool forward);
  // Undo (backward) or redo: one group from one list to the other.
  bool StepHistory(bool forward);
  // Replaces [start, end) with the text and leaves the selection (anchor, caret);
  // -1 puts the caret after the inserted text. False when nothing changed.
  bool Replace(int start, int end, const std::string& text, EEditKind kind, int anchorAfter = -1,
               int caretAfter = -1);
  bool Replace(int start, int end, const std::string& text, bool typing) {
    return Replace(start, end, text, typing ? EEditKind::Typing : EEditKind::Command);
  }
  void MoveCaret(int position, bool extend);
  int WordLeft(int position) const;
  int WordRight(int position) const;
  bool OnKeyDown(int key);
  void OnChar(int character);
  void OnButtonDown(int x, int y, bool extend, bool twice);
  void OnPointerMove(int x, int y);
  void ResetBlink();

  DWORD m_style = 0;
  UINT m_id = 0;
  CX11Window* m_parent = nullptr;
  std::string m_text;
  int m_anchor = 0, m_caret = 0;
  int m_limit = 0x7FFFFFFE;
  UndoRecord m_undo;
  bool m_typingRun = false;
  int m_undoLevels = 1;
  std::deque<EditGroup> m_done, m_undone;  // oldest first; the next to undo or redo last
  size_t m_historyBytes = 0;                // the text both lists hold
  std::unique_ptr<qm::detail::CWidgetFont> m_font;
  Gdiplus::ARGB m_textColour = 0xFF000000, m_backColour = 0xFFFFFFFF;
  std::vector<Line> m_lines;
  int m_firstLine = 0;
  float m_scrollX = 0;
  bool m_caretOn = true;
  bool m_selecting = false;  // a drag of the left button
  int m_dragX = 0, m_dragY = 0;
};
