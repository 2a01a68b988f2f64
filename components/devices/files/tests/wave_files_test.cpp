// Wave load, wave array and wave save on WAV files the test writes: channel choices,
// status codes, slot counts, mono and stereo conversion, what the schematic keeps
// (current and older archives, damaged counts) and the saved formats.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "components/devices/files/WaveFiles.h"
#include "components/devices/tests/DeviceBench.h"
#include "components/media/files/CWaveFileWriter.h"
#include "platform/archive.h"
#include "platform/tests/ScratchFiles.h"

using qm::devtest::CValue;
using qm::devtest::CWatch;

namespace {

// A type id for the test's own source component; it must be defined with DefineType before one can
// be added.
enum : int { kMemSourceId = 947 };

// Answers one block on its Mem output.
class CMemSource : public CInst {
 public:
  using CInst::CInst;
  MemBuffer* R2L_GetMem(int, int) override { return block; }
  // Not owned: it points at a block held by another component, which must live and keep that block
  // for as long as this one is read.
  MemBuffer* block = nullptr;
};

// Copies the block's 32-bit samples, so a result stays valid after the component changes its
// block. A null block and one of zero length both come back empty.
std::vector<float> FloatsOf(const MemBuffer* block) {
  if (!block) return {};
  return std::vector<float>(block->m_samples, block->m_samples + block->m_byteLength / 4);
}

using Bytes = std::vector<BYTE>;

// Builds archive bytes by hand, lowest byte first, so that tests can write older layouts and
// damaged counts that SaveData would not produce. The calls chain in the order the fields are
// read.
struct Writer {
  Bytes bytes;
  Writer& i32(int v) {
    // The shift works on the unsigned value, so negative numbers are well defined: -1 gives FF FF
    // FF FF, and 44100 (0xAC44) gives 44 AC 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back((BYTE)((unsigned)v >> (8 * i)));
    return *this;
  }
  Writer& f32(float v) {
    // The float's bit pattern is copied, not its value converted.
    int b;
    std::memcpy(&b, &v, 4);
    return i32(b);
  }
};

class WaveBench : public qm::devtest::DeviceBench {
 protected:
  WaveBench() { SetModulePath(CString((m_scratch.Path() + "/plugin.so").c_str())); }
  ~WaveBench() override { SetModulePath(CString()); }

  // Samples are interleaved, and the count handed to the writer is of values, not frames. An empty
  // vector leaves a WAV file that has a header and no samples. A failed step is reported, but the
  // path is returned all the same.
  std::string WriteWave(const std::string& name, const std::vector<float>& samples, int channels, int rate = 22050) {
    CWaveFileWriter writer;
    const std::string path = m_scratch / name;
    EXPECT_TRUE(writer.Open(path.c_str(), 4, rate, channels));
    if (!samples.empty()) { EXPECT_TRUE(writer.WriteSamples(samples.data(), (unsigned)samples.size())); }
    writer.Close();
    return path;
  }
  static Bytes Save(CInst* inst) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    inst->SaveData(ar);
    // Closed before the bytes are taken, so that nothing is still held back in the archive.
    ar.Close();
    return file.Data();
  }
  static void Load(CInst* inst, const Bytes& bytes, int version) {
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    inst->LoadData(ar, version);
  }
  // True only for the end-of-file cause. A load that succeeds or fails with another archive cause
  // gives false, and an exception of another type passes through and fails the test.
  static bool LoadFails(CInst* inst, const Bytes& bytes, int version) {
    try {
      Load(inst, bytes, version);
    } catch (const CArchiveException& e) {
      return e.m_cause == CArchiveException::endOfFile;
    }
    return false;
  }

  qm::test::ScratchFolder m_scratch{"qm-wave"};
};

// Left is 0.5, 0.25, -1 and right is -0.25, 0.75, 0, so the averages are 0.125, 0.5 and -0.5. All
// of these are exact in binary, which lets the tests compare floats for equality.
const std::vector<float> kStereo = {0.5f, -0.25f, 0.25f, 0.75f, -1.0f, 0.0f};  // three frames

}  // namespace

