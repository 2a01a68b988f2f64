#include "components/devices/phidgets/PhidgetsIndicators.h"

#include <algorithm>
#include <new>

#include "components/devices/PinReads.h"

using namespace qm::devices;

// LED driver.

CInstPhidgetsLED::CInstPhidgetsLED(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsLED::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsLED(typeId, parent, position);
}

void CInstPhidgetsLED::CreateHandle() { m_api->ledCreate(&m_device); }

int CInstPhidgetsLED::R2L_GetInt(int stamp, int out) {
  if (out == OUT_COUNT) return m_count;
  if (out == OUT_BRIGHTNESS) return (int)m_brightness;
  return CInstPhidgets::R2L_GetInt(stamp, out);
}

void CInstPhidgetsLED::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_LED) return CInstPhidgets::L2R_TriggerId(stamp, in);
  // Writes while detached are dropped; the linked ones go out again on the next attach.
  if (!m_attached || !Library()) return;
  auto code = [&] { return std::clamp(ReadNumber(this, in, stamp) + 1, kFirstCode, kLastCode); };
  switch (in) {
    case IN_LED:
      m_selected = ReadNumber(this, in, stamp);
      m_brightness = 0;
      m_api->ledGetBrightness(m_device, m_selected, &m_brightness);
      if (CConnectorOut* pin = GetOutput(OUT_BRIGHTNESS)) pin->L2R_TriggerId(stamp);
      break;
    case IN_BRIGHTNESS:
      m_brightness = std::clamp(ReadNumber(this, in, stamp), 0, 100);
      m_api->ledSetBrightness(m_device, m_selected, m_brightness);
      if (CConnectorOut* pin = GetOutput(OUT_BRIGHTNESS)) pin->L2R_TriggerId(stamp);
      break;
    case IN_VOLTAGE: m_api->ledSetVoltage(m_device, code()); break;
    case IN_CURRENT_LIMIT: m_api->ledSetCurrentLimit(m_device, code()); break;
    default: break;
  }
}

void CInstPhidgetsLED::OnSyncEvent(SyncEventBase* event) {
  CInstPhidgets::OnSyncEvent(event);
  if (event->m_kind != EVENT_ATTACHED) return;
  if (Library() && m_device) m_api->ledGetLEDCount(m_device, &m_count);
  Fire(this, OUT_COUNT);
}
