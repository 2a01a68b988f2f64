#include "components/media/files/AudioFileReader.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "base/Paths.h"
#include "platform/mpg123_flat.h"
#include "platform/sndfile_flat.h"

namespace AudioFile {
namespace {

constexpr unsigned kBlockSamples = 262144;

uint32_t Little32(const uint8_t* p) { return (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]; }

// Bytes per sample of libsndfile's encodings that hold whole bytes; 0 for the others.
unsigned EncodingBytes(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

bool IsWaveFamily(int format) {
  const int major = format & SF_FORMAT_TYPEMASK;
  return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

}  // namespace

float* AllocateAudioBuffer(size_t count) {
  if (count > (SIZE_MAX - 15) / sizeof(float)) return nullptr;
  const size_t bytes = (count * sizeof(float) + 15) / 16 * 16;
  void* p = std::aligned_alloc(16, bytes ? bytes : 16);
  if (p) std::memset(p, 0, bytes ? bytes : 16);
  return static_cast<float*>(p);
}

void FreeAudioBuffer(float* buffer) { std::free(buffer); }

unsigned CAbstractAudioFileReader::ReadAllInBlocks(float** out, unsigned limit) {
  *out = nullptr;
  if (!IsOpen()) return 0;
  std::vector<std::unique_ptr<float[]>> blocks;
  std::vector<unsigned> counts;
  blocks.reserve(1024);
  uint64_t total = 0;
  for (;;) {
    const unsigned want = (unsigned)std::min<uint64_t>(kBlockSamples, limit - total);
    if (want == 0) break;
    std::unique_ptr<float[]> block(new (std::nothrow) float[kBlockSamples]);
    if (!block) break;
    const unsigned got = Read(block.get(), want);
    if (got == 0) break;
    blocks.push_back(std::move(block));
    counts.push_back(got);
    total += got;
    if (got < want) break;
  }
  if (total == 0) return 0;
  float* all = AllocateAudioBuffer(total);
  if (!all) return 0;
  size_t at = 0;
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::memcpy(all + at, blocks[i].get(), counts[i] * sizeof(float));
    at += counts[i];
    blocks[i].reset();
  }
  *out = all;
  return (unsigned)total;
}

template <class ReadFrames>
size_t CFrameReader::Read(uint8_t* destination, size_t bytes, size_t frameBytes, ReadFrames readFrames) {
  size_t got = 0;
  const size_t pending = std::min(m_pending.size() - m_pendingAt, bytes);
  if (pending) std::memcpy(destination, m_pending.data() + m_pendingAt, pending);
  m_pendingAt += pending;
  got += pending;
  if (got == bytes || frameBytes == 0) return got;
  const size_t whole = (bytes - got) / frameBytes;
  if (whole) {
    const size_t frames = readFrames(destination + got, whole);
    got += frames * frameBytes;
    if (frames < whole) return got;
  }
  if (got < bytes) {
    m_pending.resize(frameBytes);
    m_pending.resize(readFrames(m_pending.data(), 1) * frameBytes);
    m_pendingAt = std::min(m_pending.size(), bytes - got);
    if (m_pendingAt) std::memcpy(destination + got, m_pending.data(), m_pendingAt);
    got += m_pendingAt;
  }
  return got;
}

// ---- WAV ----

// The RIFF structure by the WAV rules: "RIFF" and "WAVE", a "fmt " chunk of at least
// 16 bytes with tag 1, 3 or 0xFFFE, and a "data" chunk, whose size is bounded by the
// bytes the file holds.
bool CWaveFileReader::ReadChunks(const CString& path) {
  FILE* f = std::fopen(OsPathOf(path).c_str(), "rb");
  if (!f) return false;
  std::fseek(f, 0, SEEK_END);
  const long fileSize = std::ftell(f);
  uint8_t head[12];
  bool fmtSeen = false, dataSeen = false;
  if (fileSize >= 12 && std::fseek(f, 0, SEEK_SET) == 0 && std::fread(head, 1, 12, f) == 12 &&
      std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    const uint64_t end = std::min<uint64_t>((uint64_t)Little32(head + 4) + 8, (uint64_t)fileSize);
    uint64_t at = 12;
    while (at + 8 <= end && !(fmtSeen && dataSeen)) {
      uint8_t chunk[8];
      if (std::fseek(f, (long)at, SEEK_SET) != 0 || std::fread(chunk, 1, 8, f) != 8) break;
      const uint32_t size = Little32(chunk + 4);
      const uint64_t body = at + 8;
      if (!fmtSeen && std::memcmp(chunk, "fmt ", 4) == 0) {
        // Only the record's first 40 bytes mean anything here; the rest is not read.
        if (size < 16 || size > end - body) break;
        m_format.assign(std::max<size_t>(18, std::min<uint32_t>(size, 40)), 0);
        if (std::fread(m_format.data(), 1, std::min<uint32_t>(size, 40), f) != std::min<uint32_t>(size, 40)) break;
        fmtSeen = true;
      } else if (!dataSeen && std::memcmp(chunk, "data", 4) == 0) {
        m_dataSize = (uint32_t)std::min<uint64_t>(size, end - body);
        m_dataOffset = body;
        dataSeen = true;
      }
      at = body + size + (size & 1);
    }
  }
  std::fclose(f);
  if (!fmtSeen || !dataSeen) return false;
  const int tag = FormatWord(0);
  if (tag != 1 && tag != 3 && tag != 0xFFFE) return false;
  // An extensible record names its samples by the subformat that follows the
  // extension size (a GUID whose first word is the plain tag, 3 for floats).
  m_float = tag == 3 || (tag == 0xFFFE && m_format.size() >= 40 && FormatWord(16) >= 22 && FormatWord(24) == 3);
  return true;
}

bool CWaveFileReader::Open(const CString& path) {
  Close();
  m_path = path;
  m_path.Trim();
  if (m_path.IsEmpty()) return false;
  const qm::SndFileApi* api = qm::GetSndFileApi();
  if (!api || !ReadChunks(m_path)) {
    Close();
    return false;
  }
  SF_INFO info = {};
  m_file = api->open(OsPathOf(m_path).c_str(), SFM_READ, &info);
  // The library reads the data where it sees the same samples as the record says.
  // Files that the chunk rules accept and it refuses (the data chunk before the
  // format, sample sizes it has no encoding for) are read from the data chunk here.
  const unsigned b = GetBytesPerSample();
  if (!m_file || !IsWaveFamily(info.format) || info.channels != GetChannelCount() ||
      (b >= 1 && b <= 4 && EncodingBytes(info.format) != b)) {
    if (m_file) api->close(m_file);
    m_file = nullptr;
    m_raw = std::fopen(OsPathOf(m_path).c_str(), "rb");
    if (!m_raw || m_dataOffset > LONG_MAX || std::fseek(m_raw, (long)m_dataOffset, SEEK_SET) != 0) {
      Close();
      return false;
    }
  }
  return true;
}

void CWaveFileReader::Close() {
  if (m_file) qm::GetSndFileApi()->close(m_file);
  m_file = nullptr;
  if (m_raw) std::fclose(m_raw);
  m_raw = nullptr;
  m_dataOffset = 0;
  m_format.clear();
  m_float = false;
  m_dataSize = m_consumed = 0;
  m_frames.Reset();
}

int CWaveFileReader::GetSampleRate() { return m_format.empty() ? 44100 : (int)Little32(m_format.data() + 4); }

unsigned CWaveFileReader::GetRemainingSamples() const {
  const unsigned b = GetBytesPerSample();
  if (m_format.empty() || b == 0) return 0;
  // A data chunk that ends inside a frame counts its whole frames only: the reads
  // deliver whole frames, and a count that promised the rest would make ReadAll's
  // read come up short and give nothing at all.
  const uint64_t frameBytes = (uint64_t)FormatWord(2) * b;
  const uint64_t whole = frameBytes ? m_dataSize / frameBytes * frameBytes : m_dataSize;
  return whole > m_consumed ? (unsigned)((whole - m_consumed) / b) : 0;
}

unsigned CWaveFileReader::Read(float* out, unsigned n) {
  if (!IsOpen() || !out || m_consumed >= m_dataSize) return 0;
  n = std::min(n, GetRemainingSamples());
  const unsigned b = GetBytesPerSample();
  if (n == 0 || b == 0 || b > 4) return 0;
  const qm::SndFileApi* api = qm::GetSndFileApi();
  const size_t frameBytes = (size_t)GetChannelCount() * b;
  auto* bytes = reinterpret_cast<uint8_t*>(out);
  const size_t got = m_frames.Read(bytes, (size_t)n * b, frameBytes, [&](uint8_t* to, size_t frames) {
    if (m_raw) return std::fread(to, 1, frames * frameBytes, m_raw) / frameBytes;
    const sf_count_t r = api->read_raw(m_file, to, (sf_count_t)(frames * frameBytes));
    return r > 0 ? (size_t)r / frameBytes : 0;
  });
  m_consumed += (uint32_t)got;
  const unsigned slots = (unsigned)(got / b);
  // Each sample into its own 4-byte slot, from the back so that nothing is overwritten
  // before it has moved; the slot's upper bytes are 0.
  for (unsigned i = slots; i-- > 0;) {
    uint8_t sample[4] = {0, 0, 0, 0};
    std::memcpy(sample, bytes + (size_t)i * b, b);
    std::memcpy(bytes + (size_t)i * 4, sample, 4);
  }
  if (m_float) return slots;
  for (unsigned i = 0; i < slots; ++i) {
    uint32_t slot;
    std::memcpy(&slot, bytes + (size_t)i * 4, 4);
    switch (FormatWord(14)) {
      case 8: out[i] = (float)slot * (1.0f / 128) - 1.0f; break;
      case 16: out[i] = (float)(int16_t)slot * (1.0f / 32768); break;
      case 24: out[i] = (float)((double)(int32_t)(slot << 8) * (1.0 / 2147483648.0)); break;
      default: out[i] = (float)((double)(int32_t)slot * (1.0 / 2147483648.0)); break;
    }
  }
  return slots;
}

unsigned CWaveFileReader::ReadAll(float** out, unsigned n) {
  *out = nullptr;
  const unsigned m = std::min(n, GetRemainingSamples());
  if (m == 0) return 0;
  float* buffer = AllocateAudioBuffer(m);
  if (!buffer) return 0;
  if (Read(buffer, m) != m) {
    FreeAudioBuffer(buffer);
    return 0;
  }
  *out = buffer;
  return m;
}

// ---- MP3 ----

bool CMP3FileReader::Open(const CString& path) {
  Close();
  const qm::Mpg123Api* api = qm::GetMpg123Api();
  if (!api) return false;
  m_decoder = api->create(nullptr, nullptr);
  if (!m_decoder) return false;
  // Signed 16-bit samples at the stream's own rate and channel count.
  api->param(m_decoder, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  api->format_none(m_decoder);
  const long* rates = nullptr;
  size_t count = 0;
  api->rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) api->format(m_decoder, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  CString trimmed = path;
  trimmed.Trim();
  if (trimmed.IsEmpty() || api->open(m_decoder, OsPathOf(trimmed).c_str()) != MPG123_OK || !DecodeNextFrame()) {
    Close();
    return false;
  }
  return true;
}

void CMP3FileReader::Close() {
  if (m_decoder) {
    const qm::Mpg123Api* api = qm::GetMpg123Api();
    api->close(m_decoder);
    api->destroy(m_decoder);
  }
  m_decoder = nullptr;
  m_rate = 0;
  m_channels = 0;
  m_pcm = nullptr;
  m_pcmCount = m_pcmIndex = 0;
}

// One frame's samples; a frame may hold none (data that is no audio). The stream info
// is taken from the first format the decoder reports.
bool CMP3FileReader::DecodeNextFrame() {
  const qm::Mpg123Api* api = qm::GetMpg123Api();
  for (;;) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int result = api->decode_frame(m_decoder, &number, &audio, &bytes);
    if (result == MPG123_NEW_FORMAT) {
      if (m_rate <= 0 && m_channels <= 0) {
        int encoding = 0;
        api->getformat(m_decoder, &m_rate, &m_channels, &encoding);
      }
      continue;
    }
    if (result != MPG123_OK) return false;
    m_pcm = reinterpret_cast<const int16_t*>(audio);
    m_pcmCount = audio ? bytes / sizeof(int16_t) : 0;
    m_pcmIndex = 0;
    return true;
  }
}

unsigned CMP3FileReader::Read(float* out, unsigned n) {
  if (!m_decoder || !out) return 0;
  unsigned stored = 0;
  while (stored < n) {
    while (m_pcmIndex >= m_pcmCount)
      if (!DecodeNextFrame()) return stored;
    out[stored++] = m_pcm[m_pcmIndex++] * (1.0f / 32768);
  }
  return stored;
}

unsigned CMP3FileReader::ReadAll(float** out, unsigned) { return ReadAllInBlocks(out, UINT_MAX); }

// ---- other formats ----

bool CSndFileReader::Open(const CString& path) {
  Close();
  const qm::SndFileApi* api = qm::GetSndFileApi();
  CString trimmed = path;
  trimmed.Trim();
  if (!api || trimmed.IsEmpty()) return false;
  SF_INFO info = {};
  m_file = api->open(OsPathOf(trimmed).c_str(), SFM_READ, &info);
  // WAV files answer to the WAV reader's rules alone, MPEG files to the MP3 reader's.
  if (!m_file || IsWaveFamily(info.format) || (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG ||
      info.channels <= 0) {
    Close();
    return false;
  }
  m_channels = info.channels;
  m_rate = info.samplerate;
  return true;
}

void CSndFileReader::Close() {
  if (m_file) qm::GetSndFileApi()->close(m_file);
  m_file = nullptr;
  m_channels = m_rate = 0;
  m_frames.Reset();
}

unsigned CSndFileReader::Read(float* out, unsigned n) {
  if (!m_file || !out || n == 0) return 0;
  const qm::SndFileApi* api = qm::GetSndFileApi();
  const size_t frameBytes = (size_t)m_channels * sizeof(float);
  const size_t got = m_frames.Read(reinterpret_cast<uint8_t*>(out), (size_t)n * sizeof(float), frameBytes,
                                   [&](uint8_t* to, size_t frames) {
                                     const sf_count_t r = api->read_float(m_file, reinterpret_cast<float*>(to),
                                                                          (sf_count_t)(frames * m_channels));
                                     return r > 0 ? (size_t)r / (size_t)m_channels : 0;
                                   });
  return (unsigned)(got / sizeof(float));
}

}  // namespace AudioFile

AudioFile::CAbstractAudioFileReader* OpenAudioFileReader(const CString& path) {
  // The MP3 decoder comes last: it finds frames in the data of other formats (a FLAC
  // file decodes as noise), while libsndfile knows its formats by their headers.
  std::unique_ptr<AudioFile::CAbstractAudioFileReader> readers[] = {
      std::make_unique<AudioFile::CWaveFileReader>(), std::make_unique<AudioFile::CSndFileReader>(),
      std::make_unique<AudioFile::CMP3FileReader>()};
  for (auto& reader : readers)
    if (reader->Open(path)) return reader.release();
  return nullptr;
}