TEST_F(WaveBench, WaveLoadChoosesChannelsAndReportsItsStatus) {
  WriteWave("stereo.wav", kStereo, 2);
  auto* load = Make<CInstWaveLoad>(340);
  std::vector<CValue*> in = FeedAll(load);
  CWatch* samples = Watch(load, CInstWaveLoad::OUT_SAMPLES);
  // Choice 1 takes the left channel, 2 the right, -1 the average of both, and 0 and 3 keep the two
  // interleaved. The frame count stays 3 in every case, while the number of values is 3 or 6.
  struct Row {
    const char* name;
    int choice;
    std::vector<float> values;
    int channels;
  } rows[] = {
      {"left", 1, {0.5f, 0.25f, -1.0f}, 1},
      {"right", 2, {-0.25f, 0.75f, 0.0f}, 1},
      {"average", -1, {0.125f, 0.5f, -0.5f}, 1},
      {"both (0)", 0, kStereo, 2},
      {"both (3)", 3, kStereo, 2},
  };
  in[CInstWaveLoad::IN_PATH]->text = "stereo.wav";  // in the data folder
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    in[CInstWaveLoad::IN_CHANNEL]->number = row.choice;
    const int before = samples->count;
    Trigger(load, CInstWaveLoad::IN_LOAD);
    EXPECT_EQ(samples->count, before + 1);
    EXPECT_EQ(FloatsOf(load->R2L_GetMem(0, 0)), row.values);
    EXPECT_EQ(load->R2L_GetInt(0, CInstWaveLoad::OUT_CHANNELS), row.channels);
    EXPECT_EQ(load->R2L_GetInt(0, CInstWaveLoad::OUT_FRAMES), 3);
    EXPECT_EQ(load->R2L_GetInt(0, CInstWaveLoad::OUT_RATE), 22050);
    EXPECT_EQ(load->R2L_GetInt(0, CInstWaveLoad::OUT_STATUS), CInstWaveLoad::kLoaded);
  }
  in[CInstWaveLoad::IN_PATH]->text = (m_scratch / "missing.wav").c_str();
  Trigger(load, CInstWaveLoad::IN_LOAD);
  EXPECT_EQ(load->R2L_GetInt(0, CInstWaveLoad::OUT_STATUS), CInstWaveLoad::kNotOpened);
  // Bytes that no reader takes are not opened; a WAV file that opens and holds no samples
  // is unreadable. Either way the previous block stays.
  qm::test::WriteAll(m_scratch / "text.wav", Bytes(300, 'x'));
  in[CInstWaveLoad::IN_PATH]->text = "text.wav";
  Trigger(load, CInstWaveLoad::IN_LOAD);
  EXPECT_EQ(load->R2L_GetInt(0, CInstWaveLoad::OUT_STATUS), CInstWaveLoad::kNotOpened);
  WriteWave("silent.wav", {}, 2);
  in[CInstWaveLoad::IN_PATH]->text = "silent.wav";
  Trigger(load, CInstWaveLoad::IN_LOAD);
  EXPECT_EQ(load->R2L_GetInt(0, CInstWaveLoad::OUT_STATUS), CInstWaveLoad::kUnreadable);
  // The block is the one from the last row above, which kept both channels; three failed loads
  // have not touched it.
  EXPECT_EQ(FloatsOf(load->R2L_GetMem(0, 0)), kStereo) << "the previous block stays";

  // Kept in the schematic, and damaged counts refused before anything is reserved.
  const Bytes saved = Save(load);
  auto* again = Make<CInstWaveLoad>(340);
  Load(again, saved, 175);
  EXPECT_EQ(FloatsOf(again->R2L_GetMem(0, 0)), kStereo);
  // The component that was saved had the status kUnreadable, yet the copy reports kLoaded: the
  // status follows from the samples read back and is not stored.
  EXPECT_EQ(again->R2L_GetInt(0, CInstWaveLoad::OUT_STATUS), CInstWaveLoad::kLoaded);
  // The archive starts with three integers, the last being the sample count. No samples follow
  // here, so the huge count and the negative one must both end in the end-of-file error.
  for (int count : {0x7FFFFFFF, -1}) EXPECT_TRUE(LoadFails(again, Writer().i32(44100).i32(1).i32(count).bytes, 175));

  Trigger(load, CInstWaveLoad::IN_CLEAR);
  EXPECT_EQ(load->R2L_GetMem(0, 0), nullptr);
  EXPECT_EQ(load->R2L_GetInt(0, CInstWaveLoad::OUT_STATUS), CInstWaveLoad::kEmpty);
  // A cleared component still writes its three integers, all zero, so the layout is the same with
  // or without samples.
  EXPECT_EQ(Save(load), Writer().i32(0).i32(0).i32(0).bytes);
}

