// Shared media: their records, appending, the wave, MIDI and automation files they
// import and export, and refusals that leave a medium as it was.
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "base/Paths.h"
#include "components/media/files/AudioFileReader.h"
#include "components/media/files/CMidiFile.h"
#include "components/media/files/CWaveFileWriter.h"
#include "components/media/sequencer/tests/SeqTestKit.h"
#include "platform/tests/ScratchFiles.h"

using namespace qm::test;

namespace {

class SeqMedia : public SeqTest {
 protected:
  template <class T>
  T* Create(int kind) {
    auto* m = dynamic_cast<T*>(transport->GetMediaList().CreateMedia(kind));
    made.emplace_back(m);
    return m;
  }
  static Bytes Save(CSeqSharedMedia* m) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    m->Save(ar);
    return file.Data();
  }
  // Loads the record; what is left of it afterwards.
  static ULONGLONG Load(CSeqSharedMedia* m, const Bytes& bytes) {
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    m->Load(ar, 175);
    return ar.Remaining();
  }
  CString Path(const char* name) { return CString((folder / name).c_str()); }

  ScratchFolder folder{"seq_media"};
  // The media leave their list, so they go before the engine that holds it.
  void TearDown() override {
    made.clear();
    SeqTest::TearDown();
  }
  std::vector<std::unique_ptr<CSeqSharedMedia>> made;
};

TEST_F(SeqMedia, WaveRecordsHoldTheirFramesBlockByBlock) {
  auto* wave = Create<CSeqSharedWave>(0);
  wave->m_channels = 2;
  wave->m_sampleRate = 44100;
  std::vector<float> frames;
  for (int i = 0; i < 100000; ++i) frames.insert(frames.end(), {(float)i, 0.5f});
  ASSERT_TRUE(wave->AppendFrames(frames.data(), 100000, 2));
  ASSERT_EQ(wave->GetBlocks().size(), 2u);  // 65536 frames, then 34464
  EXPECT_EQ(wave->Frame(65536)[0], 65536.0f);
  const Bytes record = Save(wave);
  ASSERT_EQ(record.size(), 2 + 12 + 100000 * 2 * 4u);
  EXPECT_EQ(Bytes(record.begin(), record.begin() + 14), Writer().str("").u8(1).i32(100000).i32(2).i32(44100).bytes);
  auto* copy = Create<CSeqSharedWave>(0);
  EXPECT_EQ(Load(copy, record), 0u);
  EXPECT_EQ(copy->m_frames, 100000u);
  EXPECT_EQ(copy->GetLength().GetValue(), 100000.0);
  for (uint32_t n : {0u, 65535u, 65536u, 99999u}) EXPECT_EQ(copy->Frame(n)[0], (float)n) << n;
  // An empty record loads an empty medium.
  EXPECT_EQ(Load(copy, Writer().str("w").u8(0).i32(0).i32(2).i32(48000).bytes), 0u);
  EXPECT_EQ(copy->m_frames, 0u);
  EXPECT_TRUE(copy->GetBlocks().empty());
  EXPECT_EQ(copy->m_name, CString("w"));
  EXPECT_FALSE(copy->m_flag0);
}

TEST_F(SeqMedia, DamagedWaveRecordsAreRefusedAndChangeNothing) {
  auto* wave = Create<CSeqSharedWave>(0);
  const float frame[2] = {1, 2};
  wave->m_channels = 2;
  ASSERT_TRUE(wave->AppendFrames(frame, 1, 2));
  const Bytes rows[] = {
      Writer().str("").u8(1).i32(100000).i32(2).i32(44100).bytes,      // no samples
      Writer().str("").u8(1).i32(-1).i32(-1).i32(44100).bytes,         // huge counts
      Writer().str("").u8(1).i32(1).i32(0).i32(44100).bytes,           // frames without channels
      Writer().str("").u8(1).i32(2).i32(1).i32(44100).f32(1).bytes,    // one float short
  };
  for (const Bytes& r : rows) {
    EXPECT_THROW(Load(wave, r), CArchiveException);
    EXPECT_EQ(wave->m_frames, 1u);
    EXPECT_EQ(wave->Frame(0)[1], 2.0f);
  }
  // Without memory for a block, a load is refused too.
  SetSeqBlockAllocator([](size_t) -> float* { return nullptr; });
  EXPECT_THROW(Load(wave, Writer().str("").u8(1).i32(1).i32(1).i32(44100).f32(3).bytes), CArchiveException);
  SetSeqBlockAllocator(nullptr);
  EXPECT_EQ(wave->m_frames, 1u);
}

