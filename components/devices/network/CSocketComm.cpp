/*
 * Manages one IPv4 socket as client, listener or datagram endpoint. A connect runs as a separate
 * job that hands its descriptor over through m_active; a server socket is stored there directly.
 * StartReceiving then runs ReceiveLoop on its own thread, which passes blocks and events to the
 * Deliver methods, while writes come from callers. The eventfd m_wake ends waits in WaitFor, and
 * Close relies on it to stop the thread before the descriptor is released. In prefix mode each
 * block carries a peer address in front, and m_peers, under m_peerLock, remembers who has sent
 * something.
 */
#include "components/devices/network/CSocketComm.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <vector>

#include "base/ErrorBoundary.h"

namespace {

constexpr in_addr_t kAllPeers = 0xFFFFFFFFu;  // 255.255.255.255, the same in both byte orders

// Compares field by field, because sockaddr_in also has padding bytes that say nothing about the
// address.
bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port && a.sin_addr.s_addr == b.sin_addr.s_addr;
}

void CloseFd(int fd) {
  if (fd != -1) ::close(fd);
}

// Milliseconds left until deadline, for a poll; -1 waits without limit.
int MsLeft(bool limited, std::chrono::steady_clock::time_point deadline) {
  if (!limited) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  // A deadline already passed gives 0, a poll that only looks. A negative number would make poll
  // wait without limit.
  return (int)std::max<long long>(0, left.count());
}