TEST_F(WaveBench, WaveArraySlotsConvertAndStore) {
  WriteWave("stereo.wav", kStereo, 2, 48000);
  WriteWave("mono.wav", {0.1f, 0.2f}, 1, 8000);
  using A = CInstWaveFileArray;
  auto* bank = Make<A>(364);
  std::vector<CValue*> in = FeedAll(bank);
  auto setCount = [&](int n) {
    in[A::IN_COUNT]->number = n;
    Trigger(bank, A::IN_SET_COUNT);
  };
  // The index and path must be in place before the trigger, which reads them both.
  auto loadSlot = [&](int index, const char* path) {
    in[A::IN_INDEX]->number = index;
    in[A::IN_PATH]->text = path;
    Trigger(bank, A::IN_LOAD_SLOT);
  };
  // Fetches the array anew at each call, so it sees the current blocks. The index is not checked
  // and must be below the slot count.
  auto slot = [&](int index) { return FloatsOf((*bank->R2L_GetMemArray(0, 0))[(size_t)index]); };
  setCount(4);
  for (int i = 0; i < 4; ++i) loadSlot(i, i % 2 ? "mono.wav" : "stereo.wav");
  EXPECT_EQ(slot(0), kStereo);
  // The array starts out in stereo, so a mono file has each sample doubled: 0.1, 0.2 becomes 0.1,
  // 0.1, 0.2, 0.2. The frame count stays 2.
  EXPECT_EQ(slot(1), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}));
  EXPECT_EQ(*bank->R2L_GetIntArray(0, A::OUT_RATES), (std::vector<int>{48000, 8000, 48000, 8000}));
  EXPECT_EQ(*bank->R2L_GetIntArray(0, A::OUT_FRAMES), (std::vector<int>{3, 2, 3, 2}));
  // Shrinking drops slots 2 and 3 for good. Growing again brings them back empty, with zero
  // frames, while slots 0 and 1 keep their samples.
  setCount(2);
  setCount(4);
  EXPECT_EQ(slot(0), kStereo);
  EXPECT_EQ(slot(1).size(), 4u);
  EXPECT_TRUE(slot(2).empty());
  EXPECT_TRUE(slot(3).empty());
  EXPECT_EQ(*bank->R2L_GetIntArray(0, A::OUT_FRAMES), (std::vector<int>{3, 2, 0, 0}));

  in[A::IN_MONO]->flag = true;
  // The trigger converts the slots already loaded, with no file loaded again. Stereo is averaged,
  // (0.5 - 0.25) / 2 = 0.125 for the first frame, and the doubled mono slot returns to its two
  // values.
  Trigger(bank, A::IN_MONO);
  EXPECT_EQ(bank->R2L_GetInt(0, A::OUT_CHANNELS), 1);
  EXPECT_EQ(slot(0), (std::vector<float>{0.125f, 0.5f, -0.5f}));
  EXPECT_EQ(slot(1), (std::vector<float>{0.1f, 0.2f}));
  in[A::IN_MONO]->flag = false;
  Trigger(bank, A::IN_MONO);
  EXPECT_EQ(slot(1), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}));

  // Stored with its samples, and with input 8 set only the slot count.
  const Bytes saved = Save(bank);
  auto* copy = Make<A>(364);
  Load(copy, saved, 175);
  EXPECT_EQ(FloatsOf((*copy->R2L_GetMemArray(0, 0))[1]), slot(1));
  // The rates travel with the samples, and the emptied slots store 0.
  EXPECT_EQ(*copy->R2L_GetIntArray(0, A::OUT_RATES), (std::vector<int>{48000, 8000, 0, 0}));
  // Set on the bank being saved and without a trigger, so SaveData reads the flag itself. The copy
  // has no inputs fed.
  in[A::IN_KEEP_OUT]->flag = true;
  Load(copy, Save(bank), 175);
  EXPECT_EQ(copy->R2L_GetMemArray(0, 0)->size(), 4u);
  // The copy held samples from the load before, so this also shows that loading replaces the old
  // blocks and does not merge with them.
  for (MemBuffer* block : *copy->R2L_GetMemArray(0, 0)) EXPECT_EQ(block, nullptr);

  // Older archives: 84 without the channel mode, 87 without rates and lengths.
  Load(copy, Writer().i32(1).i32(4).f32(1).f32(2).f32(3).f32(4).bytes, 84);
  // The data holds one slot of four values and no mode. It is read as stereo, so four values make
  // two frames.
  EXPECT_EQ(copy->R2L_GetInt(0, A::OUT_CHANNELS), 2);
  EXPECT_EQ(*copy->R2L_GetIntArray(0, A::OUT_FRAMES), std::vector<int>{2});
  // The mode comes first here (1, mono), then two slots: one of three values and one of none. The
  // lengths are worked out from the value counts, giving 3 and 0 frames.
  Load(copy, Writer().i32(1).i32(2).i32(3).f32(1).f32(2).f32(3).i32(0).bytes, 87);
  EXPECT_EQ(copy->R2L_GetInt(0, A::OUT_CHANNELS), 1);
  EXPECT_EQ(*copy->R2L_GetIntArray(0, A::OUT_FRAMES), (std::vector<int>{3, 0}));
  // A negative slot count reads as none; damaged counts raise the archive error.
  Load(copy, Writer().i32(2).i32(-1).bytes, 175);
  EXPECT_TRUE(copy->R2L_GetMemArray(0, 0)->empty());
  // Three kinds of damage: a slot count far beyond the data, a value count far beyond it, and a
  // negative value count. The last is an error, unlike a negative slot count.
  EXPECT_TRUE(LoadFails(copy, Writer().i32(2).i32(0x7FFFFFFF).bytes, 175));
  EXPECT_TRUE(LoadFails(copy, Writer().i32(2).i32(1).i32(0x7FFFFFFF).bytes, 175));
  EXPECT_TRUE(LoadFails(copy, Writer().i32(2).i32(1).i32(-1).bytes, 175));

  Trigger(bank, A::IN_CLEAR_ALL);
  // Clearing empties the slots but keeps their number.
  EXPECT_EQ(bank->R2L_GetMemArray(0, 0)->size(), 4u);
  EXPECT_TRUE(slot(0).empty());
}

