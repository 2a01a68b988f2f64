// Serial ports: CInstComPort (586) opens a port by its COM number on a connect thread,
// configures it from its inputs and exchanges text or hexadecimal data with it on an
// I/O thread, keeping a status log; every result reaches it as a sync event.
// CInstComPortList (689) lists the ports present. The robot board embeds a COM port,
// outside the schematic, as its Bluetooth link. Neither saves anything.
#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "components/devices/bases/IOBases.h"

// What an embedded port's owner takes: the texts the port received, in place of its
// received-text output.
class IComPortOwner {
 public:
  virtual void AppendSerialText(const CString& text) = 0;

 protected:
  ~IComPortOwner() = default;
};

class CInstComPort : public CInstComPortBase {
 public:
  enum Input { IN_PORT, IN_BAUD_RATE, IN_STOP_BITS, IN_PARITY, IN_DATA_BITS, IN_CONNECT, IN_DISCONNECT, IN_DATA,
               IN_TERMINATOR, IN_SEND, IN_HEX, IN_STATUS_ON, IN_CLEAR_STATUS, IN_NO_ZERO_BYTE, IN_LIST,
               IN_CLEAR_QUEUE };
  enum Output { OUT_CONNECTED, OUT_RECEIVED, OUT_WRITTEN, OUT_STATUS, OUT_PORTS, OUT_CONNECTING, OUT_PENDING };
  // Sync event kinds, each naming what the user-interface thread updates.
  enum Event { kConnectResult = 0, kReceived = 2, kStatusLine = 3, kWritten = 4, kPendingChanged = 6,
               kLateConnect = 100 };
  static constexpr int kDefaultBaudRate = 9600;

  CInstComPort(int typeId, CInstCustom* parent, const float* position);
  ~CInstComPort() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  // The embedded port: no parent, its received texts go to the owner.
  void SetOwner(IComPortOwner* owner) { m_owner = owner; }
  void SetDefaultBaudRate(int baudRate) { m_defaultBaudRate = baudRate; }
  void SetHexMode(bool hex) { m_hex = hex; }
  void SetNoZeroByte(bool noZero) { m_noZeroByte = noZero; }
  void SetStatusTextOn(bool on) { m_statusOn = on; }

  void Initialise() override;
  void Detach(CInst* context) override;
  bool IsInputLinked(int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSyncEvent(SyncEventBase* event) override;

  // Starts a connect thread unless one runs; closes the open port first.
  void ConnectTo(int port);
  void QueueText(const CString& text);
  void ClearSendQueue();
  // Stops and joins the I/O thread, then closes the port; a connect thread still
  // running finds its result outdated.
  void ClosePort();
  bool IsConnected() const { return m_connected; }
  bool IsConnecting() const { return m_connecting; }
  int GetPortNumber();

  // Test seams: a function the connect thread calls once its open is done, before it
  // reports (null: none); and the connect threads still running in the process.
  static void SetConnectHook(std::function<void(int port)> hook);
  static int GetRunningConnectThreads();

 private:
  struct CAliveToken;
  static void ConnectThread(std::shared_ptr<CAliveToken> token, int port, int generation);
  void FinishOpen();
  void StatusLine(const CString& line);
  void PostText(int kind, const CString& text);
  void IoThread();
  void HandleByte(unsigned char byte);
  void WriteText(const CString& text);
  bool WriteBytes(const unsigned char* bytes, size_t count);

  // Set by the connect thread under the token's lock while its result is current.
  int m_fd = -1;
  int m_port = -1;
  bool m_connected = false;
  bool m_connecting = false;
  // Read by the I/O thread as well.
  std::atomic<bool> m_statusOn{false};
  std::atomic<bool> m_hex{false};
  std::atomic<bool> m_noZeroByte{false};
  std::atomic<int> m_terminator{-1};  // -1: no terminator
  int m_defaultBaudRate = kDefaultBaudRate;
  IComPortOwner* m_owner = nullptr;
  CString m_received;
  CString m_accumulator;  // the I/O thread's bytes until the terminator
  CString m_status;
  std::mutex m_queueMutex;
  std::vector<CString> m_queue;
  int m_pending = 0;
  std::vector<int> m_ports;
  std::thread m_io;
  int m_stopFd = -1;  // eventfd that ends the I/O thread's waits
  std::shared_ptr<CAliveToken> m_token;
  std::mutex m_loopMutex;
  int m_loopCount = 0;
};

class CInstComPortList : public CInst {
 public:
  CInstComPortList(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;

 private:
  std::vector<int> m_ports;
};
