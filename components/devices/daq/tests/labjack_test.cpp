// The LabJack U3 components against a fake driver: opening, the line configuration text
// and the pin types it leaves, the timer text, DAC limits, polling with change detection,
// the line numbers drawn beside the rows, and the missing-library message.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/daq/CInstLabJack.h"
#include "components/devices/tests/DeviceBench.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/SchematicStyle.h"
#include "platform/gdiplus.h"
#include "platform/msgbox.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;
using LJ = CInstLabJackBase;

// The LabJackBench constructor defines this type with a single float output, which must happen
// before a CFloatValue is added.
constexpr int kFloatValueId = 945;

// A float source for the DAC inputs: a test sets `value`, and the component reads it when it is
// next triggered or opened.
class CFloatValue : public CInst {
 public:
  using CInst::CInst;
  float R2L_GetFloat(int, int) override { return value; }
  float value = 0;
};

// Records every call; answers the readings a test puts in.
class FakeDriver : public ILabJackDriver {
 public:
  struct Put {
    long ioType, channel;
    double value;
    long x1;
  };
  long OpenLabJack(long type, long connection, const char* address, long firstFound, long* handle) override {
    // Recorded before the presence check, so a refused open still leaves its arguments behind.
    openArgs = {type, connection, address, firstFound};
    // Any non-zero answer counts as failure in CLabJackU3::Open.
    if (!present) return 1015;
    *handle = 7;
    // The handle given is 7 because CLabJackU3 takes 0 as closed.
    return 0;
  }
  long ePut(long, long ioType, long channel, double value, long x1) override {
    puts.push_back({ioType, channel, value, x1});
    return 0;
  }
  long AddRequest(long, long ioType, long channel, double, long x1, double) override {
    requests.push_back({ioType, channel, 0, x1});
    return 0;
  }
  long GoOne(long) override { return 0; }
  // Results are looked up by channel alone, whether the read is analogue or digital, so results[0]
  // can serve an analogue line and results[4] a digital one. A channel no test has set answers 0.
  // Analogue channel 30 is the temperature.
  long GetResult(long, long ioType, long channel, double* value) override {
    *value = ioType == IO_ANALOG && channel == 30 ? kelvin : results[channel];
    return 0;
  }
  long eDAC(long, long channel, double voltage) override {
    dacs.push_back({channel, voltage});
    return 0;
  }
  long eDO(long, long line, long state) override {
    dos.push_back({line, state});
    return 0;
  }
  long eTCConfig(long, const long t[2], const long c[2], long offset, long clockBase, long divisor, const long modes[2],
                 const double values[2]) override {
    tc = {t[0], t[1], c[0], c[1], offset, clockBase, divisor, modes[0], modes[1], values[0], values[1]};
    ++tcConfigs;
    return 0;
  }
  // Logs the reset flags of each call in the order timer 0, timer 1, counter 0, counter 1, and
  // answers all four values whether or not they were asked for.
  long eTCValues(long, const long*, const long rt[2], const long*, const long rc[2], double tv[2],
                 double cv[2]) override {
    resets.push_back({rt[0], rt[1], rc[0], rc[1]});
    tv[0] = timerValues[0], tv[1] = timerValues[1], cv[0] = counterValues[0], cv[1] = counterValues[1];
    return 0;
  }

  // False makes opening fail as if no device were attached.
  bool present = true;
  std::tuple<long, long, std::string, long> openArgs;
  std::vector<Put> puts, requests;
  std::vector<std::pair<long, double>> dacs;
  std::vector<std::pair<long, long>> dos;
  struct TcConfig {
    long t0, t1, c0, c1, offset, clockBase, divisor, mode0, mode1;
    double value0, value1;
  } tc{};
  int tcConfigs = 0;
  std::vector<std::vector<long>> resets;
  std::map<long, double> results;
  double kelvin = 0;
  double timerValues[2] = {0, 0}, counterValues[2] = {0, 0};
};

