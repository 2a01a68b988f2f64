/*
 * Serves several TCP clients or a group of UDP peers from a fixed array of sockets, of which
 * m_current is the one listening. When a client is accepted, the listening socket itself becomes
 * that client's connection, and ListenOnNextSocket moves the listening role to a free socket by
 * calling Start again. Socket news come in through OnSyncEvent, where generation numbers sort out
 * connection events of earlier openings. Stop closes the whole array and makes sure that m_current
 * is set for the next start.
 */
#include "components/devices/network/CInstNetworkServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "catalogue/TypeAliases.h"
#include "components/devices/network/NetworkBlocks.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

using namespace qm::network;

CInstNetworkServer::CInstNetworkServer(int typeId, CInstCustom* parent, const float* position)
    : CInstSync((uint16_t)GetCurrentTypeId(typeId), parent, position) {
  // Roles are set before any socket receives, since SetServerRole has no effect once a receive
  // thread exists. All sockets get the role because each may become the listener.
  for (CSyncSocket& socket : m_sockets) {
    socket.m_owner = this;
    socket.SetServerRole(true);
  }
  m_current = &m_sockets[0];
}

CInstNetworkServer::~CInstNetworkServer() {
  for (CSyncSocket& socket : m_sockets) socket.Close();
}

CInst* CInstNetworkServer::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstNetworkServer(typeId, parent, position);
}

CString CInstNetworkServer::ReadString(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin ? pin->R2L_GetString(stamp) : CString();
}

bool CInstNetworkServer::ReadBoolean(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  return pin && pin->R2L_GetBoolean(stamp);
}

void CInstNetworkServer::Fire(int out) {
  if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(NextStamp());
}

// With lineEnd false the line stays open and the next text continues it, as the trying messages
// use it.
void CInstNetworkServer::Log(const CString& text, bool lineEnd) {
  if (!m_logEnabled) return;
  m_log += text;
  if (lineEnd) m_log += "\r\n";
  Fire(OUT_LOG);
}

int CInstNetworkServer::GetOpenCount() const {
  int n = 0;
  for (const CSyncSocket& socket : m_sockets) n += socket.IsOpen();
  return n;
}

void CInstNetworkServer::Detach(CInst* context) {
  CInstSync::Detach(context);
  // Stop returns at once when the server is not running, so detaching an idle server sends and
  // logs nothing.
  Stop();
}

void CInstNetworkServer::Initialise() {
  CInstSync::Initialise();
  m_logEnabled = ReadBoolean(IN_LOG_ENABLED, NextStamp());
  m_hex = ReadBoolean(IN_HEX, NextStamp());
  for (CSyncSocket& socket : m_sockets) socket.m_hexMode = m_hex;
  for (int out = OUT_RUNNING; out <= OUT_SENT; ++out) Fire(out);
}

bool CInstNetworkServer::IsInputLinked(int in) {
  return (in == IN_DATA || in == IN_SEND) && CInstSync::IsInputLinked(in);
}

bool CInstNetworkServer::R2L_GetBoolean(int, int out) { return out == OUT_RUNNING && m_running; }

CString CInstNetworkServer::R2L_GetString(int, int out) {
  switch (out) {
    case OUT_ADDRESS: return m_address;
    case OUT_RECEIVED: return m_received;
    // Turning the log off hides the text but keeps it; it shows again once logging is back on.
    case OUT_LOG: return m_logEnabled ? m_log : CString();
    default: return CString();
  }
}

void CInstNetworkServer::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_START:
      m_logEnabled = ReadBoolean(IN_LOG_ENABLED, stamp);
      // Already running: the listening socket is open, so nothing is to be done (a new
      // attempt on it would only fail and report the server stopped with its sockets open).
      if (!m_running) Start(stamp, false);
      break;
    case IN_STOP: Stop(); break;
    case IN_HEX:
      m_hex = ReadBoolean(IN_HEX, stamp);
      for (CSyncSocket& socket : m_sockets) socket.m_hexMode = m_hex;
      break;
    case IN_SEND: Send(stamp); break;
    case IN_LOG_ENABLED: m_logEnabled = ReadBoolean(IN_LOG_ENABLED, stamp); break;
    case IN_CLEAR:
      m_log.Empty();
      m_received.Empty();
      Fire(OUT_RECEIVED);
      Fire(OUT_LOG);
      break;
    default: break;
  }
}

