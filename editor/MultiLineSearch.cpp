// The code editor's find, replace and go-to-line commands with their dialogs, the
// bookmarks, and the keys of the editing window that reach them. While one of the
// dialogs (or a message box of theirs) is open the edit goes on: the focus that the
// dialog takes does not end it, and the focus comes back to the editor afterwards.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>

#include "editor/CModalDialog.h"
#include "editor/CMultiLineEditor.h"
#include "platform/CEditCtrl.h"
#include "platform/msgbox.h"

namespace {

// Windows virtual-key codes. In these the digits and letters equal their ASCII codes, so
// OnEditorKey can compare them with character constants.
enum : int { kKeyF2 = 0x71, kKeyF3 = 0x72 };
constexpr int kBookmarkCount = 10;

// Guards g_lastSearch, which all editors of the process share; GetLastSearch therefore hands out a
// copy made under the lock.
std::mutex g_searchMutex;
CTextSearch g_lastSearch;

void RememberSearch(const CTextSearch& search) {
  std::lock_guard<std::mutex> lock(g_searchMutex);
  g_lastSearch = search;
}

bool IsWordByte(char c) { return std::isalnum((unsigned char)c) || c == '_'; }

// Checks the bounds first, so callers may pass any offset. With wholeWord both neighbours must be
// non-word bytes, the ends of the text counting as such: "eax" matches in "[eax]" but not in
// "eaxb".
bool MatchesAt(const std::string& text, const std::string& what, int at, const CTextSearch& search) {
  const int n = (int)what.size();
  if (at < 0 || at + n > (int)text.size()) return false;
  for (int i = 0; i < n; ++i) {
    const char a = text[(size_t)(at + i)], b = what[(size_t)i];
    if (search.matchCase ? a != b : std::tolower((unsigned char)a) != std::tolower((unsigned char)b)) return false;
  }
  if (!search.wholeWord) return true;
  return (at == 0 || !IsWordByte(text[(size_t)at - 1])) && (at + n == (int)text.size() || !IsWordByte(text[(size_t)(at + n)]));
}

// The first match at or after `from` (searching down) or at or before it (up); -1 for none.
int FindFrom(const std::string& text, const CTextSearch& search, int from, bool up) {
  const std::string& what = search.text.str();
  // The last offset where a match still fits, negative when the text is too short. The starting
  // offset may lie outside: upwards from -1, or downwards from beyond last, the loop does not run
  // and the result is -1.
  const int last = (int)text.size() - (int)what.size();
  if (what.empty() || last < 0) return -1;
  if (up) {
    for (int at = std::min(from, last); at >= 0; --at)
      if (MatchesAt(text, what, at, search)) return at;
  } else {
    for (int at = std::max(from, 0); at <= last; ++at)
      if (MatchesAt(text, what, at, search)) return at;
  }
  return -1;
}

// The bit of bookmark n; the unnumbered bookmark for -1.
uint32_t BookmarkBit(int n) { return n < 0 ? kLineMarkBookmark : kLineMarkBookmark0 << n; }

// The options all three dialogs' search fields share.
void ExchangeSearch(CDataExchange* dx, CTextSearch& search) {
  DDX_Text(dx, kSearchWhatField, search.text);
  DDX_CheckBool(dx, kSearchWholeWordCheck, search.wholeWord);
  DDX_CheckBool(dx, kSearchMatchCaseCheck, search.matchCase);
}

void AddSearchFields(CModalDialog& dialog, int top) {
  dialog.AddLabel(1000, "Find what:", Gdiplus::Rect{10, top + 4, 90, 20});
  dialog.AddEdit(kSearchWhatField, Gdiplus::Rect{104, top, 190, 24});
}

class CFindDialog : public CModalDialog {
 public:
  explicit CFindDialog(const CTextSearch& search) : CModalDialog("Find", 400, 140), m_search(search) {
    AddSearchFields(*this, 10);
    AddCheckBox(kSearchWholeWordCheck, "Match whole word only", Gdiplus::Rect{10, 48, 190, 20});
    AddCheckBox(kSearchMatchCaseCheck, "Match case", Gdiplus::Rect{10, 74, 190, 20});
    AddLabel(1007, "Direction:", Gdiplus::Rect{206, 48, 90, 20});
    AddRadioButton(kSearchUpRadio, "Up", Gdiplus::Rect{206, 74, 44, 20}, true);
    AddRadioButton(kSearchDownRadio, "Down", Gdiplus::Rect{252, 74, 56, 20}, false);
    AddButton(IDOK, "Find Next", Gdiplus::Rect{306, 10, 84, 26});
    AddButton(IDCANCEL, "Cancel", Gdiplus::Rect{306, 44, 84, 26});
  }
  CTextSearch m_search;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    ExchangeSearch(dx, m_search);
    // DDX_Radio works with the index in the group, Up being 0 and Down 1, so the flag is converted
    // before and after the call; the same code then serves both directions of the exchange.
    int direction = m_search.up ? 0 : 1;
    DDX_Radio(dx, kSearchUpRadio, direction);
    m_search.up = direction == 0;
  }
  // As in MFC, returning false says that the focus has been set here, so the default focus does
  // not replace it.
  bool OnInitDialog() override {
    CModalDialog::OnInitDialog();
    SetFocusField(kSearchWhatField);
    return false;
  }
};

