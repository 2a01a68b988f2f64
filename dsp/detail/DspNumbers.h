// Numbers as the DSP translator writes and folds them: constant texts that the
// assembler reads back to the same bits, and the processor's double-to-int32 rule.
#pragma once
#include <cstdint>
#include <string>

namespace qm::dsp::detail {

// The shortest decimal text that reads back to exactly this float (this double);
// -0.0, infinities and NaNs as their bit patterns ("0x..."), which the readers take.
std::string FormatConstantFloat(float value);
std::string FormatConstantDouble(double value);

// As the processor's truncating conversion: toward zero, and -2147483648 for NaN and
// for every value outside the int32 range.
int32_t TruncateToInt32(double value);

}  // namespace qm::dsp::detail
