#include "editor/CModalDialog.h"

#include <poll.h>

#include <algorithm>
#include <mutex>

#include "catalogue/looks/LookDrawing.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawText.h"
#include "platform/CX11Window.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"

namespace {

std::mutex g_scriptMutex;
CModalDialog::Script g_script;

// The class library's dialog face: grey body, white fields, dark text, grey when off.
constexpr DWORD kFace = 0xFFF0F0F0u, kField = 0xFFFFFFFFu, kFieldOff = 0xFFD8D8D8u, kFrame = 0xFF707070u,
                kText = 0xFF000000u, kTextOff = 0xFFA0A0A0u, kMark = 0xFF202020u, kButton = 0xFFE1E1E1u;
constexpr int kBox = 13;

}  // namespace

// The dialog's native window: paints the face and turns clicks and keys into the
// dialog's actions.
class CDialogWindow : public CX11Window {
 public:
  explicit CDialogWindow(CModalDialog* dialog) : m_dialog(dialog) {}

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_PAINT: {
        CPaintDC dc(this);
        if (Gdiplus::Graphics* g = dc.GetGraphics()) m_dialog->Paint(g);
        return 0;
      }
      case WM_LBUTTONDOWN:
        m_pressed = m_dialog->ControlAt(PointParamX(lParam), PointParamY(lParam));
        return 0;
      case WM_LBUTTONUP: {
        // A click is a press and a release on the same control.
        const int id = m_dialog->ControlAt(PointParamX(lParam), PointParamY(lParam));
        if (id != 0 && id == m_pressed) {
          m_dialog->Click(id);
          Invalidate();
        }
        m_pressed = 0;
        return 0;
      }
      case WM_KEYDOWN:
        if (wParam == VK_RETURN) m_dialog->OnOK();
        if (wParam == VK_ESCAPE) m_dialog->OnCancel();
        return 0;
      case WM_DESTROY:
        // Closed by the window system: the same as Cancel.
        if (!m_dialog->m_ended) m_dialog->EndDialog(IDCANCEL);
        return 0;
      default:
        return CX11Window::WindowProc(message, wParam, lParam);
    }
  }

 private:
  CModalDialog* m_dialog;
  int m_pressed = 0;
};

void DDX_CheckBool(CDataExchange* dx, int id, bool& value) {
  if (dx->saveAndValidate)
    value = dx->dialog->IsDlgButtonChecked(id);
  else
    dx->dialog->CheckDlgButton(id, value);
}

void DDX_Radio(CDataExchange* dx, int id, int& value) {
  const auto& controls = dx->dialog->GetControls();
  auto it = std::find_if(controls.begin(), controls.end(), [&](const CModalDialog::Control& c) { return c.id == id; });
  if (it == controls.end()) return;
  int index = 0;
  if (dx->saveAndValidate) value = -1;
  for (auto c = it; c != controls.end() && c->kind == CModalDialog::Kind::Radio && (c == it || !c->groupStart);
       ++c, ++index) {
    if (dx->saveAndValidate) {
      if (c->checked) value = index;
    } else {
      dx->dialog->CheckDlgButton(c->id, index == value);
    }
  }
}

CModalDialog::CModalDialog(const CString& title, int width, int height)
    : m_title(title), m_width(width), m_height(height) {}

CModalDialog::~CModalDialog() = default;

void CModalDialog::SetScript(Script script) {
  std::lock_guard<std::mutex> lock(g_scriptMutex);
  g_script = std::move(script);
}

void CModalDialog::AddCheckBox(int id, const CString& text, const Gdiplus::Rect& rect) {
  m_controls.push_back({id, Kind::Check, text, rect});
}

void CModalDialog::AddRadioButton(int id, const CString& text, const Gdiplus::Rect& rect, bool groupStart) {
  m_controls.push_back({id, Kind::Radio, text, rect, groupStart});
}

void CModalDialog::AddButton(int id, const CString& text, const Gdiplus::Rect& rect) {
  m_controls.push_back({id, Kind::Push, text, rect});
}

void CModalDialog::AddLabel(int id, const CString& text, const Gdiplus::Rect& rect) {
  m_controls.push_back({id, Kind::Label, text, rect});
}

CModalDialog::Control* CModalDialog::FindControl(int id) {
  for (Control& c : m_controls)
    if (c.id == id) return &c;
  return nullptr;
}

bool CModalDialog::IsDlgButtonChecked(int id) {
  const Control* c = FindControl(id);
  return c && c->checked;
}

void CModalDialog::CheckDlgButton(int id, bool checked) {
  if (Control* c = FindControl(id)) c->checked = checked;
}

void CModalDialog::EnableControl(int id, bool enabled) {
  if (Control* c = FindControl(id)) c->enabled = enabled;
}

bool CModalDialog::IsControlEnabled(int id) {
  const Control* c = FindControl(id);
  return c && c->enabled;
}

