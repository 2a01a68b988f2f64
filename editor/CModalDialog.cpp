/*
 * Keeps a dialog as a list of plain control records that one native window draws and drives. Mouse
 * and key messages reach Click, Choose, Type and Leave, which change a record and in most cases
 * report it through OnCommand. The DDX functions copy values between the caller's variables and
 * the records, into them before the dialog shows and back on OK. DoModal and Create both fill the
 * controls first, then run a script if one is set, or open the window. EndDialog merely records
 * the answer; the modal loop notices it and DoModal tears the window down.
 */
#include "editor/CModalDialog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "catalogue/looks/LookDrawing.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawText.h"
#include "platform/CX11Window.h"
#include "platform/keyboard.h"
#include "platform/modal_loop.h"
#include "platform/window_messages.h"

namespace {

// Guards the two scripts below. DoModal and Create copy a script under the lock and run the copy
// after releasing it, so a script may set another one without a deadlock.
std::mutex g_scriptMutex;
// The dialog whose modal loop was entered last. Nested dialogs put the previous value back when
// they end.
std::atomic<CModalDialog*> g_showingDialog{nullptr};
// When set, it is run by DoModal in place of a window; the next one does the same for Create.
CModalDialog::Script g_script;
CModalDialog::Script g_modelessScript;

// The class library's dialog face: grey body, white fields, dark text, grey when off.
constexpr DWORD kFace = 0xFFF0F0F0u, kField = 0xFFFFFFFFu, kFieldOff = 0xFFD8D8D8u, kFrame = 0xFF707070u,
                kText = 0xFF000000u, kTextOff = 0xFFA0A0A0u, kMark = 0xFF202020u, kButton = 0xFFE1E1E1u;
constexpr int kBox = 13;
constexpr DWORD kBar = 0xFF06B025u;
constexpr int kHandCursor = 5007, kArrowCursor = 32512;
// Both hit testing and painting use these sizes, so a click finds the tab that was drawn there.
constexpr int kTabHeight = 22, kTabWidth = 70;
constexpr int kListRow = 16;
constexpr DWORD kRowChosen = 0xFF0078D7u, kRowChosenText = 0xFFFFFFFFu;

// The rows a list box shows.
int ListRows(const CModalDialog::Control& c) { return std::max(1, (c.rect.Height - 2) / kListRow); }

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
      case WM_MOUSEMOVE: {
        // The hand over links, the arrow elsewhere.
        const int id = m_dialog->ControlAt(PointParamX(lParam), PointParamY(lParam));
        const CModalDialog::Control* c = id ? m_dialog->FindControl(id) : nullptr;
        SetCursor(c && c->kind == CModalDialog::Kind::Link ? kHandCursor : kArrowCursor);
        return 0;
      }
      case WM_LBUTTONDOWN: {
        // The press is kept as an id and looked up again on release, since a pointer into the
        // control list could go stale in between.
        m_pressed = m_dialog->ControlAt(PointParamX(lParam), PointParamY(lParam));
        // A field takes the focus; the one that had it hears that it left.
        const CModalDialog::Control* c = m_pressed ? m_dialog->FindControl(m_pressed) : nullptr;
        // A press on another control, or on a disabled field, takes the focus away; a press on the
        // bare face or a label finds no control and leaves it alone.
        if (c && c->kind == CModalDialog::Kind::Edit && c->enabled)
          m_dialog->SetFocusField(m_pressed);
        else if (c)
          m_dialog->SetFocusField(0);
        Invalidate();
        return 0;
      }
      case WM_LBUTTONUP: {
        // A click is a press and a release on the same control.
        const int id = m_dialog->ControlAt(PointParamX(lParam), PointParamY(lParam));
        if (id != 0 && id == m_pressed) {
          const CModalDialog::Control* c = m_dialog->FindControl(id);
          if (c && c->kind == CModalDialog::Kind::Tab) {
            // The tab under the pointer.
            const int tab = (PointParamX(lParam) - c->rect.X) / kTabWidth;
            // A click to the right of the last tab is ignored. With the control at x 10, a click
            // at x 155 gives 145 / 70 = 2, the third tab.
            if (tab < (int)c->items.size()) m_dialog->Choose(id, tab);
          } else if (c && c->kind == CModalDialog::Kind::List) {
            // One pixel is taken off for the frame, and top adds the scrolled rows. With the list
            // at y 50 and top 3, a click at y 90 gives 3 + 39 / 16 = 5.
            const int row = c->top + (PointParamY(lParam) - c->rect.Y - 1) / kListRow;
            if (row >= 0 && row < (int)c->items.size()) m_dialog->Choose(id, row);
          } else if (c && c->kind == CModalDialog::Kind::Combo) {
            // Each click moves to the next entry.
            if (!c->items.empty()) m_dialog->Choose(id, (c->selection + 1) % (int)c->items.size());
          } else {
            m_dialog->Click(id);
          }
          Invalidate();
        }
        // Cleared even when the release missed, so a later release cannot pair with an old press.
        m_pressed = 0;
        return 0;
      }
      case WM_MOUSEWHEEL: {
        // A list box under the pointer scrolls three rows a notch.
        const Gdiplus::Point at = ScreenToClient(Gdiplus::Point{PointParamX(lParam), PointParamY(lParam)});
        const int id = m_dialog->ControlAt(at.X, at.Y);
        CModalDialog::Control* c = id ? m_dialog->FindControl(id) : nullptr;
        if (c && c->kind == CModalDialog::Kind::List) {
          // The upper word is signed, hence the cast through short: -120 is one notch down, which
          // raises top by three. Less than a full notch divides to 0.
          const int notches = (int)(short)((wParam >> 16) & 0xFFFF) / WHEEL_DELTA;
          // Ten items with four visible rows allow top 0 to 6. The inner max keeps the upper bound
          // from going negative when all rows fit.
          c->top = std::clamp(c->top - notches * 3, 0, std::max(0, (int)c->items.size() - ListRows(*c)));
          Invalidate();
        }
        return 0;
      }
      case WM_KEYDOWN: {
        if (wParam == VK_RETURN) m_dialog->OnOK();
        if (wParam == VK_ESCAPE) m_dialog->OnCancel();
        // Keys type into the field that has the focus, at its end.
        const int field = m_dialog->GetFocusField();
        // Return and Escape have acted above and must not also type, and an ended dialog takes no
        // more text.
        if (field && wParam != VK_RETURN && wParam != VK_ESCAPE && !m_dialog->m_ended) {
          CString text = m_dialog->GetDlgItemText(field);
          // Backspace maps to 0 so that on an empty field it falls through to the plain return
          // below. Control codes and characters beyond one byte end there too.
          const int character = wParam == VK_BACK ? 0 : TranslateVirtualKey((int)wParam);
          if (wParam == VK_BACK && !text.IsEmpty())
            text = text.Left(text.GetLength() - 1);
          else if (character >= 32 && character < 256)
            text += (char)character;
          else
            return 0;
          // The whole new text goes through Type, so a key press raises the same EN_CHANGE as a
          // script that types.
          m_dialog->Type(field, text);
        }
        Invalidate();
        return 0;
      }
      case WM_CLOSE:
        // The title bar's close button answers as Escape does.
        if (!m_dialog->m_ended) m_dialog->OnCancel();
        Invalidate();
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
  // Not owned. The dialog itself holds this window and drops it when it ends.
  CModalDialog* m_dialog;
  int m_pressed = 0;
};

