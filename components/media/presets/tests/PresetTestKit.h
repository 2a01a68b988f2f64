// Shared by the preset tests: an offline engine with the catalogue installed, a fake
// plug-in object that records what reaches the host, and probes that feed a
// component's inputs and count its output triggers.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "engine/host/IVstPlugin.h"
#include "factory/tests/ModuleTestKit.h"

namespace qm::test {

class FakePlugin : public IVstPlugin {
 public:
  int version = 0;
  std::vector<std::pair<int, float>> automated;
  std::vector<std::pair<int, int>> edits;
  int displayUpdates = 0;
  int GetVersion() override { return version; }
  void UpdateDisplay() override { ++displayUpdates; }
  void BeginEndEdit(int index, bool begin) override { edits.push_back({index, begin ? 1 : 0}); }
  void SetParameterAutomated(int index, float value) override { automated.push_back({index, value}); }
};

class PresetTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // Probe descriptors: one output of each value type a preset pin takes, and an
    // input of each type that a preset output sends.
    MakeTypeDef(kSource, {}, {{CT_FLOAT}, {CT_INT}, {CT_BOOLEAN}, {CT_STRING}, {CT_FLOATARRAY}, {CT_TRIGGER}});
    MakeTypeDef(kSink, {CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER, CT_TRIGGER,
                        CT_TRIGGER, CT_TRIGGER},
                {});
    engine = std::make_unique<CSynth>();
    engine->GetHostConnections().m_plugin = &plugin;
    root = engine->GetRootModule();
  }
  void TearDown() override {
    engine.reset();
    ModuleTest::TearDown();
  }

  static constexpr int kSource = 760;
  static constexpr int kSink = 761;
  enum SourceOut { S_FLOAT = 0, S_INT = 1, S_BOOL = 2, S_STRING = 3, S_ARRAY = 4, S_TRIGGER = 5 };

  // A source probe linked to input `in` of the component through its output of the
  // input's type.
  ProbeInst* Feed(CInst* inst, int in) {
    auto* probe = new ProbeInst(kSource, root, nullptr);
    root->GetContents()->AddComponent(probe);
    const int type = inst->GetInput(in)->GetType();
    const int out = type == CT_FLOAT ? S_FLOAT : type == CT_INT ? S_INT : type == CT_BOOLEAN ? S_BOOL
                  : type == CT_STRING ? S_STRING : type == CT_FLOATARRAY ? S_ARRAY : S_TRIGGER;
    Connect(root, probe, out, inst, in);
    return probe;
  }
  // A sink probe whose input i counts triggers of output i (as many as given).
  ProbeInst* Watch(CInst* inst, std::vector<int> outs) {
    auto* probe = new ProbeInst(kSink, root, nullptr);
    root->GetContents()->AddComponent(probe);
    for (int out : outs) Connect(root, inst, out, probe, out);
    probe->calls.clear();  // what linking itself delivered
    return probe;
  }
  // Triggers that reached the sink, in order, as output indices.
  static std::vector<int> Fired(const ProbeInst* sink) {
    std::vector<int> pins;
    for (const auto& c : sink->calls)
      if (std::string(c.what) == "trigger") pins.push_back(c.pin);
    return pins;
  }

  // The component part of a record as the loader reads it at this version.
  static Writer RecordHead(int typeId, int version, const char* label = "p") {
    Writer w;
    w.u16(typeId);
    if (version < 121)
      w.u8(1).u8(2);
    else
      w.u16(1).u16(2);
    return w.str(label);
  }

  // Reads a record stored at this version; the reader must use every byte of it.
  std::unique_ptr<CInst> ReadWholeRecord(const Bytes& record, int version) {
    unsigned long long left = 99;
    std::unique_ptr<CInst> inst = ReadRecord(record, version, root, &left);
    EXPECT_EQ(left, 0u);
    return inst;
  }
  // Saved and read back at the current version, the record is the same bytes.
  void ExpectResavedUnchanged(CInst* inst) {
    const Bytes once = SaveRecord(inst);
    EXPECT_EQ(SaveRecord(ReadWholeRecord(once, 175).get()), once);
  }

  FakePlugin plugin;
  std::unique_ptr<CSynth> engine;
  CInstCustom* root = nullptr;
};

}  // namespace qm::test
