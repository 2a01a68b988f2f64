// The window system as the plug-in's windows use it: our own declarations of the
// few records and functions they need, resolved from the library at run time so that
// a host without a display (or without the library) still loads and plays.
#pragma once

namespace qm::x11 {

struct Display;
struct Visual;
struct XGCValuesOpaque;
using GC = XGCValuesOpaque*;
using XID = unsigned long;
using Window = XID;
using Drawable = XID;
using Pixmap = XID;
using Atom = unsigned long;
using KeySym = XID;
using Time = unsigned long;
using Status = int;
using Cursor = XID;
using Bool = int;
// The input method and its context, which turn key events into text as UTF-8.
struct XIMRec;
using XIM = XIMRec*;
struct XICRec;
using XIC = XICRec*;

enum : int {
  KeyPress = 2, KeyRelease = 3, ButtonPress = 4, ButtonRelease = 5, MotionNotify = 6, EnterNotify = 7,
  LeaveNotify = 8, FocusIn = 9, FocusOut = 10, Expose = 12, DestroyNotify = 17, UnmapNotify = 18, MapNotify = 19,
  ReparentNotify = 21, ConfigureNotify = 22, PropertyNotify = 28, SelectionClear = 29, SelectionRequest = 30,
  SelectionNotify = 31, ClientMessage = 33
};
enum : long {
  KeyPressMask = 1L << 0, KeyReleaseMask = 1L << 1, ButtonPressMask = 1L << 2, ButtonReleaseMask = 1L << 3,
  EnterWindowMask = 1L << 4, LeaveWindowMask = 1L << 5, PointerMotionMask = 1L << 6, ExposureMask = 1L << 15,
  StructureNotifyMask = 1L << 17, FocusChangeMask = 1L << 21, PropertyChangeMask = 1L << 22
};
enum : unsigned {
  ShiftMask = 1u << 0, LockMask = 1u << 1, ControlMask = 1u << 2, Mod1Mask = 1u << 3, Button1Mask = 1u << 8,
  Button2Mask = 1u << 9, Button3Mask = 1u << 10
};
// Crossing modes and focus-change modes.
enum : int { NotifyNormal = 0, NotifyGrab = 1, NotifyUngrab = 2, NotifyWhileGrabbed = 3 };
enum : int { GrabModeAsync = 1, GrabSuccess = 0, AlreadyGrabbed = 1, GrabFrozen = 4, RevertToParent = 2 };
constexpr Time CurrentTime = 0;
// An input context that draws nothing of its own (XNInputStyle), and the lookup's
// status when it gave text.
constexpr const char* XNInputStyle = "inputStyle";
enum : unsigned long { XIMPreeditNothing = 0x0008ul, XIMStatusNothing = 0x0400ul };

enum : int { ZPixmap = 2, LSBFirst = 0 };
// XEventsQueued: what the library holds already (no call into the server), or after
// reading what has arrived.
enum : int { QueuedAlready = 0, QueuedAfterReading = 1 };
enum : unsigned long { CWBackPixmap = 1ul << 0, CWOverrideRedirect = 1ul << 9 };
constexpr Atom XA_CARDINAL = 6;
constexpr Atom XA_ATOM = 4;
constexpr Atom XA_PRIMARY = 1;
constexpr Atom XA_STRING = 31;
constexpr Atom XA_WINDOW = 33;
constexpr Atom XA_WM_NORMAL_HINTS = 40;
constexpr Atom XA_WM_SIZE_HINTS = 41;
constexpr Atom XA_WM_TRANSIENT_FOR = 68;
enum : int { PropModeReplace = 0 };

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

// Button presses and releases, and pointer motion, share this layout (the last
// field is the button, or the motion hint).
struct XButtonEvent {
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
  unsigned int button;
  int same_screen;
};

struct XCrossingEvent {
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
  int mode;
  int detail;
  int same_screen;
  int focus;
  unsigned int state;
};

struct XFocusChangeEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window window;
  int mode;
  int detail;
};

struct XAnyEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window window;
};

struct XExposeEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window window;
  int x, y;
  int width, height;
  int count;
};

struct XConfigureEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window event;
  Window window;
  int x, y;
  int width, height;
  int border_width;
  Window above;
  int override_redirect;
};

// A window went: `event` is the window that selected the notice, `window` the one gone.
struct XDestroyWindowEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window event;
  Window window;
};

struct XSelectionRequestEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window owner;
  Window requestor;
  Atom selection;
  Atom target;
  Atom property;
  Time time;
};