// Stays open while the user finds and replaces; Return finds the next match.
class CReplaceDialog : public CModalDialog {
 public:
  CReplaceDialog(CMultiLineEditor& editor, const CTextSearch& search)
      : CModalDialog("Replace", 400, 170), m_search(search), m_editor(editor) {
    // This dialog has no direction buttons, so an upward search remembered from the Find dialog
    // would otherwise steer its Find Next.
    m_search.up = false;
    AddSearchFields(*this, 10);
    AddLabel(1008, "Replace with:", Gdiplus::Rect{10, 44, 90, 20});
    AddEdit(kReplaceWithField, Gdiplus::Rect{104, 40, 190, 24});
    AddCheckBox(kSearchWholeWordCheck, "Match whole word only", Gdiplus::Rect{10, 80, 190, 20});
    AddCheckBox(kSearchMatchCaseCheck, "Match case", Gdiplus::Rect{10, 106, 190, 20});
    AddButton(kReplaceFindNextButton, "Find Next", Gdiplus::Rect{306, 10, 84, 26});
    AddButton(kReplaceButton, "Replace", Gdiplus::Rect{306, 42, 84, 26});
    AddButton(kReplaceAllButton, "Replace All", Gdiplus::Rect{306, 74, 84, 26});
    AddButton(IDCANCEL, "Close", Gdiplus::Rect{306, 106, 84, 26});
  }
  CTextSearch m_search;
  CString m_with;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    ExchangeSearch(dx, m_search);
    DDX_Text(dx, kReplaceWithField, m_with);
  }
  bool OnInitDialog() override {
    CModalDialog::OnInitDialog();
    SetFocusField(kSearchWhatField);
    return false;
  }
  // The base OnOK would close the dialog; passing Return on as a click on Find Next keeps it open.
  void OnOK() override { OnCommand(kReplaceFindNextButton, BN_CLICKED); }
  // Returns true for the three commands it handles and false for the rest, such as Close, leaving
  // those to the base handling. UpdateData has to run first, since the search and replacement
  // texts are read from the members it fills.
  bool OnCommand(int id, int code) override {
    if (code != BN_CLICKED || (id != kReplaceFindNextButton && id != kReplaceButton && id != kReplaceAllButton))
      return false;
    UpdateData(true);
    if (m_search.text.IsEmpty()) return true;
    // ReplaceAll does not remember the search itself, so this is what lets F3 repeat it.
    RememberSearch(m_search);
    if (id == kReplaceFindNextButton)
      m_editor.FindText(m_search);
    else if (id == kReplaceButton)
      m_editor.ReplaceNext(m_search, m_with);
    else
      m_editor.ReplaceAll(m_search, m_with);
    return true;
  }

 private:
  CMultiLineEditor& m_editor;
};

class CGoToLineDialog : public CModalDialog {
 public:
  // The line is 1-based here, while GoToLine counts from 0; ShowGoToLineDialog converts both ways.
  CGoToLineDialog(int lines, int line) : CModalDialog("Go To Line", 300, 100), m_line(line) {
    char label[64];
    std::snprintf(label, sizeof label, "Line number (1 - %d):", lines);
    AddLabel(1000, label, Gdiplus::Rect{10, 14, 160, 20});
    AddEdit(kGoToLineField, Gdiplus::Rect{174, 10, 110, 24});
    AddButton(IDOK, "Go To", Gdiplus::Rect{110, 60, 84, 26});
    AddButton(IDCANCEL, "Cancel", Gdiplus::Rect{200, 60, 84, 26});
  }
  int m_line;  // 1-based

 protected:
  void DoDataExchange(CDataExchange* dx) override { DDX_Text(dx, kGoToLineField, m_line); }
  bool OnInitDialog() override {
    CModalDialog::OnInitDialog();
    SetFocusField(kGoToLineField);
    return false;
  }
};

}  // namespace

