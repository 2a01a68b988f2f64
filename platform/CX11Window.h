// The plug-in's own window on the window system: a connection of its own, a window
// that lives hidden under the root until a host parents it into its editor frame,
// and the dispatch of its events. Keys become virtual keys in the engine's key table
// and go to a listener; a modifier's auto-repeat is dropped on the way.
#pragma once
#include <mutex>

#include "platform/x11.h"

class IX11WindowListener {
 public:
  virtual ~IX11WindowListener() = default;
  // A key of the window's own: the virtual key, and whether it was down already.
  virtual void OnWindowKey(int virtualKey, bool up, bool repeat) = 0;
};

class CX11Window {
 public:
  CX11Window() = default;
  ~CX11Window();
  CX11Window(const CX11Window&) = delete;
  CX11Window& operator=(const CX11Window&) = delete;

  // Opens the connection and makes the window, hidden under the root; false when there
  // is no display (the editor then stays closed). Calling it again does nothing.
  bool Create(int width, int height, IX11WindowListener* listener);
  bool IsCreated() const { return m_window != 0; }
  qm::x11::Window GetWindowId() const { return m_window; }
  // The connection's file descriptor, for a host's run loop; -1 without one.
  int GetConnectionFd() const;

  // Under the parent (the host's frame), at its top-left corner, and shown.
  bool Attach(qm::x11::Window parent);
  // Hidden and back under the root.
  void Detach();
  void SetSize(int width, int height);
  // Handles every event that has arrived; returns how many.
  int DispatchEvents();
  // Whether the window has had a key event of its own and holds the keyboard focus:
  // then it takes keys directly and the host's copies are not passed on.
  bool TakesKeysItself();

  // The virtual key of a window-system key symbol; 0 for none.
  static int VirtualKeyOfKeysym(unsigned long keysym);

 private:
  void HandleKey(qm::x11::XKeyEvent& event);

  std::recursive_mutex m_mutex;  // the host's thread and ours both reach the connection
  qm::x11::Display* m_display = nullptr;
  qm::x11::Window m_window = 0;
  IX11WindowListener* m_listener = nullptr;
  bool m_hadOwnKey = false;
  bool m_focused = false;
};