// As in the other exchange functions, saveAndValidate true reads the control into the variable and
// false writes the variable to the control. A control that cannot be found reads as false.
void DDX_CheckBool(CDataExchange* dx, int id, bool& value) {
  if (dx->saveAndValidate)
    value = dx->dialog->IsDlgButtonChecked(id);
  else
    dx->dialog->CheckDlgButton(id, value);
}

// The id names the first button of a group and the value is the position within it: with the
// second of three checked it is 1, with none checked -1.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
  const auto& controls = dx->dialog->GetControls();
  auto it = std::find_if(controls.begin(), controls.end(), [&](const CModalDialog::Control& c) { return c.id == id; });
  // An unknown id leaves the caller's value as it was.
  if (it == controls.end()) return;
  int index = 0;
  if (dx->saveAndValidate) value = -1;
  // The group is the run of neighbouring radio buttons up to the next one that starts a group. The
  // first is exempt from that test, as it normally carries the mark itself.
  for (auto c = it; c != controls.end() && c->kind == CModalDialog::Kind::Radio && (c == it || !c->groupStart);
       ++c, ++index) {
    if (dx->saveAndValidate) {
      if (c->checked) value = index;
    } else {
      dx->dialog->CheckDlgButton(c->id, index == value);
    }
  }
}