CTextSearch CMultiLineEditor::GetLastSearch() {
  std::lock_guard<std::mutex> lock(g_searchMutex);
  return g_lastSearch;
}

void CMultiLineEditor::SelectShown(int start, int end) {
  SetSelection(start, end);
  if (HasWindow()) return;  // the window's selection scrolls its caret into view
  const int line = LineOfOffset(std::min(end, GetText().GetLength()));
  const int shown = std::max(1, m_visibleLines);
  if (line < m_state.firstVisibleLine || line >= m_state.firstVisibleLine + shown) {
    ScrollToLine(line);
    InvalidateBackBuffer();
  }
}

bool CMultiLineEditor::FindText(const CTextSearch& search) {
  if (search.text.IsEmpty()) return false;
  RememberSearch(search);
  const std::string& text = GetText().str();
  int start = 0, end = 0;
  GetSelection(start, end);
  const int from = std::min(start, end), to = std::max(start, end);
  // Down starts at the end of the selection and up one before its start, so the match selected by
  // the last call is not found again. In "ab ab" with 0 to 2 selected, searching "ab" down finds
  // 3; the next call starts at 5, finds nothing and wraps to 0.
  int at = search.up ? FindFrom(text, search, from - 1, true) : FindFrom(text, search, to, false);
  // Once round the end of the text.
  if (at < 0) at = search.up ? FindFrom(text, search, (int)text.size(), true) : FindFrom(text, search, 0, false);
  if (at < 0) return false;
  SelectShown(at, at + search.text.GetLength());
  return true;
}

// FindText stores the search again, so the direction used here also becomes the remembered one.
bool CMultiLineEditor::FindAgain(bool up) {
  CTextSearch search = GetLastSearch();
  if (search.text.IsEmpty()) return false;
  search.up = up;
  return FindText(search);
}

// Replaces only when the selection is itself a match, then moves on to the next one; with any
// other selection the call just searches. The result tells whether another match was found, not
// whether text was replaced.
bool CMultiLineEditor::ReplaceNext(const CTextSearch& search, const CString& with) {
  if (search.text.IsEmpty()) return false;
  int start = 0, end = 0;
  GetSelection(start, end);
  const int from = std::min(start, end), to = std::max(start, end);
  if (to - from == search.text.GetLength() && MatchesAt(GetText().str(), search.text.str(), from, search)) {
    InsertText(with);
    // The caret goes behind the new text so that the search goes on after it; replacing "a" by
    // "aa" would otherwise meet its own output at once.
    SetSelection(from + with.GetLength(), from + with.GetLength());
  }
  CTextSearch down = search;
  down.up = false;
  return FindText(down);
}

int CMultiLineEditor::ReplaceAll(const CTextSearch& search, const CString& with) {
  const std::string& text = GetText().str();
  const std::string& what = search.text.str();
  if (what.empty()) return 0;
  std::string result;
  int count = 0, at = 0;
  // Searches the original text and builds the result apart, so inserted text is not matched again,
  // and matches do not overlap: replacing "aa" by "b" in "aaa" gives "ba". The direction flag is
  // ignored.
  for (int found; (found = FindFrom(text, search, at, false)) >= 0; at = found + (int)what.size(), ++count) {
    result.append(text, (size_t)at, (size_t)(found - at));
    result += with.str();
  }
  if (count == 0) return 0;
  result.append(text, (size_t)at, std::string::npos);
  // The caret keeps its offset unless the result has become shorter than that.
  const int caret = std::min(GetCaret(), (int)result.size());
  // One edit, undone in one step.
  ReplaceText(0, GetText().GetLength(), CString(result.c_str()), caret, caret);
  return count;
}

void CMultiLineEditor::GoToLine(int line) {
  // Numbers outside the text are cut to the first or last line, so the dialog can pass on what the
  // user typed.
  line = std::clamp(line, 0, GetLineCount() - 1);
  const std::string& text = GetText().str();
  int at = 0;
  for (int i = 0; i < line; ++i) at = (int)text.find('\n', (size_t)at) + 1;
  SelectShown(at, at);
}

void CMultiLineEditor::ToggleBookmark(int n) {
  if (n >= kBookmarkCount) return;
  const int line = LineOfOffset(GetCaret());
  if (line < 0) return;
  const uint32_t bit = BookmarkBit(n);
  // Read before the loop below, which clears the bit on this line as well; read later, a numbered
  // bookmark could be set but not switched off.
  const bool had = (GetLineMarks(line) & bit) != 0;
  // A numbered bookmark stands on one line only.
  if (n >= 0) {
    // The lines are collected first so that lineFlags is not being walked while SetLineMarks runs.
    std::vector<int> lines;
    for (const auto& [l, marks] : m_state.lineFlags)
      if ((uint32_t)marks & bit) lines.push_back(l);
    for (int l : lines) SetLineMarks(l, GetLineMarks(l) & ~bit);
  }
  SetLineMarks(line, had ? GetLineMarks(line) & ~bit : GetLineMarks(line) | bit);
}