// Runs the components over the fake driver; the source pointers below belong to the component made
// last.
class LabJackBench : public qm::devtest::DeviceBench {
 protected:
  // Both replacements must stand before a component is opened: the library check is pointed at a
  // fake library so that it passes, and the driver calls go to the fake.
  LabJackBench() {
    qm::test::DefineType(kFloatValueId, {}, {CT_FLOAT});
    qm::OverrideLibraryCheck(LibraryCheck::LabJack, QM_FAKE_DEVICE_LIBRARY);
    qm::devices::SetLabJackDriver(&driver);
  }
  ~LabJackBench() override {
    // The driver is a member of this bench, so the global pointer to it must be withdrawn before
    // it is destroyed. Clearing the warnings lets a later test see the message again.
    qm::devices::SetLabJackDriver(nullptr);
    qm::OverrideLibraryCheck(LibraryCheck::LabJack, nullptr);
    qm::ResetLibraryCheckWarnings();
  }
  // Links a source to each setting input and to both DACs. Each call replaces id, lines, dac and
  // the rest, so after a second Create they feed the new component and no longer reach the first.
  template <class T>
  T* Create(int typeId) {
    T* lj = Make<T>(typeId);
    id = Feed(lj, LJ::IN_DEVICE_ID);
    lines = Feed(lj, LJ::IN_LINES);
    counters = Feed(lj, LJ::IN_COUNTERS);
    timers = Feed(lj, LJ::IN_TIMERS);
    offset = Feed(lj, LJ::IN_OFFSET);
    reset = Feed(lj, LJ::IN_RESET);
    for (int i = 0; i < 2; ++i) {
      dac[i] = m_bench->Add<CFloatValue>(kFloatValueId);
      Link(dac[i], 0, lj, LJ::IN_DAC0 + i);
    }
    return lj;
  }
  LJ* OpenLV() {
    LJ* lj = Create<CInstLabJackLV>(1014);
    Trigger(lj, LJ::IN_OPEN);
    return lj;
  }
  static int InType(LJ* lj, int line) { return lj->GetInput(LJ::IN_FIRST_LINE + line)->GetType(); }
  static int OutType(LJ* lj, int line) { return lj->GetOutput(LJ::OUT_FIRST_LINE + line)->GetType(); }

  FakeDriver driver;
  CValue *id, *lines, *counters, *timers, *offset, *reset;
  CFloatValue* dac[2];
};

TEST_F(LabJackBench, OpenUsesTheFirstDeviceResetsPinsAndResendsOutputs) {
  LJ* lj = Create<CInstLabJackLV>(1014);
  CWatch* opened = Watch(lj, LJ::OUT_OPENED);
  EXPECT_EQ(lj->GetDllDependencies(), DLL_LABJACK);
  dac[0]->value = 2.5f;
  Trigger(lj, LJ::IN_OPEN);
  // Device type 3 over connection 1, as CLabJackU3 passes them; the empty id became address "1"
  // with the first-found flag.
  EXPECT_EQ(driver.openArgs, std::make_tuple(3L, 1L, std::string("1"), 1L));
  ASSERT_FALSE(driver.puts.empty());
  // The pin reset comes first, since anything configured before it would be undone.
  EXPECT_EQ(driver.puts[0].ioType, 2017);
  EXPECT_EQ(opened->count, 1);
  EXPECT_TRUE(lj->R2L_GetBoolean(0, LJ::OUT_OPENED));
  ASSERT_EQ(driver.dacs.size(), 2u) << "both DACs get their current values";
  EXPECT_EQ(driver.dacs[0], std::make_pair(0L, 2.5));
  EXPECT_TRUE(driver.dos.empty()) << "every line is an input after opening";

  Trigger(lj, LJ::IN_OPEN);
  EXPECT_EQ(opened->count, 1) << "an open device is not reopened";

  // Create has replaced `id`, so the text set next belongs to this second component.
  LJ* named = Create<CInstLabJack>(1013);
  id->text = "320012345";
  Trigger(named, LJ::IN_OPEN);
  // A given id travels as the address with the first-found flag at 0.
  EXPECT_EQ(driver.openArgs, std::make_tuple(3L, 1L, std::string("320012345"), 0L));
}

