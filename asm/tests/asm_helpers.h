// Helpers for assembler tests: compile a text and look at a stage buffer as hex.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "asm/Assembler.h"
#include "asm/CCompiledCode.h"

namespace asmtest {

inline std::unique_ptr<CCompiledCode> Compile(const std::string& text, int target) {
  return std::unique_ptr<CCompiledCode>(CompileAssembler(CString(text), target));
}

// "81 C0 05 00 00 00"
inline std::string Hex(const CCompiledCode& code, unsigned stage = 1) {
  std::string out;
  const BYTE* p = code.GetStageData(stage);
  for (int i = 0; i < code.GetStageSize(stage); ++i) {
    static const char* digits = "0123456789ABCDEF";
    if (!out.empty()) out += ' ';
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

}  // namespace asmtest
