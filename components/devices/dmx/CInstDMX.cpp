/*
 * Turns triggers into calls on an owned output driver: connect reopens the adapter, disconnect
 * closes it, and send parses the channel text and hands over a whole frame. A trigger does nothing
 * unless the FTDI library check passes. The status text is set before its output fires.
 */
#include "components/devices/dmx/CInstDMX.h"

#include <new>

#include "components/devices/HexBytes.h"
#include "components/devices/PinReads.h"
#include "components/devices/bases/LibraryChecks.h"

using namespace qm::devices;

CInstDMX::CInstDMX(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInstDMX::~CInstDMX() { m_driver.Close(); }

CInst* CInstDMX::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstDMX(typeId, parent, position);
}

int CInstDMX::GetDllDependencies() { return DLL_FTDI; }

void CInstDMX::Initialise() {
  CInst::Initialise();
  Fire(this, OUT_STATUS);
}

void CInstDMX::Detach(CInst* context) {
  CInst::Detach(context);
  m_driver.Close();
}

CString CInstDMX::R2L_GetString(int, int out) { return out == OUT_STATUS ? m_status : CString(); }

void CInstDMX::L2R_TriggerId(int stamp, int in) {
  if (!IsFtdiAvailable(true, true)) return;
  switch (in) {
    case IN_CONNECT: {
      const int device = ReadNumber(this, IN_DEVICE, stamp);
      // Open on an open driver returns at once without looking at the index, so a changed device
      // number would have no effect without this.
      m_driver.Close();
      m_status = m_driver.Open(device) >= 1 ? "Connected" : "Not found or In Use";
      Fire(this, OUT_STATUS);
      break;
    }
    case IN_DISCONNECT:
      m_driver.Close();
      m_status = "Not Connected";
      Fire(this, OUT_STATUS);
      break;
    case IN_SEND: {
      // Works without a connection too: the driver keeps the values for its first frame.
      const CString text = ReadText(this, IN_CHANNELS, stamp);
      m_driver.SetChannels(ParseDmxChannels(text, text.GetLength()).data());
      break;
    }
    default: break;
  }
}

namespace qm::devices {

CDmxDriver::Frame ParseDmxChannels(const char* text, int length) {
  CDmxDriver::Frame frame{};
  const std::vector<BYTE> values = HexPairsToBytes(text, length, CDmxDriver::kChannels);
  std::copy(values.begin(), values.end(), frame.begin());
  return frame;
}

}  // namespace qm::devices
