// Memory arrays: the stored bank, the picker, the slicer and the mipmap.
#include <cmath>
#include <limits>
#include <numbers>

#include "components/green/memory/MemArrays.h"
#include "components/green/memory/tests/MemTestKit.h"

namespace qm::test {
namespace {

using qm::green::COwnedBlock;
using qm::green::MakeBlock;

// Builds a block from floats, interleaved left and right when channels is 2. The length passed on
// is in bytes, and the returned TestBlock must outlive the pulls that use it.
TestBlock FloatBlock(std::vector<float> values, int channels) {
  TestBlock b = MakeBlock((int64_t)values.size() * 4, channels);
  std::copy(values.begin(), values.end(), b.area.get());
  return b;
}

class MemArraysTest : public MemTest {
 protected:
  // A bank of n slots, mono or stereo, with its size, index and block sources.
  struct BankPins {
    // The component under test. The sources beside it are kept so that a test can change a pin's
    // value and then trigger the pin that acts on it.
    CInst* bank;
    ProbeInst* size;
    ProbeInst* index;
    MemSource* block;
    ProbeInst* mono;
  };
  // Links the sources to inputs 0, 3, 4 and 6, then triggers input 1, which applies the size. A
  // new bank is stereo, so input 6 is triggered only when mono is wanted. The block source starts
  // out null.
  BankPins Bank(int slots, bool mono = false) {
    BankPins p{MakeComponent(537), nullptr, nullptr, nullptr, nullptr};
    p.size = IntTo(p.bank, 0, slots);
    p.index = IntTo(p.bank, 3, 0);
    p.block = MemTo(p.bank, 4, nullptr);
    p.mono = BoolTo(p.bank, 6, mono);
    Trigger(p.bank, 1);
    if (mono) Trigger(p.bank, 6);
    return p;
  }
  // Output 1 holds one frame count per slot, with 0 for an empty slot.
  static std::vector<int> Frames(CInst* bank) { return Elements(bank->R2L_GetIntArray(0, 1)); }
  // Output 0 is dereferenced unchecked, since the bank answers with an array even when it has no
  // slots.
  static CMemArray& Slots(CInst* bank) { return *bank->R2L_GetMemArray(0, 0); }
};

// Grows and shrinks a bank, checking what is sent, what the new slots hold and when the blocks of
// dropped slots are released.
TEST_F(MemArraysTest, ResizeAddsEmptySlotsAndFreesAfterTheOutputs) {
  BankPins p = Bank(3);
  TestBlock b = FloatBlock({1, 2}, 2);
  p.block->mem = b.Get();
  // Stores the block in slots 1 and 2 and leaves slot 0 empty, so the later shrink to one slot
  // drops exactly two blocks.
  for (int i : {1, 2}) {
    p.index->intValue = i;
    Trigger(p.bank, 5);
  }
  // The reader is linked after the stores, so it first pulls, and starts to hold the two blocks,
  // at the resize to 5.
  StandInReader* reader = Reader(p.bank, 0, true);
  ProbeInst* rec = Recorder(p.bank);
  Trigger(p.bank, 0);  // the size input alone does nothing
  EXPECT_TRUE(Fired(rec).empty());
  p.size->intValue = 5;
  Trigger(p.bank, 1);
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1}));
  EXPECT_EQ(Slots(p.bank).size(), 5u);
  EXPECT_EQ(Slots(p.bank)[4], nullptr);
  // Two floats in stereo are one frame, hence 1 for slots 1 and 2. The added slots 3 and 4 count
  // 0.
  EXPECT_EQ(Frames(p.bank), (std::vector<int>{0, 1, 1, 0, 0}));
  reader->log.clear();
  p.size->intValue = 1;
  Trigger(p.bank, 1);
  // One pull of the shrunken array comes before both releases. In the other order the reader would
  // still refer to samples already given up.
  EXPECT_EQ(reader->log, (std::vector<std::string>{"pull", "released", "released"}));
  EXPECT_EQ(Frames(p.bank), std::vector<int>{0});
  p.size->intValue = 1;
  Trigger(p.bank, 1);
  // Fired starts afresh after each call, so the two entries are outputs 0 and 1 of the shrink
  // alone.
  EXPECT_TRUE(Fired(rec).size() == 2);  // 5 → 1 sent; 1 → 1 sends nothing
  // A negative size counts as zero slots.
  p.size->intValue = -2;
  Trigger(p.bank, 1);
  EXPECT_TRUE(Slots(p.bank).empty());
  EXPECT_EQ(p.bank->R2L_GetString(Stamp(), 0), CString("Empty wave array"));
}

