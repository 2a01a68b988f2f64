// MIDI value streams from their handlers, the float array reader, and the readers
// and writers of sample memories: clamping, hops, lane order, and memories that are
// empty or hold more than two channels.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "asm/CCompiledCode.h"
#include "engine/CMidiMessage.h"
#include "stream/primitives/MidiAndMemory.h"
#include "stream/primitives/tests/PrimitiveTestKit.h"

using namespace qm::test;

namespace {

CMidiMessage Msg(int status, int d1, int d2) { return CMidiMessage::FromShortMessage(status, d1, d2); }

TEST(MidiStreams, PitchBendAndPressureOnAnyChannel) {
  struct Row {
    const char* name;
    int status, d1, d2;
    float expected;
  };
  // The first data byte holds the low seven bits and the second the high seven, centred on 8192.
  // Centre is 64 * 128 = 8192 and gives 0; the top is 127 * 128 + 127 = 16383 and gives 8191 /
  // 8192, so +1 is not reached, while the bottom gives exactly -1. The low digit of the status is
  // the channel, varied here because it must not matter.
  const Row bend[] = {{"centre", 0xE0, 0, 64, 0.0f},
                      {"bottom", 0xE3, 0, 0, -1.0f},
                      {"top", 0xEF, 127, 127, 8191.0f / 8192.0f}};
  PrimitiveRig rig;
  auto* pb = rig.Make<CInstStreamMidiPitchBend>(1188);
  auto* at = rig.Make<CInstStreamMidiAftertouch>(1187);
  Lanes& pbOut = rig.Sink(pb, 0);
  Lanes& atOut = rig.Sink(at, 0);
  rig.Rebuild();
  for (const Row& r : bend) {
    SCOPED_TRACE(r.name);
    pb->L2R_Midi(1, Msg(r.status, r.d1, r.d2), 0);
    rig.Run();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(pbOut.f()[k], r.expected);
  }
  // Channel pressure carries its value in the first data byte, so 127 becomes 1.0 and the second
  // data byte is unused.
  at->L2R_Midi(1, Msg(0xD5, 127, 0), 0);
  at->L2R_Midi(1, Msg(0xE0, 0, 0), 0);  // another type changes nothing
  rig.Run();
  EXPECT_EQ(atOut.f()[2], 1.0f);
  at->L2R_Midi(1, Msg(0xD0, 0, 0), 0);
  rig.Run();
  EXPECT_EQ(atOut.f()[2], 0.0f);
}

TEST(MidiStreams, ControlChangeScalesItsControllerOnly) {
  PrimitiveRig rig;
  auto* cc = rig.Make<CInstStreamMidiCC>(1186);
  ProbeInst* number = rig.Green(cc, 1, kGreenIntId);
  ProbeInst* minimum = rig.Green(cc, 2, kGreenFloatId);
  ProbeInst* maximum = rig.Green(cc, 3, kGreenFloatId);
  ProbeInst* initial = rig.Green(cc, 4, kGreenFloatId);
  Lanes& out = rig.Sink(cc, 0);
  number->intValue = 7;
  minimum->floatValue = 0.0f;
  maximum->floatValue = 127.0f;
  // The initial value is put out as it is, without being scaled by the range: with a range of 0 to
  // 127 the output is still 0.25 until a matching message arrives.
  initial->floatValue = 0.25f;
  cc->Initialise();
  rig.Rebuild();
  rig.Run();
  EXPECT_EQ(out.f()[0], 0.25f);  // nothing received yet
  cc->L2R_Midi(1, Msg(0xB3, 8, 100), 0);
  rig.Run();
  EXPECT_EQ(out.f()[0], 0.25f);  // another controller
  // The value is scaled as minimum + value / 127 * (maximum - minimum), so 100 gives 100 in the
  // range 0 to 127 and 200 once the maximum is 254. The rescaling needs the last received value to
  // be kept, not just the last output.
  cc->L2R_Midi(1, Msg(0xB3, 7, 100), 0);
  rig.Run();
  EXPECT_EQ(out.f()[1], 100.0f);
  maximum->floatValue = 254.0f;  // a new maximum rescales the last value at once
  cc->L2R_TriggerId(2, 3);
  rig.Run();
  EXPECT_EQ(out.f()[1], 200.0f);
  number->intValue = 9;  // a new number alone changes nothing
  cc->L2R_TriggerId(3, 1);
  rig.Run();
  EXPECT_EQ(out.f()[1], 200.0f);
  // The stream now listens to controller 9, so this message for 7 is ignored. Had it been taken,
  // the output would have dropped to 2.
  cc->L2R_Midi(1, Msg(0xB0, 7, 1), 0);
  rig.Run();
  EXPECT_EQ(out.f()[1], 200.0f);
}

TEST(FloatArrayRead, IndicesWrapEvery2048Elements) {
  PrimitiveRig rig;
  auto* reader = rig.Make<CInstStreamFloatArrayRead>(1129);
  ProbeInst* array = rig.bench.Add<ProbeInst>(kFloatArraySourceId);
  rig.bench.Link(array, 0, reader, 0);
  array->hasFloatArray = true;
  // Element i holds i + 0.5, so the value read names the element it came from. The array is longer
  // than 2048 on purpose: index 2048 would give 2048.5 if it did not wrap.
  for (int i = 0; i < 3000; ++i) array->floatArray.push_back((float)i + 0.5f);
  Lanes& index = rig.Source(reader, 1);
  Lanes& out = rig.Sink(reader, 0);
  reader->Initialise();
  rig.Rebuild();
  const float in[4] = {2048.0f, -1.0f, 3.2f, 2047.0f};
  // Index 2048 wraps to element 0 and -1 to element 2047, while 3.2 goes to element 3. The last
  // index, 2047, is the highest that passes unwrapped.
  const float expected[4] = {0.5f, 2047.5f, 3.5f, 2047.5f};
  for (int k = 0; k < 4; ++k) index.f()[k] = in[k];
  rig.Run();
  for (int k = 0; k < 4; ++k) EXPECT_EQ(out.f()[k], expected[k]) << k;
}

// Holds a rig together with the sample memory on input 0 of the component under test. The memory
// works directly on the caller's vector, which is how the writer tests see what was written, so
// the vector must outlive the rendering and must not be resized.
struct MemoryRig {
  template <class T>
  T* With(int id, std::vector<float>& samples, int channels, int bytes = -1) {
    T* inst = rig.Make<T>(id);
    // The template is checked before anything is rendered with it, so an assembly error is
    // reported here and not as a wrong sample later.
    EXPECT_TRUE(inst->GetCode() && inst->GetCode()->m_error == 0);
    memory = rig.Memory(inst, 0);
    // A negative byte count means the whole vector. Zero has to stay a real value, since the tests
    // use it for an empty memory over a vector that does have elements.
    memory->mem = std::make_unique<MemBuffer>(samples.data(), bytes >= 0 ? bytes : (int32_t)(samples.size() * 4),
                                              channels);
    return inst;
  }
  PrimitiveRig rig;
  // Null until With has run. Tests that use the array reader call rig.Memory themselves and leave
  // it null.
  MemSource* memory = nullptr;
};

TEST(WaveRead, ClampsAtBothEndsForMonoAndStereo) {
  std::vector<float> mono = {1, 2, 3, 4};
  std::vector<float> stereo = {1, -1, 2, -2, 3, -3};
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    MemoryRig m;
    auto* reader = m.With<CInstStreamWaveRead>(451, channels == 1 ? mono : stereo, channels);
    Lanes& index = m.rig.Source(reader, 1);
    Lanes& left = m.rig.Sink(reader, 0);
    Lanes& right = m.rig.Sink(reader, 1);
    m.rig.Rebuild();
    const float in[4] = {-5.0f, 0.6f, 1.4f, 99.0f};
    for (int k = 0; k < 4; ++k) index.f()[k] = in[k];
    m.rig.Run();
    // Indices are rounded to the nearest frame and then held within the memory: -5 reads frame 0,
    // 0.6 and 1.4 both read frame 1, and 99 reads the last frame, which is 3 in mono but 2 in
    // stereo. A mono memory gives the same value on both outputs.
    const float monoWant[4] = {1, 2, 2, 4}, leftWant[4] = {1, 2, 2, 3}, rightWant[4] = {-1, -2, -2, -3};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(left.f()[k], channels == 1 ? monoWant[k] : leftWant[k]) << k;
      EXPECT_EQ(right.f()[k], channels == 1 ? monoWant[k] : rightWant[k]) << k;
    }
  }
}

