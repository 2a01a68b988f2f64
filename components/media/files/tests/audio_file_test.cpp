// Audio files: WAV files made by hand byte by byte, the WAV writer's bytes and round
// trips, an MP3 made by lame, FLAC and AIFF files written by libsndfile, and the
// readers without their library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cmake/MissingDependency.h"
#include "components/media/files/AudioFileReader.h"
#include "components/media/files/CWaveFileWriter.h"
#include "components/media/files/MediaFileTypes.h"
#include "components/media/files/tests/MediaFileTestKit.h"
#include "platform/log.h"
#include "platform/sndfile_flat.h"

namespace qm::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Reader = std::unique_ptr<AudioFile::CAbstractAudioFileReader>;

// Appends the low byte first, as RIFF stores numbers, whatever the byte order of the host; Put32
// builds on it with the low word first.
void Put16(Bytes& b, uint32_t v) { b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8)); }
void Put32(Bytes& b, uint32_t v) { Put16(b, v), Put16(b, v >> 16); }
void PutId(Bytes& b, const char* id) {
  for (int k = 0; k < 4; ++k) b.push_back((uint8_t)id[k]);
}

// The defaults describe a mono 16-bit PCM file at 44100 Hz, so a test names just the fields in
// which its file differs. Designated initializers must follow the order of declaration, which
// matters when a field is added or moved.
struct CWaveSpec {
  uint16_t tag = 1;
  uint16_t channels = 1;
  uint32_t rate = 44100;
  uint16_t bits = 16;
  Bytes data;
  const char* riff = "RIFF";
  uint16_t subformat = 0;  // extensible: the subformat's first word (1 PCM, 3 float)
  bool between = false;    // an odd-sized chunk between "fmt " and "data"
  uint32_t claimed = 0;    // a data size other than the bytes there
  bool dataFirst = false;  // "data" before "fmt "
};

