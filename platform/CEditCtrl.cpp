/*
 * Keeps a single-line or multi-line text with selection, undo, scrolling and drawing in one child
 * window. The text is a byte string read as code page 1252, so one byte is one character and the
 * positions used throughout are plain byte offsets. Keys enter through WindowProc, become commands
 * in OnKeyDown or characters in OnChar, and edits pass through Replace, which records them for
 * undo before it changes m_text. Changed then rebuilds m_lines, brings the caret into view and
 * reports to OnTextChanged. Measuring, hit testing and painting rely on m_lines, so it must be
 * rebuilt whenever the text, the font or the width changes.
 */
#include "platform/CEditCtrl.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/codepage.h"
#include "platform/detail/CWidgetFont.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"

namespace {

// The inset of the text at left and right. PosFromChar adds it and PositionAt takes it off, so
// they must agree on it.
constexpr float kMargin = 2;
constexpr UINT kBlinkMs = 500;
constexpr UINT kDragScrollMs = 50;
constexpr int kWheelLines = 3;
constexpr int kIBeamCursor = 32513;
// The text an undo history may hold before its oldest edits go; the newest edit is
// kept whatever its size.
constexpr size_t kHistoryBytes = 8u << 20;
constexpr char16_t kMaskCharacter = 0x25CF;  // black circle
constexpr Gdiplus::ARGB kSelectionBack = 0xFF3399FF, kSelectionText = 0xFFFFFFFF;
enum : int {
  VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
  VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_APPS = 0x5D, VK_F10 = 0x79
};

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

CEditCtrl::CEditCtrl() = default;

// Virtual calls made from here stop at CEditCtrl, so overrides in a subclass no longer see
// messages sent during this Destroy.
CEditCtrl::~CEditCtrl() { Destroy(); }

// Makes the native window for an object that may already hold text and a font; it refuses when a
// window already exists.
bool CEditCtrl::Create(DWORD style, const Gdiplus::Rect& rect, CX11Window* parent, UINT id) {
  if (IsCreated()) return false;
  m_style = style;
  m_id = id;
  m_parent = parent;
  // A font set earlier is kept. Otherwise its height follows the box, so a height of 21 gives 19,
  // and never less than 8.
  if (!m_font) m_font = std::make_unique<qm::detail::CWidgetFont>("Arial", (float)std::max(rect.Height - 2, 8), 0);
  const qm::x11::Window under = parent ? parent->GetWindowId() : 0;
  if (!CreateEx(EX11WindowKind::Child, under, rect.X, rect.Y, std::max(rect.Width, 1), std::max(rect.Height, 1)))
    return false;
  // Wrapping needs the client width, so the lines can only be laid out once the window exists.
  Layout();
  SetCursor(kIBeamCursor);
  if (style & WS_VISIBLE) Show(true);
  return true;
}

// ---- text ----

std::u16string CEditCtrl::Shown(int start, int end) const {
  if (end <= start) return {};
  // Each byte becomes one mask character. Measuring, hit testing and drawing get their text from
  // here, so caret positions match the masked picture and not the real letters.
  if (m_style & ES_PASSWORD) return std::u16string((size_t)(end - start), kMaskCharacter);
  return qm::Cp1252ToUtf16(std::string_view(m_text).substr((size_t)start, (size_t)(end - start)));
}

// Replaces everything and starts afresh: text beyond m_limit is cut off, the caret goes to 0, and
// the undo history is dropped because its offsets belong to the old text. OnTextChanged runs for
// this too.
void CEditCtrl::SetWindowText(const std::string& text) {
  std::string given = text;
  if ((int)given.size() > m_limit) given.resize((size_t)m_limit);
  m_text = given;
  m_anchor = m_caret = 0;
  EmptyUndoBuffer();
  m_firstLine = 0;
  m_scrollX = 0;
  Changed(true);
}

void CEditCtrl::GetSel(int& start, int& end) const {
  start = std::min(m_anchor, m_caret);
  end = std::max(m_anchor, m_caret);
}

// A negative start only drops the selection at the caret, and a negative or too large end means
// the end of the text, so (0, -1) selects all. The caret goes to end, even when that lies before
// start.
void CEditCtrl::SetSel(int start, int end, bool noScroll) {
  const int length = (int)m_text.size();
  if (start < 0) {
    m_anchor = m_caret;
  } else {
    if (end < 0 || end > length) end = length;
    m_anchor = std::min(start, length);
    m_caret = end;
  }
  // Ends the typing run, so that what is typed next becomes an undo step of its own.
  m_typingRun = false;
  if (!noScroll) ScrollCaret();
  Invalidate();
}

void CEditCtrl::ReplaceSel(const std::string& text, bool canUndo) {
  int start = 0, end = 0;
  GetSel(start, end);
  Replace(start, end, text, canUndo ? EEditKind::Command : EEditKind::Unrecorded);
}

bool CEditCtrl::ReplaceRange(int start, int end, const std::string& text, int selStart, int selEnd) {
  const int length = (int)m_text.size();
  start = std::clamp(start, 0, length);
  end = std::clamp(end, 0, length);
  if (end < start) std::swap(start, end);
  m_typingRun = false;
  // Negative positions are raised to 0 because Replace reads a negative one as "behind the
  // inserted text".
  return Replace(start, end, text, EEditKind::Command, std::max(selStart, 0), std::max(selEnd, 0));
}

// Read-only stops the user's edits, undo and redo. ReplaceSel, ReplaceRange and SetWindowText do
// not test it and still change the text.
void CEditCtrl::SetReadOnly(bool readOnly) {
  m_style = readOnly ? (m_style | ES_READONLY) : (m_style & ~ES_READONLY);
  Invalidate();
}

void CEditCtrl::SetUndoLevels(int levels) {
  m_undoLevels = std::max(levels, 1);
  EmptyUndoBuffer();
}

// There are two kinds of undo: a stack of edit groups when HasHistory is true, otherwise one
// snapshot in m_undo.
bool CEditCtrl::CanUndo() const { return HasHistory() ? !m_done.empty() : m_undo.valid; }

// Only StepHistory fills m_undone. With the single snapshot this stays false, and a second Undo
// does the work of a redo.
bool CEditCtrl::CanRedo() const { return !m_undone.empty(); }

// The stacks and the byte count must be cleared together, since m_historyBytes is the sum over the
// groups in both stacks.
void CEditCtrl::EmptyUndoBuffer() {
  m_undo.valid = false;
  m_undo.text.clear();
  m_done.clear();
  m_undone.clear();
  m_historyBytes = 0;
  m_typingRun = false;
}

// Must run before m_text changes: it reads the text about to be removed and the selection to
// return to on undo.
void CEditCtrl::RecordEdit(int start, int end, const std::string& text, bool typing) {
  // A new edit makes the undone groups unreachable, so they go, and their bytes come off the
  // total.
  for (const EditGroup& group : m_undone) m_historyBytes -= group.bytes;
  m_undone.clear();
  // Typing joins the newest group only if the edit before it was typing as well; anything else
  // opens a new group, that is, a new undo step.
  if (!(typing && m_typingRun && !m_done.empty())) {
    EditGroup group;
    group.anchorBefore = m_anchor;
    group.caretBefore = m_caret;
    m_done.push_back(std::move(group));
  }
  m_typingRun = typing;
  // Only what differs is kept: a whole text given anew costs its changed middle.
  const std::string_view removed = std::string_view(m_text).substr((size_t)start, (size_t)(end - start));
  // Head and tail count the equal characters at both ends. Replacing "abcdef" with "abXdef" gives
  // head 2 and tail 3, so only "c" and "X" are stored, at start + 2.
  size_t head = 0, tail = 0;
  while (head < removed.size() && head < text.size() && removed[head] == text[head]) ++head;
  // Bounding the tail by what the head left over keeps the two from overlapping: for "aa" to "aaa"
  // the head takes 2, the tail 0, and one "a" is inserted.
  while (tail < removed.size() - head && tail < text.size() - head &&
         removed[removed.size() - 1 - tail] == text[text.size() - 1 - tail])
    ++tail;
  // With identical text the group stays without edits and still carries the selection before and
  // after.
  if (head + tail == removed.size() && head + tail == text.size()) return;
  TextEdit edit{start + (int)head, std::string(removed.substr(head, removed.size() - head - tail)),
                text.substr(head, text.size() - head - tail)};
  EditGroup& group = m_done.back();
  const size_t bytes = edit.removed.size() + edit.inserted.size() + sizeof(TextEdit);
  // An insertion that starts where the last one ended is appended to it: "ab" at 5 followed by "c"
  // at 7 becomes "abc" at 5.
  TextEdit* last = group.edits.empty() ? nullptr : &group.edits.back();
  // A run of typing grows one insertion.
  if (last && last->removed.empty() && edit.removed.empty() && last->at + (int)last->inserted.size() == edit.at)
    last->inserted += edit.inserted;
  else
    group.edits.push_back(std::move(edit));
  // Both counts must grow by the same amount, because TrimHistory and the clearing of m_undone
  // later subtract group.bytes from the total.
  group.bytes += bytes;
  m_historyBytes += bytes;
}

// Drops groups from the oldest end until both the level limit and the byte limit hold, but always
// leaves one, so the latest edit can be undone however large it is.
void CEditCtrl::TrimHistory() {
  while (m_done.size() > 1 && ((int)m_done.size() > m_undoLevels || m_historyBytes > kHistoryBytes)) {
    m_historyBytes -= m_done.front().bytes;
    m_done.pop_front();
  }
}

// Stores the whole text once per typing run. Later characters of the run leave the snapshot alone,
// so one Undo takes back the entire run.
void CEditCtrl::RecordUndo(bool typing) {
  if (!(typing && m_typingRun && m_undo.valid)) {
    m_undo.valid = true;
    m_undo.text = m_text;
    m_undo.selStart = m_anchor;
    m_undo.selEnd = m_caret;
  }
  m_typingRun = typing;
}

// The place where user edits and both replace calls change the text. It needs 0 <= start <= end <=
// the text's length and does not check this; callers clamp or take the range from GetSel. Returns
// false when nothing would change hands.
bool CEditCtrl::Replace(int start, int end, const std::string& given, EEditKind kind, int anchorAfter,
                        int caretAfter) {
  std::string text = given;
  // Room counts the range about to go as free: with a limit of 7 and six characters all selected,
  // seven may be inserted.
  const int room = m_limit - ((int)m_text.size() - (end - start));
  // A text already longer than the limit makes room negative, which counts as none.
  if ((int)text.size() > room) text.resize((size_t)std::max(room, 0));
  if (text.empty() && start == end) return false;
  const bool recorded = kind != EEditKind::Unrecorded;
  // An unrecorded change would leave stored offsets pointing at the wrong text, so the whole
  // history is given up.
  if (!recorded)
    EmptyUndoBuffer();
  else if (HasHistory())
    RecordEdit(start, end, text, kind == EEditKind::Typing);
  else
    RecordUndo(kind == EEditKind::Typing);
  m_text.replace((size_t)start, (size_t)(end - start), text);
  const int length = (int)m_text.size();
  // A negative caretAfter puts the caret behind the inserted text, and a negative anchorAfter then
  // leaves nothing selected.
  m_caret = caretAfter < 0 ? start + (int)text.size() : std::min(caretAfter, length);
  m_anchor = anchorAfter < 0 ? m_caret : std::min(anchorAfter, length);
  // The group made by RecordEdit is still the newest, so it receives the final selection here, for
  // redo, before old groups are trimmed.
  if (recorded && HasHistory()) {
    m_done.back().anchorAfter = m_anchor;
    m_done.back().caretAfter = m_caret;
    TrimHistory();
  }
  Changed(true);
  return true;
}

// Each edit's offset counts in the text as the edits before it left it, so undo has to walk the
// group backwards and redo forwards. A false return may come after some edits were already
// applied.
bool CEditCtrl::ApplyGroup(const EditGroup& group, bool forward) {
  const int count = (int)group.edits.size();
  for (int i = 0; i < count; ++i) {
    const TextEdit& edit = group.edits[(size_t)(forward ? i : count - 1 - i)];
    const std::string& from = forward ? edit.removed : edit.inserted;
    const std::string& to = forward ? edit.inserted : edit.removed;
    // Every change of the text passes through the history, so this holds; should it
    // not, the history is dropped rather than the text garbled further.
    if (edit.at < 0 || (size_t)edit.at + from.size() > m_text.size() ||
        m_text.compare((size_t)edit.at, from.size(), from) != 0)
      return false;
    m_text.replace((size_t)edit.at, from.size(), to);
  }
  return true;
}

// Takes the newest group off one stack, applies it and puts it on the other. The byte total stays
// the same, as it covers both stacks.
bool CEditCtrl::StepHistory(bool forward) {
  std::deque<EditGroup>& source = forward ? m_undone : m_done;
  std::deque<EditGroup>& target = forward ? m_done : m_undone;
  if (source.empty() || IsReadOnly()) return false;
  EditGroup group = std::move(source.back());
  source.pop_back();
  const bool applied = ApplyGroup(group, forward);
  const int length = (int)m_text.size();
  // The selection is restored from the side of the edit being returned to, clamped in case the
  // group could not be applied in full.
  m_anchor = std::min(forward ? group.anchorAfter : group.anchorBefore, length);
  m_caret = std::min(forward ? group.caretAfter : group.caretBefore, length);
  if (applied)
    target.push_back(std::move(group));
  else
    EmptyUndoBuffer();
  m_typingRun = false;
  Changed(true);
  return applied;
}

bool CEditCtrl::Redo() { return HasHistory() && StepHistory(true); }

bool CEditCtrl::Undo() {
  if (HasHistory()) return StepHistory(false);
  if (!m_undo.valid || IsReadOnly()) return false;
  // Text and selection are swapped with the snapshot and not just copied back, so the next Undo
  // brings the undone state back.
  std::swap(m_undo.text, m_text);
  const int anchor = m_anchor, caret = m_caret;
  m_anchor = std::min(m_undo.selStart, (int)m_text.size());
  m_caret = std::min(m_undo.selEnd, (int)m_text.size());
  m_undo.selStart = anchor;
  m_undo.selEnd = caret;
  m_typingRun = false;
  Changed(true);
  return true;
}

void CEditCtrl::Copy() {
  int start = 0, end = 0;
  GetSel(start, end);
  // A password does not leave its box.
  if (start == end || (m_style & ES_PASSWORD)) return;
  qm::SetClipboardText(this, m_text.substr((size_t)start, (size_t)(end - start)));
}

void CEditCtrl::Cut() {
  // Copy refuses a password, so without this test Cut would delete the selection with nothing on
  // the clipboard.
  if (IsReadOnly() || (m_style & ES_PASSWORD)) return;
  Copy();
  Clear();
}

void CEditCtrl::Clear() {
  if (IsReadOnly()) return;
  int start = 0, end = 0;
  GetSel(start, end);
  if (start != end) Replace(start, end, std::string(), false);
}

void CEditCtrl::Paste() {
  if (IsReadOnly()) return;
  std::string text;
  if (!qm::GetClipboardText(this, text)) return;
  if (!IsMultiLine()) {
    // One line: what comes before the first line break.
    const size_t cut = text.find_first_of("\r\n");
    // "ab\r\ncd" is pasted as "ab". If the clipboard starts with a break, nothing is inserted and
    // the selection is just removed.
    if (cut != std::string::npos) text.resize(cut);
  }
  ReplaceSel(text, true);
}

// ---- looks ----

void CEditCtrl::SetEditFont(const std::string& face, float pixelHeight, int style) {
  if (pixelHeight <= 0) pixelHeight = (float)std::max(GetClientRect().Height - 2, 8);
  m_font = std::make_unique<qm::detail::CWidgetFont>(face, pixelHeight, style);
  // False keeps OnTextChanged quiet, as the text is the same. It also skips the layout, which is
  // therefore called next, because wrap points depend on glyph widths.
  Changed(false);
  Layout();
  Invalidate();
}

void CEditCtrl::SetTextColour(Gdiplus::ARGB colour) {
  m_textColour = colour;
  Invalidate();
}

void CEditCtrl::SetBackColour(Gdiplus::ARGB colour) {
  m_backColour = colour;
  Invalidate();
}

// Never less than 1, since PositionAt and ScrollCaret divide by it; 16 stands in when there is no
// font.
float CEditCtrl::LineHeight() const { return m_font ? std::max(m_font->GetPixelHeight(), 1.0f) : 16.0f; }

// A single line is centred vertically: with a client height of 21 and a line height of 13 it
// starts at 4. Text taller than the box starts at 0.
float CEditCtrl::TextTop() const {
  if (IsMultiLine()) return 1;
  return std::max(0.0f, ((float)GetClientRect().Height - LineHeight()) / 2);
}

// Rebuilds m_lines as start and end offsets without the line breaks: "ab\r\ncd" gives 0-2 and 4-6.
// An empty text, or one ending in a break, still gets a final empty line, so at least one line
// exists afterwards.
void CEditCtrl::Layout() {
  m_lines.clear();
  const float room = (float)GetClientRect().Width - 2 * kMargin;
  size_t at = 0;
  for (;;) {
    size_t breakAt = IsMultiLine() ? m_text.find('\n', at) : std::string::npos;
    size_t end = breakAt == std::string::npos ? m_text.size() : breakAt;
    const size_t next = breakAt == std::string::npos ? std::string::npos : breakAt + 1;
    if (breakAt != std::string::npos && end > at && m_text[end - 1] == '\r') --end;
    // Without a font or any width there is nothing to wrap by, so each paragraph stays one line.
    if (!Wraps() || !m_font || room <= 0) {
      m_lines.push_back({(int)at, (int)end});
    } else {
      // Greedy wrapping at spaces; a word longer than the line breaks where it must.
      const std::vector<float> widths = m_font->PrefixWidths(Shown((int)at, (int)end));
      // widths[n] is the width of the first n characters from at, so the difference of two entries
      // measures any stretch without asking the font again.
      size_t start = at;
      while (true) {
        size_t fit = start;
        while (fit < end && widths[fit + 1 - at] - widths[start - at] <= room) ++fit;
        if (fit >= end) {
          m_lines.push_back({(int)start, (int)end});
          break;
        }
        // Steps back to just behind the last space that fits. If "one two" has room for "one t",
        // fit is 5 and cut 4, giving the lines "one " and "two".
        size_t cut = fit;
        while (cut > start && m_text[cut - 1] != ' ') --cut;
        // At least one character is taken even when it is wider than the line; otherwise start
        // would never advance and the loop would not end.
        if (cut == start) cut = std::max(fit, start + 1);
        m_lines.push_back({(int)start, (int)cut});
        start = cut;
      }
    }
    if (next == std::string::npos) break;
    at = next;
  }
  // The text may have become shorter, so the first visible line is pulled back into the list.
  m_firstLine = std::clamp(m_firstLine, 0, std::max((int)m_lines.size() - 1, 0));
}

Gdiplus::Point CEditCtrl::PosFromChar(int position) const {
  position = std::clamp(position, 0, (int)m_text.size());
  const int row = m_lines.empty() ? 0 : LineOf(position);
  return Gdiplus::Point{(int)std::lround(kMargin - m_scrollX + XOf(position)),
                        (int)std::lround(TextTop() + (float)(row - m_firstLine) * LineHeight())};
}

// A position inside a line break belongs to the line before it, and one at a wrap point to the
// line that starts there. Returns -1 when there are no lines, which callers have to test for.
int CEditCtrl::LineOf(int position) const {
  for (size_t i = 0; i + 1 < m_lines.size(); ++i)
    if (position < m_lines[i + 1].start) return (int)i;
  return (int)m_lines.size() - 1;
}

float CEditCtrl::XOf(int position) const {
  if (!m_font || m_lines.empty()) return 0;
  const Line& line = m_lines[(size_t)LineOf(position)];
  // A position between '\r' and '\n' lies beyond line.end and is measured as the end of the line.
  const int end = std::min(position, line.end);
  return end > line.start ? m_font->Width(Shown(line.start, end)) : 0.0f;
}

int CEditCtrl::PositionAt(int x, int y) const {
  if (m_lines.empty()) return 0;
  // floor is needed for points above the text: a plain cast would turn -0.5 into row 0, while this
  // gives -1, the row above, before the clamp.
  int row = m_firstLine + (int)std::floor(((float)y - TextTop()) / LineHeight());
  row = std::clamp(row, 0, (int)m_lines.size() - 1);
  const Line& line = m_lines[(size_t)row];
  const float target = (float)x - kMargin + m_scrollX;
  if (!m_font) return line.start;
  const std::vector<float> widths = m_font->PrefixWidths(Shown(line.start, line.end));
  int best = line.start;
  float bestDistance = 1e30f;
  // Picks the nearest gap between characters, so a click on the right half of a letter puts the
  // caret behind it.
  for (size_t i = 0; i < widths.size(); ++i) {
    const float distance = std::fabs(widths[i] - target);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = line.start + (int)i;
    }
  }
  return best;
}

