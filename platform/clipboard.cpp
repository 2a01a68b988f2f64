/*
 * Offers and fetches the X11 CLIPBOARD selection through one small window per connection. Copying
 * stores the data in the connection and claims the selection; HandleSelectionEvent hands it out
 * when another client asks and drops it once ownership is lost. Reading is decided locally when
 * the connection itself owns the selection, and otherwise goes through ConvertSelection, which
 * sends a request, waits for the answer and reads it from a property. An empty clipboardType means
 * that text is on offer, a non-empty one that clipboardBytes are, so each setter resets the other
 * form.
 */
#include "platform/clipboard.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/CX11Window.h"
#include "platform/codepage.h"
#include "platform/detail/CX11Connection.h"

using namespace qm::x11;
using qm::detail::CX11Connection;

namespace {

constexpr int kAnswerWaitMs = 1000;  // an owner that takes longer is taken as gone
// 16 MiB (16777216 bytes), the most that Convert reads for text or a target list.
constexpr long kMaxTextBytes = 16L << 20;

struct Atoms {
  Atom clipboard, utf8, targets, text, property;
};

Atoms AtomsOf(Display* display) {
  const CX11Functions* x = GetX11();
  // The order must match the fields of Atoms: all five have the same type, so a swap would still
  // compile. The 0 makes the server create an atom that does not exist yet.
  return {x->XInternAtom(display, "CLIPBOARD", 0), x->XInternAtom(display, "UTF8_STRING", 0),
          x->XInternAtom(display, "TARGETS", 0), x->XInternAtom(display, "TEXT", 0),
          x->XInternAtom(display, "QM_CLIPBOARD", 0)};
}

// The connection's own small window that owns what the thread copies and receives
// what it asks others for; made on first use, gone with the connection.
Window ClipboardWindow(CX11Connection* connection) {
  const CX11Functions* x = GetX11();
  if (!connection->clipboardWindow) {
    Display* display = connection->display;
    // The window is not mapped here, so it never shows; it only has to exist as an address for
    // selection events and properties.
    connection->clipboardWindow =
        x->XCreateSimpleWindow(display, x->XDefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    // Selection events reach the window without any mask; only property changes have to be
    // selected.
    x->XSelectInput(display, connection->clipboardWindow, PropertyChangeMask);
  }
  return connection->clipboardWindow;
}

// Latin-1 of UTF-8 text; characters beyond it become '?'.
std::string Utf8ToLatin1(const std::string& utf8) {
  const std::u16string wide = qm::Utf8ToUtf16(utf8);
  std::string out;
  out.reserve(wide.size());
  // Works on UTF-16 units, so a character stored as a surrogate pair gives two question marks.
  for (char16_t c : wide) out += c < 0x100 ? (char)c : '?';
  return out;
}
std::string Latin1ToUtf8(const std::string& latin1) {
  std::u16string wide;
  wide.reserve(latin1.size());
  // The step through unsigned char stops sign extension: where char is signed, byte 0xE9 would
  // otherwise become 0xFFE9 instead of 0x00E9.
  for (char c : latin1) wide += (char16_t)(unsigned char)c;
  return qm::Utf16ToUtf8(wide);
}

// Waits for the owner's answer to a conversion into our property.
bool WaitForAnswer(CX11Connection* connection, Window requestor, XEvent& answer) {
  const CX11Functions* x = GetX11();
  Display* display = connection->display;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWaitMs);
  // Captures nothing, so that it converts to the plain function pointer Xlib expects; the window
  // to compare travels through arg instead.
  auto isAnswer = [](Display*, XEvent* e, char* arg) -> Bool {
    return e->type == SelectionNotify && e->xselection.requestor == *reinterpret_cast<Window*>(arg);
  };
  for (;;) {
    // The queue is checked before each poll because events Xlib has already read no longer make
    // the socket readable. Only the matching event is taken out; all others stay queued for the
    // normal event loop.
    if (x->XCheckIfEvent(display, &answer, isAnswer, reinterpret_cast<char*>(&requestor))) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd wait{x->XConnectionNumber(display), POLLIN, 0};
    // Sleeps until the socket has data, but at most 50 ms, then looks at the queue again. The
    // result is not needed, since the loop rechecks both queue and deadline.
    poll(&wait, 1, (int)std::min<long long>(left.count(), 50));
  }
}

// Asks the owner for the clipboard in a form; the bytes, false when it has none.
bool Convert(CX11Connection* connection, Atom target, std::vector<unsigned char>& bytes, Atom* type) {
  return qm::detail::ConvertSelection(connection, AtomsOf(connection->display).clipboard, target, CurrentTime,
                                      kMaxTextBytes, bytes, type);
}

CX11Connection* ConnectionOf(CX11Window* window) {
  // The window only has to be non-null; the work is done on the calling thread's connection.
  if (!window || !GetX11()) return nullptr;
  return CX11Connection::OfThread();
}

bool WeOwn(CX11Connection* connection) {
  const CX11Functions* x = GetX11();
  // The window is tested first because an unowned selection reports owner 0, which would equal a
  // window not yet created and pass as ownership.
  return connection->clipboardWindow &&
         x->XGetSelectionOwner(connection->display, AtomsOf(connection->display).clipboard) ==
             connection->clipboardWindow;
}

}  // namespace

