// The receiving side of XDND: a window with a drop target carries XdndAware; the
// source's enter, position, leave and drop messages become the target's calls, each
// position is answered with a status (copy when the target accepts, none otherwise)
// and a drop with finished. What the drag offers is fetched from the source through
// the XdndSelection selection, synchronously, as the target asks for it.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/CX11Window.h"
#include "platform/detail/CX11Connection.h"
#include "platform/dnd.h"
#include "platform/window_messages.h"

using namespace qm::x11;
using qm::detail::CX11Connection;

namespace {

constexpr long kXdndVersion = 5;
// Dropped pictures can be large; the drawing layer refuses what is larger still.
constexpr long kMaxDragBytes = 256L << 20;

struct XdndAtoms {
  Atom aware, enter, position, status, leave, drop, finished, selection, typeList, actionCopy;
};

XdndAtoms AtomsOf(Display* display) {
  const CX11Functions* x = GetX11();
  auto atom = [&](const char* name) { return x->XInternAtom(display, name, 0); };
  return {atom("XdndAware"), atom("XdndEnter"),     atom("XdndPosition"), atom("XdndStatus"),
          atom("XdndLeave"), atom("XdndDrop"),      atom("XdndFinished"), atom("XdndSelection"),
          atom("XdndTypeList"), atom("XdndActionCopy")};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecoded(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const int hi = text[i] == '%' && i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int lo = hi >= 0 ? HexValue(text[i + 2]) : -1;
    if (hi >= 0 && lo >= 0) {
      out += (char)(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

namespace qm::detail {

// One drag over a window, from the source's enter to its leave or drop.
struct CXdndSession : CDragData {
  CX11Window* window = nullptr;
  Window source = 0;
  long version = 0;
  Time time = 0;
  std::vector<std::string> forms;
  std::map<std::string, std::string> fetched;
  bool entered = false;  // the target heard of the drag (at its first position)
  DWORD answer = DROPEFFECT_NONE;
  Gdiplus::Point point;

  bool Offers(const char* form) const override {
    return std::find(forms.begin(), forms.end(), form) != forms.end();
  }
  bool Get(const char* form, std::string& bytes) override {
    if (!Offers(form)) return false;
    auto it = fetched.find(form);
    if (it == fetched.end()) {
      CX11Connection* connection = CX11Connection::OfThread();
      const CX11Functions* x = GetX11();
      std::vector<unsigned char> data;
      if (!connection || !x ||
          !ConvertSelection(connection, AtomsOf(connection->display).selection,
                            x->XInternAtom(connection->display, form, 0), time, kMaxDragBytes, data, nullptr))
        return false;
      it = fetched.emplace(form, std::string(data.begin(), data.end())).first;
    }
    bytes = it->second;
    return true;
  }
};

}  // namespace qm::detail

using qm::detail::CXdndSession;
using CXdndSessionPtr = std::unique_ptr<CXdndSession, qm::detail::CXdndSessionDeleter>;

void CX11Window::RegisterDropTarget(IDropTarget* target) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_dropTarget = target;
  const CX11Functions* x = GetX11();
  if (!x || !m_window || !target) return;
  const unsigned long version = kXdndVersion;
  x->XChangeProperty(m_connection->display, m_window, AtomsOf(m_connection->display).aware, XA_ATOM, 32,
                     PropModeReplace, reinterpret_cast<const unsigned char*>(&version), 1);
  x->XFlush(m_connection->display);
}

void CX11Window::RevokeDropTarget() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_dropTarget = nullptr;
  m_xdnd.reset();
  const CX11Functions* x = GetX11();
  if (!x || !m_window) return;
  x->XDeleteProperty(m_connection->display, m_window, AtomsOf(m_connection->display).aware);
  x->XFlush(m_connection->display);
}

bool CX11Window::HandleXdnd(const XClientMessageEvent& event) {
  const CX11Functions* x = GetX11();
  Display* display = m_connection->display;
  const XdndAtoms atoms = AtomsOf(display);
  const Atom type = event.message_type;
  if (type != atoms.enter && type != atoms.position && type != atoms.leave && type != atoms.drop) return false;
  // A source window may go at any moment: errors of the requests below are our
  // connection's, which the window layer's error handler logs and drops.
  IDropTarget* target = m_dropTarget;
  const Window source = (Window)event.data.l[0];
  auto reply = [&](Atom message, long l1, long l2, long l4) {
    XEvent answer{};
    answer.xclient.type = ClientMessage;
    answer.xclient.window = source;
    answer.xclient.message_type = message;
    answer.xclient.format = 32;
    answer.xclient.data.l[0] = (long)m_window;
    answer.xclient.data.l[1] = l1;
    answer.xclient.data.l[2] = l2;
    answer.xclient.data.l[4] = l4;
    x->XSendEvent(display, source, 0, 0, &answer);
    x->XFlush(display);
  };

  if (type == atoms.enter) {
    CXdndSessionPtr session(new CXdndSession);
    session->window = this;
    session->source = source;
    session->version = (event.data.l[1] >> 24) & 0xFF;
    std::vector<Atom> types;
    if (event.data.l[1] & 1) {
      // More than three forms: the source lists them on its window.
      Atom actual = 0;
      int format = 0;
      unsigned long count = 0, after = 0;
      unsigned char* data = nullptr;
      if (x->XGetWindowProperty(display, source, atoms.typeList, 0, 1024, 0, XA_ATOM, &actual, &format, &count, &after,
                                &data) == 0 &&
          data && format == 32)
        for (unsigned long i = 0; i < count; ++i) types.push_back((Atom) reinterpret_cast<const long*>(data)[i]);
      if (data) x->XFree(data);
    } else {
      for (int i = 2; i <= 4; ++i)
        if (event.data.l[i]) types.push_back((Atom)event.data.l[i]);
    }
    for (Atom t : types)
      if (char* name = x->XGetAtomName(display, t)) {
        session->forms.emplace_back(name);
        x->XFree(name);
      }
    if (m_xdnd && m_xdnd->entered && target) target->OnDragLeave();
    m_xdnd = std::move(session);
    return true;
  }
  if (!m_xdnd || m_xdnd->source != source) return true;  // not the drag we know

  if (type == atoms.position) {
    CXdndSession& drag = *m_xdnd;
    const int rootX = (int)((event.data.l[2] >> 16) & 0xFFFF), rootY = (int)(event.data.l[2] & 0xFFFF);
    drag.time = (Time)event.data.l[3];
    drag.point = ScreenToClient({rootX, rootY});
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    x->XQueryPointer(display, m_window, &root, &child, &rx, &ry, &wx, &wy, &mask);
    const DWORD keys = (DWORD)qm::detail::MouseFlags(mask, 0, false);
    DWORD answer = DROPEFFECT_NONE;
    if (target) {
      answer = drag.entered ? target->OnDragOver(drag, keys, drag.point) : target->OnDragEnter(drag, keys, drag.point);
      drag.entered = true;
    }
    if (!m_xdnd) return true;  // the target went away meanwhile
    m_xdnd->answer = answer;
    const bool accept = answer != DROPEFFECT_NONE;
    // Bit 1: positions keep coming everywhere, as the answer differs by item.
    reply(atoms.status, (accept ? 1 : 0) | 2, 0, accept ? (long)atoms.actionCopy : 0);
    return true;
  }
  if (type == atoms.leave) {
    CXdndSessionPtr drag = std::move(m_xdnd);
    if (drag->entered && target) target->OnDragLeave();
    return true;
  }
  // The drop.
  CXdndSessionPtr drag = std::move(m_xdnd);
  drag->time = (Time)event.data.l[2];
  bool done = false;
  if (drag->entered && target) done = target->OnDrop(*drag, drag->answer, drag->point);
  reply(atoms.finished, done ? 1 : 0, done ? (long)atoms.actionCopy : 0, 0);
  return true;
}

namespace qm {

bool DragOffersFiles(const CDragData& data) { return data.Offers(kFormFiles); }

bool DragOffersText(const CDragData& data) {
  return data.Offers("text/plain;charset=utf-8") || data.Offers("UTF8_STRING") || data.Offers("text/plain") ||
         data.Offers("STRING");
}

bool DragOffersBitmap(const CDragData& data) { return data.Offers(kFormPng); }

std::vector<std::string> ParseUriList(const std::string& list) {
  std::vector<std::string> paths;
  size_t start = 0;
  while (start < list.size() && paths.size() < kMaxDroppedFiles) {
    size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;  // comments of the list format
    // Local files only: "file:///path" or "file://localhost/path".
    const std::string scheme = "file://";
    if (line.compare(0, scheme.size(), scheme) != 0) continue;
    std::string rest = line.substr(scheme.size());
    if (rest.compare(0, 9, "localhost") == 0) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') continue;
    std::string path = PercentDecoded(rest);
    // A name with a NUL in it is no file name.
    if (path.find('\0') != std::string::npos) continue;
    paths.push_back(std::move(path));
  }
  return paths;
}

std::vector<std::string> DragFileNames(CDragData& data) {
  std::string list;
  if (!data.Get(kFormFiles, list)) return {};
  return ParseUriList(list);
}

bool DragText(CDragData& data, std::string& text) {
  for (const char* form : {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING"})
    if (data.Get(form, text)) return true;
  return false;
}

}  // namespace qm

void qm::detail::CXdndSessionDeleter::operator()(CXdndSession* session) const { delete session; }
