// The small conversions that every file-system helper of this folder makes at the
// operating-system boundary: stat calls on OS paths, and names the OS gives made
// into 8-bit texts. Used inside base/ only.
#pragma once
#include <string>
#include <sys/stat.h>

#include "platform/CString.h"
#include "platform/codepage.h"

namespace qm::detail {

// A path or name that the operating system gave, as an 8-bit text.
inline CString OsText(const std::string& os) { return CString(qm::Utf8ToCp1252(os)); }

inline bool StatOs(const std::string& p, struct stat& st) { return !p.empty() && ::stat(p.c_str(), &st) == 0; }
inline bool LstatOs(const std::string& p, struct stat& st) { return !p.empty() && ::lstat(p.c_str(), &st) == 0; }

}  // namespace qm::detail
