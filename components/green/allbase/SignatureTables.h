// The signature tables of the maths and conversion classes, built once per process
// from the row groups in data/signatures.def and shared read-only by every instance.
#pragma once
#include "components/green/allbase/CInstAllBase.h"

enum class SignatureSet {
  Numeric,         // Min, Max, Modulo, Pow
  MultiplyDivide,  // Numeric, then areas scaled
  Subtract,        // Numeric, then areas moved and grown
  Add,             // Subtract's, with strings and string arrays put in
  Angles,          // Atan2, Hypot
  And,
  OrXor,
  Shift,
  OneOperand,      // the functions of one value, the frequency and pitch conversions
  Inverse,
  Abs,
  Decibel,
  FromNoteName,
  ToNoteName,
  GridPixel,       // OneOperand, then an area
};
constexpr int kSignatureSetCount = (int)SignatureSet::GridPixel + 1;

const SignatureTable& GetSignatureTable(SignatureSet set);
