// Shared by the routing tests: an engine whose root module holds the component under
// test, probe sources and sinks on spare type ids, and a check of the engine mutex
// from another thread.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/sync.h"

namespace qm::test {

// Spare type ids of the probes.
enum ProbeId : int { kValueSource = 760, kFloatSink = 761, kStreamSource = 762, kStreamSink = 763,
                     kTriggerSink = 764, kStringSink = 765, kIntSink = 766 };
// Pins of the value source: Int, Float, String, FloatArray, Trigger.
enum SourceOut : int { kOutInt = 0, kOutFloat = 1, kOutString = 2, kOutFloatArray = 3, kOutTrigger = 4 };

// Whether the calling thread holds the global engine mutex that another thread
// cannot take.
inline bool EngineMutexHeld() {
  bool taken = false;
  std::thread other([&] {
    taken = GetGlobalEngineMutex().TryLock();
    if (taken) GetGlobalEngineMutex().Unlock();
  });
  other.join();
  return !taken;
}

// A stream source at a fixed data place; a stream sink recording rebinding.
class StreamProbe : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  int offset = 1000;
  std::vector<std::string> events;
  bool relinkLocked = false;
  int R2L_GetOffset(int, int) override { return offset; }
  void L2R_OffsetChange(int pass, CInst*, int) override { events.push_back("offset"); }
  void L2R_ReLink(int stamp, int in) override {
    events.push_back("relink");
    relinkLocked = EngineMutexHeld();
  }
};

class RoutingTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    m_bench = std::make_unique<Bench>();
    MakeTypeDef(kValueSource, {}, {{CT_INT, 4}, {CT_FLOAT, 4}, {CT_STRING, 4}, {CT_FLOATARRAY, 4}, {CT_TRIGGER, 4}});
    MakeTypeDef(kFloatSink, {CT_FLOAT}, {});
    MakeTypeDef(kStreamSource, {}, {{CT_MONO, 4}});
    MakeTypeDef(kStreamSink, {CT_MONO}, {});
    MakeTypeDef(kTriggerSink, {CT_TRIGGER}, {});
    MakeTypeDef(kStringSink, {CT_STRING}, {});
    MakeTypeDef(kIntSink, {CT_INT}, {});
  }
  CInstCustom* Root() { return m_bench->module; }
  template <class T = ProbeInst>
  T* Probe(int id) { return m_bench->Add<T>(id); }
  template <class T>
  T* Component(int typeId) { return Make<T>(typeId, Root()); }
  CLink* Link(CInst* from, int out, CInst* to, int in) { return m_bench->Link(from, out, to, in); }
  int Stamp() { return m_bench->engine->NextStamp(); }
  CSynth* Engine() { return m_bench->engine.get(); }

  // Made once the catalogue is in place.
  std::unique_ptr<Bench> m_bench;
};

}  // namespace qm::test
