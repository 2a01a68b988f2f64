/*
 * Connects an LED driver, an RFID reader and an infrared transceiver to their components. For the
 * RFID and infrared boards, library callbacks look up the component and post a SyncEvent;
 * OnSyncEvent then stores the payload in a member and fires the matching output, and the R2L
 * getters return that member. Commands go the other way, from L2R_TriggerId to library calls on
 * m_device. Learned infrared codes also have a text form: FormatLearned writes it and Transmit
 * reads it back through ParseCodeInfo, so both sides must keep the same field order.
 */
#include "components/devices/phidgets/PhidgetsIndicators.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "components/devices/PinReads.h"

using namespace qm::devices;

namespace {

// The context is the slot registered in SetHandlers, not the component itself, and a null from the
// lookup drops the callback. The static_cast holds because only CInstPhidgetsRFID::SetHandlers
// registers this function.
int OnTagHandler(CPhidgetHandle, void* context, unsigned char* tag) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsRFID*>(self)->OnTag(tag);
  return 0;
}

int OnTagLostHandler(CPhidgetHandle, void* context, unsigned char*) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsRFID*>(self)->OnTagLost();
  return 0;
}

// Passes no description, which is how OnCode tells a received code from a learned one.
int OnIRCodeHandler(CPhidgetHandle, void* context, unsigned char* data, int length, int, int repeat) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsIR*>(self)->OnCode(data, length, nullptr, repeat);
  return 0;
}

// The repeat of 0 is only a filler: OnCode does not look at it when info is set.
int OnIRLearnHandler(CPhidgetHandle, void* context, unsigned char* data, int length, CPhidgetIR_CodeInfo* info) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsIR*>(self)->OnCode(data, length, info, 0);
  return 0;
}

// Bytes as two lower-case hexadecimal digits each.
CString HexText(const unsigned char* data, int length) {
  static const char kDigits[] = "0123456789abcdef";
  CString text;
  // High digit first, so the byte 0x0A becomes "0a"; Transmit reads the pairs back in that order.
  // A null data pointer yields an empty text.
  for (int i = 0; data && i < length; ++i) {
    text.AppendChar(kDigits[data[i] >> 4]);
    text.AppendChar(kDigits[data[i] & 15]);
  }
  return text;
}

int PartNumber(const std::vector<CString>& parts, size_t i) {
  // Text that does not start with a number reads as 0, so a malformed field does not make the
  // parse fail. The caller has to make sure that i lies inside parts.
  return (int)std::strtol(parts[i].GetString(), nullptr, 10);
}

}  // namespace

// LED driver.

CInstPhidgetsLED::CInstPhidgetsLED(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsLED::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsLED(typeId, parent, position);
}

void CInstPhidgetsLED::CreateHandle() { m_api->ledCreate(&m_device); }

int CInstPhidgetsLED::R2L_GetInt(int stamp, int out) {
  if (out == OUT_COUNT) return m_count;
  // The library call needs a double, but the output is a whole number: 49.6 shows as 49.
  if (out == OUT_BRIGHTNESS) return (int)m_brightness;
  return CInstPhidgets::R2L_GetInt(stamp, out);
}

void CInstPhidgetsLED::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_LED) return CInstPhidgets::L2R_TriggerId(stamp, in);
  // Writes while detached are dropped; the linked ones go out again on the next attach.
  if (!m_attached || !Library()) return;
  // An input of 0 becomes code 1, 3 becomes 4, and 7 is held at 4. The input is read only when one
  // of the two cases below calls the lambda.
  auto code = [&] { return std::clamp(ReadNumber(this, in, stamp) + 1, kFirstCode, kLastCode); };
  switch (in) {
    case IN_LED:
      m_selected = ReadNumber(this, in, stamp);
      // Cleared first, so a call that writes nothing shows 0 rather than the brightness of the LED
      // chosen before.
      m_brightness = 0;
      m_api->ledGetBrightness(m_device, m_selected, &m_brightness);
      if (CConnectorOut* pin = GetOutput(OUT_BRIGHTNESS)) pin->L2R_TriggerId(stamp);
      break;
    case IN_BRIGHTNESS:
      // Goes to the LED last chosen through IN_LED, or to LED 0 before any choice. The output
      // shows the clamped request at once, with the trigger's own stamp, and is not read back from
      // the board.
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
  // The base class has handled the event by now. The count is read on attach only, so a detach
  // leaves the last one on display.
  if (event->m_kind != EVENT_ATTACHED) return;
  if (Library() && m_device) m_api->ledGetLEDCount(m_device, &m_count);
  Fire(this, OUT_COUNT);
}