// Builds the "fmt " and data chunks apart from each other, so that they can be joined in either
// order, and fills in the RIFF size once the total is known. Nothing here checks the spec:
// contradictory sizes are written as asked.
Bytes Wave(const CWaveSpec& s) {
  Bytes fmt;
  Put16(fmt, s.tag);
  Put16(fmt, s.channels);
  Put32(fmt, s.rate);
  const uint32_t align = s.channels * (uint32_t)s.bits / 8;
  Put32(fmt, s.rate * align);
  Put16(fmt, align);
  Put16(fmt, s.bits);
  // The extensible record adds 22 bytes after its own size field: 2 for the valid bits, 4 for the
  // channel mask and 16 for the subformat, whose first word comes from the spec.
  if (s.tag == 0xFFFE) {
    Put16(fmt, 22);
    Put16(fmt, s.bits);
    Put32(fmt, 0);
    Put16(fmt, s.subformat);
    const uint8_t guid[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    fmt.insert(fmt.end(), guid, guid + sizeof guid);
  }
  Bytes b;
  PutId(b, s.riff);
  Put32(b, 0);
  PutId(b, "WAVE");
  Bytes fmtChunk = {'f', 'm', 't', ' '}, dataChunk = {'d', 'a', 't', 'a'};
  Put32(fmtChunk, (uint32_t)fmt.size());
  fmtChunk.insert(fmtChunk.end(), fmt.begin(), fmt.end());
  // The chunk declares 3 bytes but takes up 4, since an odd chunk is followed by a pad byte. A
  // reader that skips just the declared size lands one byte early and misses the data chunk.
  if (s.between) {
    PutId(fmtChunk, "LIST");
    Put32(fmtChunk, 3);
    fmtChunk.insert(fmtChunk.end(), {'a', 'b', 'c', 0});
  }
  // A claimed size of 0 stands for the real size, so a spec cannot ask for a data chunk that
  // declares itself empty while holding bytes.
  Put32(dataChunk, s.claimed ? s.claimed : (uint32_t)s.data.size());
  dataChunk.insert(dataChunk.end(), s.data.begin(), s.data.end());
  // The pad byte matters here because "fmt " follows and has to start at an even offset. A data
  // chunk at the end of the file is left without one.
  if (s.dataFirst && s.data.size() % 2) dataChunk.push_back(0);
  const Bytes& first = s.dataFirst ? dataChunk : fmtChunk;
  const Bytes& second = s.dataFirst ? fmtChunk : dataChunk;
  b.insert(b.end(), first.begin(), first.end());
  b.insert(b.end(), second.begin(), second.end());
  // The RIFF size leaves out the id and the size field itself, 8 bytes together. The memcpy stores
  // it in the host's byte order, so this needs a little-endian machine.
  const uint32_t riffSize = (uint32_t)b.size() - 8;
  std::memcpy(b.data() + 4, &riffSize, 4);
  return b;
}

Bytes Samples16(std::initializer_list<int> values) {
  Bytes b;
  // The cast keeps the two's complement pattern and Put16 takes its low 16 bits: -32768 becomes 00
  // 80.
  for (int v : values) Put16(b, (uint32_t)v);
  return b;
}


// Writes the bytes into the folder; the file's path.
std::string WriteFile(const ScratchFolder& folder, const std::string& name, const Bytes& b) {
  WriteAll(folder / name, b);
  return folder / name;
}

// Copies the pattern rather than converting the number, which is how the tests get a denormal or a
// negative zero exactly.
float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// Comparing patterns tells -0.0f from 0.0f, which compare equal as floats, and would also match a
// NaN with itself.
uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Reads in requests of the given step until one returns 0; a short block alone does not end the
// loop. The step must be above 0, and an odd one splits the frames of a stereo file between
// requests.
std::vector<float> ReadEverything(AudioFile::CAbstractAudioFileReader& reader, unsigned step) {
  std::vector<float> all, block(step);
  for (unsigned got; (got = reader.Read(block.data(), step)) > 0;) all.insert(all.end(), block.begin(), block.begin() + got);
  return all;
}

// Each row describes a file, whether it opens, and the exact samples it gives. Files that open but
// hold a sample width the reader does not convert have an empty expectation, which is a different
// outcome from a refused file.
TEST(WaveFileReader, HandMadeFilesByTheWaveRules) {
  // 8-bit samples are unsigned around 128: 0 gives -128/128 = -1, 128 gives 0 and 255 gives
  // 127/128 = 0.9921875.
  Bytes eight = {0, 128, 255};
  // The two ends of the signed 24-bit range, low byte first: 0x800000 is -1, and 0x7FFFFF is
  // 8388607/8388608, about 0.99999988.
  Bytes twentyFour = {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
  Bytes thirtyTwo;
  // 2^30 divided by 2^31 gives 0.5; the next value has just the sign bit set and gives -1.
  Put32(thirtyTwo, 1u << 30);
  Put32(thirtyTwo, 0x80000000u);
  Bytes floats;
  // Values that any scaling or clamping would spoil: one beyond full scale, the smallest denormal
  // and negative zero. They survive only if the reader passes the stored bits through.
  const uint32_t floatBits[] = {Bits(0.25f), Bits(-1.5f), 0x00000001u, 0x80000000u};
  for (uint32_t f : floatBits) Put32(floats, f);
  const struct {
    const char* name;
    CWaveSpec spec;
    bool opens;
    std::vector<float> expected;
  } rows[] = {
      {"RIFX is refused", {.data = Samples16({1}), .riff = "RIFX"}, false, {}},
      {"tag 2 (ADPCM) is refused", {.tag = 2, .bits = 4, .data = Bytes(8, 0)}, false, {}},
      {"8-bit", {.bits = 8, .data = eight}, true, {-1.0f, 0.0f, 0.9921875f}},
      {"16-bit", {.data = Samples16({-32768, 16384, 32767})}, true, {-1.0f, 0.5f, 32767.0f / 32768}},
      {"24-bit", {.bits = 24, .data = twentyFour}, true, {-1.0f, 0.99999988f}},
      {"32-bit", {.bits = 32, .data = thirtyTwo}, true, {0.5f, -1.0f}},
      {"float bit for bit", {.tag = 3, .bits = 32, .data = floats}, true,
       {FromBits(floatBits[0]), FromBits(floatBits[1]), FromBits(floatBits[2]), FromBits(floatBits[3])}},
      {"extensible float reads as float", {.tag = 0xFFFE, .bits = 32, .data = floats, .subformat = 3}, true,
       {FromBits(floatBits[0]), FromBits(floatBits[1]), FromBits(floatBits[2]), FromBits(floatBits[3])}},
      {"extensible PCM reads as integers", {.tag = 0xFFFE, .data = Samples16({-32768}), .subformat = 1}, true, {-1.0f}},
      {"64-bit float opens and reads nothing", {.tag = 3, .bits = 64, .data = Bytes(16, 0)}, true, {}},
      {"40-bit integers open and read nothing", {.bits = 40, .data = Bytes(10, 0x11)}, true, {}},
      {"data before fmt is found by search", {.data = Samples16({16384, -32768}), .dataFirst = true}, true,
       {0.5f, -1.0f}},
      {"data before fmt, 8-bit with an odd size", {.bits = 8, .data = eight, .dataFirst = true}, true,
       {-1.0f, 0.0f, 0.9921875f}},
      {"a chunk between fmt and data is skipped", {.data = Samples16({16384}), .between = true}, true, {0.5f}},
      {"shorter than its data chunk: what is there", {.data = Samples16({16384, -16384}), .claimed = 400}, true,
       {0.5f, -0.5f}},
  };
  ScratchFolder scratch;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one file name, so each row replaces the file of the row before.
    const std::string path = WriteFile(scratch, "t.wav", Wave(row.spec));
    AudioFile::CWaveFileReader reader;
    ASSERT_EQ(reader.Open(path.c_str()), row.opens);
    if (!row.opens) {
      EXPECT_FALSE(reader.IsOpen());
      continue;
    }
    EXPECT_EQ(reader.GetSampleRate(), 44100);
    EXPECT_EQ(reader.GetChannelCount(), 1);
    const std::vector<float> got = ReadEverything(reader, 64);
    // The sizes must agree before the loop below indexes both vectors, hence the assertion that
    // stops the test.
    ASSERT_EQ(got.size(), row.expected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(Bits(got[i]), Bits(row.expected[i])) << i << ": " << got[i];
  }
}

// Checks that the position carries over between calls: large blocks, requests of an odd size, and
// ReadAll with a limit, followed by a file whose header claims far more than it holds.
TEST(WaveFileReader, BlocksOfFramesOddRequestsAndReadAll) {
  ScratchFolder scratch;
  CWaveSpec spec{.channels = 2};
  // The left sample counts up with the frame and the right one is its negative, so a value shows
  // both its place within a run of 1000 frames and its channel.
  for (int i = 0; i < 100000; ++i) Put16(spec.data, (uint32_t)(i % 1000)), Put16(spec.data, (uint32_t)-(i % 1000));
  const std::string path = WriteFile(scratch, "stereo.wav", Wave(spec));
  AudioFile::CWaveFileReader reader;
  ASSERT_TRUE(reader.Open(path.c_str()));
  std::vector<float> block(131072);
  EXPECT_EQ(reader.Read(block.data(), 131072), 131072u);
  // 100000 stereo frames are 200000 samples, and 200000 - 131072 leaves 68928 for the second read.
  EXPECT_EQ(reader.Read(block.data(), 131072), 68928u);
  EXPECT_EQ(reader.Read(block.data(), 131072), 0u);

  // Requests that end inside a frame go on where the last one stopped.
  ASSERT_TRUE(reader.Open(path.c_str()));
  const std::vector<float> odd = ReadEverything(reader, 7);
  ASSERT_EQ(odd.size(), 200000u);
  // An odd stride lands on left and right samples in turn. At i = 9973 the frame is 4986 % 1000 =
  // 986 on the right channel, so -986/32768 is expected.
  for (size_t i = 0; i < odd.size(); i += 9973) {
    const int frame = (int)(i / 2) % 1000;
    EXPECT_EQ(odd[i], (i % 2 ? -frame : frame) / 32768.0f) << i;
  }

  ASSERT_TRUE(reader.Open(path.c_str()));
  float* all = nullptr;
  // The limit counts samples, not frames: these three are both channels of frame 0 and the left
  // one of frame 1.
  EXPECT_EQ(reader.ReadAll(&all, 3), 3u);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ((uintptr_t)all % 16, 0u);
  EXPECT_EQ(all[1], -0.0f);
  EXPECT_EQ(all[2], 1 / 32768.0f);
  EXPECT_EQ(Bits(all[3]), 0u);  // the padding to 16 bytes is zero
  AudioFile::FreeAudioBuffer(all);
  // ReadAll with a limit moves the position on by what it returned: 200000 - 3.
  EXPECT_EQ(reader.GetRemainingSamples(), 199997u);

  // A data chunk that claims nearly 4 GiB: sized by the bytes the file holds.
  const std::string liar = WriteFile(scratch, "liar.wav", Wave({.data = Samples16({16384, 8192}), .claimed = 0xFFFFFFF0u}));
  ASSERT_TRUE(reader.Open(liar.c_str()));
  EXPECT_EQ(reader.GetRemainingSamples(), 2u);
  // The largest possible limit asks for everything, and the result still follows the two samples
  // that are there.
  EXPECT_EQ(reader.ReadAll(&all, 0xFFFFFFFFu), 2u);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all[1], 0.25f);
  AudioFile::FreeAudioBuffer(all);
}

// issue 124: a data chunk that ends inside a frame (the file cut short, or the chunk
// declared short of its last frame) gives every whole frame, to ReadAll and to block
// reads alike; before, ReadAll came up short, freed its buffer and gave nothing.
TEST(WaveFileReader, ADataChunkEndingInsideAFrameGivesEveryWholeFrame) {
  ScratchFolder scratch;
  constexpr unsigned kFrames = 50;
  for (const uint16_t channels : {1, 2}) {
    for (const uint16_t bits : {16, 24, 32}) {
      // The size of one frame in bytes, for example 2 * 24 / 8 = 6 for 24-bit stereo.
      const unsigned frameBytes = channels * bits / 8u;
      CWaveSpec spec{.channels = channels, .bits = bits};
      // Neighbouring bytes differ and the pattern repeats only after 256 bytes, so a read that
      // starts at the wrong byte gives different samples.
      for (unsigned i = 0; i < kFrames * frameBytes; ++i) spec.data.push_back((uint8_t)(i * 7 + 3));
      const Bytes whole = Wave(spec);
      // Two ways to lose the end: when declared, the file keeps all its bytes and the header
      // claims k fewer; otherwise the header is right and the file itself is k bytes short.
      for (const bool declared : {false, true}) {
        // k stays below a full frame, so exactly one frame is damaged in each case and the
        // expected count does not depend on k.
        for (unsigned k = 1; k < frameBytes; ++k) {
          SCOPED_TRACE(std::to_string(channels) + " channel(s), " + std::to_string(bits) + "-bit, " +
                       (declared ? "declared " : "cut by ") + std::to_string(k) + (declared ? " short" : ""));
          Bytes file = whole;
          if (declared) {
            CWaveSpec shortSpec = spec;
            shortSpec.claimed = (uint32_t)spec.data.size() - k;
            file = Wave(shortSpec);
          } else {
            file.resize(file.size() - k);
          }
          const std::string path = WriteFile(scratch, "cut.wav", file);
          // 24-bit stereo holds 300 bytes; with k = 5 there are 295 left, which is 49 whole frames
          // and 98 samples.
          const unsigned expected = (kFrames - 1) * channels;
          AudioFile::CWaveFileReader reader;
          ASSERT_TRUE(reader.Open(path.c_str()));
          EXPECT_EQ(reader.GetRemainingSamples(), expected);
          const std::vector<float> blocks = ReadEverything(reader, 7);
          // The block reads have used up the data, so the file is opened again to let ReadAll
          // start from the first sample.
          ASSERT_TRUE(reader.Open(path.c_str()));
          float* all = nullptr;
          ASSERT_EQ(reader.ReadAll(&all, 0xFFFFFFFFu), expected);
          ASSERT_NE(all, nullptr);
          ASSERT_EQ(blocks.size(), expected);
          // Compared by pattern, because the two ways of reading must agree exactly and not just
          // closely.
          for (unsigned i = 0; i < expected; ++i) ASSERT_EQ(Bits(all[i]), Bits(blocks[i])) << i;
          AudioFile::FreeAudioBuffer(all);
        }
      }
    }
  }
}

struct CFmt {
  uint32_t size;
  uint16_t tag, channels;
  uint32_t rate, byteRate;
  uint16_t align, bits, extension;
};

// Reads the record at fixed offsets, so it fits only files whose "fmt " chunk comes straight after
// "WAVE", as the writer lays them out. The bytes must reach offset 36 at least, or 38 when the
// record has an extension.
CFmt FmtOf(const Bytes& b) {
  CFmt f{};
  auto u16 = [&](size_t at) { return (uint16_t)(b[at] | b[at + 1] << 8); };
  auto u32 = [&](size_t at) { return (uint32_t)(u16(at) | u16(at + 2) << 16); };
  f.size = u32(16);
  f.tag = u16(20), f.channels = u16(22), f.rate = u32(24), f.byteRate = u32(28), f.align = u16(32), f.bits = u16(34);
  // 0xFFFF marks a record without an extension size, so that it cannot be taken for a stored 0.
  f.extension = f.size >= 18 ? u16(36) : 0xFFFF;
  return f;
}

// Checks the header fields and stored samples of finished files, then the conversion of single
// values, and last the calls that must fail.
TEST(WaveFileWriter, FormatRecordsAndStoredValues) {
  ScratchFolder scratch;
  {
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open((scratch / "pcm.wav").c_str(), 1, 48000, 2));
    const float frame[] = {0.5f, 1.0f};
    ASSERT_TRUE(writer.WriteSamples(frame, 2));
  }  // destroyed without Close
  Bytes b = ReadAll(scratch / "pcm.wav");
  // A 44-byte header and two 16-bit samples.
  ASSERT_EQ(b.size(), 48u);
  CFmt f = FmtOf(b);
  EXPECT_EQ(f.size, 16u);
  EXPECT_EQ(f.tag, 1);
  EXPECT_EQ(f.align, 4);
  // The byte rate is the frame size times the sample rate: 4 * 48000.
  EXPECT_EQ(f.byteRate, 192000u);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  // Only the lowest byte of each size is looked at, which is enough for a file this small: 4 bytes
  // of data, and 48 - 8 = 40 for RIFF.
  EXPECT_EQ(b[40], 4);  // data size
  EXPECT_EQ(b[4], 40);  // RIFF size
  EXPECT_EQ(b[44] | b[45] << 8, 16384);
  EXPECT_EQ(b[46] | b[47] << 8, 32767);  // full scale stores the largest value, not -32768

  CWaveFileWriter writer;
  // No samples are written, so this also shows that Open followed by Close leaves a complete
  // header.
  ASSERT_TRUE(writer.Open((scratch / "float.wav").c_str(), 4, 44100, 1));
  writer.Close();
  f = FmtOf(ReadAll(scratch / "float.wav"));
  EXPECT_EQ(f.size, 18u);
  EXPECT_EQ(f.tag, 3);
  EXPECT_EQ(f.extension, 0);

  // Stored bytes are listed low byte first. The rows cover an ordinary value, both ends of the
  // range, values beyond them and NaN, which is stored as 0 in the integer formats.
  const struct {
    int format;
    float x;
    Bytes stored;
  } values[] = {
      {0, 0.5f, {192}},       {0, -1.0f, {0}},          {0, 1.0f, {255}},         {0, -3.0f, {0}},
      {1, 0.5f, {0x00, 0x40}}, {1, -1.0f, {0x00, 0x80}}, {1, 2.0f, {0xFF, 0x7F}}, {1, NAN, {0, 0}},
      {2, 1.0f, {0xFF, 0xFF, 0x7F}}, {2, -1.0f, {0x00, 0x00, 0x80}}, {2, 0.5f, {0x00, 0x00, 0x40}},
      {3, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}}, {3, -1.5f, {0x00, 0x00, 0x00, 0x80}}, {3, 0.5f, {0, 0, 0, 0x40}},
      {4, 1.5f, {0x00, 0x00, 0xC0, 0x3F}},
  };
  for (const auto& row : values) {
    SCOPED_TRACE(testing::Message() << "format " << row.format << " value " << row.x);
    uint8_t bytes[4] = {};
    // The returned width is checked first, since it decides how many bytes of the buffer are
    // compared.
    ASSERT_EQ(ConvertWaveSample(row.x, row.format, bytes), row.stored.size());
    EXPECT_EQ(Bytes(bytes, bytes + row.stored.size()), row.stored);
  }
  // A refused Open leaves the writer without a file, which the write below relies on to fail.
  EXPECT_FALSE(writer.Open((scratch / "bad.wav").c_str(), 5, 44100, 1));
  const float half = 0.5f;
  EXPECT_FALSE(writer.WriteSamples(&half, 1));  // no file open
  // The folder "no" does not exist, and opening a file for writing does not create one.
  EXPECT_FALSE(writer.Open((scratch / "no/folder.wav").c_str(), 1, 44100, 1));
}

