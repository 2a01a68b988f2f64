// The robot board component over the fake hidapi: finding the board by its setting, the
// handshake and the board list, replies into outputs, the queue and the messages a newer
// one replaces, the watchdog with its "! Click" badge drawn off-screen, and the board
// list looked up by number. Ticks are run by hand.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "components/devices/robot/tests/RobotBench.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/SchematicStyle.h"
#include "platform/gdiplus.h"
#include "platform/msgbox.h"

using namespace qm::robot;
using namespace qm::robottest;

namespace {

Report Bytes(std::initializer_list<int> values) {
  Report bytes;
  for (int v : values) bytes.push_back((unsigned char)v);
  return bytes;
}

class RobotBoard : public RobotBench {};

}  // namespace

// Opens the same component again with different settings, so each round also shows that the
// earlier connection was given up. A number counts matching boards from 0.
TEST_F(RobotBoard, TheSettingChoosesTheBoardAndTheHandshakeListsIt) {
  struct Row {
    const char* setting;
    const char* path;
    const char* name;
  } rows[] = {{"", kPathA, "A"}, {"0", kPathA, "A"}, {"1", kPathB, "B"}, {"B", kPathB, "B"}, {"A", kPathA, "A"}};
  SetRunMode(RUNMODE_AUTHORING);
  Board& b = MakeBoard();
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("setting \"") + row.setting + "\"");
    b.Clear();
    Open(b, row.setting);
    ASSERT_TRUE(b.Connected());
    EXPECT_TRUE(Opened().ends_with(std::string(row.path) + "\n"));
    EXPECT_EQ(b.inst->GetBoardNumber(), 1);
    EXPECT_EQ(FindBoard(1), b.inst);
    EXPECT_EQ(ListedBoardCount(), 1) << "the earlier connection left the list";
    for (int claw = 1; claw <= 4; ++claw) {
      ASSERT_FALSE(b.sentInts[14 + claw].empty());
      // A claw handle has the claw in the top byte and the board number below it: claw 3 of board
      // 1 is 0x03000001.
      EXPECT_EQ(b.sentInts[14 + claw].back(), (claw << 24) + 1) << "claw " << claw;
    }
    // The name is stored even when the setting was empty or a number: "1" stores B.
    EXPECT_EQ(ReadUserSetting("Gripnode", CString()), CString(row.name));
  }
  SetRunMode(RUNMODE_VST3);

  b.Clear();
  Open(b, "Z");
  EXPECT_FALSE(b.Connected()) << "no board of that name";
  EXPECT_EQ(b.inst->GetBoardNumber(), 0);
  EXPECT_EQ(ListedBoardCount(), 0);
  // One send for each claw, with board number 0: claw 2 gives 0x02000000, a handle that names no
  // board.
  for (int claw = 1; claw <= 4; ++claw) EXPECT_EQ(b.sentInts[14 + claw], (std::vector<int>{claw << 24}));
  // The devices were added as A, the other maker's C and then B, so counting C would open the
  // wrong path here.
  Open(b, "1");
  EXPECT_TRUE(Opened().ends_with(std::string(kPathB) + "\n")) << "the other maker's device is no board";
}

