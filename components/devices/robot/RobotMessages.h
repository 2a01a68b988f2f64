// The robot board's messages: built and read as hexadecimal text, two upper-case
// digits per byte, each message beginning with '#' and a letter. Messages to the board
// (version, revision, indicators, servo power and positions, claw announcements and
// claw commands), the records the board answers with, the serial framing ("#E" ends a
// message) and the recognition of the queued messages a newer one replaces.
#pragma once
#include <vector>

#include "platform/CString.h"

namespace qm::robot {

constexpr int kServoChannels = 8;
constexpr int kClawCount = 4;
constexpr int kPeripheralTypeCount = 14;  // type codes 0 to 13

// Prefixes as hex text.
constexpr const char* kVersionRequest = "2356";   // "#V"
constexpr const char* kResetRequest = "2352";     // "#R"
constexpr const char* kRevisionRequest = "2348";  // "#H"
constexpr const char* kEndOfMessage = "2345";     // "#E", serial only

// Data bytes the board's "#C" reply carries for a type code; 0 for codes beyond the table.
int ClawReplyLength(int type);
// The I2C claim kind of a type's peripheral: -1 when it takes no bus (any claw), 0 or 1.
int ClawI2CKind(int type);

// One byte: the value's low 8 bits as two digits.
CString HexByte(int value);
// A two-byte field: the value as "%X" padded to at least four digits (a value beyond
// 0..65535 gives more digits and is sent as it is).
CString HexWord(int value);
// The digits of each byte of the text.
CString HexText(const char* text, int length);

// "#L": bits 0 to 3 are the four indicators.
CString IndicatorMessage(int mask);
// "#P" alone.
CString PowerMessage(int power);
// "#P" followed by "#S" for channels 0 to 7 in order (44 bytes).
CString ServoMessage(int power, const int positions[kServoChannels]);
// "#X": announces the peripheral type attached to a claw.
CString AnnounceMessage(int claw, int type);
// "#C": a command to a claw peripheral; the payload is hex text.
CString ClawCommand(int claw, int type, const CString& payload);

// Whether a queued message is an indicator message (its first record is "#L") or a
// servo message (a "#P" record followed by "#S" records), read record by record at
// byte boundaries, so payload bytes of other messages never match.
bool IsIndicatorMessage(const CString& hex);
bool IsServoMessage(const CString& hex);

// One record from the board: its letter and its fields in order ("#B", "#D", "#H": the
// byte; "#A": five values; "#C": claw, type, then the data bytes; "#Z": the data byte;
// "#V": major, minor, claws supported).
struct SRobotRecord {
  char letter = 0;
  std::vector<int> fields;
};

// The records of a received message, left to right. A '#' with an unknown letter is
// skipped with its letter, any other byte at a record start alone; a "#C" whose type has
// no reply data (or is beyond the table) gives no record; a record cut off by the end of
// the message gives none.
std::vector<SRobotRecord> ParseRecords(const CString& hex);

// Gathers the serial link's received bytes (as hex text) until they end with "#E".
class CRobotSerialFramer {
 public:
  void Append(const CString& hex) { m_text += hex; }
  // Takes a complete message (without its "#E") and empties the text.
  bool TakeMessage(CString& message);
  void Clear() { m_text.Empty(); }

 private:
  CString m_text;
};

}  // namespace qm::robot