// Reads leading digits and ignores the rest: "12abc" gives 12, "abc" or empty text gives 0, and
// "99999999999" is held at 2147483647.
int ReadDecimalClamped(const CString& text) {
  const char* p = text.GetString();
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(p, &end, 10);
  // No digits were consumed, so there is no number to clamp.
  if (end == p) return 0;
  // Values too large even for long long come back from strtoll as its limit, so the clamp covers
  // them as well.
  return (int)std::clamp<long long>(value, INT_MIN, INT_MAX);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
  if (dx->saveAndValidate)
    value = dx->dialog->GetDlgItemText(id);
  else
    dx->dialog->SetDlgItemText(id, value);
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
  if (dx->saveAndValidate)
    value = ReadDecimalClamped(dx->dialog->GetDlgItemText(id));
  else
    dx->dialog->SetDlgItemText(id, FormatString("%d", value));
}

// The index counts from 0, and -1 stands for no choice in both directions.
void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
  if (dx->saveAndValidate)
    value = dx->dialog->GetCurSel(id);
  else
    dx->dialog->SetCurSel(id, value);
}

CModalDialog::CModalDialog(const CString& title, int width, int height)
    : m_title(title), m_width(width), m_height(height) {}

CModalDialog::~CModalDialog() = default;

void CModalDialog::SetScript(Script script) {
  std::lock_guard<std::mutex> lock(g_scriptMutex);
  g_script = std::move(script);
}

void CModalDialog::SetModelessScript(Script script) {
  std::lock_guard<std::mutex> lock(g_scriptMutex);
  g_modelessScript = std::move(script);
}

void CModalDialog::Add(Kind kind, int id, const CString& text, const Gdiplus::Rect& rect, bool groupStart) {
  Control c{id, kind, text, rect, groupStart};
  // The control belongs to the page being filled at this moment, so m_addPage has to be set before
  // the Add calls for that page.
  c.page = m_addPage;
  // The order of adding matters: controls are painted in it, the first hit wins in ControlAt, and
  // radio groups are formed by neighbours.
  m_controls.push_back(std::move(c));
}

void CModalDialog::AddCheckBox(int id, const CString& text, const Gdiplus::Rect& rect) { Add(Kind::Check, id, text, rect); }
void CModalDialog::AddRadioButton(int id, const CString& text, const Gdiplus::Rect& rect, bool groupStart) {
  Add(Kind::Radio, id, text, rect, groupStart);
}
void CModalDialog::AddButton(int id, const CString& text, const Gdiplus::Rect& rect) { Add(Kind::Push, id, text, rect); }
void CModalDialog::AddLabel(int id, const CString& text, const Gdiplus::Rect& rect) { Add(Kind::Label, id, text, rect); }
void CModalDialog::AddEdit(int id, const Gdiplus::Rect& rect) { Add(Kind::Edit, id, CString(), rect); }
void CModalDialog::AddCombo(int id, const Gdiplus::Rect& rect) { Add(Kind::Combo, id, CString(), rect); }
void CModalDialog::AddTab(int id, const Gdiplus::Rect& rect) { Add(Kind::Tab, id, CString(), rect); }
void CModalDialog::AddProgress(int id, const Gdiplus::Rect& rect) { Add(Kind::Progress, id, CString(), rect); }
void CModalDialog::AddHeader(int id, const CString& text, const Gdiplus::Rect& rect) { Add(Kind::Header, id, text, rect); }
void CModalDialog::AddLink(int id, const CString& text, const Gdiplus::Rect& rect) { Add(Kind::Link, id, text, rect); }
void CModalDialog::AddIcon(int id, const Gdiplus::Rect& rect) { Add(Kind::Icon, id, CString(), rect); }
void CModalDialog::AddList(int id, const Gdiplus::Rect& rect) { Add(Kind::List, id, CString(), rect); }

