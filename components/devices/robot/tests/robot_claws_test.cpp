// The claw peripherals on a board connected over the fake hidapi: attaching through the
// board's claw outputs, the I2C and buzzer rules with their badge messages, the commands
// each peripheral queues, the claw data each decodes, the "#X" announcements, and the
// board looked up by its number. A backlog queued after the handshake keeps every later
// message in the board's queue, where the tests read it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "components/devices/robot/VorkSensors.h"
#include "components/devices/robot/tests/RobotBench.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "platform/msgbox.h"

using namespace qm::robot;
using namespace qm::robottest;

namespace {

// Has to be well above the number of reports a test feeds in: the board writes one queued message
// for each report read, and those must come from the handshake and this backlog.
constexpr int kBacklog = 30;
const char* kI2CMessage =
    "There can only be one I2C claw (Accel, Proximity, Gyro, IR Thermo or CapSense) on each side of the Gripnode. So "
    "that's one I2C on claws 1 or 2 and one on claws 3 or 4. The only exception being that an Accel and a Gyro can be "
    "together.";

// Connects a board and fills its queue before a test starts. Claw makes a peripheral and links it,
// Report feeds the board, and Commands reads what the peripherals queued. The base fixture deletes
// the components made here, so an object outlives its links and its removal from the schematic.
class RobotClaws : public RobotBench {
 protected:
  // Connect is a void method of its own because the ASSERT macros return a void expression, which
  // a constructor does not allow.
  RobotClaws() : board(MakeBoard()) { Connect(board, ""); }

  // Connects the board and queues the backlog behind its handshake.
  void Connect(Board& b, const char* setting) {
    Open(b, setting);
    ASSERT_TRUE(b.Connected());
    // The same text also marks the end of the backlog for Queued, so a test must not queue
    // PowerMessage(1) itself.
    for (int i = 0; i < kBacklog; ++i) b.inst->QueueMessage(PowerMessage(1));
  }
  // A peripheral with sources on the given inputs, its input 0 linked to the claw output.
  template <class T>
  T* Claw(int typeId, int claw, std::vector<int> fed = {}, Board* on = nullptr) {
    T* inst = Make<T>(typeId);
    m_made.push_back(inst);
    for (int in : fed) m_sources[inst][in] = Feed(inst, in);
    for (int out = 0; out < inst->GetOutputCount(); ++out) m_watches[inst][out] = Watch(inst, out);
    // Linked last: the attachment happens here, and sources and watches have to be in place before
    // it.
    m_links[inst] = Link((on ? on : &board)->inst, 14 + claw, inst, 0);
    return inst;
  }
  void MoveTo(CInstVorkBase* inst, int claw) {
    // Unlinked first, so the peripheral is detached before it meets the new claw. The new link
    // goes to the fixture's first board, whichever board held the old one.
    Unlink(m_links[inst]);
    m_links[inst] = Link(board.inst, 14 + claw, inst, 0);
  }
  CValue* Source(CInst* inst, int in) { return m_sources[inst][in]; }
  int Sends(CInst* inst, int out) { return m_watches[inst][out]->count; }
  // The board's queued texts behind the backlog.
  std::vector<std::string> Queued(Board& b) {
    const std::vector<CString> all = b.inst->GetDevice().GetQueued();
    size_t backlogEnd = 0;
    // Finds the last backlog message, since a second Connect adds another backlog behind the
    // first. With none in the queue, the whole queue is returned.
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == PowerMessage(1)) backlogEnd = i + 1;
    std::vector<std::string> texts;
    for (size_t i = backlogEnd; i < all.size(); ++i) texts.push_back(all[i].str());
    return texts;
  }
  std::vector<std::string> Commands(Board& b) {
    std::vector<std::string> commands;
    // Texts are hex, so 2343 is the "#C" that starts a command.
    for (const std::string& text : Queued(b))
      if (text.starts_with("2343")) commands.push_back(text);
    return commands;
  }
  std::string LastCommand(Board& b) {
    const std::vector<std::string> commands = Commands(b);
    // A text that equals no command makes the check fail with a readable message; back() on an
    // empty list would be undefined.
    return commands.empty() ? std::string("(none)") : commands.back();
  }
  // The board reports data: a report read and the tick after it.
  void Report(Board& b, const std::vector<int>& bytes, const char* path = kPathA) {
    // The full name is needed because this method hides the type of the same name.
    qm::robottest::Report report;
    for (int v : bytes) report.push_back((unsigned char)v);
    report.resize(60, 0);
    report[59] = (unsigned char)++m_reports;  // every report differs from the one before
    DeviceSends(b, path, report);
  }
  std::vector<std::string> BoxesOnClick(CInst* inst) {
    qm::MessageBoxRecorder boxes;
    CGuiMouseEvent click(CGuiMouseEvent::LeftDown, 1, 1, 8);
    inst->OnMouse(click);
    return boxes.Texts();
  }

