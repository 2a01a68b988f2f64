#include "platform/x11.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstdio>

#include "platform/log.h"

namespace qm::x11 {

namespace {

// A lost connection: the library calls the process's handler, then the connection's
// exit handler (libX11 1.7 and later), whose default ends the process.
using XIOErrorHandler = int (*)(Display*);
using XIOErrorExitHandler = void (*)(Display*, void*);
XIOErrorHandler (*g_setIOErrorHandler)(XIOErrorHandler) = nullptr;
void (*g_setIOErrorExitHandler)(Display*, XIOErrorExitHandler, void*) = nullptr;

void LoadLossHandlers(void* lib) {
  g_setIOErrorHandler = reinterpret_cast<decltype(g_setIOErrorHandler)>(dlsym(lib, "XSetIOErrorHandler"));
  g_setIOErrorExitHandler = reinterpret_cast<decltype(g_setIOErrorExitHandler)>(dlsym(lib, "XSetIOErrorExitHandler"));
}

const CX11Functions* Load() {
  void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    OutputDebugString("The window system library (libX11.so.6) is missing: the editor stays closed.");
    return nullptr;
  }
  static CX11Functions table;
  bool complete = true;
#define X11_FUNCTION(ret, name, params)                                      \
  table.name = reinterpret_cast<ret(*) params>(dlsym(lib, #name));          \
  complete = complete && table.name;
#include "platform/data/x11_functions.def"
#undef X11_FUNCTION
  if (!complete) {
    OutputDebugString("The window system library (libX11.so.6) lacks a function the editor needs: it stays closed.");
    return nullptr;
  }
  // Our connections are used from the host's thread and from ours.
  table.XInitThreads();
  LoadLossHandlers(lib);
  return &table;
}

// Our connections: a few per process (one per user-interface thread), looked up
// without a lock since the handler runs inside the library with its display locked.
std::array<std::atomic<Display*>, 64> g_ownDisplays{};
std::atomic<XErrorHandler> g_previousHandler{nullptr};
std::atomic<int> g_ownErrors{0};

bool IsOwnDisplay(Display* display) {
  for (const auto& slot : g_ownDisplays)
    if (display && slot.load(std::memory_order_acquire) == display) return true;
  return false;
}

int OnError(Display* display, XErrorEvent* error) {
  if (!IsOwnDisplay(display)) {
    // A host handler that itself chains to the handler it found (ours) must not bounce
    // the same error back and forth.
    static thread_local bool passing = false;
    const XErrorHandler previous = g_previousHandler.load();
    if (!previous || passing) return 0;
    passing = true;
    const int answer = previous(display, error);
    passing = false;
    return answer;
  }
  // The first few are told; a window torn down twice can make a burst of them.
  constexpr int kTold = 8;
  if (g_ownErrors.fetch_add(1) < kTold) {
    char line[160];
    std::snprintf(line, sizeof line, "The window system refused a request (error %d, request %d.%d, resource %#lx).",
                  error->error_code, error->request_code, error->minor_code, (unsigned long)error->resourceid);
    OutputDebugString(line);
  }
  return 0;
}

// The connections found lost (each is told once), and what to do then.
std::array<std::atomic<Display*>, 64> g_lostDisplays{};
std::atomic<int> g_lostCount{0};
std::atomic<void (*)()> g_lostHandler{nullptr};
std::atomic<XIOErrorHandler> g_previousIOHandler{nullptr};

// Whether the display was already marked lost; marks it.
bool MarkLost(Display* display) {
  for (const auto& slot : g_lostDisplays)
    if (slot.load(std::memory_order_acquire) == display) return true;
  for (auto& slot : g_lostDisplays) {
    Display* empty = nullptr;
    if (slot.compare_exchange_strong(empty, display)) break;
  }
  return false;
}

void ForgetLost(Display* display) {
  for (auto& slot : g_lostDisplays) {
    Display* lost = display;
    if (slot.compare_exchange_strong(lost, nullptr)) return;
  }
}

// Our connection's exit handler: the process goes on; the connection is dead.
void OnConnectionLost(Display* display, void*) {
  if (MarkLost(display)) return;
  g_lostCount.fetch_add(1);
  OutputDebugString("The connection to the window system was lost: the windows close.");
  if (void (*handler)() = g_lostHandler.load()) handler();
}

// The process's handler: quiet for our connections (the exit handler tells), the
// host's handler (or the library's message) for the others.
int OnIOError(Display* display) {
  if (IsOwnDisplay(display)) return 0;
  const XIOErrorHandler previous = g_previousIOHandler.load();
  return previous ? previous(display) : 0;
}

}  // namespace

void SetConnectionLostHandler(void (*handler)()) { g_lostHandler.store(handler); }

int LostConnections() { return g_lostCount.load(); }

void OwnDisplay(Display* display) {
  const CX11Functions* x = GetX11();
  if (!x || !display) return;
  // The host may set its own handler after our first window (a host opening editors
  // later, or one that resets handlers per window): each new connection puts ours back
  // in front, keeping the host's as the one it passes other connections' errors to.
  const XErrorHandler previous = x->XSetErrorHandler(OnError);
  if (previous != OnError) g_previousHandler.store(previous);
  // A lost connection of ours must not end the process.
  if (g_setIOErrorExitHandler) {
    g_setIOErrorExitHandler(display, &OnConnectionLost, nullptr);
    if (g_setIOErrorHandler) {
      const XIOErrorHandler previousIO = g_setIOErrorHandler(&OnIOError);
      if (previousIO != &OnIOError) g_previousIOHandler.store(previousIO);
    }
  }
  for (auto& slot : g_ownDisplays) {
    Display* empty = nullptr;
    if (slot.compare_exchange_strong(empty, display)) return;
  }
}

void DisownDisplay(Display* display) {
  ForgetLost(display);
  for (auto& slot : g_ownDisplays) {
    Display* own = display;
    if (slot.compare_exchange_strong(own, nullptr)) return;
  }
}

int OwnDisplayErrors() { return g_ownErrors.load(); }

const CX11Functions* GetX11() {
  static const CX11Functions* table = Load();
  return table;
}

}  // namespace qm::x11