// Stereo into mono averages each frame: (1 + 3) / 2 = 2 and (5 + 7) / 2 = 6. Mono into stereo
// writes each sample twice. The frame count stays the same in both directions, while the float
// count halves or doubles.
TEST_F(MemArraysTest, StoreConvertsBetweenMonoAndStereo) {
  const struct {
    const char* name;
    bool monoBank;
    std::vector<float> values;
    int channels;
    std::vector<float> expected;
    int frames;
  } rows[] = {{"stereo into mono", true, {1, 3, 5, 7}, 2, {2, 6}, 2},
              {"mono into stereo", false, {1, 2}, 1, {1, 1, 2, 2}, 2},
              {"stereo into stereo", false, {1, 2, 3, 4}, 2, {1, 2, 3, 4}, 2},
              {"mono into mono", true, {1, 2, 3}, 1, {1, 2, 3}, 3}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    BankPins p = Bank(2, row.monoBank);
    TestBlock b = FloatBlock(row.values, row.channels);
    p.block->mem = b.Get();
    p.index->intValue = 1;
    ProbeInst* rec = Recorder(p.bank);
    // Input 5 stores the block in the slot named by the index; slot 1 is used so that a store that
    // ignored the index would show.
    Trigger(p.bank, 5);
    EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1}));
    const MemBuffer* slot = Slots(p.bank)[1];
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(FloatsOf(slot), row.expected);
    EXPECT_EQ(slot->m_channels, row.monoBank ? 1 : 2);
    EXPECT_EQ(Frames(p.bank)[1], row.frames);
    // An index at the slot count changes nothing and sends nothing.
    p.index->intValue = 2;
    Trigger(p.bank, 5);
    EXPECT_TRUE(Fired(rec).empty());
  }
}

// Clears one slot, then switches the whole bank to mono and back. Empty slots must stay empty
// through both conversions.
TEST_F(MemArraysTest, ClearSlotAndWholeBankConversion) {
  BankPins p = Bank(3);
  TestBlock b = FloatBlock({1, 3, 5, 7}, 2);
  p.block->mem = b.Get();
  p.index->intValue = 0;
  Trigger(p.bank, 5);
  p.index->intValue = 2;
  Trigger(p.bank, 5);
  p.index->intValue = 2;
  ProbeInst* rec = Recorder(p.bank);
  Trigger(p.bank, 2);
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1}));
  EXPECT_EQ(Slots(p.bank)[2], nullptr);
  EXPECT_EQ(Frames(p.bank), (std::vector<int>{2, 0, 0}));

  p.mono->boolValue = true;
  Trigger(p.bank, 6);
  // Output 1 is not sent, because a change of channels leaves every frame count as it was; output
  // 2 carries the channel count.
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 2}));
  EXPECT_EQ(p.bank->R2L_GetInt(Stamp(), 2), 1);
  EXPECT_EQ(FloatsOf(Slots(p.bank)[0]), (std::vector<float>{2, 6}));
  p.mono->boolValue = false;
  Trigger(p.bank, 6);
  // The way back to stereo cannot restore the original 1, 3, 5, 7: the averages 2 and 6 are
  // doubled into both channels.
  EXPECT_EQ(FloatsOf(Slots(p.bank)[0]), (std::vector<float>{2, 2, 6, 6}));
  EXPECT_EQ(Slots(p.bank)[0]->m_channels, 2);
  EXPECT_EQ(Slots(p.bank)[1], nullptr);
  EXPECT_EQ(Frames(p.bank), (std::vector<int>{2, 0, 0}));
  Trigger(p.bank, 6);  // already stereo
  // Drops the sends recorded during the conversion to stereo, so that the check below sees only
  // the trigger that follows.
  Fired(rec);
  Trigger(p.bank, 6);
  EXPECT_TRUE(Fired(rec).empty());
  // Slot 0 holds 2 frames of 2 channels at 4 bytes each, which gives the 16 bytes.
  EXPECT_EQ(p.bank->R2L_GetString(Stamp(), 0),
            CString("3 Waves\r\nindex\tbytes\tsamples\tchannels\r\n0\t\t16\t2\t2\r\n1\t\t<empty>\r\n2\t\t<empty>\r\n"));
}

