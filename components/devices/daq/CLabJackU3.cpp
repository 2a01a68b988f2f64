/*
 * Keeps one U3's line setup and latest readings and turns each change or poll into driver calls.
 * Open obtains the handle that the other driver-calling methods test, so they do nothing while it
 * is 0. SetLineMasks and ConfigureTimers decide how each of the 20 lines is treated; Read then
 * polls by those settings and stores the values that the getters answer without touching the
 * device. Timer settings and pending resets pass to Read under m_mutex.
 */
#include "components/devices/daq/CLabJackU3.h"

#include <algorithm>

#include "components/devices/daq/CExoLabJackDriver.h"

namespace {

// The back end in use until SetLabJackDriver supplies another; g_driver is only borrowed, so its
// owner must withdraw it with null before destroying it.
CExoLabJackDriver g_exoDriver;
ILabJackDriver* g_driver = nullptr;

constexpr long kDeviceU3 = 3, kConnectionUsb = 1, kPortLines = 16;

}  // namespace

namespace qm::devices {
void SetLabJackDriver(ILabJackDriver* driver) { g_driver = driver; }
ILabJackDriver& GetLabJackDriver() { return g_driver ? *g_driver : g_exoDriver; }
}  // namespace qm::devices

using qm::devices::GetLabJackDriver;

CLabJackU3::CLabJackU3(bool highVoltage) : m_highVoltage(highVoltage), m_analogMask(highVoltage ? 15u : 0u) {
  m_negative.fill(31);
}

// An empty id opens the first device found: address "1" with the first-found flag set. A given id
// is passed on with the flag at 0. A second call while connected answers true without reaching the
// driver.
bool CLabJackU3::Open(const CString& id) {
  if (m_connected) return true;
  ILabJackDriver& d = GetLabJackDriver();
  long handle = 0;
  const bool firstFound = id.IsEmpty();
  m_connected = d.OpenLabJack(kDeviceU3, kConnectionUsb, firstFound ? "1" : (const char*)id, firstFound ? 1 : 0,
                              &handle) == 0;
  if (!m_connected) return false;
  m_handle = handle;
  d.ePut(m_handle, ILabJackDriver::IO_PIN_CONFIGURATION_RESET, 0, 0, 0);
  return m_connected;
}

// Only the state here is dropped; masks, timer settings and the last readings stay as they were.
void CLabJackU3::Close() {
  m_handle = 0;
  m_connected = false;
}

void CLabJackU3::SetLineMasks(uint32_t analogMask, uint32_t inputMask, const std::array<uint16_t, kLines>& negative) {
  if (!m_handle) return;
  m_analogMask = analogMask & kAllLines;
  m_inputMask = inputMask & kAllLines;
  m_negative = negative;
  GetLabJackDriver().ePut(m_handle, ILabJackDriver::IO_ANALOG_ENABLE_PORT, 0, m_analogMask, kPortLines);
}

void CLabJackU3::ConfigureTimers(int timers, int counters, int offset, int clockBase, int divisor, const int modes[2],
                                 const int values[2], bool divisorGiven) {
  if (!m_handle) return;
  long enableTimers[2] = {0, 0}, enableCounters[2] = {0, 0}, timerModes[2] = {modes[0], modes[1]};
  const double timerValues[2] = {(double)values[0], (double)values[1]};
  for (int i = 0; i < std::min(timers, 2); ++i) enableTimers[i] = 1;
  // With a divisor only counter 1 can run, so a count of 1 enables the second entry, not the
  // first.
  if (divisorGiven) {
    if (counters == 1) enableCounters[1] = 1;
  } else {
    for (int i = 0; i < std::min(counters, 2); ++i) enableCounters[i] = 1;
  }
  // Timer and counter lines must be digital, so their analogue bits are cleared and the mask sent
  // before the timers are configured. Offset 4 with 2 timers and 1 counter clears bits 4, 5 and 6.
  for (int n = offset; n < offset + timers + counters && n < kLines; ++n)
    if (n >= 0) m_analogMask &= ~(1u << n);
  ILabJackDriver& d = GetLabJackDriver();
  d.ePut(m_handle, ILabJackDriver::IO_ANALOG_ENABLE_PORT, 0, m_analogMask, kPortLines);
  d.eTCConfig(m_handle, enableTimers, enableCounters, offset, clockBase, divisor, timerModes, timerValues);
  std::lock_guard<std::mutex> lock(m_mutex);
  m_counters = counters;
  m_divisor = divisorGiven;
  m_timers = timers;
  m_offset = offset;
}

bool CLabJackU3::IsTimerCounterLine(int line) const { return line >= m_offset && line < m_offset + m_timers + m_counters; }

