// The SFZ instrument component: SFZ texts and WAV samples written by the test, loaded
// by a trigger, read back through the bus arrays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/Paths.h"
#include "components/green/text/tests/TextTestKit.h"
#include "components/media/files/tests/MediaFileTestKit.h"
#include "components/media/sfz/CInstSFZ.h"
#include "platform/tests/ArchiveTestKit.h"

namespace qm::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first, the order in which Little32 reads it back.
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}

// A mono 16-bit WAV file with a "smpl" chunk: its loop count and first loop as given,
// and as many loop records as `records`.
Bytes WaveWithLoop(uint32_t loopCount, uint32_t start, uint32_t end, int records) {
  Bytes smpl;
  // Seven fields, the count and the data size make 36 bytes, which puts the count at offset 28,
  // where ReadWaveLoop looks for it. One record brings the chunk to 60 bytes, the least that it
  // accepts.
  for (int i = 0; i < 7; ++i) Put32(smpl, 0);
  Put32(smpl, loopCount);
  Put32(smpl, 0);
  for (int i = 0; i < records; ++i) {
    // One 24-byte record, with the start at offset 8 and the end, still the last sample itself, at
    // offset 12.
    Put32(smpl, 0), Put32(smpl, 0), Put32(smpl, start), Put32(smpl, end), Put32(smpl, 0), Put32(smpl, 0);
  }
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(b, 16);
  const uint8_t fmt[] = {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
  b.insert(b.end(), fmt, fmt + 16);
  b.insert(b.end(), {'s', 'm', 'p', 'l'});
  Put32(b, (uint32_t)smpl.size());
  b.insert(b.end(), smpl.begin(), smpl.end());
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, 4);
  b.insert(b.end(), {0, 0, 0, 0});
  // The size is known only now, so the four zero bytes after "RIFF" are patched last; it leaves
  // out the first 8 bytes.
  const uint32_t riff = (uint32_t)b.size() - 8;
  for (int i = 0; i < 4; ++i) b[4 + (size_t)i] = (uint8_t)(riff >> (8 * i));
  return b;
}

// Feeds a path into input 0 of the component, triggers input 1 and reads the results through the
// bus getters, so the tests go the way a schematic would. Files are written to the scratch folder.
class SfzTest : public texttest::TextBench {
 protected:
  SfzTest() {
    m_folder = m_scratch.Path();
    // The SFZ files sit one level down so that a sample path starting with ".." still lands inside
    // the scratch folder.
    mkdir((m_folder + "/inst").c_str(), 0755);
    m_sfz = Make<CInstSFZ>(489);
    m_path = FeedString(m_sfz, 0, CString());
  }
  std::string Write(const std::string& name, const std::string& text) {
    return WriteBytes(name, Bytes(text.begin(), text.end()));
  }
  std::string WriteBytes(const std::string& name, const Bytes& b) {
    WriteAll(In(name), b);
    return In(name);
  }
  // Loads the SFZ text through the trigger input; checks that both outputs fired.
  void Load(const std::string& text) { LoadPath(Write("test.sfz", text)); }
  // Each output must fire exactly once per load. Failed loads come through here as well, so they
  // are held to the same rule.
  void LoadPath(const std::string& path) {
    m_path->text = path.c_str();
    const uint64_t before[2] = {m_sfz->GetOutput(0)->GetTriggerCount(), m_sfz->GetOutput(1)->GetTriggerCount()};
    m_sfz->L2R_TriggerId(m_sfz->NextStamp(), 1);
    EXPECT_EQ(m_sfz->GetOutput(0)->GetTriggerCount(), before[0] + 1);
    EXPECT_EQ(m_sfz->GetOutput(1)->GetTriggerCount(), before[1] + 1);
  }
  // The getter's result is dereferenced unchecked, so the name must be that of an integer field;
  // tests of unknown names call the getter directly. The copy returned outlives the next load.
  std::vector<int> Ints(const char* name) { return *m_sfz->R2L_BusGetIntArray(name, 0, 1); }
  std::vector<float> Floats(const char* name) { return *m_sfz->R2L_BusGetFloatArray(name, 0, 1); }
  std::vector<std::string> Samples() {
    std::vector<std::string> out;
    // The paths are converted to the platform's form so that they compare equal to what In()
    // builds.
    for (const CString& s : *m_sfz->R2L_BusGetStringArray("sample", 0, 1)) out.push_back(OsPathOf(s));
    return out;
  }
  std::string In(const std::string& name) { return m_folder + "/inst/" + name; }

  ScratchFolder m_scratch;
  std::string m_folder;
  CInstSFZ* m_sfz = nullptr;
  texttest::Source* m_path = nullptr;
};

