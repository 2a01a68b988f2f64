// The network client and server components against each other and against raw peers
// on 127.0.0.1: the logs' texts, hex mode, block limits, the ten-socket limit, the
// markers, UDP peers, and destruction while their threads run. Also run under the
// thread and address sanitizers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "components/devices/network/CInstNetworkClient.h"
#include "components/devices/network/CInstNetworkServer.h"
#include "components/devices/network/NetworkBlocks.h"
#include "components/devices/network/tests/NetworkTestKit.h"
#include "components/devices/tests/DeviceBench.h"

using namespace qm::nettest;
using namespace qm::network;

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;

// Fixture for the client and server. What arrives through sync events has to be awaited with
// WaitUntil, which pumps them; checks placed straight after a trigger cover what the trigger
// itself settles.
class NetworkBench : public qm::devtest::DeviceBench {
 protected:
  // The event queue is one for the whole process. What a test leaves in it is delivered here,
  // before the base class is torn down, and so cannot turn up in the next test.
  ~NetworkBench() override { CSyncEventQueue::Instance().Pump(); }

  // The maps are keyed by input and output number and hold only what MakeClient connected.
  // Indexing one with another number would insert a null pointer, which must not be dereferenced.
  struct Client {
    CInstNetworkClient* inst;
    std::map<int, CValue*> in;
    std::map<int, CWatch*> out;
    std::string Log() { return inst->R2L_GetString(0, CInstNetworkClient::OUT_LOG).str(); }
    std::string Received() { return inst->R2L_GetString(0, CInstNetworkClient::OUT_RECEIVED).str(); }
    bool Connected() { return inst->R2L_GetBoolean(0, CInstNetworkClient::OUT_CONNECTED); }
  };
  struct Server {
    CInstNetworkServer* inst;
    std::map<int, CValue*> in;
    std::map<int, CWatch*> out;
    std::string Log() { return inst->R2L_GetString(0, CInstNetworkServer::OUT_LOG).str(); }
    std::string Received() { return inst->R2L_GetString(0, CInstNetworkServer::OUT_RECEIVED).str(); }
    bool Running() { return inst->R2L_GetBoolean(0, CInstNetworkServer::OUT_RUNNING); }
  };

  Client MakeClient(const char* host, int port, const char* protocol = "tcp") {
    Client c{Make<CInstNetworkClient>(1116), {}, {}};
    for (int in : {0, 1, 2, 3, 6, 7, 9}) c.in[in] = Feed(c.inst, in);
    for (int out = 0; out < 4; ++out) c.out[out] = Watch(c.inst, out);
    c.in[CInstNetworkClient::IN_HOST]->text = host;
    c.in[CInstNetworkClient::IN_PORT]->number = port;
    c.in[CInstNetworkClient::IN_PROTOCOL]->text = protocol;
    c.in[CInstNetworkClient::IN_LOG_ENABLED]->flag = true;
    c.inst->Initialise();
    return c;
  }
  Server MakeServer(int port, const char* protocol = "tcp") {
    Server s{Make<CInstNetworkServer>(1115), {}, {}};
    for (int in : {0, 1, 2, 5, 6, 8}) s.in[in] = Feed(s.inst, in);
    for (int out = 0; out < 5; ++out) s.out[out] = Watch(s.inst, out);
    s.in[CInstNetworkServer::IN_ADDRESS]->text = "127.0.0.1";
    s.in[CInstNetworkServer::IN_PORT]->number = port;
    s.in[CInstNetworkServer::IN_PROTOCOL]->text = protocol;
    s.in[CInstNetworkServer::IN_LOG_ENABLED]->flag = true;
    s.inst->Initialise();
    return s;
  }
  // An ASSERT in a helper returns only from the helper, so a failed connect is recorded but the
  // calling test goes on. The trigger merely starts the connect; success arrives through the pump.
  void Connect(Client& c) {
    Trigger(c.inst, CInstNetworkClient::IN_CONNECT);
    ASSERT_TRUE(WaitUntil([&] { return c.Connected(); }));
  }
  void ClientSend(Client& c, const std::string& text) {
    c.in[CInstNetworkClient::IN_DATA]->text = text;
    Trigger(c.inst, CInstNetworkClient::IN_SEND);
  }
  void ServerSend(Server& s, const std::string& text) {
    s.in[CInstNetworkServer::IN_DATA]->text = text;
    Trigger(s.inst, CInstNetworkServer::IN_SEND);
  }
  static bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
  static int Occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

}  // namespace

