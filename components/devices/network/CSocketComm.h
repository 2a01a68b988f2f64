// One TCP or UDP socket of the network components: created and bound on the
// user-interface thread, connected on a short-lived connect thread, read on a receive
// thread of its own. Every wait is a poll that also watches the object's wake-up
// event, so Close and destruction wake and join the threads instead of stopping them.
// A connect step that is stuck in the name resolver is left to end on its own: it then
// touches only its shared job record, never this object.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/CString.h"

class CSocketComm {
 public:
  // One receive call's block; prefix mode puts the 16-byte sender address before it.
  static constexpr int kReceiveBufferSize = 262144;
  static constexpr int kAddressSize = 16;
  // The UDP peer list forgets its least recent contact beyond this many peers, so
  // that a flood of senders cannot grow it without end.
  static constexpr size_t kPeerLimit = 1024;
  // Option bits of CreateServerSocket.
  enum : int { kOptionReuseAddress = 4, kOptionBroadcast = 32 };
  // Codes of DeliverEvent.
  enum : uint32_t { kEventAccepted = 0, kEventAcceptFailed = 1, kEventEnded = 2, kEventTooSmall = 3 };

  CSocketComm();
  virtual ~CSocketComm();
  CSocketComm(const CSocketComm&) = delete;
  CSocketComm& operator=(const CSocketComm&) = delete;

  // False at once when open. Ends an earlier connect step, creates and binds the
  // pending socket at the local port ("0": any) and answers what Start answers.
  bool CreateClientSocket(const CString& host, const CString& port, const CString& localPort, int family, int type);
  // False at once when open. Binds to host and port (listening for TCP); the socket
  // becomes the active socket. TCP server sockets always reuse their address, so that
  // the next listener can bind the port that accepted connections still hold.
  bool CreateServerSocket(const CString& host, const CString& port, int family, int type, int options);

  // Port: the low 16 bits of a leading decimal number, else the named service's port,
  // else 0. Address: any without a host, else ResolveHost. False only when a host was
  // given and both address and port came out 0.
  static bool ResolveAddress(sockaddr_in& address, const char* host, const CString& port, int family);
  // Network byte order; a name the resolver does not know gives 255.255.255.255.
  static in_addr_t ResolveHost(const CString& host);
  static int ResolvePort(const CString& port);
  // The local host's first IPv4 address as dotted text, or its official name. errno
  // tells a failure: EINVAL for no buffer, ERANGE for a buffer too small.
  static bool GetLocalAddressText(char* buffer, size_t size);
  static bool GetLocalHostName(char* buffer, size_t size);
  bool GetPeerAddress(sockaddr_in& address) const;
  bool GetBoundAddress(sockaddr_in& address) const;

  bool IsOpen() const { return m_active.load(std::memory_order_acquire) != -1; }
  bool IsPrefixMode() const { return m_prefixMode; }
  bool IsServerRole() const { return m_serverRole; }
  bool IsConnecting() const;
  // Only while no receive thread exists.
  void SetServerRole(bool on);
  void SetPrefixMode(bool on);
  // False when a receive thread exists already or the object is closed.
  bool StartReceiving();

  // Count, or -1 (no data, a failed wait or a closed object). A timeout of -1 waits
  // without limit; Close wakes the wait.
  int Read(void* buffer, int size, int timeoutMs);
  // Count sent, 0 (closed, no data, or the first wait timed out) or -1. A TCP block
  // is sent on until all of it is out or the time is up.
  int Write(const void* data, int length, int timeoutMs);
  // Shuts the socket down, wakes and joins the receive thread, ends a connect step,
  // empties the peer list.
  void Close();

  size_t GetPeerCount() const;

 protected:
  // Shared by the connect thread and this object: the one record a connect thread
  // touches after its object has let it go.
  struct CConnectJob;
  // Hands a connect step's news to the owner; empty for a socket without one.
  using ConnectPoster = std::function<void(int kind, const CString& text)>;

  // With a poster the connect step runs on the connect thread; without one it runs
  // at once and answers whether it connected.
  virtual bool Start();
  virtual ConnectPoster MakeConnectPoster() { return {}; }
  // On the receive thread.
  virtual void ReceiveLoop();
  virtual void DeliverData(const BYTE* data, int length) {}
  virtual void DeliverEvent(uint32_t code, const sockaddr_in* address) {}
  // Whether the closing of the object has begun (the receive thread's test).
  bool IsClosing() const { return m_closing.load(std::memory_order_acquire); }

 private:
  static void RunConnectStep(const std::shared_ptr<CConnectJob>& job);
  void EndConnectStep();
  // Waits until fd is ready for events or the wake-up fires; 1 ready, 0 timed out,
  // -1 failed or woken.
  int WaitFor(int fd, short events, int timeoutMs) const;
  int WriteTcp(const BYTE* data, int length, int timeoutMs);
  int WriteToPeers(const BYTE* data, int length);
  void RememberPeer(const sockaddr_in& address);
  void ForgetPeer(const sockaddr_in& address);

  int m_wake = -1;                      // eventfd: written by Close to end every wait
  std::atomic<int> m_active{-1};        // the socket in use; -1 closed
  std::atomic<bool> m_closing{false};
  std::thread m_receiveThread;
  std::thread m_connectThread;
  std::shared_ptr<CConnectJob> m_connectJob;
  bool m_serverRole = false;
  bool m_prefixMode = false;
  mutable std::mutex m_peerLock;
  std::list<sockaddr_in> m_peers;       // least recent first, each address once
  CString m_host;
  CString m_port;
};
