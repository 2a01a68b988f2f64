// The value types of the DSP translator and the operand-stack entry: a value in SSE
// registers, in a named variable, or a constant known at translation time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::dsp::detail {

enum DspType : int32_t { DT_FLOAT = 0, DT_DOUBLE = 1, DT_BOOL = 2, DT_INT = 3 };
enum StackItemKind : int32_t { SI_XMM = 0, SI_VAR = 1, SI_CONST = 2 };

// "float", "double", "bool", "int"; any other code gives "float".
const char* TypeName(int type);
// By the words the text contains: DOUBLE, then BOOL, then INT, else float.
DspType TypeFromText(std::string_view text);

class CStackItem {
 public:
  CStackItem() = default;
  // A constant of type double.
  explicit CStackItem(double value) : m_kind(SI_CONST), m_type(DT_DOUBLE), m_value(value) {}
  static CStackItem Constant(DspType type, double value);
  static CStackItem Var(std::string name, DspType type);
  static CStackItem Xmm(DspType type, int first, int second);

  // The operand as assembler text: the register of `index` (0, or 2 for the second
  // register of a double), or the variable with "[index]" for index > 0.
  std::string GetName(int index = 0) const;
  int GetXmm(int index = 0) const;
  double GetConstValue() const;
  void SetConstValue(double value);
  // Bit i set for each register the entry holds.
  unsigned RegisterMask() const;

  StackItemKind m_kind = SI_CONST;
  DspType m_type = DT_DOUBLE;
  std::string m_name;
  uint16_t m_xmm[2] = {0, 0};
  double m_value = 0.0;
};

}  // namespace qm::dsp::detail