// Writes random stereo samples in each format and reads them back through the general opener, with
// the rate and the channel count.
TEST(WaveFileWriter, EveryFormatRoundTripsWithinOneStep) {
  ScratchFolder scratch;
  // A fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  std::vector<float> samples(3001);  // an odd count of stereo samples: the last frame is cut
  for (float& s : samples) s = dist(gen);
  // The tolerance per format code. Integer formats cut off the fraction, so the error stays within
  // one step; for 32-bit, rounding to float is coarser than the step of 1/2^31 and sets the bound.
  // Float must come back exactly.
  const double steps[] = {1.0 / 128, 1.0 / 32768, 1.0 / 8388608, 1e-7, 0.0};
  for (int format = 0; format <= 4; ++format) {
    SCOPED_TRACE(format);
    const std::string path = scratch / ("round" + std::to_string(format) + ".wav");
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), format, 22050, 2));
    // Two calls show that blocks are appended; 1000 + 2001 samples end halfway through a frame.
    ASSERT_TRUE(writer.WriteSamples(samples.data(), 1000));
    ASSERT_TRUE(writer.WriteSamples(samples.data() + 1000, 2001));
    writer.Close();
    Reader reader(OpenAudioFileReader(path.c_str()));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetSampleRate(), 22050);
    EXPECT_EQ(reader->GetChannelCount(), 2);
    const std::vector<float> back = ReadEverything(*reader, 4096);
    // 3001 samples make 1500 whole frames, or 3000 samples. The lone last sample may or may not be
    // returned, so only the lower bound is fixed.
    ASSERT_GE(back.size(), 3000u);
    for (size_t i = 0; i < 3000; ++i) ASSERT_NEAR(back[i], samples[i], steps[format]) << i;
  }
}

