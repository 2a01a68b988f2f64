// The input messages the window layer sends its windows, with the Windows numbers
// and flag bits the schematic window's handlers are written against.
#pragma once
#include "platform/timers.h"
#include "platform/types.h"

enum : UINT {
  WM_SETFOCUS = 0x0007,
  WM_CLOSE = 0x0010,
  WM_SHOWWINDOW = 0x0018,
  WM_KILLFOCUS = 0x0008,
  WM_SETCURSOR = 0x0020,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_SYSKEYDOWN = 0x0104,
  WM_SYSKEYUP = 0x0105,
  WM_HSCROLL = 0x0114,
  WM_VSCROLL = 0x0115,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  WM_MBUTTONDBLCLK = 0x0209,
  WM_MOUSEWHEEL = 0x020A,
  WM_CAPTURECHANGED = 0x0215,
  WM_MOUSELEAVE = 0x02A3,
};

// Key and button state in a mouse message's wParam.
enum : UINT { MK_LBUTTON = 0x01, MK_RBUTTON = 0x02, MK_SHIFT = 0x04, MK_CONTROL = 0x08, MK_MBUTTON = 0x10 };

// A scroll message's request, in the low word of its wParam (the position in the high
// word for the thumb's two).
enum : int { SB_LINELEFT = 0, SB_LINERIGHT = 1, SB_PAGELEFT = 2, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5 };

// One wheel notch.
constexpr int WHEEL_DELTA = 120;

// A key message's lParam: bits 16 to 23 hold the scan code (here the window
// system's key code), bit 30 the key's previous state, bit 31 the transition.
constexpr LPARAM KeyMessageParam(int repeat, int keyCode, bool wasDown, bool up) {
  return (LPARAM)(((unsigned)repeat & 0xFFFFu) | ((unsigned)keyCode & 0xFFu) << 16 | (wasDown ? 1u << 30 : 0u) |
                  (up ? 1u << 31 : 0u));
}

// Client points in a mouse message's lParam: two signed 16-bit halves.
constexpr LPARAM PointParam(int x, int y) { return (LPARAM)(((unsigned)y & 0xFFFFu) << 16 | ((unsigned)x & 0xFFFFu)); }
inline int PointParamX(LPARAM l) { return (int)(short)(l & 0xFFFF); }
inline int PointParamY(LPARAM l) { return (int)(short)((l >> 16) & 0xFFFF); }
