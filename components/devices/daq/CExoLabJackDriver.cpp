/*
 * Drives LabJack U3 devices over the flat USB calls, offering handle-based requests on top of the
 * device's binary packets. OpenLabJack opens a device, reads its calibration and hands out the
 * handle that the other calls need. AddRequest queues readings, GoOne sends them in batches and
 * stores the converted values, and GetResult fetches them, in that order. Outputs, timers and
 * counters are sent at once. Traffic goes through Exchange, which pads, seals, sends and checks a
 * packet; Feedback builds on it for IO commands, and the Device record remembers the pin
 * configuration between calls.
 */
#include "components/devices/daq/CExoLabJackDriver.h"

#include <algorithm>
#include <cmath>

#include "components/devices/daq/DaqText.h"
#include "platform/labjackusb_flat.h"

namespace qm::devices::u3 {

uint8_t Checksum8(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  // Carries are added back in, and one fold can itself carry: 0x1FF becomes 0xFF + 1 = 0x100, and
  // the second fold makes that 1.
  for (int fold = 0; fold < 2; ++fold) sum = (sum & 0xFF) + (sum >> 8);
  return (uint8_t)sum;
}

uint16_t Checksum16(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return (uint16_t)sum;
}

// The packet must hold at least the 6 header bytes and have an even length. Byte 2 counts the
// 16-bit words after the header, so a 12-byte packet gets 3. Byte 0 is computed last because it
// covers bytes 1 to 5, which include the 16-bit checksum just written.
void SealExtended(std::vector<uint8_t>& p) {
  p[1] = 0xF8;
  p[2] = (uint8_t)((p.size() - 6) / 2);
  const uint16_t sum = Checksum16(p.data() + 6, p.size() - 6);
  p[4] = (uint8_t)(sum & 0xFF);
  p[5] = (uint8_t)(sum >> 8);
  p[0] = Checksum8(p.data() + 1, 5);
}

bool IsSoundReply(const std::vector<uint8_t>& r, uint8_t command) {
  // The size test comes first, as it protects the indexing after it. The word count must match the
  // length exactly: a 40-byte reply has to carry 17.
  if (r.size() < 8 || r[1] != 0xF8 || r[3] != command || (size_t)r[2] * 2 + 6 != r.size()) return false;
  const uint16_t sum = Checksum16(r.data() + 6, r.size() - 6);
  return r[4] == (sum & 0xFF) && r[5] == (sum >> 8) && r[0] == Checksum8(r.data() + 1, 5);
}

}  // namespace qm::devices::u3