TEST_F(SeqMedia, MidiRecordsKeepLengthAndEntries) {
  auto* midi = Create<CSeqSharedMidi>(1);
  EXPECT_EQ(Load(midi, Writer().str("").u8(1).f64(0).i32(0).bytes), 0u);
  EXPECT_EQ(midi->GetBuffer(), nullptr);
  EXPECT_EQ(Load(midi, Writer().str("").u8(1).f64(2.5).i32(0).bytes), 0u);
  ASSERT_NE(midi->GetBuffer(), nullptr);
  EXPECT_TRUE(midi->GetBuffer()->GetEntries().empty());
  EXPECT_EQ(midi->GetLength().GetValue(), 2.5);
  // Entries: a note, and one without bytes that is dropped.
  const Bytes record = Writer()
                           .str("m").u8(1).f64(4).i32(3)
                           .f64(1).i32(3).u8(0x90).u8(60).u8(100)
                           .f64(2).i32(0)
                           .f64(3).i32(3).u8(0x80).u8(60).u8(0)
                           .bytes;
  EXPECT_EQ(Load(midi, record), 0u);
  ASSERT_EQ(midi->GetBuffer()->GetEntries().size(), 2u);
  const Bytes saved = Save(midi);
  auto* copy = Create<CSeqSharedMidi>(1);
  EXPECT_EQ(Load(copy, saved), 0u);
  EXPECT_EQ(Save(copy), saved);
  EXPECT_EQ(copy->GetLength().GetValue(), 4.0);
  // Counts past the record's end are refused before anything is allocated.
  EXPECT_THROW(Load(copy, Writer().str("").u8(1).f64(0).i32(0x7FFFFFFF).bytes), CArchiveException);
  EXPECT_THROW(Load(copy, Writer().str("").u8(1).f64(0).i32(1).f64(0).i32(0x7FFFFFFF).bytes), CArchiveException);
  EXPECT_EQ(copy->GetBuffer()->GetEntries().size(), 2u);
}

TEST_F(SeqMedia, MidiExportWritesTheRangeWithItsTempo) {
  auto* midi = Create<CSeqSharedMidi>(1);
  for (auto [on, off, note] : {std::tuple{1.0, 3.0, 60}, std::tuple{4.0, 8.0, 64}}) {
    midi->AddEvent(on, CMidiMessage::FromShortMessage(0x90, note, 100));
    midi->AddEvent(off, CMidiMessage::FromShortMessage(0x80, note, 0));
  }
  const CString path = Path("range.mid");
  ASSERT_TRUE(midi->ExportFile(path, 2, 4));
  const std::vector<uint8_t> bytes = ReadAll(folder / "range.mid");
  ASSERT_GE(bytes.size(), 14u);
  // Format 1, two tracks, 96 ticks a quarter note.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 8, bytes.begin() + 14), (std::vector<uint8_t>{0, 1, 0, 2, 0, 96}));
  std::unique_ptr<CMidiFile> file = ParseMidiFileBytes(bytes.data(), bytes.size());
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->m_tracks.size(), 2u);
  std::vector<std::pair<double, std::string>> tempo, notes;
  for (const auto* e : file->m_tracks[0]->GetEntries()) tempo.push_back({e->m_time, e->m_message->ToHexText(" ", "").str()});
  for (const auto* e : file->m_tracks[1]->GetEntries()) notes.push_back({e->m_time, e->m_message->ToHexText(" ", "").str()});
  // 500000 microseconds a beat at 120 bpm.
  EXPECT_EQ(tempo, (std::vector<std::pair<double, std::string>>{{0, "FF 51 03 07 A1 20"}, {0, "FF 2F 00"}}));
  EXPECT_EQ(notes, (std::vector<std::pair<double, std::string>>{
                       {0, "90 3C 64"}, {1, "80 3C 00"}, {2, "90 40 64"}, {4, "FF 2F 00"}, {4, "80 40 00"}}));
  // In the file the end of the track comes last.
  const std::vector<uint8_t> track = {'M', 'T', 'r', 'k', 0, 0, 0, 21, 0, 0x90, 60, 100, 96, 0x80, 60, 0,
                                      96, 0x90, 64, 100, 0x81, 0x40, 0x80, 64, 0, 0, 0xFF, 0x2F, 0};
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - (long)track.size(), bytes.end()), track);
}

