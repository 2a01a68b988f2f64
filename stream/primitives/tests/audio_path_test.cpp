// Rendering a graph of the stateful primitives never calls the allocator: the
// oscillator, coefficients, biquad, ring delay, ramps and memory reader in one block.
#include <gtest/gtest.h>

#include <vector>

#include "engine/tests/CountingAllocator.h"
#include "stream/primitives/Filters.h"
#include "stream/primitives/MidiAndMemory.h"
#include "stream/primitives/Wavetables.h"
#include "stream/primitives/tests/PrimitiveTestKit.h"

using namespace qm::test;

namespace {

// The saw runs through the biquad, delay and dezip, and the result drives the memory reader's
// second input, so one chain exercises them all.
TEST(PrimitiveAudioPath, BlocksAllocateNothing) {
  PrimitiveRig rig;
  auto* saw = rig.Make<CInstStreamOscSaw>(27);
  auto* coefs = rig.Make<CInstStreamBiquadCoefs>(41);
  auto* biquad = rig.Make<CInstStreamBiquad>(40);
  auto* delay = rig.Make<CInstStreamDelay>(77);
  auto* dezip = rig.Make<CInstStreamDezip>(535);
  auto* reader = rig.Make<CInstStreamWaveRead>(451);
  rig.FloatSource(saw, 0, 0.01f);
  rig.FloatSource(coefs, 0, 0.1f);
  rig.FloatSource(coefs, 1, 0.707f);
  rig.bench.Link(saw, 0, biquad, 0);
  // Biquad input 0 takes the signal, so coefficient outputs 0 to 4 go to inputs 1 to 5.
  for (int n = 0; n < 5; ++n) rig.bench.Link(coefs, n, biquad, n + 1);
  rig.bench.Link(biquad, 0, delay, 0);
  rig.bench.Link(delay, 0, dezip, 0);
  std::vector<float> samples(1024, 0.25f);
  MemSource* memory = rig.Memory(reader, 0);
  // 4096 is the byte length of the 1024 floats.
  memory->mem = std::make_unique<MemBuffer>(samples.data(), 4096, 1);
  rig.bench.Link(dezip, 0, reader, 1);
  rig.Sink(reader, 0);
  rig.Rebuild();
  std::vector<float> channels[8];
  float* outputs[8];
  for (int c = 0; c < 8; ++c) {
    channels[c].assign(512, 0.0f);
    outputs[c] = channels[c].data();
  }
  // Runs one block before counting begins, so allocations made only on the first block don't fail
  // the test.
  rig.Engine()->ProcessBlock(nullptr, outputs, 0, 512, 1);  // warm
  size_t calls = 0;
  {
    CCountAllocations count;
    for (int block = 0; block < 8; ++block) rig.Engine()->ProcessBlock(nullptr, outputs, 0, 512, 1);
    // Read while the counter is still in scope; the assertion comes after it, keeping the test
    // framework's own work out of the measured region.
    calls = count.Calls();
  }
  EXPECT_EQ(calls, 0u);
}

}  // namespace
