/*
 * Moves a port through open, traffic and close while blocking calls stay off the user-interface
 * thread. ConnectTo starts a detached thread that opens the device and stores the descriptor
 * through a shared token; its event leads to FinishOpen, which applies the settings and starts the
 * I/O thread. That thread polls, posts received bytes as events and writes queued texts, so
 * outputs and the status log change in OnSyncEvent and not on a worker. The token's mutex guards
 * descriptor, port number and generation, the queue has its own mutex, and ClosePort must join the
 * I/O thread before either descriptor is closed.
 */
#include "components/devices/serial/CInstComPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <new>

#include "base/ErrorBoundary.h"
#include "components/devices/HexBytes.h"
#include "components/devices/PinReads.h"
#include "components/devices/serial/SerialDevices.h"

using namespace qm::devices;

namespace {

// Reads wait at most the port's total read time-out; writes get 60 ms a byte and 10 ms.
constexpr int kReadTimeoutMs = 10;
constexpr int kWriteMsPerByte = 60;
constexpr int kWriteExtraMs = 10;

// Guards the hook. The connect thread copies the hook under this lock and calls the copy after
// releasing it, so a slow hook does not block SetConnectHook.
std::mutex g_hookMutex;
std::function<void(int)> g_connectHook;
std::atomic<int> g_connectThreads{0};

}  // namespace

// Shared by the component and its connect threads: a thread that finishes after the
// component is gone touches nothing but this.
struct CInstComPort::CAliveToken {
  // Guards the fields below and also the component's m_fd and m_port, which the connect thread
  // writes.
  std::mutex mutex;
  bool alive = true;
  int generation = 0;  // + 1 at every close attempt
  CInstComPort* port;
};

// The token learns the component's address here, before ConnectTo can hand the token to a thread.
CInstComPort::CInstComPort(int typeId, CInstCustom* parent, const float* position)
    : CInstComPortBase(typeId, parent, position), m_token(std::make_shared<CAliveToken>()) {
  m_token->port = this;
  AddToInitAfterLoad();
}

// ClosePort takes the token's mutex itself and that mutex is not recursive, so the lock follows
// the call. Once alive is false, a connect thread still running closes its own descriptor and
// leaves the component alone.
CInstComPort::~CInstComPort() {
  ClosePort();
  std::lock_guard<std::mutex> lock(m_token->mutex);
  m_token->alive = false;
}

CInst* CInstComPort::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstComPort(typeId, parent, position);
}

void CInstComPort::SetConnectHook(std::function<void(int)> hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_connectHook = std::move(hook);
}

int CInstComPort::GetRunningConnectThreads() { return g_connectThreads.load(); }

// Takes the lock because the connect thread may be storing a port number. The value is -1 before
// the first open and after ClosePort has closed a port.
int CInstComPort::GetPortNumber() {
  std::lock_guard<std::mutex> lock(m_token->mutex);
  return m_port;
}

// Appends to m_status, which has no lock, so worker threads post kStatusLine instead of calling
// this. Lines that arrive while the log is off are dropped, not kept for later.
void CInstComPort::StatusLine(const CString& line) {
  if (!m_statusOn) return;
  m_status += line;
  Fire(this, OUT_STATUS);
}

// The payload type matters: OnSyncEvent casts each event that carries text back to
// SyncEvent<CString>.
void CInstComPort::PostText(int kind, const CString& text) { PostSyncEvent(new SyncEvent<CString>(text, kind)); }

void CInstComPort::Initialise() {
  CInstComPortBase::Initialise();
  const int stamp = NextStamp();
  m_statusOn = ReadFlag(this, IN_STATUS_ON, stamp);
  m_status.Empty();
  Fire(this, OUT_STATUS);
  m_hex = ReadFlag(this, IN_HEX, stamp);
  m_noZeroByte = HasLink(this, IN_NO_ZERO_BYTE) && ReadFlag(this, IN_NO_ZERO_BYTE, stamp);
  for (int out : {OUT_CONNECTED, OUT_RECEIVED, OUT_STATUS, OUT_PORTS, OUT_CONNECTING, OUT_PENDING}) Fire(this, out);
}

void CInstComPort::Detach(CInst* context) {
  CInstComPortBase::Detach(context);
  ClosePort();
}

// Reports a link for these three inputs only; any other input answers false even when something is
// linked to it.
bool CInstComPort::IsInputLinked(int in) {
  return (in == IN_TERMINATOR || in == IN_HEX || in == IN_STATUS_ON) && HasLink(this, in);
}

