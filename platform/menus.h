// Popup menus in the windowing system's shapes: menus built item by item (commands,
// separators, sub-menus, check marks, disabled items, column breaks) and tracked
// modally at a screen point. Tracking shows our own override-redirect windows, holds
// the pointer and the keyboard, and runs a nested loop of the thread's window events,
// posted messages and timers until a command is chosen or the menu is dismissed.
#pragma once
#include <string>
#include <vector>

#include "platform/gdiplus.h"

#include "platform/timers.h"

class CX11Window;

struct HMENU__;
typedef HMENU__* HMENU;

enum : UINT {
  MF_STRING = 0x0000, MF_ENABLED = 0x0000, MF_UNCHECKED = 0x0000, MF_BYCOMMAND = 0x0000, MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002, MF_CHECKED = 0x0008, MF_POPUP = 0x0010, MF_MENUBARBREAK = 0x0020, MF_MENUBREAK = 0x0040,
  MF_BYPOSITION = 0x0400, MF_SEPARATOR = 0x0800
};
enum : UINT { TPM_LEFTALIGN = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_RETURNCMD = 0x0100 };
// GetSystemMetrics indices.
enum : int { SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CYMENUSIZE = 55 };

HMENU CreatePopupMenu();
// Destroys the menu and the sub-menus its items hold.
BOOL DestroyMenu(HMENU menu);
// MF_POPUP: `id` is the sub-menu (owned by this menu from now on). Text after a tab is
// written right-aligned; '&' marks the next character as the item's mnemonic.
BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const char* text);
// Inserts an item before the one at the position (MF_BYPOSITION required; past the end
// it is appended); the other flags and `id` as for AppendMenu.
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR id, const char* text);
// The previous check state (MF_CHECKED or MF_UNCHECKED), -1 when there is no such item.
int CheckMenuItem(HMENU menu, UINT item, UINT flags);
// The previous state (MF_GRAYED or MF_ENABLED), -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
HMENU GetSubMenu(HMENU menu, int position);
UINT GetMenuItemID(HMENU menu, int position);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
std::string GetMenuItemText(HMENU menu, int position);

// Shows the menu at the screen point and waits for the user. With TPM_RETURNCMD the
// chosen command is returned (0 when the menu was dismissed); without it the command
// goes to the owner as WM_COMMAND and the result is nonzero when one was chosen.
// `owner` gives the thread's display connection; without one nothing shows and the
// answer is 0. Menus are tracked one at a time per thread.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, CX11Window* owner);

// SM_CXSCREEN and SM_CYSCREEN: the screen's size (0 without a display); SM_CYMENUSIZE:
// the height of one menu row.
int GetSystemMetrics(int index);

namespace qm {
// How many menu windows have been shown in this process, each counted once it takes
// input (the first level once it holds the pointer and the keys); tests wait on it to
// know that a menu is up.
int MenuWindowsShown();
// The menu the calling thread is tracking; null when none.
HMENU GetTrackedMenu();
// The innermost open level of the menu tracked now, as a test on another thread
// reads it: the highlighted item (-1 none) and the screen rectangle where each item
// shows (empty where it is scrolled out of view). False when no menu is tracked.
struct TrackedMenuView {
  int highlight = -1;
  std::vector<Gdiplus::Rect> shown;
};
bool GetTrackedMenuView(TrackedMenuView* view);
}  // namespace qm
