// USB HID devices (CInstHID 1065): lists the devices present, opens one by its place in
// the lists, writes reports given as hexadecimal text and shows each report the device
// sends, polled on the 10 ms ticker. The robot board derives from it and replaces the
// virtual operations below. Saves nothing.
#pragma once
#include <vector>

#include "components/devices/bases/IOBases.h"
#include "components/devices/hid/CHidDevice.h"

class CInstHID : public CInstIOComponentTickerBase {
 public:
  enum Input { IN_INDEX, IN_CONNECT, IN_DISCONNECT, IN_REPORT, IN_WRITE, IN_REFRESH };
  enum Output { OUT_CONNECTED, OUT_PRODUCTS, OUT_MAKERS, OUT_IDS, OUT_RECEIVED };

  CInstHID(int typeId, CInstCustom* parent, const float* position);
  ~CInstHID() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  void Detach(CInst* context) override;
  void OnTick() override;
  bool R2L_GetBoolean(int stamp, int out) override { return out == OUT_CONNECTED && m_connected; }
  CString R2L_GetString(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // Opens the device at that place of the lists (-1: input 0's value) after closing the
  // open one; answers connected. An index outside the lists changes nothing.
  bool Connect(int index);

  virtual void Disconnect();
  virtual void OnMessage(const CString& text);
  virtual bool QueueMessage(const CString& text);
  virtual void OnConnectionLost() {}
  virtual void RemoveQueuedMessages(const CString& text) { m_device.RemoveQueued(text); }
  virtual bool IsOpen() { return m_device.IsOpen(); }
  virtual CString GetReceived() { return m_device.GetReceived(); }
  virtual void OnPoll() {}

  CHidDevice& GetDevice() { return m_device; }

 protected:
  CHidDevice m_device;
  bool m_connected = false;
  CString m_copy;  // the last text handed to OnMessage
  std::vector<CString> m_products, m_makers, m_ids;
};