TEST_F(SfzTest, GroupsRegionsAndInheritance) {
  Load("<group> lokey=36 hikey=47\r\n<region> sample=a.wav\r\n<region> sample=b.wav key=50\r\n");
  EXPECT_EQ(m_sfz->GetStatus(), 0);
  EXPECT_EQ(m_sfz->R2L_GetInt(0, 0), 0);
  // The first region inherits 36 from its group; in the second, key=50 sets the low key, the high
  // key and the key centre together.
  EXPECT_EQ(Ints("lokey"), (std::vector<int>{36, 50}));
  EXPECT_EQ(Ints("hikey"), (std::vector<int>{47, 50}));
  EXPECT_EQ(Ints("pitch_keycenter"), (std::vector<int>{60, 50}));
  EXPECT_EQ(Samples(), (std::vector<std::string>{In("a.wav"), In("b.wav")}));
  EXPECT_EQ(Floats("ampeg_sustain"), (std::vector<float>{100, 100}));

  // A later group changes only what it names; a bare region copies its group, opcodes
  // included; opcodes before the first header and under unknown headers count for nothing.
  Load("volume=3\n<control> volume=9\n<group> ampeg_release=2\n<region> sample=x.wav\n<group> volume=-6.5\n"
       "<region>\n<region> sample=y.wav unknown=1\n");
  EXPECT_EQ(Floats("ampeg_release"), (std::vector<float>{2, 2, 2}));
  // The first region was copied from the group before volume=-6.5 was read, so it keeps the
  // default 0.
  EXPECT_EQ(Floats("volume"), (std::vector<float>{0, -6.5f, -6.5f}));
  EXPECT_EQ(Samples(), (std::vector<std::string>{In("x.wav"), "", In("y.wav")}));

  // A region without opcodes under a group without opcodes is dropped.
  Load("<group>\n<region>\n<region> sample=z.wav\n");
  EXPECT_EQ(Samples(), std::vector<std::string>{In("z.wav")});

  // A tab does not split: the value of lokey is read up to the tab.
  Load("<region> sample=t.wav lokey=36\thikey=47 hivel=1oo\n");
  EXPECT_EQ(Ints("lokey"), std::vector<int>{36});
  // The text "hikey=47" is part of the value of lokey here, so hikey stays at its default.
  EXPECT_EQ(Ints("hikey"), std::vector<int>{127});
  // Reading stops at the first letter o, leaving 1.
  EXPECT_EQ(Ints("hivel"), std::vector<int>{1});
}

TEST_F(SfzTest, SamplePathsAndComments) {
  Load("<region> sample=My Piano C4.wav\n<region> sample=samples/a.wav\n<region> sample=..\\up.WAV\n"
       "// <region> sample=c.wav lokey=1\n<region> //sample=d.wav\n<region> lokey=2 // hikey=3\n");
  // Four elements for six region headers: one header is itself commented out, and the region whose
  // sample is commented out has no opcode left and is dropped. The last region has only lokey,
  // hence the empty path.
  EXPECT_EQ(Samples(), (std::vector<std::string>{In("My Piano C4.wav"), In("samples/a.wav"), m_folder + "/up.WAV", ""}));
  EXPECT_EQ(Ints("lokey"), (std::vector<int>{0, 0, 0, 2}));
  EXPECT_EQ(Ints("hikey"), (std::vector<int>{127, 127, 127, 127}));
}

TEST_F(SfzTest, FailedLoadsLeaveEmptyArrays) {
  // Fills the arrays first, so that the empty ones below show that the failed load cleared them.
  Load("<region> sample=a.wav\n");
  ASSERT_EQ(Samples().size(), 1u);
  // The first region is good, but the name in the second never reaches ".wav" before the text
  // ends, and that discards both.
  Load("<region> sample=a.wav\n<region> sample=piano.flac lokey=3\n");
  EXPECT_EQ(m_sfz->GetStatus(), 2);
  EXPECT_TRUE(Samples().empty());
  EXPECT_TRUE(Ints("lokey").empty());
  LoadPath(m_folder + "/missing.sfz");
  EXPECT_EQ(m_sfz->GetStatus(), 1);
  EXPECT_EQ(m_sfz->R2L_GetInt(0, 0), 1);
  EXPECT_TRUE(Floats("volume").empty());
  // Triggers on the path input do not load.
  m_sfz->L2R_TriggerId(m_sfz->NextStamp(), 0);
  EXPECT_EQ(m_sfz->GetStatus(), 1);
}

