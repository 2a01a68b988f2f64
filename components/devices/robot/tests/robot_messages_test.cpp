// The robot board's message codec, checked by bytes: messages to the board, the records
// read from its replies, the serial framing and the replacement of queued messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/devices/HexBytes.h"
#include "components/devices/hid/CHidDevice.h"
#include "components/devices/robot/RobotMessages.h"

using namespace qm::robot;

namespace {

// Decodes message text at two hex digits per byte, so the tests compare bytes and not digits.
std::vector<BYTE> Bytes(const CString& hex) {
  return qm::devices::HexPairsToBytes(hex.GetString(), hex.GetLength(), hex.GetLength());
}

// Takes ints so that letters and numbers can stand in one list; the cast keeps only the low byte.
std::vector<BYTE> B(std::initializer_list<int> values) {
  std::vector<BYTE> bytes;
  for (int v : values) bytes.push_back((BYTE)v);
  return bytes;
}

// Builds the same hex text that the codec takes and returns: '#', 'B' becomes "2342".
CString Hex(std::initializer_list<int> values) {
  CString hex;
  for (int v : values) hex += HexByte(v);
  return hex;
}

// The values 999 and 500 (01 F4) need both bytes, so a dropped or swapped high byte shows. The
// small ones differ from channel to channel, so mixed-up channels show too.
const int kPositions[kServoChannels] = {999, 0, 1, 2, 3, 4, 5, 500};

}  // namespace

// Each row pairs the text from a message builder with the bytes it must decode to. Two-byte fields
// go high byte first, so power 100 is 00 64 and tone 50 is 00 32.
TEST(RobotMessages, MessagesToTheBoardByBytes) {
  struct Row {
    const char* name;
    CString hex;
    std::vector<BYTE> bytes;
  };
  const Row rows[] = {
      {"version request", kVersionRequest, B({'#', 'V'})},
      {"reset request", kResetRequest, B({'#', 'R'})},
      {"revision request", kRevisionRequest, B({'#', 'H'})},
      {"indicators", IndicatorMessage(0x05), B({'#', 'L', 0x05})},
      {"power 100", PowerMessage(100), B({'#', 'P', 0x00, 0x64})},
      {"power 65535", PowerMessage(65535), B({'#', 'P', 0xFF, 0xFF})},
      {"announce claw 2 gyroscope", AnnounceMessage(2, 10), B({'#', 'X', 2, 10})},
      {"claw command low byte only", ClawCommand(1, 6, HexByte(0x103)), B({'#', 'C', 1, 6, 0x03})},
      {"buzzer tone", ClawCommand(3, 1, HexWord(50)), B({'#', 'C', 3, 1, 0x00, 0x32})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Bytes(row.hex), row.bytes);
  }
  // The messages above come without this mark; it is a constant of its own, which the serial link
  // adds behind each message.
  EXPECT_EQ(CString(kEndOfMessage), HexText("#E", 2));
  // Two-byte fields beyond 0..65535 are sent as produced.
  EXPECT_EQ(HexWord(0x12345), CString("12345"));
  // Small values are padded to four digits, or the field would shrink to fewer than two bytes.
  EXPECT_EQ(HexWord(7), CString("0007"));
  // A negative value is cut to its low byte and stays two digits long.
  EXPECT_EQ(HexByte(-1), CString("FF"));
}

// The length is fixed: four bytes of power, then eight blocks of '#', 'S', channel, high byte and
// low byte, so 4 + 8 * 5 = 44.
TEST(RobotMessages, ServoMessageIsPowerThenEightChannels) {
  const std::vector<BYTE> bytes = Bytes(ServoMessage(100, kPositions));
  // A fatal check, because the slices below reach up to byte 43.
  ASSERT_EQ(bytes.size(), 44u);
  EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 4), B({'#', 'P', 0x00, 0x64}));
  for (int channel = 0; channel < kServoChannels; ++channel) {
    SCOPED_TRACE(channel);
    // Channel 0 starts at byte 4 and channel 7 at 4 + 35 = 39. Within a block the position follows
    // three bytes in, which puts channel 0's position at bytes 7 and 8.
    const size_t at = 4 + 5 * (size_t)channel;
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + (long)at, bytes.begin() + (long)at + 5),
              B({'#', 'S', channel, kPositions[channel] >> 8, kPositions[channel] & 0xFF}));
  }
  // Position 999 is 03 E7.
  EXPECT_EQ(bytes[7], 0x03);
  EXPECT_EQ(bytes[8], 0xE7);
}

