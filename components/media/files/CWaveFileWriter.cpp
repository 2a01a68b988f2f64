/*
 * Turns float samples into the bytes of a chosen WAVE format and streams them to disk. Open writes
 * a header with both size fields still zero, WriteSamples converts a block and hands it to
 * WriteBytes, which counts the bytes, and Close goes back to fill in the sizes. The header is
 * therefore complete only after Close, which the destructor and the next Open also run.
 */
#include "components/media/files/CWaveFileWriter.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "base/Paths.h"

namespace {

struct CFormatRow {
  uint16_t tag;
  uint16_t bits;
};
// By writer format code: the format tag and bits per sample.
constexpr CFormatRow kFormats[] = {{1, 8}, {1, 16}, {1, 24}, {1, 32}, {3, 32}};

void Put16(uint8_t* p, uint32_t v) { p[0] = (uint8_t)v, p[1] = (uint8_t)(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v), Put16(p + 2, v >> 16); }

// The integer part of x times scale, held to the range of the format; NaN stores 0.
int64_t Scaled(double x, double scale, int64_t lowest, int64_t highest) {
  if (std::isnan(x)) return 0;
  const double v = std::trunc(x * scale);
  // The limits are compared as doubles before the cast, because casting a double outside the range
  // of int64_t is undefined. 1.0 at scale 32768 gives 32768 and is held to 32767.
  return v >= (double)highest ? highest : v <= (double)lowest ? lowest : (int64_t)v;
}

}  // namespace

unsigned ConvertWaveSample(float x, int format, uint8_t* bytes) {
  switch (format) {
    // Unsigned 8-bit has its zero at 128: 0.5 gives 1.5 * 128 = 192.
    case 0: bytes[0] = (uint8_t)Scaled((double)x + 1.0, 128.0, 0, 255); return 1;
    case 1: Put16(bytes, (uint32_t)Scaled(x, 32768.0, -32768, 32767)); return 2;
    case 2: {
      // Scaled as for 32 bits, then the lowest byte is dropped: 0.5 gives 0x40000000, stored as 00
      // 00 40.
      const uint32_t v = (uint32_t)Scaled(x, 2147483648.0, INT32_MIN, INT32_MAX);
      bytes[0] = (uint8_t)(v >> 8), bytes[1] = (uint8_t)(v >> 16), bytes[2] = (uint8_t)(v >> 24);
      return 3;
    }
    case 3: Put32(bytes, (uint32_t)Scaled(x, 2147483648.0, INT32_MIN, INT32_MAX)); return 4;
    case 4: std::memcpy(bytes, &x, 4); return 4;
    default: return 0;
  }
}

CWaveFileWriter::~CWaveFileWriter() { Close(); }

bool CWaveFileWriter::Open(const CString& path, int format, int rate, int channels) {
  Close();
  m_path = path;
  m_path.Trim();
  m_format = format;
  m_rate = rate;
  m_channels = channels;
  if (format < 0 || format > 4 || rate <= 0 || channels <= 0 || channels > 0xFFFF || m_path.IsEmpty()) return false;
  m_file = std::fopen(OsPathOf(m_path).c_str(), "wb");
  if (!m_file) return false;
  const CFormatRow row = kFormats[format];
  const uint32_t blockAlign = (uint32_t)channels * row.bits / 8;
  const uint32_t fmtSize = format == 4 ? 18 : 16;
  // 46 bytes hold the longest header, 20 + 18 + 8 for float; PCM uses the first 44.
  uint8_t header[46] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  Put32(header + 16, fmtSize);
  Put16(header + 20, row.tag);
  Put16(header + 22, (uint32_t)channels);
  Put32(header + 24, (uint32_t)rate);
  Put32(header + 28, (uint32_t)((uint64_t)rate * blockAlign));
  Put16(header + 32, blockAlign);
  Put16(header + 34, row.bits);
  uint8_t* data = header + 20 + fmtSize;  // the extension size of a float record stays 0
  std::memcpy(data, "data", 4);
  m_dataStart = 20 + fmtSize + 8;
  m_dataSize = 0;
  if (std::fwrite(header, 1, m_dataStart, m_file) != m_dataStart) {
    Close();
    return false;
  }
  return true;
}

bool CWaveFileWriter::WriteSamples(const float* samples, unsigned count) {
  if (!m_file || count == 0 || !samples || m_format < 0 || m_format > 4) return false;
  const unsigned width = kFormats[m_format].bits / 8;
  std::vector<uint8_t> bytes((size_t)count * width);
  for (unsigned i = 0; i < count; ++i) ConvertWaveSample(samples[i], m_format, bytes.data() + (size_t)i * width);
  if (bytes.size() > UINT32_MAX) return false;
  return WriteBytes(bytes.data(), (unsigned)bytes.size());
}

bool CWaveFileWriter::WriteBytes(const uint8_t* bytes, unsigned count) {
  if (!m_file || count == 0 || !bytes) return false;
  // The RIFF size field counts everything after its own 8 bytes, pad byte included.
  if ((uint64_t)m_dataStart + m_dataSize + count + 1 > UINT32_MAX) return false;
  const size_t written = std::fwrite(bytes, 1, count, m_file);
  // A short write still counts the bytes that fwrite took, so that Close records a matching size.
  m_dataSize += (uint32_t)written;
  return written == count;
}

void CWaveFileWriter::Close() {
  if (!m_file) return;
  // A data chunk of odd size is followed by a pad byte, as every RIFF chunk is.
  if (m_dataSize & 1) std::fputc(0, m_file);
  uint8_t size[4];
  // With a 44-byte header and 4 data bytes this is 44 - 8 + 4 = 40.
  Put32(size, m_dataStart - 8 + m_dataSize + (m_dataSize & 1));
  std::fseek(m_file, 4, SEEK_SET);
  std::fwrite(size, 1, 4, m_file);
  Put32(size, m_dataSize);
  // The data size field is the four bytes just before the first audio byte.
  std::fseek(m_file, (long)m_dataStart - 4, SEEK_SET);
  std::fwrite(size, 1, 4, m_file);
  std::fclose(m_file);
  m_file = nullptr;
}
