// The window system as the plug-in's editor window uses it: our own declarations of
// the few records and functions it needs, resolved from the library at run time so
// that a host without a display (or without the library) still loads and plays.
#pragma once

namespace qm::x11 {

struct Display;
using XID = unsigned long;
using Window = XID;
using KeySym = XID;
using Time = unsigned long;

enum : int { KeyPress = 2, KeyRelease = 3, FocusIn = 9, FocusOut = 10, Expose = 12 };
enum : long {
  KeyPressMask = 1L << 0, KeyReleaseMask = 1L << 1, ExposureMask = 1L << 15, StructureNotifyMask = 1L << 17,
  FocusChangeMask = 1L << 21
};
enum : unsigned { ShiftMask = 1u << 0, ControlMask = 1u << 2 };

struct XKeyEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window window;
  Window root;
  Window subwindow;
  Time time;
  int x, y;
  int x_root, y_root;
  unsigned int state;
  unsigned int keycode;
  int same_screen;
};

struct XAnyEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window window;
};

union XEvent {
  int type;
  XAnyEvent xany;
  XKeyEvent xkey;
  long pad[24];
};
static_assert(sizeof(XEvent) == 24 * sizeof(long));

// The resolved functions; null members never occur in a loaded table.
struct CX11Functions {
#define X11_FUNCTION(ret, name, params) ret(*name) params = nullptr;
#include "platform/data/x11_functions.def"
#undef X11_FUNCTION
};

// The table, loaded on first use with the library's thread support switched on
// before any connection is opened; null (logged once) when the library is missing.
const CX11Functions* GetX11();

}  // namespace qm::x11
