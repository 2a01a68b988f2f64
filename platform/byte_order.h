// Little- and big-endian scalars at byte addresses: the containers, chunks and image
// headers we parse fix their byte order whatever the machine's, so reads go byte by byte.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace qm {

inline uint16_t LoadLe16(const BYTE* p) { return (uint16_t)(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const BYTE* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
inline uint16_t LoadBe16(const BYTE* p) { return (uint16_t)(p[0] << 8 | p[1]); }
inline uint32_t LoadBe32(const BYTE* p) { return (uint32_t)LoadBe16(p) << 16 | LoadBe16(p + 2); }

inline void StoreLe16(BYTE* p, uint16_t v) {
  p[0] = (BYTE)v;
  p[1] = (BYTE)(v >> 8);
}
inline void StoreLe32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (BYTE)(v >> (8 * i));
}

inline void StoreBe32(BYTE* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (BYTE)(v >> (8 * (3 - i)));
}

inline void AppendLe16(std::vector<BYTE>& out, uint16_t v) {
  BYTE b[2];
  StoreLe16(b, v);
  out.insert(out.end(), b, b + 2);
}
inline void AppendLe32(std::vector<BYTE>& out, uint32_t v) {
  BYTE b[4];
  StoreLe32(b, v);
  out.insert(out.end(), b, b + 4);
}

inline void AppendBe32(std::vector<BYTE>& out, uint32_t v) {
  BYTE b[4];
  StoreBe32(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace qm
