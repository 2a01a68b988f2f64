// Audio files as interleaved 32-bit float samples (-1.0 to +1.0, counted in samples,
// read in order from the start): WAV files by our own RIFF rules over libsndfile's
// data reads (our own where it refuses a file the rules accept), MP3 files through
// libmpg123, and the other formats libsndfile knows (AIFF, FLAC, Ogg). Both libraries
// are loaded at run time; without one, its formats give no reader. Files are outside
// input: every count is checked before it sizes a buffer, and a damaged file is
// refused or read as far as it holds samples.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "platform/CString.h"

struct SNDFILE_tag;
struct mpg123_handle_struct;

namespace AudioFile {

class CAbstractAudioFileReader {
 public:
  /* 0 */ virtual ~CAbstractAudioFileReader() = default;
  /* 1 */ virtual bool Open(const CString& path) = 0;
  /* 2 */ virtual bool IsOpen() = 0;
  /* 3 */ virtual void Close() = 0;
  // Up to n samples into out; fewer at the end of the data.
  /* 4 */ virtual unsigned Read(float* out, unsigned n) = 0;
  // A new 16-byte aligned buffer (size a multiple of 16 bytes, zero-padded) with the
  // samples, to be freed with FreeAudioBuffer; 0 and null when nothing was read.
  /* 5 */ virtual unsigned ReadAll(float** out, unsigned n) = 0;
  /* 6 */ virtual int GetChannelCount() { return 2; }
  /* 7 */ virtual int GetSampleRate() { return 44100; }

 protected:
  // ReadAll by blocks of 262144 samples, for streams whose length is not known
  // before they are decoded; at most limit samples.
  unsigned ReadAllInBlocks(float** out, unsigned limit);
};

// Reads whole frames through libsndfile, which takes only whole frames; a request that
// ends inside a frame keeps the rest of that frame for the next request.
class CFrameReader {
 public:
  // readFrames(destination, frames) reads whole frames, returning the frames read.
  template <class ReadFrames>
  size_t Read(uint8_t* destination, size_t bytes, size_t frameBytes, ReadFrames readFrames);
  void Reset() { m_pending.clear(), m_pendingAt = 0; }

 private:
  std::vector<uint8_t> m_pending;  // the rest of a frame begun by an earlier request
  size_t m_pendingAt = 0;
};

class CWaveFileReader : public CAbstractAudioFileReader {
 public:
  ~CWaveFileReader() override { Close(); }
  bool Open(const CString& path) override;
  bool IsOpen() override { return m_file != nullptr || m_raw != nullptr; }
  void Close() override;
  unsigned Read(float* out, unsigned n) override;
  unsigned ReadAll(float** out, unsigned n) override;
  int GetChannelCount() override { return m_format.empty() ? 0 : FormatWord(2); }
  int GetSampleRate() override;

  unsigned GetBytesPerSample() const { return m_format.empty() ? 1 : FormatWord(14) / 8u; }
  unsigned GetRemainingSamples() const;
  int GetFormatTag() const { return m_format.empty() ? 0 : FormatWord(0); }
  bool IsFloat() const { return m_float; }

 private:
  int FormatWord(size_t at) const { return m_format[at] | m_format[at + 1] << 8; }
  bool ReadChunks(const CString& path);

  CString m_path;
  SNDFILE_tag* m_file = nullptr;
  std::FILE* m_raw = nullptr;     // instead of m_file, for files the library refuses
  uint64_t m_dataOffset = 0;      // of the data chunk's first byte
  std::vector<uint8_t> m_format;  // the "fmt " record, at least 18 bytes
  bool m_float = false;           // tag 3, or extensible with the float subformat
  uint32_t m_dataSize = 0;        // bytes of the data chunk that the file holds
  uint32_t m_consumed = 0;
  CFrameReader m_frames;
};

class CMP3FileReader : public CAbstractAudioFileReader {
 public:
  ~CMP3FileReader() override { Close(); }
  bool Open(const CString& path) override;
  bool IsOpen() override { return m_decoder != nullptr; }
  void Close() override;
  unsigned Read(float* out, unsigned n) override;
  // n is ignored: the whole rest of the stream is read.
  unsigned ReadAll(float** out, unsigned n) override;
  int GetChannelCount() override { return m_channels > 0 ? m_channels : 2; }
  int GetSampleRate() override { return m_rate > 0 ? m_rate : 44100; }

 private:
  bool DecodeNextFrame();

  mpg123_handle_struct* m_decoder = nullptr;
  long m_rate = 0;  // stream info: from the first decoded frame
  int m_channels = 0;
  const int16_t* m_pcm = nullptr;  // the decoder's frame, valid until the next decode
  size_t m_pcmCount = 0;
  size_t m_pcmIndex = 0;
};

// The formats other than WAV that libsndfile reads (AIFF, FLAC, Ogg and more).
class CSndFileReader : public CAbstractAudioFileReader {
 public:
  ~CSndFileReader() override { Close(); }
  bool Open(const CString& path) override;
  bool IsOpen() override { return m_file != nullptr; }
  void Close() override;
  unsigned Read(float* out, unsigned n) override;
  unsigned ReadAll(float** out, unsigned n) override { return ReadAllInBlocks(out, n); }
  int GetChannelCount() override { return m_channels; }
  int GetSampleRate() override { return m_rate; }

 private:
  SNDFILE_tag* m_file = nullptr;
  int m_channels = 0;
  int m_rate = 0;
  CFrameReader m_frames;
};

// A 16-byte aligned buffer for count floats, its size rounded up to 16 bytes, zeroed;
// null when it cannot be had.
float* AllocateAudioBuffer(size_t count);
void FreeAudioBuffer(float* buffer);

}  // namespace AudioFile

// WAV, then the other libsndfile formats, then MP3; null when none opens the file. The
// caller owns the reader.
AudioFile::CAbstractAudioFileReader* OpenAudioFileReader(const CString& path);