// A report carries 64 message bytes, and whatever goes past them is dropped without an error.
TEST(RobotMessages, LongMatrixMessageIsCutToOneReport) {
  const std::string text(60, 'Q');
  // Length mode: mode byte, length byte, then each character.
  const CString message = ClawCommand(1, 3, HexByte(0) + HexByte(60) + HexText(text.data(), 60));
  // Four bytes of claw header, the mode, the length and 60 characters make 66, two more than fit.
  ASSERT_EQ(Bytes(message).size(), 66u);
  const std::vector<unsigned char> report = CHidDevice::BuildReport(message);
  // One leading zero byte, then the 64 bytes of message.
  ASSERT_EQ(report.size(), 65u);
  EXPECT_EQ(report[0], 0);
  const std::vector<BYTE> bytes = Bytes(message);
  // The kept bytes are unchanged, so the last two characters are missing while the length byte
  // still says 60.
  EXPECT_EQ(std::vector<BYTE>(report.begin() + 1, report.end()), std::vector<BYTE>(bytes.begin(), bytes.begin() + 64));
}

// A record is its letter and the decoded fields. The parser goes from left to right, steps over
// what it does not know, and drops a record whose data is incomplete instead of returning part of
// it.
TEST(RobotMessages, RecordsReadFromReplies) {
  struct Row {
    const char* name;
    CString hex;
    std::vector<SRobotRecord> records;
  };
  // 122 digits are 61 bytes; with the three bytes put before them they fill a report of 64.
  const CString zeros(std::string(122, '0'));
  // Analogue values join two bytes, high first: 03 E7 is 3 * 256 + 231 = 999. In the row with two
  // '#', the second is taken as the letter, which leaves 'B' a stray byte and gives no record.
  const Row rows[] = {
      {"buttons in a report, zero bytes after", Hex({'#', 'B', 0x05}) + zeros, {{'B', {0x05}}}},
      {"digital inputs", Hex({'#', 'D', 0x1F}), {{'D', {0x1F}}}},
      {"analogue values big-endian", Hex({'#', 'A', 0, 1, 1, 0, 0x03, 0xE7, 0xFF, 0xFF, 0, 0}),
       {{'A', {1, 256, 999, 65535, 0}}}},
      {"claw 2 speech data", Hex({'#', 'C', 2, 9, 0x12, 0x34}), {{'C', {2, 9, 0x12, 0x34}}}},
      {"gyroscope six bytes", Hex({'#', 'C', 1, 10, 1, 2, 3, 4, 5, 6}), {{'C', {1, 10, 1, 2, 3, 4, 5, 6}}}},
      {"buzzer data, first byte not read", Hex({'#', 'Z', 0x77, 0x01}), {{'Z', {0x01}}}},
      {"version", Hex({'#', 'V', 1, 2, 4, 9, 9}), {{'V', {1, 2, 4}}}},
      {"revision", Hex({'#', 'H', 3}), {{'H', {3}}}},
      {"several records left to right", Hex({'#', 'B', 1, '#', 'D', 2, '#', 'H', 3}),
       {{'B', {1}}, {'D', {2}}, {'H', {3}}}},
      {"unknown letter skipped with its letter", Hex({'#', 'Q', '#', 'B', 2}), {{'B', {2}}}},
      {"the byte after '#' is always its letter", Hex({'#', '#', 'B', 2}), {}},
      {"stray bytes skipped alone", Hex({0x11, 'B', '#', 'H', 7}), {{'H', {7}}}},
      {"type 14 carries no data", Hex({'#', 'C', 1, 14, '#', 'B', 8}), {{'B', {8}}}},
      {"zero-length type carries no data", Hex({'#', 'C', 1, 0, '#', 'B', 8}), {{'B', {8}}}},
      {"record cut off by the end", Hex({'#', 'B', 1, '#', 'A', 0, 1, 0}), {{'B', {1}}}},
      {"claw data cut off by the end", Hex({'#', 'C', 2, 10, 1, 2}), {}},
      {"lone '#' at the end", Hex({'#'}), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<SRobotRecord> records = ParseRecords(row.hex);
    // Fatal, so that the loop can use one index for both lists.
    ASSERT_EQ(records.size(), row.records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(records[i].letter, row.records[i].letter);
      EXPECT_EQ(records[i].fields, row.records[i].fields);
    }
  }
  // The same claw data read twice gives a record each time (the component applies both).
  const CString same = Hex({'#', 'C', 2, 9, 0x12, 0x34});
  EXPECT_EQ(ParseRecords(same + same).size(), 2u);
}

// A claw record carries no length of its own, so the parser must know from the type how many data
// bytes follow. Types 9 and 10 give 2 and 6, as the claw rows of the records test expect.
TEST(RobotMessages, ReplyLengthTable) {
  const int expected[kPeripheralTypeCount] = {0, 0, 2, 0, 4, 4, 0, 3, 1, 2, 6, 4, 2, 0};
  for (int type = 0; type < kPeripheralTypeCount; ++type) EXPECT_EQ(ClawReplyLength(type), expected[type]) << type;
  // Types past either end of the table count as having no data, so their record ends after the
  // type byte and parsing goes on right behind it.
  EXPECT_EQ(ClawReplyLength(14), 0);
  EXPECT_EQ(ClawReplyLength(-1), 0);
  EXPECT_EQ(ClawReplyLength(255), 0);
}

// Serial bytes come in pieces, so the framer gathers text until "#E" is complete, then hands out
// what stood before the mark, without the mark.
TEST(RobotMessages, SerialMessagesEndWithE) {
  CRobotSerialFramer framer;
  CString message;
  for (int byte : {int('#'), int('B'), 0x05, int('#')}) framer.Append(HexByte(byte));
  // A '#' alone may also open another record, so it does not end the message yet.
  EXPECT_FALSE(framer.TakeMessage(message));
  framer.Append(HexByte('E'));
  ASSERT_TRUE(framer.TakeMessage(message));
  EXPECT_EQ(Bytes(message), B({'#', 'B', 0x05}));
  // The text was emptied with the message.
  EXPECT_FALSE(framer.TakeMessage(message));
  // A message that arrives whole in one piece is framed the same way.
  framer.Append(Hex({'#', 'H', 2, '#', 'E'}));
  ASSERT_TRUE(framer.TakeMessage(message));
  EXPECT_EQ(Bytes(message), B({'#', 'H', 2}));
}

// The match must go by records at byte boundaries, not by a search of the hex text: '#', 'L' is
// "234C", and those digits can also turn up inside claw data. A servo message opens with the same
// power record as a power-only message, so the first letter does not tell them apart.
TEST(RobotMessages, ReplacedQueuedMessagesAreMatchedByRecord) {
  struct Row {
    const char* name;
    CString hex;
    bool indicator;
    bool servo;
  };
  const Row rows[] = {
      {"indicator message", IndicatorMessage(3), true, false},
      {"servo message", ServoMessage(99, kPositions), false, true},
      {"power-only message", PowerMessage(50), false, false},
      // 0x23 0x4C as payload bytes of a claw command.
      {"claw command holding # L", ClawCommand(1, 0, Hex({0x23, 0x4C})), false, false},
      // "234C" across a byte boundary (x2 34 Cx).
      {"half-byte offset", ClawCommand(1, 12, Hex({0x02, 0x34, 0xC0})), false, false},
      {"claw command holding # S", ClawCommand(2, 13, Hex({0x23, 0x53, 1, 2, 3, 4})), false, false},
      {"announce", AnnounceMessage(1, 7), false, false},
      {"version request", kVersionRequest, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsIndicatorMessage(row.hex), row.indicator);
    EXPECT_EQ(IsServoMessage(row.hex), row.servo);
  }
}