// Pages count from 1 and tab selections from 0, so page 2 selects tab 1. No OnCommand is sent from
// here; Choose does that for a user's click.
void CModalDialog::ShowPage(int page) {
  m_page = page;
  for (Control& c : m_controls)
    if (c.kind == Kind::Tab) c.selection = page - 1;
  // A focused field that can no longer be found after the switch loses the focus without
  // EN_KILLFOCUS.
  if (const Control* focus = m_focusField ? FindControl(m_focusField) : nullptr; !focus) m_focusField = 0;
  Repaint();
}

// The lookup is limited to one page, so an id can be used again on another. A scope of 0 or more
// takes precedence over the shown page. The pointer leads into the control vector and is valid
// only until a control is added.
CModalDialog::Control* CModalDialog::FindControl(int id) {
  const int page = m_scope >= 0 ? m_scope : m_page;
  for (Control& c : m_controls)
    if (c.id == id && IsOnPage(c, page)) return &c;
  return nullptr;
}

CString CModalDialog::GetDlgItemText(int id) {
  const Control* c = FindControl(id);
  if (!c) return CString();
  // Combos and lists answer the chosen entry, or empty text when the selection is out of range, as
  // after ResetContent.
  if (c->kind == Kind::Combo || c->kind == Kind::List) return c->selection >= 0 && c->selection < (int)c->items.size() ? c->items[c->selection] : CString();
  return c->text;
}

// Sets the text silently; EN_CHANGE comes from Type alone, so a handler may rewrite a field here
// without calling itself again.
void CModalDialog::SetDlgItemText(int id, const CString& text) {
  if (Control* c = FindControl(id)) c->text = text;
  Repaint();
}

void CModalDialog::AddString(int id, const CString& text) {
  if (Control* c = FindControl(id)) c->items.push_back(text);
  Repaint();
}

void CModalDialog::ResetContent(int id) {
  if (Control* c = FindControl(id)) {
    c->items.clear();
    // No entry is chosen now. A combo's next click then takes (-1 + 1) % count = 0, its first
    // entry.
    c->selection = -1;
    c->top = 0;
  }
  Repaint();
}

int CModalDialog::GetCurSel(int id) {
  const Control* c = FindControl(id);
  return c ? c->selection : -1;
}

// An index outside the entries clears the choice. Unlike Choose, this sends no OnCommand and does
// not switch a tab's page.
void CModalDialog::SetCurSel(int id, int index) {
  if (Control* c = FindControl(id)) c->selection = index >= 0 && index < (int)c->items.size() ? index : -1;
  Repaint();
}

void CModalDialog::SetRange(int id, int low, int high) {
  if (Control* c = FindControl(id)) c->low = low, c->high = high;
  Repaint();
}

// The position is stored as given; Paint limits the drawn bar to the range.
void CModalDialog::SetPos(int id, int position) {
  if (Control* c = FindControl(id)) c->position = position;
  Repaint();
}