// Puts the raw pointer into a unique_ptr, which then deletes the reader; a null result stays null
// and can be tested as such.
Reader OpenChecked(const std::string& path) { return Reader(OpenAudioFileReader(path.c_str())); }

TEST(AudioFileReaders, Mp3MadeByLame) {
  if (std::system("command -v lame >/dev/null 2>&1") != 0) QM_MISSING << "lame is not installed";
  ScratchFolder scratch;
  const int frames = 44100;
  std::vector<float> tone((size_t)frames * 2);
  // The same sine on both channels: 0.0627 radians per sample at 44100 Hz is about 440 Hz, with a
  // peak of 0.5.
  for (int i = 0; i < frames; ++i) tone[(size_t)i * 2] = tone[(size_t)i * 2 + 1] = 0.5f * (float)std::sin(i * 0.0627);
  CWaveFileWriter writer;
  ASSERT_TRUE(writer.Open((scratch / "tone.wav").c_str(), 1, 44100, 2));
  ASSERT_TRUE(writer.WriteSamples(tone.data(), (unsigned)tone.size()));
  // The sizes in the header are filled in here, so the file has to be closed before lame reads it.
  writer.Close();
  const std::string mp3 = scratch / "tone.mp3";
  ASSERT_EQ(std::system(("lame --quiet -b 128 '" + (scratch / "tone.wav") + "' '" + mp3 + "'").c_str()), 0);

  Reader reader = OpenChecked(mp3);
  ASSERT_TRUE(reader);
  // The type shows which reader the opener chose, which the samples alone would not tell.
  EXPECT_NE(dynamic_cast<AudioFile::CMP3FileReader*>(reader.get()), nullptr);
  EXPECT_EQ(reader->GetSampleRate(), 44100);
  EXPECT_EQ(reader->GetChannelCount(), 2);
  const std::vector<float> all = ReadEverything(*reader, 1000);
  // Decoded gapless: the encoder's delay and padding are not samples of the file.
  EXPECT_EQ(all.size(), tone.size());
  float peak = 0;
  for (float s : all) peak = std::max(peak, std::fabs(s));
  // The encoding is lossy, so the peak is compared loosely and no single sample is checked against
  // the tone.
  EXPECT_NEAR(peak, 0.5f, 0.05f);

  reader = OpenChecked(mp3);
  float* buffer = nullptr;
  // The limit of 10 does not shorten the result here: the MP3 reader returns the whole file,
  // unlike the WAV reader, which stops at its limit.
  EXPECT_EQ(reader->ReadAll(&buffer, 10), all.size());
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ((uintptr_t)buffer % 16, 0u);
  // One full read and reads in blocks of 1000 must decode to identical bits.
  EXPECT_EQ(std::memcmp(buffer, all.data(), all.size() * sizeof(float)), 0);
  AudioFile::FreeAudioBuffer(buffer);
}