TEST_F(LabJackBench, DeviceNotFoundLeavesTheComponentClosed) {
  driver.present = false;
  LJ* lj = Create<CInstLabJackLV>(1014);
  CWatch* opened = Watch(lj, LJ::OUT_OPENED);
  Trigger(lj, LJ::IN_OPEN);
  EXPECT_EQ(opened->count, 0);
  // The text is valid and would change the masks of an open device, so the empty list of puts
  // shows that being closed is what stops it.
  lines->text = "DO5";
  Trigger(lj, LJ::IN_APPLY_LINES);
  EXPECT_TRUE(driver.puts.empty()) << "configuration acts only while opened";
  lj->OnTick();
  EXPECT_EQ(opened->count, 0);
}

TEST_F(LabJackBench, LineTextSetsMasksChannelsAndPinTypes) {
  LJ* lj = OpenLV();
  // Drops the pin reset sent on opening, so that the single put counted below comes from the line
  // text.
  driver.puts.clear();
  lines->text = "AI0-SE,AI1-VR,DI4,DO5";
  Trigger(lj, LJ::IN_APPLY_LINES);
  CLabJackU3& d = lj->GetDevice();
  // AI0 and AI1 set bits 0 and 1, which makes 3. DO5 takes bit 5 out of the input mask; lines the
  // text does not name remain inputs.
  EXPECT_EQ(d.GetAnalogMask(), 3u);
  EXPECT_EQ(d.GetInputMask(), CLabJackU3::kAllLines & ~(1u << 5));
  // The suffix picks the negative channel: SE gives 31 and VR gives 30.
  EXPECT_EQ(d.GetNegativeChannels()[0], 31);
  EXPECT_EQ(d.GetNegativeChannels()[1], 30);
  ASSERT_EQ(driver.puts.size(), 1u);
  EXPECT_EQ(driver.puts[0].ioType, 2015);
  EXPECT_EQ(driver.puts[0].value, 3.0);
  EXPECT_EQ(driver.puts[0].x1, 16);
  EXPECT_EQ(InType(lj, 5), 15);
  EXPECT_EQ(OutType(lj, 5), 50);
  EXPECT_EQ(InType(lj, 4), 50);
  EXPECT_EQ(OutType(lj, 4), 15);
  EXPECT_EQ(OutType(lj, 0), 2);
  EXPECT_EQ(OutType(lj, 1), 2);
  EXPECT_EQ(InType(lj, 0), 49);

  // Only an active output pin writes its line.
  CValue* line5 = Feed(lj, LJ::IN_FIRST_LINE + 5);
  line5->flag = true;
  Trigger(lj, LJ::IN_FIRST_LINE + 5);
  Trigger(lj, LJ::IN_FIRST_LINE + 4);
  ASSERT_EQ(driver.dos.size(), 1u);
  EXPECT_EQ(driver.dos[0], std::make_pair(5L, 1L));

  // Empty text returns the LV component to its default: no analogue line and every line an input.
  lines->text = "";
  Trigger(lj, LJ::IN_APPLY_LINES);
  EXPECT_EQ(d.GetAnalogMask(), 0u);
  EXPECT_EQ(d.GetInputMask(), CLabJackU3::kAllLines);

  // Items out of range and malformed items change nothing and do not crash.
  driver.puts.clear();
  lines->text = "AI16,D,DI99,X,DO-3,AI99-SE";
  // "AI99-SE" is limited to line 15: a change, so the masks are sent once.
  Trigger(lj, LJ::IN_APPLY_LINES);
  ASSERT_EQ(driver.puts.size(), 1u);
  // 99 is held to 15, the last line that can be analogue, which sets bit 15 alone. The other
  // items, DO-3 among them, leave every line an input.
  EXPECT_EQ(d.GetAnalogMask(), 1u << 15);
  EXPECT_EQ(d.GetInputMask(), CLabJackU3::kAllLines);
}

TEST_F(LabJackBench, EmptyLineTextRestoresTheHighVoltageDefault) {
  LJ* lj = Create<CInstLabJack>(1013);
  Trigger(lj, LJ::IN_OPEN);
  lines->text = "DI2";
  Trigger(lj, LJ::IN_APPLY_LINES);
  // The default mask 15 loses bit 2 through DI2: 15 - 4 = 11.
  EXPECT_EQ(lj->GetDevice().GetAnalogMask(), 11u);
  lines->text = "";
  Trigger(lj, LJ::IN_APPLY_LINES);
  EXPECT_EQ(lj->GetDevice().GetAnalogMask(), 15u);
  // The high-voltage U3's digital-output inputs start at line 4.
  lines->text = "DO6";
  Trigger(lj, LJ::IN_APPLY_LINES);
  EXPECT_EQ(lj->GetInput(LJ::IN_FIRST_LINE + 2)->GetType(), 15);
}