// Acts for the user, so a disabled field or another kind of control refuses the text.
void CModalDialog::Type(int id, const CString& text) {
  Control* c = FindControl(id);
  if (!c || !c->enabled || c->kind != Kind::Edit) return;
  c->text = text;
  // Sent after the text is stored, so the handler reads the new value.
  OnCommand(id, EN_CHANGE);
  Repaint();
}

// The user's choice of an entry. A disabled control or an index outside the entries changes
// nothing and reports nothing.
void CModalDialog::Choose(int id, int index) {
  Control* c = FindControl(id);
  if (!c || !c->enabled || index < 0 || index >= (int)c->items.size()) return;
  if (c->kind == Kind::Tab) {
    // The page is switched before the report, so a handler that looks up ids on the shown page
    // finds the new page's controls.
    ShowPage(index + 1);
    OnCommand(id, TCN_SELCHANGE);
  } else if (c->kind == Kind::Combo) {
    c->selection = index;
    OnCommand(id, CBN_SELCHANGE);
  } else if (c->kind == Kind::List) {
    // The scroll position then moves no further than needed: for row 9 with four visible rows top
    // must lie in 6 to 9, so 0 becomes 6 while 7 stays.
    c->selection = index;
    // The chosen row scrolls into view.
    c->top = std::clamp(c->top, std::max(0, index - ListRows(*c) + 1), index);
    OnCommand(id, LBN_SELCHANGE);
  }
  Repaint();
}

void CModalDialog::Leave(int id) {
  const Control* c = FindControl(id);
  if (!c || c->kind != Kind::Edit) return;
  // The focus is gone before EN_KILLFOCUS goes out, so the handler does not see the field as
  // focused.
  if (m_focusField == id) m_focusField = 0;
  OnCommand(id, EN_KILLFOCUS);
  Repaint();
}

void CModalDialog::SetFocusField(int id) {
  // A press in the field that already has the focus must not report that it left.
  if (id == m_focusField) return;
  const int old = m_focusField;
  m_focusField = id;
  if (old) {
    // While the old field reports its loss, no field counts as focused. The new id is stored again
    // afterwards, because the handler may have moved the focus.
    m_focusField = 0;
    Leave(old);
    m_focusField = id;
  }
}

// Does nothing without a live window, which is what lets scripts and set-up code use the same
// setters.
void CModalDialog::Repaint() {
  if (m_window && m_window->IsCreated()) m_window->Invalidate();
}

bool CModalDialog::IsDlgButtonChecked(int id) {
  const Control* c = FindControl(id);
  return c && c->checked;
}

// Sets this one flag and nothing else: other radio buttons of the group keep theirs, and no
// OnCommand is sent. Click is the path that clears the group.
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

// Performs what a user's click does, for the window as well as for a script. A disabled control or
// one not on the page in force ignores it.
void CModalDialog::Click(int id) {
  Control* c = FindControl(id);
  if (!c || !c->enabled) return;
  switch (c->kind) {
    case Kind::Check:
      c->checked = !c->checked;
      // The flag is flipped first, so the handler reads the new state.
      OnCommand(id, BN_CLICKED);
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
      // A handler that answers true has dealt with the button, and the dialog stays open unless it
      // ended it. Otherwise OK and Cancel take their own paths and another button closes the
      // dialog with its id as the answer.
      if (OnCommand(id, BN_CLICKED)) break;
      if (id == IDOK)
        OnOK();
      else if (id == IDCANCEL)
        OnCancel();
      else
        EndDialog(id);
      break;
    case Kind::Link:
      if (c->click) c->click(*c);
      break;
    default:
      break;
  }
  Repaint();
}