// Memories that are empty, or hold more channels than pairs, stay inside their bytes.
TEST(WaveRead, EmptyAndManyChannelMemoriesStayInBounds) {
  std::vector<float> guarded = {99, 99, 99, 99, 7, 8, 9, 10, 11, 12, 99, 99, 99, 99};
  {
    MemoryRig m;
    std::vector<float> view(guarded.begin() + 4, guarded.end());
    auto* reader = m.With<CInstStreamWaveRead>(451, guarded, 1, 0);
    // Moving the start four floats in puts 99s on both sides of the memory, so a read outside it
    // shows up as 99 in the output. With no frames, a last index worked out as count - 1 would be
    // -1 and hit the 99 just before the start.
    m.memory->mem->m_samples = guarded.data() + 4;
    m.rig.FloatSource(reader, 1, 0.0f);
    Lanes& left = m.rig.Sink(reader, 0);
    m.rig.Rebuild();
    m.rig.Run();
    EXPECT_EQ(left.f()[0], 0.0f);  // nothing read, not entry -1
  }
  {
    MemoryRig m;
    // 24 bytes of three-channel floats are two frames, so index 1000 is held at 1. The limit comes
    // from whole frames although the read steps in pairs, which keeps it within the six floats.
    auto* reader = m.With<CInstStreamWaveRead>(451, guarded, 3, 6 * 4);
    m.memory->mem->m_samples = guarded.data() + 4;
    m.rig.FloatSource(reader, 1, 1000.0f);
    Lanes& left = m.rig.Sink(reader, 0);
    Lanes& right = m.rig.Sink(reader, 1);
    m.rig.Rebuild();
    m.rig.Run();
    // Two frames of three channels: the last index is 1, read as the pair at 2, 3.
    EXPECT_EQ(left.f()[0], 9.0f);
    EXPECT_EQ(right.f()[0], 10.0f);
  }
}

