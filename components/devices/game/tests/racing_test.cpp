// The telemetry component and its formatter against a fake simulator source that the
// test feeds samples: value formats, a header that reaches past its sample, a sample
// length change, the simulator absent, a second enable, and stopping while samples
// arrive. Also run under the thread sanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>

#include "components/devices/game/CInstRacing.h"
#include "components/devices/tests/DeviceBench.h"

namespace {

using qm::devices::FormatTelemetry;
using qm::devtest::CValue;
using qm::devtest::CWatch;
using Bytes = std::vector<uint8_t>;

// Copies bytes because an offset need not be aligned for T. Nothing checks the range: offset plus
// the size of T must stay within the sample.
template <class T>
void Put(Bytes& sample, int offset, T value) {
  std::memcpy(sample.data() + offset, &value, sizeof value);
}

TEST(TelemetryText, EachTypeFormatsAsTheSimulatorsToolsShowIt) {
  Bytes s(64, 0);
  // Four bytes, so the text's closing zero is copied along.
  std::memcpy(s.data(), "Spa", 4);
  s[4] = 1;
  Put<int32_t>(s, 8, -42);
  Put<uint32_t>(s, 12, 10);
  Put<float>(s, 16, 1.0f);
  Put<float>(s, 20, 2.0f);
  Put<float>(s, 24, 3.0f);
  // The nearest double lies just above 2.345, so two decimals give 2.35.
  Put<double>(s, 32, 2.345);
  Put<float>(s, 40, 0.5f);
  // Each entry is type, byte offset, count and name. The types used are 0 text, 1 one-byte flag, 2
  // signed integer, 3 unsigned integer shown as eight hex digits, 4 float and 5 double. A count
  // above one gives a bracketed list, while for text it is the length in bytes.
  const std::vector<CTelemetryVar> vars = {
      {0, 0, 4, "Track"}, {1, 4, 1, "OnPit"}, {2, 8, 1, "Gear"}, {3, 12, 1, "Flags"},
      {4, 16, 3, "Speeds"}, {5, 32, 1, "Lap"}, {4, 40, 1, "Throttle"}};
  EXPECT_EQ(std::string(FormatTelemetry(s.data(), (int)s.size(), vars)),
            "{\r\n\"Track\"=>Spa,\r\n\"OnPit\"=>1,\r\n\"Gear\"=>-42,\r\n\"Flags\"=>0x0000000a,\r\n"
            "\"Speeds\"=>[1.00, 2.00, 3.00],\r\n\"Lap\"=>2.35,\r\n\"Throttle\"=>0.50\r\n}\r\n");
}

TEST(TelemetryText, VariablesReachingOutsideTheSampleAreLeftOut) {
  Bytes s(16, 0);
  Put<int32_t>(s, 0, 7);
  std::memset(s.data() + 8, 'x', 8);  // a text without its zero stops at the sample's end
  // An entry is kept when offset plus count times element size stays within 16: 12 + 4 = 16 fits,
  // 13 + 4 = 17 does not. The huge count guards against overflow, since 0x40000001 * 4 wraps to 4
  // in 32 bits and would seem to fit.
  const struct {
    CTelemetryVar var;
    bool kept;
  } kCases[] = {
      {{2, 0, 1, "inside"}, true},        {{2, 12, 1, "last four bytes"}, true},
      {{2, 13, 1, "one byte over"}, false}, {{4, 0, 5, "array too long"}, false},
      {{5, 12, 1, "double over"}, false},  {{2, -4, 1, "negative offset"}, false},
      {{2, 0, -1, "negative count"}, false}, {{2, 0x7FFFFFF0, 2, "huge offset"}, false},
      {{2, 0, 0x40000001, "huge count"}, false}, {{9, 0, 1, "unknown type"}, false},
      {{0, 8, 100, "text"}, false},        {{0, 8, 8, "unterminated text"}, true},
  };
  for (const auto& c : kCases) {
    const std::string text(FormatTelemetry(s.data(), (int)s.size(), {c.var}));
    EXPECT_EQ(text.find(c.var.name) != std::string::npos, c.kept) << c.var.name << ": " << text;
  }
  EXPECT_EQ(std::string(FormatTelemetry(s.data(), 16, {{0, 8, 8, "t"}})), "{\r\n\"t\"=>xxxxxxxx\r\n}\r\n");
  // Without variables the braces and the line break between them remain.
  EXPECT_EQ(std::string(FormatTelemetry(s.data(), 16, {})), "{\r\n\r\n}\r\n");
}

// The simulator as the test drives it.
struct FakeSimulator {
  // The worker thread calls the source while the test posts and checks, so the fake's methods take
  // this mutex for whatever they touch here.
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<Bytes> samples;
  std::vector<CTelemetryVar> vars;
  // Length of the sample taken last, 0 until the first one is taken.
  int length = 0;
  bool connected = true;
  int sources = 0;
  int shutdowns = 0;
};

// Only borrows the simulator, which belongs to the fixture and must outlive the worker that uses
// this source.
class FakeSource : public ITelemetrySource {
 public:
  explicit FakeSource(FakeSimulator* sim) : m_sim(sim) {}
  bool WaitForData(int timeoutMs, uint8_t* buffer, int size) override {
    std::unique_lock<std::mutex> lock(m_sim->mutex);
    // The predicate is tested before waiting, so a sample posted earlier is taken at once, and a
    // spurious wake-up does not end the wait.
    if (!m_sim->posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !m_sim->samples.empty(); }))
      return false;
    Bytes sample = std::move(m_sim->samples.front());
    m_sim->samples.pop_front();
    m_sim->length = (int)sample.size();
    // A sample is used up even when the buffer does not match its size. The caller still gets true
    // and learns the new length from GetSampleLength, so the content of that sample is lost to it.
    if (buffer && size == (int)sample.size()) std::memcpy(buffer, sample.data(), sample.size());
    return true;
  }
  int GetSampleLength() override {
    std::lock_guard<std::mutex> lock(m_sim->mutex);
    return m_sim->length;
  }
  std::vector<CTelemetryVar> GetVars() override {
    std::lock_guard<std::mutex> lock(m_sim->mutex);
    return m_sim->vars;
  }
  bool IsConnected() override {
    std::lock_guard<std::mutex> lock(m_sim->mutex);
    return m_sim->connected;
  }
  void Shutdown() override {
    std::lock_guard<std::mutex> lock(m_sim->mutex);
    ++m_sim->shutdowns;
  }

 private:
  FakeSimulator* m_sim;
};