bool CInstComPort::R2L_GetBoolean(int, int out) {
  if (out == OUT_CONNECTED) return m_connected;
  if (out == OUT_CONNECTING) return m_connecting;
  return false;
}

// The I/O thread lowers the count while this one reads it, hence the lock.
int CInstComPort::R2L_GetInt(int, int out) {
  if (out != OUT_PENDING) return 0;
  std::lock_guard<std::mutex> lock(m_queueMutex);
  return m_pending;
}

CString CInstComPort::R2L_GetString(int, int out) {
  if (out == OUT_RECEIVED) return m_received;
  if (out == OUT_STATUS) return m_status;
  return CString();
}

// Scans again on each read, and a scan opens and closes the candidate devices, so a read is not
// cheap.
IntArrayRef CInstComPort::R2L_GetIntArray(int, int) {
  m_ports = qm::serial::ListComPorts();
  return LendArray(m_ports);
}

void CInstComPort::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_CONNECT: {
      const int port = ReadNumber(this, IN_PORT, stamp);
      if (!m_connected) {
        ConnectTo(port);
        break;
      }
      // An open port is not replaced. With COM3 open, a request for COM5 only logs "Close COM3
      // before opening COM5".
      const int current = GetPortNumber();
      CString line;
      if (port == current) line.Format("COM%d already open\r\n", current);
      else line.Format("Close COM%d before opening COM%d\r\n", current, port);
      StatusLine(line);
      break;
    }
    // Also cancels a connect in progress: ClosePort raises the generation even when no port is
    // open yet, so the thread's result comes back as kLateConnect.
    case IN_DISCONNECT:
      ClosePort();
      ClearSendQueue();
      break;
    case IN_TERMINATOR: m_terminator = ReadNumber(this, IN_TERMINATOR, stamp); break;
    // The terminator is read again at each send, so a reply is split by the current value.
    case IN_SEND:
      m_terminator = ReadNumber(this, IN_TERMINATOR, stamp);
      if (m_connected) QueueText(ReadText(this, IN_DATA, stamp));
      else StatusLine("Cannot send data as port is not open\r\n");
      break;
    case IN_HEX: m_hex = ReadFlag(this, IN_HEX, stamp); break;
    case IN_STATUS_ON: m_statusOn = ReadFlag(this, IN_STATUS_ON, stamp); break;
    case IN_CLEAR_STATUS:
      m_status.Empty();
      Fire(this, OUT_STATUS);
      break;
    case IN_NO_ZERO_BYTE:
      m_noZeroByte = HasLink(this, IN_NO_ZERO_BYTE) && ReadFlag(this, IN_NO_ZERO_BYTE, stamp);
      break;
    case IN_LIST:
      m_ports = qm::serial::ListComPorts();
      Fire(this, OUT_PORTS);
      break;
    case IN_CLEAR_QUEUE: ClearSendQueue(); break;
    default: break;
  }
}

// m_connecting stays true until the result event is handled, so a component has at most one
// connect attempt under way.
void CInstComPort::ConnectTo(int port) {
  CString line;
  if (m_connecting) {
    line.Format("Cannot connect to COM%d while connecting to another port\r\n", port);
    StatusLine(line);
    return;
  }
  m_connecting = true;
  Fire(this, OUT_CONNECTING);
  bool open;
  {
    std::lock_guard<std::mutex> lock(m_token->mutex);
    open = m_fd >= 0;
  }
  // m_connected does not tell whether a descriptor is held: a port whose configuration failed is
  // still open while m_connected is false. Closing it here keeps the new descriptor from
  // overwriting it.
  if (open) ClosePort();
  line.Format("Trying to connect to COM%d\r\n", port);
  StatusLine(line);
  // The generation is taken here, not on the thread: a close that comes before the
  // thread starts must still outdate its result.
  int generation;
  {
    std::lock_guard<std::mutex> lock(m_token->mutex);
    generation = m_token->generation;
  }
  // Detached: it holds the token by shared ownership, so it may outlive the component.
  // Safe only because our plug-in libraries are never unloaded (linked -z nodelete).
  ++g_connectThreads;
  // Captures copies and no pointer to the component; the component is reached through the token,
  // under its lock.
  std::thread([token = m_token, port, generation] {
    (void)CatchAtBoundary("Serial port connect", [&] { ConnectThread(token, port, generation); });
  }).detach();
}

