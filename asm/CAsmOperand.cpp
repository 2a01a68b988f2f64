/*
 * Turns x86 operands, register names and literal constants from their decoded form into assembler
 * text and back. An operand's parts (base, index, scale, displacement, symbol) are kept
 * separately, and Format joins those that are set into one bracketed expression. The literal
 * readers accept decimal text, hex bit patterns and the words true and false; the writers produce
 * text in the decimal and hex forms. Apart from the operand's own fields, the functions keep no
 * state between calls.
 */
#include "asm/CAsmOperand.h"

#include "asm/detail/CLocaleNumbers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

void CAsmOperand::Reset() {
  m_name.Empty();
  ClearAddress();
}

// "No register" is 255 rather than 0, because 0 is the number of eax. Scale '1' is the neutral
// value that Format leaves out.
void CAsmOperand::ClearAddress() {
  m_base = kNoRegister;
  m_index = kNoRegister;
  m_scale = '1';
  m_displacement = 0;
  m_symbol.Empty();
}

// A displacement of 0 with no register or symbol counts as no address, so Format writes such an
// operand as its bare name, without brackets.
bool CAsmOperand::HasAddress() const {
  return m_base != kNoRegister || m_index != kNoRegister || m_displacement != 0 || !m_symbol.IsEmpty();
}

// The field is the power of two of the scale: 2 gives '4', 3 gives '8'. Values outside 1 to 3 fall
// back to '1'.
void CAsmOperand::SetScale(BYTE field) {
  switch (field) {
    case 1: m_scale = '2'; break;
    case 2: m_scale = '4'; break;
    case 3: m_scale = '8'; break;
    default: m_scale = '1'; break;
  }
}

// Joins the parts in a fixed order: base, index with scale, displacement, symbol. Base 0, index 1,
// scale '4' and displacement 8 give "[eax+ecx*4+8]". A negative displacement keeps its own sign
// after the plus, as in "[ebp+-8]", and the name "x" with displacement 8 gives "x[8byte]".
CString CAsmOperand::Format() const {
  CString out = m_name;
  if (!HasAddress()) return out;
  CString inner;
  if (m_base != kNoRegister) inner += GetRegisterName(m_base, kReg32);
  if (m_index != kNoRegister) {
    if (!inner.IsEmpty()) inner += "+";
    inner += GetRegisterName(m_index, kReg32);
    if (m_scale != '1') {
      inner += "*";
      inner += m_scale;
    }
  }
  if (m_displacement != 0) {
    if (!inner.IsEmpty()) inner += "+";
    inner.AppendFormat("%d", m_displacement);
    // A named operand's displacement counts elements unless marked as bytes.
    if (!m_name.IsEmpty()) inner += "byte";
  }
  if (!m_symbol.IsEmpty()) {
    if (!inner.IsEmpty()) inner += "+";
    inner += m_symbol;
  }
  out += "[";
  out += inner;
  out += "]";
  return out;
}

