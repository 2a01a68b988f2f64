/*
 * Builds the byte block of a send, leaving the hex decoding to HexPairsToBytes.
 */
#include "components/devices/network/NetworkBlocks.h"

#include <algorithm>
#include <cstdlib>

#include "components/devices/HexBytes.h"

namespace qm::network {

std::vector<BYTE> BuildSendBlock(const CString& text, bool hex) {
  if (hex) return qm::devices::HexPairsToBytes(text, text.GetLength(), kMaxBlock);
  const int length = std::min(text.GetLength(), kMaxBlock);
  const char* chars = text;
  // Clamping at 0 keeps the end pointer from landing before the start.
  return std::vector<BYTE>(chars, chars + std::max(length, 0));
}

bool IsUdpProtocol(const CString& protocol) { return protocol.CompareNoCase("udp") == 0; }

}  // namespace qm::network
