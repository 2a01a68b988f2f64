// Shared by the preset tests: an offline engine with the catalogue installed, a fake
// plug-in object that records what reaches the host, and probes that feed a
// component's inputs and count its output triggers.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "components/media/presets/CInstPresetFloatArray.h"
#include "components/media/presets/CInstPresetManager.h"
#include "components/media/presets/PresetValues.h"
#include "engine/host/IVstPlugin.h"
#include "engine/root/EngineListeners.h"
#include "platform/sync.h"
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

// Counts the recompiles that end a program change.
struct ChangeSpy : IPreCompileListener {
  explicit ChangeSpy(CSynth* engine) : IPreCompileListener(engine) {}
  int precompiles = 0;
  void OnPreCompile() override { ++precompiles; }
};

// A poly section that counts how often a change stops its voices (refreshes its
// process list).
struct PolySpy : IPolySection {
  int refreshes = 0;
  void RefreshProcessList() override { ++refreshes; }
  void Recompile(int stamp) override {}
  void Rebuild(int stamp) override {}
  void ReleaseFinishedVoices() override {}
};

// Whether the global engine mutex is taken: another thread tries it.
inline bool EngineMutexHeld() {
  bool held = false;
  std::thread t([&] {
    held = !GetGlobalEngineMutex().TryLock();
    if (!held) GetGlobalEngineMutex().Unlock();
  });
  t.join();
  return held;
}

// A copy of `good` after one to four random edits (a byte replaced, four bytes set to
// a huge or negative count, a byte cut out, a byte inserted), never empty.
inline std::vector<BYTE> MutatedCopy(const std::vector<BYTE>& good, std::mt19937& random) {
  // Values that make counts and lengths huge or negative.
  static const uint32_t fills[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0x0000FFFFu, 0xFFFEFFu, 0x10000u};
  std::vector<BYTE> bytes = good;
  const int edits = 1 + (int)(random() % 4);
  for (int e = 0; e < edits; ++e) {
    const size_t at = random() % bytes.size();
    switch (random() % 4) {
      case 0: bytes[at] = (BYTE)random(); break;
      case 1:
        for (int k = 0; k < 4 && at + k < bytes.size(); ++k)
          bytes[at + (size_t)k] = (BYTE)(fills[random() % std::size(fills)] >> (8 * k));
        break;
      case 2: bytes.erase(bytes.begin() + (long)at); break;
      default: bytes.insert(bytes.begin() + (long)at, (BYTE)random()); break;
    }
    if (bytes.empty()) bytes.push_back(0);
  }
  return bytes;
}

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

// A manager with the components hung on its preset output.
struct Rig {
  CInstPresetManager* manager = nullptr;
  CInstPresetFloat* f = nullptr;
  CInstPresetBool* b = nullptr;
  CInstPresetBypass* bypass = nullptr;
  CInstPresetString* s = nullptr;
  CInstPresetFloatArray* array = nullptr;
  ProbeInst* count = nullptr;
  ProbeInst* sink = nullptr;
};