struct XSelectionEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window requestor;
  Atom selection;
  Atom target;
  Atom property;
  Time time;
};

struct XSelectionClearEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window window;
  Atom selection;
  Time time;
};

// A message between clients: the window manager's protocols, drag and drop.
struct XClientMessageEvent {
  int type;
  unsigned long serial;
  int send_event;
  Display* display;
  Window window;
  Atom message_type;
  int format;
  union {
    char b[20];
    short s[10];
    long l[5];
  } data;
};

// What the server reports of a request it refused.
struct XErrorEvent {
  int type;
  Display* display;
  XID resourceid;
  unsigned long serial;
  unsigned char error_code;
  unsigned char request_code;
  unsigned char minor_code;
};
using XErrorHandler = int (*)(Display*, XErrorEvent*);

union XEvent {
  int type;
  XAnyEvent xany;
  XKeyEvent xkey;
  XButtonEvent xbutton;
  XButtonEvent xmotion;
  XCrossingEvent xcrossing;
  XFocusChangeEvent xfocus;
  XExposeEvent xexpose;
  XConfigureEvent xconfigure;
  XDestroyWindowEvent xdestroywindow;
  XSelectionRequestEvent xselectionrequest;
  XSelectionEvent xselection;
  XSelectionClearEvent xselectionclear;
  XClientMessageEvent xclient;
  long pad[24];
};

// A picture in client memory, described for the server; XInitImage fills its
// function table, so one made over our own pixels needs no destroy call.
struct XImage {
  int width, height;
  int xoffset;
  int format;
  char* data;
  int byte_order;
  int bitmap_unit;
  int bitmap_bit_order;
  int bitmap_pad;
  int depth;
  int bytes_per_line;
  int bits_per_pixel;
  unsigned long red_mask;
  unsigned long green_mask;
  unsigned long blue_mask;
  char* obdata;
  struct Functions {
    XImage* (*create_image)(Display*, Visual*, unsigned, int, int, char*, unsigned, unsigned, int, int);
    int (*destroy_image)(XImage*);
    unsigned long (*get_pixel)(XImage*, int, int);
    int (*put_pixel)(XImage*, int, int, unsigned long);
    XImage* (*sub_image)(XImage*, int, int, unsigned, unsigned);
    int (*add_pixel)(XImage*, long);
  } f;
};

struct XColor {
  unsigned long pixel;
  unsigned short red, green, blue;
  char flags;
  char pad;
};

struct XSetWindowAttributes {
  Pixmap background_pixmap;
  unsigned long background_pixel;
  Pixmap border_pixmap;
  unsigned long border_pixel;
  int bit_gravity;
  int win_gravity;
  int backing_store;
  unsigned long backing_planes;
  unsigned long backing_pixel;
  int save_under;
  long event_mask;
  long do_not_propagate_mask;
  int override_redirect;
  XID colormap;
  XID cursor;
};
// What XGetWindowAttributes answers; only the map state is read.
struct XWindowAttributes {
  int x, y;
  int width, height;
  int border_width;
  int depth;
  Visual* visual;
  Window root;
  int c_class;
  int bit_gravity;
  int win_gravity;
  int backing_store;
  unsigned long backing_planes;
  unsigned long backing_pixel;
  int save_under;
  XID colormap;
  int map_installed;
  int map_state;
  long all_event_masks;
  long your_event_mask;
  long do_not_propagate_mask;
  int override_redirect;
  void* screen;
};
enum : int { IsUnmapped = 0, IsUnviewable = 1, IsViewable = 2 };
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

// A refused request on one of our own connections (a window the server already
// destroyed with its parent, say) is logged and dropped: the library's default
// handler would end the host's whole process. Errors on the host's connections go to
// the handler that was installed before ours. OwnDisplay marks a connection as ours
// (installing the handler the first time), DisownDisplay forgets it after its close.
void OwnDisplay(Display* display);
void DisownDisplay(Display* display);
// Refused requests seen on our connections so far.
int OwnDisplayErrors();

// A lost connection to the server (the server gone, or the connection killed, as a
// desktop does with a window that takes no close message) on one of our connections
// does not end the process, as the library's default would: the connection stays
// dead, its calls do nothing, and the handler set here runs once per connection on
// the thread that found the loss (inside the library: it only signals).
void SetConnectionLostHandler(void (*handler)());
// How many of our connections were lost so far.
int LostConnections();

}  // namespace qm::x11
