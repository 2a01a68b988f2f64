/*
 * Builds assembler text by formatting one run per lane around a saved rcx.
 */
#include "stream/primitives/detail/TemplateText.h"

#include <cstdarg>
#include <cstdio>

namespace qm::stream::detail {

std::string Format(const char* format, ...) {
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Text beyond 511 characters is cut off, so long names could truncate an instruction.
  return buffer;
}

std::string ReadFloatTable(const char* table, const char* index, const char* dest) {
  std::string text = Format("push rcx;mov rcx,%s;", table);
  for (int k = 0; k < 4; ++k)
    text += Format("mov eax,%s[%d];fld [rcx+rax*4];fstp %s[%d];", index, k, dest, k);
  return text + "pop rcx;";
}

std::string ReadDoubleTable(const char* table, const char* index, const char* dest) {
  std::string text = Format("push rcx;mov rcx,%s;", table);
  for (int k = 0; k < 4; ++k)
    text += Format("mov eax,%s[%d];dfld [rcx+rax];dfstp %s[%d];", index, k, dest, k);
  // The index is added unscaled, so entry 3 of a float64 table needs 24 in its lane.
  return text + "pop rcx;";
}

}  // namespace qm::stream::detail