class Racing : public qm::devtest::DeviceBench {
 protected:
  Racing() {
    qm::devices::SetTelemetrySourceFactory([this] {
      // The worker makes its source through this factory, so the count is raised under the lock.
      std::lock_guard<std::mutex> lock(m_sim.mutex);
      ++m_sim.sources;
      return std::make_unique<FakeSource>(&m_sim);
    });
    racing = Make<CInstRacing>(1090);
    enable = Feed(racing, 0);
    connected = Watch(racing, 0);
    text = Watch(racing, 1);
    // Reads the text at the moment it is announced, because a later sample replaces it.
    text->onTrigger = [this] { texts.push_back(std::string(racing->R2L_GetString(0, 1))); };
  }
  // The component goes first, while the simulator its worker uses still exists. The factory is
  // then reset because it holds a pointer to this fixture.
  ~Racing() override {
    if (racing) Delete(racing);
    qm::devices::SetTelemetrySourceFactory(nullptr);
  }
  void Enable(bool on) {
    enable->flag = on;
    Trigger(racing, 0);
  }
  void Post(Bytes sample) {
    std::lock_guard<std::mutex> lock(m_sim.mutex);
    m_sim.samples.push_back(std::move(sample));
    m_sim.posted.notify_all();
  }
  // Delivers events until n texts arrived (or a generous time is up).
  void WaitForTexts(size_t n) {
    // At most 500 rounds of 20 ms, about ten seconds. Texts are delivered by Pump on this thread,
    // so the vector needs no lock. Running out of time reports nothing here; the caller checks the
    // count.
    for (int round = 0; round < 500 && texts.size() < n; ++round) {
      CSyncEventQueue::Instance().WaitForEvents(20);
      CSyncEventQueue::Instance().Pump();
    }
  }
  // The size must be at least 4, the bytes that the integer takes.
  static Bytes IntSample(int value, int size = 4) {
    Bytes s((size_t)size, 0);
    Put<int32_t>(s, 0, value);
    return s;
  }

  FakeSimulator m_sim;
  CInstRacing* racing = nullptr;
  CValue* enable = nullptr;
  CWatch* connected = nullptr;
  CWatch* text = nullptr;
  std::vector<std::string> texts;
};

