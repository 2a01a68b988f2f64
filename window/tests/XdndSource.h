// A drag source of the tests' own for XDND: a window on a display connection of its
// own whose thread answers the target's requests for the dragged data and collects
// the target's status and finished answers. The test sends the source's messages
// (enter, position, leave, drop) through its own connection and waits for answers.
// Include after X11HostKit.h.
#pragma once
#include <poll.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qm::test {

// Plays the source side of a drag so that a test can offer data to a window and see how it reacts.
// The constructor finishes its Xlib work before it starts the thread; from then on Serve is the
// sole user of m_display until the destructor has joined it. The message methods need only the
// cached window and types, and send on the connection they are given. Results come back through
// m_answers under m_mutex and through an atomic request counter. Nothing here enforces the
// protocol's order: the test calls Enter, then Position, then Leave or Drop.
class XdndSource {
 public:
  struct Answer {
    bool finished;  // XdndFinished, else XdndStatus
    bool accepted;
    // Taken from data word 4 of a status answer but from word 2 of a finished one, as the protocol
    // places it.
    Atom action;
  };

  XdndSource(const std::string& displayName, std::map<std::string, std::string> forms)
      : m_forms(std::move(forms)) {
    m_display = XOpenDisplay(displayName.c_str());
    // Without a display there is no window and no thread; the destructor checks for both cases.
    if (!m_display) return;
    m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 1, 1, 0, 0, 0);
    m_selection = XInternAtom(m_display, "XdndSelection", False);
    // The target asks the selection's owner for the data, so the server sends its requests to this
    // window.
    XSetSelectionOwner(m_display, m_selection, m_window, CurrentTime);
    std::vector<Atom> types;
    // The forms come from a std::map, so the types are offered in the alphabetical order of their
    // names, not in the order the test wrote them.
    for (auto& [form, bytes] : m_forms) types.push_back(XInternAtom(m_display, form.c_str(), False));
    XChangeProperty(m_display, m_window, XInternAtom(m_display, "XdndTypeList", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(types.data()), (int)types.size());
    m_types = types;
    // The server must know the window, its selection and its type list before the test's other
    // connection names them.
    XSync(m_display, False);
    m_thread = std::thread([this] { Serve(); });
  }
  ~XdndSource() {
    m_stop = true;
    // The thread still uses m_display until it ends, so the join has to precede the closing.
    if (m_thread.joinable()) m_thread.join();
    if (m_display) XCloseDisplay(m_display);
  }
  Window Id() const { return m_window; }
  Atom CopyAction(Display* x) const { return XInternAtom(x, "XdndActionCopy", False); }

  // The source's messages, sent through the test's connection.
  void Enter(Display* x, Window target) {
    // Word 1 holds protocol version 5 in its top byte; bit 0 tells the target to read XdndTypeList
    // because the three slots are too few. Four types give 0x05000001, three give 0x05000000.
    long l[5] = {(long)m_window, (5L << 24) | (m_types.size() > 3 ? 1 : 0), 0, 0, 0};
    for (size_t i = 0; i < m_types.size() && i < 3; ++i) l[2 + i] = (long)m_types[i];
    Send(x, target, "XdndEnter", l);
  }
  void Position(Display* x, Window target, int rootX, int rootY) {
    // The root position is packed as x in the high and y in the low 16 bits: 100, 50 becomes
    // 0x00640032. Neither may be negative.
    long l[5] = {(long)m_window, 0, ((long)rootX << 16) | rootY, (long)CurrentTime, (long)CopyAction(x)};
    Send(x, target, "XdndPosition", l);
  }
  void Leave(Display* x, Window target) {
    long l[5] = {(long)m_window, 0, 0, 0, 0};
    Send(x, target, "XdndLeave", l);
  }
  void Drop(Display* x, Window target) {
    long l[5] = {(long)m_window, 0, (long)CurrentTime, 0, 0};
    Send(x, target, "XdndDrop", l);
  }

  // Waits (2 s at most) until `count` answers have come.
  bool WaitForAnswers(size_t count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The count covers the answers since construction, not those since the last wait; false means
    // the time ran out.
    return m_changed.wait_for(lock, std::chrono::seconds(2), [&] { return m_answers.size() >= count; });
  }
  std::vector<Answer> Answers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_answers;
  }
  int Requests() const { return m_requests.load(); }

 private:
  void Send(Display* x, Window target, const char* type, const long (&l)[5]) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = XInternAtom(x, type, False);
    e.xclient.format = 32;
    for (int i = 0; i < 5; ++i) e.xclient.data.l[i] = l[i];
    XSendEvent(x, target, False, NoEventMask, &e);
    XSync(x, False);
  }
  void Serve() {
    const Atom status = XInternAtom(m_display, "XdndStatus", False);
    const Atom finished = XInternAtom(m_display, "XdndFinished", False);
    while (!m_stop) {
      // Drains Xlib's own queue before polling, since an event already read from the socket would
      // not wake poll.
      while (XPending(m_display)) {
        XEvent e;
        XNextEvent(m_display, &e);
        if (e.type == SelectionRequest) {
          ++m_requests;
          XSelectionRequestEvent& r = e.xselectionrequest;
          // The zeroed property stays None, which tells the requestor that the form is refused,
          // unless a known form fills it in below.
          XEvent reply{};
          reply.xselection.type = SelectionNotify;
          reply.xselection.requestor = r.requestor;
          reply.xselection.selection = r.selection;
          reply.xselection.target = r.target;
          reply.xselection.time = r.time;
          char* name = XGetAtomName(m_display, r.target);
          auto it = name ? m_forms.find(name) : m_forms.end();
          if (name) XFree(name);
          if (it != m_forms.end()) {
            // The data must be in place before the notify goes out, because the requestor reads
            // the property when that arrives.
            XChangeProperty(m_display, r.requestor, r.property, r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(it->second.data()), (int)it->second.size());
            reply.xselection.property = r.property;
          }
          XSendEvent(m_display, r.requestor, False, NoEventMask, &reply);
          XFlush(m_display);
        } else if (e.type == ClientMessage && (e.xclient.message_type == status || e.xclient.message_type == finished)) {
          std::lock_guard<std::mutex> lock(m_mutex);
          const bool done = e.xclient.message_type == finished;
          m_answers.push_back({done, (e.xclient.data.l[1] & 1) != 0, (Atom)e.xclient.data.l[done ? 2 : 4]});
          m_changed.notify_all();
        }
      }
      pollfd wait{ConnectionNumber(m_display), POLLIN, 0};
      // The 20 ms limit lets the loop notice m_stop even when no event comes.
      poll(&wait, 1, 20);
    }
  }

  Display* m_display = nullptr;
  Window m_window = 0;
  Atom m_selection = 0;
  std::vector<Atom> m_types;
  std::map<std::string, std::string> m_forms;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_requests{0};
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Answer> m_answers;
};

}  // namespace qm::test