TEST(WaveReadHop, ReadsEvery2PowNSamples) {
  struct Row {
    int exponent, period;
  };
  // The period is 2 to the power of the exponent, and exponents above 12 act as 12, so 20 also
  // gives 4096 samples.
  const Row rows[] = {{0, 1}, {3, 8}, {12, 4096}, {20, 4096}};
  std::vector<float> samples(8192);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (float)i;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.exponent);
    MemoryRig m;
    auto* reader = m.With<CInstStreamWaveReadHop>(532, samples, 1);
    Lanes& index = m.rig.Source(reader, 1);
    ProbeInst* hop = m.rig.Green(reader, 2, kGreenIntId);
    Lanes& out = m.rig.Sink(reader, 0);
    hop->intValue = r.exponent;
    reader->L2R_TriggerId(m.rig.Engine()->NextStamp(), 2);
    m.rig.Rebuild();
    int changes = 0;
    // No sample is negative, so the first read counts as a change too. That is why the total is
    // 8192 / period with no correction: 8192, 1024, 2 and 2 for the four rows.
    float last = -1;
    for (int n = 0; n < 8192; ++n) {
      // Each sample holds its own position, so the output repeats the index that was read. Reads
      // one period apart see different indices, even across the wrap at 8000: with period 8, index
      // 7992 is followed by 0.
      for (int k = 0; k < 4; ++k) index.f()[k] = (float)(n % 8000);
      m.rig.Run();
      if (out.f()[0] != last) ++changes;
      last = out.f()[0];
    }
    EXPECT_EQ(changes, 8192 / r.period);  // every read sees a new index
  }
}

