// Network client (CInstNetworkClient 1116, also made for 647): connects to one server
// over TCP or UDP, sends the data text as one block (or its hexadecimal pairs as bytes)
// and puts each received block on its output, keeping a status log. Its socket's news
// arrive as sync events on the user-interface thread. Saves nothing of its own.
#pragma once
#include "components/devices/network/CSyncSocket.h"

class CInstNetworkClient : public CInstSync {
 public:
  enum Input { IN_HOST, IN_PORT, IN_LOCAL_PORT, IN_PROTOCOL, IN_CONNECT, IN_DISCONNECT, IN_DATA, IN_HEX, IN_SEND,
               IN_LOG_ENABLED, IN_CLEAR_LOG };
  enum Output { OUT_CONNECTED, OUT_RECEIVED, OUT_SENT, OUT_LOG };

  CInstNetworkClient(int typeId, CInstCustom* parent, const float* position);
  ~CInstNetworkClient() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Detach(CInst* context) override;
  void Initialise() override;
  bool IsInputLinked(int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

  CSyncSocket& GetSocket() { return m_socket; }

 private:
  void Connect(int stamp);
  void Disconnect();
  void Send(int stamp);
  void Log(const CString& text);
  void Fire(int out);
  CString ReadString(int in, int stamp);
  int ReadInt(int in, int stamp);
  bool ReadBoolean(int in, int stamp);

  CString m_received;
  CString m_log;
  CString m_port;
  bool m_connected = false;
  bool m_logEnabled = false;
  bool m_tcp = true;
  bool m_hex = false;
  CSyncSocket m_socket;
};
