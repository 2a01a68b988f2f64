/*
 * Keeps a text with its selection, line marks and highlight ranges, and lends them to a child edit
 * window while an edit in place runs. With a window, text changes go through it and come back by
 * its change callback, which moves the marks, stores the text, recolours and tells the owner;
 * without one they are made on the stored copy. CreateWindow loads the state and takes the
 * snapshot that Escape restores, and Focus then makes this the thread's current editor. Escape, a
 * press in another window and an ordinary loss of focus meet in OnWindowFocusLost, which reports
 * the end once per focus gained.
 */
#include "editor/CMultiLineEditor.h"

#include <algorithm>
#include <cmath>

#include "platform/CEditCtrl.h"
#include "platform/keyboard.h"
#include "platform/menus.h"
#include "platform/window_messages.h"

namespace {

constexpr char kFontFace[] = "Courier New";
// The window layer's edit commands in the context menu.
enum : int { kMenuUndo = 61500, kMenuCut, kMenuCopy, kMenuPaste, kMenuDelete, kMenuSelectAll, kMenuRedo };
// Edits the window can take back; the edit control also bounds the text they hold.
constexpr int kUndoLevels = 1000;

// Byte offset where the line starts; the text's length past its last line.
int LineStart(const std::string& text, int line) {
  size_t at = 0;
  for (int i = 0; i < line; ++i) {
    at = text.find('\n', at);
    if (at == std::string::npos) return (int)text.size();
    ++at;
  }
  return (int)at;
}

// The editor whose window has the focus, while one has it; the thread's mouse hook
// is then ours: a press in any other of our windows ends its edit.
thread_local CMultiLineEditor* t_currentEditor = nullptr;

}  // namespace

// The child window of an edit in place: a multi-line edit control that reports its
// changes, the loss of its focus, Escape and its context menu to the editor.
class CMultiLineEditor::CEditorWindow : public CEditCtrl {
 public:
  explicit CEditorWindow(CMultiLineEditor* editor) : m_editor(editor) {}
  // Runs both halves of a click through the window procedure directly, so the caret has moved by
  // the time this returns.
  void PressAt(int x, int y) {
    WindowProc(WM_LBUTTONDOWN, MK_LBUTTON, PointParam(x, y));
    WindowProc(WM_LBUTTONUP, 0, PointParam(x, y));
  }
  // Cuts the way back to the editor. Each callback tests m_editor, so the window can outlive the
  // editor or finish a message after its edit was destroyed.
  void Forget() { m_editor = nullptr; }
  // Runs the focus-loss path at once, without waiting for the window system to report it.
  void LoseFocus() { WindowProc(WM_KILLFOCUS, 0, 0); }
  void RunCommand(int id) {
    switch (id) {
      case kMenuUndo: Undo(); break;
      case kMenuRedo: Redo(); break;
      case kMenuCut: Cut(); break;
      case kMenuCopy: Copy(); break;
      case kMenuPaste: Paste(); break;
      case kMenuDelete: Clear(); break;
      case kMenuSelectAll: SetSel(0, -1); break;
      default: break;
    }
  }

 protected:
  void OnTextChanged() override {
    if (m_editor) m_editor->OnWindowTextChanged(GetWindowText());
  }
  Gdiplus::ARGB GetLineRuns(int line, int start, int end, std::vector<TextRun>& runs) override {
    return m_editor ? m_editor->WindowLineRuns(line, start, end, runs) : 0;
  }
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Escape is taken before OnEditorKey, so the editor's own key handling does not see it while
    // attached.
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE && m_editor) {
      m_editor->RestoreAndEnd();
      return 0;
    }
    if (message == WM_KEYDOWN && m_editor && m_editor->OnEditorKey((int)wParam, IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL)))
      return 0;
    if (message == WM_CONTEXTMENU && m_editor) {
      int x = PointParamX(lParam), y = PointParamY(lParam);
      // A position of -1, -1 means the menu was asked for from the keyboard; it then opens at the
      // window's top-left client corner.
      if (x == -1 && y == -1) {
        const Gdiplus::Point corner = ClientToScreen(Gdiplus::Point{0, 0});
        x = corner.X;
        y = corner.Y;
      }
      m_editor->OnWindowContextMenu(x, y);
      return 0;
    }
    // The control handles the message first, so the editor's focus callbacks find its state up to
    // date. Those callbacks may end the edit, which is why only the local result is used after
    // them.
    const LRESULT result = CEditCtrl::WindowProc(message, wParam, lParam);
    if (message == WM_SETFOCUS && m_editor) m_editor->OnWindowFocusGained();
    if (message == WM_KILLFOCUS && m_editor) m_editor->OnWindowFocusLost();
    return result;
  }

 private:
  // Not owned; null once Forget has run.
  CMultiLineEditor* m_editor;
};