TEST(WaveArrayRead, EachLaneReadsItsMemoryAndEmptyOnesAreSkipped) {
  std::vector<float> a = {1, 2, 3}, b = {10, -10, 20, -20}, empty = {55};
  MemoryRig m;
  auto* reader = m.rig.Make<CInstStreamWaveArrayRead>(1183);
  ASSERT_NE(reader->GetCode(), nullptr);
  MemSource* source = m.rig.Memory(reader, 0, kMemArraySourceId);
  // The second argument is in bytes: three mono frames, two stereo frames and none. The empty
  // memory still points at 55, so a read from it would be visible.
  MemBuffer ma(a.data(), 12, 1), mb(b.data(), 16, 2), me(empty.data(), 0, 1);
  source->array = {&ma, &mb, &me};
  Lanes& wave = m.rig.Source(reader, 1);
  Lanes& index = m.rig.Source(reader, 2);
  Lanes& left = m.rig.Sink(reader, 0);
  Lanes& right = m.rig.Sink(reader, 1);
  m.rig.Rebuild();
  // Lane 0 asks for frame 5 of the first memory and is held at its last frame, 3. Lanes 1 and 3
  // read frames 0 and 1 of the stereo memory, and lane 2 picks the empty one.
  const float w[4] = {0, 1, 2, 1}, i[4] = {5, 0, 0, 1};
  for (int k = 0; k < 4; ++k) {
    wave.f()[k] = w[k];
    index.f()[k] = i[k];
    // The sinks are cleared before the single render, so that the 0 expected of the skipped lane
    // does not depend on what the sink held before.
    left.f()[k] = right.f()[k] = 0;
  }
  m.rig.Run();
  EXPECT_EQ(left.f()[0], 3.0f);
  EXPECT_EQ(right.f()[0], 3.0f);
  EXPECT_EQ(left.f()[1], 10.0f);
  EXPECT_EQ(right.f()[1], -10.0f);
  EXPECT_EQ(left.f()[2], 0.0f);  // empty memory: skipped
  EXPECT_EQ(left.f()[3], 20.0f);
  EXPECT_EQ(right.f()[3], -20.0f);
}