TEST_F(WaveBench, WaveSaveWritesWavFilesInTheChosenFormat) {
  auto* save = Make<CInstWaveSave>(539);
  std::vector<CValue*> in = FeedAll(save);
  // The type gets no inputs and one memory output, which is what the link to the samples input
  // below needs.
  qm::test::DefineType(kMemSourceId, {}, {CT_MEM});
  auto* source = m_bench->Add<CMemSource>(kMemSourceId);
  CWatch* saved = Watch(save, CInstWaveSave::OUT_SAVED);
  CWatch* failed = Watch(save, CInstWaveSave::OUT_FAILED);
  // With nothing linked to the samples input there is no block, so the save reports failure.
  Trigger(save, CInstWaveSave::IN_SAVE);
  EXPECT_EQ(failed->count, 1) << "no block";
  // Supplies a real sample block. The source only borrows it, so this component must not load or
  // clear again while the saves run.
  auto* keeper = Make<CInstWaveLoad>(340);
  WriteWave("stereo.wav", kStereo, 2);
  Feed(keeper, CInstWaveLoad::IN_PATH)->text = "stereo.wav";
  Trigger(keeper, CInstWaveLoad::IN_LOAD);
  source->block = keeper->R2L_GetMem(0, 0);
  Link(source, 0, save, CInstWaveSave::IN_SAMPLES);
  in[CInstWaveSave::IN_RATE]->number = 32000;
  struct Row {
    const char* format;
    // Format names are matched by case: "float32" writes 32 bits, while "Float32" is not
    // recognised and falls back to 16.
    int bits;
  } rows[] = {{"int24", 24}, {"Float32", 16}, {"float32", 32}, {"int8", 8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    in[CInstWaveSave::IN_FORMAT]->text = row.format;
    in[CInstWaveSave::IN_PATH]->text = (m_scratch / "out/take.aiff").c_str();
    Trigger(save, CInstWaveSave::IN_SAVE);
    // The path asked for take.aiff, but the file is found as take.wav: the extension is replaced,
    // and the missing "out" folder is created.
    const Bytes file = qm::test::ReadAll(m_scratch / "out/take.wav");
    // Stops the test here if the file is shorter than a plain 44-byte WAV header, because the next
    // lines index into it.
    ASSERT_GE(file.size(), 44u);
    // Bytes 34 and 35 of the header hold the bits per sample, low byte first; the shift binds
    // tighter than the or. Byte 22 is the low byte of the channel count.
    EXPECT_EQ(file[34] | file[35] << 8, row.bits);
    EXPECT_EQ(file[22], 2);
  }
  EXPECT_EQ(saved->count, 4);
  in[CInstWaveSave::IN_PATH]->text = "take.wav";
  Trigger(save, CInstWaveSave::IN_SAVE);
  // Unlike text save, which puts a bare name in the data folder, wave save refuses it. The count
  // is 2 with the earlier save that had no block.
  EXPECT_EQ(failed->count, 2) << "a path without folder";
}
