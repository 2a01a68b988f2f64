// The ZIP files that schematics are packed in, over zlib: one entry, stored or
// deflated, read from and written to memory. Only what the schematic container
// needs; the plug-in library carries it instead of a ZIP library of the system.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace qm::detail {

// The largest entry a reader inflates. Beyond it a damaged or hostile file could make
// the host allocate memory out of all proportion to its size.
constexpr uint64_t kZipEntryLimit = uint64_t(1) << 30;

enum class ZipReadStatus {
  Ok,
  Unreadable,  // not a ZIP, no entries, an unsupported form, damaged data
  TooLarge,    // the entry would inflate beyond kZipEntryLimit
};

struct ZipEntryRead {
  ZipReadStatus status = ZipReadStatus::Unreadable;
  uint64_t entrySize = 0;  // the entry's inflated size as the directory gives it
};

// Reads the first entry of the ZIP held in `zip` (entry 0 of its directory, whatever
// its name) into `out`, replacing its contents. With `prefix` below the entry's size,
// inflates only the first `prefix` bytes (unchecked: the checksum covers the whole
// entry). The declared size is tested against the limit before anything is allocated,
// and inflating never goes beyond it. On failure `out` is empty.
ZipEntryRead ReadFirstZipEntry(const BYTE* zip, size_t size, std::vector<BYTE>& out,
                               uint64_t prefix = UINT64_MAX);

// A ZIP with the one entry `name` holding `size` bytes: level 0 stores them, 1 to 9
// deflate at that level. False (and `out` empty) for an entry beyond kZipEntryLimit
// or a failure of the compressor.
bool WriteSingleEntryZip(const char* name, const BYTE* data, size_t size, int level,
                         std::vector<BYTE>& out);

}  // namespace qm::detail
