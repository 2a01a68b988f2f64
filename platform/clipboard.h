// Clipboard text through the window system's selections: the CLIPBOARD selection,
// offered and read as UTF8_STRING or STRING (Latin-1), converted to and from the
// engine's 8-bit text (Windows-1252); and bytes of one other form (a picture). The calling thread's display connection owns
// what it copies for as long as the thread has a window.
#pragma once
#include <string>
#include <vector>

class CX11Window;

namespace qm {

// Puts the text on the clipboard; false without a display connection on the thread
// (`window` is one of the thread's windows).
bool SetClipboardText(CX11Window* window, const std::string& text);
// The clipboard's text; false when it holds none or its owner does not answer.
bool GetClipboardText(CX11Window* window, std::string& text);
// Whether the clipboard holds text (an owner that offers a text form).
bool IsClipboardTextAvailable(CX11Window* window);
// Puts bytes of one form on the clipboard (a MIME type such as "image/png"), in place
// of any text: other programs ask for them by that name. Offers larger than one
// request of the display connection are refused (they would need the incremental
// transfer, which is not served); false then, or without a display connection.
bool SetClipboardData(CX11Window* window, const std::string& type, std::vector<unsigned char> bytes);

// The encoded picture another program put on the clipboard: PNG when its owner
// offers "image/png", else the BMP file of "image/bmp"; false when it offers
// neither, does not answer, or the picture is larger than `maxBytes`.
bool GetClipboardImage(CX11Window* window, long maxBytes, std::vector<unsigned char>& bytes);

}  // namespace qm
