// Blocks from arrays, floats from blocks, and the waveform minima and maxima.
#include <cstring>

#include "components/green/memory/MemConversions.h"
#include "components/green/memory/tests/MemTestKit.h"

namespace qm::test {
namespace {

using qm::green::COwnedBlock;
using qm::green::MakeBlock;

class MemConversionsTest : public MemTest {};

// Components 458 and 490 get the same integers but must store them differently: 458 converts each
// to a float sample, 490 keeps the integer bits.
TEST_F(MemConversionsTest, ArraysBecomeMonoBlocks) {
  auto* toFloat = MakeComponent(458);
  auto* toInt = MakeComponent(490);
  auto* floats = MakeComponent(457);
  IntsTo(toFloat, 0, {1, -2, 3});
  IntsTo(toInt, 0, {1, -2, 3});
  FloatsTo(floats, 0, {0.5f, -1.5f});
  for (CInst* c : {toFloat, toInt, floats}) Trigger(c, 0);
  ASSERT_NE(toFloat->R2L_GetMem(Stamp(), 0), nullptr);
  // Three samples of four bytes each make 12 bytes.
  EXPECT_EQ(toFloat->R2L_GetMem(Stamp(), 0)->m_byteLength, 12);
  EXPECT_EQ(toFloat->R2L_GetMem(Stamp(), 0)->m_channels, 1);
  EXPECT_EQ(FloatsOf(toFloat->R2L_GetMem(Stamp(), 0)), (std::vector<float>{1.0f, -2.0f, 3.0f}));
  const MemBuffer* ints = toInt->R2L_GetMem(Stamp(), 0);
  ASSERT_NE(ints, nullptr);
  std::vector<int> bits(3);
  // The bytes are copied out as integers because m_samples would present the stored bit patterns
  // as floats, and 1 kept as an integer does not read back as 1.0f.
  std::memcpy(bits.data(), ints->m_samples, 12);
  EXPECT_EQ(bits, (std::vector<int>{1, -2, 3}));
  EXPECT_EQ(FloatsOf(floats->R2L_GetMem(Stamp(), 0)), (std::vector<float>{0.5f, -1.5f}));
}

TEST_F(MemConversionsTest, EmptyArrayGivesNoBlockAndStillSends) {
  auto* c = MakeComponent(457);
  ValueSource* src = FloatsTo(c, 0, {1.0f});
  StandInReader* reader = Reader(c, 0);
  Trigger(c, 0);
  ASSERT_NE(c->R2L_GetMem(Stamp(), 0), nullptr);
  // The first trigger produced a block, so a null result after the second shows that the old block
  // is dropped and not kept. The second "pull" in the log shows that the trigger still reached the
  // reader.
  src->floats = std::vector<float>();
  Trigger(c, 0);
  EXPECT_EQ(c->R2L_GetMem(Stamp(), 0), nullptr);
  EXPECT_EQ(reader->log, (std::vector<std::string>{"pull", "pull", "released"}));
}

TEST_F(MemConversionsTest, FloatsFromABlockRange) {
  // 40 bytes in one channel hold ten floats, and each sample equals its index, so the expected
  // lists double as positions.
  TestBlock block = MakeBlock(40, 1);
  for (int i = 0; i < 10; ++i) block.area.get()[i] = (float)i;
  const struct {
    const char* name;
    int first, count;
    // Count 0 reads to the end. A negative start moves to 0 without shortening the count: -3 with
    // count 2 gives samples 0 and 1, not an empty range.
    std::vector<float> expected;
  } rows[] = {{"from 2, count 0", 2, 0, {2, 3, 4, 5, 6, 7, 8, 9}},
              {"from 10", 10, 0, {}},
              {"from -3, count 2", -3, 2, {0, 1}},
              {"count past the end", 8, 5, {8, 9}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* c = MakeComponent(1179);
    MemTo(c, 0, block.Get());
    IntTo(c, 1, row.first);
    IntTo(c, 2, row.count);
    ProbeInst* rec = Recorder(c);
    Trigger(c, 3);
    // Output 0 fires exactly once, also for the empty range that starts at 10.
    EXPECT_EQ(Fired(rec), std::vector<int>{0});
    EXPECT_EQ(Elements(c->R2L_GetFloatArray(Stamp(), 0)), row.expected);
  }
}

TEST_F(MemConversionsTest, MinMaxPerBin) {
  // 10 stereo frames: left i, right -i.
  TestBlock stereo = MakeBlock(80, 2);
  for (int i = 0; i < 10; ++i) stereo.area.get()[2 * i] = (float)i, stereo.area.get()[2 * i + 1] = (float)-i;
  TestBlock mono = MakeBlock(12, 1);
  mono.area.get()[0] = 3, mono.area.get()[1] = -1, mono.area.get()[2] = 2;
  TestBlock tiny = MakeBlock(4, 2);
  const struct {
    const char* name;
    const MemBuffer* block;
    int bin;
    // Bins of 4 split ten frames into 0-3, 4-7 and 8-9, so the last bin is short. A mono block
    // repeats its one channel on the right. The tiny block has 4 bytes where one stereo frame
    // needs 8.
    std::vector<float> minL, maxL, minR, maxR;
  } rows[] = {{"stereo in bins of 4", stereo.Get(), 4, {0, 4, 8}, {3, 7, 9}, {-3, -7, -9}, {0, -4, -8}},
              {"mono", mono.Get(), 2, {-1, 2}, {3, 2}, {-1, 2}, {3, 2}},
              {"bin past the frames", mono.Get(), 9, {-1}, {3}, {-1}, {3}},
              {"bin 0", stereo.Get(), 0, {}, {}, {}, {}},
              {"no whole frame", tiny.Get(), 1, {}, {}, {}, {}},
              {"no block", nullptr, 1, {}, {}, {}, {}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* c = MakeComponent(347);
    MemTo(c, 0, const_cast<MemBuffer*>(row.block));
    IntTo(c, 1, row.bin);
    ProbeInst* rec = Recorder(c);
    Trigger(c, 1);
    // The five outputs fire in order even when there is nothing to measure, so readers learn that
    // the arrays are now empty.
    EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Elements(c->R2L_GetFloatArray(Stamp(), 0)), row.minL);
    EXPECT_EQ(Elements(c->R2L_GetFloatArray(Stamp(), 1)), row.maxL);
    EXPECT_EQ(Elements(c->R2L_GetFloatArray(Stamp(), 2)), row.minR);
    EXPECT_EQ(Elements(c->R2L_GetFloatArray(Stamp(), 3)), row.maxR);
    // Output 4 carries the number of bins and answers an array pull with null.
    EXPECT_EQ(c->R2L_GetInt(Stamp(), 4), (int)row.minL.size());
    EXPECT_EQ(c->R2L_GetFloatArray(Stamp(), 4), nullptr);
  }
}

}  // namespace
}  // namespace qm::test