  // The base class owns the board through a pointer, so this reference holds when a test makes a
  // second board.
  Board& board;
  std::map<CInst*, std::map<int, CValue*>> m_sources;
  std::map<CInst*, std::map<int, CWatch*>> m_watches;
  std::map<CInst*, CLink*> m_links;
  int m_reports = 0;
};

std::string Hex(const CString& text) { return text.str(); }

}  // namespace

// In each pair the sensor linked first holds the bus of its side, and the second is accepted or
// marked with an error. The relay row shows that a claw without I2C does not count.
TEST_F(RobotClaws, TheI2CBusesTakeOneSensorASideExceptAnAccelerometerWithAGyroscope) {
  struct Row {
    const char* name;
    int firstType, firstClaw, secondType, secondClaw;
    bool secondAttaches;
  } rows[] = {
      {"accelerometer 1, gyroscope 2", 1083, 1, 1086, 2, true},
      {"gyroscope 3, accelerometer 4", 1086, 3, 1083, 4, true},
      {"accelerometer 1, proximity 2", 1083, 1, 1082, 2, false},
      {"accelerometer 1, proximity 3", 1083, 1, 1082, 3, true},
      {"thermometer 4, capacitive 3", 1076, 4, 1077, 3, false},
      {"proximity 2, gyroscope 1", 1082, 2, 1086, 1, false},
      {"relay 1 beside proximity 2", 1082, 2, 1078, 1, true},
  };
  auto make = [&](int typeId, int claw) -> CInstVorkBase* {
    switch (typeId) {
      case 1083: return Claw<CInstVorkAccel>(typeId, claw);
      case 1086: return Claw<CInstVorkGyro>(typeId, claw);
      case 1082: return Claw<CInstVorkProximity>(typeId, claw);
      case 1076: return Claw<CInstVorkTempIR>(typeId, claw);
      case 1077: return Claw<CInstVorkCapSense>(typeId, claw);
      default: return Claw<CInstVorkRelay>(typeId, claw);
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Connect(board, "");  // a new connection forgets the claims
    CInstVorkBase* first = make(row.firstType, row.firstClaw);
    CInstVorkBase* second = make(row.secondType, row.secondClaw);
    EXPECT_EQ(first->GetBoard(), board.inst);
    EXPECT_TRUE(first->R2L_GetBoolean(0, 0) || row.firstType == 1080);
    EXPECT_EQ(second->GetBoard() != nullptr, row.secondAttaches);
    EXPECT_EQ(second->HasError(), !row.secondAttaches);
    if (!row.secondAttaches) {
      EXPECT_NE(second->HitTest(CPointF{1, second->GetTypeDef()->body.h - 1}), nullptr) << "the badge";
      EXPECT_EQ(BoxesOnClick(second), (std::vector<std::string>{kI2CMessage}));
      // Refused, it sends nothing and announces nothing.
      EXPECT_EQ(Queued(board).size(), 0u);
    }
    // The refused one goes first, while the other still holds the bus: the mark clears with the
    // link, not with the bus becoming free.
    Unlink(m_links[second]);
    EXPECT_FALSE(second->HasError()) << "removing the link clears the mark";
    Unlink(m_links[first]);
  }
}

TEST_F(RobotClaws, MovingALinkToTheOtherClawOfTheBusReleasesTheOldClaimFirst) {
  auto* proximity = Claw<CInstVorkProximity>(1082, 1);
  ASSERT_EQ(proximity->GetBoard(), board.inst);
  // If the old claim were still there, the sensor would be refused by its own hold on claws 1 and
  // 2.
  MoveTo(proximity, 2);
  EXPECT_EQ(proximity->GetBoard(), board.inst);
  EXPECT_EQ(proximity->GetClawIndex(), 1);
  EXPECT_FALSE(proximity->HasError());
  auto* thermometer = Claw<CInstVorkTempIR>(1076, 1);
  EXPECT_TRUE(thermometer->HasError()) << "claw 2 holds the bus now";
  MoveTo(thermometer, 3);
  EXPECT_FALSE(thermometer->HasError());
}

TEST_F(RobotClaws, APeripheralRemovedFromTheSchematicLetsItsClawGo) {
  auto* accel = Claw<CInstVorkAccel>(1083, 1);
  auto* buzzer = Claw<CInstVorkBuzzer>(1080, 3);
  ASSERT_EQ(accel->GetBoard(), board.inst);
  ASSERT_EQ(board.inst->GetBuzzerClaw(), 3);
  // The links are not removed by hand: taking the component out of the schematic has to release
  // the claw by itself.
  Root()->GetContents()->RemoveComponent(accel);
  Root()->GetContents()->RemoveComponent(buzzer);
  EXPECT_EQ(accel->GetBoard(), nullptr);
  EXPECT_EQ(board.inst->GetBuzzerClaw(), -1);
  EXPECT_EQ(LastCommand(board), Hex(ClawCommand(3, 1, HexWord(0)))) << "the buzzer was silenced";
  auto* proximity = Claw<CInstVorkProximity>(1082, 2);
  EXPECT_EQ(proximity->GetBoard(), board.inst) << "the bus is free again";
}

TEST_F(RobotClaws, OneBuzzerABoardAndOnARevisionZeroBoardOnlyOnClaws3And4) {
  auto* first = Claw<CInstVorkBuzzer>(1080, 3);
  EXPECT_EQ(first->GetBoard(), board.inst);
  EXPECT_EQ(board.inst->GetBuzzerClaw(), 3);
  // Claw 4 would suit a buzzer, so the refusal comes from the one already on claw 3.
  auto* second = Claw<CInstVorkBuzzer>(1080, 4);
  EXPECT_TRUE(second->HasError());
  EXPECT_EQ(BoxesOnClick(second), (std::vector<std::string>{"You can only attach one buzzer claw to the board"}));
  Unlink(m_links[second]);
  Unlink(m_links[first]);
  EXPECT_EQ(board.inst->GetBuzzerClaw(), -1) << "the claim left with the link";
  // Leaving its claw, the buzzer was silenced.
  EXPECT_EQ(LastCommand(board), Hex(ClawCommand(3, 1, HexWord(0))));

  // From this reply on the board is revision 0, and claw 1 is refused although no buzzer is
  // attached.
  Report(board, {'#', 'H', 0});
  ASSERT_EQ(board.inst->GetRevision(), 0);
  auto* early = Claw<CInstVorkBuzzer>(1080, 1);
  EXPECT_TRUE(early->HasError());
  // A refused buzzer must not hold the claim, or the move to claw 4 below would fail.
  EXPECT_EQ(board.inst->GetBuzzerClaw(), -1);
  EXPECT_EQ(BoxesOnClick(early),
            (std::vector<std::string>{"Revision 0 boards may only have the buzzer attached to claws 3 or 4"}));
  MoveTo(early, 4);
  EXPECT_FALSE(early->HasError());
  EXPECT_EQ(board.inst->GetBuzzerClaw(), 4);
}

TEST_F(RobotClaws, TheBuzzerSoundsFrom50AndReportsWhatTheBoardSays) {
  auto* buzzer = Claw<CInstVorkBuzzer>(1080, 3, {1, 2});
  struct Row {
    int tone;
    const char* sent;
    bool state;
  } rows[] = {{49, "0000", false}, {50, "0032", true}, {999, "03E7", true}, {0, "0000", false}};
  // The tone is sent as a 16-bit hex value: 999 is 03E7. 49 is below the limit and goes out as 0.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tone);
    const int sends = Sends(buzzer, 0);
    Source(buzzer, 1)->number = row.tone;
    Trigger(buzzer, CInstVorkBuzzer::IN_TONE);
    EXPECT_EQ(LastCommand(board), Hex(ClawCommand(3, 1, row.sent)));
    EXPECT_EQ(buzzer->R2L_GetBoolean(0, 0), row.state);
    // The state goes false, true, true, false, so output 0 is sent at 50 and at 0 but not at 49 or
    // 999.
    EXPECT_EQ(Sends(buzzer, 0) - sends, row.tone == 50 || row.tone == 0 ? 1 : 0) << "sent when it changed";
  }
  Source(buzzer, 2)->number = 70;
  // 70 is cut to 49, which is 0x0031, so a short tone does not switch the state on.
  Trigger(buzzer, CInstVorkBuzzer::IN_PLAY_SHORT);
  EXPECT_EQ(LastCommand(board), Hex(ClawCommand(3, 1, "0031"))) << "a short tone stays below 50";
  EXPECT_FALSE(buzzer->R2L_GetBoolean(0, 0));

  // The board's own report overrides the state kept from the last command: the byte after the 0
  // becomes the state.
  Report(board, {'#', 'Z', 0, 1});
  EXPECT_TRUE(buzzer->R2L_GetBoolean(0, 0));
  Report(board, {'#', 'Z', 0, 0});
  EXPECT_FALSE(buzzer->R2L_GetBoolean(0, 0));
}