// Opens the device without holding the lock, since an open can take time and the user-interface
// thread needs the lock to close or to read the port number. A port number without a device counts
// as a failed open.
void CInstComPort::ConnectThread(std::shared_ptr<CAliveToken> token, int port, int generation) {
  const std::string device = qm::serial::ComPortDevice(port);
  int fd = device.empty() ? -1 : qm::serial::OpenComPort(device);
  {
    std::function<void(int)> hook;
    {
      std::lock_guard<std::mutex> lock(g_hookMutex);
      hook = g_connectHook;
    }
    if (hook) hook(port);
  }
  {
    // Held until the result is posted. The destructor needs the same lock to clear alive, so the
    // component cannot go away while owner is in use.
    std::lock_guard<std::mutex> lock(token->mutex);
    if (token->alive) {
      CInstComPort* owner = token->port;
      CString text;
      // An equal generation means no close came since ConnectTo. If the thread started with 4 and
      // a close made it 5, the result is late and the component's fields stay untouched.
      if (generation == token->generation) {
        if (fd >= 0) {
          owner->m_fd = fd;
          owner->m_port = port;
        } else {
          // Empty text stands for success; a failure carries port and generation, such as "5:2".
          text.Format("%d:%d", port, generation);
        }
        owner->PostText(kConnectResult, text);
      } else {
        text.Format(fd >= 0 ? "S:%d:%d" : "F:%d:%d", port, generation);
        owner->PostText(kLateConnect, text);
      }
      // Ownership passes to the component. In the other cases, an outdated result or a component
      // that is gone, the descriptor is still this thread's and is closed below.
      if (generation == token->generation) fd = -1;  // the component's now
    }
  }
  if (fd >= 0) close(fd);
  // The token is released before the count drops, so a count of zero means that no connect thread
  // still holds one.
  token.reset();
  --g_connectThreads;
}

void CInstComPort::OnSyncEvent(SyncEventBase* event) {
  // Written and pending-changed events carry no text.
  const bool carriesText = event->m_kind != kWritten && event->m_kind != kPendingChanged;
  const CString text = carriesText ? static_cast<SyncEvent<CString>*>(event)->m_payload : CString();
  CString line;
  switch (event->m_kind) {
    case kConnectResult:
      if (text.IsEmpty()) {
        FinishOpen();
      } else {
        // atoi stops at the colon, so "5:2" gives port 5.
        line.Format("Connect Failed on COM%d\r\n", std::atoi(text));
        StatusLine(line);
        m_connected = false;
        Fire(this, OUT_CONNECTED);
      }
      // Cleared after FinishOpen, so ConnectTo goes on refusing until the settings have been
      // applied or have failed.
      m_connecting = false;
      Fire(this, OUT_CONNECTING);
      break;
    case kReceived: {
      // Stored before the output fires, because R2L_GetString hands out this member.
      m_received = text;
      if (m_owner) m_owner->AppendSerialText(text);
      else Fire(this, OUT_RECEIVED);
      // Joined rather than formatted, so that a received zero byte does not cut the line.
      const int length = text.GetLength();
      // Hexadecimal text has two digits a byte: a length of 2 is one byte, a length of 6 is three.
      if (m_hex) {
        if (length == 2) line = "Received 1 byte of hex : \"";
        else line.Format("Received %d bytes of hex : \"", length / 2);
      } else {
        if (length == 1) line = "Received 1 byte : \"";
        else line.Format("Received %d bytes : \"", length);
      }
      StatusLine(line + text + "\"\r\n");
      break;
    }
    case kStatusLine: StatusLine(text); break;
    case kWritten: Fire(this, OUT_WRITTEN); break;
    case kPendingChanged: Fire(this, OUT_PENDING); break;
    case kLateConnect: {
      // Skips the letter and its colon: "S:7:3" becomes "7:3", which gives port 7.
      const int port = std::atoi((const char*)text + 2);
      line.Format(text[0] == 'F' ? "Ignored: connect failed COM%d\r\n" : "Ignored: connect success COM%d\r\n", port);
      StatusLine(line);
      m_connecting = false;
      Fire(this, OUT_CONNECTING);
      break;
    }
    default: break;
  }
}