// The focus comes back to the editing window when the last dialog closes.
CMultiLineEditor::CDialogScope::CDialogScope(CMultiLineEditor& editor) : m_editor(editor) { ++m_editor.m_dialogOpen; }

// Scopes may nest: with two open, closing the inner one takes the count from 2 to 1 and leaves the
// focus alone.
CMultiLineEditor::CDialogScope::~CDialogScope() {
  if (--m_editor.m_dialogOpen == 0 && m_editor.HasWindow())
    m_editor.m_window->SetFocusTo(m_editor.m_window->GetWindowId());
}

CMultiLineEditor::CMultiLineEditor(IMultiLineEditorOwner* owner) : m_owner(owner) {
  m_parsed.reserve(1024);
  PrepareSnippetTree();
}

CMultiLineEditor::~CMultiLineEditor() {
  // Without this the thread's mouse hook would go on using a destroyed editor.
  LeaveCurrent();
  if (m_window) m_window->Forget();
  ClearParsed();
}

void CMultiLineEditor::SetState(const CMultiLineStateData& state) {
  m_state = state;
  m_selStart = m_selEnd = 0;
  ScrollToLine(state.firstVisibleLine);
  // Taken after the scroll line was clamped, so an edit that changes nothing ends with equal
  // states before and after.
  m_stateAtStart = m_state;
  if (m_window && m_window->IsCreated()) {
    // Loading is not an edit: the flag keeps the change callback from recolouring and from telling
    // the owner. The new text is already in m_state, so that callback has no change in line count
    // to move marks by.
    m_loading = true;
    m_window->SetWindowText(m_state.text.str());
    m_window->SetSel(0, 0);
    m_loading = false;
  }
  InvalidateBackBuffer();
}

void CMultiLineEditor::SetText(const CString& text) { ReplaceText(0, m_state.text.GetLength(), text, 0, 0); }

void CMultiLineEditor::ReplaceText(int from, int to, const CString& text, int selStart, int selEnd) {
  if (HasWindow()) {
    // One step in the window's undo history, which brings back the selection before it.
    m_window->ReplaceRange(from, to, text.str(), selStart, selEnd);
    m_window->GetSel(m_selStart, m_selEnd);
  } else {
    std::string code = m_state.text.str();
    // Offsets are bytes and are pulled into the text: on 5 bytes, 7 to 9 becomes 5 to 5, an
    // append. An end before the start becomes an insertion at the start.
    from = std::clamp(from, 0, (int)code.size());
    to = std::clamp(to, from, (int)code.size());
    code.replace((size_t)from, (size_t)(to - from), text.str());
    m_state.text = CString(code.c_str());
    m_selStart = std::clamp(selStart, 0, (int)code.size());
    m_selEnd = std::clamp(selEnd, 0, (int)code.size());
  }
  InvalidateBackBuffer();
}

// Counts separators, so an empty text has one line and "a\n" has two.
int CMultiLineEditor::GetLineCount() const {
  const std::string& text = m_state.text.str();
  return 1 + (int)std::count(text.begin(), text.end(), '\n');
}

CString CMultiLineEditor::GetLineText(int line) const {
  const std::string& text = m_state.text.str();
  if (line < 0 || line >= GetLineCount()) return CString();
  const int start = LineStart(text, line);
  size_t end = text.find('\n', (size_t)start);
  if (end == std::string::npos) end = text.size();
  if (end > (size_t)start && text[end - 1] == '\r') --end;
  return CString(text.substr((size_t)start, end - (size_t)start).c_str());
}

int CMultiLineEditor::LineOfOffset(int offset) const {
  const std::string& text = m_state.text.str();
  if (offset < 0 || offset > (int)text.size()) return -1;
  return (int)std::count(text.begin(), text.begin() + offset, '\n');
}