TEST_F(SeqMedia, MidiImportKeepsChannelAndSystemEventsAndARefusalKeepsTheBuffer) {
  auto* midi = Create<CSeqSharedMidi>(1);
  midi->AddEvent(0, CMidiMessage::FromShortMessage(0x90, 60, 100));
  midi->AddEvent(1, CMidiMessage::FromShortMessage(0x80, 60, 0));
  // A file with a track name and a tempo beside its note and a controller.
  const std::vector<uint8_t> smf = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
      'M', 'T', 'r', 'k', 0, 0, 0, 29,
      0, 0xFF, 0x03, 2, 'h', 'i',
      0, 0xFF, 0x51, 3, 7, 0xA1, 0x20,
      0, 0xB0, 7, 100,
      0, 0x90, 62, 90,
      96, 0x80, 62, 0,
      0, 0xFF, 0x2F, 0};
  WriteAll(folder / "in.mid", smf);
  ASSERT_TRUE(midi->ImportFile(Path("in.mid")));
  std::vector<std::string> kept;
  for (const auto* e : midi->GetBuffer()->GetEntries()) kept.push_back(e->m_message->ToHexText(" ", "").str());
  EXPECT_EQ(kept, (std::vector<std::string>{"B0 07 64", "90 3E 5A", "80 3E 00"}));
  const CMidiBuffer* before = midi->GetBuffer();
  WriteAll(folder / "bad.mid", {'M', 'T', 'h', 'd', 0, 0});
  EXPECT_FALSE(midi->ImportFile(Path("bad.mid")));
  EXPECT_FALSE(midi->ImportFile(Path("missing.mid")));
  EXPECT_EQ(midi->GetBuffer(), before);
  EXPECT_EQ(midi->GetBuffer()->GetEntries().size(), 3u);
}

TEST_F(SeqMedia, WaveFilesImportBlockByBlockAndExportTheChosenChannels) {
  {
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(Path("in.wav"), 4, 48000, 2));
    std::vector<float> samples;
    for (int i = 0; i < 70000; ++i) samples.insert(samples.end(), {i / 70000.0f, -0.25f});
    ASSERT_TRUE(writer.WriteSamples(samples.data(), (unsigned)samples.size()));
    writer.Close();
  }
  auto* wave = Create<CSeqSharedWave>(0);
  ASSERT_TRUE(wave->ImportFile(Path("in.wav")));
  EXPECT_EQ(wave->m_frames, 70000u);
  EXPECT_EQ(wave->m_channels, 2u);
  EXPECT_EQ(wave->m_sampleRate, 48000u);
  EXPECT_EQ(wave->GetBlocks().size(), 2u);
  EXPECT_FLOAT_EQ(wave->Frame(69999)[0], 69999 / 70000.0f);
  // A refused import keeps the content: a file that is no audio, or no memory.
  WriteAll(folder / "text.wav", {'n', 'o'});
  EXPECT_FALSE(wave->ImportFile(Path("text.wav")));
  SetSeqBlockAllocator([](size_t) -> float* { return nullptr; });
  EXPECT_FALSE(wave->ImportFile(Path("in.wav")));
  SetSeqBlockAllocator(nullptr);
  EXPECT_EQ(wave->m_frames, 70000u);
  // Export: without the dialog, or cancelled, nothing is written.
  EXPECT_FALSE(wave->ExportFile(Path("none.wav"), 0, 1));
  SetSeqWaveExportChooser([](uint32_t channels, std::vector<int>& selected, int& format) {
    EXPECT_EQ(channels, 2u);
    selected = {1};
    format = 4;
    return true;
  });
  // One beat from beat 1: 22050 frames from frame 22050 at the transport's 44100 Hz.
  ASSERT_TRUE(wave->ExportFile(Path("out.wav"), 1, 1));
  SetSeqWaveExportChooser(nullptr);
  std::unique_ptr<AudioFile::CAbstractAudioFileReader> reader(OpenAudioFileReader(Path("out.wav")));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->GetChannelCount(), 1);
  EXPECT_EQ(reader->GetSampleRate(), 48000);
  std::vector<float> back(30000);
  EXPECT_EQ(reader->Read(back.data(), 30000), 22050u);
  EXPECT_EQ(back[0], -0.25f);
  EXPECT_FALSE(std::ifstream(folder / "none.wav").good());
}

