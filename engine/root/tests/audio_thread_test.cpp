// The audio thread never calls the allocator: a host thread posts MIDI and timed
// events and runs blocks while the user-interface side dispatches between them;
// every allocator call on the audio thread is counted.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <semaphore>
#include <thread>
#include <vector>

#include "engine/root/AudioThreadScope.h"
#include "engine/root/TimedEventPool.h"
#include "engine/root/TimedEvents.h"
#include "engine/tests/CountingAllocator.h"
#include "engine/tests/EngineRootStandIns.h"
#include "engine/tests/SilentPluginOutput.h"

using namespace qm::test;

namespace {

enum { kInFloat = 1 };

// Counts what reaches it without keeping anything; MIDI it receives is queued for
// the user-interface side.
class CCountingSink : public CInst {
 public:
  using CInst::CInst;
  std::atomic<int> audioMidi{0}, guiMidi{0}, triggers{0};

  bool IsMidiQueued() override { return true; }
  void T_Event(CTimedEventBase* event, int in) override {
    if (in == 99)
      ++guiMidi;
    else if (event->GetKind() == TEK_MIDI)
      ++audioMidi;
  }
  void L2R_TriggerId(int, int) override { ++triggers; }
};

}  // namespace

// Issue 16: the timed-event queue allocated one event per posting on the audio thread.
TEST(AudioThread, PostingMidiAndTimedEventsForTenThousandBlocksCallsNoAllocator) {
  constexpr int kBlocks = 10000;
  constexpr int kBlockSize = 64;
  RootBench b(48000.0f);
  b.Add<CSilentPluginOutput>(kOutputId);
  auto* sink = b.Add<CCountingSink>(kProbeId);
  std::vector<float> left(kBlockSize), right(kBlockSize);
  float* outputs[2] = {left.data(), right.data()};

  std::binary_semaphore audioTurn(0), uiTurn(0);
  size_t audioCalls = 1;
  std::thread audio([&] {
    qm::test::CCountAllocations count;
    const CMidiMessage note = CMidiMessage::FromShortMessage(0x90, 60, 100);
    for (int block = 0; block < kBlocks; ++block) {
      audioTurn.acquire();
      const double now = b.engine->GetSchedulerTime();
      // MIDI for the user-interface side, as a component receiving it queues it.
      sink->ReceiveMidi(note, 2);
      // MIDI and a trigger due inside this block.
      auto* midi = new CTimedEventMIDI(sink);
      midi->m_message = note;
      midi->m_dueTime = now + 10.0 / 48000.0;
      b.engine->ScheduleEvent(midi);
      auto* trigger = new CTimedEventTrigger();
      trigger->m_targetInput = sink->GetInput(kInFloat);
      trigger->m_dueTime = now + 20.0 / 48000.0;
      b.engine->ScheduleEvent(trigger);
      b.engine->ProcessBlock(nullptr, outputs, 0, kBlockSize, 1);
      uiTurn.release();
    }
    audioCalls = count.Calls();
  });
  for (int block = 0; block < kBlocks; ++block) {
    audioTurn.release();
    uiTurn.acquire();
    b.engine->DispatchGuiEvents();
  }
  audio.join();

  EXPECT_EQ(audioCalls, 0u);
  EXPECT_EQ(sink->audioMidi.load(), kBlocks);
  EXPECT_EQ(sink->triggers.load(), kBlocks);
  EXPECT_EQ(sink->guiMidi.load(), kBlocks);
}

TEST(AudioThread, EventSlotsAreReusedAndTheUserInterfaceSideKeepsTheReserve) {
  using qm::engine::CTimedEventPool;
  RootBench b(48000.0f);
  b.Add<CSilentPluginOutput>(kOutputId);
  auto* sink = b.Add<CCountingSink>(kProbeId);
  EXPECT_GE(CTimedEventPool::FreeCount(), CTimedEventPool::kBlockReserve);
  const size_t slots = CTimedEventPool::SlotCount();
  for (int round = 0; round < 50; ++round) {
    for (int k = 0; k < 100; ++k) b.engine->ScheduleEvent(new CTimedEventMIDI(sink));
    b.Block(16);
    b.engine->DispatchGuiEvents();
  }
  EXPECT_EQ(sink->audioMidi.load(), 5000);
  EXPECT_EQ(CTimedEventPool::SlotCount(), slots);
  // Kinds larger than a slot still work, from the allocator.
  struct CLargeEvent : CTimedEventBase {
    CLargeEvent() : CTimedEventBase(nullptr, 0) {}
    char payload[2 * CTimedEventPool::kSlotSize] = {};
  };
  b.engine->ScheduleEvent(new CLargeEvent());
  b.Block(16);
  EXPECT_EQ(CTimedEventPool::SlotCount(), slots);
}