// Scrolls the view only; the caret stays where it is and may end up out of sight.
void CEditCtrl::SetFirstVisibleLine(int line) {
  const int first = std::clamp(line, 0, std::max((int)m_lines.size() - 1, 0));
  if (first == m_firstLine) return;
  m_firstLine = first;
  Invalidate();
}

// Moves the view just far enough vertically to hold the caret's row. Needs m_lines to be up to
// date.
void CEditCtrl::ScrollCaret() {
  if (m_lines.empty()) return;
  const Gdiplus::Rect client = GetClientRect();
  const int row = LineOf(m_caret);
  const int visible = std::max(1, (int)((float)(client.Height - 1) / LineHeight()));
  if (row < m_firstLine) m_firstLine = row;
  if (row >= m_firstLine + visible) m_firstLine = row - visible + 1;
  if (Wraps()) {
    m_scrollX = 0;
    return;
  }
  const float x = XOf(m_caret);
  const float room = (float)client.Width - 2 * kMargin - 1;
  if (x < m_scrollX) m_scrollX = std::max(0.0f, x - room / 4);
  // Scrolls a quarter of the width further than needed, so that typing at the edge does not scroll
  // on every character. With room 100 and the caret at 130, the offset becomes 55 and the caret
  // appears at 75.
  if (x > m_scrollX + room) m_scrollX = x - room + room / 4;
  if (m_scrollX < 0) m_scrollX = 0;
}

