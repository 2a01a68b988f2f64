#include "editor/CMessageBoxDialog.h"

#include <algorithm>

#include "base/RunMode.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawText.h"
#include "platform/msgbox.h"

namespace {
constexpr int kWidth = 380, kMargin = 16, kLineHeight = 16, kButtonWidth = 80, kButtonHeight = 24, kGap = 8;
constexpr int kIconSize = 32, kIconId = 999;

// The box's icon: a round sign with "i" (information), "?" (question) or "X" (stop),
// or a yellow triangle with "!" (warning).
void PaintIcon(Gdiplus::Graphics* g, const Gdiplus::Rect& at, UINT icon) {
  CRenderHintGuard hints;
  hints.SetSmooth(g, true);
  const Gdiplus::RectF r((float)at.X, (float)at.Y, (float)at.Width, (float)at.Height);
  const char* glyph = "i";
  DWORD ink = 0xFFFFFFFF;
  if (icon == MB_ICONWARNING) {
    Gdiplus::SolidBrush fill(0xFFF5C400);
    const Gdiplus::PointF corners[3] = {{r.X + r.Width / 2, r.Y + 1}, {r.X + r.Width, r.Y + r.Height - 1}, {r.X, r.Y + r.Height - 1}};
    g->FillPolygon(&fill, corners, 3);
    glyph = "!";
    ink = 0xFF000000;
  } else {
    Gdiplus::SolidBrush fill(icon == MB_ICONSTOP ? 0xFFD42A2A : 0xFF2A6FD4);
    g->FillEllipse(&fill, r);
    glyph = icon == MB_ICONSTOP ? "X" : icon == MB_ICONQUESTION ? "?" : "i";
  }
  const Gdiplus::PointF middle(r.X + r.Width / 2, r.Y + r.Height / 2 + (icon == MB_ICONWARNING ? 3.0f : 0.0f));
  DrawTextAtFace(g, middle, glyph, "Arial", 20.0f, 1, ink, 1, 1);
}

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
  // The icon at the left, the text beside it.
  const UINT icon = type & 0xF0;
  const int textLeft = icon ? kMargin + kIconSize + kMargin : kMargin;
  for (const CString& line : lines) {
    AddLabel(id++, line, Gdiplus::Rect(textLeft, y, kWidth - textLeft - kMargin, kLineHeight));
    y += kLineHeight;
  }
  if (icon) y = std::max(y, kMargin + kIconSize);
  y += kMargin;
  const int count = (int)m_buttons.size();
  int x = kWidth - kMargin - count * kButtonWidth - (count - 1) * kGap;
  for (int button : m_buttons) {
    AddButton(button, ButtonText(button), Gdiplus::Rect(x, y, kButtonWidth, kButtonHeight));
    x += kButtonWidth + kGap;
  }
  SetHeight(y + kButtonHeight + kMargin);
  // The icon comes last: the text and the buttons keep their places in the list.
  if (icon) {
    AddIcon(kIconId, Gdiplus::Rect(kMargin, kMargin, kIconSize, kIconSize));
    FindControl(kIconId)->paint = [icon](Gdiplus::Graphics* g, const Control& c) { PaintIcon(g, c.rect, icon); };
  }
}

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
  // Over the calling thread's window that shows an engine; the authoring mode shows
  // its boxes also without one.
  CX11Window* owner = qm::GetMessageBoxOwner();
  if (!owner && GetRunMode() != RUNMODE_AUTHORING) return 0;
  CMessageBoxDialog box(text ? text : "", caption && *caption ? caption : "Quillmere", type);
  box.SetOwner(owner);
  const int answer = box.DoModal();
  return box.WasShown() ? answer : 0;
}

void InstallMessageBoxWindow() { SetMessageBoxWindow(&ShowMessageBoxWindow); }