// Copies text into a caller's buffer with the failures of the two local-name queries.
bool CopyOut(const std::string& text, char* buffer, size_t size) {
  // The terminating zero needs room too: a text of 15 characters needs a buffer of 16.
  if (text.size() + 1 > size) {
    errno = ERANGE;
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

// What the connect step and the object share. Under the mutex: the object cancels,
// or the step hands its connected socket over; after cancelling, the object never
// looks at the record again except to wait a while for done.
struct CSocketComm::CConnectJob {
  std::mutex mutex;
  std::condition_variable ended;
  bool cancelled = false;
  // Set as the step's last act under the mutex; from then on it no longer touches the object.
  bool done = false;
  int pending = -1;  // owned by the step until handed over
  int wake = -1;     // the step's own wake-up eventfd
  CString host;
  CString port;
  CSocketComm* socket = nullptr;  // valid while not cancelled
  // When this is empty, Start runs the step on the caller's thread instead of a new one.
  ConnectPoster post;
  bool connected = false;

  ~CConnectJob() {
    CloseFd(pending);
    CloseFd(wake);
  }
};

// The descriptor lives as long as the object and serves all its openings; Close empties it after
// use.
CSocketComm::CSocketComm() : m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CSocketComm::~CSocketComm() {
  // Close joins the receive thread, which polls m_wake, so it has to come before that descriptor
  // is closed.
  Close();
  CloseFd(m_wake);
}

// With a poster, true means that the attempt has started and its outcome is posted later; without
// one, true means connected.
bool CSocketComm::CreateClientSocket(const CString& host, const CString& port, const CString& localPort, int family,
                                     int type) {
  if (IsOpen()) return false;
  // An earlier attempt may still be running or its finished thread may still need joining; either
  // must be settled before m_connectJob and m_connectThread are used again.
  EndConnectStep();
  const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in local;
  // The null host binds to any local interface, and a local port of 0 lets the system choose a
  // free one.
  ResolveAddress(local, nullptr, localPort, family);
  local.sin_family = (sa_family_t)family;
  if (::bind(fd, (const sockaddr*)&local, sizeof local) != 0) {
    ::close(fd);
    return false;
  }
  m_host = host;
  m_port = port;
  auto job = std::make_shared<CConnectJob>();
  // From here the job owns the descriptor, and its destructor closes it if the step never hands it
  // over.
  job->pending = fd;
  job->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  job->host = host;
  job->port = port;
  job->socket = this;
  job->post = MakeConnectPoster();
  m_connectJob = std::move(job);
  return Start();
}

bool CSocketComm::Start() {
  std::shared_ptr<CConnectJob> job = m_connectJob;
  if (!job) return false;
  if (!job->post) {
    // The local shared pointer keeps the job alive past the reset, so its result can still be
    // read.
    RunConnectStep(job);
    m_connectJob.reset();
    return job->connected;
  }
  // The thread captures the job and not this, so it may outlive the object; it reaches the object
  // only through job->socket, under the mutex.
  m_connectThread = std::thread([job] { (void)CatchAtBoundary("Socket connect", [&] { RunConnectStep(job); }); });
  return true;
}

// Resolves, connects, then hands over. The slow parts run without the mutex so that EndConnectStep
// can cancel meanwhile; only the result is settled under it.
void CSocketComm::RunConnectStep(const std::shared_ptr<CConnectJob>& job) {
  if (job->post) job->post(5, "Trying to connect...");
  sockaddr_in remote;
  ResolveAddress(remote, job->host, job->port, AF_INET);
  int fd;
  {
    std::lock_guard<std::mutex> lock(job->mutex);
    fd = job->pending;
  }
  // Non-blocking, so that the object's wake-up ends a connect that waits for a peer.
  const int flags = ::fcntl(fd, F_GETFL);
  ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  bool ok = ::connect(fd, (const sockaddr*)&remote, sizeof remote) == 0;
  if (!ok && errno == EINPROGRESS) {
    // The wait has no time limit of its own: it ends when the connect is decided or when the job's
    // eventfd is written.
    pollfd fds[2] = {{fd, POLLOUT, 0}, {job->wake, POLLIN, 0}};
    int r;
    do r = ::poll(fds, 2, -1);
    while (r < 0 && errno == EINTR);
    // A writable socket only shows that the connect is over. SO_ERROR tells how: 0 for connected,
    // otherwise the error, such as a refusal.
    int error = 0;
    socklen_t len = sizeof error;
    ok = r > 0 && !(fds[1].revents & POLLIN) && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) &&
         ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
  }
  ::fcntl(fd, F_SETFL, flags);
  std::lock_guard<std::mutex> lock(job->mutex);
  // Under the mutex a cancel falls wholly before or after the handover. If it came before, pending
  // stays set, and the job's destructor closes the descriptor, even when the connect succeeded.
  if (!job->cancelled) {
    job->pending = -1;
    if (ok) {
      // Stored before the success is posted, so that a receiver of that post finds the socket
      // open.
      job->socket->m_active.store(fd, std::memory_order_release);
      job->connected = true;
      if (job->post) job->post(0, CString());
    } else {
      ::close(fd);
      if (job->post) job->post(3, "Could not connect to server");
    }
  }
  job->done = true;
  job->ended.notify_all();
}

// Cancels the connect step and waits up to a second for its thread: a step inside
// connect ends at once on the wake-up; one inside the resolver is let go and closes
// its pending socket itself.
void CSocketComm::EndConnectStep() {
  std::shared_ptr<CConnectJob> job = std::move(m_connectJob);
  if (job) {
    std::unique_lock<std::mutex> lock(job->mutex);
    job->cancelled = true;
    // After this the step can no longer reach the object, which may be destroyed as soon as this
    // method returns.
    job->socket = nullptr;
    const uint64_t one = 1;
    if (job->wake != -1) (void)!::write(job->wake, &one, sizeof one);
    // The wait releases the mutex, which the step needs in order to set done.
    job->ended.wait_for(lock, std::chrono::milliseconds(1000), [&] { return job->done; });
  }
  if (m_connectThread.joinable()) {
    bool done;
    {
      std::lock_guard<std::mutex> lock(job->mutex);
      done = job->done;
    }
    // A connect still waiting on the network is left to end by itself. Safe only
    // because our plug-in libraries are never unloaded (linked -z nodelete): its code
    // is still mapped when it ends, and it holds its job by shared ownership.
    if (done)
      m_connectThread.join();
    else
      m_connectThread.detach();
  }
}

// A job stays in place after it has finished, so its presence alone does not mean that a connect
// is under way.
bool CSocketComm::IsConnecting() const {
  if (!m_connectJob) return false;
  std::lock_guard<std::mutex> lock(m_connectJob->mutex);
  return !m_connectJob->done;
}

bool CSocketComm::CreateServerSocket(const CString& host, const CString& port, int family, int type, int options) {
  if (IsOpen()) return false;
  const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int on = 1;
  bool ok = true;
  // TCP gets address reuse even when not asked for, so that a server can bind its port again while
  // old connections on it are still in TIME_WAIT.
  if ((options & kOptionReuseAddress) || type == SOCK_STREAM)
    ok = ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
  if (ok && type == SOCK_DGRAM && (options & kOptionBroadcast))
    ok = ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) == 0;
  sockaddr_in address;
  // An empty host turns into a null one, which ResolveAddress takes as all local interfaces.
  ok = ok && ResolveAddress(address, host.IsEmpty() ? nullptr : (const char*)host, port, family);
  ok = ok && ::bind(fd, (const sockaddr*)&address, sizeof address) == 0;
  if (ok && type == SOCK_STREAM) ok = ::listen(fd, SOMAXCONN) == 0;
  if (!ok) {
    ::close(fd);
    return false;
  }
  m_host = host;
  m_port = port;
  // Published only when the socket is bound and, for TCP, listening; on a failure above m_active
  // is untouched.
  m_active.store(fd, std::memory_order_release);
  return true;
}

