// What a Ruby component's output pane shows: the error text with its line, the result
// of the code's last expression, the console with its line limit and the watch list.
// The interpreter thread writes them and the user-interface thread reads them, both
// under the texts' own mutex, which is never held while a script runs.
#pragma once
#include <map>
#include <mutex>

#include "platform/CString.h"

// Texts longer than this are cut for display.
inline constexpr int kRubyDisplayTextLimit = 20000;

// The text cut to the display limit, "\r\n..." after the cut.
CString LimitDisplayText(const CString& text);
// Keeps the text's last n lines (n below 1: none); a text of n lines or fewer stays.
void TrimToLastLines(CString& text, int n);

class CRubyOutputTexts {
 public:
  struct SContents {
    CString error;
    int errorLine = -1;
    CString result, console;
    std::map<CString, CString> watches;
  };

  // True when the error line changed.
  bool SetError(const CString& text, int line);
  void SetResult(const CString& text);
  void SetConsoleLineLimit(int lines);
  int GetConsoleLineLimit() const;
  // Appends with "\r\n" line ends, keeping the last lines within the limit.
  void AppendConsole(const CString& text);
  void ClearConsole();
  // An empty name stands for the quick watch.
  void SetWatch(const CString& name, const CString& value);
  void ClearWatches();

  CString GetError() const;
  int GetErrorLine() const;
  CString GetResult() const;
  CString GetConsole() const;
  bool HasError() const;
  // The error alone while it stands; else the watches, the result and the console.
  CString GetPaneText() const;

  // The pane must be rendered again: the texts changed since they were last taken.
  bool IsChanged() const;
  // A copy of the texts, taken as rendered.
  SContents TakeForRendering();

 private:
  mutable std::mutex m_mutex;
  SContents m_texts;
  int m_consoleLineLimit = 10;
  bool m_changed = true;
};