// Opens the current socket as the listener (the UDP socket). Also how the listening
// role moves on after each accepted client, then with wasRunning set.
void CInstNetworkServer::Start(int stamp, bool wasRunning) {
  // There is no current socket while every socket holds a connection.
  if (!m_current) return;
  const CString address = ReadString(IN_ADDRESS, stamp);
  CConnectorIn* portPin = GetInput(IN_PORT);
  m_port.Format("%d", portPin ? portPin->R2L_GetInt(stamp) : 0);
  m_tcp = !IsUdpProtocol(ReadString(IN_PROTOCOL, stamp));
  // UDP needs the peer address in front of each block, TCP does not. The mode must be set before
  // StartReceiving, because SetPrefixMode is ignored while a receive thread exists.
  m_current->SetPrefixMode(!m_tcp);
  // The new number makes connection events still queued from the socket's previous use fail the
  // comparison in OnSyncEvent.
  m_current->NextGeneration();
  const bool created = m_current->CreateServerSocket(address, m_port, AF_INET, m_tcp ? SOCK_STREAM : SOCK_DGRAM,
                                                     m_tcp ? 0 : CSocketComm::kOptionBroadcast);
  m_running = created && m_current->StartReceiving();
  // A socket that was bound but cannot receive is closed again, so that its port is released.
  if (created && !m_running) m_current->Close();
  Fire(OUT_RUNNING);
  if (m_running && !wasRunning) {
    char text[256] = {};
    m_address = CSocketComm::GetLocalAddressText(text, sizeof text) ? CString(text) : CString();
    char name[256] = {};
    CSocketComm::GetLocalHostName(name, sizeof name);
    Log(CString("Server now running on: ") + name + ", IP: " + m_address + " Port: " + m_port);
  }
  if (!m_running) Log("Could not start server, port may already be in use");
  // Markers go with a change of state only. When the listening role moves on successfully, both
  // flags are true and the connected clients get no second running marker.
  if (m_running != wasRunning) SendMarker(m_running ? kRunningMarker : kNotRunningMarker);
  Fire(OUT_ADDRESS);
}

void CInstNetworkServer::Stop() {
  if (!m_running) return;
  // The marker must go first: SendMarker needs m_running still true, and the clients need their
  // sockets still open.
  SendMarker(kNotRunningMarker);
  for (CSyncSocket& socket : m_sockets) socket.Close();
  // With all ten sockets taken there was no listener; the next start needs one.
  if (!m_current) m_current = &m_sockets[0];
  m_running = false;
  Fire(OUT_RUNNING);
  m_address.Empty();
  Fire(OUT_ADDRESS);
  Log("Server stopped running");
}

// With TCP the block is written to each open socket except the listener, which has no peer. With
// UDP it goes once to the current socket behind an all-peers address, and that socket repeats it
// for each peer it knows. A 5-byte block is then written as kAddressSize + 5 bytes.
void CInstNetworkServer::SendToClients(const BYTE* data, int length) {
  if (m_tcp) {
    for (CSyncSocket& socket : m_sockets)
      if (&socket != m_current && socket.IsOpen()) socket.Write(data, length, kSendTimeoutMs);
    return;
  }
  if (!m_current) return;
  std::vector<BYTE> prefixed((size_t)CSocketComm::kAddressSize + (size_t)length);
  sockaddr_in all = {};
  all.sin_family = AF_INET;
  all.sin_port = htons((uint16_t)CSocketComm::ResolvePort(m_port));
  // This address is the sign by which Write in prefix mode chooses its list of known peers instead
  // of a single destination.
  all.sin_addr.s_addr = INADDR_BROADCAST;
  std::memcpy(prefixed.data(), &all, sizeof all);
  if (length > 0) std::memcpy(prefixed.data() + CSocketComm::kAddressSize, data, (size_t)length);
  m_current->Write(prefixed.data(), (int)prefixed.size(), kSendTimeoutMs);
}