namespace qm::detail {

// Has the owner write its data to the QM_CLIPBOARD property of our window, then copies it from
// there. Blocks for up to about a second. The output arguments are written only on success, and
// data beyond maxBytes is cut off without an error, so a caller that cares must ask for more than
// it accepts.
bool ConvertSelection(CX11Connection* connection, Atom selection, Atom target, Time time, long maxBytes,
                      std::vector<unsigned char>& bytes, Atom* type) {
  const CX11Functions* x = GetX11();
  Display* display = connection->display;
  const Atoms atoms = AtomsOf(display);
  const Window requestor = ClipboardWindow(connection);
  x->XConvertSelection(display, selection, target, atoms.property, requestor, time);
  x->XFlush(display);
  XEvent answer{};
  // A property of 0 in the answer is the owner's refusal to convert to this target.
  if (!WaitForAnswer(connection, requestor, answer) || answer.xselection.property == 0) return false;
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The length counts 4-byte units, so 16 MiB is passed as 4194304. The 1 deletes the property
  // once it has been read to its end, which leaves it clear for the next conversion.
  const int status = x->XGetWindowProperty(display, requestor, atoms.property, 0, maxBytes / 4, 1, 0 /*any*/,
                                           &actual, &format, &count, &after, &data);
  bool ok = status == 0 && data;
  if (ok) {
    // Xlib returns 32-bit items as an array of long, whatever the size of long: three atoms take
    // 24 bytes where long has 8. IsClipboardTextAvailable relies on this when it divides by
    // sizeof(long).
    const size_t unit = format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
    bytes.assign(data, data + count * unit);
    if (type) *type = actual;
  }
  if (data) x->XFree(data);
  return ok;
}

// Another client asks for what we copied, or took the clipboard over.
void HandleSelectionEvent(CX11Connection* connection, XEvent& event) {
  const CX11Functions* x = GetX11();
  Display* display = connection->display;
  // Another owner took over, so the stored copy can no longer be asked for and its memory is
  // released.
  if (event.type == SelectionClear) {
    connection->clipboardText.clear();
    connection->clipboardType.clear();
    connection->clipboardBytes.clear();
    return;
  }
  if (event.type != SelectionRequest) return;
  const XSelectionRequestEvent& request = event.xselectionrequest;
  const Atoms atoms = AtomsOf(display);
  // Old clients name no property: the target's name serves.
  const Atom property = request.property ? request.property : request.target;
  bool answered = false;
  const bool offersBytes = !connection->clipboardType.empty();
  const Atom bytesType = offersBytes ? x->XInternAtom(display, connection->clipboardType.c_str(), 0) : 0;
  // Bytes are offered under their own type only. A request for a text form falls through both
  // inner branches and is refused below.
  if (request.selection == atoms.clipboard && request.owner == connection->clipboardWindow && offersBytes) {
    if (request.target == atoms.targets) {
      // Items of format 32 must be passed as long, not as 32-bit integers, because Xlib reads the
      // array that way.
      const long targets[] = {(long)atoms.targets, (long)bytesType};
      x->XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(targets), 2);
      answered = true;
    } else if (request.target == bytesType) {
      const std::vector<unsigned char>& bytes = connection->clipboardBytes;
      x->XChangeProperty(display, request.requestor, property, bytesType, 8, PropModeReplace, bytes.data(),
                         (int)bytes.size());
      answered = true;
    }
  } else if (request.selection == atoms.clipboard && request.owner == connection->clipboardWindow) {
    if (request.target == atoms.targets) {
      const long targets[] = {(long)atoms.targets, (long)atoms.utf8, (long)XA_STRING, (long)atoms.text};
      x->XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(targets), 4);
      answered = true;
    } else if (request.target == atoms.utf8 || request.target == atoms.text) {
      // TEXT leaves the choice of encoding to the owner, so the property is labelled UTF8_STRING
      // for both targets.
      const std::string& text = connection->clipboardText;
      x->XChangeProperty(display, request.requestor, property, atoms.utf8, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(text.data()), (int)text.size());
      answered = true;
    } else if (request.target == XA_STRING) {
      const std::string latin1 = Utf8ToLatin1(connection->clipboardText);
      x->XChangeProperty(display, request.requestor, property, XA_STRING, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(latin1.data()), (int)latin1.size());
      answered = true;
    }
  }
  // The reply goes out for refused requests too, with property 0, so that the requestor does not
  // wait in vain. Selection, target and time are echoed so that it can match the reply to its
  // request.
  XEvent reply{};
  reply.xselection.type = SelectionNotify;
  reply.xselection.display = display;
  reply.xselection.requestor = request.requestor;
  reply.xselection.selection = request.selection;
  reply.xselection.target = request.target;
  reply.xselection.property = answered ? property : 0;
  reply.xselection.time = request.time;
  // With an empty event mask the event goes to the client that created the requestor window. It is
  // sent after the property is written, as the requestor reads the property on receiving it.
  x->XSendEvent(display, request.requestor, 0, 0, &reply);
  x->XFlush(display);
}

}  // namespace qm::detail