int CLabJackU3::TimerCounterOf(int line) const {
  if (!IsTimerCounterLine(line)) return -1;
  const int k = line - m_offset;
  if (k < m_timers) return k;
  // With a clock divisor the only counter is counter 1.
  return m_divisor ? 3 : 2 + (k - m_timers);
}

void CLabJackU3::Read() {
  if (!m_handle) return;
  ILabJackDriver& d = GetLabJackDriver();
  auto polled = [this](int n) { return IsInput(n) && !IsTimerCounterLine(n); };
  auto analogRead = [this](int n) { return n < 16 && IsAnalog(n); };
  for (int n = 0; n < kLines; ++n) {
    if (!polled(n)) continue;
    if (analogRead(n))
      d.AddRequest(m_handle, ILabJackDriver::IO_ANALOG_NEGATIVE, n, 0, m_negative[(size_t)n], 0);
    else
      d.AddRequest(m_handle, ILabJackDriver::IO_DIGITAL_BIT, n, 0, 0, 0);
  }
  d.AddRequest(m_handle, ILabJackDriver::IO_ANALOG, 30, 0, 0, 0);
  d.GoOne(m_handle);
  // Walks the lines by the same tests as the queueing loop, so that each result asked for matches
  // a request made before GoOne.
  for (int n = 0; n < kLines; ++n) {
    if (!polled(n)) continue;
    double value = 0;
    if (analogRead(n)) {
      d.GetResult(m_handle, ILabJackDriver::IO_ANALOG_NEGATIVE, n, &value);
      m_analog[(size_t)n] = (float)value;
    } else {
      d.GetResult(m_handle, ILabJackDriver::IO_DIGITAL_BIT, n, &value);
      m_digital[(size_t)n] = value == 1.0 ? 1 : 0;
    }
  }
  double kelvin = 0;
  d.GetResult(m_handle, ILabJackDriver::IO_ANALOG, 30, &kelvin);
  // Whole-degree offset, as the component has always reported it.
  m_temperature = (float)(kelvin - 273);

  long readTimers[2] = {0, 0}, resetTimers[2], readCounters[2] = {0, 0}, resetCounters[2];
  int timers, counters;
  bool divisor;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    timers = m_timers;
    counters = m_counters;
    divisor = m_divisor;
    resetTimers[0] = m_resets[0], resetTimers[1] = m_resets[1];
    resetCounters[0] = m_resets[2], resetCounters[1] = m_resets[3];
    // Requests are copied and cleared in one locked step: each reset is sent once, and one
    // arriving during the exchange waits for the next read. With no timer or counter set up they
    // stay pending.
    if (timers + counters > 0) m_resets.fill(false);
  }
  if (timers + counters == 0) return;
  for (int i = 0; i < std::min(timers, 2); ++i) readTimers[i] = 1;
  if (divisor) {
    if (counters > 0) readCounters[1] = 1;
  } else {
    for (int i = 0; i < std::min(counters, 2); ++i) readCounters[i] = 1;
  }
  double timerValues[2] = {0, 0}, counterValues[2] = {0, 0};
  d.eTCValues(m_handle, readTimers, resetTimers, readCounters, resetCounters, timerValues, counterValues);
  m_tc = {(int)timerValues[0], (int)timerValues[1], (int)counterValues[0], (int)counterValues[1]};
}

float CLabJackU3::GetAnalog(int line) const {
  return line >= 0 && line < 16 && IsInput(line) && IsAnalog(line) ? m_analog[(size_t)line] : 0.0f;
}

bool CLabJackU3::GetDigital(int line) const {
  return line >= 0 && line < kLines && IsInput(line) && !IsAnalog(line) && m_digital[(size_t)line];
}

void CLabJackU3::WriteDac(int channel, double volts) {
  if (!m_handle) return;
  GetLabJackDriver().eDAC(m_handle, channel, std::clamp(volts, 0.0, 5.0));
}

void CLabJackU3::WriteDigital(int line, bool state) {
  // An input line is never driven; SetLineMasks must make it an output first.
  if (!m_handle || line < 0 || line >= kLines || IsInput(line)) return;
  GetLabJackDriver().eDO(m_handle, line, state ? 1 : 0);
}

void CLabJackU3::RequestResets(bool timer0, bool timer1, bool counter0, bool counter1) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // Adds to what is pending, so a second request before the next read does not cancel the first.
  m_resets[0] = m_resets[0] || timer0;
  m_resets[1] = m_resets[1] || timer1;
  m_resets[2] = m_resets[2] || counter0;
  m_resets[3] = m_resets[3] || counter1;
}