void CMultiLineEditor::ScrollToLine(int line) {
  m_state.firstVisibleLine = std::clamp(line, 0, GetLineCount() - 1);
  if (HasWindow()) m_window->SetFirstVisibleLine(m_state.firstVisibleLine);
}

void CMultiLineEditor::InsertText(const CString& text) {
  if (HasWindow()) {
    m_window->ReplaceSel(text.str(), true);
    return;
  }
  std::string code = m_state.text.str();
  // The selection may run backwards, with the caret before its start, so the ends are put in order
  // before cutting.
  const int from = std::min(m_selStart, m_selEnd), to = std::max(m_selStart, m_selEnd);
  code.replace((size_t)from, (size_t)(to - from), text.str());
  m_selStart = m_selEnd = from + text.GetLength();
  m_state.text = CString(code.c_str());
  InvalidateBackBuffer();
}

// The ends are clamped but not put in order, because the end is where GetCaret finds the caret.
void CMultiLineEditor::SetSelection(int start, int end) {
  const int length = m_state.text.GetLength();
  m_selStart = std::clamp(start, 0, length);
  m_selEnd = std::clamp(end, 0, length);
  if (HasWindow()) m_window->SetSel(m_selStart, m_selEnd);
}

// While a window exists its selection counts, since the user moves it there; the members are used
// without one.
void CMultiLineEditor::GetSelection(int& start, int& end) const {
  if (HasWindow()) {
    m_window->GetSel(start, end);
    return;
  }
  start = m_selStart;
  end = m_selEnd;
}

int CMultiLineEditor::GetCaret() const {
  int start = 0, end = 0;
  GetSelection(start, end);
  return end;
}

// ---- line marks ----

uint32_t CMultiLineEditor::GetLineMarks(int line) const {
  const auto at = m_state.lineFlags.find(line);
  return at == m_state.lineFlags.end() ? 0u : (uint32_t)at->second;
}

// A line without marks has no entry, which lets ShiftLineMarks stop early on an empty map.
void CMultiLineEditor::SetLineMarks(int line, uint32_t marks) {
  if (marks)
    m_state.lineFlags[line] = (int)marks;
  else
    m_state.lineFlags.erase(line);
  InvalidateBackBuffer();
  if (HasWindow()) m_window->Invalidate();
}

// At most one line carries the error mark after this; a negative line only clears it.
void CMultiLineEditor::MarkErrorLine(int line) {
  ClearErrorLine();
  if (line >= 0) SetLineMarks(line, GetLineMarks(line) | kLineMarkError);
}

void CMultiLineEditor::ClearErrorLine() {
  // The lines are collected first because SetLineMarks may erase entries from the map being
  // walked.
  std::vector<int> lines;
  for (const auto& [line, marks] : m_state.lineFlags)
    if ((uint32_t)marks & kLineMarkError) lines.push_back(line);
  for (int line : lines) SetLineMarks(line, GetLineMarks(line) & ~kLineMarkError);
}

int CMultiLineEditor::GetErrorLine() const {
  for (const auto& [line, marks] : m_state.lineFlags)
    if ((uint32_t)marks & kLineMarkError) return line;
  return -1;
}

// ---- colouring ----

void CMultiLineEditor::ClearParsed() {
  // The ranges are released by hand; clearing the vector alone would leak them.
  for (HighlightLine& line : m_parsed) DeleteHighlightRanges(line);
  m_parsed.clear();
}

// Without an owner or a parser the parsed lines stay empty, and only the ranges from the text and
// selection remain.
void CMultiLineEditor::Recolour() {
  ClearParsed();
  if (CMultiLineEditorParser* parser = m_owner ? m_owner->GetCodeParser() : nullptr)
    parser->Parse(*this, m_parsed);
  InvalidateBackBuffer();
}

CHighlightSpan CMultiLineEditor::CurrentSpan() const {
  CHighlightSpan span;
  if (!HasWindow()) return span;
  int start = 0, end = 0;
  m_window->GetSel(start, end);
  if (start == end) return span;
  const int from = std::min(start, end), to = std::max(start, end);
  const std::string& text = m_state.text.str();
  span.firstLine = LineOfOffset(from);
  span.lastLine = LineOfOffset(to);
  span.firstColumn = from - LineStart(text, span.firstLine);
  span.lastColumn = to - LineStart(text, span.lastLine);
  span.colour = 4;
  // The selected text is filled in only when the selection stays on one line.
  if (span.firstLine == span.lastLine) span.text = CString(text.substr((size_t)from, (size_t)(to - from)).c_str());
  return span;
}