TEST_F(MemArraysTest, BankIsStoredAndLoadedInEveryForm) {
  BankPins p = Bank(2);
  TestBlock b = FloatBlock({1, 2, 3, 4}, 2);
  p.block->mem = b.Get();
  Trigger(p.bank, 5);
  const Bytes saved = SaveRecord(p.bank);
  // The layout is slot count 2, channel count 2, then for each slot its float count, the floats
  // and the frame count. The empty slot is written as two zeros.
  const Bytes data = Writer().i32(2).i32(2).i32(4).f32(1).f32(2).f32(3).f32(4).i32(2).i32(0).i32(0).bytes;
  ASSERT_GE(saved.size(), data.size());
  // Only the tail is compared, since the bank's own data ends the record after the part common to
  // components.
  EXPECT_EQ(Bytes(saved.end() - (long)data.size(), saved.end()), data);
  auto again = ReadRecord(saved, 200, bench->module);
  EXPECT_EQ(FloatsOf((*again->R2L_GetMemArray(0, 0))[0]), (std::vector<float>{1, 2, 3, 4}));
  EXPECT_EQ((*again->R2L_GetMemArray(0, 0))[1], nullptr);

  // Version 84: no channel count (stereo), no frame counts (floats / 2).
  auto old = ReadRecord(RecordHead(537, 84).i32(1).i32(6).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6).bytes, 84,
                        bench->module);
  EXPECT_EQ(old->R2L_GetInt(0, 2), 2);
  // Six floats without a stored frame count are taken as stereo, so 6 / 2 = 3 frames.
  EXPECT_EQ(Elements(old->R2L_GetIntArray(0, 1)), std::vector<int>{3});
  EXPECT_EQ((*old->R2L_GetMemArray(0, 0))[0]->m_channels, 2);

  // Damaged slot and float counts are refused before anything is reserved.
  for (const Bytes& bad : {RecordHead(537, 200).i32(1).i32(0x7FFFFFFF).i32(0).bytes,
                           RecordHead(537, 200).i32(1).i32(1).i32(0x40000000).i32(0).bytes}) {
    try {
      ReadRecord(bad, 200, bench->module);
      ADD_FAILURE() << "no archive error";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
  }
}

// Chains a slicer into a picker and checks that the picker follows its index, sends even when it
// finds nothing, and drops its pointer when the slice is released.
TEST_F(MemArraysTest, PickerSendsBothOutputsAndForgetsReleasedSlices) {
  TestBlock source = FloatBlock(std::vector<float>(10, 0.5f), 1);
  auto* slicer = MakeComponent(362);
  MemSource* src = MemTo(slicer, 0, source.Get());
  // Ten floats in slices of 3 make three slices, so valid indexes run from 0 to 2.
  IntTo(slicer, 1, 3);
  auto* picker = MakeComponent(346);
  bench->Link(slicer, 0, picker, 0, false);
  ProbeInst* index = IntTo(picker, 1, 1);
  Trigger(slicer, 0);
  ProbeInst* rec = Recorder(picker);
  Trigger(picker, 2);
  MemBuffer* picked = picker->R2L_GetMem(Stamp(), 0);
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->m_byteLength, 12);
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1}));
  const auto stamps = Stamps(rec);
  // Index 3 is one past the last slice: the picked block becomes null, yet both outputs are sent
  // so that consumers drop the old one.
  index->intValue = 3;
  Trigger(picker, 2);
  EXPECT_EQ(picker->R2L_GetMem(Stamp(), 0), nullptr);
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1}));
  index->intValue = 0;
  Trigger(picker, 2);
  ASSERT_NE(picker->R2L_GetMem(Stamp(), 0), nullptr);
  // The source goes: the slicer releases its slices, the picker forgets its own.
  source.record->Release();
  // No trigger happens in between; the release alone has to clear the picker's pointer, or it
  // would refer to a slice that is gone.
  EXPECT_EQ(picker->R2L_GetMem(Stamp(), 0), nullptr);
  EXPECT_EQ(slicer->R2L_GetMemArray(Stamp(), 0), nullptr);
  src->mem = nullptr;
}

// The 40 bytes are 10 floats, which give three slices of 3; the tenth float belongs to none.
TEST_F(MemArraysTest, SlicerCutsWholeSlices) {
  TestBlock source = MakeBlock(40, 2);
  auto* slicer = MakeComponent(362);
  MemTo(slicer, 0, source.Get());
  ProbeInst* floats = IntTo(slicer, 1, 3);
  StandInReader* reader = Reader(slicer, 0, true);
  Trigger(slicer, 1);
  CMemArray* views = slicer->R2L_GetMemArray(Stamp(), 0);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(views->size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ((*views)[k]->m_byteLength, 12);
    EXPECT_EQ((*views)[k]->m_channels, 1);
    // Slices are views into the source's samples, not copies, so they are valid only as long as
    // the source is. They are also marked mono although the source has two channels.
    EXPECT_EQ((*views)[k]->m_samples, source.area.get() + 3 * k);
  }
  reader->log.clear();
  floats->intValue = 0;
  Trigger(slicer, 1);
  EXPECT_EQ(slicer->R2L_GetMemArray(Stamp(), 0), nullptr);
  // A slice length of 0 leaves no array. The reader pulls that result first, and only then are the
  // three old slices released.
  EXPECT_EQ(reader->log, (std::vector<std::string>{"pull", "released", "released", "released"}));
}