TEST(WaveWrite, MonoWritesLaneZeroWithinTheLastIndexAndPassesTheValue) {
  std::vector<float> samples(4, 0.0f);
  MemoryRig m;
  auto* writer = m.With<CInstStreamWaveWriteMono>(355, samples, 1);
  Lanes& index = m.rig.Source(writer, 1);
  Lanes& value = m.rig.FloatSource(writer, 2, 5.0f);
  Lanes& out = m.rig.Sink(writer, 0);
  m.rig.Rebuild();
  struct Row {
    float index;
    int written;  // -1: nothing
  };
  // The two ends are treated differently. A negative index is moved to 0 and written, while one
  // above the last index is dropped. The upper limit applies before rounding: 3.3 would round to 3
  // but writes nothing, whereas 2.6 is within the limit and lands on 3.
  const Row rows[] = {{1.2f, 1}, {-3.0f, 0}, {3.0f, 3}, {3.3f, -1}, {2.6f, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    std::fill(samples.begin(), samples.end(), 0.0f);
    for (int k = 0; k < 4; ++k) index.f()[k] = r.index;
    m.rig.Run();
    EXPECT_EQ(out.f()[0], value.f()[0]);
    // A row with written = -1 matches no s, so all four samples must still be 0. The value output
    // is checked for these rows as well, since it passes through even when nothing is stored.
    for (int s = 0; s < 4; ++s) EXPECT_EQ(samples[(size_t)s], s == r.written ? 5.0f : 0.0f) << s;
  }
}

TEST(WaveWrite, StereoWritesPairsAndEmptyMemoriesAreNotWritten) {
  std::vector<float> guarded = {99, 99, 0, 0, 0, 0, 99, 99};
  {
    MemoryRig m;
    auto* writer = m.With<CInstStreamWaveWriteStereo>(345, guarded, 2, 16);
    // The memory is the four zeros in the middle, two pairs in 16 bytes, with 99s on both sides.
    // Index 1 therefore writes elements 4 and 5 of the vector; the later 1.6 would round to pair 2
    // and overwrite the closing 99s if it were not dropped.
    m.memory->mem->m_samples = guarded.data() + 2;
    Lanes& index = m.rig.FloatSource(writer, 1, 1.0f);
    m.rig.FloatSource(writer, 2, 4.0f);
    m.rig.FloatSource(writer, 3, -4.0f);
    m.rig.Sink(writer, 0);
    m.rig.Rebuild();
    m.rig.Run();
    EXPECT_EQ(guarded, (std::vector<float>{99, 99, 0, 0, 4, -4, 99, 99}));
    for (int k = 0; k < 4; ++k) index.f()[k] = 1.6f;  // past the last pair
    m.rig.Run();
    EXPECT_EQ(guarded, (std::vector<float>{99, 99, 0, 0, 4, -4, 99, 99}));
  }
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "stereo" : "mono");
    std::vector<float> g = {99, 99, 99, 99};
    MemoryRig m;
    CInst* writer = stereo ? (CInst*)m.With<CInstStreamWaveWriteStereo>(345, g, 2, 0)
                           : (CInst*)m.With<CInstStreamWaveWriteMono>(355, g, 1, 0);
    // The empty memory starts in the middle of four 99s, so a write at index 0 or at -1 would
    // alter one of them.
    m.memory->mem->m_samples = g.data() + 2;
    m.rig.FloatSource(writer, 1, 0.0f);
    m.rig.FloatSource(writer, 2, 1.0f);
    // Input 3 is the right channel's value, which the stereo writer alone is given.
    if (stereo) m.rig.FloatSource(writer, 3, 1.0f);
    m.rig.Sink(writer, 0);
    m.rig.Rebuild();
    m.rig.Run(4);
    EXPECT_EQ(g, (std::vector<float>{99, 99, 99, 99}));
  }
}

}  // namespace

namespace {

// 16 777 220 frames: above 2^24 the float nearest to the last frame (16 777 219) is
// the frame count itself; no float names that frame, so an index past the end reads
// the frame before it (16 777 218), the last one a float reaches.
constexpr int64_t kLongFrames = 16777220;
constexpr int kSentinels = 8;
constexpr float kSentinel = 99.0f;

// A memory of kLongFrames frames of `channels` inside a buffer with sentinels after
// it; its last two frames hold 1 (and -1 on the right).
struct LongMemory {
  explicit LongMemory(int channels) : channels(channels), buffer((size_t)(kLongFrames * channels + kSentinels), 0.0f) {
    // The sentinels fill the last places of the buffer, directly behind the final frame, so a
    // write one frame too far changes the first of them.
    for (int k = 0; k < kSentinels; ++k) buffer[buffer.size() - 1 - (size_t)k] = kSentinel;
    for (int64_t frame : {kLongFrames - 2, kLongFrames - 1}) {
      float* last = buffer.data() + frame * channels;
      last[0] = 1.0f;
      if (channels == 2) last[1] = -1.0f;
    }
  }
  // The stereo size is 16777220 * 2 * 4 = 134217760 bytes, which still fits the 32-bit count that
  // the memories take.
  int32_t Bytes() const { return (int32_t)(kLongFrames * channels * 4); }
  // The reader's outputs, rendered once, hold the last frames' values.
  void ExpectLastFrameFrom(PrimitiveRig& rig, CInst* reader) const {
    Lanes& left = rig.Sink(reader, 0);
    Lanes& right = rig.Sink(reader, 1);
    rig.Rebuild();
    rig.Run();
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(left.f()[k], 1.0f) << k;
      EXPECT_EQ(right.f()[k], channels == 2 ? -1.0f : 1.0f) << k;
    }
  }
  bool SentinelsIntact() const {
    for (int k = 0; k < kSentinels; ++k)
      if (buffer[buffer.size() - 1 - (size_t)k] != kSentinel) return false;
    return true;
  }
  int channels;
  std::vector<float> buffer;
};