// Gives the id of the control at a window position, or 0 for none, so a control with id 0 cannot
// be clicked. Disabled controls are found as well; refusing them is left to the actions.
int CModalDialog::ControlAt(int x, int y) const {
  for (const Control& c : m_controls) {
    if (!IsOnPage(c, m_page) || c.kind == Kind::Label || c.kind == Kind::Header || c.kind == Kind::Icon ||
        c.kind == Kind::Progress)
      continue;
    // A tab control takes clicks on its tabs only: its pages' controls lie inside it.
    const int height = c.kind == Kind::Tab ? kTabHeight : c.rect.Height;
    // Left and top edges count as inside, right and bottom do not, so controls that touch never
    // share a pixel.
    if (x >= c.rect.X && y >= c.rect.Y && x < c.rect.X + c.rect.Width && y < c.rect.Y + height) return c.id;
  }
  return 0;
}

bool CModalDialog::UpdateData(bool save) {
  CDataExchange dx{this, save};
  DoDataExchange(&dx);
  return true;
}

// The window stays until the loop in DoModal sees the flag. Calling it from inside a message
// handler is therefore possible without destroying the window under it.
void CModalDialog::EndDialog(int result) {
  m_result = result;
  m_ended = true;
}

bool CModalDialog::OnInitDialog() {
  // Copies the caller's values into the controls; an override that skips this shows them as they
  // were added.
  UpdateData(false);
  return true;
}

void CModalDialog::OnOK() {
  // The values are saved before the dialog ends, so the caller finds them ready when DoModal
  // returns. Cancel skips the save and leaves the caller's variables alone.
  if (UpdateData(true)) EndDialog(IDOK);
}

void CModalDialog::OnCancel() { EndDialog(IDCANCEL); }

// Runs the dialog to its end and answers the id that ended it. The state is reset first, so the
// same object can be run again.
int CModalDialog::DoModal() {
  m_ended = false;
  m_shown = false;
  m_result = IDCANCEL;
  Script script;
  {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    script = g_script;
  }
  // Done before the script or the window, so both start from filled controls.
  OnInitDialog();
  if (script) {
    m_shown = true;
    const int answer = script(*this);
    // A script may have ended the dialog itself, for example by clicking a button. If not, its
    // return value goes through OnOK or OnCancel, so saving works as it does for a user.
    if (!m_ended) {
      if (answer == IDOK)
        OnOK();
      else
        OnCancel();
    }
    return m_result;
  }
  m_window = std::make_unique<CDialogWindow>(this);
  // On failure m_shown is still false, which is how a caller tells a missing window from a
  // cancelled dialog.
  if (!qm::CreateModalWindow(*m_window, m_owner, m_x, m_y, m_width, m_height, m_title.GetString())) {
    m_window.reset();
    return IDCANCEL;
  }
  m_shown = true;
  // Lives until the function returns, which is after the dialog's window has been destroyed.
  qm::CDisabledOwner disabled(m_owner);
  m_window->Show(true);
  m_window->Invalidate();
  m_window->SetFocus();
  m_showing.store(true);
  // Remembers the dialog this one was opened from, so that Showing names it again once this loop
  // ends.
  CModalDialog* const outer = g_showingDialog.exchange(this);
  // The dialog's own loop: the thread's events, messages and timers until an action
  // ends it.
  qm::CModalLoop(m_window.get()).RunUntil([&] { return m_ended; });
  g_showingDialog.store(outer);
  m_showing.store(false);
  // The window system may have closed the window already, in which case there is nothing left to
  // destroy.
  if (m_window->IsCreated()) m_window->Destroy();
  m_window.reset();
  return m_result;
}

// Null while no modal loop is running. Scripted dialogs and those opened with Create are never
// named here.
CModalDialog* CModalDialog::Showing() { return g_showingDialog.load(); }

unsigned long CModalDialog::GetWindowId() const { return m_window ? m_window->GetWindowId() : 0; }

