/*
 * Runs the client end of one connection as a device with input and output pins. A connect trigger
 * only starts the opening; the socket's connected event then starts receiving and sets
 * m_connected, which Send and Disconnect test first. Input triggers and socket events both end in
 * the same state fields, and an output is fired after its value is stored, so that a reader of the
 * pin gets the new value. Received text, sent text and status changes go through Log, which adds
 * to m_log only while logging is on.
 */
#include "components/devices/network/CInstNetworkClient.h"

#include <sys/socket.h>

#include <new>

#include "catalogue/TypeAliases.h"
#include "components/devices/PinReads.h"
#include "components/devices/network/NetworkBlocks.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::network;
using namespace qm::devices;

CInstNetworkClient::CInstNetworkClient(int typeId, CInstCustom* parent, const float* position)
    : CInstSync((uint16_t)GetCurrentTypeId(typeId), parent, position) {
  m_socket.m_owner = this;
}

CInstNetworkClient::~CInstNetworkClient() { m_socket.Close(); }

CInst* CInstNetworkClient::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstNetworkClient(typeId, parent, position);
}

void CInstNetworkClient::Log(const CString& text) {
  if (!m_logEnabled) return;
  m_log += text;
  m_log += "\r\n";
  Fire(this, OUT_LOG);
}

void CInstNetworkClient::Detach(CInst* context) {
  CInstSync::Detach(context);
  Disconnect();
}

void CInstNetworkClient::Initialise() {
  CInstSync::Initialise();
  // Both flags are read here because L2R_TriggerId otherwise sees them only on a trigger; the
  // socket gets its own copy of the hex flag.
  m_logEnabled = ReadFlag(this, IN_LOG_ENABLED, NextStamp());
  m_hex = ReadFlag(this, IN_HEX, NextStamp());
  m_socket.m_hexMode = m_hex;
  for (int out = OUT_CONNECTED; out <= OUT_LOG; ++out) Fire(this, out);
}

bool CInstNetworkClient::IsInputLinked(int in) {
  return (in == IN_HOST || in == IN_DATA || in == IN_SEND) && CInstSync::IsInputLinked(in);
}

bool CInstNetworkClient::R2L_GetBoolean(int, int out) { return out == OUT_CONNECTED && m_connected; }

CString CInstNetworkClient::R2L_GetString(int, int out) {
  if (out == OUT_RECEIVED) return m_received;
  if (out == OUT_LOG) return m_log;
  return CString();
}

// The log flag is read again on every trigger, whichever input it came from, so IN_LOG_ENABLED
// needs no case of its own.
void CInstNetworkClient::L2R_TriggerId(int stamp, int in) {
  m_logEnabled = ReadFlag(this, IN_LOG_ENABLED, stamp);
  switch (in) {
    case IN_CONNECT: Connect(stamp); break;
    case IN_DISCONNECT: Disconnect(); break;
    case IN_HEX:
      m_hex = ReadFlag(this, IN_HEX, stamp);
      m_socket.m_hexMode = m_hex;
      break;
    case IN_SEND: Send(stamp); break;
    case IN_CLEAR_LOG:
      m_log.Empty();
      Fire(this, OUT_LOG);
      break;
    default: break;
  }
}

// A true result from CreateClientSocket may mean only that the attempt has begun, so m_connected
// is left alone here and decided in the connected event.
void CInstNetworkClient::Connect(int stamp) {
  const CString host = ReadText(this, IN_HOST, stamp);
  m_port.Format("%d", ReadNumber(this, IN_PORT, stamp));
  CString localPort;
  localPort.Format("%d", ReadNumber(this, IN_LOCAL_PORT, stamp));
  m_tcp = !IsUdpProtocol(ReadText(this, IN_PROTOCOL, stamp));
  // Only a socket really created is a new opening: the open socket refuses a second
  // connect, and its news already queued (the end of the connection) must still count.
  // Its receiving starts with the connected event, after this returns, so nothing of the
  // new opening is delivered before the bump.
  if (m_socket.CreateClientSocket(host, m_port, localPort, AF_INET, m_tcp ? SOCK_STREAM : SOCK_DGRAM))
    m_socket.NextGeneration();
}

