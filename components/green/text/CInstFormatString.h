// The format string component (407): one value formatted with a printf-style format
// text from a pin. The text is checked against fixed patterns first (scanned in one
// pass, without recursion), holds at most one conversion, and the value is handed to
// the formatter in exactly the form that conversion reads, whatever length prefix the
// text asks for.
#pragma once
#include <optional>

#include "engine/CInst.h"

class CInstFormatString : public CInst {
 public:
  CInstFormatString(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override;
  CString GetDescription() override;
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;

  // The text the component would make of the float `value`, with the format its
  // input reads now; empty when that format takes no float. Nothing is sent and the
  // text it holds stays.
  CString FormatFor(double value);

  // Longest format text that is read at all, and the largest width or precision a
  // conversion may ask for: a huge width would make the formatter fill memory.
  static constexpr int kMaxFormatLength = 4096;
  static constexpr int kMaxWidth = 4096;

 private:
  void Compute(int stamp);

  std::optional<CString> m_result;  // none until the first computation
};

namespace qm::green {
// The kind of value a format text reads: 0 none or malformed, 1 floating point,
// 2 integer, 3 text; -1 when the text holds more than one conversion.
struct FormatPlan {
  bool valid = false;
  int conversions = 0;
  int kind = 0;
};
FormatPlan PlanFormat(const CString& format);
// The format text applied to one value; the value is converted to what the text's
// conversion reads. Empty when the text is malformed.
CString ApplyFormat(const CString& format, double asFloat, int asInt, const CString& asText);
}  // namespace qm::green
