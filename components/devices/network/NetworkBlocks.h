// What the network client and server share: the server's three marker texts, the
// blocks built from a data text, and the bound on a send from the user-interface thread.
#pragma once
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

namespace qm::network {

// Fixed for every build: peers compare them byte for byte.
inline constexpr const char* kHandshakeMarker = "@QM-HELLO@";
inline constexpr const char* kRunningMarker = "@QM-RUNNING@";
inline constexpr const char* kNotRunningMarker = "@QM-STOPPED@";

// The largest block one send puts out.
inline constexpr int kMaxBlock = 262143;
// A send waits at most this long for a stalled peer, so that the host's interface
// never freezes behind it.
inline constexpr int kSendTimeoutMs = 2000;

// The bytes of a data text: unchanged, or in hex mode one byte per pair of
// characters (a pair that is not hexadecimal gives 0; an odd last character is
// dropped); at most kMaxBlock bytes.
std::vector<BYTE> BuildSendBlock(const CString& text, bool hex);

// "UDP" in any letter case; anything else is TCP.
bool IsUdpProtocol(const CString& protocol);

}  // namespace qm::network