TEST(AudioFileReaders, FlacAndAiffWrittenByTheLibraryReadBackEqual) {
  const SndFileApi* api = GetSndFileApi();
  ASSERT_NE(api, nullptr);
  ScratchFolder scratch;
  std::vector<float> samples(2 * 5000);
  // Each value is a whole number of 16-bit steps, from -1 up to at most 32767/32768, so the source
  // itself adds no rounding.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (float)((int)(i * 37 % 65536) - 32768) / 32768.0f;
  const struct {
    const char* name;
    int format;
  } rows[] = {{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"a.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The library's fields in order: frames, sample rate, channels, format, sections, seekable.
    // The frame count is left at 0 for writing.
    SF_INFO info = {0, 32000, 2, row.format, 0, 0};
    SNDFILE* f = api->open((scratch / row.name).c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // write_float counts single samples, not frames, and needs a multiple of the channel count.
    ASSERT_EQ(api->write_float(f, samples.data(), (sf_count_t)samples.size()), (sf_count_t)samples.size());
    // Closing completes the file on disk before the reader opens it.
    api->close(f);
    Reader reader = OpenChecked(scratch / row.name);
    ASSERT_TRUE(reader);
    EXPECT_NE(dynamic_cast<AudioFile::CSndFileReader*>(reader.get()), nullptr);
    EXPECT_EQ(reader->GetSampleRate(), 32000);
    EXPECT_EQ(reader->GetChannelCount(), 2);
    // The library writes floats to 16 bits by 32767 and reads them back by 1/32768.
    const std::vector<float> back = ReadEverything(*reader, 333);
    ASSERT_EQ(back.size(), samples.size());
    // -1.0 is stored as -32767 and comes back as -32767/32768, one step off, which is the largest
    // gap allowed.
    for (size_t i = 0; i < back.size(); ++i) ASSERT_NEAR(back[i], samples[i], 1.0 / 32768) << i;
  }
}

TEST(AudioFileReaders, WhatIsNoAudioGivesNoReader) {
  ScratchFolder scratch;
  const std::string text = "Just a few words of text, no sound at all.\n";
  EXPECT_EQ(OpenChecked(WriteFile(scratch, "notes.txt", Bytes(text.begin(), text.end()))), nullptr);
  EXPECT_EQ(OpenChecked(WriteFile(scratch, "empty.wav", {})), nullptr);
  EXPECT_EQ(OpenChecked(scratch / "missing.wav"), nullptr);
  EXPECT_EQ(OpenChecked(""), nullptr);
  // RIFX is no WAV for any reader.
  EXPECT_EQ(OpenChecked(WriteFile(scratch, "big.wav", Wave({.data = Samples16({1, 2}), .riff = "RIFX"}))), nullptr);
  // A "fmt " chunk that claims more bytes than the file has.
  Bytes b = Wave({.data = Samples16({1})});
  // Overwrites the low two bytes of the "fmt " size, which then claims 65520 bytes in a file of
  // 46.
  b[16] = 0xF0;
  b[17] = 0xFF;
  EXPECT_EQ(OpenChecked(WriteFile(scratch, "long.wav", b)), nullptr);
}

TEST(AudioFileReaders, WithoutTheLibrariesNoReaderAndOneLogLineEach) {
  // In this style the child process runs the test binary afresh, so libraries that earlier tests
  // have loaded are not already present in it.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder scratch;
  const std::string path = WriteFile(scratch, "quiet.wav", Wave({.data = Bytes(64, 0)}));
  // The child points both library paths at files that do not exist before it opens anything, and
  // its environment is gone when it exits. It opens the file twice and exits with 0 only if both
  // attempts fail and each library was logged once.
  EXPECT_EXIT(
      {
        setenv("QM_SNDFILE_LIBRARY", "/nonexistent/libsndfile.so.1", 1);
        setenv("QM_MPG123_LIBRARY", "/nonexistent/libmpg123.so.0", 1);
        LogRecorder log;
        Reader first(OpenAudioFileReader(path.c_str()));
        Reader second(OpenAudioFileReader(path.c_str()));
        const bool asExpected = !first && !second && log.Count("libsndfile.so.1 could not be loaded") == 1 &&
                                log.Count("libmpg123.so.0 could not be loaded") == 1 && log.Lines().size() == 2;
        std::filesystem::remove_all(scratch.Path());  // exit runs no destructors
        std::exit(asExpected ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Fixes the number and the order of the rows, so adding or moving one in the list means changing
// the indices here.
TEST(MediaFileTypes, TableRows) {
  const auto types = GetMediaFileTypes();
  ASSERT_EQ(types.size(), 4u);
  EXPECT_STREQ(types[1].extension, ".mp3");
  EXPECT_EQ(types[1].writable, 0);
  EXPECT_STREQ(types[3].filterText, "Quillmere Automation (*.qma)");
  for (const MediaFileType& t : types) EXPECT_EQ(t.readable, 1) << t.extension;
}

}  // namespace
}  // namespace qm::test