// Opens the dialog without a loop and returns at once; true means a script ran or the window
// exists.
bool CModalDialog::Create() {
  m_ended = false;
  m_shown = false;
  m_result = IDCANCEL;
  Script script;
  {
    std::lock_guard<std::mutex> lock(g_scriptMutex);
    script = g_modelessScript;
  }
  OnInitDialog();
  if (script) {
    m_shown = true;
    // The script's answer is not used, as a modeless dialog has no caller waiting for one.
    script(*this);
    return true;
  }
  m_window = std::make_unique<CDialogWindow>(this);
  if (!m_window->CreateEx(EX11WindowKind::TopLevel, 0, m_x, m_y, m_width, m_height, m_title.GetString())) {
    m_window.reset();
    return false;
  }
  m_shown = true;
  m_window->Show(true);
  m_window->Invalidate();
  m_showing.store(true);
  // Handles the events of opening straight away; later ones are handled whenever PumpEvents is
  // called again.
  PumpEvents();
  return true;
}

void CModalDialog::PumpEvents() {
  if (m_window && m_window->IsCreated()) m_window->DispatchEvents();
}

// Closes a dialog opened with Create, for which EndDialog only records the result. Calling it
// twice or without a window does no harm.
void CModalDialog::DestroyWindow() {
  m_showing.store(false);
  if (m_window && m_window->IsCreated()) m_window->Destroy();
  m_window.reset();
}

