// DMX512 lighting (CInstDMX 1064): opens an FTDI adapter by device index and hands the
// 512 channel values of a hexadecimal text to its output driver, whose thread sends them
// continuously; a status text says whether the adapter is in use. Saves nothing.
#pragma once
#include "components/devices/dmx/CDmxDriver.h"
#include "engine/CInst.h"

class CInstDMX : public CInst {
 public:
  enum Input { IN_DEVICE, IN_CONNECT, IN_DISCONNECT, IN_CHANNELS, IN_SEND };
  enum Output { OUT_STATUS };

  CInstDMX(int typeId, CInstCustom* parent, const float* position);
  ~CInstDMX() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override;
  bool IsInputLinked(int) override { return false; }
  void Initialise() override;
  void Detach(CInst* context) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  CDmxDriver& GetDriver() { return m_driver; }

 private:
  CDmxDriver m_driver;
  CString m_status = "Not Connected";
};

namespace qm::devices {
// The channel values of a text of hexadecimal pairs, channel 1 first: at most 512
// pairs, an odd last digit ignored, missing channels 0.
CDmxDriver::Frame ParseDmxChannels(const char* text, int length);
}  // namespace qm::devices
