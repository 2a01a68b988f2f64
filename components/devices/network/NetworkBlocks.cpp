#include "components/devices/network/NetworkBlocks.h"

#include <algorithm>
#include <cstdlib>

namespace qm::network {

std::vector<BYTE> BuildSendBlock(const CString& text, bool hex) {
  const int length = std::min(hex ? text.GetLength() / 2 : text.GetLength(), kMaxBlock);
  std::vector<BYTE> block((size_t)std::max(length, 0));
  for (int i = 0; i < length; ++i) {
    if (!hex) {
      block[(size_t)i] = (BYTE)text[i];
      continue;
    }
    const char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    block[(size_t)i] = (BYTE)std::strtoul(pair, nullptr, 16);
  }
  return block;
}

bool IsUdpProtocol(const CString& protocol) { return protocol.CompareNoCase("udp") == 0; }

}  // namespace qm::network
