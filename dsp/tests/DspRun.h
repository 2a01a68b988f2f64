// The run harness of the DSP tests: translate a DSP text, assemble it for this build's
// target, bind its variables behind the data-block header, write their initial values
// and run its stages as the sound process does (stage 0 once, then 1, 2 and 3 per
// sample), with the floating-point state at its defaults.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "asm/CCompiledCode.h"
#include "asm/CExecutableBuffer.h"
#include "asm/CodeUsers.h"

namespace qm::test {

// The translation of a text: its status, its assembler text and the log lines it wrote.
struct DspTranslation {
  bool ok = false;
  std::string text;
  std::vector<std::string> log;
};
DspTranslation Translate(const std::string& source);

// The header before the first variable.
constexpr int kFirstVariableOffset = 12864;

class CDspRun {
 public:
  CDspRun();
  ~CDspRun();

  // Translates and assembles; false (with `error` set) when either refuses the text.
  bool Build(const std::string& source, std::string* error = nullptr);
  const std::string& AssemblerText() const { return m_text; }

  // Stage 0, once.
  bool Init();
  // One sample: stages 1, 2 and 3 with the sample counter.
  bool Sample(intptr_t counter);

  // Lanes of a variable (element `element` of an array).
  std::array<float, 4> Floats(const char* name, int element = 0) const;
  std::array<int32_t, 4> Ints(const char* name, int element = 0) const;
  std::array<double, 4> Doubles(const char* name, int element = 0) const;
  void SetFloats(const char* name, const std::array<float, 4>& v, int element = 0);
  void SetInts(const char* name, const std::array<int32_t, 4>& v, int element = 0);
  void SetDoubles(const char* name, const std::array<double, 4>& v, int element = 0);
  // Gives an array input its value source and writes its elements from it, as an
  // input connector does when the process starts.
  void Connect(const char* name, IVarValueSource* source);

 private:
  uint8_t* Place(const char* name, int bytes) const;
  bool Run(int stageBuffer, intptr_t counter);

  std::string m_text;
  std::unique_ptr<CCompiledCode> m_code;
  uint8_t* m_block = nullptr;
  size_t m_size = 0;
  CExecutableBuffer m_stages[4];
};

}  // namespace qm::test
