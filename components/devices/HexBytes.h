// Hexadecimal data texts of the device family (network blocks, serial ports, DMX
// channels): one byte per pair of characters, each pair read as "%X" reads it (a pair
// that is not hexadecimal gives 0 or the value of its leading digit), an odd last
// character dropped.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/types.h"

namespace qm::devices {

// The bytes of the first maxBytes pairs of text.
inline std::vector<BYTE> HexPairsToBytes(const char* text, int length, int maxBytes) {
  const int count = std::max(std::min(length / 2, maxBytes), 0);
  std::vector<BYTE> bytes((size_t)count);
  for (int i = 0; i < count; ++i) {
    const char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    bytes[(size_t)i] = (BYTE)std::strtoul(pair, nullptr, 16);
  }
  return bytes;
}

}  // namespace qm::devices