// Growing the pool links a chunk made before the spin flag is taken: the flag that an
// audio thread's Allocate spins on never covers a call of the allocator.
TEST(AudioThread, GrowingTheEventPoolCallsNoAllocatorUnderItsSpin) {
  using qm::engine::CTimedEventPool;
  qm::test::CCountAllocations count;
  count.Watch(&CTimedEventPool::IsSpinHeld);
  // Chunk after chunk, so that any list of them would have to grow too.
  for (int i = 0; i < 20; ++i) CTimedEventPool::Reserve(CTimedEventPool::FreeCount() + 1);
  EXPECT_GE(count.Calls(), 20u);
  EXPECT_EQ(count.CallsWatched(), 0u);
}

// An audio thread that finds the reserve dry gets no slot (and makes no event)
// instead of growing the pool; elsewhere the pool grows.
TEST(AudioThread, AnAudioThreadNeverGrowsTheEventPool) {
  using qm::engine::CTimedEventPool;
  std::vector<void*> taken;
  taken.reserve(CTimedEventPool::SlotCount() + 16);
  const size_t refused = CTimedEventPool::RefusedCount();
  std::thread audio([&] {
    const qm::engine::CAudioThreadScope scope;
    while (CTimedEventPool::FreeCount() > 0) taken.push_back(CTimedEventPool::Allocate(64));
    const size_t slots = CTimedEventPool::SlotCount();
    qm::test::CCountAllocations count;
    EXPECT_EQ(CTimedEventPool::Allocate(64), nullptr);
    EXPECT_EQ(new CTimedEventMIDI(nullptr), nullptr);
    EXPECT_EQ(count.Calls(), 0u);
    EXPECT_EQ(CTimedEventPool::SlotCount(), slots);
  });
  audio.join();
  EXPECT_EQ(CTimedEventPool::RefusedCount(), refused + 2);
  void* grown = CTimedEventPool::Allocate(64);
  EXPECT_NE(grown, nullptr);
  CTimedEventPool::Release(grown, 64);
  for (void* slot : taken) CTimedEventPool::Release(slot, 64);
  CTimedEventPool::Reserve();
}

// Issue 98: the block walks took a copy of the listener list outside the lock, so a
// listener unregistered and deleted on another thread could still be called, and
// the audio thread could drop the last copy of an old list and free it.
TEST(AudioThread, ListenersUnregisteredOnAnotherThreadAreNeverCalledAgain) {
  constexpr int kRounds = 3000;
  constexpr size_t kKeptAlive = 8;  // the newest stay readable, so a late call is seen
  RootBench b(48000.0f);
  b.Add<CSilentPluginOutput>(kOutputId);
  std::atomic<int> lateCalls{0}, calls{0};
  struct Listener : IBufferedInput, IStreamEndPoint {
    Listener(CSynth* e, std::atomic<int>* c, std::atomic<int>* l)
        : IBufferedInput(e), IStreamEndPoint(e), calls(c), late(l) {}
    std::atomic<bool> gone{false};
    std::atomic<int>* calls;
    std::atomic<int>* late;
    void Called() {
      ++*calls;
      if (gone.load()) ++*late;
    }
    void OnBlockStart(int) override { Called(); }
    void CompileEndPoint(int, int, uint8_t*, int&) override {}
    void AllocateEndPoint(int, int&) override {}
    void InitEndPointData(int, uint8_t*) override {}
    void OnBlockEnd(int) override { Called(); }
  };
  std::atomic<bool> done{false};
  size_t audioCalls = 1;
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> left(16), right(16);
    float* outputs[2] = {left.data(), right.data()};
    qm::test::CCountAllocations count;
    while (!done.load()) {
      b.engine->ProcessBlock(nullptr, outputs, 0, 16, 1);
      ++blocks;
    }
    audioCalls = count.Calls();
  });
  std::vector<std::unique_ptr<Listener>> kept;
  for (int round = 0; round < kRounds; ++round) {
    auto listener = std::make_unique<Listener>(b.engine.get(), &calls, &lateCalls);
    listener->IBufferedInput::Register();
    listener->IStreamEndPoint::Register();
    // A block starts with the listener in the list; the removal meets it under way.
    const int seen = blocks.load();
    while (blocks.load() == seen) std::this_thread::yield();
    listener->IBufferedInput::Unregister();
    listener->IStreamEndPoint::Unregister();
    listener->gone.store(true);
    kept.push_back(std::move(listener));
    if (kept.size() > kKeptAlive) kept.erase(kept.begin());
  }
  done.store(true);
  audio.join();
  EXPECT_GE(blocks.load(), kRounds);
  EXPECT_GT(calls.load(), 0);
  EXPECT_EQ(lateCalls.load(), 0);
  EXPECT_EQ(audioCalls, 0u);
}
