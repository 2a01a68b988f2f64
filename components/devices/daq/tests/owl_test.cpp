// The OWL energy monitor component against a scripted bridge: start, the readings of a
// query text, the statuses, a read before start, a bridge that cannot be made and the
// missing-library message.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "components/devices/bases/LibraryChecks.h"
#include "components/devices/daq/CInstOWL.h"
#include "components/devices/tests/DeviceBench.h"
#include "platform/msgbox.h"

namespace {

using qm::devtest::CValue;
using qm::devtest::CWatch;

// Answers what the test scripts; a method without an answer fails.
struct Script {
  // A missing key makes the call itself fail, which is not the same as an entry of 0: that is a
  // call which succeeds and answers 0.
  std::map<std::string, int> ints;
  std::map<std::string, std::string> texts;
  // Counts the bridges handed out; a refused creation returns before the count goes up.
  int made = 0;
};

// Reads the bench's Script through a pointer at each call, so a test can change the answers
// between triggers while the component keeps the same bridge.
class ScriptedBridge : public IOwlBridge {
 public:
  explicit ScriptedBridge(Script* s) : m_s(s) {}
  bool CallInt(const char* method, int& result) override {
    auto it = m_s->ints.find(method);
    if (it == m_s->ints.end()) return false;
    result = it->second;
    return true;
  }
  bool CallText(const char* method, CString& result) override {
    auto it = m_s->texts.find(method);
    if (it == m_s->texts.end()) return false;
    result = it->second.c_str();
    return true;
  }

 private:
  Script* m_s;
};

class OwlBench : public qm::devtest::DeviceBench {
 protected:
  // The factory is in place before the component is made and reads creatable at each call, so a
  // test can still turn creation off later.
  OwlBench() {
    qm::OverrideLibraryCheck(LibraryCheck::Owl, QM_FAKE_DEVICE_LIBRARY);
    qm::devices::SetOwlBridgeFactory([this]() -> std::unique_ptr<IOwlBridge> {
      if (!creatable) return nullptr;
      ++script.made;
      return std::make_unique<ScriptedBridge>(&script);
    });
    owl = Make<CInstOWL>(1032);
    sensor = Feed(owl, CInstOWL::IN_SENSOR);
    // Watches are added in output order, so watches[OUT_STATUS] is the watch of that output.
    for (int out = 0; out < owl->GetOutputCount(); ++out) watches.push_back(Watch(owl, out));
  }
  // The factory holds a pointer to this bench, so it must be taken out before the bench goes. The
  // library override and the warnings already given would also carry over into later tests.
  ~OwlBench() override {
    qm::devices::SetOwlBridgeFactory(nullptr);
    qm::OverrideLibraryCheck(LibraryCheck::Owl, nullptr);
    qm::ResetLibraryCheckWarnings();
  }
  std::string Status() { return owl->R2L_GetString(0, CInstOWL::OUT_STATUS).str(); }
  std::vector<int> Ids() {
    // A null array and an empty one both come back as an empty vector, so the tests don't tell
    // them apart.
    IntArrayRef a = owl->R2L_GetIntArray(0, CInstOWL::OUT_IDS);
    return a ? std::vector<int>(a->begin(), a->end()) : std::vector<int>();
  }
  std::vector<float> Readings() {
    FloatArrayRef a = owl->R2L_GetFloatArray(0, CInstOWL::OUT_READINGS);
    return a ? std::vector<float>(a->begin(), a->end()) : std::vector<float>();
  }
  void ResetCounts() {
    for (CWatch* w : watches) w->count = 0;
  }