// The order matters: ScrollCaret looks the caret up in m_lines, so Layout goes first.
// OnTextChanged comes last because an override may read the control or set its text again.
void CEditCtrl::Changed(bool textChanged) {
  if (textChanged) Layout();
  ScrollCaret();
  ResetBlink();
  Invalidate();
  if (textChanged) OnTextChanged();
}

// The caret is made visible at once, so it does not vanish while the user types or moves it. The
// timer runs only with the focus.
void CEditCtrl::ResetBlink() {
  m_caretOn = true;
  if (HasFocus() && GetSafeHwnd()) SetTimer(GetSafeHwnd(), kEditCaretTimer, kBlinkMs, nullptr);
}

void CEditCtrl::Paint() {
  CPaintDC dc(this);
  Gdiplus::Graphics* g = dc.GetGraphics();
  if (!g) return;
  const Gdiplus::Rect client = GetClientRect();
  Gdiplus::SolidBrush back(m_backColour);
  g->FillRectangle(&back, Gdiplus::RectF{0, 0, (float)client.Width, (float)client.Height});
  if (!m_font || !m_font->IsUsable()) return;
  int selStart = 0, selEnd = 0;
  GetSel(selStart, selEnd);
  // The selection shows while the box has the focus.
  if (!HasFocus()) selStart = selEnd = 0;
  const float lineHeight = LineHeight();
  float y = TextTop();
  std::vector<TextRun> runs;
  // Starts at the first visible line and stops at the first that begins below the box; a line cut
  // by the bottom edge is still drawn.
  for (size_t i = (size_t)m_firstLine; i < m_lines.size() && y < (float)client.Height; ++i, y += lineHeight) {
    const Line& line = m_lines[i];
    const float left = kMargin - m_scrollX;
    runs.clear();
    // GetLineRuns may fill runs with coloured stretches and return a background for the whole
    // line. Zero alpha means no fill, and no runs means the plain text colour.
    const Gdiplus::ARGB lineBack = GetLineRuns((int)i, line.start, line.end, runs);
    if (lineBack >> 24) {
      Gdiplus::SolidBrush fill(lineBack);
      g->FillRectangle(&fill, Gdiplus::RectF{0, y, (float)client.Width, lineHeight});
    }
    if (runs.empty()) m_font->Draw(g, Shown(line.start, line.end), left, y, m_textColour);
    for (const TextRun& run : runs) {
      // Runs are cut to the line, so one that reaches beyond it cannot draw text of a neighbouring
      // line.
      const int from = std::clamp(run.start, line.start, line.end), to = std::clamp(run.end, from, line.end);
      if (from == to) continue;
      const float x0 = left + m_font->Width(Shown(line.start, from));
      if (run.back >> 24) {
        const float x1 = left + m_font->Width(Shown(line.start, to));
        Gdiplus::SolidBrush fill(run.back);
        g->FillRectangle(&fill, Gdiplus::RectF{x0, y, x1 - x0, lineHeight});
      }
      m_font->Draw(g, Shown(from, to), x0, y, run.text);
    }
    // The selected part is painted over the finished line, so its colours win over those of the
    // runs.
    const int from = std::max(selStart, line.start), to = std::min(selEnd, line.end);
    if (from < to) {
      const float x0 = left + m_font->Width(Shown(line.start, from));
      const float x1 = left + m_font->Width(Shown(line.start, to));
      Gdiplus::SolidBrush highlight(kSelectionBack);
      g->FillRectangle(&highlight, Gdiplus::RectF{x0, y, x1 - x0, lineHeight});
      m_font->Draw(g, Shown(from, to), x0, y, kSelectionText);
    }
  }
  if (HasFocus() && m_caretOn && !m_lines.empty()) {
    const int row = LineOf(m_caret);
    if (row >= m_firstLine) {
      const float cx = kMargin - m_scrollX + XOf(m_caret);
      const float cy = TextTop() + (float)(row - m_firstLine) * lineHeight;
      Gdiplus::Pen caret(m_textColour, 1);
      g->DrawLine(&caret, cx, cy, cx, cy + lineHeight - 1);
    }
  }
}