// Runs once the descriptor is stored. The I/O thread comes last, because it reads m_fd and
// m_stopFd without a lock.
void CInstComPort::FinishOpen() {
  ClearSendQueue();
  int fd;
  {
    std::lock_guard<std::mutex> lock(m_token->mutex);
    fd = m_fd;
  }
  // A close between the thread's report and this event has already set m_fd to -1. The second test
  // catches a device that has stopped answering as a terminal since it was opened.
  if (fd < 0 || !qm::serial::IsComPortOpen(fd)) {
    StatusLine("Closed before complete");
    if (fd >= 0) close(fd);
    {
      std::lock_guard<std::mutex> lock(m_token->mutex);
      m_fd = -1;
    }
    m_connected = false;
    Fire(this, OUT_CONNECTED);
    return;
  }
  const int stamp = NextStamp();
  // Unlinked inputs fall back to the default rate, 9600 unless the owner set another, and to 8
  // data bits.
  const int baudRate = HasLink(this, IN_BAUD_RATE) ? ReadNumber(this, IN_BAUD_RATE, stamp) : m_defaultBaudRate;
  const int stopBits = ReadNumber(this, IN_STOP_BITS, stamp);
  const int parity = ReadNumber(this, IN_PARITY, stamp);
  const int dataBits = HasLink(this, IN_DATA_BITS) ? ReadNumber(this, IN_DATA_BITS, stamp) : 8;
  if (!qm::serial::ConfigureComPort(fd, baudRate, stopBits, parity, dataBits)) {
    // The port stays open until the next close, as the log then says.
    StatusLine("Failed to set configuration for port\r\n");
    m_connected = false;
    Fire(this, OUT_CONNECTED);
    return;
  }
  m_stopFd = eventfd(0, EFD_CLOEXEC);
  if (m_stopFd < 0) {
    // Without its stop descriptor the I/O thread could not be ended: no thread.
    StatusLine("Failed to set configuration for port\r\n");
    m_connected = false;
    Fire(this, OUT_CONNECTED);
    return;
  }
  m_connected = true;
  Fire(this, OUT_CONNECTED);
  // An embedded port's owner frames the bytes itself: they go to it as they come.
  m_terminator = m_owner ? -1 : ReadNumber(this, IN_TERMINATOR, stamp);
  CString line;
  line.Format("COM%d:Open\r\n", GetPortNumber());
  StatusLine(line);
  ClearSendQueue();
  // Assigning to a std::thread that is still joinable ends the program. ClosePort has joined any
  // earlier thread, and ConnectTo calls it whenever a descriptor is held.
  m_io = std::thread([this] { IoThread(); });
}

void CInstComPort::ClosePort() {
  int fd, port;
  {
    std::lock_guard<std::mutex> lock(m_token->mutex);
    // Raised before the test for an open port, because a connect still running has no descriptor
    // here yet and must be outdated too.
    ++m_token->generation;
    fd = m_fd;
    port = m_port;
  }
  CString line;
  if (fd < 0) {
    StatusLine("Trying to close but No COM port open\r\n");
    return;
  }
  line.Format("Trying to close COM%d\r\n", port);
  StatusLine(line);
  if (m_io.joinable()) {
    // Every wait of the I/O thread also watches the stop descriptor, so it ends at once.
    const uint64_t one = 1;
    // An eventfd takes an 8-byte value. Nothing reads it back, so the descriptor stays readable
    // and a later poll in the same thread sees the stop as well.
    if (write(m_stopFd, &one, sizeof one) < 0) {}
    // Joined before the descriptors are closed; otherwise the thread could poll or write to a
    // number that the system has given to another file.
    m_io.join();
  }
  if (m_stopFd >= 0) close(m_stopFd);
  m_stopFd = -1;
  m_connected = false;
  Fire(this, OUT_CONNECTED);
  line.Format(close(fd) == 0 ? "COM%d:Closed\r\n" : "COM%d:Failed to close\r\n", port);
  StatusLine(line);
  std::lock_guard<std::mutex> lock(m_token->mutex);
  m_fd = -1;
  m_port = -1;
}

// The pending count is in characters of text, not bytes on the wire. The lock is released before
// the output fires, since R2L_GetInt takes the same mutex.
void CInstComPort::QueueText(const CString& text) {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.push_back(text);
    m_pending += text.GetLength();
  }
  Fire(this, OUT_PENDING);
}

// A text that the I/O thread has already taken from the queue is still written.
void CInstComPort::ClearSendQueue() {
  {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
    m_pending = 0;
  }
  Fire(this, OUT_PENDING);
}