namespace {

using namespace qm::devices::u3;

constexpr unsigned long kProductU3 = 3;
constexpr uint8_t kCmdFeedback = 0x00, kCmdConfigTimerClock = 0x0A, kCmdConfigIO = 0x0B, kCmdReadMem = 0x2D;
// Feedback IO types.
constexpr uint8_t kAIN = 1, kBitStateRead = 10, kBitStateWrite = 11, kBitDirWrite = 13, kDac0_16 = 38,
                  kTimer0 = 42, kTimer0Config = 43, kCounter0 = 54;
// A Feedback command holds at most 57 bytes of IO types, its reply 55 bytes of data.
constexpr size_t kMaxFeedbackCommand = 56, kMaxFeedbackReply = 54;

// A calibration constant: 32.32 fixed point, fraction first, little-endian.
double FixedPoint(const uint8_t* b) {
  const uint32_t fraction = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
  // The whole part is signed and the fraction is added upwards, so whole = -1 with fraction
  // 0x80000000 gives -0.5.
  const int32_t whole = (int32_t)((uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24);
  return whole + fraction / 4294967296.0;
}

uint32_t Le32(const uint8_t* b) {
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

}  // namespace

CExoLabJackDriver::~CExoLabJackDriver() {
  // With no device open there is nothing to close, so the USB interface is not asked for.
  if (m_devices.empty()) return;
  const qm::LabJackUsbApi* api = qm::GetLabJackUsbApi();
  if (api)
    for (auto& [handle, d] : m_devices) api->close_device(d.usb);
}

CExoLabJackDriver::Device* CExoLabJackDriver::Find(long handle) {
  auto it = m_devices.find(handle);
  return it == m_devices.end() ? nullptr : &it->second;
}

// The command is taken by value because it is padded and sealed here; callers leave the checksum,
// length and marker bytes as 0.
bool CExoLabJackDriver::Exchange(Device& d, std::vector<uint8_t> command, size_t replySize,
                                 std::vector<uint8_t>& reply) {
  const qm::LabJackUsbApi* api = qm::GetLabJackUsbApi();
  if (!api || !d.usb) return false;
  if ((command.size() - 6) % 2) command.push_back(0);
  SealExtended(command);
  if (api->write(d.usb, command.data(), command.size()) != command.size()) return false;
  // The reply is padded to whole words like the command: 9 expected bytes become a 10-byte read. A
  // shorter read counts as a failure.
  reply.assign(replySize + (replySize - 6) % 2, 0);
  const unsigned long got = api->read(d.usb, reply.data(), reply.size());
  if (got != reply.size()) return false;
  // A sound reply has at least 8 bytes, so byte 6 can be read; a value other than 0 there fails
  // the exchange.
  return IsSoundReply(reply, command[3]) && reply[6] == 0;
}

bool CExoLabJackDriver::Feedback(Device& d, const std::vector<uint8_t>& ioTypes, size_t replyData,
                                 std::vector<uint8_t>& data) {
  // Six header bytes and one further byte left at 0 come before the IO types, which therefore
  // start at byte 7.
  std::vector<uint8_t> command(7, 0);
  command[3] = kCmdFeedback;
  command.insert(command.end(), ioTypes.begin(), ioTypes.end());
  std::vector<uint8_t> reply;
  if (!Exchange(d, command, 9 + replyData, reply)) return false;
  // The reply's data start at byte 9. Copying exactly replyData bytes drops a padding byte, and
  // after a failed exchange `data` is left as it was.
  data.assign(reply.begin() + 9, reply.begin() + 9 + (long)replyData);
  return true;
}

// The packet carries all the remembered settings, and writeMask picks those to apply: bit 0 the
// timer and counter byte, bit 2 the FIO analogue mask, bit 3 the EIO one.
bool CExoLabJackDriver::ConfigIO(Device& d, uint8_t writeMask) {
  std::vector<uint8_t> command = {0, 0, 0, kCmdConfigIO, 0, 0, writeMask, 0, d.timerCounterConfig, 0,
                                  d.fioAnalog, d.eioAnalog};
  std::vector<uint8_t> reply;
  return Exchange(d, command, 12, reply);
}

bool CExoLabJackDriver::ReadCalibration(Device& d) {
  // Each of the five blocks holds four 8-byte constants after 8 leading bytes, hence the 40-byte
  // reply. The device record is filled after all blocks have arrived, so a failure leaves it
  // unchanged.
  double c[5][4];
  for (uint8_t block = 0; block < 5; ++block) {
    std::vector<uint8_t> reply;
    if (!Exchange(d, {0, 0, 0, kCmdReadMem, 0, 0, 0, block}, 40, reply)) return false;
    for (int k = 0; k < 4; ++k) c[block][k] = FixedPoint(reply.data() + 8 + 8 * k);
  }
  d.seSlope = c[0][0], d.seOffset = c[0][1], d.diffSlope = c[0][2], d.diffOffset = c[0][3];
  d.dacSlope[0] = c[1][0], d.dacOffset[0] = c[1][1], d.dacSlope[1] = c[1][2], d.dacOffset[1] = c[1][3];
  d.tempSlope = c[2][0];
  for (int k = 0; k < 4; ++k) d.hvSlope[k] = c[3][k], d.hvOffset[k] = c[4][k];
  return true;
}

long CExoLabJackDriver::OpenLabJack(long deviceType, long connectionType, const char* address, long firstFound,
                                    long* handle) {
  const qm::LabJackUsbApi* api = qm::GetLabJackUsbApi();
  if (!api) return kNoLibrary;
  if (deviceType != 3 || connectionType != 1 || !handle) return kInvalidParameter;
  const unsigned count = api->get_dev_count(kProductU3);
  // Devices are numbered from 1 in the order the bus lists them; the address names one.
  const int number = firstFound ? 1 : qm::devices::LeadingInt(address ? address : "");
  if (number < 1 || (unsigned)number > count) return kNotFound;
  // The driver calls have no close: a device opened before is handed out again.
  for (auto& [open, known] : m_devices)
    if (known.number == number) {
      *handle = open;
      return kNoError;
    }
  Device d;
  d.number = number;
  d.usb = api->open_device((unsigned)number, 0, kProductU3);
  if (!d.usb) return kNotFound;
  if (!ReadCalibration(d)) {
    // The device is not in the map yet, so the destructor would not close it.
    api->close_device(d.usb);
    return kCommError;
  }
  // A high-voltage U3 carries high-voltage calibration; the low-voltage one leaves it 0.
  d.highVoltage = d.hvSlope[0] != 0;
  d.fioAnalog = d.highVoltage ? 0x0F : 0;
  *handle = m_nextHandle++;
  m_devices.emplace(*handle, std::move(d));
  return kNoError;
}

long CExoLabJackDriver::ePut(long handle, long ioType, long, double value, long) {
  Device* d = Find(handle);
  if (!d) return kInvalidHandle;
  if (ioType == IO_PIN_CONFIGURATION_RESET) {
    // The upper four bits hold the pin offset, so 0x40 means offset 4 with no timers and no
    // counters.
    d->timerCounterConfig = 0x40;
    d->fioAnalog = d->highVoltage ? 0x0F : 0;
    d->eioAnalog = 0;
    // 0x0D has bits 0, 2 and 3 set, which applies all three settings changed above.
    return ConfigIO(*d, 0x0D) ? kNoError : kCommError;
  }
  if (ioType == IO_ANALOG_ENABLE_PORT) {
    const uint32_t mask = (uint32_t)std::clamp(value, 0.0, 65535.0);
    // The high-voltage U3's lines 0 to 3 are always analogue.
    d->fioAnalog = (uint8_t)((mask & 0xFF) | (d->highVoltage ? 0x0F : 0));
    d->eioAnalog = (uint8_t)(mask >> 8);
    return ConfigIO(*d, 0x0C) ? kNoError : kCommError;
  }
  return kInvalidParameter;
}

long CExoLabJackDriver::AddRequest(long handle, long ioType, long channel, double, long x1, double) {
  Device* d = Find(handle);
  if (!d) return kInvalidHandle;
  if ((ioType != IO_ANALOG && ioType != IO_ANALOG_NEGATIVE && ioType != IO_DIGITAL_BIT) || channel < 0 ||
      channel > 31)
    return kInvalidParameter;
  // Nothing is sent until GoOne. A negative channel counts just for IO_ANALOG_NEGATIVE; the other
  // kinds store 31, which AnalogVolts takes as single-ended.
  d->pending.push_back({ioType, channel, ioType == IO_ANALOG_NEGATIVE ? std::clamp(x1, 0L, 32L) : 31L});
  return kNoError;
}

double CExoLabJackDriver::AnalogVolts(const Device& d, long channel, long negative, uint16_t raw) const {
  if (channel == 30) return raw * d.tempSlope;  // the internal sensor, in kelvin
  // This test comes before the one for the negative channel, so the high-voltage lines use their
  // own calibration whatever `negative` says.
  if (d.highVoltage && channel < 4) return raw * d.hvSlope[channel] + d.hvOffset[channel];
  if (negative == 31) return raw * d.seSlope + d.seOffset;
  return raw * d.diffSlope + d.diffOffset;
}

long CExoLabJackDriver::GoOne(long handle) {
  Device* d = Find(handle);
  if (!d) return kInvalidHandle;
  std::vector<Request> requests;
  // Taking the queue over by swap leaves it empty for the next round even when sending fails, and
  // the results of the previous round are dropped.
  requests.swap(d->pending);
  d->results.clear();
  long error = kNoError;
  // As many requests per Feedback command as its command and reply hold.
  for (size_t first = 0; first < requests.size();) {
    std::vector<uint8_t> ioTypes;
    size_t replyData = 0, last = first;
    for (; last < requests.size(); ++last) {
      const bool analog = requests[last].ioType != IO_DIGITAL_BIT;
      const size_t commandBytes = analog ? 3 : 4, replyBytes = analog ? 2 : 1;
      // Full batches come to 64 bytes: 7 + 56 for the command and 9 + 54 for the reply, each
      // padded by one. Eighteen analogue requests take 54 command bytes, and a nineteenth would
      // make 57, so it waits. A single request fits an empty batch, so the outer loop moves on
      // each time.
      if (ioTypes.size() + commandBytes > kMaxFeedbackCommand || replyData + replyBytes > kMaxFeedbackReply) break;
      const uint8_t ch = (uint8_t)requests[last].channel;
      if (analog)
        ioTypes.insert(ioTypes.end(), {kAIN, ch, (uint8_t)requests[last].x1});
      else
        ioTypes.insert(ioTypes.end(), {kBitDirWrite, ch, kBitStateRead, ch});  // make it an input, then read it
      replyData += replyBytes;
    }
    std::vector<uint8_t> data;
    if (!Feedback(*d, ioTypes, replyData, data)) {
      // The later batches are still sent. The call then reports the error, and the failed batch's
      // requests have no result to fetch.
      error = kCommError;
    } else {
      size_t at = 0;
      for (size_t i = first; i < last; ++i) {
        const Request& r = requests[i];
        if (r.ioType == IO_DIGITAL_BIT) {
          // Results are keyed by kind and channel, so a repeated request overwrites the earlier
          // value.
          d->results[{r.ioType, r.channel}] = data[at++] & 1;
        } else {
          const uint16_t raw = (uint16_t)(data[at] | data[at + 1] << 8);
          at += 2;
          d->results[{r.ioType, r.channel}] = AnalogVolts(*d, r.channel, r.x1, raw);
        }
      }
    }
    first = last;
  }
  return error;
}

long CExoLabJackDriver::GetResult(long handle, long ioType, long channel, double* value) {
  Device* d = Find(handle);
  if (!d || !value) return kInvalidHandle;
  auto it = d->results.find({ioType, channel});
  *value = it == d->results.end() ? 0 : it->second;
  return it == d->results.end() ? kInvalidParameter : kNoError;
}

long CExoLabJackDriver::eDAC(long handle, long channel, double voltage) {
  Device* d = Find(handle);
  if (!d) return kInvalidHandle;
  // A NaN would pass through the clamp below and has no valid rounding, so it is refused here.
  if (channel < 0 || channel > 1 || !std::isfinite(voltage)) return kInvalidParameter;
  // The calibration is for the 8-bit DAC value; the 16-bit form is 256 times finer.
  const double counts = (voltage * d->dacSlope[channel] + d->dacOffset[channel]) * 256.0;
  // For example, a calibrated value of 100.5 gives 25728, or 0x6480, sent as 0x80 and then 0x64.
  const uint16_t value = (uint16_t)std::lround(std::clamp(counts, 0.0, 65535.0));
  std::vector<uint8_t> data;
  return Feedback(*d, {(uint8_t)(kDac0_16 + channel), (uint8_t)(value & 0xFF), (uint8_t)(value >> 8)}, 0, data)
             ? kNoError
             : kCommError;
}

long CExoLabJackDriver::eDO(long handle, long line, long state) {
  Device* d = Find(handle);
  if (!d) return kInvalidHandle;
  if (line < 0 || line > 19) return kInvalidParameter;
  const uint8_t n = (uint8_t)line;
  std::vector<uint8_t> data;
  return Feedback(*d, {kBitDirWrite, (uint8_t)(n | 0x80), kBitStateWrite, (uint8_t)(n | (state ? 0x80 : 0))}, 0,
                  data)
             ? kNoError
             : kCommError;
}

long CExoLabJackDriver::eTCConfig(long handle, const long enableTimers[2], const long enableCounters[2], long offset,
                                  long clockBase, long divisor, const long modes[2], const double values[2]) {
  Device* d = Find(handle);
  if (!d) return kInvalidHandle;
  if (clockBase < 20 || clockBase > 26 || offset < 0 || offset > 15) return kInvalidParameter;
  std::vector<uint8_t> reply;
  // The clock bases 20 to 26 map to 0 to 6 with bit 7 set, so base 23 is sent as 0x83.
  const uint8_t clock = (uint8_t)(0x80 | (clockBase - 20));
  if (!Exchange(*d, {0, 0, 0, kCmdConfigTimerClock, 0, 0, 0, 0, clock, (uint8_t)std::clamp(divisor, 0L, 255L)}, 10,
                reply))
    return kCommError;
  const int timers = (enableTimers[0] ? 1 : 0) + (enableTimers[1] ? 1 : 0);
  // Two timers, counter 0 and offset 4 give 2 | 4 | 0x40 = 0x46. The offset limit of 15 keeps it
  // within the upper four bits.
  d->timerCounterConfig = (uint8_t)(timers | (enableCounters[0] ? 4 : 0) | (enableCounters[1] ? 8 : 0) | offset << 4);
  if (!ConfigIO(*d, 0x01)) return kCommError;
  std::vector<uint8_t> ioTypes;
  for (int t = 0; t < timers; ++t) {
    const uint16_t v = (uint16_t)std::clamp(values[t], 0.0, 65535.0);
    ioTypes.insert(ioTypes.end(), {(uint8_t)(kTimer0Config + 2 * t), (uint8_t)std::clamp(modes[t], 0L, 13L),
                                   (uint8_t)(v & 0xFF), (uint8_t)(v >> 8)});
  }
  std::vector<uint8_t> data;
  // With no timers enabled there is no mode to send, and the call succeeds without a Feedback
  // command.
  return ioTypes.empty() || Feedback(*d, ioTypes, 0, data) ? kNoError : kCommError;
}

long CExoLabJackDriver::eTCValues(long handle, const long readTimers[2], const long resetTimers[2],
                                  const long readCounters[2], const long resetCounters[2], double timerValues[2],
                                  double counterValues[2]) {
  Device* d = Find(handle);
  if (!d) return kInvalidHandle;
  // The outputs are cleared first, so entries not asked for, and all of them after a failed
  // exchange, read 0.
  timerValues[0] = timerValues[1] = counterValues[0] = counterValues[1] = 0;
  std::vector<uint8_t> ioTypes;
  // Destinations are kept in the order of the IO types, which is the order of the values in the
  // reply. A reset alone also fetches its value.
  std::vector<double*> into;
  for (int t = 0; t < 2; ++t)
    if (readTimers[t] || resetTimers[t]) {
      ioTypes.insert(ioTypes.end(), {(uint8_t)(kTimer0 + 2 * t), (uint8_t)(resetTimers[t] ? 2 : 0), 0, 0});
      into.push_back(&timerValues[t]);
    }
  for (int c = 0; c < 2; ++c)
    if (readCounters[c] || resetCounters[c]) {
      ioTypes.insert(ioTypes.end(), {(uint8_t)(kCounter0 + c), (uint8_t)(resetCounters[c] ? 1 : 0)});
      into.push_back(&counterValues[c]);
    }
  if (ioTypes.empty()) return kNoError;
  std::vector<uint8_t> data;
  if (!Feedback(*d, ioTypes, 4 * into.size(), data)) return kCommError;
  // Each value takes 4 bytes: with timer 1 and counter 0 requested, bytes 0 to 3 go to
  // timerValues[1] and bytes 4 to 7 to counterValues[0].
  for (size_t i = 0; i < into.size(); ++i) *into[i] = Le32(data.data() + 4 * i);
  return kNoError;
}
