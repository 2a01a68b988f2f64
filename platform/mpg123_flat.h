// Our declarations of the part of libmpg123's interface (soname libmpg123.so.0) that
// the MP3 reader uses, and the table of its functions looked up at run time. Only
// types, numbers and signatures: nothing is linked. off_t is 64 bits on x86-64.
#pragma once
#include <sys/types.h>

#include <cstddef>

extern "C" {

typedef struct mpg123_handle_struct mpg123_handle;

enum {
  MPG123_DONE = -12,
  MPG123_NEW_FORMAT = -11,
  MPG123_NEED_MORE = -10,
  MPG123_ERR = -1,
  MPG123_OK = 0,
  // parameters
  MPG123_ADD_FLAGS = 2,
  // flags
  MPG123_QUIET = 0x20,
  // output
  MPG123_MONO = 1,
  MPG123_STEREO = 2,
  MPG123_ENC_SIGNED_16 = 0xD0,
};

int mpg123_init(void);
mpg123_handle* mpg123_new(const char* decoder, int* error);
void mpg123_delete(mpg123_handle* handle);
int mpg123_param(mpg123_handle* handle, int type, long value, double fvalue);
int mpg123_format_none(mpg123_handle* handle);
int mpg123_format(mpg123_handle* handle, long rate, int channels, int encodings);
void mpg123_rates(const long** list, size_t* count);
int mpg123_open(mpg123_handle* handle, const char* path);
int mpg123_close(mpg123_handle* handle);
int mpg123_decode_frame(mpg123_handle* handle, off_t* number, unsigned char** audio, size_t* bytes);
int mpg123_getformat(mpg123_handle* handle, long* rate, int* channels, int* encoding);
}

namespace qm {

struct Mpg123Api {
  decltype(&mpg123_new) create = nullptr;
  decltype(&mpg123_delete) destroy = nullptr;
  decltype(&mpg123_param) param = nullptr;
  decltype(&mpg123_format_none) format_none = nullptr;
  decltype(&mpg123_format) format = nullptr;
  decltype(&mpg123_rates) rates = nullptr;
  decltype(&mpg123_open) open = nullptr;
  decltype(&mpg123_close) close = nullptr;
  decltype(&mpg123_decode_frame) decode_frame = nullptr;
  decltype(&mpg123_getformat) getformat = nullptr;
};

// Null when the library (or QM_MPG123_LIBRARY's file) is missing or lacks a function;
// resolved once (the library initialised), with one logged line when it is off.
const Mpg123Api* GetMpg123Api();

}  // namespace qm
