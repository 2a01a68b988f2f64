/*
 * Lays out a message box as a modal dialog: one label for each line of text, then a row of buttons
 * at the lower right. The type's low bits select the button ids, which fix the layout, the default
 * answer and what Escape means. ShowMessageBoxWindow runs the dialog and is registered as the
 * platform's handler by InstallMessageBoxWindow.
 */
#include "editor/CMessageBoxDialog.h"

#include <algorithm>

#include "base/RunMode.h"
#include "platform/msgbox.h"

namespace {
constexpr int kWidth = 380, kMargin = 16, kLineHeight = 16, kButtonWidth = 80, kButtonHeight = 24, kGap = 8;

const char* ButtonText(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    default: return "";
  }
}

// Splits at LF and drops CR, so both line endings work. Empty text still gives one empty line, and
// a trailing LF adds one.
std::vector<CString> Lines(const CString& text) {
  std::vector<CString> lines(1);
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] == '\r') continue;
    if (text[i] == '\n')
      lines.emplace_back();
    else
      lines.back() += text[i];
  }
  return lines;
}
}  // namespace

std::vector<int> CMessageBoxDialog::ButtonsOf(UINT type) {
  // The low four bits hold the button set; the flags above them are ignored here.
  switch (type & 0xF) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    default: return {IDOK};
  }
}

CMessageBoxDialog::CMessageBoxDialog(const CString& text, const CString& caption, UINT type)
    : CModalDialog(caption, kWidth, 0), m_buttons(ButtonsOf(type)) {
  const std::vector<CString> lines = Lines(text);
  int y = kMargin;
  int id = 1000;
  for (const CString& line : lines) {
    AddLabel(id++, line, Gdiplus::Rect(kMargin, y, kWidth - 2 * kMargin, kLineHeight));
    y += kLineHeight;
  }
  y += kMargin;
  const int count = (int)m_buttons.size();
  // Right-aligns the row: two buttons start at 380 - 16 - 160 - 8 = 196 and end at 364, the
  // margin.
  int x = kWidth - kMargin - count * kButtonWidth - (count - 1) * kGap;
  for (int button : m_buttons) {
    AddButton(button, ButtonText(button), Gdiplus::Rect(x, y, kButtonWidth, kButtonHeight));
    x += kButtonWidth + kGap;
  }
  // The base was given height 0, as the height depends on the number of lines.
  SetHeight(y + kButtonHeight + kMargin);
}

// ButtonsOf never returns an empty list, so front() is valid.
void CMessageBoxDialog::OnOK() { EndDialog(m_buttons.front()); }

void CMessageBoxDialog::OnCancel() {
  auto has = [&](int id) { return std::find(m_buttons.begin(), m_buttons.end(), id) != m_buttons.end(); };
  if (has(IDCANCEL))
    EndDialog(IDCANCEL);
  else if (has(IDNO))
    EndDialog(IDNO);
  else
    EndDialog(m_buttons.front());
}

int ShowMessageBoxWindow(void*, const char* text, const char* caption, UINT type) {
  if (GetRunMode() != RUNMODE_AUTHORING) return 0;
  CMessageBoxDialog box(text ? text : "", caption && *caption ? caption : "Quillmere", type);
  const int answer = box.DoModal();
  // DoModal also answers IDCANCEL when no window could be made; 0 tells that apart from a real
  // Cancel.
  return box.WasShown() ? answer : 0;
}

void InstallMessageBoxWindow() { SetMessageBoxWindow(&ShowMessageBoxWindow); }