TEST(NetworkBlocks, DataTextsBecomeBlocks) {
  // In "0a1" the pair 0a gives 10 and the lone 1 is dropped; in "zz41" the pair zz gives 0 without
  // stopping the decoding, so 41 still follows.
  struct Row {
    const char* name;
    std::string text;
    bool hex;
    std::vector<BYTE> bytes;
  } rows[] = {
      {"plain", "hi", false, {'h', 'i'}},
      {"odd hex digit dropped", "0a1", true, {0x0A}},
      {"upper and lower case", "FFfe", true, {0xFF, 0xFE}},
      {"not hexadecimal", "zz41", true, {0x00, 0x41}},
      {"empty", "", true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BuildSendBlock(row.text.c_str(), row.hex), row.bytes);
  }
  // 524290 characters make 262145 pairs, two more than a block holds; in plain mode the limit
  // counts characters, and 300000 are cut to the same size.
  EXPECT_EQ(BuildSendBlock(CString(std::string(524290, 'a')), true).size(), 262143u);
  EXPECT_EQ(BuildSendBlock(CString(std::string(300000, 'a')), false).size(), 262143u);
  EXPECT_TRUE(IsUdpProtocol("uDp"));
  EXPECT_FALSE(IsUdpProtocol("udp "));
}

TEST_F(NetworkBench, TcpClientAndServerTalkAndLog) {
  const int port = FreePort();
  Server server = MakeServer(port);
  Trigger(server.inst, CInstNetworkServer::IN_START);
  ASSERT_TRUE(server.Running());
  EXPECT_TRUE(Contains(server.Log(), "Server now running on: "));
  EXPECT_TRUE(Contains(server.Log(), " Port: " + std::to_string(port) + "\r\n"));

  Client client = MakeClient("127.0.0.1", port);
  Connect(client);
  EXPECT_TRUE(Contains(client.Log(), "Trying to connect...\r\n"));
  EXPECT_TRUE(Contains(client.Log(),
                       "Connection established with server: 127.0.0.1 on port " + std::to_string(port) + "\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return Contains(server.Log(), "Client connection established\r\n"); }));

  const int received = server.out[CInstNetworkServer::OUT_RECEIVED]->count;
  const int sentBefore = client.out[CInstNetworkClient::OUT_SENT]->count;
  ClientSend(client, "hello");
  EXPECT_EQ(client.out[CInstNetworkClient::OUT_SENT]->count, sentBefore + 1);
  EXPECT_TRUE(Contains(client.Log(), "Sent 5 bytes : \"hello\"\r\n"));
  ASSERT_TRUE(WaitUntil([&] { return server.Received() == "hello"; }));
  EXPECT_EQ(server.out[CInstNetworkServer::OUT_RECEIVED]->count, received + 1);
  EXPECT_TRUE(Contains(server.Log(), "Received 5 bytes : \"hello\"\r\n"));

  // Hex mode: "0a1" goes out as the one byte 10, and 0xFF comes in as "FF".
  client.in[CInstNetworkClient::IN_HEX]->flag = true;
  // Changing the source alone is not relied on: the same input is triggered as well, so that the
  // component takes the new mode.
  Trigger(client.inst, CInstNetworkClient::IN_HEX);
  ClientSend(client, "0a1");
  // 0a is the byte 10, a line feed, which the server, not in hex mode, shows as it came. The
  // client's log counts the bytes sent but quotes the text as given, with the odd 1 still in it.
  ASSERT_TRUE(WaitUntil([&] { return server.Received() == "\n"; }));
  EXPECT_TRUE(Contains(client.Log(), "Sent 1 bytes : \"0a1\""));
  ServerSend(server, "\xFF");
  ASSERT_TRUE(WaitUntil([&] { return client.Received() == "FF"; }));
  EXPECT_TRUE(Contains(client.Log(), "Received 1 bytes : \"FF\""));

  // An empty send: nothing fires, nothing is logged.
  const std::string log = client.Log();
  const int sent = client.out[CInstNetworkClient::OUT_SENT]->count;
  ClientSend(client, "");
  EXPECT_EQ(client.out[CInstNetworkClient::OUT_SENT]->count, sent);
  EXPECT_EQ(client.Log(), log);

  // A connect while connected changes nothing.
  Trigger(client.inst, CInstNetworkClient::IN_CONNECT);
  CSyncEventQueue::Instance().Pump();
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(client.Log(), log);

  // The clear trigger empties only the client's log.
  Trigger(client.inst, CInstNetworkClient::IN_CLEAR_LOG);
  EXPECT_EQ(client.Log(), "");
  EXPECT_EQ(client.Received(), "FF");

  // The server goes away: the client disconnects and says so.
  Trigger(server.inst, CInstNetworkServer::IN_STOP);
  // The stop sends the marker ahead of the close, and TCP keeps that order, so once the client is
  // disconnected its last received data is the marker.
  ASSERT_TRUE(WaitUntil([&] { return !client.Connected(); }));
  EXPECT_EQ(client.Received(),
            CSyncSocket::ToHex((const BYTE*)kNotRunningMarker, (int)std::strlen(kNotRunningMarker)).str())
      << "the not-running marker, as hex data";
  EXPECT_TRUE(Contains(client.Log(), "Connection with server terminated\r\nSocket closed\r\n"));
  ClientSend(client, "00");
  EXPECT_TRUE(Contains(client.Log(), "No connection - cannot send data\r\n"));
}

// A connect trigger while the news of the peer's end waits in the queue: the open
// socket refuses the connect, and the end still disconnects the client.
TEST_F(NetworkBench, AConnectWhileTheEndIsQueuedKeepsTheEnd) {
  CRawPeer listener;
  const int port = listener.Listen();
  Client client = MakeClient("127.0.0.1", port);
  Connect(client);
  CRawPeer peer;
  ASSERT_TRUE(peer.Accept(listener));
  // Clears the queue of what connecting left there, so that the two events counted below stem from
  // the close.
  CSyncEventQueue::Instance().Pump();
  peer.Close();
  // The status text and the connection event, queued and not yet delivered.
  auto& queue = CSyncEventQueue::Instance();
  // WaitUntil would not do here, since it pumps and would deliver the very events that must stay
  // queued. The loop gives up after 5000 rounds, and the check below then fails.
  for (int i = 0; i < 5000 && queue.GetCount() < 2; ++i) {
    queue.WaitForEvents(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(queue.GetCount(), 2u);
  Trigger(client.inst, CInstNetworkClient::IN_CONNECT);
  ASSERT_TRUE(WaitUntil([&] { return !client.Connected(); }));
  EXPECT_TRUE(Contains(client.Log(), "Connection with server terminated\r\nSocket closed\r\n"));
}

TEST_F(NetworkBench, AHexTextLongerThanABlockIsCut) {
  CRawPeer listener;
  const int port = listener.Listen();
  Client client = MakeClient("127.0.0.1", port);
  client.in[CInstNetworkClient::IN_HEX]->flag = true;
  Trigger(client.inst, CInstNetworkClient::IN_HEX);
  Connect(client);
  CRawPeer peer;
  ASSERT_TRUE(peer.Accept(listener));
  // Of the 262145 pairs the first 262143 go out as 0xFF; the last two are dropped, not sent as a
  // second block.
  ClientSend(client, std::string(524290, 'f'));
  const std::string got = peer.ReceiveCount(262143);
  EXPECT_EQ(got, std::string(262143, '\xFF'));
  EXPECT_TRUE(peer.Quiet());
  EXPECT_TRUE(Contains(client.Log(), "Sent 262143 bytes : \"fff"));
}

TEST_F(NetworkBench, TheServerTakesTenClientsAndTheNextWhenOneLeaves) {
  const int port = FreePort();
  Server server = MakeServer(port);
  Trigger(server.inst, CInstNetworkServer::IN_START);
  ASSERT_TRUE(server.Running());
  std::vector<std::unique_ptr<CRawPeer>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(std::make_unique<CRawPeer>());
    ASSERT_TRUE(clients.back()->Connect(port)) << i;
    // The listening role moves on before the next client may come.
    ASSERT_TRUE(WaitUntil([&] {
      // Open sockets are the i + 1 taken by clients plus the one that listens: 2 after the first
      // client, 10 after the ninth. The tenth client uses up the last socket, so no listener is
      // left and GetCurrentSocket turns null.
      return server.inst->GetOpenCount() == i + 2 || (i == 9 && !server.inst->GetCurrentSocket());
    })) << i;
  }
  EXPECT_TRUE(Contains(server.Log(), "Exceeded max number of sockets (10)\r\n"));
  EXPECT_EQ(server.inst->GetOpenCount(), 10);
  CRawPeer eleventh;
  // With no listening socket the kernel refuses the connection outright instead of parking it in a
  // backlog.
  EXPECT_FALSE(eleventh.Connect(port));

  // A send reaches every client.
  ServerSend(server, "ping");
  for (auto& c : clients) EXPECT_EQ(c->ReceiveCount(4), "ping");

  clients[3]->Close();
  // The freed slot gets a new listening socket. The pointer is tested first because it is null
  // until then.
  ASSERT_TRUE(WaitUntil([&] { return server.inst->GetCurrentSocket() && server.inst->GetCurrentSocket()->IsOpen(); }));
  EXPECT_TRUE(Contains(server.Log(), "Client connection terminated\r\n"));
  CRawPeer late;
  ASSERT_TRUE(late.Connect(port));
  // Waits until the late client has taken the slot, so that the log copied below is not still
  // about to change.
  ASSERT_TRUE(WaitUntil([&] { return !server.inst->GetCurrentSocket(); }));

  // A start while running changes nothing.
  const std::string log = server.Log();
  Trigger(server.inst, CInstNetworkServer::IN_START);
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(server.Log(), log);

  // Stop: the not-running marker to every client, and the port is free at once.
  Trigger(server.inst, CInstNetworkServer::IN_STOP);
  EXPECT_FALSE(server.Running());
  EXPECT_TRUE(Contains(server.Log(), "Server stopped running\r\n"));
  // The late client joined after the ping, and clients[0] has already read its own, so the marker
  // is the next thing in both streams.
  EXPECT_EQ(late.ReceiveCount(std::strlen(kNotRunningMarker)), kNotRunningMarker);
  EXPECT_EQ(clients[0]->ReceiveCount(std::strlen(kNotRunningMarker)), kNotRunningMarker);
  EXPECT_EQ(server.inst->GetOpenCount(), 0);
  // Connections just closed can linger in the kernel on this port, which would make a plain bind
  // fail; the second start has to succeed regardless.
  Trigger(server.inst, CInstNetworkServer::IN_START);
  EXPECT_TRUE(server.Running());
  EXPECT_FALSE(Contains(server.Log(), "Could not start server"));
}

TEST_F(NetworkBench, MarkersAnswerTheHandshakeAndAnnounceTheStop) {
  const int port = FreePort();
  Server server = MakeServer(port);
  Trigger(server.inst, CInstNetworkServer::IN_START);
  CRawPeer raw;
  ASSERT_TRUE(raw.Connect(port));
  Client client = MakeClient("127.0.0.1", port);
  // The count is the listening socket plus those taken by clients: 2 with raw alone, 3 once the
  // client has joined.
  ASSERT_TRUE(WaitUntil([&] { return server.inst->GetOpenCount() == 2; }));
  Connect(client);
  ASSERT_TRUE(WaitUntil([&] { return server.inst->GetOpenCount() == 3; }));

  const std::string log = server.Log();
  const int received = server.out[CInstNetworkServer::OUT_RECEIVED]->count;
  ASSERT_TRUE(raw.Send(kHandshakeMarker));
  // Quiet(0) looks without waiting, so WaitUntil keeps the events moving while raw is watched. A
  // blocking receive would pump nothing in the meantime.
  ASSERT_TRUE(WaitUntil([&] { return !raw.Quiet(0); }));
  EXPECT_EQ(raw.ReceiveCount(std::strlen(kRunningMarker)), kRunningMarker);
  // The client sees the same marker as ordinary data.
  ASSERT_TRUE(WaitUntil([&] { return client.Received() == kRunningMarker; }));
  // The handshake leaves no trace on the server: nothing is logged, stored or fired.
  EXPECT_EQ(server.Log(), log);
  EXPECT_EQ(server.Received(), "");
  EXPECT_EQ(server.out[CInstNetworkServer::OUT_RECEIVED]->count, received);

  // In hex mode the markers still go out as they are.
  server.in[CInstNetworkServer::IN_HEX]->flag = true;
  Trigger(server.inst, CInstNetworkServer::IN_HEX);
  Trigger(server.inst, CInstNetworkServer::IN_STOP);
  // Run through the hex decoding, the marker's 12 characters would shrink to 6 bytes and no peer
  // could recognise it.
  EXPECT_EQ(raw.ReceiveCount(std::strlen(kNotRunningMarker)), kNotRunningMarker);
  ASSERT_TRUE(WaitUntil([&] { return client.Received() == kNotRunningMarker; }));

  // The server's clear trigger empties its log and received data and fires both.
  const int logFired = server.out[CInstNetworkServer::OUT_LOG]->count;
  Trigger(server.inst, CInstNetworkServer::IN_CLEAR);
  EXPECT_EQ(server.Log(), "");
  EXPECT_EQ(server.out[CInstNetworkServer::OUT_LOG]->count, logFired + 1);
  // The baseline dates from before the handshake, so this also shows that neither the handshake
  // nor the stop fired the output; the one extra is the clear.
  EXPECT_EQ(server.out[CInstNetworkServer::OUT_RECEIVED]->count, received + 1);
}

TEST_F(NetworkBench, UdpServerAnswersEveryPeerAndUdpClientsKeepGoing) {
  const int port = FreePort(SOCK_DGRAM);
  Server server = MakeServer(port, "UDP");
  Trigger(server.inst, CInstNetworkServer::IN_START);
  ASSERT_TRUE(server.Running());
  CRawPeer one(SOCK_DGRAM), two(SOCK_DGRAM);
  ASSERT_TRUE(one.SendTo(port, "a"));
  ASSERT_TRUE(WaitUntil([&] { return server.Received() == "a"; }));
  ASSERT_TRUE(two.SendTo(port, "b"));
  ASSERT_TRUE(WaitUntil([&] { return server.Received() == "b"; }));
  ServerSend(server, "both");
  EXPECT_EQ(one.ReceiveSome(), "both");
  EXPECT_EQ(two.ReceiveSome(), "both");
  // UDP can carry a datagram of no bytes. On TCP a read of 0 means the end, so here it has to be
  // told apart and only logged.
  ASSERT_TRUE(one.SendTo(port, ""));
  ASSERT_TRUE(WaitUntil([&] { return Contains(server.Log(), "Message too small\r\n"); }));

  // A UDP client towards a port where nothing listens.
  Client client = MakeClient("127.0.0.1", FreePort(SOCK_DGRAM), "udp");
  // Connecting a UDP socket sends nothing, so it succeeds although nobody listens.
  Connect(client);
  EXPECT_TRUE(Contains(client.Log(), "Socket created IP: 127.0.0.1, Port: "));
  EXPECT_FALSE(Contains(client.Log(), "Trying to connect"));
  ClientSend(client, "hi");
  // A datagram to a closed port is answered with an ICMP port unreachable, which the socket
  // reports as an error. The client logs that but stays connected, since UDP has no connection to
  // lose.
  ASSERT_TRUE(WaitUntil([&] { return Contains(client.Log(), "Connection with server terminated\r\n"); }));
  EXPECT_TRUE(client.Connected());
  const int sent = client.out[CInstNetworkClient::OUT_SENT]->count;
  ClientSend(client, "again");
  EXPECT_EQ(client.out[CInstNetworkClient::OUT_SENT]->count, sent + 1);
  EXPECT_TRUE(Contains(client.Log(), "Sent 5 bytes : \"again\"\r\n"));
}

TEST_F(NetworkBench, FailuresLandInTheLog) {
  // The .invalid domain is reserved and resolves to nothing, so the failure comes from the name
  // lookup and needs no real host.
  Client client = MakeClient("no-such-host.invalid", 80);
  Trigger(client.inst, CInstNetworkClient::IN_CONNECT);
  ASSERT_TRUE(WaitUntil([&] { return Contains(client.Log(), "Could not connect to server\r\n"); }));
  EXPECT_FALSE(client.Connected());
  ClientSend(client, "x");
  EXPECT_TRUE(Contains(client.Log(), "No connection - cannot send data\r\n"));

  CRawPeer holder;
  const int port = holder.Listen();
  Server server = MakeServer(port);
  Trigger(server.inst, CInstNetworkServer::IN_START);
  EXPECT_FALSE(server.Running());
  EXPECT_TRUE(Contains(server.Log(), "Could not start server, port may already be in use\r\n"));
  EXPECT_EQ(server.inst->GetOpenCount(), 0);
  ServerSend(server, "x");
  EXPECT_TRUE(Contains(server.Log(), "No connection - cannot send data\r\n"));
}

TEST_F(NetworkBench, ComponentsDestroyedWhileTheirThreadsRunLeaveCleanly) {
  const int port = FreePort();
  Server server = MakeServer(port);
  Trigger(server.inst, CInstNetworkServer::IN_START);
  Client client = MakeClient("127.0.0.1", port);
  Connect(client);
  ASSERT_TRUE(WaitUntil([&] { return server.inst->GetOpenCount() == 2; }));
  CRawPeer raw;
  ASSERT_TRUE(raw.Connect(port));
  ASSERT_TRUE(WaitUntil([&] { return server.inst->GetOpenCount() == 3; }));
  ClientSend(client, "in flight");
  Delete(server.inst);
  // Destroying a running server takes the same leave as a stop: the marker first, then the close.
  // The marker must be read before SeesEnd can find the end.
  EXPECT_EQ(raw.ReceiveCount(std::strlen(kNotRunningMarker)), kNotRunningMarker);
  EXPECT_TRUE(raw.SeesEnd());
  // By now the news of the server's end may wait in the queue for this client. The inst pointers
  // dangle after Delete, so neither struct may be used any more.
  Delete(client.inst);
  // A client deleted with its connect step under way.
  Client connecting = MakeClient("no-such-host.invalid", 80);
  Trigger(connecting.inst, CInstNetworkClient::IN_CONNECT);
  // Nothing has waited for the connect, so the delete can meet it at any point. The last pump
  // shows that leftover events do no harm once the component is gone.
  Delete(connecting.inst);
  CSyncEventQueue::Instance().Pump();
}