// Leading digits are taken as a number and the rest is ignored, so "80abc" gives 80. A text that
// starts otherwise is looked up as a service name, and an unknown name or an empty text gives 0.
int CSocketComm::ResolvePort(const CString& port) {
  if (port.IsEmpty()) return 0;
  if (port[0] >= '0' && port[0] <= '9') {
    unsigned value = 0;
    for (int i = 0; i < port.GetLength() && port[i] >= '0' && port[i] <= '9'; ++i)
      value = value * 10u + (unsigned)(port[i] - '0');
    // Only the low 16 bits are kept: "65537" gives 1.
    return (int)(value & 0xFFFFu);
  }
  servent entry;
  servent* found = nullptr;
  char buffer[1024];
  if (::getservbyname_r(port, nullptr, &entry, buffer, sizeof buffer, &found) == 0 && found)
    return ntohs((uint16_t)found->s_port);
  return 0;
}

// Dotted text is converted without asking the resolver. Otherwise the first IPv4 address found is
// used, and a name that cannot be resolved gives 255.255.255.255.
in_addr_t CSocketComm::ResolveHost(const CString& host) {
  in_addr dotted;
  if (::inet_pton(AF_INET, host, &dotted) == 1) return dotted.s_addr;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) return kAllPeers;
  const in_addr_t address = ((const sockaddr_in*)list->ai_addr)->sin_addr.s_addr;
  ::freeaddrinfo(list);
  return address;
}

bool CSocketComm::ResolveAddress(sockaddr_in& address, const char* host, const CString& port, int family) {
  std::memset(&address, 0, sizeof address);
  address.sin_family = (sa_family_t)family;
  address.sin_port = htons((uint16_t)ResolvePort(port));
  address.sin_addr.s_addr = host ? ResolveHost(host) : INADDR_ANY;
  return !(host && address.sin_addr.s_addr == 0 && address.sin_port == 0);
}

bool CSocketComm::GetLocalAddressText(char* buffer, size_t size) {
  if (!buffer || size == 0) {
    errno = EINVAL;
    return false;
  }
  char name[256] = {};
  // One byte less is offered than the zeroed array holds, so the name is terminated even if it is
  // cut.
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  in_addr_t found = 0;
  bool have = false;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &list) == 0 && list) {
    found = ((const sockaddr_in*)list->ai_addr)->sin_addr.s_addr;
    have = true;
    ::freeaddrinfo(list);
  }
  // A host name without an IPv4 address: the first interface's, loopback last.
  ifaddrs* interfaces = nullptr;
  if (!have && ::getifaddrs(&interfaces) == 0) {
    // The first pass takes only interfaces that are not loopback, the second only loopback ones;
    // the search stops at the first match.
    for (int pass = 0; pass < 2 && !have; ++pass)
      for (ifaddrs* i = interfaces; i && !have; i = i->ifa_next)
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET && ((i->ifa_flags & IFF_LOOPBACK) != 0) == (pass == 1)) {
          found = ((const sockaddr_in*)i->ifa_addr)->sin_addr.s_addr;
          have = true;
        }
    ::freeifaddrs(interfaces);
  }
  if (!have) return false;
  const uint8_t* b = (const uint8_t*)&found;
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return CopyOut(text, buffer, size);
}