// ---- input ----

void CEditCtrl::MoveCaret(int position, bool extend) {
  // Callers may pass positions just outside the text, such as -1 from the Left key at the start;
  // the clamp makes them harmless.
  m_caret = std::clamp(position, 0, (int)m_text.size());
  // Without extend the anchor follows the caret, which drops the selection; with it the anchor
  // stays as the fixed end.
  if (!extend) m_anchor = m_caret;
  m_typingRun = false;
  ScrollCaret();
  ResetBlink();
  Invalidate();
}

// Skips spaces first and then the word: in "ab cd  " it goes from 7 to 3. WordRight skips the word
// first, so from 0 it also lands on 3, the start of the next word.
int CEditCtrl::WordLeft(int position) const {
  while (position > 0 && IsSpace(m_text[(size_t)position - 1])) --position;
  while (position > 0 && !IsSpace(m_text[(size_t)position - 1])) --position;
  return position;
}

int CEditCtrl::WordRight(int position) const {
  const int length = (int)m_text.size();
  while (position < length && !IsSpace(m_text[(size_t)position])) ++position;
  while (position < length && IsSpace(m_text[(size_t)position])) ++position;
  return position;
}

// Returns true when the key was used up. On false WindowProc goes on to turn the key into a
// character.
bool CEditCtrl::OnKeyDown(int key) {
  const bool shift = IsKeyDown(VK_SHIFT), control = IsKeyDown(VK_CONTROL);
  const int length = (int)m_text.size();
  const int row = m_lines.empty() ? 0 : LineOf(m_caret);
  auto vertical = [&](int rows) {
    if (!IsMultiLine() || m_lines.empty()) return;
    const int target = std::clamp(row + rows, 0, (int)m_lines.size() - 1);
    const float x = kMargin + XOf(m_caret) - m_scrollX;
    // Aims at the middle of the target row at the caret's present x. The row may lie outside the
    // view, even above it, since PositionAt counts from m_firstLine in both directions.
    const int y = (int)(TextTop() + ((float)(target - m_firstLine) + 0.5f) * LineHeight());
    MoveCaret(PositionAt((int)x, y), shift);
  };
  const int pageRows = std::max(1, (int)((float)GetClientRect().Height / LineHeight()));
  switch (key) {
    case VK_LEFT: {
      int to = control ? WordLeft(m_caret) : m_caret - 1;
      // "\r\n" counts as one step: in "ab\r\ncd" Left from 4 first gives 3 and then 2, so the
      // caret does not stop inside the break.
      if (!control && to > 0 && m_text[(size_t)to] == '\n' && m_text[(size_t)to - 1] == '\r') --to;
      // With a selection and neither Shift nor Ctrl, the arrow goes to that edge of the selection
      // and not one character on.
      if (!shift && !control && m_anchor != m_caret) to = std::min(m_anchor, m_caret);
      MoveCaret(to, shift);
      return true;
    }
    case VK_RIGHT: {
      int to = control ? WordRight(m_caret) : m_caret + 1;
      if (!control && m_caret < length && m_text[(size_t)m_caret] == '\r' && to < length && m_text[(size_t)to] == '\n')
        ++to;
      if (!shift && !control && m_anchor != m_caret) to = std::max(m_anchor, m_caret);
      MoveCaret(to, shift);
      return true;
    }
    case VK_UP:
      vertical(-1);
      return true;
    case VK_DOWN:
      vertical(1);
      return true;
    case VK_PRIOR:
      vertical(-pageRows);
      return true;
    case VK_NEXT:
      vertical(pageRows);
      return true;
    case VK_HOME:
      MoveCaret(control || m_lines.empty() ? 0 : m_lines[(size_t)row].start, shift);
      return true;
    case VK_END:
      MoveCaret(control || m_lines.empty() ? length : m_lines[(size_t)row].end, shift);
      return true;
    case VK_DELETE:
      if (shift) {
        Cut();
      } else if (!IsReadOnly()) {
        int start = 0, end = 0;
        GetSel(start, end);
        // With nothing selected the character behind the caret goes, and a "\r\n" pair goes as a
        // whole, so that no lone '\n' is left behind.
        if (start == end && end < length) end += (m_text[(size_t)end] == '\r' && end + 1 < length &&
                                                  m_text[(size_t)end + 1] == '\n')
                                                     ? 2
                                                     : 1;
        if (start != end) Replace(start, end, std::string(), false);
      }
      return true;
    case VK_INSERT:
      if (control) Copy();
      if (shift) Paste();
      return control || shift;
    case VK_APPS:
      // (-1, -1) is the Win32 mark for a menu asked for by key and not by pointer. The call is
      // virtual, so a subclass can answer it.
      WindowProc(WM_CONTEXTMENU, 0, PointParam(-1, -1));
      return true;
    case VK_F10:
      if (!shift) return false;
      WindowProc(WM_CONTEXTMENU, 0, PointParam(-1, -1));
      return true;
    default:
      break;
  }
  if (control && !IsKeyDown(VK_MENU)) {
    switch (key) {
      case 'A':
        SetSel(0, -1);
        return true;
      case 'C':
        Copy();
        return true;
      case 'X':
        Cut();
        return true;
      case 'V':
        Paste();
        return true;
      case 'Z':
        // Without the history stack Shift+Ctrl+Z is the same as Ctrl+Z, whose snapshot swap goes
        // back and forth.
        if (shift && HasHistory())
          Redo();
        else
          Undo();
        return true;
      case 'Y':
        if (!HasHistory()) break;
        Redo();
        return true;
      default:
        break;
    }
  }
  return false;
}

