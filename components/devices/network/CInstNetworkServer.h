// Network server (CInstNetworkServer 1115, also made for 646): listens on a port and
// serves up to 10 TCP clients, one socket each, or any number of UDP peers through one
// socket; sends the data text to every client, answers the handshake marker with the
// running marker and tells its clients when it starts and stops. Saves nothing.
#pragma once
#include <array>

#include "components/devices/network/CSyncSocket.h"

class CInstNetworkServer : public CInstSync {
 public:
  static constexpr int kMaxSockets = 10;
  enum Input { IN_ADDRESS, IN_PORT, IN_PROTOCOL, IN_START, IN_STOP, IN_DATA, IN_HEX, IN_SEND, IN_LOG_ENABLED,
               IN_CLEAR };
  enum Output { OUT_RUNNING, OUT_ADDRESS, OUT_RECEIVED, OUT_SENT, OUT_LOG };

  CInstNetworkServer(int typeId, CInstCustom* parent, const float* position);
  ~CInstNetworkServer() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Detach(CInst* context) override;
  void Initialise() override;
  bool IsInputLinked(int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

  CSyncSocket& GetSocket(int index) { return m_sockets[(size_t)index]; }
  // The socket that listens for the next client (the UDP socket); null when all 10
  // hold connections.
  CSyncSocket* GetCurrentSocket() const { return m_current; }
  int GetOpenCount() const;

 private:
  void Start(int stamp, bool wasRunning);
  void Stop();
  void Send(int stamp);
  void SendMarker(const char* marker);
  // The block to every client: each open non-current TCP socket, or every UDP peer.
  void SendToClients(const BYTE* data, int length);
  void ListenOnNextSocket();
  void Log(const CString& text, bool lineEnd = true);
  void Fire(int out);
  CString ReadString(int in, int stamp);
  bool ReadBoolean(int in, int stamp);

  CString m_received;
  CString m_log;
  CString m_port;
  CString m_address;
  bool m_tcp = true;
  bool m_running = false;
  bool m_logEnabled = false;
  bool m_hex = false;
  std::array<CSyncSocket, kMaxSockets> m_sockets;
  CSyncSocket* m_current = nullptr;
};
