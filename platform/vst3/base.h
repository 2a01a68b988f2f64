// Our declarations of the VST 3 binary interface on Linux (the non-COM form): basic
// types, result codes, interface ids and the reference-counted base interface.
// Interfaces are classes of pure virtual functions in vtable slot order; no SDK
// header is used.
#pragma once
#include <cstdint>
#include <cstring>

namespace vst3 {

using int8 = char;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using tresult = int32_t;
using TBool = uint8_t;
using char16 = char16_t;
using ParamID = uint32_t;
using ParamValue = double;
using String128 = char16_t[128];

// Result codes of the Linux form.
enum : tresult {
  kNoInterface = -1,
  kResultOk = 0,
  kResultTrue = 0,
  kResultFalse = 1,
  kInvalidArgument = 2,
  kNotImplemented = 3,
  kInternalError = 4,
  kNotInitialized = 5,
  kOutOfMemory = 6,
};

// A 16-byte interface or class id. On Linux each of the four 32-bit words is stored
// most significant byte first, so the bytes read like the 32 hex digits.
struct Iid {
  uint8_t bytes[16];
};

constexpr Iid MakeIid(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t w[4] = {a, b, c, d};
  Iid id{};
  for (int i = 0; i < 16; ++i) id.bytes[i] = uint8_t(w[i / 4] >> (24 - 8 * (i % 4)));
  return id;
}

inline bool IidEquals(const void* bytes, const Iid& id) {
  return bytes && std::memcmp(bytes, id.bytes, 16) == 0;
}

class FUnknown {
 public:
  /* 0 */ virtual tresult queryInterface(const char* iid, void** obj) = 0;
  /* 1 */ virtual uint32 addRef() = 0;
  /* 2 */ virtual uint32 release() = 0;
};
inline constexpr Iid kFUnknownIid = MakeIid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

// Copies a NUL-terminated 8-bit text into a fixed field, cutting it to the field
// and zero-filling the rest (the last byte is always zero).
inline void CopyToField(char* field, size_t size, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n >= size) n = size - 1;
  std::memcpy(field, text, n);
  std::memset(field + n, 0, size - n);
}

// The same for UTF-16 fields from a text that holds only 7-bit characters or an
// already converted UTF-16 text.
inline void CopyToField16(char16* field, size_t count, const char16* text) {
  size_t n = 0;
  while (text && text[n] && n + 1 < count) {
    field[n] = text[n];
    ++n;
  }
  for (; n < count; ++n) field[n] = 0;
}

}  // namespace vst3