// The caller must release the result with DeleteHighlightRanges, as WindowLineRuns does.
HighlightLine CMultiLineEditor::GetLineHighlights(int line) const {
  const CString text = GetLineText(line);
  HighlightLine ranges = CollectLineRanges(text, line, CurrentSpan());
  // The parser may have supplied fewer lines than the text has; lines past its result keep just
  // the first set of ranges.
  if (!text.IsEmpty() && line >= 0 && line < (int)m_parsed.size()) {
    if (ranges.empty()) FillHighlightGaps(ranges, text.GetLength());
    OverlayHighlightRanges(ranges, m_parsed[(size_t)line], kMergeKinds);
  }
  return ranges;
}

Gdiplus::ARGB CMultiLineEditor::WindowLineRuns(int line, int start, int end, std::vector<CEditCtrl::TextRun>& runs) {
  if (!m_owner || line >= GetLineCount()) return 0;
  const UiColourQuery ui = [this](int index, int form) { return m_owner->GetEditorColour(index, form); };
  const UiColourQuery token = [this](int kind, int form) { return m_owner->GetSyntaxColour(kind, form); };
  // An open dialog takes the focus but does not end the edit, so the cursor line keeps its colour
  // meanwhile.
  const bool active = HasWindow() && (m_window->HasFocus() || IsDialogOpen());
  const bool cursorLine = active && LineOfOffset(GetCaret()) == line;
  const CLineColours colours = QueryLineColours(GetLineMarks(line), true, cursorLine, ui);
  HighlightLine ranges = GetLineHighlights(line);
  const Gdiplus::ARGB plainBack = colours.background | 0xFF000000u;
  for (const HighlightRange* range : ranges) {
    const CRunColours run = BlendRunColours({colours.background, colours.text}, *range, token, ui);
    // Ranges count from the line's start and include their last byte, while runs use text offsets
    // and stop before their end. With start 10, a range 2 to 4 becomes the run 12 to 15. A
    // background equal to the line's is passed as 0.
    runs.push_back({start + range->start, std::min(end, start + range->end + 1), run.text,
                    run.background != plainBack ? run.background : 0u});
  }
  DeleteHighlightRanges(ranges);
  // A line without ranges still takes the line's text colour.
  if (runs.empty() && end > start) runs.push_back({start, end, colours.text | 0xFF000000u, 0u});
  return colours.background;
}

// ---- the window while editing ----

bool CMultiLineEditor::CreateWindow(const Gdiplus::Rect& rect, CX11Window* parent, int controlId) {
  if (!parent || HasWindow()) return false;
  m_retired.reset();
  m_window = std::make_unique<CEditorWindow>(this);
  if (!m_window->Create(WS_CHILD | ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL, rect, parent, (UINT)controlId)) {
    m_window.reset();
    return false;
  }
  m_parent = parent;
  // A new window may report its end again, even if the previous edit already did.
  m_endSent = false;
  const float lineHeight = GetLineHeight();
  m_window->SetUndoLevels(kUndoLevels);
  m_window->SetEditFont(kFontFace, lineHeight, 0);
  if (m_owner) {
    m_window->SetTextColour(m_owner->GetEditorColour(0, 0) | 0xFF000000u);
    const Gdiplus::ARGB back = m_owner->GetEditorColour(0, 1);
    // A colour with zero alpha leaves the control's own background in place.
    if (back >> 24) m_window->SetBackColour(back | 0xFF000000u);
  }
  // Only whole lines count: a height of 100 with lines of 16 gives 6.
  m_visibleLines = (int)((float)rect.Height / lineHeight);
  // Puts the stored text into the new window and takes the snapshot for this edit.
  SetState(m_state);
  return true;
}

void CMultiLineEditor::ShowWindow(bool show) {
  if (HasWindow()) m_window->Show(show);
}

