// The hosts' threads against the user-interface side: drivers stopped while their
// thread renders, a hundred start and stop cycles, a busy engine answered with
// counted silence, and blocks that never allocate. Also run under the thread and
// address sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/root/CSynth.h"
#include "engine/tests/CountingAllocator.h"
#include "stream/audio/tests/AudioTestRig.h"
#include "stream/audio/tests/WaitUntil.h"

using namespace qm;
using namespace qm::test;

namespace {

using AudioThreads = AudioRig;

// A driver, an input feeding an output, rendering on the driver's own thread.
struct PacedPath {
  CInstStreamAsioIn* in;
  CInstStreamAsioOut* out;
};

// Returns with the driver already started by the input component and both channels linked through.
// The rebuild comes after the links so that the running sound includes them. A block of 64 frames
// at 48 kHz lasts about 1.3 ms.
PacedPath MakePacedPath(AudioRig& rig) {
  AsioOfflineConfig c = FloatDriver("Paced", 2, 2, 64);
  c.paced = true;
  c.rate = 48000;
  rig.UseAsio({c});
  PacedPath p{rig.Make<CInstStreamAsioIn>(158), rig.Make<CInstStreamAsioOut>(160)};
  p.in->ToggleOption(0);
  rig.bench->Link(p.in, 0, p.out, 0);
  rig.bench->Link(p.in, 1, p.out, 1);
  rig.Engine()->RebuildSound();
  return p;
}

TEST_F(AudioThreads, StoppingWhileTheDriverThreadRendersReturns) {
  PacedPath p = MakePacedPath(*this);
  ASSERT_EQ(GetAudioDriverState(), 2);
  // The wait counts from here, so five blocks must be rendered after the path is complete.
  const int first = AsioGetBlockCount();
  ASSERT_TRUE(WaitUntil([&] { return AsioGetBlockCount() - first >= 5; }));
  // Even with the engine mutex held by the stopping thread the driver's thread never
  // waits for it, so the stop cannot meet it in a wait.
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    p.in->ToggleOption(0);
  }
  EXPECT_EQ(GetAudioDriverState(), 0);
  EXPECT_FALSE(AsioIsOpen());
}

TEST_F(AudioThreads, AHundredStartsAndStopsWhileRendering) {
  PacedPath p = MakePacedPath(*this);
  // The helper started the driver through the input; this stops it again, so that in the loop the
  // output component alone starts and stops it.
  p.in->ToggleOption(0);
  for (int cycle = 0; cycle < 100; ++cycle) {
    p.out->ToggleOption(0);
    ASSERT_EQ(GetAudioDriverState(), 2) << cycle;
    // One more block proves that the driver's thread is rendering in this cycle before the stop
    // arrives.
    const int first = AsioGetBlockCount();
    ASSERT_TRUE(WaitUntil([&] { return AsioGetBlockCount() > first; })) << cycle;
    p.out->ToggleOption(0);
    ASSERT_EQ(GetAudioDriverState(), 0) << cycle;
  }
}

TEST_F(AudioThreads, ABusyEngineGivesACountedSilentBlock) {
  UseAsio({FloatDriver("Offline", 2, 2, 64)});
  auto* in = Make<CInstStreamAsioIn>(158);
  auto* out = Make<CInstStreamAsioOut>(160);
  in->ToggleOption(0);
  bench->Link(in, 0, out, 0);
  Engine()->RebuildSound();
  CAsioOfflineDriver* d = AsioDriver();
  // Both halves of the first input channel are filled, so a block finds 0.5 whichever half it
  // reads.
  for (int half = 0; half < 2; ++half) {
    auto* left = static_cast<float*>(d->GetBuffer(0, half));
    for (int n = 0; n < 64; ++n) left[n] = 0.5f;
  }
  // The first flag tells the test that the mutex is taken, the second lets the other thread give
  // it back. Pumping before the first is set could find the engine free and count no busy block.
  std::atomic<bool> held{false}, release{false};
  std::thread ui([&] {
    CSingleLock lock(&GetGlobalEngineMutex());
    held = true;
    while (!release) std::this_thread::yield();
  });
  while (!held) std::this_thread::yield();
  const int busy = AsioGetBusyBlockCount();
  d->Pump(1);
  release = true;
  ui.join();
  EXPECT_EQ(AsioGetBusyBlockCount(), busy + 1);
  // Buffers 0 and 1 are the inputs, so 2 is the first output. Its input still holds 0.5, so a zero
  // here means silence was written in place of the engine's sound.
  EXPECT_EQ(static_cast<const float*>(d->GetBuffer(2, d->GetLastHalf()))[10], 0.0f);
  // With the mutex free again the very next block passes the input through: the busy block leaves
  // nothing behind.
  d->Pump(1);
  EXPECT_EQ(static_cast<const float*>(d->GetBuffer(2, d->GetLastHalf()))[10], 0.5f);
}

TEST_F(AudioThreads, BlocksOfBothHostsAllocateNothing) {
  UseAsio({FloatDriver("Offline", 2, 2, 64)});
  UseDs({{"Speakers", true}}, {{"Microphone", true}});
  auto* in = Make<CInstStreamAsioIn>(158);
  auto* out = Make<CInstStreamAsioOut>(160);
  in->ToggleOption(0);
  bench->Link(in, 0, out, 0);
  Engine()->RebuildSound();
  // Whatever the first blocks allocate once falls outside the count.
  AsioDriver()->Pump(2);  // warm
  size_t calls = 0;
  {
    // The counter lives only around the pumped blocks, and its result is copied out before the
    // check, so that the test's own allocations are not counted.
    CCountAllocations count;
    AsioDriver()->Pump(8);
    calls = count.Calls();
  }
  EXPECT_EQ(calls, 0u);
  auto* dsIn = Make<CInstStreamDirectSoundIn>(552);
  auto* dsOut = Make<CInstStreamDirectSoundOut>(169);
  bench->Link(dsIn, 0, dsOut, 0);
  // The output's toggle alone opens the ring-buffer host, shown by state 1 where the low-latency
  // host gives 2.
  dsOut->ToggleOption(0);
  ASSERT_EQ(GetAudioDriverState(), 1);
  ds->Pump(2);
  {
    CCountAllocations count;
    ds->Pump(8);
    calls = count.Calls();
  }
  EXPECT_EQ(calls, 0u);
}

TEST_F(AudioThreads, RingBufferStartsAndStopsWhileItsTimerRuns) {
  UseDs({{"Speakers", true}}, {{"Microphone", true}});
  // Nothing in this case pumps the device; the frames come from the backend's own timer.
  ds->SetPaced(true);
  auto* out = Make<CInstStreamDirectSoundOut>(169);
  TemplateStream* source = Constant(0.25f);
  bench->Link(source, 0, out, 0);
  for (int cycle = 0; cycle < 10; ++cycle) {
    out->ToggleOption(0);
    ASSERT_EQ(GetAudioDriverState(), 1) << cycle;
    // A counter above zero shows that the timer has served the stream at least once, so the stop
    // below meets a running timer.
    ASSERT_TRUE(WaitUntil([] {
      DsStreamInfo info;
      return DirectSoundGetStreamInfo(&info) && info.frameCounter > 0;
    })) << cycle;
    out->ToggleOption(0);
    ASSERT_EQ(GetAudioDriverState(), 0) << cycle;
    // A ring left open by one cycle would show up here and not in a later start.
    EXPECT_EQ(ds->OpenRings(), 0);
  }
}

}  // namespace