TEST(LongMemories, ReadersTakeTheLastFrameAndWritersStayInside) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    // One buffer serves all three blocks of a pass, so the readers have to come first: the writer
    // block replaces the marked values near the end with 5 and -5.
    LongMemory memory(channels);
    {
      SCOPED_TRACE("wave reader");
      MemoryRig m;
      auto* reader = m.With<CInstStreamWaveRead>(451, memory.buffer, channels, memory.Bytes());
      m.rig.FloatSource(reader, 1, 1e9f);
      memory.ExpectLastFrameFrom(m.rig, reader);
    }
    {
      SCOPED_TRACE("array reader");
      MemoryRig m;
      auto* reader = m.rig.Make<CInstStreamWaveArrayRead>(1183);
      ASSERT_NE(reader->GetCode(), nullptr);
      MemSource* source = m.rig.Memory(reader, 0, kMemArraySourceId);
      MemBuffer entry(memory.buffer.data(), memory.Bytes(), channels);
      source->array = {&entry};
      m.rig.FloatSource(reader, 1, 0.0f);
      m.rig.FloatSource(reader, 2, 1e9f);
      memory.ExpectLastFrameFrom(m.rig, reader);
    }
    {
      SCOPED_TRACE("writer");
      MemoryRig m;
      CInst* writer = channels == 2
                          ? (CInst*)m.With<CInstStreamWaveWriteStereo>(345, memory.buffer, 2, memory.Bytes())
                          : (CInst*)m.With<CInstStreamWaveWriteMono>(355, memory.buffer, 1, memory.Bytes());
      Lanes& index = m.rig.FloatSource(writer, 1, (float)kLongFrames);
      m.rig.FloatSource(writer, 2, 5.0f);
      if (channels == 2) m.rig.FloatSource(writer, 3, -5.0f);
      m.rig.Sink(writer, 0);
      m.rig.Rebuild();
      // 16777220 is the frame count and also what the last index, 16777219, becomes as a float. A
      // limit compared in float would let it through and the write would hit the sentinels. The
      // other two lie far outside, and infinity has no integer value at all.
      for (float at : {(float)kLongFrames, 1e9f, INFINITY}) {
        SCOPED_TRACE(at);
        for (int k = 0; k < 4; ++k) index.f()[k] = at;
        m.rig.Run();
        EXPECT_TRUE(memory.SentinelsIntact());
      }
      // The last frame that a float reaches is written.
      for (int k = 0; k < 4; ++k) index.f()[k] = (float)(kLongFrames - 2);
      m.rig.Run();
      // 16777218 is even and so exact as a float. In stereo it addresses elements 33554436 and
      // 33554437.
      EXPECT_EQ(memory.buffer[(size_t)((kLongFrames - 2) * channels)], 5.0f);
      if (channels == 2) EXPECT_EQ(memory.buffer[(size_t)((kLongFrames - 2) * channels + 1)], -5.0f);
      EXPECT_TRUE(memory.SentinelsIntact());
    }
  }
}

}  // namespace