void CMultiLineEditor::DestroyWindow() {
  if (!m_window) return;
  LeaveCurrent();
  // Detached before it is destroyed, so messages sent during destruction cannot reach the owner as
  // another end of the edit.
  m_window->Forget();
  m_window->Destroy();
  // Kept until the next window: the owner may end the edit from inside the window's
  // own message handling, which must not find its object gone.
  m_retired = std::move(m_window);
  InvalidateBackBuffer();
}

void CMultiLineEditor::Focus() {
  if (!HasWindow()) return;
  const auto focus = m_window->GetFocusWindow();
  // A repeated call must not record the editing window itself, or ReleaseFocus would hand the
  // focus back to it.
  if (focus != m_window->GetWindowId()) m_previousFocus = focus;
  m_window->SetFocusTo(m_window->GetWindowId());
}

// Gives the focus to the window that had it before, else to the parent, else to none, and then
// ends the edit.
void CMultiLineEditor::ReleaseFocus() {
  if (!HasWindow()) return;
  // Moving the focus can call back into the owner, which may destroy or replace the window; the
  // pointer is compared with m_window before it is used again.
  CEditorWindow* window = m_window.get();
  const auto previous = m_previousFocus;
  m_previousFocus = 0;
  if (previous && window->IsKnownWindow(previous))
    window->SetFocusTo(previous);
  else if (m_parent && m_parent->IsCreated())
    m_parent->SetFocus();
  else
    window->SetFocusTo(0);
  // The edit ends now rather than when the window system's answer comes back; the
  // later focus-out finds the end already sent.
  if (HasWindow() && m_window.get() == window) {
    // The focus query may still name this window here; the flag stops OnWindowFocusLost from
    // taking the loss as out of date.
    m_releasing = true;
    window->LoseFocus();
    m_releasing = false;
  }
}

void CMultiLineEditor::EditorMouseHook(UINT, CX11Window* target) {
  CMultiLineEditor* current = t_currentEditor;
  // A press does not end the edit while a window holds the mouse capture, inside the editing
  // window, or while a dialog is open.
  if (!current || CX11Window::GetCapture() || target == current->GetWindow() || current->IsDialogOpen()) return;
  current->ReleaseFocus();
}

void CMultiLineEditor::OnWindowFocusGained() {
  m_endSent = false;
  t_currentEditor = this;
  // A hook that is already installed is left alone, and LeaveCurrent removes only this one.
  if (!CX11Window::GetThreadMouseHook()) CX11Window::SetThreadMouseHook(&CMultiLineEditor::EditorMouseHook);
}

void CMultiLineEditor::LeaveCurrent() {
  if (t_currentEditor != this) return;
  t_currentEditor = nullptr;
  if (CX11Window::GetThreadMouseHook() == &CMultiLineEditor::EditorMouseHook) CX11Window::SetThreadMouseHook(nullptr);
}

void CMultiLineEditor::RestoreAndEnd() {
  if (!HasWindow() || m_ending) return;
  // The owner's callback below may lead back here; the flag makes that second call do nothing.
  m_ending = true;
  const CMultiLineStateData saved = m_stateAtStart;
  SetState(saved);
  // SetState loads silently, so the owner is told of the restored text here, before ReleaseFocus
  // reports the end.
  if (m_owner) m_owner->OnTextChanged();
  m_ending = false;
  ReleaseFocus();
}

void CMultiLineEditor::ClickAt(int x, int y) {
  if (HasWindow()) m_window->PressAt(x, y);
}

bool CMultiLineEditor::HasWindow() const { return m_window && m_window->IsCreated(); }

CX11Window* CMultiLineEditor::GetWindow() const { return HasWindow() ? m_window.get() : nullptr; }

void CMultiLineEditor::ShiftLineMarks(const std::string& before, const std::string& after) {
  const int delta = (int)std::count(after.begin(), after.end(), '\n') - (int)std::count(before.begin(), before.end(), '\n');
  if (m_state.lineFlags.empty() || delta == 0) return;
  // The edit happened on the line of the first byte that changed: lines after it move
  // by the change in count, lines an edit took away lose their marks.
  size_t same = 0;
  while (same < before.size() && same < after.size() && before[same] == after[same]) ++same;
  const int line = (int)std::count(before.begin(), before.begin() + (long)same, '\n');
  std::map<int, int> moved;
  for (const auto& [at, marks] : m_state.lineFlags) {
    if (at <= line)
      moved[at] |= marks;
    else if (at + delta > line)
      moved[at + delta] |= marks;
  }
  m_state.lineFlags = std::move(moved);
  InvalidateBackBuffer();
}