TEST_F(Racing, SamplesBecomeTextsAndALengthChangeRepeatsThePreviousText) {
  // Set before the worker exists, so no lock is needed.
  m_sim.vars = {{2, 0, 1, "Gear"}};
  Enable(true);
  Post(IntSample(1));  // sizes the buffer: the (empty) text so far
  Post(IntSample(2));
  WaitForTexts(2);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_TRUE(racing->R2L_GetBoolean(0, 0));
  // Two samples arrived but the connection is announced once, at the change.
  EXPECT_EQ(connected->count, 1);
  EXPECT_EQ(texts[0], "");
  EXPECT_EQ(texts[1], "{\r\n\"Gear\"=>2\r\n}\r\n");

  Post(IntSample(3, 8));  // longer: resized, the previous text once more
  Post(IntSample(4, 8));
  WaitForTexts(4);
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[2], texts[1]);
  EXPECT_EQ(texts[3], "{\r\n\"Gear\"=>4\r\n}\r\n");

  const auto before = std::chrono::steady_clock::now();
  Enable(false);
  // The worker looks at the stop request every 16 ms; the bound is loose for loaded machines.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3000));
  // There is no waiting in between: disabling returns only when the worker is gone.
  EXPECT_FALSE(racing->HasWorker());
  EXPECT_FALSE(racing->R2L_GetBoolean(0, 0));
  EXPECT_EQ(connected->count, 2);
  std::lock_guard<std::mutex> lock(m_sim.mutex);
  EXPECT_EQ(m_sim.shutdowns, 1);
}

// The worker finds no simulator and ends by itself. Output 0 is not even sent as false, since it
// never changed, yet the source is still shut down once.
TEST_F(Racing, WithoutTheSimulatorTheWorkerEndsAndNothingConnects) {
  m_sim.connected = false;
  Enable(true);
  for (int round = 0; round < 500 && racing->HasWorker(); ++round) {
    CSyncEventQueue::Instance().WaitForEvents(20);
    CSyncEventQueue::Instance().Pump();
  }
  EXPECT_FALSE(racing->HasWorker());
  EXPECT_FALSE(racing->R2L_GetBoolean(0, 0));
  EXPECT_EQ(connected->count, 0);
  EXPECT_EQ(std::string(racing->R2L_GetString(0, 1)), "");
  std::lock_guard<std::mutex> lock(m_sim.mutex);
  EXPECT_EQ(m_sim.shutdowns, 1);
}

// No sample has come, so output 0 is still false during the repeated enables. The component must
// therefore go by its running worker and not by the connection.
TEST_F(Racing, ASecondEnableBeforeTheFirstSampleStartsNoSecondWorker) {
  Enable(true);
  Enable(true);
  Enable(true);
  {
    // The block ends the lock before Post takes the same mutex, which would otherwise block this
    // thread for good.
    std::lock_guard<std::mutex> lock(m_sim.mutex);
    // The worker may not have made its source yet; it never makes two.
    EXPECT_LE(m_sim.sources, 1);
  }
  m_sim.vars = {{2, 0, 1, "Gear"}};
  Post(IntSample(5));
  Post(IntSample(6));
  WaitForTexts(2);
  std::lock_guard<std::mutex> lock(m_sim.mutex);
  // Two texts have come through, so the source surely exists by now and the count can be checked
  // exactly.
  EXPECT_EQ(m_sim.sources, 1);
}

TEST_F(Racing, DetachStopsAWorkerWhileSamplesKeepComing) {
  m_sim.vars = {{2, 0, 1, "Gear"}};
  Enable(true);
  // Far more samples than the three texts waited for, so the worker may still be busy when Detach
  // stops it.
  for (int i = 0; i < 50; ++i) Post(IntSample(i));
  WaitForTexts(3);
  const auto before = std::chrono::steady_clock::now();
  racing->Detach(nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(3000));
  EXPECT_FALSE(racing->HasWorker());
  EXPECT_FALSE(racing->R2L_GetBoolean(0, 0));
  // Texts still queued from the stopped worker change nothing.
  const size_t seen = texts.size();
  CSyncEventQueue::Instance().Pump();
  EXPECT_EQ(texts.size(), seen);
  EXPECT_FALSE(racing->R2L_GetBoolean(0, 0));
}

TEST_F(Racing, NameAndDescriptionAreFixed) {
  EXPECT_EQ(std::string(racing->GetName()), "iRacing");
  EXPECT_EQ(std::string(racing->GetDescription()), "Allows you to collect live data from an iRacing Simulator");
  // The component declares no library dependency, unlike the joystick list with its
  // DLL_GAME_CONTROLLERS.
  EXPECT_EQ(racing->GetDllDependencies(), 0);
}

}  // namespace