bool CSocketComm::GetLocalHostName(char* buffer, size_t size) {
  if (!buffer || size == 0) {
    errno = EINVAL;
    return false;
  }
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return false;
  // The plain host name remains the answer when the resolver gives no canonical name.
  std::string official = name;
  addrinfo hints = {};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &list) == 0 && list) {
    if (list->ai_canonname) official = list->ai_canonname;
    ::freeaddrinfo(list);
  }
  return CopyOut(official, buffer, size);
}

bool CSocketComm::GetPeerAddress(sockaddr_in& address) const {
  socklen_t len = sizeof address;
  // The address is cleared first, so a caller that ignores a false result reads zeros.
  std::memset(&address, 0, sizeof address);
  return IsOpen() && ::getpeername(m_active.load(), (sockaddr*)&address, &len) == 0;
}

bool CSocketComm::GetBoundAddress(sockaddr_in& address) const {
  socklen_t len = sizeof address;
  std::memset(&address, 0, sizeof address);
  return IsOpen() && ::getsockname(m_active.load(), (sockaddr*)&address, &len) == 0;
}

void CSocketComm::SetServerRole(bool on) {
  // The thread stays joinable after its loop has returned, until Close joins it, so the role is
  // fixed for the whole opening.
  if (!m_receiveThread.joinable()) m_serverRole = on;
}

void CSocketComm::SetPrefixMode(bool on) {
  // ReceiveLoop sizes its buffer from this mode at the start, so a change while it runs would no
  // longer fit the buffer.
  if (!m_receiveThread.joinable()) m_prefixMode = on;
}

bool CSocketComm::StartReceiving() {
  // One receive thread per opening: even after its loop has ended, Close is needed before another
  // can start.
  if (m_receiveThread.joinable() || !IsOpen()) return false;
  m_closing.store(false, std::memory_order_release);
  m_receiveThread = std::thread([this] { ReceiveLoop(); });
  return true;
}

// Gives 1 when the descriptor has something to report, 0 when the time is up and -1 on a wake-up
// or a failure. The eventfd is not read here, so it stays signalled for every waiter until Close
// empties it.
int CSocketComm::WaitFor(int fd, short events, int timeoutMs) const {
  pollfd fds[2] = {{fd, events, 0}, {m_wake, POLLIN, 0}};
  int r;
  do r = ::poll(fds, 2, timeoutMs);
  while (r < 0 && errno == EINTR);
  if (r < 0 || (fds[1].revents & POLLIN)) return -1;
  if (r == 0) return 0;
  return 1;
}