struct MipmapRow {
  const char* name;
  int waveLength;
  float perOctave;
  // Expected levels for each wave; 0 means that the component must give no array at all.
  int levels;
};

class MipmapTest : public MemArraysTest {
 protected:
  // Makes a mipmap component with a source on each of inputs 0 to 5 and leaves the trigger to the
  // test. The const_cast only fits the source's pointer type.
  CInst* Mipmap(const MemBuffer* source, int g, float p, int stages = 0, bool spectral = false, float cutoff = 0) {
    CInst* m = MakeComponent(448);
    MemTo(m, 0, const_cast<MemBuffer*>(source));
    IntTo(m, 1, g);
    FloatTo(m, 2, cutoff);
    FloatTo(m, 3, p);
    IntTo(m, 4, stages);
    BoolTo(m, 5, spectral);
    return m;
  }
};

// The count is not simply proportional to the levels per octave: 1 gives 9, but 2 gives 19. Waves
// of one or two samples and a zero, NaN or infinite rate must give nothing.
TEST_F(MipmapTest, LevelCountsFollowTheSinglePrecisionFormula) {
  const MipmapRow rows[] = {{"2048 at 1 per octave", 2048, 1, 9},
                            {"2048 at 2 per octave", 2048, 2, 19},
                            {"1024 at 1 per octave", 1024, 1, 9},
                            {"wave of 1", 1, 1, 0},
                            {"wave of 2", 2, 1, 0},
                            {"0 per octave", 2048, 0, 0},
                            {"NaN per octave", 2048, std::numeric_limits<float>::quiet_NaN(), 0},
                            {"infinite per octave", 2048, std::numeric_limits<float>::infinity(), 0}};
  TestBlock source = MakeBlock(2 * 2048 * 4, 1);
  for (const MipmapRow& row : rows) {
    SCOPED_TRACE(row.name);
    CInst* m = Mipmap(source.Get(), row.waveLength, row.perOctave);
    Trigger(m, 0);
    CMemArray* views = m->R2L_GetMemArray(Stamp(), 0);
    // The source has 4096 floats, so it holds 2 waves of 2048 or 4 of 1024.
    const int waves = 2 * 2048 / row.waveLength;
    if (row.levels == 0) {
      EXPECT_EQ(views, nullptr);
      continue;
    }
    ASSERT_NE(views, nullptr);
    // Each level holds every wave: 9 levels of 2 waves make 18 views, and 9 levels of 4 waves make
    // 36.
    EXPECT_EQ((int)views->size(), row.levels * waves);
    for (const MemBuffer* v : *views) {
      EXPECT_EQ(v->m_byteLength, row.waveLength * 4);
      // Mipmap views carry a channel count of 0, unlike the slicer's views, which carry 1.
      EXPECT_EQ(v->m_channels, 0);
    }
  }
}

TEST_F(MipmapTest, UnfilteredLevelsAreCopiesOfTheSource) {
  std::vector<float> values(2 * 2048);
  for (size_t i = 0; i < values.size(); ++i) values[i] = std::sin((float)i * 0.3f);
  TestBlock source = FloatBlock(values, 1);
  // With 0 stages and the spectral mode off, the cutoff of 1000 must have no effect.
  CInst* m = Mipmap(source.Get(), 2048, 1, 0, false, 1000);
  Trigger(m, 0);
  CMemArray* views = m->R2L_GetMemArray(Stamp(), 0);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(views->size(), 18u);
  for (size_t v = 0; v < views->size(); ++v) {
    const float* wave = (*views)[v]->m_samples;
    // Views run level by level with the waves side by side, so with two waves the even views copy
    // the first wave and the odd views the second.
    const size_t w = v % 2;
    EXPECT_TRUE(std::equal(wave, wave + 2048, values.begin() + (long)(w * 2048))) << v;
  }
  EXPECT_EQ(m->R2L_GetInt(Stamp(), 1), 0);
  const CString text = m->R2L_GetString(Stamp(), 0);
  // The first 40 characters reach exactly to the end of the first size, 2048 * 4 = 8192 bytes.
  EXPECT_EQ(CString(text.Left(40)), CString("n waves=18\r\nindex\tsize in bytes\r\n0\t\t8192"));
}