  Script script;
  bool creatable = true;
  CInstOWL* owl;
  CValue* sensor;
  std::vector<CWatch*> watches;
};

TEST_F(OwlBench, StartThenReadTheChosenSensor) {
  EXPECT_EQ(owl->GetDllDependencies(), DLL_OWL);
  script.ints["init"] = 1;
  Trigger(owl, CInstOWL::IN_START);
  EXPECT_EQ(Status(), "Started");
  EXPECT_TRUE(owl->R2L_GetBoolean(0, CInstOWL::OUT_STARTED));
  // A successful start fires each output exactly once.
  for (CWatch* w : watches) EXPECT_EQ(w->count, 1);

  script.ints["available"] = 1;
  // The text is a count followed by id and reading pairs: 2 sensors, 100 at 1.5 and 101 at 2.25.
  script.texts["query"] = "2,100,1.5,101,2.25";
  // Sensor 101 picks its own reading, 0 picks the first one in the text, and an id that isn't in
  // the text gives 0.
  struct Case {
    int sensor;
    float reading;
  } cases[] = {{101, 2.25f}, {0, 1.5f}, {7, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sensor);
    sensor->number = c.sensor;
    Trigger(owl, CInstOWL::IN_READ);
    EXPECT_EQ(Ids(), std::vector<int>({100, 101}));
    EXPECT_EQ(Readings(), std::vector<float>({1.5f, 2.25f}));
    EXPECT_EQ(Status(), "Connected - Data read successfully");
    EXPECT_EQ(owl->R2L_GetFloat(0, CInstOWL::OUT_READING), c.reading);
  }
  // One firing came from the start and one from the first read; the two later reads found the
  // connection unchanged and added none.
  EXPECT_EQ(watches[CInstOWL::OUT_STARTED]->count, 2) << "output 0 again when the connection came";

  // The count promises three sensors but the text holds one whole pair, and that pair is kept.
  script.texts["query"] = "3,100,1.5";
  Trigger(owl, CInstOWL::IN_READ);
  EXPECT_EQ(Ids(), std::vector<int>({100}));
  EXPECT_EQ(Readings(), std::vector<float>({1.5f}));

  // Malformed and short texts give what they hold and nothing more.
  for (const char* text : {"0", "", "x,y", "999999999999,1", "2,100"}) {
    SCOPED_TRACE(text);
    // "2,100" has an id without its reading, so it yields no sensor at all; the twelve-digit count
    // doesn't fit a 32-bit int.
    script.texts["query"] = text;
    Trigger(owl, CInstOWL::IN_READ);
    EXPECT_TRUE(Ids().empty());
    EXPECT_TRUE(Readings().empty());
  }
  script.texts["query"] = "0";
  Trigger(owl, CInstOWL::IN_READ);
  EXPECT_EQ(Status(), "Connected - Waiting for OWL data");

  script.ints["available"] = 0;
  Trigger(owl, CInstOWL::IN_READ);
  EXPECT_EQ(Status(), "Not Connected");
  // The start and all reads so far shared one bridge; an answer of 0 for "available" doesn't drop
  // it.
  EXPECT_EQ(script.made, 1);

  // Without the entry the call fails instead of answering 0. The status is the same in both cases,
  // so only the count of bridges below shows the difference.
  script.ints.erase("available");
  Trigger(owl, CInstOWL::IN_READ);
  EXPECT_EQ(Status(), "Not Connected") << "a failed call while started";
  script.ints["available"] = 1;
  Trigger(owl, CInstOWL::IN_READ);
  EXPECT_EQ(script.made, 2) << "a failed call drops the bridge; the next makes it again";
}

TEST_F(OwlBench, ReadBeforeStartChangesNothing) {
  Trigger(owl, CInstOWL::IN_READ);
  EXPECT_EQ(Status(), "Not Started");
  EXPECT_TRUE(Ids().empty() && Readings().empty());
  EXPECT_EQ(watches[CInstOWL::OUT_STARTED]->count, 0);
  // The refused read still fires the status, but makes no bridge.
  EXPECT_EQ(watches[CInstOWL::OUT_STATUS]->count, 1);
  EXPECT_EQ(script.made, 0);

  // Here the call to "init" succeeds but answers 0, which leaves the component not started.
  script.ints["init"] = 0;
  Trigger(owl, CInstOWL::IN_START);
  EXPECT_EQ(Status(), "Not Started");
  EXPECT_FALSE(owl->IsStarted());
}

TEST_F(OwlBench, BridgeThatCannotBeMadeShowsWhy) {
  // The library check still passes, so this reaches the factory and its null result; the same text
  // goes to the message box and the status.
  creatable = false;
  qm::MessageBoxRecorder boxes;
  Trigger(owl, CInstOWL::IN_START);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], "OWL DLLs Missing");
  EXPECT_EQ(Status(), "OWL DLLs Missing");
  EXPECT_FALSE(owl->IsStarted());
}

TEST_F(OwlBench, WithoutTheMonitorLibrariesStartWarnsOnce) {
  // Takes back the bench's override so that the check fails, and clears the warnings so that an
  // earlier one can't suppress the box expected here.
  qm::OverrideLibraryCheck(LibraryCheck::Owl, nullptr);
  qm::ResetLibraryCheckWarnings();
  qm::MessageBoxRecorder boxes;
  script.ints["init"] = 1;
  Trigger(owl, CInstOWL::IN_START);
  // The second start is refused as well, but adds no second box.
  Trigger(owl, CInstOWL::IN_START);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], GetLibraryCheckMessage(LibraryCheck::Owl));
  EXPECT_EQ(GetLibraryCheckMessageId(LibraryCheck::Owl), 11214);
  EXPECT_EQ(Status(), "Not Started");
  EXPECT_EQ(script.made, 0);
  // A start stopped by the library check fires no output, not even the status.
  for (CWatch* w : watches) EXPECT_EQ(w->count, 0);
}

}  // namespace