// Takes numbered bookmarks only and refuses -1; the unnumbered ones are reached through
// GoToNextBookmark.
bool CMultiLineEditor::GoToBookmark(int n) {
  if (n < 0 || n >= kBookmarkCount) return false;
  for (const auto& [line, marks] : m_state.lineFlags)
    if ((uint32_t)marks & BookmarkBit(n)) {
      GoToLine(line);
      return true;
    }
  return false;
}

bool CMultiLineEditor::GoToNextBookmark(bool up) {
  std::vector<int> lines;
  for (const auto& [line, marks] : m_state.lineFlags)
    if ((uint32_t)marks & kLineMarkBookmark) lines.push_back(line);
  if (lines.empty()) return false;
  const int current = LineOfOffset(GetCaret());
  // The starting value is the wrap target, kept when the loop finds nothing beyond the cursor;
  // this needs lineFlags in ascending line order. With bookmarks on 3, 8 and 20, down from 8 gives
  // 20 and down from 20 gives 3.
  int target = up ? lines.back() : lines.front();  // round the text's end
  if (up) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (*it < current) {
        target = *it;
        break;
      }
  } else {
    for (int line : lines)
      if (line > current) {
        target = line;
        break;
      }
  }
  GoToLine(target);
  return true;
}

// Clears the unnumbered bookmarks only; numbered ones and other marks on the same lines stay.
void CMultiLineEditor::ClearBookmarks() {
  std::vector<int> lines;
  for (const auto& [line, marks] : m_state.lineFlags)
    if ((uint32_t)marks & kLineMarkBookmark) lines.push_back(line);
  for (int line : lines) SetLineMarks(line, GetLineMarks(line) & ~kLineMarkBookmark);
}

void CMultiLineEditor::ShowFindDialog() {
  CTextSearch search = GetLastSearch();
  // A selection within one line is what the user looks for.
  int start = 0, end = 0;
  GetSelection(start, end);
  if (start != end) {
    const int from = std::min(start, end), to = std::max(start, end);
    const std::string piece = GetText().str().substr((size_t)from, (size_t)(to - from));
    // A selection over several lines leaves the remembered text in the field.
    if (piece.find('\n') == std::string::npos) search.text = CString(piece.c_str());
  }
  // Declared before the dialog so that it is destroyed after it, and still in force while the
  // message box below is open.
  CDialogScope scope(*this);
  CFindDialog dialog(search);
  if (dialog.DoModal() != IDOK || dialog.m_search.text.IsEmpty()) return;
  if (!FindText(dialog.m_search)) {
    const std::string message = "Cannot find the string '" + dialog.m_search.text.str() + "'.";
    AfxMessageBox(message.c_str(), MB_ICONINFORMATION);
  }
}

void CMultiLineEditor::ShowReplaceDialog() {
  CDialogScope scope(*this);
  CReplaceDialog dialog(*this, GetLastSearch());
  dialog.DoModal();
}

void CMultiLineEditor::ShowGoToLineDialog() {
  CDialogScope scope(*this);
  CGoToLineDialog dialog(GetLineCount(), LineOfOffset(GetCaret()) + 1);
  if (dialog.DoModal() == IDOK) GoToLine(dialog.m_line - 1);
}

// Returns true when the key was used up, even without effect, such as Ctrl+3 when no line has
// bookmark 3.
bool CMultiLineEditor::OnEditorKey(int key, bool shift, bool control) {
  if (control && key >= '0' && key <= '9') {
    if (shift)
      ToggleBookmark(key - '0');
    else
      GoToBookmark(key - '0');
    return true;
  }
  switch (key) {
    case kKeyF2:
      if (control && shift)
        ClearBookmarks();
      else if (control)
        ToggleBookmark(-1);
      else
        GoToNextBookmark(shift);
      return true;
    case kKeyF3:
      if (control) return false;
      FindAgain(shift);
      return true;
    default:
      break;
  }
  // From here on only Ctrl without Shift counts; the digits and F2 and F3, which give Shift a
  // meaning of their own, have returned above.
  if (!control || shift) return false;
  switch (key) {
    case 'F':
      ShowFindDialog();
      return true;
    case 'H':
      ShowReplaceDialog();
      return true;
    case 'G':
      ShowGoToLineDialog();
      return true;
    default:
      return false;
  }
}