void CSocketComm::ReceiveLoop() {
  std::vector<BYTE> buffer((size_t)kReceiveBufferSize + (m_prefixMode ? kAddressSize : 0));
  const int fd = m_active.load(std::memory_order_acquire);
  // Only a TCP listener accepts first; a datagram server, in prefix mode, goes straight to
  // reading.
  if (m_serverRole && !m_prefixMode) {
    // Waiting in poll rather than in accept lets Close end the wait through m_wake.
    const int ready = WaitFor(fd, POLLIN, -1);
    const int accepted = ready > 0 ? ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    if (accepted < 0) {
      if (!IsClosing()) DeliverEvent(kEventAcceptFailed, nullptr);
      return;
    }
    // The accepted connection takes the listening socket's place under the same
    // descriptor number, so that no other thread ever sees a number that was closed.
    ::dup3(accepted, fd, O_CLOEXEC);
    ::close(accepted);
    DeliverEvent(kEventAccepted, nullptr);
  }
  // The peer is noted now because it can no longer be asked for once the connection has ended. It
  // stays zero when the socket has no connected peer.
  sockaddr_in peer;
  socklen_t len = sizeof peer;
  std::memset(&peer, 0, sizeof peer);
  ::getpeername(fd, (sockaddr*)&peer, &len);
  while (!IsClosing()) {
    const int got = Read(buffer.data(), (int)buffer.size(), -1);
    if (got < 0) {
      if (IsClosing()) break;
      // A failed datagram receive does not end the socket. The front of the buffer still holds the
      // sender of the last datagram read, and that peer is forgotten and reported as ended while
      // the loop goes on.
      if (m_prefixMode) {
        sockaddr_in last;
        std::memcpy(&last, buffer.data(), sizeof last);
        ForgetPeer(last);
        DeliverEvent(kEventEnded, &last);
        continue;
      }
      DeliverEvent(kEventEnded, &peer);
      break;
    }
    // One datagram or block per turn: one whose delivery fails a check is lost.
    (void)CatchAtBoundary("Socket receiver", [&] {
      // A length of just the address means that the datagram itself was empty, which is reported
      // as an event and not as data.
      if (m_prefixMode && got == kAddressSize)
        DeliverEvent(kEventTooSmall, (const sockaddr_in*)buffer.data());
      else if (got > 0)
        DeliverData(buffer.data(), got);
    });
  }
}

// Gives the number of bytes put in the buffer, address included in prefix mode. A timeout, a
// wake-up, an error and a peer's orderly end all give -1.
int CSocketComm::Read(void* buffer, int size, int timeoutMs) {
  if (!buffer || size <= 0) return 0;
  const int fd = m_active.load(std::memory_order_acquire);
  if (fd == -1 || WaitFor(fd, POLLIN, timeoutMs) <= 0) return -1;
  BYTE* bytes = (BYTE*)buffer;
  if (!m_prefixMode) {
    const ssize_t got = ::recv(fd, bytes, (size_t)size, 0);
    return got <= 0 ? -1 : (int)got;
  }
  if (size < kAddressSize) {
    errno = EINVAL;
    return -1;
  }
  sockaddr_in from;
  socklen_t len = sizeof from;
  std::memset(&from, 0, sizeof from);
  const ssize_t got = ::recvfrom(fd, bytes + kAddressSize, (size_t)(size - kAddressSize), 0, (sockaddr*)&from, &len);
  // Saved at once, as the locking and list work below could change errno.
  const int error = errno;
  {
    std::lock_guard<std::mutex> lock(m_peerLock);
    // Taking the sender out and adding it at the end keeps the list in order of last contact: A,
    // B, C becomes A, C, B when B sends. The limit then drops the peer silent for longest.
    m_peers.remove_if([&](const sockaddr_in& a) { return SameAddress(a, from); });
    if (got >= 0) {
      m_peers.push_back(from);
      while (m_peers.size() > kPeerLimit) m_peers.pop_front();
      std::memcpy(bytes, &from, sizeof from);
    } else if ((error == ECONNRESET || error == ECONNREFUSED) && m_peers.size() == 1) {
      // The error does not name the peer it concerns, so it is put down to one only when the list
      // holds a single peer.
      m_peers.clear();
    }
  }
  return got < 0 ? -1 : (int)got + kAddressSize;
}

// Gives the count of data bytes sent, without the address. It is 0 when the socket is closed,
// there is no data or the wait times out, and -1 on a wake-up or an error.
int CSocketComm::Write(const void* data, int length, int timeoutMs) {
  const int fd = m_active.load(std::memory_order_acquire);
  if (fd == -1 || !data) return 0;
  const int ready = WaitFor(fd, POLLOUT, timeoutMs);
  if (ready == 0) return 0;
  if (ready < 0) return -1;
  const BYTE* bytes = (const BYTE*)data;
  if (!m_prefixMode) return WriteTcp(bytes, length, timeoutMs);
  if (length < kAddressSize) {
    errno = EINVAL;
    return -1;
  }
  sockaddr_in to;
  std::memcpy(&to, bytes, sizeof to);
  // The all-peers address is not sent to as a broadcast; it selects the list of known peers.
  if (to.sin_addr.s_addr == kAllPeers) return WriteToPeers(bytes, length);
  const ssize_t sent = ::sendto(fd, bytes + kAddressSize, (size_t)(length - kAddressSize), MSG_NOSIGNAL,
                                (const sockaddr*)&to, sizeof to);
  return sent < 0 ? -1 : (int)sent;
}