namespace qm {

bool SetClipboardText(CX11Window* window, const std::string& text) {
  CX11Connection* connection = ConnectionOf(window);
  if (!connection) return false;
  const CX11Functions* x = GetX11();
  const Window owner = ClipboardWindow(connection);
  // The data is stored before the selection is claimed, so that a request arriving right after the
  // claim finds it. Clearing the type switches the handler to its text branch.
  connection->clipboardText = Cp1252ToUtf8(text);
  connection->clipboardType.clear();
  connection->clipboardBytes.clear();
  x->XSetSelectionOwner(connection->display, AtomsOf(connection->display).clipboard, owner, CurrentTime);
  x->XFlush(connection->display);
  // XSetSelectionOwner does not report whether the claim took effect, so the owner is read back.
  return WeOwn(connection);
}

bool SetClipboardData(CX11Window* window, const std::string& type, std::vector<unsigned char> bytes) {
  CX11Connection* connection = ConnectionOf(window);
  // An empty type is refused because it is the mark for text in clipboardType.
  if (!connection || type.empty()) return false;
  const CX11Functions* x = GetX11();
  Display* display = connection->display;
  // One property change must fit one request (in 4-byte units, less its header).
  long units = x->XExtendedMaxRequestSize(display);
  // The extended size is 0 when the server lacks large requests; the ordinary limit holds then.
  // With 65535 units the line below accepts up to 65535 * 4 - 64 = 262076 bytes.
  if (units <= 0) units = x->XMaxRequestSize(display);
  if ((long long)bytes.size() > (long long)units * 4 - 64) return false;
  const Window owner = ClipboardWindow(connection);
  connection->clipboardText.clear();
  connection->clipboardType = type;
  connection->clipboardBytes = std::move(bytes);
  x->XSetSelectionOwner(display, AtomsOf(display).clipboard, owner, CurrentTime);
  x->XFlush(display);
  return WeOwn(connection);
}

bool GetClipboardText(CX11Window* window, std::string& text) {
  text.clear();
  CX11Connection* connection = ConnectionOf(window);
  if (!connection) return false;
  const CX11Functions* x = GetX11();
  Display* display = connection->display;
  const Atoms atoms = AtomsOf(display);
  if (WeOwn(connection) && !connection->clipboardType.empty()) return false;
  // Our own text is taken straight from the connection. WaitForAnswer picks out SelectionNotify
  // only, so a request sent to ourselves would stay queued unanswered while we wait for it.
  if (WeOwn(connection)) {
    text = Utf8ToCp1252(connection->clipboardText);
    return true;
  }
  if (!x->XGetSelectionOwner(display, atoms.clipboard)) return false;
  std::vector<unsigned char> bytes;
  Atom type = 0;
  // UTF-8 is tried first since it can carry characters such as the euro sign that Latin-1 lacks.
  // An owner that never answers costs the wait twice, about two seconds in all.
  if (Convert(connection, atoms.utf8, bytes, &type)) {
    text = Utf8ToCp1252(std::string(bytes.begin(), bytes.end()));
    return true;
  }
  if (Convert(connection, XA_STRING, bytes, &type)) {
    text = Utf8ToCp1252(Latin1ToUtf8(std::string(bytes.begin(), bytes.end())));
    return true;
  }
  return false;
}

bool IsClipboardTextAvailable(CX11Window* window) {
  CX11Connection* connection = ConnectionOf(window);
  if (!connection) return false;
  const CX11Functions* x = GetX11();
  Display* display = connection->display;
  const Atoms atoms = AtomsOf(display);
  // As owner we hold text exactly when no byte type is set.
  if (WeOwn(connection)) return connection->clipboardType.empty();
  if (!x->XGetSelectionOwner(display, atoms.clipboard)) return false;
  std::vector<unsigned char> bytes;
  // Asks for the list of offered forms only, so the text itself is not transferred.
  if (!Convert(connection, atoms.targets, bytes, nullptr)) return false;
  const size_t count = bytes.size() / sizeof(long);
  for (size_t i = 0; i < count; ++i) {
    long target = 0;
    // Copied out rather than cast, because the byte buffer is not typed as an array of long.
    std::memcpy(&target, bytes.data() + i * sizeof(long), sizeof(long));
    if ((Atom)target == atoms.utf8 || (Atom)target == XA_STRING || (Atom)target == atoms.text) return true;
  }
  return false;
}

// Gives false whenever this connection owns the clipboard, whatever form it holds. On failure
// bytes is left empty.
bool GetClipboardImage(CX11Window* window, long maxBytes, std::vector<unsigned char>& bytes) {
  bytes.clear();
  CX11Connection* connection = ConnectionOf(window);
  if (!connection) return false;
  const CX11Functions* x = GetX11();
  Display* display = connection->display;
  const Atom clipboard = AtomsOf(display).clipboard;
  // What we copy ourselves is only ever text.
  if (WeOwn(connection) || !x->XGetSelectionOwner(display, clipboard)) return false;
  for (const char* type : {"image/png", "image/bmp"}) {
    Atom actual = 0;
    const Atom target = x->XInternAtom(display, type, 0);
    // A picture that fills the whole window is cut short: too large to take.
    if (qm::detail::ConvertSelection(connection, clipboard, target, CurrentTime, maxBytes + 4, bytes, &actual) &&
        actual == target && !bytes.empty() && (long)bytes.size() <= maxBytes)
      return true;
    bytes.clear();
  }
  return false;
}

}  // namespace qm