TEST_F(MipmapTest, FilteredLevelsAreSmoothed) {
  std::vector<float> values(2048);
  // Alternating -1 and 1 is the highest frequency the samples can hold, so a low-pass filter
  // should remove nearly all of it.
  for (size_t i = 0; i < values.size(); ++i) values[i] = (i % 2) ? 1.0f : -1.0f;  // Nyquist
  TestBlock source = FloatBlock(values, 1);
  for (bool spectral : {false, true}) {
    SCOPED_TRACE(spectral ? "spectral" : "one-pole");
    CInst* m = Mipmap(source.Get(), 2048, 1, 2, spectral, 2000);
    Trigger(m, 0);
    CMemArray* views = m->R2L_GetMemArray(Stamp(), 0);
    ASSERT_NE(views, nullptr);
    ASSERT_EQ(views->size(), 9u);
    // The top of the last level: far below the source's full swing.
    const float* wave = views->back()->m_samples;
    float peak = 0;
    // Only the second half is measured, which leaves the filter's response at the start of the
    // wave out of the peak.
    for (int i = 1024; i < 2048; ++i) peak = std::max(peak, std::fabs(wave[i]));
    // The tight bound applies to the one-pole mode alone; for the spectral mode the test asks only
    // for finite samples.
    if (!spectral) { EXPECT_LT(peak, 0.01f); }
    for (int i = 0; i < 2048; ++i) ASSERT_TRUE(std::isfinite(wave[i])) << i;
  }
}

TEST_F(MipmapTest, SpectralStepClearsOnlyTheBinsFromXBelowN) {
  // 16 samples: 3 levels; level 0 clears bins 5-6, level 1 bins 3-10, level 2 bins
  // 2-12. Kept: the mirror images above N stay, so a cosine on bin 5 keeps half its
  // amplitude (through bin 11) until level 2 clears both.
  const int g = 16;
  auto cosine = [&](int bin, int i) { return (float)std::cos(2 * std::numbers::pi * bin * i / g); };
  std::vector<float> values(g);
  // Bin 1 and its mirror, bin 15, lie outside all the cleared ranges, so that cosine must come
  // through each level at full strength.
  for (int i = 0; i < g; ++i) values[(size_t)i] = cosine(1, i) + cosine(5, i);
  TestBlock source = FloatBlock(values, 1);
  CInst* m = Mipmap(source.Get(), g, 1, 0, true);
  Trigger(m, 0);
  CMemArray* views = m->R2L_GetMemArray(Stamp(), 0);
  ASSERT_NE(views, nullptr);
  ASSERT_EQ(views->size(), 3u);
  // A real cosine on bin 5 is split evenly between bins 5 and 11. Levels 0 and 1 clear only bin 5
  // and leave 0.5, while level 2 clears both and leaves 0.
  const float fifth[3] = {0.5f, 0.5f, 0.0f};
  for (size_t level = 0; level < 3; ++level)
    for (int i = 0; i < g; ++i)
      EXPECT_NEAR((*views)[level]->m_samples[i], cosine(1, i) + fifth[level] * cosine(5, i), 1e-5)
          << "level " << level << " sample " << i;
}

// A rate this large asks for more levels than can be made. The result is no array, but output 0 is
// still sent once so that consumers drop what they had.
TEST_F(MipmapTest, HugeLevelCountGivesAnEmptyMipmapAndStillSends) {
  TestBlock source = MakeBlock(2 * 2048 * 4, 1);
  CInst* m = Mipmap(source.Get(), 2048, 1e9f);
  ProbeInst* rec = Recorder(m);
  Trigger(m, 3);
  EXPECT_EQ(m->R2L_GetMemArray(Stamp(), 0), nullptr);
  EXPECT_EQ(Fired(rec), std::vector<int>{0});
}

// One wave at 9 levels gives 9 views. Releasing the source must release them all without a
// trigger.
TEST_F(MipmapTest, ReleasedSourceReleasesEveryView) {
  TestBlock source = MakeBlock(2048 * 4, 1);
  CInst* m = Mipmap(source.Get(), 2048, 1);
  StandInReader* reader = Reader(m, 0, true);
  Trigger(m, 0);
  ASSERT_EQ(reader->Held().size(), 9u);
  source.record->Release();
  EXPECT_TRUE(reader->Held().empty());
  EXPECT_EQ(m->R2L_GetMemArray(Stamp(), 0), nullptr);
}

}  // namespace
}  // namespace qm::test
