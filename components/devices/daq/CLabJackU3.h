// The state of one LabJack U3 and the driver calls it makes: line masks and negative
// channels, timers and counters, the polled readings and the DAC and digital writes.
// The calls go through ILabJackDriver: on Linux the exodriver back end
// (CExoLabJackDriver); the component tests use a fake one.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/CString.h"

// The driver calls of the U3; each answers 0 on success.
class ILabJackDriver {
 public:
  enum : long {
    IO_ANALOG = 10, IO_ANALOG_NEGATIVE = 15, IO_DIGITAL_BIT = 30, IO_ANALOG_ENABLE_PORT = 2015,
    IO_PIN_CONFIGURATION_RESET = 2017
  };
  virtual ~ILabJackDriver() = default;
  virtual long OpenLabJack(long deviceType, long connectionType, const char* address, long firstFound,
                           long* handle) = 0;
  virtual long ePut(long handle, long ioType, long channel, double value, long x1) = 0;
  virtual long AddRequest(long handle, long ioType, long channel, double value, long x1, double userData) = 0;
  virtual long GoOne(long handle) = 0;
  virtual long GetResult(long handle, long ioType, long channel, double* value) = 0;
  virtual long eDAC(long handle, long channel, double voltage) = 0;
  virtual long eDO(long handle, long line, long state) = 0;
  virtual long eTCConfig(long handle, const long enableTimers[2], const long enableCounters[2], long offset,
                         long clockBase, long divisor, const long modes[2], const double values[2]) = 0;
  virtual long eTCValues(long handle, const long readTimers[2], const long resetTimers[2], const long readCounters[2],
                         const long resetCounters[2], double timerValues[2], double counterValues[2]) = 0;
};

namespace qm::devices {
// The driver the U3 components use; null restores the default, the exodriver back end.
void SetLabJackDriver(ILabJackDriver* driver);
ILabJackDriver& GetLabJackDriver();
}  // namespace qm::devices

class CLabJackU3 {
 public:
  static constexpr int kLines = 20;
  static constexpr uint32_t kAllLines = (1u << kLines) - 1;

  explicit CLabJackU3(bool highVoltage);

  bool Open(const CString& id);
  void Close();
  bool IsConnected() const { return m_connected; }
  bool IsHighVoltage() const { return m_highVoltage; }
  long GetHandle() const { return m_handle; }

  uint32_t GetAnalogMask() const { return m_analogMask; }
  uint32_t GetInputMask() const { return m_inputMask; }
  uint32_t GetDefaultAnalogMask() const { return m_highVoltage ? 15u : 0u; }
  const std::array<uint16_t, kLines>& GetNegativeChannels() const { return m_negative; }
  void SetLineMasks(uint32_t analogMask, uint32_t inputMask, const std::array<uint16_t, kLines>& negative);
  void ConfigureTimers(int timers, int counters, int offset, int clockBase, int divisor, const int modes[2],
                       const int values[2], bool divisorGiven);

  bool IsInput(int line) const { return line >= 0 && line < kLines && (m_inputMask >> line & 1); }
  bool IsAnalog(int line) const { return line >= 0 && line < kLines && (m_analogMask >> line & 1); }
  // Timer or counter line: from the offset, the timers first, then the counters.
  bool IsTimerCounterLine(int line) const;
  // 0 or 1 for timer 0 or 1, 2 or 3 for counter 0 or 1, -1 for other lines.
  int TimerCounterOf(int line) const;

  void Read();
  float GetAnalog(int line) const;
  bool GetDigital(int line) const;
  int GetTimerCounter(int k) const { return k >= 0 && k < 4 ? m_tc[(size_t)k] : 0; }
  float GetTemperature() const { return m_temperature; }
  void WriteDac(int channel, double volts);
  void WriteDigital(int line, bool state);
  void RequestResets(bool timer0, bool timer1, bool counter0, bool counter1);

 private:
  bool m_connected = false;
  mutable std::mutex m_mutex;
  bool m_highVoltage;
  long m_handle = 0;
  std::array<bool, 4> m_resets{};
  std::array<uint8_t, kLines> m_digital{};
  std::array<float, kLines> m_analog{};
  float m_temperature = 0;
  std::array<uint16_t, kLines> m_negative{};
  uint32_t m_inputMask = kAllLines;
  uint32_t m_analogMask;
  int m_timers = 0;
  int m_counters = 0;
  int m_offset = 4;
  bool m_divisor = false;
  std::array<int, 4> m_tc{};
};