void CInstNetworkServer::Send(int stamp) {
  if (!m_running) {
    Log("No connection - cannot send data");
    return;
  }
  const CString text = ReadString(IN_DATA, stamp);
  const std::vector<BYTE> block = BuildSendBlock(text, m_hex);
  if (block.empty()) return;
  SendToClients(block.data(), (int)block.size());
  Fire(OUT_SENT);
  CString line;
  line.Format("Sent %d bytes : \"", (int)block.size());
  Log(line + text + "\"");
}

void CInstNetworkServer::SendMarker(const char* marker) {
  if (!m_running) {
    Log("No connection - cannot send data");
    return;
  }
  // A marker is cut at 255 bytes; its terminating zero is not sent.
  SendToClients((const BYTE*)marker, (int)std::min<size_t>(std::strlen(marker), 255));
}

void CInstNetworkServer::ListenOnNextSocket() {
  // The old current socket now belongs to a client or is closed, so the role is cleared before a
  // free socket is looked for.
  m_current = nullptr;
  for (CSyncSocket& socket : m_sockets)
    if (!socket.IsOpen()) {
      m_current = &socket;
      break;
    }
  // The server stays running without a listener; the end of a connection later calls this method
  // again.
  if (!m_current) {
    CString line;
    line.Format("Exceeded max number of sockets (%d)", kMaxSockets);
    Log(line);
    return;
  }
  // Passing the present state as wasRunning keeps Start from announcing the server address a
  // second time.
  Start(NextStamp(), m_running);
}

void CInstNetworkServer::OnSyncEvent(SyncEventBase* event) {
  switch (event->m_kind) {
    case CSyncSocket::kData: {
      const CString& text = static_cast<CSyncSocket::TextEvent*>(event)->m_payload;
      // The handshake is answered and then dropped: it reaches neither m_received nor the log. The
      // answer goes through SendToClients, so other clients get it too.
      if (text == kHandshakeMarker) {
        SendMarker(kRunningMarker);
        break;
      }
      m_received = text;
      CString line;
      line.Format("Received %d bytes : \"", m_hex ? text.GetLength() / 2 : text.GetLength());
      Log(line + text + "\"");
      Fire(OUT_RECEIVED);
      break;
    }
    case CSyncSocket::kStatus: Log(static_cast<CSyncSocket::TextEvent*>(event)->m_payload); break;
    case CSyncSocket::kTrying: Log(static_cast<CSyncSocket::TextEvent*>(event)->m_payload, false); break;
    case CSyncSocket::kConnectionEvent: {
      const CSyncSocket::EventData& data = static_cast<CSyncSocket::ConnectionEvent*>(event)->m_payload;
      // An event of an earlier opening of the socket (before a stop) is out of date.
      if (!m_tcp || !data.socket || data.generation != data.socket->GetGeneration()) break;
      if (data.code == CSocketComm::kEventAccepted) {
        // The socket that reported the accept now carries the client, so another one has to
        // listen.
        if (m_running) ListenOnNextSocket();
      } else if (data.code == CSocketComm::kEventAcceptFailed || data.code == CSocketComm::kEventEnded) {
        // Closing joins the receive thread, which leaves its loop after reporting either of these
        // events, and frees the socket for reuse.
        data.socket->Close();
        // If another socket is already listening, the freed one just waits its turn; a new
        // listener is opened only when there was none.
        if (m_running && !m_current) ListenOnNextSocket();
      }
      break;
    }
    default: break;
  }
}
