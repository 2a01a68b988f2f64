// The packer's and the exporter's command lines: the walk over the arguments and the
// option values.
#pragma once
#include <charconv>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "base/AppSettings.h"
#include "platform/CString.h"
#include "platform/types.h"

namespace qm::tools {

// Walks a tool's arguments in order. Each turn asks the current argument what it is:
// a flag, an option with its value, or (last) anything else, which is a positional
// argument or an unknown option. The first fault (a missing or bad value, an unknown
// option) ends the walk; Error() then holds the message the tool prints.
//
//   CCommandLine args(argc, argv);
//   while (args.Next()) {
//     if (args.Flag("--plain")) zipped = false;
//     else if (const char* v = args.Value("--level")) args.Check(ParseNumber(v, level));
//     else args.Other(positional);
//   }
//   if (!args.Error().empty()) return Fail(args.Error());
class CCommandLine {
 public:
  CCommandLine(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

  // Moves to the next argument; false at the end or after a fault.
  bool Next() {
    if (!m_error.empty() || m_index + 1 >= m_argc) return false;
    m_arg = m_argv[++m_index];
    return true;
  }
  const std::string& Arg() const { return m_arg; }
  bool Help() const { return m_arg == "--help" || m_arg == "-h"; }
  bool Flag(const char* name) const { return m_arg == name; }
  // The value of the option when the argument names it (the walk moves past it), else
  // null; a missing value is a fault.
  const char* Value(const char* name) {
    if (m_arg != name) return nullptr;
    if (m_index + 1 >= m_argc) {
      m_error = "missing value for " + m_arg;
      return nullptr;
    }
    return m_argv[++m_index];
  }
  // A value that did not read is a fault.
  void Check(bool ok) {
    if (!ok && m_error.empty()) m_error = "bad value for " + m_arg;
  }
  // An argument no flag or option took: positional, or an unknown option.
  void Other(std::vector<const char*>& positional) {
    if (!m_error.empty()) return;
    if (m_arg.rfind("--", 0) == 0)
      m_error = "unknown option " + m_arg;
    else
      positional.push_back(m_argv[m_index]);
  }
  const std::string& Error() const { return m_error; }

 private:
  int m_argc;
  char** m_argv;
  int m_index = 0;
  std::string m_arg, m_error;
};

// The whole text as a number of the type; false for anything else.
template <class T>
bool ParseNumber(const char* text, T& out, int base = 10) {
  const char* end = text + std::strlen(text);
  std::from_chars_result r;
  if constexpr (std::is_floating_point_v<T>)
    r = std::from_chars(text, end, out);
  else
    r = std::from_chars(text, end, out, base);
  return r.ec == std::errc() && r.ptr == end && end != text;
}

// Exactly `count` bytes as hexadecimal pairs.
inline bool ParseHexBytes(const char* text, BYTE* out, size_t count) {
  if (std::strlen(text) != count * 2) return false;
  for (size_t i = 0; i < count; ++i) {
    char pair[3] = {text[2 * i], text[2 * i + 1], 0};
    if (!ParseNumber(pair, out[i], 16)) return false;
  }
  return true;
}

// A VST 3 sub-category by its text (any case) or its index.
inline bool ParseSubCategory(const char* text, int& index) {
  if (ParseNumber(text, index)) return index >= 0 && index < kMarvikSubCategoryCount;
  index = FindMarvikSubCategory(CString(text));
  return index >= 0;
}

}  // namespace qm::tools
