/*
 * Stores the pane's texts under one mutex, already cut to size, so that readers get bounded
 * copies. Each setter raises the change flag, and TakeForRendering lowers it while copying under
 * the same lock, so a write that comes later raises it again. GetPaneText joins the parts into one
 * text for display.
 */
#include "ruby/component/RubyOutputTexts.h"

#include <algorithm>

namespace {
constexpr const char* kQuickWatch = "Quick Watch";
}  // namespace

CString LimitDisplayText(const CString& text) {
  // A text of exactly 20000 characters stays whole; one of 20001 becomes 20000 plus the five
  // characters of the mark.
  if (text.GetLength() <= kRubyDisplayTextLimit) return text;
  return text.Left(kRubyDisplayTextLimit) + "\r\n...";
}

void TrimToLastLines(CString& text, int n) {
  if (n < 1) {
    text.Empty();
    return;
  }
  int seen = 0;
  for (int i = text.GetLength() - 1; i >= 0; --i) {
    if (text[i] != '\n') continue;
    // Counts line ends from the back and cuts after the one numbered n + 1. With n = 2,
    // "a\nb\nc\n" meets its third line end after "a" and becomes "b\nc\n".
    if (++seen == n + 1) {
      if (i > 0) text.Delete(0, i + 1);
      return;
    }
  }
}

bool CRubyOutputTexts::SetError(const CString& text, int line) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_texts.error = LimitDisplayText(text);
  m_changed = true;
  // The text is stored in either case; a new error on the same line still returns false.
  if (line == m_texts.errorLine) return false;
  m_texts.errorLine = line;
  return true;
}

void CRubyOutputTexts::SetResult(const CString& text) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_texts.result = LimitDisplayText(text);
  m_changed = true;
}

void CRubyOutputTexts::SetConsoleLineLimit(int lines) {
  std::lock_guard<std::mutex> lock(m_mutex);
  lines = std::max(lines, 0);
  // Only a lower limit trims at once. Raising it brings no dropped lines back, and 0 or less
  // empties the console and keeps it empty.
  if (lines < m_consoleLineLimit) TrimToLastLines(m_texts.console, lines);
  m_consoleLineLimit = lines;
  m_changed = true;
}

int CRubyOutputTexts::GetConsoleLineLimit() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_consoleLineLimit;
}

void CRubyOutputTexts::AppendConsole(const CString& text) {
  if (text.IsEmpty()) return;
  CString lines = text;
  // Existing carriage returns go first, or "\r\n" would turn into "\r\r\n" in the next step.
  lines.Remove('\r');
  lines.Replace("\n", "\r\n");
  std::lock_guard<std::mutex> lock(m_mutex);
  // No line end is added between calls: "a" followed by "b" reads "ab".
  m_texts.console += lines;
  TrimToLastLines(m_texts.console, m_consoleLineLimit);
  m_changed = true;
}

void CRubyOutputTexts::ClearConsole() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_texts.console.Empty();
  m_changed = true;
}

void CRubyOutputTexts::SetWatch(const CString& name, const CString& value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // A known name gets its value replaced; the map keeps the watches in name order for the pane.
  m_texts.watches[name.IsEmpty() ? CString(kQuickWatch) : name] = LimitDisplayText(value);
  m_changed = true;
}

void CRubyOutputTexts::ClearWatches() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_texts.watches.clear();
  m_changed = true;
}

CString CRubyOutputTexts::GetError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_texts.error;
}

int CRubyOutputTexts::GetErrorLine() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_texts.errorLine;
}

CString CRubyOutputTexts::GetResult() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_texts.result;
}

CString CRubyOutputTexts::GetConsole() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_texts.console;
}

bool CRubyOutputTexts::HasError() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return !m_texts.error.IsEmpty();
}

CString CRubyOutputTexts::GetPaneText() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_texts.error.IsEmpty()) return m_texts.error;
  CString text;
  for (const auto& [name, value] : m_texts.watches) {
    if (!text.IsEmpty()) text += "\r\n";
    text += name + ": " + value;
  }
  // The result and the console are set off by a blank line, watches by a single line break: watch
  // x of 1 and result 5 give "x: 1\r\n\r\n5".
  for (const CString* part : {&m_texts.result, &m_texts.console}) {
    if (part->IsEmpty()) continue;
    if (!text.IsEmpty()) text += "\r\n\r\n";
    text += *part;
  }
  return text;
}

bool CRubyOutputTexts::IsChanged() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_changed;
}

CRubyOutputTexts::SContents CRubyOutputTexts::TakeForRendering() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_changed = false;
  return m_texts;
}
