/*
 * Implements the edit boxes' commands and word deletion, and the life of the in-place box from
 * focus to close. WM_SETFOCUS makes a box the thread's active one, records its text and installs
 * the mouse hook; accepted keys, Escape, focus loss and outside clicks then all end in Close. Host
 * keys enter through RouteHostKey and run through the same WindowProc, told apart by t_hostKey.
 * Messages the in-place box does not consume pass down to CEditStyled and from there to CEditCtrl.
 */
#include "window/CEditStyled.h"

#include <cctype>
#include <cmath>

#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/window_messages.h"

namespace {
thread_local CEditAutoClose* t_activeBox = nullptr;
thread_local bool t_hostKey = false;  // a key a host passed on is being delivered
// isspace is undefined for negative values, which a plain char holds for bytes above 127, hence
// the cast.
bool IsWhite(char c) { return std::isspace((unsigned char)c) != 0; }
}  // namespace

// ---- CEditStyled ----

void CEditStyled::SetBackColor(Gdiplus::ARGB colour) {
  m_back = colour;
  // The box is drawn opaque: the alpha byte does not reach the screen.
  SetBackColour(colour | 0xFF000000u);
}

void CEditStyled::SetTextColor(Gdiplus::ARGB colour) {
  m_textColour = colour;
  SetTextColour(colour | 0xFF000000u);
}

void CEditStyled::SetFontFace(const std::string& face, int style, float height) {
  // Rounding comes before the test, so a height of 0.4 becomes 0 and takes the client height, as a
  // negative one does.
  float pixels = std::round(height);
  if (pixels <= 0) pixels = (float)GetClientRect().Height;
  SetEditFont(face, pixels, style == 1 ? 1 : style == 2 ? 2 : 0);
}

HMENU CEditStyled::LoadEditMenu() {
  HMENU menu = CreatePopupMenu();
// The included list expands through these two macros, one AppendMenu call for each entry, in the
// order of the list.
#define EDIT_MENU_ITEM(id, text) AppendMenu(menu, MF_STRING, id, text);
#define EDIT_MENU_SEPARATOR AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
#include "window/data/edit_menu.def"
#undef EDIT_MENU_ITEM
#undef EDIT_MENU_SEPARATOR
  return menu;
}

bool CEditStyled::HasSelection() const {
  int start = 0, end = 0;
  GetSel(start, end);
  return start != end;
}

bool CEditStyled::CanUndoCommand() { return CanUndo() && !IsReadOnlyStyle(); }
bool CEditStyled::CanCutCommand() { return !IsReadOnlyStyle() && HasSelection(); }
bool CEditStyled::CanCopyCommand() { return HasSelection(); }
bool CEditStyled::CanPasteCommand() { return !IsReadOnlyStyle() && qm::IsClipboardTextAvailable(this); }
bool CEditStyled::CanDeleteCommand() { return !IsReadOnlyStyle() && HasSelection(); }
bool CEditStyled::CanSelectAllCommand() {
  int start = 0, end = 0;
  GetSel(start, end);
  const int length = GetWindowTextLength();
  // Off when there is nothing left to select: with "abc", a selection of 0 to 3 grays the item and
  // 0 to 2 leaves it enabled.
  return length > 0 && !(start == 0 && end == length);
}

void CEditStyled::UpdateMenu(HMENU menu) {
  const struct {
    UINT id;
    bool on;
  } states[] = {{kMenuUndo, CanUndoCommand()},     {kMenuCut, CanCutCommand()},
                {kMenuCopy, CanCopyCommand()},     {kMenuPaste, CanPasteCommand()},
                {kMenuDelete, CanDeleteCommand()}, {kMenuSelectAll, CanSelectAllCommand()}};
  for (const auto& state : states) EnableMenuItem(menu, state.id, MF_BYCOMMAND | (state.on ? MF_ENABLED : MF_GRAYED));
}

void CEditStyled::RunCommand(UINT id) {
  switch (id) {
    case kMenuUndo:
      return UndoCommand();
    case kMenuCut:
      return CutCommand();
    case kMenuCopy:
      return CopyCommand();
    case kMenuPaste:
      return PasteCommand();
    case kMenuDelete:
      return DeleteCommand();
    case kMenuSelectAll:
      return SelectAllCommand();
    default:
      return;
  }
}

void CEditStyled::ShowContextMenu(int screenX, int screenY) {
  if (!HasFocus()) SetFocus();
  // WM_CONTEXTMENU carries -1 for both coordinates when the keyboard asked for the menu.
  if (screenX == -1 || screenY == -1) {
    const Gdiplus::Rect client = GetClientRect();
    const Gdiplus::Point centre = ClientToScreen(Gdiplus::Point{client.Width / 2, client.Height / 2});
    screenX = centre.X;
    screenY = centre.Y;
  }
  HMENU menu = LoadEditMenu();
  UpdateMenu(menu);
  // TPM_RETURNCMD gives back the chosen id, or 0 when the menu is dismissed, so the menu can be
  // destroyed before the command runs.
  const int command = TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_RETURNCMD, screenX, screenY, this);
  DestroyMenu(menu);
  if (command) RunCommand((UINT)command);
}

void CEditStyled::DeleteWordBefore() {
  int start = 0, end = 0;
  GetSel(start, end);
  if (start != end) {
    Clear();
    return;
  }
  if (end == 0) return;
  const std::string text = GetWindowText();
  // The passes step left over spaces, the word, and the spaces ahead of it. With "one two"
  // followed by two spaces and the caret at 9, n goes to 7, 4 and then 3, which leaves "one".
  int n = std::min(end, (int)text.size());
  while (n > 0 && IsWhite(text[(size_t)n - 1])) --n;
  while (n > 0 && !IsWhite(text[(size_t)n - 1])) --n;
  while (n > 0 && IsWhite(text[(size_t)n - 1])) --n;
  SetSel(n, end);
  ScrollCaret();
  Clear();
}

