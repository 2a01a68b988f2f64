/*
 * Checks what must still hold when one side of a link goes away: a sound process, the output pins
 * and code objects tied to it, or a memory buffer with listeners. Listeners register with the
 * process or buffer and are called back when it is deleted, detached or released, so the tests
 * mostly build a link, end one side and look at the other. The process also carries an init plan,
 * and a table of changes shows which of them make it unfit for replay. The last test turns raw
 * bytes into MIDI messages and compares their lengths.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "asm/CCompiledCode.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/MemBuffer.h"
#include "engine/tests/EngineTestKit.h"

using namespace qm::test;

namespace {

// Keeps one entry per call, so a listener told twice shows as a size of 2. The pointers may be
// stale after a delete; the tests only count them.
struct Listener : IRemoveListener<CMonoSoundProcess> {
  std::vector<CMonoSoundProcess*> told;
  void OnRemove(CMonoSoundProcess* p) override { told.push_back(p); }
};

TEST(SoundProcess, BlockIsAlignedAndZeroed) {
  CMonoSoundProcess process(nullptr, 100);
  ASSERT_NE(process.GetData(), nullptr);
  // The size asked for is reported as it is: 100 is not rounded up to 112, the next multiple of
  // 16.
  EXPECT_EQ(process.GetDataSize(), 100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(process.GetData()) % 16, 0u);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(process.GetData()[i], 0);
}

TEST(SoundProcess, GoingAwayTellsListenersUnlessTheEngineCloses) {
  struct Row {
    const char* name;
    bool closing;
    bool told;
  } rows[] = {{"open engine", false, true}, {"closing engine", true, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CSynth engine;
    Listener a, b;
    CCompiledCode code;
    auto* process = new CMonoSoundProcess(&engine, 64);
    process->AddInitialised(&a);
    // Added twice on purpose: a must still be told only once.
    process->AddInitialised(&a);
    process->AddInitialised(&b);
    EXPECT_TRUE(code.AddSoundProcess(process));
    // AddSoundProcess has already entered the code object on the process's side too, so adding it
    // again is refused as a duplicate.
    EXPECT_FALSE(process->AddCodeObject(&code));
    engine.GetLoadState().m_closing = row.closing;
    delete process;
    EXPECT_EQ(a.told.size(), row.told ? 1u : 0u);
    EXPECT_EQ(b.told.size(), row.told ? 1u : 0u);
    // Code objects always drop the process.
    EXPECT_TRUE(code.SoundProcesses().empty());
    // Put back before the engine is destroyed at the end of the row, so its destructor does not
    // see the closing flag.
    engine.GetLoadState().m_closing = false;
  }
}

TEST(SoundProcess, DetachAllKeepsTheBlock) {
  CSynth engine;
  Listener a;
  CMonoSoundProcess process(&engine, 32);
  process.AddInitialised(&a);
  process.GetData()[3] = 7;
  process.DetachAll();
  EXPECT_EQ(a.told.size(), 1u);
  EXPECT_TRUE(process.GetInitialised().empty());
  EXPECT_EQ(process.GetData()[3], 7);
}

TEST(SoundProcess, OutputForgetsAProcessThatGoes) {
  MakeTypeDef(740, {}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* inst = bench.Add(740);
  CConnectorOut* out = inst->GetOutput(0);
  auto* process = new CMonoSoundProcess(bench.engine.get(), 64);
  out->m_constant = std::make_unique<CConnectorOut::ConstantRecord>();
  out->m_constant->process = process;
  // The link has two halves: the record's pointer and this registration, through which the delete
  // below clears that pointer.
  process->AddInitialised(out);
  delete process;
  EXPECT_EQ(out->m_constant->process, nullptr);

  // A pin that goes first leaves the process, which then tells nobody.
  process = new CMonoSoundProcess(bench.engine.get(), 64);
  out->m_constant->process = process;
  process->AddInitialised(out);
  // The pin's component was added last, so this takes it off the module's list before the delete
  // and leaves no dangling child.
  bench.module->GetContents()->m_children.pop_back();
  delete inst;
  EXPECT_TRUE(process->GetInitialised().empty());
  delete process;
}

// A renewal repeats the plan of the last walk only while the process holds what that
// walk found: code that joins outside a walk, code that leaves, a component that goes
// and a walk cut short each send the renewal back to walking.
TEST(SoundProcess, APlanIsReplayableOnlyWhileItsWalkStillHolds) {
  enum class EChange { kNone, kJoinInTheWalk, kJoinOutside, kJoinInAWalkOfNoRecord, kLeave, kComponentGone, kCutShort };
  const struct Row {
    const char* name;
    EChange change;
    bool replayable;
  } rows[] = {{"nothing changed", EChange::kNone, true},
              {"code joined while the end points were walked", EChange::kJoinInTheWalk, true},
              {"code joined outside a walk", EChange::kJoinOutside, false},
              {"code joined in a walk that records nothing", EChange::kJoinInAWalkOfNoRecord, false},
              {"code left", EChange::kLeave, false},
              {"a component went", EChange::kComponentGone, false},
              {"the walk was cut short", EChange::kCutShort, false}};
  MakeTypeDef(740, {}, {{CT_FLOAT}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench;
    CCompiledCode walked, other;
    CMonoSoundProcess process(bench.engine.get(), 64);
    try {
      CInitPlan::CWalk walk(process.GetInitPlan(), true);
      EXPECT_TRUE(walked.AddSoundProcess(&process));
      if (row.change == EChange::kCutShort) throw std::runtime_error("cut short");
      // Marks the steps as complete. The throw above skips it, so the walk is destroyed unfinished
      // and its plan must not be replayed. Code that joins after this call, but while the walk
      // object lives, still counts as part of the walk.
      walk.EndSteps();
      if (row.change == EChange::kJoinInTheWalk) {
        EXPECT_TRUE(other.AddSoundProcess(&process));
      }
    } catch (const std::runtime_error&) {
    }
    if (row.change == EChange::kJoinOutside) {
      EXPECT_TRUE(other.AddSoundProcess(&process));
    }
    if (row.change == EChange::kJoinInAWalkOfNoRecord) {
      CInitPlan::CWalk walk(process.GetInitPlan(), false);
      EXPECT_TRUE(other.AddSoundProcess(&process));
      walk.EndSteps();
    }
    if (row.change == EChange::kLeave) walked.DetachAllUsers();
    // This component is never linked to the process here, yet its deletion alone must make the
    // plan unfit.
    if (row.change == EChange::kComponentGone) {
      ProbeInst* inst = bench.Add(740);
      bench.module->GetContents()->m_children.pop_back();
      delete inst;
    }
    EXPECT_EQ(process.GetInitPlan().IsReplayable(), row.replayable);
  }
}

struct BufferListener : IRemoveListener<MemBuffer> {
  BufferListener(std::vector<int>* order, int id) : order(order), id(id) {}
  std::vector<int>* order;
  int id;
  void OnRemove(MemBuffer*) override { order->push_back(id); }
};

TEST(MemBuffer, ReleaseTellsListenersInOrder) {
  float samples[8] = {};
  MemBuffer buffer(samples, sizeof(samples), 2);
  std::vector<int> order;
  BufferListener one(&order, 1), two(&order, 2);
  // Added as 2, then 1, so the expected order follows registration and not the ids.
  buffer.AddListener(&two);
  buffer.AddListener(&one);
  buffer.Release();
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_TRUE(buffer.m_listeners.empty());
  // The length outlives the release: 8 floats of 4 bytes.
  EXPECT_EQ(buffer.m_byteLength, 32);
}

TEST(MidiMessage, LengthRule) {
  struct Row {
    const char* name;
    std::vector<BYTE> bytes;
    std::vector<BYTE> expected;
  } rows[] = {
      {"note on", {0x90, 60, 100, 0}, {0x90, 60, 100}},
      {"program change", {0xC3, 5, 0}, {0xC3, 5}},
      {"lone status keeps its length", {0x90}, {0x90, 0, 0}},
      {"running status", {0x40, 1}, {}},
      {"sysex to its end", {0xF0, 1, 2, 0xF7, 9}, {0xF0, 1, 2, 0xF7}},
      {"undefined system", {0xF4, 1}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first byte decides the length: 0x90 takes 3 bytes, so a fourth is cut and missing ones
    // become 0, while 0xC3 takes 2. A first byte below 0x80 gives an empty message.
    CMidiMessage m = CMidiMessage::FromBytes(row.bytes.data(), (uint32_t)row.bytes.size());
    std::vector<BYTE> got(m.GetBytes(), m.GetBytes() + m.GetLength());
    EXPECT_EQ(got, row.expected);
  }
  // 0xE5 splits into status 0xE0 and channel 5, counted from 0.
  CMidiMessage bend = CMidiMessage::FromShortMessage(0xE5, 0x10, 0x20);
  EXPECT_EQ(bend.GetStatus(), 0xE0);
  EXPECT_EQ(bend.GetChannel(), 5);
  EXPECT_EQ(bend.GetData2(), 0x20);
  EXPECT_TRUE(CMidiMessage::FromShortMessage(0x7F, 1, 1).IsEmpty());
}

}  // namespace