// Tests over a manager with preset components hung on its preset output.
class PresetRigTest : public PresetTest {
 protected:
  using M = CInstPresetManager;
  template <class T>
  T* Hang(M* manager, int typeId, float order) {
    auto* c = Make<T>(typeId, root);
    Connect(root, manager, M::OUT_PRESETS, c, 0);
    const int orderPin = typeId == 536   ? (int)CInstPresetString::IN_ORDER
                         : typeId == 409 ? (int)CInstPresetFloatArray::IN_ORDER
                                         : (int)PV_IN_ORDER;
    Feed(c, orderPin)->floatValue = order;
    c->L2R_TriggerId(engine->NextStamp(), orderPin);
    return c;
  }
  // A manager with a float only.
  Rig FloatRig(int programs = 1) {
    Rig r;
    r.manager = Make<M>(190, root);
    r.f = Hang<CInstPresetFloat>(r.manager, 189, 0);
    SetPrograms(r, programs);
    r.sink = Watch(r.manager, {3, 6, 7, 8});
    return r;
  }
  // A manager with all five kinds, in the order float, bool, bypass, string, array.
  Rig FullRig(int programs) {
    Rig r;
    r.manager = Make<M>(190, root);
    r.f = Hang<CInstPresetFloat>(r.manager, 189, 0);
    r.b = Hang<CInstPresetBool>(r.manager, 462, 1);
    r.bypass = Hang<CInstPresetBypass>(r.manager, 463, 2);
    r.s = Hang<CInstPresetString>(r.manager, 536, 3);
    SetRunMode(RUNMODE_AUTHORING);
    r.array = Hang<CInstPresetFloatArray>(r.manager, 409, 4);
    ProbeInst* elements = Feed(r.array, CInstPresetFloatArray::IN_COUNT);
    elements->intValue = 3;
    r.array->L2R_TriggerId(engine->NextStamp(), CInstPresetFloatArray::IN_COUNT);
    SetRunMode(RUNMODE_VST3);
    SetPrograms(r, programs);
    r.manager->BuildParameterTable();
    // Distinct values in every program.
    for (int p = 0; p < programs; ++p) {
      r.manager->SelectProgram(p, true, true);
      r.manager->SetProgramName(p, FormatString("P%d", p));
      r.manager->SetParameterValue(0, 0.1f * (float)(p + 1));
      r.manager->SetParameterValue(1, (float)(p % 2));
      r.manager->SetParameterValue(3, 0.2f * (float)(p + 1));
      r.s->L2R_SetLock(false, 0);
    }
    r.manager->SelectProgram(0, true, true);
    r.sink = Watch(r.manager, {3, 6, 7, 8});
    return r;
  }
  void SetPrograms(Rig& r, int programs) {
    r.count = Feed(r.manager, M::IN_COUNT);
    r.count->intValue = programs;
    r.manager->L2R_TriggerId(engine->NextStamp(), M::IN_COUNT);
  }
  static Bytes GetChunk(M* m, bool currentOnly = false) {
    const BYTE* data = nullptr;
    const int length = m->GetChunk(data, currentOnly);
    return Bytes(data, data + length);
  }
  // What a refused chunk must leave alone: every stored value, live value and name.
  static Bytes State(const Rig& r) {
    Bytes state = GetChunk(r.manager);
    for (int i = 0; i < r.manager->GetProgramCount(); ++i) {
      CString name = r.manager->GetProgramName(i);
      state.insert(state.end(), name.GetString(), name.GetString() + name.GetLength());
    }
    return state;
  }
  // What a read from outside the host looked like from inside: the mute count when
  // output 1 fired, how often the voices were stopped and the sound recompiled, and
  // whether the engine mutex was held while the probe's value was asked (a default
  // input that a component reads with its values) and when output 2 or 3 fired.
  struct ChangeSeen {
    int muteDuring = -1;
    int stops = 0;
    int recompiles = 0;
    bool lockedWhileReading = false;
    bool lockedAtEnd = false;
  };
  ChangeSeen WatchProgramChange(ProbeInst* sink, ProbeInst* defaultInput, const std::function<void()>& read) {
    ChangeSeen seen;
    ChangeSpy spy(engine.get());
    engine->AddPreCompileListener(&spy);
    PolySpy poly;
    engine->AddVoicesToPoly(&poly);
    defaultInput->onGetFloat = [&](int, int) {
      seen.lockedWhileReading = EngineMutexHeld();
      return 0.0f;
    };
    sink->onTrigger = [&](int, int out) {
      if (out == 1) seen.muteDuring = engine->GetMuteCount();
      if (out == 2 || out == 3) seen.lockedAtEnd = EngineMutexHeld();
    };
    read();
    sink->onTrigger = nullptr;
    defaultInput->onGetFloat = nullptr;
    engine->RemovePreCompileListener(&spy);
    engine->RemoveVoicesToPoly(&poly);
    seen.stops = poly.refreshes;
    seen.recompiles = spy.precompiles;
    EXPECT_EQ(engine->GetMuteCount(), 0);
    return seen;
  }
  // The options bits shape the change: bit 0 set, no mute; bit 1, the voices run on;
  // bit 2, no recompile.
  static void ExpectShapedBy(int options, const ChangeSeen& seen) {
    EXPECT_EQ(seen.muteDuring, (options & 1) ? 0 : 1);
    EXPECT_EQ(seen.stops, (options & 2) ? 0 : 1);
    EXPECT_EQ(seen.recompiles, (options & 4) ? 0 : 1);
    EXPECT_TRUE(seen.lockedWhileReading);
    EXPECT_TRUE(seen.lockedAtEnd);
  }
  static constexpr int kOptionValues[] = {0, 1, 2, 4, 7};

  // Links another storage component's preset output to every component of the rig.
  void Share(const Rig& r, CInst* storage) {
    for (CInst* c : std::initializer_list<CInst*>{r.f, r.b, r.bypass, r.s, r.array})
      if (c) Connect(root, storage, 0, c, 0);
  }
};

}  // namespace qm::test