void CEditCtrl::OnChar(int character) {
  if (IsReadOnly()) return;
  int start = 0, end = 0;
  GetSel(start, end);
  switch (character) {
    case VK_BACK:
      // A selection is removed as it is. Otherwise the range grows backwards by one character, or
      // by two over a "\r\n" pair.
      if (start == end && start > 0) {
        start -= (start > 1 && m_text[(size_t)start - 1] == '\n' && m_text[(size_t)start - 2] == '\r') ? 2 : 1;
      }
      if (start != end) Replace(start, end, std::string(), false);
      return;
    case VK_RETURN:
      // Breaks are stored as "\r\n", the pair that the caret and delete code treats as one.
      if (IsMultiLine()) Replace(start, end, "\r\n", false);
      return;
    case VK_TAB:
      if (IsMultiLine()) Replace(start, end, "\t", true);
      return;
    default:
      // Control characters, 127 and values that do not fit in one byte are dropped, because the
      // text holds one byte per character.
      if (character >= 32 && character != 127 && character < 256)
        Replace(start, end, std::string(1, (char)character), true);
      return;
  }
}

void CEditCtrl::OnButtonDown(int x, int y, bool extend, bool twice) {
  if (!HasFocus()) SetFocus();
  // Taking the focus can run other code that destroys this control, so it is tested again before
  // going on.
  if (!IsCreated()) return;
  const int at = PositionAt(x, y);
  if (twice) {
    int start = at, end = at;
    while (start > 0 && !IsSpace(m_text[(size_t)start - 1])) --start;
    while (end < (int)m_text.size() && !IsSpace(m_text[(size_t)end])) ++end;
    // The anchor is set first and MoveCaret then extends from it, which selects the word from
    // start to end.
    m_anchor = start;
    MoveCaret(end, true);
    return;
  }
  MoveCaret(at, extend);
  m_selecting = true;
  SetCapture();
}

