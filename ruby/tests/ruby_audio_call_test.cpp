// Host MIDI reaching a Ruby component inside an audio block: the block hands it to
// the interpreter without allocating or waiting, and what the script outputs comes
// back later as timed events, in the order of the notes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "engine/tests/CountingAllocator.h"
#include "ruby/tests/RubyAudioKit.h"

namespace {

using namespace qm::test;

class RubyAudioCall : public RubyFlowTest {
 protected:
  // Dispatches the user-interface side until the probe has seen count floats or
  // ten seconds have passed.
  void AwaitFloats(size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (probe->floats.size() < count && std::chrono::steady_clock::now() < end) {
      Pass(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
};

TEST_F(RubyAudioCall, HostMidiIntoAScriptThatSleepsNeverHoldsTheAudioBlocks) {
  bench.Add<CSilentPluginOutput>(kSilentOutputTypeId, 0, 40);
  AudioBlocks blocks(bench.engine.get());
  AddRubyInput(ruby, CT_MIDI);
  AddRubyOutput(ruby, CT_FLOAT);
  LinkToProbe(0, 0);
  // The first call stays in the script until the test opens the gate (a file), so
  // that the blocks can only end before it if they never waited for the script.
  const std::string gate = ::testing::TempDir() + "ruby_audio_gate_" + std::to_string(getpid());
  std::remove(gate.c_str());
  ruby->SetCode(CString("def event(i, v, t)\nsleep 0.005 until File.exist?('") + gate.c_str() +
                "')\nsleep 0.05\noutput(0, v.to_bytes[1])\nend");
  ASSERT_TRUE(ruby->GetErrorText().IsEmpty()) << ruby->GetErrorText().str();
  // A block before the notes: the engine's first block sets up what blocks need.
  blocks.Block();

  constexpr int kNotes = 6;
  std::atomic<bool> blocksDone{false};
  size_t audioAllocations = 1;
  std::thread audio([&] {
    CCountAllocations count;
    for (int n = 0; n < kNotes; ++n) {
      blocks.Note(ruby, 0, 60 + n);
      blocks.Block();
    }
    for (int n = 0; n < 20; ++n) blocks.Block();
    audioAllocations = count.Calls();
    blocksDone.store(true);
  });
  // The blocks end while the script still waits at the gate.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!blocksDone.load() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(blocksDone.load()) << "the audio thread waited for the script";
  EXPECT_TRUE(probe->floats.empty());
  std::FILE* file = std::fopen(gate.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  audio.join();
  EXPECT_EQ(audioAllocations, 0u);

  AwaitFloats(kNotes);
  std::remove(gate.c_str());
  std::vector<float> pitches;
  for (int n = 0; n < kNotes; ++n) pitches.push_back((float)(60 + n));
  EXPECT_EQ(FloatsSeen(), pitches);
  EXPECT_FALSE(ruby->IsInterpreterOff());
  EXPECT_EQ(CRubyThread::Instance().GetDroppedAudioCalls(), 0u);
}

}  // namespace