// Follows the queue from the handshake to the revision reply. Written and queued messages are
// counted together, so the reader's progress does not matter.
TEST_F(RobotBoard, TheHandshakeQueuesItsRequestsAndTheLinkedInputsOnceAndReportsGoOutOneForOne) {
  Board& b = MakeBoard({2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  b.in[3]->flag = true;
  b.in[6]->number = 999;
  b.in[13]->number = 1200;  // clamped to 999
  b.in[14]->number = 100;
  Open(b, "");
  ASSERT_TRUE(b.Connected());
  // Channel 1 is input 6 and channel 8 is input 13, where the 1200 is cut to 999.
  int positions[kServoChannels] = {999, 0, 0, 0, 0, 0, 0, 999};
  // Thirteen linked inputs give just three messages after the two requests: one for indicators,
  // one for servos, one for power.
  const std::vector<Report> expected = {ReportOf(kVersionRequest), ReportOf(kResetRequest),
                                        ReportOf(IndicatorMessage(0x02)), ReportOf(ServoMessage(100, positions)),
                                        ReportOf(PowerMessage(100))};
  EXPECT_EQ(Traffic(b, expected.size()), expected);

  // One report goes out for each report read (and the first perhaps before any: the
  // reader may have looked at the queue before the handshake filled it).
  for (int read = 1; read <= 3; ++read) DeviceSends(b, kPathA, Bytes({0}));
  size_t written = 0;
  ASSERT_TRUE(WaitFor([&] {
    written = Writes().size();
    // The sum must match too: a text taken from the queue but not yet recorded would make the
    // totals below come out one short.
    return written >= 3 && written + b.inst->GetDevice().GetQueued().size() == expected.size();
  }));
  EXPECT_LE(written, 4u);
  EXPECT_EQ(Traffic(b, expected.size()), expected);

  // The version reply asks for the revision; both fill the information text.
  DeviceSends(b, kPathA, Bytes({'#', 'V', 1, 2, 4, 0, 0}));
  EXPECT_EQ(Traffic(b, expected.size() + 1).back(), ReportOf(kRevisionRequest));
  b.Clear();
  DeviceSends(b, kPathA, Bytes({'#', 'H', 3}));
  // The extid is the handle of a fifth claw on board 1: 5 * 16777216 + 1 = 83886081.
  EXPECT_EQ(b.Info(), "A, version 1.2 rev 3, 4 claws supported, extid 83886081");
  EXPECT_EQ(b.infoTexts.size(), 1u);
  EXPECT_EQ(b.inst->R2L_GetInt(0, CInstGripnode::OUT_INFO), (5 << 24) + 1);
}

// The rows build on the state left by the rows before, so their order matters. From 0x05 to 0x03
// bit 0 stays and is not sent, while bit 1 rises and bit 2 falls, which sends outputs 3 and 4.
TEST_F(RobotBoard, RepliesSetTheOutputsThatChanged) {
  Board& b = MakeBoard();
  Open(b, "");
  ASSERT_TRUE(b.Connected());
  struct Row {
    const char* name;
    Report bytes;
    std::map<int, int> sends;  // output: times sent
  } rows[] = {
      {"buttons 1 and 3, zero bytes after", Bytes({'#', 'B', 0x05, 0, 0, 0}), {{2, 1}, {4, 1}}},
      {"button 3 cleared, 2 set", Bytes({'#', 'B', 0x03}), {{3, 1}, {4, 1}}},
      {"digital 1 and 5", Bytes({'#', 'D', 0x11}), {{10, 1}, {14, 1}}},
      {"analogue 1 and 5 changed (the fifth sends output 10)", Bytes({'#', 'A', 0, 7, 0, 0, 0, 0, 0, 0, 1, 0}),
       {{6, 1}, {7, 0}, {10, 1}}},
      {"claw 2 data", Bytes({'#', 'C', 2, 7, 1, 2, 3}), {{16, 1}}},
      {"claw 2 same data", Bytes({'#', 'C', 2, 7, 1, 2, 3, '#', 'Q'}), {{16, 0}}},
      {"speech fires with unchanged data", Bytes({'#', 'C', 2, 9, 5, 6}), {{16, 1}}},
      {"speech again", Bytes({'#', 'C', 2, 9, 5, 6}), {{16, 1}}},
      {"type 14 and a zero-length type update nothing", Bytes({'#', 'C', 3, 14, '#', 'C', 3, 6, 9}), {{17, 0}}},
      {"claw 5 sends the information text", Bytes({'#', 'C', 5, 7, 1, 1, 1}), {{1, 1}}},
  };
  int message = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    b.Clear();
    // Every report differs from the one before, as the board's counter byte makes it.
    Report bytes = row.bytes;
    bytes.resize(60, 0);
    bytes[59] = (unsigned char)++message;
    DeviceSends(b, kPathA, bytes);
    for (const auto& [out, times] : row.sends) EXPECT_EQ(b.out[out]->count, times) << "output " << out;
  }
  EXPECT_TRUE(b.inst->R2L_GetBoolean(0, 2));
  EXPECT_TRUE(b.inst->R2L_GetBoolean(0, 3));
  EXPECT_FALSE(b.inst->R2L_GetBoolean(0, 4));
  EXPECT_FALSE(b.inst->R2L_GetBoolean(0, 5));
  // Output 10 serves twice: as a boolean it is digital input 1, as an integer the fifth analogue
  // value, 0x0100 = 256.
  EXPECT_TRUE(b.inst->R2L_GetBoolean(0, 10));
  EXPECT_EQ(b.inst->R2L_GetInt(0, 6), 7);
  EXPECT_EQ(b.inst->R2L_GetInt(0, 10), 256) << "the fifth analogue value";
  // GetClawData counts claws from 0, so 1 is claw 2. It holds the payload as hex, without claw and
  // type.
  EXPECT_EQ(b.inst->GetClawData(1), CString("0506"));
  EXPECT_EQ(b.inst->GetClawData(2), CString());
}

// A new indicator or servo message removes the queued one of its kind and goes to the end. Power
// messages and claw commands are kept, even several of them.
TEST_F(RobotBoard, NewerIndicatorAndServoMessagesReplaceOnlyTheirOwnKind) {
  Board& b = MakeBoard({2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13});
  Open(b, "");
  ASSERT_TRUE(b.Connected());
  // The reader may already have written the version request; the rest stays queued.
  const std::vector<Report> handshake = Traffic(b, 5);
  // These two go between the old messages and the new ones, to show that a replacement does not
  // take the old one's place.
  const CString command = ClawCommand(1, 6, "234C");
  b.inst->QueueMessage(command);
  b.inst->QueueMessage(PowerMessage(50));

  // Eight servo inputs changed in one wave, power unlinked.
  const int wave = b.inst->NextStamp();
  // All values are set before the first trigger, so whichever trigger builds the message reads the
  // full set of positions.
  for (int in = 6; in <= 13; ++in) b.in[in]->number = in * 10;
  for (int in = 6; in <= 13; ++in) b.inst->L2R_TriggerId(wave, in);
  // Three indicator changes in quick succession.
  for (int in : {2, 3, 4}) {
    b.in[in]->flag = true;
    Trigger(b.inst, in);
  }
  const int positions[kServoChannels] = {60, 70, 80, 90, 100, 110, 120, 130};
  // Without a link the power is 99, which is also the first argument of the servo message.
  ASSERT_EQ(handshake[4], ReportOf(PowerMessage(99)));
  // Entries 2 and 3 of the handshake, indicators and servos, are gone. Of the three indicator
  // changes only the final state 0x07 is left.
  const std::vector<Report> expected = {handshake[0],
                                        handshake[1],
                                        handshake[4],
                                        ReportOf(command),
                                        ReportOf(PowerMessage(50)),
                                        ReportOf(ServoMessage(99, positions)),
                                        ReportOf(IndicatorMessage(0x07))};
  EXPECT_EQ(Traffic(b, expected.size()), expected);
}

// Goes from silence to the closed connection, then checks the badge's picture, hit area and
// message, and last its removal.
TEST_F(RobotBoard, ASilentBoardClosesAndShowsTheClickBadgeUntilTheNextHandshake) {
  SetRunMode(RUNMODE_AUTHORING);
  StartupGdiplus();
  ASSERT_TRUE(IsGdiplusStarted());
  Board& b = MakeBoard();
  Open(b, "");
  ASSERT_TRUE(b.Connected());
  b.Clear();
  for (int tick = 1; tick <= 51; ++tick) b.inst->OnTick();
  EXPECT_TRUE(b.Connected());
  EXPECT_TRUE(b.inst->HasError()) << "marked at the 51st silent tick";
  b.inst->OnTick();
  EXPECT_FALSE(b.Connected()) << "closed at the next tick";
  EXPECT_EQ(b.sentInts[0], (std::vector<int>{0}));
  for (int claw = 1; claw <= 4; ++claw) EXPECT_EQ(b.sentInts[14 + claw], (std::vector<int>{claw << 24}));
  EXPECT_EQ(ListedBoardCount(), 0);
  EXPECT_TRUE(b.inst->HasError());

  // The badge at zoom 10: a 55 x 20 pixel tab over the bottom-left corner.
  const CRectF body = b.inst->GetTypeDef()->body;
  const float zoom = 10;
  const CPointF at{4, 3};
  Gdiplus::Bitmap canvas(400, 400, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&canvas);
    g.Clear(0);
    b.inst->DrawAt(g.Native(), at, zoom, nullptr, 0);
  }
  const int left = (int)((at.x + body.x) * zoom), bottom = (int)((at.y + body.y + body.h) * zoom);
  auto count = [&](int x0, int y0, int x1, int y1, int entry) {
    const Gdiplus::ARGB colour = GetSchematicStyle(entry).colour;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        Gdiplus::ARGB c = 0;
        canvas.GetPixel(x, y, &c);
        n += c == colour;
      }
    return n;
  };
  const int tabFill = count(left, bottom - 20, left + 55, bottom, STYLE_ERROR_BADGE_BACKGROUND);
  // The tab has 1100 pixels; a third of them, 366, is enough, since the text and its smoothed
  // edges cover part of the fill.
  EXPECT_GT(tabFill, 55 * 20 / 3);
  EXPECT_EQ(count(left + 57, bottom - 20, left + 120, bottom, STYLE_ERROR_BADGE_BACKGROUND), 0) << "no wider";
  EXPECT_EQ(count(left, bottom - 40, left + 55, bottom - 22, STYLE_ERROR_BADGE_BACKGROUND), 0) << "no higher";
  // One pixel wider on each side, as the border line may lie on either side of the edge.
  EXPECT_GT(count(left - 1, bottom - 21, left + 56, bottom + 1, STYLE_ERROR_BADGE_BORDER), 40);
  // The text is smoothed: its pixels lie nearer its colour than the fill's.
  auto nearText = [&](int x0, int y0, int x1, int y1) {
    auto distance = [](Gdiplus::ARGB a, Gdiplus::ARGB b) {
      int d = 0;
      // Sums the differences of blue, green and red; alpha is left out.
      for (int shift : {0, 8, 16}) d += std::abs((int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF));
      return d;
    };
    const Gdiplus::ARGB text = GetSchematicStyle(STYLE_ERROR_BADGE_TEXT).colour;
    const Gdiplus::ARGB fill = GetSchematicStyle(STYLE_ERROR_BADGE_BACKGROUND).colour;
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        Gdiplus::ARGB c = 0;
        canvas.GetPixel(x, y, &c);
        n += distance(c, text) < distance(c, fill);
      }
    return n;
  };
  EXPECT_GT(nearText(left + 7, bottom - 17, left + 52, bottom - 3), 30) << "the text";

  const float h = body.h;
  // In schematic units the tab is 5.5 wide and 2 high: 5.4 hits and 5.5 misses, 1.9 above the
  // bottom hits and 2.1 misses.
  EXPECT_NE(b.inst->HitTest(CPointF{0.5f, h - 1}), nullptr);
  EXPECT_NE(b.inst->HitTest(CPointF{5.4f, h - 1.9f}), nullptr);
  EXPECT_EQ(b.inst->HitTest(CPointF{5.5f, h - 1}), nullptr);
  EXPECT_EQ(b.inst->HitTest(CPointF{1, h - 2.1f}), nullptr);
  // Catches the message box that the click opens, so that its text can be checked.
  qm::MessageBoxRecorder boxes;
  CGuiMouseEvent click(CGuiMouseEvent::LeftDown, 1, h - 1, zoom);
  b.inst->OnMouse(click);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_TRUE(boxes.Texts()[0].starts_with("The connected Gripnode stopped responding.\n\nMaybe you disconnected"));

  Open(b, "");
  ASSERT_TRUE(b.Connected());
  EXPECT_FALSE(b.inst->HasError());
  // The point that hit the badge above now hits nothing.
  EXPECT_EQ(b.inst->HitTest(CPointF{0.5f, h - 1}), nullptr);
  SetRunMode(RUNMODE_VST3);
}

TEST_F(RobotBoard, ABoardKeepsItsNumberWhenAnEarlierOneLeaves) {
  Board& a = MakeBoard();
  Board& b = MakeBoard();
  Open(a, "0");
  Open(b, "1");
  ASSERT_EQ(a.inst->GetBoardNumber(), 1);
  ASSERT_EQ(b.inst->GetBoardNumber(), 2);
  // No board has this name, so the component closes its connection and gives up number 1.
  Open(a, "none");
  EXPECT_EQ(ListedBoardCount(), 1);
  EXPECT_EQ(b.inst->GetBoardNumber(), 2);
  EXPECT_EQ(FindBoard(2), b.inst);
  EXPECT_EQ(FindBoard(1), nullptr);
  // Handles carry the number, so renumbering would leave peripherals with a handle for the wrong
  // board.
  EXPECT_EQ(b.inst->R2L_GetInt(0, 15), (1 << 24) + 2);
}
