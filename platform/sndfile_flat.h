// Our declarations of the part of libsndfile's interface (soname libsndfile.so.1) that
// the audio file readers and the WAV writer use, and the table of its functions looked
// up at run time. Only types, numbers and signatures: nothing is linked.
#pragma once
#include <cstdint>

extern "C" {

typedef int64_t sf_count_t;
typedef struct SNDFILE_tag SNDFILE;

struct SF_INFO {
  sf_count_t frames;
  int samplerate;
  int channels;
  int format;
  int sections;
  int seekable;
};

enum {
  SFM_READ = 0x10,
  SFM_WRITE = 0x20,
  // major formats
  SF_FORMAT_WAV = 0x010000,
  SF_FORMAT_AIFF = 0x020000,
  SF_FORMAT_WAVEX = 0x130000,
  SF_FORMAT_FLAC = 0x170000,
  SF_FORMAT_RF64 = 0x220000,
  SF_FORMAT_MPEG = 0x230000,
  // sample encodings
  SF_FORMAT_PCM_S8 = 0x0001,
  SF_FORMAT_PCM_16 = 0x0002,
  SF_FORMAT_PCM_24 = 0x0003,
  SF_FORMAT_PCM_32 = 0x0004,
  SF_FORMAT_PCM_U8 = 0x0005,
  SF_FORMAT_FLOAT = 0x0006,
  SF_FORMAT_DOUBLE = 0x0007,
  SF_FORMAT_SUBMASK = 0x0000FFFF,
  SF_FORMAT_TYPEMASK = 0x0FFF0000,
  SF_FORMAT_ENDMASK = 0x30000000,
  // commands
  SFC_SET_ADD_PEAK_CHUNK = 0x1050,
  SF_FALSE = 0,
  SF_TRUE = 1,
};

SNDFILE* sf_open(const char* path, int mode, SF_INFO* info);
int sf_close(SNDFILE* file);
int sf_command(SNDFILE* file, int command, void* data, int datasize);
sf_count_t sf_read_raw(SNDFILE* file, void* bytes, sf_count_t count);
sf_count_t sf_write_raw(SNDFILE* file, const void* bytes, sf_count_t count);
sf_count_t sf_read_float(SNDFILE* file, float* items, sf_count_t count);
sf_count_t sf_write_float(SNDFILE* file, const float* items, sf_count_t count);
}

namespace qm {

struct SndFileApi {
  decltype(&sf_open) open = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_command) command = nullptr;
  decltype(&sf_read_raw) read_raw = nullptr;
  decltype(&sf_write_raw) write_raw = nullptr;
  decltype(&sf_read_float) read_float = nullptr;
  decltype(&sf_write_float) write_float = nullptr;
};

// Null when the library (or QM_SNDFILE_LIBRARY's file) is missing or lacks a function;
// resolved once, with one logged line when it is off.
const SndFileApi* GetSndFileApi();

}  // namespace qm
