/*
 * Builds the board's messages as hex text and turns its replies back into records. The builders
 * join a two-byte prefix with fixed-width fields, while the recognisers and the parser first
 * convert the text to bytes, so that a '#' is looked for only where a record can start. Reply
 * lengths and I2C kinds come from one shared table, indexed by type code. On the serial link the
 * framer gathers text until a message is complete, before any parsing.
 */
#include "components/devices/robot/RobotMessages.h"

#include <cstdio>

#include "components/devices/HexBytes.h"

namespace qm::robot {
namespace {

// The code column is dropped and the row's place becomes the index, so the table's rows must stand
// in type-code order from 0.
constexpr int kReplyLengths[kPeripheralTypeCount] = {
#define CLAW_TYPE(code, cls, replyBytes, i2cKind) replyBytes,
#include "components/devices/robot/data/claw_types.def"
#undef CLAW_TYPE
};

std::vector<BYTE> Bytes(const CString& hex) {
  return qm::devices::HexPairsToBytes(hex.GetString(), hex.GetLength(), hex.GetLength() / 2);
}

constexpr int kI2CKinds[kPeripheralTypeCount] = {
#define CLAW_TYPE(code, cls, replyBytes, i2cKind) i2cKind,
#include "components/devices/robot/data/claw_types.def"
#undef CLAW_TYPE
};

}  // namespace

int ClawI2CKind(int type) { return type >= 0 && type < kPeripheralTypeCount ? kI2CKinds[type] : -1; }

int ClawReplyLength(int type) {
  return type >= 0 && type < kPeripheralTypeCount ? kReplyLengths[type] : 0;
}

// The mask keeps the field at two digits whatever the value: 300 (0x12C) gives "2C" and -1 gives
// "FF".
CString HexByte(int value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", (unsigned)value & 0xFFu);
  return CString(text);
}

CString HexWord(int value) {
  char text[16];
  std::snprintf(text, sizeof text, "%04X", (unsigned)value);
  return CString(text);
}

CString HexText(const char* text, int length) {
  CString hex;
  for (int i = 0; i < length; ++i) hex += HexByte((unsigned char)text[i]);
  return hex;
}

CString IndicatorMessage(int mask) { return CString("234C") + HexByte(mask & 0x0F); }

CString PowerMessage(int power) { return CString("2350") + HexWord(power); }

// IsServoMessage depends on this layout: four bytes of power record, then five bytes for each
// channel.
CString ServoMessage(int power, const int positions[kServoChannels]) {
  CString hex = PowerMessage(power);
  for (int channel = 0; channel < kServoChannels; ++channel)
    hex += CString("2353") + HexByte(channel) + HexWord(positions[channel]);
  return hex;
}

CString AnnounceMessage(int claw, int type) { return CString("2358") + HexByte(claw) + HexByte(type); }

CString ClawCommand(int claw, int type, const CString& payload) {
  return CString("2343") + HexByte(claw) + HexByte(type) + payload;
}

bool IsIndicatorMessage(const CString& hex) {
  const std::vector<BYTE> bytes = Bytes(hex);
  return bytes.size() >= 3 && bytes[0] == '#' && bytes[1] == 'L';
}

bool IsServoMessage(const CString& hex) {
  const std::vector<BYTE> bytes = Bytes(hex);
  if (bytes.size() < 4 || bytes[0] != '#' || bytes[1] != 'P') return false;
  // Starts past '#', 'P' and the two power bytes. A power message alone has no "#S" record and is
  // refused, as is one with bytes left over.
  size_t at = 4;
  int servoRecords = 0;
  while (at + 5 <= bytes.size() && bytes[at] == '#' && bytes[at + 1] == 'S') {
    at += 5;
    ++servoRecords;
  }
  return servoRecords > 0 && at == bytes.size();
}

// Each case checks that its whole field is there before reading, then moves past it, so a data
// byte equal to '#' is not taken for a new record. A cut-off record ends the parse, but the
// records before it are still returned.
std::vector<SRobotRecord> ParseRecords(const CString& hex) {
  const std::vector<BYTE> bytes = Bytes(hex);
  const size_t size = bytes.size();
  std::vector<SRobotRecord> records;
  size_t at = 0;
  auto has = [&](size_t count) { return at + count <= size; };
  auto word = [&](size_t i) { return (bytes[i] << 8) | bytes[i + 1]; };
  while (at < size) {
    if (bytes[at] != '#') {
      ++at;
      continue;
    }
    if (!has(2)) break;
    const char letter = (char)bytes[at + 1];
    at += 2;
    SRobotRecord record;
    record.letter = letter;
    switch (letter) {
      case 'B':
      case 'D':
      case 'H':
        if (!has(1)) return records;
        record.fields.push_back(bytes[at]);
        at += 1;
        break;
      case 'A':
        if (!has(10)) return records;
        // Each value is two bytes, high byte first: 01 2C reads as 300.
        for (int i = 0; i < 5; ++i) record.fields.push_back(word(at + 2 * (size_t)i));
        at += 10;
        break;
      case 'Z':
        if (!has(2)) return records;
        // Two bytes are consumed but only the second is kept.
        record.fields.push_back(bytes[at + 1]);
        at += 2;
        break;
      case 'V':
        if (!has(5)) return records;
        record.fields = {bytes[at], bytes[at + 1], bytes[at + 2]};
        at += 5;
        break;
      case 'C': {
        if (!has(2)) return records;
        const int claw = bytes[at], type = bytes[at + 1];
        const int length = ClawReplyLength(type);
        at += 2;
        if (!has((size_t)length)) return records;
        // The claw and type bytes are already passed here, so parsing resumes right after them.
        if (length == 0) continue;
        record.fields = {claw, type};
        for (int i = 0; i < length; ++i) record.fields.push_back(bytes[at + (size_t)i]);
        at += (size_t)length;
        break;
      }
      default:
        continue;  // unknown letter: skipped with the '#'
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Only the end of the text is tested. If two messages arrive in one piece they come out as one,
// with the inner "#E" still in it, which ParseRecords skips as an unknown letter.
bool CRobotSerialFramer::TakeMessage(CString& message) {
  const int length = m_text.GetLength();
  if (length < 4 || m_text.Right(4) != CString(kEndOfMessage)) return false;
  message = m_text.Left(length - 4);
  m_text.Empty();
  return true;
}

}  // namespace qm::robot