void CModalDialog::Click(int id) {
  Control* c = FindControl(id);
  if (!c || !c->enabled) return;
  switch (c->kind) {
    case Kind::Check:
      c->checked = !c->checked;
      break;
    case Kind::Radio: {
      // Every button of the group goes off, then this one on.
      auto self = m_controls.begin() + (c - m_controls.data());
      auto first = self;
      while (first != m_controls.begin() && !first->groupStart && (first - 1)->kind == Kind::Radio) --first;
      for (auto r = first; r != m_controls.end() && r->kind == Kind::Radio && (r == first || !r->groupStart); ++r)
        r->checked = false;
      self->checked = true;
      break;
    }
    case Kind::Push:
      if (id == IDOK)
        OnOK();
      else if (id == IDCANCEL)
        OnCancel();
      else
        EndDialog(id);
      break;
    case Kind::Label:
      break;
  }
}

int CModalDialog::ControlAt(int x, int y) const {
  for (const Control& c : m_controls)
    if (c.kind != Kind::Label && x >= c.rect.X && y >= c.rect.Y && x < c.rect.X + c.rect.Width && y < c.rect.Y + c.rect.Height) return c.id;
  return 0;
}

bool CModalDialog::UpdateData(bool save) {
  CDataExchange dx{this, save};
  DoDataExchange(&dx);
  return true;
}

void CModalDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
}

bool CModalDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CModalDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void CModalDialog::OnCancel() { EndDialog(IDCANCEL); }

int CModalDialog::DoModal() {
  m_ended = false;
  m_shown = false;
  m_result = IDCANCEL;
  Script script;
  {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    script = g_script;
  }
  OnInitDialog();
  if (script) {
    m_shown = true;
    const int answer = script(*this);
    if (!m_ended) {
      if (answer == IDOK)
        OnOK();
      else
        OnCancel();
    }
    return m_result;
  }
  m_window = std::make_unique<CDialogWindow>(this);
  if (!m_window->CreateEx(EX11WindowKind::TopLevel, 0, m_x, m_y, m_width, m_height, m_title.GetString())) {
    m_window.reset();
    return IDCANCEL;
  }
  m_shown = true;
  m_window->Show(true);
  m_window->Invalidate();
  m_window->SetFocus();
  m_showing.store(true);
  // The dialog's own loop: the window's events until an action ends it.
  while (!m_ended && m_window->IsCreated()) {
    m_window->DispatchEvents();
    if (m_ended) break;
    pollfd fd{m_window->GetConnectionFd(), POLLIN, 0};
    if (fd.fd >= 0) poll(&fd, 1, 20);
  }
  m_showing.store(false);
  if (m_window->IsCreated()) m_window->Destroy();
  m_window.reset();
  return m_result;
}

void CModalDialog::Paint(Gdiplus::Graphics* g) {
  Gdiplus::SolidBrush face(kFace);
  g->FillRectangle(&face, 0.0f, 0.0f, (float)m_width, (float)m_height);
  CRenderHintGuard hints;
  hints.SetSmooth(g, false);
  const auto font = qm::looks::MakeArialFont(12.0f);
  Gdiplus::Pen frame(kFrame, 1.0f);
  for (const Control& c : m_controls) {
    const DWORD text = c.enabled ? kText : kTextOff;
    const float midY = (float)c.rect.Y + (float)c.rect.Height / 2;
    const Gdiplus::RectF box((float)c.rect.X + 0.5f, midY - kBox / 2.0f, (float)kBox, (float)kBox);
    switch (c.kind) {
      case Kind::Check: {
        Gdiplus::SolidBrush field(c.enabled ? kField : kFieldOff);
        g->FillRectangle(&field, box);
        g->DrawRectangle(&frame, box);
        if (c.checked) {
          Gdiplus::SolidBrush mark(c.enabled ? kMark : kTextOff);
          g->FillRectangle(&mark, Gdiplus::RectF(box.X + 3, box.Y + 3, box.Width - 6, box.Height - 6));
        }
        break;
      }
      case Kind::Radio: {
        Gdiplus::SolidBrush field(c.enabled ? kField : kFieldOff);
        g->FillEllipse(&field, box);
        qm::looks::StrokeEllipse(g, &frame, box.X, box.Y, box.Width, box.Height);
        if (c.checked) {
          Gdiplus::SolidBrush dot(c.enabled ? kMark : kTextOff);
          g->FillEllipse(&dot, Gdiplus::RectF(box.X + 3.5f, box.Y + 3.5f, box.Width - 7, box.Height - 7));
        }
        break;
      }
      case Kind::Label:
        DrawTextAt(g, Gdiplus::PointF((float)c.rect.X, midY), c.text, font.get(), text, 0, 1);
        continue;
      case Kind::Push: {
        const Gdiplus::RectF r((float)c.rect.X, (float)c.rect.Y, (float)c.rect.Width - 1, (float)c.rect.Height - 1);
        Gdiplus::SolidBrush body(kButton);
        g->FillRectangle(&body, r);
        g->DrawRectangle(&frame, r);
        DrawTextInRect(g, r, c.text, font.get(), text, 1, 1, false);
        continue;
      }
    }
    DrawTextAt(g, Gdiplus::PointF((float)c.rect.X + kBox + 6, midY), c.text, font.get(), text, 0, 1);
  }
}