// RFID reader.

CInstPhidgetsRFID::CInstPhidgetsRFID(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsRFID::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsRFID(typeId, parent, position);
}

void CInstPhidgetsRFID::CreateHandle() { m_api->rfidCreate(&m_device); }

void CInstPhidgetsRFID::SetHandlers() {
  m_api->rfidSetOnTag(m_device, OnTagHandler, &m_self);
  m_api->rfidSetOnTagLost(m_device, OnTagLostHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// Runs on the library's thread, so it writes no member and hands both values over as events. The
// bytes 01 9F 00 20 C4 give "019f0020c4". Five bytes are always read, so tag must point at no
// fewer.
void CInstPhidgetsRFID::OnTag(const unsigned char* tag) {
  if (!tag) return;
  // Each byte as two digits of its unsigned value: a byte read as signed would print
  // 0x80 and above as eight digits.
  CString text;
  text.Format("%02x%02x%02x%02x%02x", tag[0], tag[1], tag[2], tag[3], tag[4]);
  PostSyncEvent(new SyncEvent<bool>(true, OUT_TAG_PRESENT));
  PostSyncEvent(new SyncEvent<CString>(text, OUT_TAG));
}

void CInstPhidgetsRFID::OnTagLost() {
  PostSyncEvent(new SyncEvent<bool>(false, OUT_TAG_PRESENT));
  PostSyncEvent(new SyncEvent<CString>(CString(), OUT_TAG));
}

bool CInstPhidgetsRFID::R2L_GetBoolean(int stamp, int out) {
  if (out == OUT_ANTENNA) return m_antenna;
  if (out == OUT_TAG_PRESENT) return m_present;
  return CInstPhidgets::R2L_GetBoolean(stamp, out);
}

CString CInstPhidgetsRFID::R2L_GetString(int stamp, int out) {
  return out == OUT_TAG ? m_tag : CInstPhidgets::R2L_GetString(stamp, out);
}

void CInstPhidgetsRFID::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_ANTENNA) return CInstPhidgets::L2R_TriggerId(stamp, in);
  const bool on = ReadFlag(this, in, stamp);
  const bool library = Library() && m_device;
  switch (in) {
    case IN_ANTENNA:
      // Stored and shown even without a device; the next attach or detach replaces it with the
      // state the library reports.
      m_antenna = on;
      if (library) m_api->rfidSetAntennaOn(m_device, on);
      Fire(this, OUT_ANTENNA);
      break;
    case IN_LED:
      if (library) m_api->rfidSetLEDOn(m_device, on);
      break;
    default:
      // The difference is the output number, 0 or 1. Higher input numbers do nothing.
      if (library && in < IN_OUTPUT0 + kOutputs) m_api->rfidSetOutputState(m_device, in - IN_OUTPUT0, on);
      break;
  }
}

void CInstPhidgetsRFID::OnSyncEvent(SyncEventBase* event) {
  switch (event->m_kind) {
    case EVENT_ATTACHED:
    case EVENT_DETACHED: {
      // The base class goes first, so the antenna state read below is the one left after its
      // handling. With no library or device, state stays 0 and the antenna shows as off.
      CInstPhidgets::OnSyncEvent(event);
      int state = 0;
      if (Library() && m_device) m_api->rfidGetAntennaOn(m_device, &state);
      m_antenna = state == 1;
      Fire(this, OUT_ANTENNA);
      break;
    }
    case OUT_TAG_PRESENT:
      m_present = static_cast<SyncEvent<bool>*>(event)->m_payload;
      Fire(this, OUT_TAG_PRESENT);
      break;
    case OUT_TAG:
      m_tag = static_cast<SyncEvent<CString>*>(event)->m_payload;
      Fire(this, OUT_TAG);
      break;
    default: CInstPhidgets::OnSyncEvent(event); break;
  }
}