// The I/O thread: the port's descriptor and the stop descriptor stay valid until the
// user-interface thread has joined it.
void CInstComPort::IoThread() {
  // Each turn reads at most one byte and sends at most one text. Queueing does not wake the poll,
  // so on a quiet line a text may wait up to 10 ms.
  for (;;) {
    pollfd waits[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    const int ready = poll(waits, 2, kReadTimeoutMs);
    if (ready > 0 && waits[1].revents) return;
    if (ready > 0 && (waits[0].revents & POLLIN)) {
      unsigned char byte;
      // One byte, and below one queued text, per turn: a failed check loses only that.
      if (read(m_fd, &byte, 1) == 1) (void)CatchAtBoundary("Serial port reader", [&] { HandleByte(byte); });
    } else if (ready > 0) {
      // Hung up or failed: no byte will come, so wait the read time-out for the stop
      // instead of spinning.
      pollfd stop = {m_stopFd, POLLIN, 0};
      if (poll(&stop, 1, kReadTimeoutMs) > 0) return;
    }
    CString text;
    bool took = false;
    {
      // The text is taken out under the lock and written after it, so a slow write does not block
      // QueueText or ClearSendQueue.
      std::lock_guard<std::mutex> lock(m_queueMutex);
      if (!m_queue.empty()) {
        text = m_queue.front();
        m_queue.erase(m_queue.begin());
        m_pending -= text.GetLength();
        took = true;
      }
    }
    if (took) (void)CatchAtBoundary("Serial port writer", [&] {
        PostSyncEvent(new SyncEventBase(kPendingChanged, nullptr));
        WriteText(text);
      });
    std::lock_guard<std::mutex> lock(m_loopMutex);
    ++m_loopCount;
  }
}

void CInstComPort::HandleByte(unsigned char byte) {
  // Read once, so that a change from the user-interface thread cannot fall between the two tests.
  const int terminator = m_terminator;
  CString piece;
  if (m_hex) piece.Format("%02X", byte);
  else piece = CString((const char*)&byte, 1);
  // Without a terminator each byte is posted by itself. With terminator 13, the bytes "O", "K", 13
  // post one text, "OK"; the terminator is dropped. The raw byte is compared, so in hexadecimal
  // mode the same input posts "4F4B".
  if (terminator == -1) {
    PostText(kReceived, piece);
  } else if (byte == terminator) {
    PostText(kReceived, m_accumulator);
    m_accumulator.Empty();
  } else {
    m_accumulator += piece;
  }
}

void CInstComPort::WriteText(const CString& text) {
  CString line;
  if (m_hex) {
    const std::vector<BYTE> bytes = HexPairsToBytes(text, text.GetLength(), INT_MAX);
    // With no bytes to send, WriteBytes succeeds at once and the written event is still posted.
    if (!WriteBytes(bytes.data(), bytes.size())) {
      PostText(kStatusLine, "Sending data failed\r\n");
      return;
    }
    PostSyncEvent(new SyncEventBase(kWritten, nullptr));
    line.Format("Sent %d bytes of hex : \"", (int)bytes.size());
  } else {
    // The zero byte ends the text on the wire unless the schematic asks without it.
    const size_t count = (size_t)text.GetLength() + (m_noZeroByte ? 0 : 1);
    // The extra byte is the zero that ends the string's own buffer: "AT" sends 3 bytes, or 2
    // without the zero byte.
    if (!WriteBytes((const unsigned char*)(const char*)text, count)) {
      PostText(kStatusLine, "Sending data failed\r\n");
      return;
    }
    PostSyncEvent(new SyncEventBase(kWritten, nullptr));
    line.Format("Sent %d bytes : \"", text.GetLength());
  }
  PostText(kStatusLine, line + text + "\"\r\n");
}

// Writes all bytes or returns false; bytes that went out before a failure are not taken back. One
// deadline covers the whole text: 20 bytes get 20 * 60 + 10 = 1210 ms.
bool CInstComPort::WriteBytes(const unsigned char* bytes, size_t count) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWriteMsPerByte * (int64_t)count + kWriteExtraMs);
  while (count > 0) {
    const ssize_t written = write(m_fd, bytes, count);
    if (written > 0) {
      bytes += written;
      count -= (size_t)written;
      continue;
    }
    // A full output buffer or an interrupted call is no failure: the loop waits for room and tries
    // again.
    if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // Watches the stop descriptor too, so that ClosePort's join need not wait for the deadline.
    pollfd waits[2] = {{m_fd, POLLOUT, 0}, {m_stopFd, POLLIN, 0}};
    if (poll(waits, 2, (int)left) > 0 && waits[1].revents) return false;
  }
  return true;
}

CInstComPortList::CInstComPortList(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstComPortList::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstComPortList(typeId, parent, position);
}

void CInstComPortList::Initialise() {
  CInst::Initialise();
  m_ports = qm::serial::ListComPorts();
  Fire(this, 0);
}

// Any trigger renews the list, whichever input it came from.
void CInstComPortList::L2R_TriggerId(int, int) {
  m_ports = qm::serial::ListComPorts();
  Fire(this, 0);
}

// Hands out the list from the last scan, without scanning again.
IntArrayRef CInstComPortList::R2L_GetIntArray(int, int) { return LendArray(m_ports); }
