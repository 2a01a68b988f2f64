// Interleaved float samples written as a RIFF WAVE file in one of five sample formats:
// 0 unsigned 8-bit, 1 to 3 signed 16, 24 and 32-bit PCM, 4 32-bit float. The chunks
// are our own (a 16-byte "fmt " record, 18 bytes with its extension size for float, then
// "data"), so files carry nothing but what readers of the format expect.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/CString.h"

class CWaveFileWriter {
 public:
  CWaveFileWriter() = default;
  // Finishes an open file, as Close does.
  virtual ~CWaveFileWriter();
  CWaveFileWriter(const CWaveFileWriter&) = delete;
  CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;

  // Finishes any open file first; false when the format is not 0 to 4, the rate or
  // channel count is not above 0, or the file cannot be created.
  [[nodiscard]] bool Open(const CString& path, int format, int rate, int channels);
  // Converted by the format and appended. Values at or beyond full scale store the
  // format's largest or smallest value (float stores them as they are).
  [[nodiscard]] bool WriteSamples(const float* samples, unsigned count);
  // Raw bytes appended to the data chunk; false when the file would pass 4 GiB.
  [[nodiscard]] bool WriteBytes(const uint8_t* bytes, unsigned count);
  // Writes the chunk sizes and closes the file; nothing when none is open.
  void Close();
  bool IsOpen() const { return m_file != nullptr; }

 private:
  CString m_path;
  int m_format = 1;
  int m_rate = 44100;
  int m_channels = 2;
  FILE* m_file = nullptr;
  uint32_t m_dataStart = 0;  // offset of the first audio byte
  uint32_t m_dataSize = 0;
};

// The stored bytes of one sample in a writer format (1 to 4 of them; 0 for a format
// outside 0 to 4).
unsigned ConvertWaveSample(float x, int format, uint8_t* bytes);
