// Pieces of assembler text that several primitive templates share: the x87 runs
// that read one built-in table entry per lane (table addresses reach the code
// through rcx, as 64-bit code cannot address them absolutely).
#pragma once
#include <string>

namespace qm::stream::detail {

// "%d" / "%.10f" into a declaration.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Loads entry index[k] of a float table for lanes 0..3 and stores it to dest[k];
// index holds int32 element indices.
std::string ReadFloatTable(const char* table, const char* index, const char* dest);
// The same for a float64 table; index holds byte offsets.
std::string ReadDoubleTable(const char* table, const char* index, const char* dest);


}  // namespace qm::stream::detail