TEST_F(SfzTest, LoopsFromTheSampleChunk) {
  WriteBytes("loop.wav", WaveWithLoop(1, 1000, 1999, 1));
  // The count claims far more loops than the chunk holds; it is cut down to (60 - 36) / 24 = 1 and
  // the loop is still read.
  WriteBytes("huge.wav", WaveWithLoop(0x80000000u, 5, 9, 1));
  // Without a record the chunk has only 36 bytes, so it is passed over whatever its count says.
  WriteBytes("none.wav", WaveWithLoop(0x80000000u, 5, 9, 0));
  Bytes cut = WaveWithLoop(3, 5, 9, 1);
  // The cut takes the 12 bytes of the data chunk and the last 18 of the loop chunk, so only 42 of
  // the 60 bytes can be read and no loop is found.
  cut.resize(cut.size() - 30);  // the chunk runs past the end of the file
  WriteBytes("cut.wav", cut);
  Load("<region> sample=loop.wav\n<region> loop_start=10 sample=loop.wav\n<region> sample=loop.wav loop_mode=one_shot\n"
       "<region> sample=huge.wav\n<region> sample=none.wav\n<region> sample=cut.wav\n<region> sample=missing.wav\n"
       "<region> sample=loop.wav count=4\n");
  // The second region keeps its 10 because loop_start came before the sample and is not 0. The
  // three zeros are the files without a readable loop.
  EXPECT_EQ(Ints("loopstart"), (std::vector<int>{1000, 10, 1000, 5, 0, 0, 0, 1000}));
  EXPECT_EQ(Ints("loopend"), (std::vector<int>{2000, 2000, 2000, 10, 0, 0, 0, 2000}));
  // In the third region one_shot follows the sample and replaces the 2 that the loop had set; in
  // the last one, count does the same.
  EXPECT_EQ(Ints("loopmode"), (std::vector<int>{2, 2, 1, 2, 0, 0, 0, 1}));
  EXPECT_EQ(Ints("loopcount"), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 4}));
}

TEST_F(SfzTest, BusNamesAndArchive) {
  Load("<region> sample=a.wav hichan=3 lochan=2 effect2=40 loop_end=77\n");
  const struct {
    const char* name;
    bool isFloat;
    double value;
  } rows[] = {{"hichan", false, 3}, {"lochan", false, 2}, {"effect2", true, 40}, {"loopend", false, 77},
              {"hirand", true, 1}, {"fileg_sustain", true, 100}, {"pitch_keytrack", false, 100}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.isFloat) EXPECT_EQ(Floats(row.name), std::vector<float>{(float)row.value});
    else EXPECT_EQ(Ints(row.name), std::vector<int>{(int)row.value});
  }
  // Lookups go by bus name, and the opcode loop_end is offered as "loopend".
  EXPECT_EQ(m_sfz->R2L_BusGetIntArray("loop_end", 0, 1), nullptr);
  // This field exists, but as an integer, so the float getter does not find it.
  EXPECT_EQ(m_sfz->R2L_BusGetFloatArray("hichan", 0, 1), nullptr);
  EXPECT_EQ(m_sfz->R2L_BusGetStringArray("samples", 0, 1), nullptr);

  const std::vector<BYTE> stored = Stored([&](CArchive& ar) { m_sfz->SaveData(ar); });
  EXPECT_EQ(stored, (std::vector<BYTE>{0x69, 0x07, 0, 0}));  // 1897
  // Version 110 must leave the archive untouched, while 111 must consume exactly the four bytes
  // that SaveData writes.
  for (int version : {110, 111}) {
    CMemFile in(stored.data(), stored.size());
    CArchive ar(&in, CArchive::load);
    m_sfz->LoadData(ar, version);
    EXPECT_EQ(in.GetPosition(), version >= 111 ? 4u : 0u);
  }
}

// Covers plain numbers, both accidentals, capitals, surrounding blanks and names without a usable
// octave. For example, "g8" is 7 + 12 * 9 = 115, and " e2 " is 4 + 12 * 3 = 40 once trimmed.
TEST(SfzNoteNames, Table) {
  const struct {
    const char* value;
    int note;
  } rows[] = {{"c#3", 49}, {"61", 61}, {"0", 0}, {"-1", -1}, {"c4", 60}, {"C#4", 61}, {"db4", 61}, {"a3", 57},
              {"g8", 115}, {"c9", 0}, {"x", 0}, {" e2 ", 40}, {"Bb2", 46}, {"BB2", 47}};
  for (const auto& row : rows) EXPECT_EQ(NoteNameToNumber(row.value), row.note) << row.value;
}

}  // namespace
}  // namespace qm::test
