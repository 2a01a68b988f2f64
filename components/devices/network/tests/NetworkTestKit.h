// What the network tests share: waits on sync events with a time limit (the pump run
// by hand, no sleeps), ports the kernel chooses on 127.0.0.1, and raw peer sockets that
// play the other side of a connection.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

#include "engine/root/SyncEvents.h"

namespace qm::nettest {

// Delivers sync events until pred holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    CSyncEventQueue::Instance().Pump();
    if (pred()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    CSyncEventQueue::Instance().WaitForEvents((int)left.count());
  }
}

inline sockaddr_in Loopback(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// A port free on 127.0.0.1 at the time of asking, as the kernel chose it.
inline int FreePort(int type = SOCK_STREAM) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a = Loopback(0);
  ::bind(fd, (sockaddr*)&a, sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, (sockaddr*)&a, &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// One raw socket on 127.0.0.1.
class CRawPeer {
 public:
  explicit CRawPeer(int type = SOCK_STREAM) : m_fd(::socket(AF_INET, type | SOCK_CLOEXEC, 0)) {}
  ~CRawPeer() { Close(); }
  CRawPeer(const CRawPeer&) = delete;
  CRawPeer& operator=(const CRawPeer&) = delete;

  void Close() {
    if (m_fd != -1) ::close(m_fd);
    m_fd = -1;
  }
  int Fd() const { return m_fd; }
  bool Connect(int port) {
    sockaddr_in a = Loopback(port);
    return ::connect(m_fd, (sockaddr*)&a, sizeof a) == 0;
  }
  // Binds to a kernel-chosen port; a TCP peer also listens. Answers the port.
  int Listen(int backlog = 16) {
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Loopback(0);
    ::bind(m_fd, (sockaddr*)&a, sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(m_fd, (sockaddr*)&a, &len);
    int type = 0;
    len = sizeof type;
    ::getsockopt(m_fd, SOL_SOCKET, SO_TYPE, &type, &len);
    if (type == SOCK_STREAM) ::listen(m_fd, backlog);
    return ntohs(a.sin_port);
  }
  // Takes the next connection over as this peer's socket.
  bool Accept(CRawPeer& listener, int timeoutMs = 5000) {
    pollfd p = {listener.m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    Close();
    m_fd = ::accept(listener.m_fd, nullptr, nullptr);
    return m_fd != -1;
  }
  bool Send(const std::string& data) {
    return ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) == (ssize_t)data.size();
  }
  bool SendTo(int port, const std::string& data) {
    sockaddr_in a = Loopback(port);
    return ::sendto(m_fd, data.data(), data.size(), 0, (sockaddr*)&a, sizeof a) == (ssize_t)data.size();
  }
  // What one receive gives within the time ("" on time-out or end).
  std::string ReceiveSome(int timeoutMs = 5000) {
    pollfd p = {m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return {};
    char buffer[65536];
    const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, (size_t)got) : std::string();
  }
  // Reads until count bytes came or the time is up.
  std::string ReceiveCount(size_t count, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string all;
    while (all.size() < count) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      const std::string some = ReceiveSome((int)left);
      if (some.empty()) break;
      all += some;
    }
    return all;
  }
  // Whether nothing arrives within the time (a short wait for what should not come).
  bool Quiet(int timeoutMs = 100) {
    pollfd p = {m_fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 0;
  }
  // Whether the peer closed the connection within the time.
  bool SeesEnd(int timeoutMs = 5000) {
    pollfd p = {m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) != 1) return false;
    char c;
    return ::recv(m_fd, &c, 1, MSG_PEEK) <= 0;
  }

 private:
  int m_fd;
};

}  // namespace qm::nettest
