// The U3 driver on Linux: the driver calls of ILabJackDriver carried out with the U3's
// low-level USB commands (ConfigIO, ConfigTimerClock, Feedback, ReadMem for the
// calibration constants) through the exodriver, liblabjackusb, loaded at run time.
// Every reply is checked (length, checksums, command, error code) before it is used.
#pragma once
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "components/devices/daq/CLabJackU3.h"

namespace qm::devices::u3 {
// The checksums of an extended command: the 8-bit sum with its carries folded in,
// and the plain 16-bit sum.
uint8_t Checksum8(const uint8_t* bytes, size_t count);
uint16_t Checksum16(const uint8_t* bytes, size_t count);
// Fills in bytes 0, 2, 4 and 5 of an extended command (the data from byte 6 on, an
// even count of them).
void SealExtended(std::vector<uint8_t>& packet);
// True when a reply to the extended command is whole and its checksums are right.
bool IsSoundReply(const std::vector<uint8_t>& reply, uint8_t command);
}  // namespace qm::devices::u3

class CExoLabJackDriver : public ILabJackDriver {
 public:
  enum : long { kNoError = 0, kInvalidHandle = 1, kCommError = 2, kNoLibrary = 3, kInvalidParameter = 4,
                kNotFound = 1015 };
  ~CExoLabJackDriver() override;

  long OpenLabJack(long deviceType, long connectionType, const char* address, long firstFound,
                   long* handle) override;
  long ePut(long handle, long ioType, long channel, double value, long x1) override;
  long AddRequest(long handle, long ioType, long channel, double value, long x1, double userData) override;
  long GoOne(long handle) override;
  long GetResult(long handle, long ioType, long channel, double* value) override;
  long eDAC(long handle, long channel, double voltage) override;
  long eDO(long handle, long line, long state) override;
  long eTCConfig(long handle, const long enableTimers[2], const long enableCounters[2], long offset, long clockBase,
                 long divisor, const long modes[2], const double values[2]) override;
  long eTCValues(long handle, const long readTimers[2], const long resetTimers[2], const long readCounters[2],
                 const long resetCounters[2], double timerValues[2], double counterValues[2]) override;

 private:
  struct Request {
    long ioType, channel, x1;
  };
  struct Device {
    void* usb = nullptr;
    int number = 0;
    bool highVoltage = false;
    // Calibration: low-voltage single-ended and differential slope and offset, DAC
    // slope and offset, temperature slope, high-voltage slopes and offsets of AIN0-3.
    double seSlope = 0, seOffset = 0, diffSlope = 0, diffOffset = 0, tempSlope = 0;
    double dacSlope[2] = {0, 0}, dacOffset[2] = {0, 0}, hvSlope[4] = {0, 0, 0, 0}, hvOffset[4] = {0, 0, 0, 0};
    uint8_t fioAnalog = 0, eioAnalog = 0, timerCounterConfig = 0x40;
    std::vector<Request> pending;
    std::map<std::pair<long, long>, double> results;
  };
  Device* Find(long handle);
  bool Exchange(Device& d, std::vector<uint8_t> command, size_t replySize, std::vector<uint8_t>& reply);
  // One Feedback command: the IO types' bytes, the reply data expected.
  bool Feedback(Device& d, const std::vector<uint8_t>& ioTypes, size_t replyData, std::vector<uint8_t>& data);
  bool ConfigIO(Device& d, uint8_t writeMask);
  bool ReadCalibration(Device& d);
  double AnalogVolts(const Device& d, long channel, long negative, uint16_t raw) const;

  std::map<long, Device> m_devices;
  long m_nextHandle = 1;
};