void CInstNetworkClient::Disconnect() {
  if (!m_connected) return;
  m_socket.Close();
  // Close leaves the socket without a descriptor, so this gives false; it must come before the
  // fire, whose readers ask for m_connected.
  m_connected = m_socket.IsOpen();
  Fire(this, OUT_CONNECTED);
  Log("Socket closed");
}

void CInstNetworkClient::Send(int stamp) {
  if (!m_connected) {
    Log("No connection - cannot send data");
    return;
  }
  const CString text = ReadText(this, IN_DATA, stamp);
  const std::vector<BYTE> block = BuildSendBlock(text, m_hex);
  // An empty block sends nothing, and neither fires OUT_SENT nor writes a log line.
  if (block.empty()) return;
  m_socket.Write(block.data(), (int)block.size(), kSendTimeoutMs);
  Fire(this, OUT_SENT);
  CString line;
  line.Format("Sent %d bytes : \"", (int)block.size());
  Log(line + text + "\"");
}

void CInstNetworkClient::OnSyncEvent(SyncEventBase* event) {
  switch (event->m_kind) {
    case CSyncSocket::kConnected: {
      const int stamp = NextStamp();
      const CString host = ReadText(this, IN_HOST, stamp);
      // Host, port and protocol are read afresh for the log text and m_tcp, as this event can come
      // some time after Connect returned.
      m_port.Format("%d", ReadNumber(this, IN_PORT, stamp));
      m_tcp = !IsUdpProtocol(ReadText(this, IN_PROTOCOL, stamp));
      // StartReceiving refuses a socket that is not open, so its answer also tells whether the
      // connection was made.
      m_connected = m_socket.StartReceiving();
      Fire(this, OUT_CONNECTED);
      if (!m_connected) {
        Log("Couldn't find server - no connection made");
      } else if (m_tcp) {
        Log("Connection established with server: " + host + " on port " + m_port);
      } else {
        sockaddr_in bound;
        m_socket.GetBoundAddress(bound);
        // The address is held in network byte order, so its bytes in memory order are the dotted
        // form from left to right.
        const BYTE* ip = (const BYTE*)&bound.sin_addr.s_addr;
        CString line;
        line.Format("Socket created IP: %u.%u.%u.%u, Port: %d", ip[0], ip[1], ip[2], ip[3], (int)ntohs(bound.sin_port));
        Log(line);
      }
      break;
    }
    case CSyncSocket::kData: {
      m_received = static_cast<CSyncSocket::TextEvent*>(event)->m_payload;
      CString line;
      // In hex mode the text has two characters for each byte: "4A4B" has length 4 and is logged
      // as 2 bytes.
      line.Format("Received %d bytes : \"", m_hex ? m_received.GetLength() / 2 : m_received.GetLength());
      Log(line + m_received + "\"");
      Fire(this, OUT_RECEIVED);
      break;
    }
    case CSyncSocket::kStatus: Log(static_cast<CSyncSocket::TextEvent*>(event)->m_payload); break;
    case CSyncSocket::kConnectionEvent: {
      const CSyncSocket::EventData& data = static_cast<CSyncSocket::ConnectionEvent*>(event)->m_payload;
      // The end counts only for TCP and only for the current opening; an end queued before a
      // reconnect carries the older generation and must not close the new connection.
      if (m_tcp && data.code == CSocketComm::kEventEnded && data.generation == m_socket.GetGeneration()) Disconnect();
      break;
    }
    case CSyncSocket::kTrying:
      if (m_tcp) Log(static_cast<CSyncSocket::TextEvent*>(event)->m_payload);
      break;
    default: break;
  }
}
