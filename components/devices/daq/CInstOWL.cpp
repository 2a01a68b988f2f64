/*
 * Reads an OWL energy monitor through a bridge object that an installed factory makes on demand.
 * The start trigger calls "init"; after that, a read or sensor trigger asks "available", then
 * "query", and splits the reply into sensor ids and readings. The bridge calls share one failure
 * path, which sets the status and drops the bridge, so the next call makes a new one. Polling
 * gives no readings until a start has succeeded.
 */
#include "components/devices/daq/CInstOWL.h"

#include <cstdlib>
#include <new>

#include "base/TextHelpers.h"
#include "components/devices/daq/DaqText.h"
#include "components/devices/PinReads.h"
#include "components/devices/bases/LibraryChecks.h"
#include "platform/msgbox.h"

using namespace qm::devices;

namespace {
qm::devices::OwlBridgeFactory g_factory;
constexpr const char* kBridgeMissing = "OWL DLLs Missing";
}  // namespace

namespace qm::devices {

void SetOwlBridgeFactory(OwlBridgeFactory factory) { g_factory = std::move(factory); }

// The text is a count followed by id and reading pairs: "2,101,5.5,102,7.0" with chosen 102 picks
// 7.0, and with chosen 0 the first reading, 5.5. If an id repeats, the last match wins.
OwlReadings ParseOwlQuery(const CString& text, int chosen) {
  OwlReadings r;
  std::vector<CString> items;
  SplitString(text, items, ",", false, false);
  if (items.empty()) return r;
  const int n = LeadingInt(items[0]);
  // The size test stops at the last complete pair when the count promises more than the text
  // holds.
  for (int i = 0; i < n && (size_t)(2 * i + 2) < items.size(); ++i) {
    const int id = LeadingInt(items[(size_t)(2 * i + 1)]);
    const float reading = (float)std::atof((const char*)items[(size_t)(2 * i + 2)]);
    r.ids.push_back(id);
    r.readings.push_back(reading);
    if (id == chosen || (chosen == 0 && i == 0)) r.chosen = reading;
  }
  return r;
}

}  // namespace qm::devices

CInstOWL::CInstOWL(int typeId, CInstCustom* parent, const float* position)
    : CInstIOComponentBase(typeId, parent, position) {}

CInstOWL::~CInstOWL() = default;

CInst* CInstOWL::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstOWL(typeId, parent, position);
}

int CInstOWL::GetDllDependencies() { return DLL_OWL; }

void CInstOWL::Initialise() {
  CInstIOComponentBase::Initialise();
  for (int out = 0; out < GetOutputCount(); ++out) Fire(this, out);
}

bool CInstOWL::EnsureBridge() {
  if (m_bridge) return true;
  // An empty factory and one that returns null are handled alike: the status is set, a message box
  // appears and the caller gets false.
  m_bridge = g_factory ? g_factory() : nullptr;
  if (m_bridge) return true;
  m_bridgeMissing = true;
  m_status = kBridgeMissing;
  AfxMessageBox(kBridgeMissing);
  return false;
}

// The status depends on m_started, so callers must have that flag up to date before they call the
// bridge.
void CInstOWL::CallFailed() {
  m_status = m_started ? "Not Connected" : "Not Started";
  m_bridge.reset();
}

bool CInstOWL::CallBridgeInt(const char* method, int& result) {
  if (!EnsureBridge()) return false;
  if (m_bridge->CallInt(method, result)) return true;
  CallFailed();
  return false;
}

bool CInstOWL::CallBridgeText(const char* method, CString& result) {
  if (!EnsureBridge()) return false;
  if (m_bridge->CallText(method, result)) return true;
  CallFailed();
  return false;
}

void CInstOWL::Clear() {
  m_ids.clear();
  m_readings.clear();
  m_reading = 0;
}

void CInstOWL::L2R_TriggerId(int stamp, int in) {
  if (!m_engine) return;
  if (in == IN_START) {
    if (!IsOwlAvailable(true, true)) return;
    Clear();
    // Cleared before the call, so that a failing "init" is reported as "Not Started".
    m_connected = m_started = false;
    m_bridgeMissing = false;
    int result = 0;
    if (CallBridgeInt("init", result))
      m_started = result == 1;
    else
      m_bridge.reset();
    // A bridge that cannot be made keeps its status, so the author sees why.
    if (!m_bridgeMissing) m_status = m_started ? "Started" : "Not Started";
    for (int out = 0; out < GetOutputCount(); ++out) Fire(this, out);
    return;
  }
  if (in != IN_READ && in != IN_SENSOR) return;
  const bool wasConnected = m_connected;
  Poll(stamp);
  if (m_connected != wasConnected) Fire(this, OUT_STARTED);
  // These outputs fire after every poll, changed or not.
  for (int out = OUT_STATUS; out <= OUT_READING; ++out) Fire(this, out);
}

void CInstOWL::Poll(int stamp) {
  // Old values go first, so each early return below leaves the arrays empty and the reading at 0.
  Clear();
  if (!m_started) {
    m_connected = false;
    return;
  }
  int available = 0;
  if (!CallBridgeInt("available", available)) return;
  m_connected = available == 1;
  m_status = m_connected ? "Connected" : "Not Connected";
  if (!m_connected) return;
  CString text;
  // A failed query counts as an empty reply: the status set next says that data is awaited, and
  // the readings stay empty.
  if (!CallBridgeText("query", text)) text = CString();
  m_status = !text.IsEmpty() && text != "0" ? "Connected - Data read successfully" : "Connected - Waiting for OWL data";
  if (text.IsEmpty()) return;
  OwlReadings r = ParseOwlQuery(text, ReadNumber(this, IN_SENSOR, stamp));
  m_ids = std::move(r.ids);
  m_readings = std::move(r.readings);
  m_reading = r.chosen;
}

bool CInstOWL::R2L_GetBoolean(int, int) { return m_started; }
CString CInstOWL::R2L_GetString(int, int out) { return out == OUT_STATUS ? m_status : CString(); }
IntArrayRef CInstOWL::R2L_GetIntArray(int, int out) { return out == OUT_IDS ? LendArray(m_ids) : nullptr; }
FloatArrayRef CInstOWL::R2L_GetFloatArray(int, int out) {
  return out == OUT_READINGS ? LendArray(m_readings) : nullptr;
}
float CInstOWL::R2L_GetFloat(int, int out) { return out == OUT_READING ? m_reading : 0.0f; }