void CEditCtrl::OnPointerMove(int x, int y) {
  // The position is kept because the scroll timer uses it while the pointer rests outside the box
  // and sends no moves.
  m_dragX = x;
  m_dragY = y;
  if (!m_selecting) return;
  const Gdiplus::Rect client = GetClientRect();
  const bool outside = x < 0 || y < 0 || x >= client.Width || y >= client.Height;
  if (outside && GetSafeHwnd())
    SetTimer(GetSafeHwnd(), kEditScrollTimer, kDragScrollMs, nullptr);
  else if (GetSafeHwnd())
    KillTimer(GetSafeHwnd(), kEditScrollTimer);
  MoveCaret(PositionAt(x, y), true);
}

// Passes window messages to the handlers above. Characters and menu requests made here go through
// WindowProc again, so an override such as CColourField's can stop them.
LRESULT CEditCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      // A new width can move the wrap points, so the lines are rebuilt before the caret is looked
      // up in them.
      Layout();
      ScrollCaret();
      Invalidate();
      return 0;
    case WM_SETFOCUS:
      ResetBlink();
      Invalidate();
      return 0;
    case WM_KILLFOCUS:
      if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kEditCaretTimer);
      Invalidate();
      return 0;
    case WM_TIMER:
      if (wParam == kEditCaretTimer) {
        m_caretOn = !m_caretOn;
        Invalidate();
      } else if (wParam == kEditScrollTimer && m_selecting) {
        // Beyond an edge the view keeps following the pointer.
        const Gdiplus::Rect client = GetClientRect();
        // Each tick moves the caret one row past its present one, and MoveCaret then scrolls the
        // view after it.
        int row = LineOf(m_caret);
        if (m_dragY < 0) --row;
        if (m_dragY >= client.Height) ++row;
        if (IsMultiLine() && !m_lines.empty() && row >= 0 && row < (int)m_lines.size()) {
          const int at = m_dragX < 0 ? m_lines[(size_t)row].start
                         : m_dragX >= client.Width ? m_lines[(size_t)row].end
                                                    : PositionAt(m_dragX, (int)(TextTop() + ((float)(row - m_firstLine) + 0.5f) * LineHeight()));
          MoveCaret(at, true);
        } else if (!IsMultiLine()) {
          // A single line scrolls sideways by one character per tick.
          MoveCaret(m_dragX < 0 ? m_caret - 1 : m_dragX >= client.Width ? m_caret + 1 : m_caret, true);
        }
      }
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const int key = (int)wParam;
      // Commands are tried first; only a key that OnKeyDown leaves alone can become a character.
      // System keys stop here either way.
      if (OnKeyDown(key)) return 0;
      if (message == WM_SYSKEYDOWN) return 0;
      int character = 0;
      // Ctrl+Backspace becomes 127, which OnChar ignores, so it deletes nothing.
      if (key == VK_BACK)
        character = IsKeyDown(VK_CONTROL) ? 127 : VK_BACK;
      else if (key == VK_RETURN || key == VK_TAB || key == VK_ESCAPE)
        character = key;
      else if (!IsKeyDown(VK_CONTROL))
        character = TranslateVirtualKey(key);
      // The character goes through the window procedure, where subclasses see it.
      if (character) WindowProc(WM_CHAR, (WPARAM)character, lParam);
      return 0;
    }
    case WM_CHAR:
      OnChar((int)wParam);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown(PointParamX(lParam), PointParamY(lParam), (wParam & MK_SHIFT) != 0, message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      OnPointerMove(PointParamX(lParam), PointParamY(lParam));
      return 0;
    case WM_LBUTTONUP:
      m_selecting = false;
      if (GetSafeHwnd()) KillTimer(GetSafeHwnd(), kEditScrollTimer);
      ReleaseCapture();
      return 0;
    // The capture can be lost without a button release; the drag then has to end, or later moves
    // would go on selecting.
    case WM_CAPTURECHANGED:
      m_selecting = false;
      return 0;
    case WM_RBUTTONUP: {
      // WM_CONTEXTMENU carries screen coordinates, while the button message has client ones.
      const Gdiplus::Point screen = ClientToScreen(Gdiplus::Point{PointParamX(lParam), PointParamY(lParam)});
      WindowProc(WM_CONTEXTMENU, 0, PointParam(screen.X, screen.Y));
      return 0;
    }
    case WM_MOUSEWHEEL:
      if (IsMultiLine() && !m_lines.empty()) {
        // The high word is signed, hence the cast to short: 0xFF88 is -120, or -1 notch, and moves
        // the view three lines down. The caret does not move.
        const int notches = (int)(short)((wParam >> 16) & 0xFFFF) / WHEEL_DELTA;
        m_firstLine = std::clamp(m_firstLine - notches * kWheelLines, 0, (int)m_lines.size() - 1);
        Invalidate();
      }
      return 0;
    default:
      return CX11Window::WindowProc(message, wParam, lParam);
  }
}