// Without prefix mode: the whole block, in as many sends as the socket takes, until
// the time is up. A datagram socket takes it in one.
int CSocketComm::WriteTcp(const BYTE* data, int length, int timeoutMs) {
  const int fd = m_active.load(std::memory_order_acquire);
  const bool limited = timeoutMs >= 0;
  // One deadline covers the whole block: with a timeout of 3000 ms, a first wait of 1200 ms leaves
  // 1800 ms for the rest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
  int done = 0;
  while (done < length) {
    // MSG_DONTWAIT leaves the waiting to WaitFor, which Close can end, and MSG_NOSIGNAL turns a
    // broken connection into an error instead of SIGPIPE.
    const ssize_t sent = ::send(fd, data + done, (size_t)(length - done), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      done += (int)sent;
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    // Bytes already taken are reported even if a later send fails: 4000 of 10000 gives 4000, and
    // -1 means that none went out.
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return done > 0 ? done : -1;
    if (WaitFor(fd, POLLOUT, MsLeft(limited, deadline)) <= 0) break;
  }
  return done;
}

// To every known peer, in list order; a peer that cannot be sent to is forgotten.
// The answer is the data length whatever the single sends gave.
int CSocketComm::WriteToPeers(const BYTE* data, int length) {
  const int fd = m_active.load(std::memory_order_acquire);
  // The lock is held through all the sends, and Read needs it after each datagram, so the sends
  // must not block.
  std::lock_guard<std::mutex> lock(m_peerLock);
  for (auto it = m_peers.begin(); it != m_peers.end();) {
    const ssize_t sent = ::sendto(fd, data + kAddressSize, (size_t)(length - kAddressSize),
                                  MSG_NOSIGNAL | MSG_DONTWAIT, (const sockaddr*)&*it, sizeof *it);
    it = sent < 0 ? m_peers.erase(it) : std::next(it);
  }
  return length - kAddressSize;
}

void CSocketComm::ForgetPeer(const sockaddr_in& address) {
  std::lock_guard<std::mutex> lock(m_peerLock);
  m_peers.remove_if([&](const sockaddr_in& a) { return SameAddress(a, address); });
}

size_t CSocketComm::GetPeerCount() const {
  std::lock_guard<std::mutex> lock(m_peerLock);
  return m_peers.size();
}

// Must not run on the receive thread, which cannot join itself. Calling it on a closed socket is
// harmless: it still cancels a pending connect and clears the peers.
void CSocketComm::Close() {
  EndConnectStep();
  const int fd = m_active.load(std::memory_order_acquire);
  if (fd != -1 || m_receiveThread.joinable()) {
    // Set before the wake-up, so that the loop finds it when its wait ends and leaves without
    // reporting an ended connection.
    m_closing.store(true, std::memory_order_release);
    const uint64_t one = 1;
    (void)!::write(m_wake, &one, sizeof one);
    // Shutting down ends the connection for the peer and also frees a thread that is already
    // inside a receive call, which the eventfd cannot reach.
    if (fd != -1) ::shutdown(fd, SHUT_RDWR);
    if (m_receiveThread.joinable()) m_receiveThread.join();
    // Closed only once no thread of this object can use the number any more.
    CloseFd(fd);
    m_active.store(-1, std::memory_order_release);
    // The eventfd is emptied only after the join. Left signalled, it would make the first wait of
    // the next opening return -1 at once.
    uint64_t drained;
    (void)!::read(m_wake, &drained, sizeof drained);
    m_closing.store(false, std::memory_order_release);
  }
  std::lock_guard<std::mutex> lock(m_peerLock);
  m_peers.clear();
}