// Infrared transceiver.

CInstPhidgetsIR::CInstPhidgetsIR(int typeId, CInstCustom* parent, const float* position)
    : CInstPhidgets(typeId, parent, position) {}

CInst* CInstPhidgetsIR::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstPhidgetsIR(typeId, parent, position);
}

void CInstPhidgetsIR::CreateHandle() { m_api->irCreate(&m_device); }

void CInstPhidgetsIR::SetHandlers() {
  m_api->irSetOnCode(m_device, OnIRCodeHandler, &m_self);
  m_api->irSetOnLearn(m_device, OnIRLearnHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

// A received code posts its digits and its repeat value. A learned code posts its digits too, then
// the full text with the description, and leaves the repeat count alone.
void CInstPhidgetsIR::OnCode(const unsigned char* data, int length, const CPhidgetIR_CodeInfo* info, int repeat) {
  const CString hex = HexText(data, length);
  PostSyncEvent(new SyncEvent<CString>(hex, OUT_RECEIVED));
  if (info)
    PostSyncEvent(new SyncEvent<CString>(FormatLearned(hex, *info), OUT_LEARNED));
  else
    PostSyncEvent(new SyncEvent<int>(repeat, OUT_REPEATS));
}

CString CInstPhidgetsIR::FormatLearned(const CString& hex, const CPhidgetIR_CodeInfo& info) {
  const int* f = info.format;
  CString text;
  text.Format("%s,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d", hex.GetString(), f[0], f[1], f[2], f[3], f[4], f[5], f[6],
              f[7], f[8], f[9], f[10]);
  // A zero ends the sequence and is written as the mark: 9000, 2250, 560, 0 becomes
  // ",9000,2250,560,|". When all 26 entries are in use no mark is written, and ParseCodeInfo stops
  // by count instead.
  for (int value : info.repeat) {
    if (value == 0) {
      text += ",|";
      break;
    }
    text.AppendFormat(",%d", value);
  }
  // The mask up to its first zero byte, never past its 16 bytes.
  const char* mask = reinterpret_cast<const char*>(info.toggleMask);
  const CString maskText(mask, (int)strnlen(mask, sizeof info.toggleMask));
  text.AppendFormat(",%d,%s,%d,%d", info.minRepeat, maskText.GetString(), info.carrierFrequency, info.dutyCycle);
  return text;
}

bool CInstPhidgetsIR::ParseCodeInfo(const CString& description, CPhidgetIR_CodeInfo& info) {
  std::vector<CString> parts;
  // Empty parts are kept on purpose: an empty toggle mask still has to hold its place, or the
  // carrier frequency would be taken for the mask.
  for (int start = 0;;) {
    const int comma = description.Find(',', start);
    CString part = comma < 0 ? description.Mid(start) : description.Mid(start, comma - start);
    parts.push_back(part.Trim());
    if (comma < 0) break;
    start = comma + 1;
  }
  constexpr size_t kFormat = std::size(CPhidgetIR_CodeInfo{}.format), kRepeats = std::size(CPhidgetIR_CodeInfo{}.repeat);
  // Eleven format values, four closing fields and at least one part for the repeat sequence, if
  // only the "|" mark, make 16 parts the least that can be valid.
  if (parts.size() < kFormat + 5) return false;
  for (size_t i = 0; i < kFormat; ++i) info.format[i] = PartNumber(parts, i);
  size_t next = kFormat, stored = 0;
  // Ends at the mark, which is skipped, or after 26 values, when no mark is expected. Running out
  // of parts before either means the sequence has no end, and the text is refused.
  while (stored < kRepeats) {
    if (next >= parts.size()) return false;
    if (parts[next] == "|") {
      ++next;
      break;
    }
    info.repeat[stored++] = PartNumber(parts, next++);
  }
  // next never passes parts.size(), so this unsigned difference cannot wrap, and the four reads
  // below stay inside the list.
  if (parts.size() - next < 4) return false;
  info.minRepeat = PartNumber(parts, next);
  const CString& mask = parts[next + 1];
  // Copies at most the field's 16 bytes and adds no terminator. After a shorter mask the remaining
  // bytes keep what the caller's record held, which is why it has to come in zeroed.
  std::memcpy(info.toggleMask, mask.GetString(), std::min<size_t>((size_t)mask.GetLength(), sizeof info.toggleMask));
  info.carrierFrequency = PartNumber(parts, next + 2);
  info.dutyCycle = PartNumber(parts, next + 3);
  return true;
}

void CInstPhidgetsIR::Transmit(int stamp) {
  if (!m_attached || !Library() || !m_device) return;
  CString text = ReadText(this, IN_CODE, stamp);
  // Codes pasted as several lines read as one.
  text.Replace(",\r\n", ",");
  // Has to follow the replacement above: a line that ends in a comma would otherwise leave two
  // commas, and the empty part between them would shift the later fields by one.
  text.Replace("\r\n", ",");
  text.Trim();
  const int comma = text.Find(',');
  if (comma < 0) return;
  CPhidgetIR_CodeInfo info{};
  if (!ParseCodeInfo(text.Mid(comma + 1), info)) return;
  std::vector<unsigned char> data;
  // Takes two digits per byte up to the first comma, so "1a2" gives the byte 0x1a and the lone 2
  // is left out.
  for (int i = 0; i + 1 < comma; i += 2) {
    const char digits[3] = {text[i], text[i + 1], 0};
    data.push_back((unsigned char)std::strtol(digits, nullptr, 16));
  }
  // The library reads as many bytes as the bit count asks, whatever the text held: the
  // missing ones go out as zeros rather than from beyond the buffer.
  const int bits = std::clamp(info.format[0], 0, kMaxCodeBits);
  // Rounds the bit count up to whole bytes: 12 bits need (12 + 7) / 8 = 2. Bytes given in the text
  // are never cut off, and the 1 keeps data() on a real element when the text had no digits.
  data.resize(std::max<size_t>({data.size(), (size_t)(bits + 7) / 8, 1}));
  m_api->irTransmit(m_device, data.data(), &info);
}

CString CInstPhidgetsIR::R2L_GetString(int stamp, int out) {
  if (out == OUT_RECEIVED) return m_received;
  if (out == OUT_LEARNED) return m_learned;
  return CInstPhidgets::R2L_GetString(stamp, out);
}

int CInstPhidgetsIR::R2L_GetInt(int stamp, int out) {
  return out == OUT_REPEATS ? m_repeats : CInstPhidgets::R2L_GetInt(stamp, out);
}

void CInstPhidgetsIR::L2R_TriggerId(int stamp, int in) {
  if (!GetEngine()) return;
  if (in < IN_CODE) return CInstPhidgets::L2R_TriggerId(stamp, in);
  // A trigger on IN_CODE alone sends nothing; Transmit reads that input at the moment IN_SEND
  // triggers.
  if (in == IN_SEND) Transmit(stamp);
}

void CInstPhidgetsIR::OnSyncEvent(SyncEventBase* event) {
  switch (event->m_kind) {
    case OUT_RECEIVED:
      m_received = static_cast<SyncEvent<CString>*>(event)->m_payload;
      Fire(this, OUT_RECEIVED);
      break;
    case OUT_LEARNED:
      m_learned = static_cast<SyncEvent<CString>*>(event)->m_payload;
      Fire(this, OUT_LEARNED);
      break;
    case OUT_REPEATS: {
      const int repeat = static_cast<SyncEvent<int>*>(event)->m_payload;
      // Adds up while repeats are reported and falls back to 0 on a fresh code: reports of 0, 1, 1
      // show 0, 1, 2.
      m_repeats = repeat > 0 ? m_repeats + repeat : 0;
      Fire(this, OUT_REPEATS);
      break;
    }
    default: CInstPhidgets::OnSyncEvent(event); break;
  }
}
