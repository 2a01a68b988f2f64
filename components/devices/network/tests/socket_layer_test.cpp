// The socket layer against raw peers on 127.0.0.1: name and port resolution, the
// connect step and its news, closing with the receive thread waiting and with a
// connect under way, and the UDP peer list of address prefix mode. Also run under the
// thread and address sanitizers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/devices/network/CSyncSocket.h"
#include "components/devices/network/tests/NetworkTestKit.h"
#include "catalogue/TypeDefRows.h"
#include "engine/tests/EngineRootStandIns.h"

using namespace qm::nettest;
using qm::test::RootBench;
using qm::test::kProbeId;

namespace {

// Records the sync events its sockets post: "<kind>:<text>" or "4:<code>".
class CSocketProbe : public CInstSync {
 public:
  using CInstSync::CInstSync;
  void OnSyncEvent(SyncEventBase* event) override {
    if (auto* text = dynamic_cast<CSyncSocket::TextEvent*>(event))
      events.push_back(std::to_string(event->m_kind) + ":" + std::string(text->m_payload.str()));
    else if (auto* data = dynamic_cast<CSyncSocket::ConnectionEvent*>(event))
      events.push_back("4:" + std::to_string(data->m_payload.code));
    else
      events.push_back(std::to_string(event->m_kind) + ":");
  }
  bool Has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
  int Count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& e : events) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  std::vector<std::string> events;
};

// The catalogue's descriptors go in first: the component tests of this program need
// them, and the descriptor table is built once.
struct SocketBench {
  SocketBench() : installed((InstallTypeDefRows(), true)), probe(bench.Add<CSocketProbe>(kProbeId)) {}
  bool installed;
  ~SocketBench() { CSyncEventQueue::Instance().Pump(); }
  std::unique_ptr<CSyncSocket> MakeSocket() {
    auto socket = std::make_unique<CSyncSocket>();
    socket->m_owner = probe;
    return socket;
  }
  RootBench bench;
  CSocketProbe* probe;
};

sockaddr_in AllPeers(int port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons((uint16_t)port);
  a.sin_addr.s_addr = INADDR_BROADCAST;
  return a;
}

}  // namespace