TEST_F(LabJackBench, DacVoltagesAreLimitedToTheRange) {
  LJ* lj = OpenLV();
  // Opening has already written both DACs; those entries would upset the count.
  driver.dacs.clear();
  dac[0]->value = 7;
  dac[1]->value = -1;
  Trigger(lj, LJ::IN_DAC0);
  Trigger(lj, LJ::IN_DAC1);
  ASSERT_EQ(driver.dacs.size(), 2u);
  // 7 V is cut to 5 and -1 V raised to 0 by the clamp in WriteDac.
  EXPECT_EQ(driver.dacs[0], std::make_pair(0L, 5.0));
  EXPECT_EQ(driver.dacs[1], std::make_pair(1L, 0.0));
}

TEST_F(LabJackBench, TimerTextConfiguresTimersAndCounters) {
  LJ* lj = OpenLV();
  // The text, counter count and offset go in; the rest is what the driver must receive. `offset`
  // is the value asked for and `offset_` the value sent after limiting.
  struct Case {
    const char* text;
    int counters, offset;
    long t0, t1, c0, c1, offset_, clockBase, divisor, mode0, mode1;
    double v0, v1;
  };
  // The first row's divisor 10 leaves only counter 1, though two are asked for. Offsets 9 and 3
  // arrive as 8 and 4. Timers are enabled by the modes given, not by the leading number:
  // "2,4,PWM16,100" starts one and "2,4" none. The last row asks for 5 counters and gets two, and
  // its value "x" reads as 0.
  const Case cases[] = {
      {"2,48/10,PWM8,32768,FIRMCOUNTERDEBOUNCE,5", 2, 4, 1, 1, 0, 1, 4, 26, 10, 1, 6, 32768, 5},
      {"2,4,PWM16,100", 0, 9, 1, 0, 0, 0, 8, 20, 0, 0, 0, 100, 0},
      {"2,4", 0, 3, 0, 0, 0, 0, 4, 20, 0, 0, 0, 0, 0},
      {"-1", 1, 4, 0, 0, 1, 0, 4, 20, 0, 0, 0, 0, 0},
      {"1,12,QUAD,x", 5, 4, 1, 0, 1, 1, 4, 21, 0, 8, 0, 0, 0},
  };
  // All rows run on one component, so each application must fully replace the settings left by the
  // row before.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    timers->text = c.text;
    counters->number = c.counters;
    offset->number = c.offset;
    Trigger(lj, LJ::IN_APPLY_TIMERS);
    const FakeDriver::TcConfig& t = driver.tc;
    EXPECT_EQ(std::vector<long>({t.t0, t.t1, t.c0, t.c1, t.offset, t.clockBase, t.divisor, t.mode0, t.mode1}),
              std::vector<long>({c.t0, c.t1, c.c0, c.c1, c.offset_, c.clockBase, c.divisor, c.mode0, c.mode1}));
    EXPECT_EQ(t.value0, c.v0);
    EXPECT_EQ(t.value1, c.v1);
  }
}

