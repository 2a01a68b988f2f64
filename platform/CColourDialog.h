// The colour dialog of our window layer: a modal top-level window over its owner
// with a hue and saturation field, a value strip, red, green and blue entries and a
// hexadecimal "RRGGBB" entry (our edit control), a row of basic colours, a preview,
// OK and Cancel. It takes and gives a COLORREF (red in the low byte). DoModal runs the
// window's own loop on the calling thread until OK (button or Return) or Cancel
// (button, Escape or the close box) ends it.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/x11.h"

class CX11Window;
class CColourDialogWindow;

class CColourDialog {
 public:
  explicit CColourDialog(uint32_t initial);
  ~CColourDialog();
  CColourDialog(const CColourDialog&) = delete;
  CColourDialog& operator=(const CColourDialog&) = delete;

  // True on OK; false on Cancel or when no window could be made (no display).
  bool DoModal(CX11Window* owner);
  uint32_t GetColour() const { return m_colour; }

  // The dialog whose window shows now, on any thread (null for none); for tests
  // that drive the real window from another thread.
  static CColourDialog* Showing();
  // The native windows of the dialog and of its hexadecimal entry; 0 when not shown.
  qm::x11::Window GetWindowId() const;
  qm::x11::Window GetHexFieldId() const;

 private:
  friend class CColourDialogWindow;
  uint32_t m_colour;
  bool m_ended = false;
  bool m_ok = false;
  std::unique_ptr<CColourDialogWindow> m_window;
  std::atomic<qm::x11::Window> m_windowId{0}, m_hexId{0};
};