void CModalDialog::Paint(Gdiplus::Graphics* g) {
  Gdiplus::SolidBrush face(kFace);
  g->FillRectangle(&face, 0.0f, 0.0f, (float)m_width, (float)m_height);
  CRenderHintGuard hints;
  hints.SetSmooth(g, false);
  const auto font = qm::looks::MakeArialFont(12.0f);
  Gdiplus::Pen frame(kFrame, 1.0f);
  for (const Control& c : m_controls) {
    if (!IsOnPage(c, m_page)) continue;
    // A control with its own paint function replaces the standard drawing completely, its text
    // included.
    if (c.paint) {
      c.paint(g, c);
      continue;
    }
    const DWORD text = c.enabled ? kText : kTextOff;
    const float midY = (float)c.rect.Y + (float)c.rect.Height / 2;
    // A 13 pixel square centred on the control's height: for y 20 and height 16 the middle is 28
    // and the square starts at 21.5.
    const Gdiplus::RectF box((float)c.rect.X + 0.5f, midY - kBox / 2.0f, (float)kBox, (float)kBox);
    // Cases that end with break go on to the shared text line after the switch; those that end
    // with continue have drawn all they need.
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
        // An outline covers one pixel more than its width and height, so both are reduced by one
        // to stay inside the control.
        const Gdiplus::RectF r((float)c.rect.X, (float)c.rect.Y, (float)c.rect.Width - 1, (float)c.rect.Height - 1);
        Gdiplus::SolidBrush body(kButton);
        g->FillRectangle(&body, r);
        g->DrawRectangle(&frame, r);
        DrawTextInRect(g, r, c.text, font.get(), text, 1, 1, false);
        continue;
      }
      case Kind::Edit:
      case Kind::Combo: {
        const Gdiplus::RectF r((float)c.rect.X, (float)c.rect.Y, (float)c.rect.Width - 1, (float)c.rect.Height - 1);
        Gdiplus::SolidBrush field(c.enabled ? kField : kFieldOff);
        g->FillRectangle(&field, r);
        g->DrawRectangle(&frame, r);
        const CString shown = c.kind == Kind::Combo
                                  ? (c.selection >= 0 && c.selection < (int)c.items.size() ? c.items[c.selection] : CString())
                                  : c.text;
        DrawTextAt(g, Gdiplus::PointF(r.X + 3, midY), shown, font.get(), text, 0, 1);
        if (c.kind == Kind::Combo) {
          // The drop arrow at the right end.
          Gdiplus::SolidBrush arrow(text);
          const float ax = r.X + r.Width - 12, ay = midY - 2;
          const Gdiplus::PointF points[] = {{ax, ay}, {ax + 8, ay}, {ax + 4, ay + 4}};
          g->FillPolygon(&arrow, points, 3);
        } else if (c.id == m_focusField) {
          // The caret after the text.
          const float cx = r.X + 4 + MeasureText(g, c.text, font.get(), 10000.0f).Width;
          // Drawn just past the measured text, and only in the field that has the focus.
          g->DrawLine(&frame, cx, r.Y + 3, cx, r.Y + r.Height - 3);
        }
        continue;
      }
      case Kind::Tab: {
        for (int i = 0; i < (int)c.items.size(); ++i) {
          // The chosen tab is 22 pixels high and the others 20, so it alone reaches the page frame
          // drawn below.
          const Gdiplus::RectF r((float)(c.rect.X + i * kTabWidth), (float)c.rect.Y, (float)kTabWidth - 1,
                                 (float)kTabHeight - (i == c.selection ? 0 : 2));
          Gdiplus::SolidBrush body(i == c.selection ? kField : kButton);
          g->FillRectangle(&body, r);
          g->DrawRectangle(&frame, r);
          DrawTextInRect(g, r, c.items[i], font.get(), text, 1, 1, false);
        }
        g->DrawRectangle(&frame, Gdiplus::RectF((float)c.rect.X, (float)c.rect.Y + kTabHeight, (float)c.rect.Width - 1,
                                                (float)c.rect.Height - kTabHeight - 1));
        continue;
      }
      case Kind::Progress: {
        const Gdiplus::RectF r((float)c.rect.X, (float)c.rect.Y, (float)c.rect.Width - 1, (float)c.rect.Height - 1);
        Gdiplus::SolidBrush field(kField);
        g->FillRectangle(&field, r);
        const int span = c.high - c.low;
        // Range 0 to 200 at position 50 fills a quarter. An empty or reversed range counts as
        // nothing done, which also avoids dividing by zero.
        const float done = span > 0 ? std::clamp((float)(c.position - c.low) / (float)span, 0.0f, 1.0f) : 0.0f;
        Gdiplus::SolidBrush bar(kBar);
        if (done > 0) g->FillRectangle(&bar, Gdiplus::RectF(r.X + 1, r.Y + 1, (r.Width - 1) * done, r.Height - 1));
        g->DrawRectangle(&frame, r);
        continue;
      }
      case Kind::Header:
      case Kind::Link:
        DrawTextAt(g, Gdiplus::PointF((float)c.rect.X, midY), c.text, font.get(), text, 0, 1);
        continue;
      case Kind::List: {
        const Gdiplus::RectF r((float)c.rect.X, (float)c.rect.Y, (float)c.rect.Width - 1, (float)c.rect.Height - 1);
        Gdiplus::SolidBrush field(c.enabled ? kField : kFieldOff);
        g->FillRectangle(&field, r);
        Gdiplus::SolidBrush chosen(kRowChosen);
        const int rows = ListRows(c);
        for (int i = c.top; i < (int)c.items.size() && i < c.top + rows; ++i) {
          // The first row starts one pixel below the frame, the same offset the click handler
          // subtracts; change both together.
          const float y = r.Y + 1 + (float)((i - c.top) * kListRow);
          if (i == c.selection) g->FillRectangle(&chosen, Gdiplus::RectF(r.X + 1, y, r.Width - 1, (float)kListRow));
          DrawTextAt(g, Gdiplus::PointF(r.X + 4, y + kListRow / 2.0f), c.items[i], font.get(),
                     i == c.selection ? kRowChosenText : text, 0, 1);
        }
        g->DrawRectangle(&frame, r);
        continue;
      }
      case Kind::Icon:
        // An icon without an image leaves its place empty.
        if (c.image)
          g->DrawImage(c.image.get(), Gdiplus::RectF((float)c.rect.X, (float)c.rect.Y, (float)c.rect.Width,
                                                     (float)c.rect.Height));
        continue;
    }
    // Reached by check boxes and radio buttons only; their text starts 13 + 6 = 19 pixels from the
    // left edge.
    DrawTextAt(g, Gdiplus::PointF((float)c.rect.X + kBox + 6, midY), c.text, font.get(), text, 0, 1);
  }
}