void CMultiLineEditor::OnWindowTextChanged(const std::string& text) {
  // Must come before the text is stored, as it compares the old text with the new.
  ShiftLineMarks(m_state.text.str(), text);
  m_state.text = CString(text.c_str());
  if (m_loading) return;
  // Done before the owner is told, so the owner finds highlights that match the new text.
  Recolour();
  if (m_owner) m_owner->OnTextChanged();
}

void CMultiLineEditor::OnWindowFocusLost() {
  // A focus-out handled after the focus came back (from a chooser of another program)
  // is no longer true.
  if (!m_releasing && HasWindow() && !IsDialogOpen() && m_window->GetFocusWindow() == m_window->GetWindowId()) return;
  LeaveCurrent();
  if (!m_owner || !HasWindow() || m_endSent || IsDialogOpen()) return;
  // Set before the owner is called, so a further focus loss caused by its answer is not reported
  // as a second end.
  m_endSent = true;
  // Saved for the time after the window is gone, when GetSelection answers from the members.
  m_window->GetSel(m_selStart, m_selEnd);
  // Copies, because the owner may load another state or destroy the window during the call.
  const CMultiLineStateData before = m_stateAtStart, after = m_state;
  m_owner->OnEditEnd(before, after);
}

void CMultiLineEditor::OnWindowContextMenu(int screenX, int screenY) {
  HMENU menu = BuildContextMenu();
  if (!menu) return;
  const int command = TrackPopupMenu(GetSubMenu(menu, 0), TPM_RIGHTBUTTON | TPM_RETURNCMD, screenX, screenY,
                                     m_window.get());
  DestroyMenu(menu);
  if (command <= 0) return;
  // Relies on the edit commands being numbered without gaps from kMenuUndo to kMenuRedo; other ids
  // go to OnCommand.
  if (command >= kMenuUndo && command <= kMenuRedo) {
    // The edit may have ended while the menu was open, so the window is checked again.
    if (HasWindow()) m_window->RunCommand(command);
    return;
  }
  OnCommand(command);
}

// The entries sit in a popup at position 0 of the root, which is the one OnWindowContextMenu
// shows. The caller destroys the root.
HMENU CMultiLineEditor::BuildContextMenu() {
  HMENU root = CreatePopupMenu();
  HMENU edit = CreatePopupMenu();
  const UINT undo = HasWindow() && m_window->CanUndo() ? MF_ENABLED : MF_GRAYED;
  const UINT redo = HasWindow() && m_window->CanRedo() ? MF_ENABLED : MF_GRAYED;
  AppendMenu(edit, MF_STRING | undo, kMenuUndo, "&Undo");
  AppendMenu(edit, MF_STRING | redo, kMenuRedo, "&Redo");
  AppendMenu(edit, MF_SEPARATOR, 0, nullptr);
  AppendMenu(edit, MF_STRING, kMenuCut, "Cu&t");
  AppendMenu(edit, MF_STRING, kMenuCopy, "&Copy");
  AppendMenu(edit, MF_STRING, kMenuPaste, "&Paste");
  AppendMenu(edit, MF_STRING, kMenuDelete, "&Delete");
  AppendMenu(edit, MF_SEPARATOR, 0, nullptr);
  AppendMenu(edit, MF_STRING, kMenuSelectAll, "Select &All");
  AppendMenu(root, MF_POPUP, (UINT_PTR)edit, "Edit");
  // From the top: the snippets and a separator, the file commands, a separator.
  int at = 0;
  // The position counter keeps the order whether or not there are snippets: the load command lands
  // at 2 with them and at 0 without.
  if (HMENU snippets = BuildSnippetMenu()) {
    InsertMenu(edit, at++, MF_BYPOSITION | MF_POPUP, (UINT_PTR)snippets, "Snippets");
    InsertMenu(edit, at++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  }
  InsertMenu(edit, at++, MF_BYPOSITION | MF_STRING, kEditorLoadFile, "Load File...");
  InsertMenu(edit, at++, MF_BYPOSITION | MF_STRING, kEditorSaveFile, "Save File...");
  InsertMenu(edit, at++, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  if (m_owner) m_owner->AddContextMenuItems(root);
  return root;
}