// Each row links a new peripheral, fills its sources, fires one input and compares the newest
// command with the payload. The literals are split by field: "00" "02" "4869" is mode 0, a length
// of 2 and the text "Hi".
TEST_F(RobotClaws, PeripheralsTurnTheirInputsIntoCommands) {
  struct Row {
    const char* name;
    std::function<CInstVorkBase*()> make;
    std::function<void(CInstVorkBase*)> set;
    int trigger;
    CString payload;  // after claw and type
  } rows[] = {
      {"seven segments", [&] { return Claw<CInstVork7SegLED>(1079, 1, {1, 2}); },
       [&](CInstVorkBase* p) { Source(p, 1)->number = 0x1A5; Source(p, 2)->flag = true; }, 2, "A501"},
      {"relay 2", [&] { return Claw<CInstVorkRelay>(1078, 2, {1, 2}); },
       [&](CInstVorkBase* p) { Source(p, 2)->flag = true; }, 2, "02"},
      {"digital output 3", [&] { return Claw<CInstVorkDigitalIO>(1075, 3, {1, 2, 3, 4}); },
       [&](CInstVorkBase* p) { Source(p, 3)->flag = true; }, 3, "04"},
      {"LED strip", [&] { return Claw<CInstVorkLEDStrip>(1089, 4, {1, 2, 3, 4, 5}); },
       [&](CInstVorkBase* p) {
         for (int in = 1; in <= 5; ++in) Source(p, in)->number = in == 4 ? 0x1234 : in;
       },
       6, "0102031234" "05"},
      {"8x8 hex digits", [&] { return Claw<CInstVork8x8LED>(1081, 1, {1, 2}); },
       [&](CInstVorkBase* p) { Source(p, 1)->number = 2; Source(p, 2)->text = "0102030405060708"; }, 3,
       "02" "0102030405060708"},
      {"8x8 hex digits, longer text", [&] { return Claw<CInstVork8x8LED>(1081, 1, {1, 2}); },
       [&](CInstVorkBase* p) { Source(p, 1)->number = 2; Source(p, 2)->text = "FFEEDDCCBBAA99887766"; }, 3,
       "02" "FFEEDDCCBBAA9988"},
      {"8x8 character", [&] { return Claw<CInstVork8x8LED>(1081, 1, {1, 2}); },
       [&](CInstVorkBase* p) { Source(p, 1)->number = 1; Source(p, 2)->text = "Qx"; }, 3, "01" "51"},
      {"8x8 text", [&] { return Claw<CInstVork8x8LED>(1081, 1, {1, 2}); },
       [&](CInstVorkBase* p) { Source(p, 1)->number = 0; Source(p, 2)->text = "Hi"; }, 3, "00" "02" "4869"},
      {"balance module", [&] { return Claw<CInstVorkSegway>(1088, 2, {8, 10}); },
       [&](CInstVorkBase* p) {
         // 1 becomes 1000, which is 0x03E8, and with the top bit flipped 0x83E8.
         Source(p, 8)->real = 1.5f;  // clamped to 1
         Source(p, 10)->number = 300;  // clamped to 255
         Trigger(p, 8);
         Trigger(p, 10);
       },
       12, "83E8" "FF"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstVorkBase* p = row.make();
    ASSERT_EQ(p->GetBoard(), board.inst);
    row.set(p);
    Trigger(p, row.trigger);
    EXPECT_EQ(LastCommand(board), Hex(ClawCommand(p->GetClawIndex() + 1, p->GetClawType(), row.payload)));
    Unlink(m_links[p]);
  }
  // An 8x8 message in the length mode with 60 characters fills more than a report.
  auto* matrix = Claw<CInstVork8x8LED>(1081, 1, {1, 2});
  Source(matrix, 2)->text = CString('A', 70);
  Trigger(matrix, 3);
  // The 70 characters are cut to 60; with "#C", claw, type, mode and length that makes 66 bytes of
  // two hex digits each.
  EXPECT_EQ(LastCommand(board).size(), 66u * 2);
  // An empty text sends nothing.
  const size_t before = Commands(board).size();
  Source(matrix, 2)->text = "";
  Trigger(matrix, 3);
  // The count is compared because LastCommand would still give the long message from before.
  EXPECT_EQ(Commands(board).size(), before);
}

// Works in two groups of four peripherals, since the first sensors hold both I2C buses until they
// are unlinked. One report may carry messages for several claws.
TEST_F(RobotClaws, PeripheralsDecodeTheirClawData) {
  auto* accel = Claw<CInstVorkAccel>(1083, 1);
  auto* gyro = Claw<CInstVorkGyro>(1086, 2);
  auto* capsense = Claw<CInstVorkCapSense>(1077, 3);
  auto* digital = Claw<CInstVorkDigitalIO>(1075, 4);
  struct Axis {
    std::vector<int> raw;
    std::vector<float> read;
  } accelRows[] = {{{0, 128, 255}, {-1.0f, 0.0f, 1.0f}}, {{64, 192, 129}, {-0.5f, 64.0f / 127, 1.0f / 127}}};
  for (const Axis& row : accelRows) {
    Report(board, {'#', 'C', 1, 7, row.raw[0], row.raw[1], row.raw[2]});
    for (int axis = 0; axis < 3; ++axis) EXPECT_FLOAT_EQ(accel->R2L_GetFloat(0, 1 + axis), row.read[(size_t)axis]);
  }
  // Three words with 0x8000 as zero; the encoding is one step short at the low end, so 0x0000 is
  // -32767.
  Report(board, {'#', 'C', 2, 10, 0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF});
  EXPECT_EQ(gyro->R2L_GetInt(0, 1), -32767);
  EXPECT_EQ(gyro->R2L_GetInt(0, 2), 0);
  EXPECT_EQ(gyro->R2L_GetInt(0, 3), 32767);
  const int gyroSends = Sends(gyro, 2);
  Report(board, {'#', 'C', 2, 10, 0x00, 0x01, 0x80, 0x00, 0xFF, 0xFF});
  EXPECT_EQ(gyro->R2L_GetInt(0, 1), -32766);
  EXPECT_EQ(Sends(gyro, 2), gyroSends) << "an unchanged axis is not sent";

  // 0x02 is the second button alone and 0x2A the level 42; 0x05 is digital inputs 1 and 3.
  Report(board, {'#', 'C', 3, 2, 0x02, 0x2A, '#', 'C', 4, 8, 0x05});
  EXPECT_FALSE(capsense->R2L_GetBoolean(0, 1));
  EXPECT_TRUE(capsense->R2L_GetBoolean(0, 2));
  EXPECT_EQ(capsense->R2L_GetInt(0, 3), 42);
  EXPECT_TRUE(digital->R2L_GetBoolean(0, 1));
  EXPECT_FALSE(digital->R2L_GetBoolean(0, 2));
  EXPECT_TRUE(digital->R2L_GetBoolean(0, 3));
  for (CInstVorkBase* p : std::vector<CInstVorkBase*>{accel, gyro, capsense, digital}) Unlink(m_links[p]);
  EXPECT_FLOAT_EQ(accel->R2L_GetFloat(0, 1), -1.0f) << "detached, the values start again";
  EXPECT_FALSE(digital->R2L_GetBoolean(0, 1));

  auto* proximity = Claw<CInstVorkProximity>(1082, 1);
  auto* thermometer = Claw<CInstVorkTempIR>(1076, 3);
  auto* rfid = Claw<CInstVorkRFID>(1087, 2);
  auto* speech = Claw<CInstVorkSpeakup>(1084, 4);
  EXPECT_EQ(speech->R2L_GetInt(0, 1), -1) << "no words yet";
  Report(board, {'#', 'C', 1, 4, 0x00, 0x63, 0, 0, '#', 'C', 3, 5, 0x0B, 0xB8, 0x09, 0xC4, '#', 'C', 2, 11, 0xDE, 0xAD,
                 0xBE, 0xEF, '#', 'C', 4, 9, 0x01, 0x02});
  EXPECT_FLOAT_EQ(proximity->R2L_GetFloat(0, 1), 0.4f);
  // The trailing word, 0x09C4 = 2500 hundredths, is output 1; the leading word, 0x0BB8 = 3000, is
  // output 2.
  EXPECT_FLOAT_EQ(thermometer->R2L_GetFloat(0, 1), 25.0f);
  EXPECT_FLOAT_EQ(thermometer->R2L_GetFloat(0, 2), 30.0f);
  EXPECT_EQ(rfid->R2L_GetString(0, 1), CString("DEADBEEF"));
  EXPECT_EQ(speech->R2L_GetInt(0, 1), 0x0102);
  // Unchanged data reaches only the speech module (its replies are events); read again,
  // the tag is sent again while an unchanged distance is not.
  const int tagSends = Sends(rfid, 1), wordSends = Sends(speech, 1), distanceSends = Sends(proximity, 1);
  Report(board, {'#', 'C', 1, 4, 0x00, 0x63, 0, 0, '#', 'C', 2, 11, 0xDE, 0xAD, 0xBE, 0xEF, '#', 'C', 4, 9, 1, 2});
  EXPECT_EQ(Sends(rfid, 1), tagSends);
  EXPECT_EQ(Sends(speech, 1), wordSends + 1);
  // Firing the handle input makes a peripheral read the stored claw data again. The tag is sent at
  // each reading, the distance only when it differs.
  Trigger(rfid, 0);
  Trigger(proximity, 0);
  EXPECT_EQ(Sends(rfid, 1), tagSends + 1);
  EXPECT_EQ(Sends(proximity, 1), distanceSends);
}

TEST_F(RobotClaws, EachPeripheralAnnouncesItselfOnce) {
  auto* relay = Claw<CInstVorkRelay>(1078, 1, {1});
  auto* gyro = Claw<CInstVorkGyro>(1086, 2);
  for (int tick = 0; tick < 3; ++tick) {
    Trigger(relay, 1);
    // The last byte follows the tick, so the claw data differs from round to round and the
    // gyroscope reads it again.
    Report(board, {'#', 'C', 2, 10, 0, 0, 0, 0, 0, tick});
  }
  int announcements = 0;
  std::string all;
  for (const std::string& text : Queued(board))
    if (text.starts_with("2358")) {
      ++announcements;
      all += text;
    }
  EXPECT_EQ(announcements, 1) << "both went out together";
  // Joined in claw order: claw 1 with type 6, then claw 2 with type 10.
  EXPECT_EQ(all, Hex(AnnounceMessage(1, 6)) + Hex(AnnounceMessage(2, 10)));
  (void)gyro;
}

TEST_F(RobotClaws, APeripheralFindsItsBoardByNumberAfterAnEarlierBoardLeft) {
  Board& second = MakeBoard();
  Connect(second, "1");
  ASSERT_EQ(second.inst->GetBoardNumber(), 2);
  auto* accel = Claw<CInstVorkAccel>(1083, 1, {}, &second);
  ASSERT_EQ(accel->GetBoard(), second.inst);
  Open(board, "none");  // the first board leaves the list
  ASSERT_EQ(ListedBoardCount(), 1);
  // The handle still says board 2 though one board is listed: a lookup by position in the list
  // would find nothing.
  Trigger(accel, 0);
  EXPECT_EQ(accel->GetBoard(), second.inst);
  Report(second, {'#', 'C', 1, 7, 255, 0, 128}, kPathB);
  EXPECT_FLOAT_EQ(accel->R2L_GetFloat(0, 1), 1.0f);

  // A board that leaves detaches its peripherals.
  Open(second, "none");
  EXPECT_EQ(accel->GetBoard(), nullptr);
  // A lost board is no refusal, so the peripheral ends up detached without an error mark.
  EXPECT_FALSE(accel->HasError());
}