CString GetRegisterName(int number, int kind) {
  static const char* const kNames[3][8] = {
      {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"},
      {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"},
      {"rax", "rcx", "rdx", "rbx", "rsp", "rbp", "rsi", "rdi"},
  };
  // Only the low byte counts, and numbers above 7 give an empty string, so kNoRegister has no
  // name.
  const int n = number & 0xFF;
  if (n > 7) return CString();
  switch (kind) {
    case kRegByte:
    case kReg32:
    // The kind is used directly as the row of kNames, so the first three AsmRegisterKind values
    // must keep the order of the rows.
    case kReg64: return CString(kNames[kind][n]);
    case kRegXmm: return FormatString("xmm%d", n);
    case kRegFpu: return FormatString("st(%d)", n);
    default: return CString();
  }
}

int GetRegisterNumber(const char* name) {
  if (!name || !name[0]) return 0;
  // The digit is the fourth character: "xmm5" gives 5. Only that one digit is read.
  if (name[0] == 'x') return std::strlen(name) >= 4 ? name[3] - '0' : 0;
  const size_t len = std::strlen(name);
  const char second = name[1];
  const char third = len >= 3 ? name[2] : '\0';
  // The first letter of a general register is ignored here, so "ebx" and "rbx" both give 3. The
  // third letter separates pairs that share the second one: "ebx" from "ebp", "edx" from "edi",
  // "esi" from "esp". Names that match no case give 0, the same answer as for "eax".
  switch (second) {
    case 'b': return third == 'x' ? 3 : 5;
    case 'c': return 1;
    case 'd': return third == 'x' ? 2 : 7;
    case 's': return third == 'i' ? 6 : 4;
    case 'l': return name[0] == 'c' ? 1 : 0;
    default: return 0;
  }
}

namespace {

// Looks only at the second character and the length, so a signed "-0x10" is not taken as hex and
// goes to the decimal reader.
bool IsHexForm(const char* text) { return std::strlen(text) >= 3 && text[1] == 'x'; }

// Hex digits from the third character on, up to the first non-digit; saturates.
uint64_t ReadHex(const char* text, uint64_t limit) {
  uint64_t v = 0;
  for (const char* p = text + 2; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else break;
    // Tests before multiplying, so v * 16 + d can neither pass the limit nor wrap in 64 bits. With
    // the limit 0xFFFFFFFF a ninth significant digit returns the limit itself.
    if (v > (limit - (uint64_t)d) / 16) return limit;
    v = v * 16 + (uint64_t)d;
  }
  return v;
}

}  // namespace

int32_t ParseIntLiteral(const char* text) {
  if (!text) return 0;
  // True is -1, which has every bit set, so it can serve as a mask in bitwise code.
  if (std::strcmp(text, "true") == 0) return -1;
  if (std::strcmp(text, "false") == 0) return 0;
  // Going through uint32_t keeps the bit pattern: "0xFFFFFFFF" becomes -1.
  if (IsHexForm(text)) return (int32_t)(uint32_t)ReadHex(text, 0xFFFFFFFFull);
  // atoi with defined behaviour on overflow: the value wraps as the 32-bit result would.
  return (int32_t)std::strtoll(text, nullptr, 10);
}

float ParseFloatLiteral(const char* text) {
  if (!text) return 0.0f;
  uint32_t bits;
  if (std::strcmp(text, "true") == 0) {
    // All bits set is a mask, and as a float it is a NaN, so the result must not be tested with an
    // ordinary comparison.
    bits = 0xFFFFFFFFu;
  } else if (std::strcmp(text, "false") == 0) {
    return 0.0f;
  } else if (IsHexForm(text)) {
    // Hex text gives the bits of the float, not its numeric value: "0x3F800000" reads as 1.0.
    bits = (uint32_t)ReadHex(text, 0xFFFFFFFFull);
  } else {
    return (float)qm::assembler::detail::ReadDecimalReal(text);
  }
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

double ParseDoubleLiteral(const char* text) {
  if (!text) return 0.0;
  uint64_t bits;
  if (std::strcmp(text, "true") == 0) {
    bits = ~0ull;
  } else if (std::strcmp(text, "false") == 0) {
    return 0.0;
  } else if (IsHexForm(text)) {
    // The digits fill the 64-bit pattern from the low end, so a float's eight-digit pattern is not
    // widened: "0x3FF0000000000000" is 1.0 here, "0x3F800000" is not.
    bits = ReadHex(text, ~0ull);
  } else {
    return qm::assembler::detail::ReadDecimalReal(text);
  }
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

namespace {

CString TrimG(CString s) {
  // Text with an exponent is left alone, since trimming "1.5e+10" would cut the exponent to 1.
  // Text without a point is left alone too, or "100" would shrink to "1".
  if (s.Find('e') < 0 && s.Find('.') >= 0) {
    s.TrimRight('0');
    s.TrimRight('.');
  }
  return s;
}

}  // namespace

CString FormatIntImmediate(int32_t value) { return FormatString("%d", value); }

CString FormatFloatImmediate(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // Negative zero is recognised by its bits because it compares equal to 0.0. It is written as
  // 0x80000000, and infinity as 0x7f800000.
  if (bits != 0x80000000u && std::isfinite(value)) return TrimG(FormatString("%g", (double)value));
  return FormatString("0x%lx", (unsigned long)bits);
}

CString FormatDoubleImmediate(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  if (bits != 0x8000000000000000ull && std::isfinite(value)) return TrimG(FormatString("%g", value));
  return FormatString("0x%llx", (unsigned long long)bits);
}