LRESULT CEditStyled::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN:
      if ((int)wParam == VK_BACK && IsKeyDown(VK_CONTROL)) {
        DeleteWordBefore();
        return 0;  // consumed, whatever it did
      }
      break;
    case WM_CHAR:
      if (wParam == 127) return 0;  // what Ctrl+Backspace types
      break;
    case WM_CONTEXTMENU:
      ShowContextMenu(PointParamX(lParam), PointParamY(lParam));
      return 0;
    default:
      break;
  }
  return CEditCtrl::WindowProc(message, wParam, lParam);
}

// ---- CEditAutoClose ----

CEditAutoClose::~CEditAutoClose() {
  if (t_activeBox == this) {
    t_activeBox = nullptr;
    CX11Window::SetThreadMouseHook(nullptr);
  }
  // Cleared before Destroy, so that a Close brought on by losing the focus there finds no owner to
  // tell.
  m_owner = nullptr;
  Destroy();
}

CEditAutoClose* CEditAutoClose::GetActive() { return t_activeBox; }

void CEditAutoClose::TakeFocus() {
  if (!IsCreated()) return;
  const qm::x11::Window focus = GetFocusWindow();
  // Skipped when the box already has the focus, or ReturnFocus would later hand the focus back to
  // the box itself.
  if (focus != GetWindowId()) m_previousFocus = focus;
  // A round trip: the focus events are on their way when this returns.
  SetFocusTo(GetWindowId());
}

void CEditAutoClose::ReturnFocus() {
  const qm::x11::Window previous = m_previousFocus;
  if (previous && IsKnownWindow(previous))
    SetFocusTo(previous);
  else if (GetParent() && GetParent()->IsCreated())
    GetParent()->SetFocus();
  else
    SetFocusTo(0);
  // The focus moves as the server answers; the box closes now, as losing the focus
  // closes it.
  Close(false, false);
}

void CEditAutoClose::MouseHook(UINT, CX11Window* target) {
  CEditAutoClose* active = t_activeBox;
  // The box stays open while some window holds the mouse capture, and for a press inside the box
  // itself.
  if (!active || CX11Window::GetCapture() || target == active) return;
  active->ReturnFocus();
}

void CEditAutoClose::Close(bool tab, bool extra) {
  m_previousFocus = 0;
  if (t_activeBox == this) {
    t_activeBox = nullptr;
    CX11Window::SetThreadMouseHook(nullptr);
  }
  if (m_closed) return;
  // Set before Destroy: if taking the window down costs it the focus, WM_KILLFOCUS calls Close
  // again, which returns at the check above, and the owner hears only once.
  m_closed = true;
  const std::string text = IsCreated() ? GetWindowText() : std::string();
  Destroy();
  // Told after the window is gone: the owner may delete or reuse the box.
  NotifyClosed(text, tab, extra);
}

void CEditAutoClose::NotifyClosed(const std::string& finalText, bool tab, bool extra) {
  if (m_owner) m_owner->OnEditEnd(m_textAtFocus, finalText, tab, extra);
}

void CEditAutoClose::NotifyChanged() {
  if (m_owner) m_owner->OnEditTextChanged(GetWindowText());
}

bool CEditAutoClose::RouteHostKey(bool up, int virtualKey, int character) {
  CEditAutoClose* active = t_activeBox;
  if (!active || !active->IsCreated()) return false;
  // A box that has the keyboard gets its keys itself: the host's copies would type
  // them twice.
  if (active->m_ownKeys) return true;
  // Without the flag WM_KEYDOWN would take a host key for the box's own and set m_ownKeys, and
  // later host keys would be dropped. The key may close the box and the owner may then delete it,
  // so active is not touched after the delivery.
  t_hostKey = true;
  active->DeliverKey(up, virtualKey, character);
  t_hostKey = false;
  return true;
}

LRESULT CEditAutoClose::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      // A box may be created again after it closed; the reset lets it close and report once more,
      // and decides afresh where its keys come from.
      m_closed = false;
      m_ownKeys = false;
      break;
    case WM_SETFOCUS: {
      const LRESULT result = CEditStyled::WindowProc(message, wParam, lParam);
      // The earlier box closes first, because its Close clears both the active slot and the hook,
      // which are then set for this one.
      if (t_activeBox && t_activeBox != this) t_activeBox->ReturnFocus();
      t_activeBox = this;
      if (!CX11Window::GetThreadMouseHook()) CX11Window::SetThreadMouseHook(&CEditAutoClose::MouseHook);
      m_textAtFocus = GetWindowText();
      return result;
    }
    case WM_KILLFOCUS: {
      // The base handles the message first, since Close destroys the window and the owner may
      // delete the box; after it only the local result is used.
      const LRESULT result = CEditStyled::WindowProc(message, wParam, lParam);
      Close(false, false);
      return result;
    }
    case WM_MOUSEWHEEL:
      return 0;  // nothing scrolls
    case WM_KEYDOWN: {
      if (!t_hostKey) m_ownKeys = true;
      const int key = (int)wParam;
      if ((key == VK_RETURN || key == VK_TAB) && !(GetStyle() & ES_MULTILINE)) {
        // When CanAccept refuses, the box stays open but the key is still consumed. In a multiline
        // box both keys go on to the base instead.
        if (CanAccept()) Close(key == VK_TAB, false);
        return 0;
      }
      if (key == VK_ESCAPE) {
        // The old text goes back before Close reads the window, so the owner gets it as the final
        // text.
        SetWindowText(m_textAtFocus);
        Close(false, false);
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return CEditStyled::WindowProc(message, wParam, lParam);
}