TEST_F(SeqMedia, AutomationFilesHoldTheRangeAfterTheirMagic) {
  auto* points = Create<CSeqSharedFloat>(2);
  const std::pair<double, float> at[] = {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {6.5, 0.65f}, {7, 0.7f}};
  for (auto [t, v] : at) points->AddPoint(t, v);
  points->AddPoint(2, 0.9f);  // a second point at one time is dropped
  float v = 0;
  EXPECT_FALSE(points->ValueAt(0.5, v));
  ASSERT_TRUE(points->ValueAt(2, v));
  EXPECT_EQ(v, 0.2f);
  ASSERT_TRUE(points->ValueAt(6.9, v));
  EXPECT_EQ(v, 0.65f);
  ASSERT_TRUE(points->ExportFile(Path("sub/dir/a.qma"), 2, 4));
  Writer expected;
  expected.u8('Q').u8('m').u8('A').u8('m').u16(175).i32(2).f64(0).f32(0.2f).f64(1).f32(0.3f);
  EXPECT_EQ(ReadAll(folder / "sub/dir/a.qma"), expected.bytes);
  auto* copy = Create<CSeqSharedFloat>(2);
  copy->AddPoint(9, 1);
  ASSERT_TRUE(copy->ImportFile(Path("sub/dir/a.qma")));
  EXPECT_EQ(copy->GetPoints(), (std::map<double, float>{{0, 0.2f}, {1, 0.3f}}));
  // Without the magic, or cut short, a file is refused and changes nothing.
  Bytes bad = expected.bytes;
  bad[0] = 'X';
  WriteAll(folder / "bad.qma", bad);
  EXPECT_FALSE(copy->ImportFile(Path("bad.qma")));
  WriteAll(folder / "short.qma", Bytes(expected.bytes.begin(), expected.bytes.end() - 2));
  EXPECT_FALSE(copy->ImportFile(Path("short.qma")));
  EXPECT_EQ(copy->GetPoints().size(), 2u);
  // The record is the whole set, from 0.
  const Bytes record = Save(points);
  auto* loaded = Create<CSeqSharedFloat>(2);
  EXPECT_EQ(Load(loaded, record), 0u);
  EXPECT_EQ(loaded->GetPoints(), points->GetPoints());
  EXPECT_EQ(loaded->GetLength().GetValue(), 7.0);
}

// A time that is not a number equals every key of the point map, so one such point
// would push out all that follow it: points without a finite time are skipped, in the
// file and in the record alike.
// A time that is not finite is skipped wherever it stands, first point included: the
// points after it are all kept, from a file and from a stored record alike.
TEST_F(SeqMedia, AutomationPointsWithoutAFiniteTimeAreSkipped) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* name;
    std::vector<std::pair<double, float>> points;
    std::map<double, float> kept;
  };
  const Row rows[] = {
      {"between finite points", {{0, 0.1f}, {nan, 0.5f}, {1, 0.2f}, {inf, 0.7f}, {2, 0.3f}},
       {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}}},
      {"first", {{nan, 0.5f}, {0, 0.1f}, {1, 0.2f}, {2, 0.3f}}, {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}}},
      {"first, then out of order", {{nan, 0.5f}, {2, 0.3f}, {0, 0.1f}, {1, 0.2f}},
       {{0, 0.1f}, {1, 0.2f}, {2, 0.3f}}},
      {"first and again later", {{nan, 0.5f}, {0.5, 0.1f}, {-inf, 0.6f}, {1.5, 0.2f}, {nan, 0.7f}, {3, 0.3f}},
       {{0.5, 0.1f}, {1.5, 0.2f}, {3, 0.3f}}},
      {"two first", {{nan, 0.5f}, {nan, 0.6f}, {4, 0.4f}}, {{4, 0.4f}}},
      {"the only point", {{nan, 0.5f}}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Writer writer;
    writer.i32((int32_t)row.points.size());
    for (const auto& [time, value] : row.points) writer.f64(time).f32(value);
    const Bytes points = writer.bytes;
    Bytes file = Writer().u8('Q').u8('m').u8('A').u8('m').u16(175).bytes;
    file.insert(file.end(), points.begin(), points.end());
    WriteAll(folder / "nan.qma", file);
    auto* imported = Create<CSeqSharedFloat>(2);
    ASSERT_TRUE(imported->ImportFile(Path("nan.qma")));
    EXPECT_EQ(imported->GetPoints(), row.kept);
    Bytes record = Writer().str("").u8(1).bytes;
    record.insert(record.end(), points.begin(), points.end());
    auto* loaded = Create<CSeqSharedFloat>(2);
    EXPECT_EQ(Load(loaded, record), 0u);
    EXPECT_EQ(loaded->GetPoints(), row.kept);
    loaded->AddPoint(nan, 0.9f);
    loaded->AddPoint(10, 0.4f);
    EXPECT_EQ(loaded->GetPoints().size(), row.kept.size() + 1);
  }
}

TEST_F(SeqMedia, TheLastClipToLetGoDeletesItsMedium) {
  FakeOwner* o = Owner(2, false);
  auto* points = static_cast<CSeqSharedFloat*>(transport->GetMediaList().CreateMedia(2));
  EXPECT_EQ(transport->GetMediaList().GetAt(0), points);
  EXPECT_EQ(transport->GetMediaList().GetAt(1), nullptr);
  EXPECT_EQ(transport->GetMediaList().GetAt(-1), nullptr);
  EXPECT_EQ(transport->GetMediaList().CreateMedia(3), nullptr);
  CSeqClip* a = o->Track()->CreateClip(2);
  a->SetMedium(points);
  CSeqClip* b = a->Clone();
  delete a;
  EXPECT_EQ(transport->GetMediaList().GetCount(), 1);
  delete b;
  EXPECT_EQ(transport->GetMediaList().GetCount(), 0);
}

}  // namespace