TEST_F(LabJackBench, TimerLinesAreRetypedLabelledAndReset) {
  LJ* lj = OpenLV();
  timers->text = "2,48/10,PWM8,32768,FIRMCOUNTERDEBOUNCE,5";
  counters->number = 2;
  offset->number = 4;
  Trigger(lj, LJ::IN_APPLY_TIMERS);
  for (int line : {4, 5, 6}) EXPECT_EQ(OutType(lj, line), 3) << line;
  EXPECT_EQ(OutType(lj, 7), 15);
  EXPECT_EQ(lj->GetOutput(LJ::OUT_FIRST_LINE + 4)->GetLabel().str(), "TIM0");
  EXPECT_EQ(lj->GetOutput(LJ::OUT_FIRST_LINE + 5)->GetLabel().str(), "TIM1");
  EXPECT_EQ(lj->GetOutput(LJ::OUT_FIRST_LINE + 6)->GetLabel().str(), "CTR1");

  driver.counterValues[1] = 42;
  CWatch* counter = Watch(lj, LJ::OUT_FIRST_LINE + 6);
  // The number 3 ends up as the third of the four reset flags, counter 0. It is only noted here
  // and goes out with the next tick's read.
  reset->number = 3;
  Trigger(lj, LJ::IN_RESET);
  lj->OnTick();
  ASSERT_EQ(driver.resets.size(), 1u);
  EXPECT_EQ(driver.resets[0], std::vector<long>({0, 0, 1, 0}));
  EXPECT_EQ(counter->count, 1);
  EXPECT_EQ(lj->R2L_GetInt(0, LJ::OUT_FIRST_LINE + 6), 42);
  lj->OnTick();
  EXPECT_EQ(driver.resets[1], std::vector<long>({0, 0, 0, 0})) << "a reset is sent once";
  // The reading is still 42, so the second tick must not fire the output again.
  EXPECT_EQ(counter->count, 1);

  // With no timers and no counters the lines lose their labels.
  timers->text = "";
  counters->number = 0;
  Trigger(lj, LJ::IN_APPLY_TIMERS);
  EXPECT_EQ(lj->GetOutput(LJ::OUT_FIRST_LINE + 4)->GetLabel().str(), "");
}

TEST_F(LabJackBench, TickFiresChangedOutputsOnce) {
  LJ* lj = OpenLV();
  lines->text = "AI0-SE";
  Trigger(lj, LJ::IN_APPLY_LINES);
  std::vector<CWatch*> watches;
  // Watches every output, so that one firing without a change is caught as well as one that fails
  // to fire.
  for (int out = 0; out < lj->GetOutputCount(); ++out) watches.push_back(Watch(lj, out));
  driver.results[0] = 1.25;
  driver.results[4] = 1.0;
  driver.kelvin = 300;
  lj->OnTick();
  for (int out = 0; out < lj->GetOutputCount(); ++out) {
    const bool expected = out == LJ::OUT_TEMPERATURE || out == LJ::OUT_FIRST_LINE || out == LJ::OUT_FIRST_LINE + 4;
    EXPECT_EQ(watches[(size_t)out]->count, expected ? 1 : 0) << out;
  }
  // 300 K less the whole-degree offset 273 gives exactly 27.
  EXPECT_EQ(lj->R2L_GetFloat(0, LJ::OUT_TEMPERATURE), 27.0f);
  EXPECT_EQ(lj->R2L_GetFloat(0, LJ::OUT_FIRST_LINE), 1.25f);
  EXPECT_TRUE(lj->R2L_GetBoolean(0, LJ::OUT_FIRST_LINE + 4));
  EXPECT_FALSE(lj->R2L_GetBoolean(0, LJ::OUT_FIRST_LINE + 5));

  lj->OnTick();
  int total = 0;
  for (CWatch* w : watches) total += w->count;
  // The counts run on from the first tick, so 3 means the second added none.
  EXPECT_EQ(total, 3) << "an unchanged tick fires nothing";

  // Taking the component out of the schematic also closes its device.
  lj->Detach(nullptr);
  EXPECT_FALSE(lj->IsOpened());
}

TEST_F(LabJackBench, MissingLibraryWarnsOnceAndDoesNothing) {
  // An empty path replaces the fake library set by the bench, so the check fails.
  qm::OverrideLibraryCheck(LibraryCheck::LabJack, "");
  // The warning is shown once per process until reset, so an earlier one must not swallow the
  // message expected here.
  qm::ResetLibraryCheckWarnings();
  qm::MessageBoxRecorder boxes;
  LJ* a = Create<CInstLabJack>(1013);
  LJ* b = Create<CInstLabJackLV>(1014);
  for (LJ* lj : {a, b}) Trigger(lj, LJ::IN_OPEN);
  // Two components of different types are opened, yet they share one message.
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], GetLibraryCheckMessage(LibraryCheck::LabJack));
  EXPECT_EQ(GetLibraryCheckMessageId(LibraryCheck::LabJack), 11211);
  // The recorded device type is still its initial 0, where an open would have left 3: the driver
  // was never called.
  EXPECT_EQ(std::get<0>(driver.openArgs), 0L);
  EXPECT_FALSE(a->IsOpened() || b->IsOpened());
}

