// Numbers read from device texts (configuration texts, bridge answers): the integer at
// the start of the text as strtol reads it, 0 when there is none, held to the int
// range so that an overlong number cannot overflow.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "platform/CString.h"

namespace qm::devices {
inline int LeadingInt(const CString& text) {
  const long long value = std::strtoll((const char*)text, nullptr, 10);
  return (int)std::clamp<long long>(value, INT_MIN, INT_MAX);
}
}  // namespace qm::devices
