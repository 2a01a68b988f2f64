// Clipboard text through the window system's selections: the CLIPBOARD selection,
// offered and read as UTF8_STRING or STRING (Latin-1), converted to and from the
// engine's 8-bit text (Windows-1252). The calling thread's display connection owns
// what it copies for as long as the thread has a window.
#pragma once
#include <string>

class CX11Window;

namespace qm {

// Puts the text on the clipboard; false without a display connection on the thread
// (`window` is one of the thread's windows).
bool SetClipboardText(CX11Window* window, const std::string& text);
// The clipboard's text; false when it holds none or its owner does not answer.
bool GetClipboardText(CX11Window* window, std::string& text);
// Whether the clipboard holds text (an owner that offers a text form).
bool IsClipboardTextAvailable(CX11Window* window);

}  // namespace qm