TEST_F(LabJackBench, CountsAsAnIOComponent) {
  const int before = Engine()->GetIOComponentCount();
  // Making the component already counts it; Detach and Attach then move the count by one each.
  LJ* lj = Create<CInstLabJackLV>(1014);
  EXPECT_EQ(Engine()->GetIOComponentCount(), before + 1);
  lj->Detach(nullptr);
  EXPECT_EQ(Engine()->GetIOComponentCount(), before);
  lj->Attach(nullptr);
  EXPECT_EQ(Engine()->GetIOComponentCount(), before + 1);
}


// The line numbers drawn at zoom 10 into a bitmap: text beside every line row, two
// digits reaching further than one.
class LabJackDrawing : public LabJackBench {
 protected:
  // Drawing needs GDI+ started before the bitmap is made. Clearing to 0 leaves every pixel fully
  // transparent, which Painted relies on.
  void SetUp() override {
    SetRunMode(RUNMODE_AUTHORING);
    StartupGdiplus();
    ASSERT_TRUE(IsGdiplusStarted());
    canvas = std::make_unique<Gdiplus::Bitmap>(400, 800, Gdiplus::PixelFormat32bppARGB);
    graphics = std::make_unique<Gdiplus::Graphics>(canvas.get());
    graphics->Clear(0);
  }
  void TearDown() override {
    // The graphics object draws on the bitmap, so it goes first.
    graphics.reset();
    canvas.reset();
  }
  // Counts the pixels that are no longer 0 in a rectangle given in pixels, cut to the bitmap; the
  // right and bottom edges are not included.
  int Painted(float x0, float y0, float x1, float y1) const {
    int n = 0;
    for (int y = std::max(0, (int)y0); y < std::min((int)canvas->GetHeight(), (int)y1); ++y)
      for (int x = std::max(0, (int)x0); x < std::min((int)canvas->GetWidth(), (int)x1); ++x) {
        Gdiplus::ARGB c = 0;
        canvas->GetPixel(x, y, &c);
        n += c != 0;
      }
    return n;
  }
  std::unique_ptr<Gdiplus::Bitmap> canvas;
  std::unique_ptr<Gdiplus::Graphics> graphics;
};

TEST_F(LabJackDrawing, LineNumbersStandBesideTheirRows) {
  LJ* lj = Create<CInstLabJackLV>(1014);
  constexpr float kZoom = 10;
  // Drawn away from the origin: the body's place moves the numbers with it.
  constexpr float kAtX = 10;
  lj->DrawBody(graphics->Native(), CPointF{kAtX, 0}, kZoom, nullptr, 0);
  for (int n = 0; n < CLabJackU3::kLines; ++n) {
    SCOPED_TRACE(n);
    const CPointF pin = lj->GetOutput(LJ::OUT_FIRST_LINE + n)->GetPosition();
    // The pin's place relative to the component, moved by the offset given to DrawBody; y needs
    // none because the body is drawn at 0.
    const float x = kAtX + pin.x - (float)lj->GetX(), y = pin.y - (float)lj->GetY();
    // The strip runs from 3 to 0.5 units left of the pin and 0.8 either side of its row, at zoom
    // 10 a patch of 25 by 16 pixels. It stops short of the pin so that the pin itself is not
    // counted.
    EXPECT_GT(Painted((x - 3) * kZoom, (y - 0.8f) * kZoom, (x - 0.5f) * kZoom, (y + 0.8f) * kZoom), 0);
  }
  // One digit for line 7, two for line 17: the wider number reaches further left.
  auto leftmost = [&](int n) {
    const CPointF pin = lj->GetOutput(LJ::OUT_FIRST_LINE + n)->GetPosition();
    const float x = kAtX + pin.x - (float)lj->GetX(), y = pin.y - (float)lj->GetY();
    // Tries one-pixel columns from the left and answers the first with paint.
    for (float px = (x - 3) * kZoom; px < (x - 0.5f) * kZoom; px += 1)
      if (Painted(px, (y - 0.8f) * kZoom, px + 1, (y + 0.8f) * kZoom)) return px;
    return 1e9f;
  };
  EXPECT_LT(leftmost(17), leftmost(7));
}

}  // namespace