TEST(SocketLayer, ResolvesNamesDottedAddressesAndPorts) {
  EXPECT_EQ(CSocketComm::ResolveHost("no-such-host.invalid"), 0xFFFFFFFFu);
  EXPECT_EQ(CSocketComm::ResolveHost("255.255.255.255"), 0xFFFFFFFFu);
  EXPECT_EQ(CSocketComm::ResolveHost("127.0.0.1"), htonl(INADDR_LOOPBACK));
  struct Row {
    const char* text;
    int port;
  } rows[] = {{"http", 80}, {"no-such-service", 0}, {"8080", 8080}, {"70000", 70000 & 0xFFFF}, {"81x", 81}, {"", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(CSocketComm::ResolvePort(row.text), row.port);
  }
  sockaddr_in a;
  EXPECT_FALSE(CSocketComm::ResolveAddress(a, "0.0.0.0", "0", AF_INET));
  EXPECT_TRUE(CSocketComm::ResolveAddress(a, nullptr, "0", AF_INET));
  EXPECT_TRUE(CSocketComm::ResolveAddress(a, "127.0.0.1", "http", AF_INET));
  EXPECT_EQ(ntohs(a.sin_port), 80);
  char tiny[2];
  EXPECT_FALSE(CSocketComm::GetLocalAddressText(nullptr, 10));
  EXPECT_FALSE(CSocketComm::GetLocalAddressText(tiny, sizeof tiny));
  char text[256];
  EXPECT_TRUE(CSocketComm::GetLocalAddressText(text, sizeof text));
  in_addr parsed;
  EXPECT_EQ(inet_pton(AF_INET, text, &parsed), 1) << text;
}

TEST(SocketLayer, TheConnectStepPostsItsNews) {
  SocketBench b;
  auto socket = b.MakeSocket();
  ASSERT_TRUE(socket->CreateClientSocket("no-such-host.invalid", "80", "0", AF_INET, SOCK_STREAM));
  ASSERT_TRUE(WaitUntil([&] { return b.probe->Has("3:Could not connect to server"); }));
  EXPECT_EQ(b.probe->events.front(), "5:Trying to connect...");
  EXPECT_FALSE(socket->IsOpen());

  CRawPeer listener;
  const int port = listener.Listen();
  ASSERT_TRUE(socket->CreateClientSocket("127.0.0.1", std::to_string(port).c_str(), "0", AF_INET, SOCK_STREAM));
  ASSERT_TRUE(WaitUntil([&] { return b.probe->Has("0:"); }));
  EXPECT_TRUE(socket->IsOpen());
  // Open: a second attempt is refused at once.
  EXPECT_FALSE(socket->CreateClientSocket("127.0.0.1", std::to_string(port).c_str(), "0", AF_INET, SOCK_STREAM));
  ASSERT_TRUE(socket->StartReceiving());
  EXPECT_FALSE(socket->StartReceiving());
  CRawPeer server;
  ASSERT_TRUE(server.Accept(listener));
  ASSERT_TRUE(server.Send(std::string("\x00\xFF", 2)));
  ASSERT_TRUE(WaitUntil([&] { return b.probe->Count("2:") == 1; }));
  EXPECT_EQ(b.probe->events.back(), std::string("2:\x00\xFF", 4));
  socket->m_hexMode = true;
  ASSERT_TRUE(server.Send("\n\xFF"));
  ASSERT_TRUE(WaitUntil([&] { return b.probe->Has("2:0AFF"); }));
  // The peer ends the connection: code 2 with the client's text.
  server.Close();
  ASSERT_TRUE(WaitUntil([&] { return b.probe->Has("4:2"); }));
  EXPECT_TRUE(b.probe->Has("3:Connection with server terminated"));
}

TEST(SocketLayer, WithoutAnOwnerTheConnectRunsAtOnce) {
  CRawPeer listener;
  const int port = listener.Listen();
  CSyncSocket socket;
  EXPECT_TRUE(socket.CreateClientSocket("127.0.0.1", std::to_string(port).c_str(), "0", AF_INET, SOCK_STREAM));
  EXPECT_TRUE(socket.IsOpen());
  CRawPeer server;
  ASSERT_TRUE(server.Accept(listener));
  EXPECT_EQ(socket.Write("abc", 3, -1), 3);
  EXPECT_EQ(server.ReceiveCount(3), "abc");
  char buffer[8];
  ASSERT_TRUE(server.Send("xy"));
  EXPECT_EQ(socket.Read(buffer, sizeof buffer, 5000), 2);
  EXPECT_EQ(socket.Read(nullptr, 8, 0), 0);
  EXPECT_EQ(socket.Read(buffer, sizeof buffer, 0), -1);  // nothing waiting
  socket.Close();
  EXPECT_EQ(socket.Write("abc", 3, -1), 0);
  EXPECT_TRUE(server.SeesEnd());
}

TEST(SocketLayer, CloseWakesTheReceiveThreadAndAConnectUnderWay) {
  SocketBench b;
  CRawPeer listener;
  const int port = listener.Listen();
  auto socket = b.MakeSocket();
  ASSERT_TRUE(socket->CreateClientSocket("127.0.0.1", std::to_string(port).c_str(), "0", AF_INET, SOCK_STREAM));
  // The socket is open before its "connected" event is posted: both are waited for, so
  // that event cannot arrive after the events are cleared below.
  ASSERT_TRUE(WaitUntil([&] { return socket->IsOpen() && b.probe->Has("0:"); }));
  ASSERT_TRUE(socket->StartReceiving());
  socket->Close();
  EXPECT_FALSE(socket->IsOpen());

  // A listener whose accept queue is full leaves the next connect waiting for an answer.
  CRawPeer full;
  const int fullPort = full.Listen(0);
  std::vector<std::unique_ptr<CRawPeer>> queued;
  for (int i = 0; i < 3; ++i) {
    queued.push_back(std::make_unique<CRawPeer>());
    int flags = fcntl(queued.back()->Fd(), F_GETFL);
    fcntl(queued.back()->Fd(), F_SETFL, flags | O_NONBLOCK);
    queued.back()->Connect(fullPort);
  }
  // The first of them fills the queue once its handshake is done (on a loaded machine
  // that may come after connect returns); only then do later connects wait.
  pollfd first{queued.front()->Fd(), POLLOUT, 0};
  ASSERT_EQ(::poll(&first, 1, 5000), 1);
  b.probe->events.clear();
  ASSERT_TRUE(socket->CreateClientSocket("127.0.0.1", std::to_string(fullPort).c_str(), "0", AF_INET, SOCK_STREAM));
  ASSERT_TRUE(WaitUntil([&] { return b.probe->Has("5:Trying to connect..."); }));
  EXPECT_TRUE(socket->IsConnecting());
  socket->Close();
  EXPECT_FALSE(socket->IsConnecting());
  // Destroyed right after a new connect has begun: the step must not touch it.
  ASSERT_TRUE(socket->CreateClientSocket("127.0.0.1", std::to_string(fullPort).c_str(), "0", AF_INET, SOCK_STREAM));
  socket.reset();
  CSyncEventQueue::Instance().Pump();
  EXPECT_FALSE(b.probe->Has("0:"));
  EXPECT_FALSE(b.probe->Has("3:Could not connect to server"));
}

TEST(SocketLayer, PrefixModeWritesAndReadsThroughThePeerList) {
  SocketBench b;
  auto server = b.MakeSocket();
  server->SetServerRole(true);
  server->SetPrefixMode(true);
  ASSERT_TRUE(server->CreateServerSocket("127.0.0.1", "0", AF_INET, SOCK_DGRAM, CSocketComm::kOptionBroadcast));
  sockaddr_in bound;
  ASSERT_TRUE(server->GetBoundAddress(bound));
  const int port = ntohs(bound.sin_port);
  ASSERT_TRUE(server->StartReceiving());
  // Changes nothing while the receive thread runs.
  server->SetPrefixMode(false);
  EXPECT_TRUE(server->IsPrefixMode());

  std::vector<BYTE> block(16 + 5);
  const sockaddr_in all = AllPeers(port);
  std::memcpy(block.data(), &all, 16);
  std::memcpy(block.data() + 16, "hello", 5);
  EXPECT_EQ(server->Write(block.data(), (int)block.size(), -1), 5);  // no peers: nothing sent
  EXPECT_EQ(server->Write(block.data(), 15, -1), -1);

  CRawPeer one(SOCK_DGRAM), two(SOCK_DGRAM);
  ASSERT_TRUE(one.SendTo(port, "a"));
  ASSERT_TRUE(two.SendTo(port, "b"));
  ASSERT_TRUE(WaitUntil([&] { return b.probe->Count("2:") == 2; }));
  EXPECT_EQ(server->GetPeerCount(), 2u);
  EXPECT_EQ(server->Write(block.data(), (int)block.size(), -1), 5);
  EXPECT_EQ(one.ReceiveSome(), "hello");
  EXPECT_EQ(two.ReceiveSome(), "hello");
  // A datagram without data.
  ASSERT_TRUE(one.SendTo(port, ""));
  ASSERT_TRUE(WaitUntil([&] { return b.probe->Has("4:3"); }));
  EXPECT_TRUE(b.probe->Has("3:Message too small"));

  // 2000 senders, in batches the socket's buffer holds: the list keeps the last 1024.
  int sent = 0;
  while (sent < 2000) {
    for (int i = 0; i < 100; ++i, ++sent) {
      CRawPeer sender(SOCK_DGRAM);
      ASSERT_TRUE(sender.SendTo(port, "x"));
    }
    ASSERT_TRUE(WaitUntil([&] { return b.probe->Count("2:") == 2 + sent; }));
  }
  EXPECT_EQ(server->GetPeerCount(), CSocketComm::kPeerLimit);
}

TEST(SocketLayer, AWriteToAStalledPeerEndsWhenItsTimeIsUp) {
  CRawPeer listener;
  const int port = listener.Listen();
  CSyncSocket socket;
  ASSERT_TRUE(socket.CreateClientSocket("127.0.0.1", std::to_string(port).c_str(), "0", AF_INET, SOCK_STREAM));
  CRawPeer peer;
  ASSERT_TRUE(peer.Accept(listener));
  // The peer never reads: the kernel's buffers fill, and then a block goes out only in part.
  const std::vector<BYTE> block(CSocketComm::kReceiveBufferSize, 'x');
  int sent = 0;
  for (int i = 0; i < 1000; ++i) {
    sent = socket.Write(block.data(), (int)block.size(), 100);
    if (sent < (int)block.size()) break;
  }
  EXPECT_GE(sent, 0);
  EXPECT_LT(sent, (int)block.size());
  // A partly taken block was sent on until the time was up, not dropped after one send.
  char buffer[65536];
  size_t drained = 0;
  while (!peer.Quiet(0)) {
    const ssize_t got = ::recv(peer.Fd(), buffer, sizeof buffer, 0);
    if (got <= 0) break;
    drained += (size_t)got;
  }
  EXPECT_GT(drained, 0u);
}
