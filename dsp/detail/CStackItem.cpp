/*
 * Builds the operand-stack entries and answers for them as assembler text. The three factories fix
 * an entry's kind, and the accessors check that kind first and throw CDspError on a mismatch, so a
 * generator that mixes up constants and registers stops the translation instead of writing wrong
 * code.
 */
#include "dsp/detail/CStackItem.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "dsp/detail/DspError.h"

namespace qm::dsp::detail {

const char* TypeName(int type) {
  switch (type) {
    case DT_DOUBLE: return "double";
    case DT_BOOL: return "bool";
    case DT_INT: return "int";
    default: return "float";
  }
}

DspType TypeFromText(std::string_view text) {
  std::string upper(text);
  // The cast to unsigned char matters because toupper is undefined for negative char values.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return (char)std::toupper(c); });
  if (upper.find("DOUBLE") != std::string::npos) return DT_DOUBLE;
  if (upper.find("BOOL") != std::string::npos) return DT_BOOL;
  if (upper.find("INT") != std::string::npos) return DT_INT;
  return DT_FLOAT;
}

CStackItem CStackItem::Constant(DspType type, double value) {
  CStackItem item(value);
  item.m_type = type;
  return item;
}

CStackItem CStackItem::Var(std::string name, DspType type) {
  CStackItem item;
  item.m_kind = SI_VAR;
  item.m_type = type;
  item.m_name = std::move(name);
  return item;
}

CStackItem CStackItem::Xmm(DspType type, int first, int second) {
  CStackItem item;
  item.m_kind = SI_XMM;
  item.m_type = type;
  item.m_xmm[0] = (uint16_t)first;
  item.m_xmm[1] = (uint16_t)second;
  return item;
}

std::string CStackItem::GetName(int index) const {
  switch (m_kind) {
    case SI_XMM: return "xmm" + std::to_string(GetXmm(index));
    case SI_VAR:
      if (index < 0) throw CDspError("GetName called with negative index for SI_VAR");
      // Index 0 gives the bare name, so lane 0 of x reads "x" here but "x[0]" from LaneOf.
      return index == 0 ? m_name : m_name + "[" + std::to_string(index) + "]";
    default: throw CDspError("GetName called for SI_CONST");
  }
}

int CStackItem::GetXmm(int index) const {
  if (m_kind != SI_XMM) throw CDspError("GetXmm called on non XMM");
  if (index == 0) return m_xmm[0];
  // The index is a lane number: a double's second register starts at lane 2, and the other types
  // have no second register.
  if (index == 2 && m_type == DT_DOUBLE) return m_xmm[1];
  throw CDspError("GetXmm called with invalid index?");
}

double CStackItem::GetConstValue() const {
  if (m_kind != SI_CONST) throw CDspError("constant value asked of a non-constant operand");
  return m_value;
}

void CStackItem::SetConstValue(double value) {
  if (m_kind != SI_CONST) throw CDspError("constant value given to a non-constant operand");
  m_value = value;
}

unsigned CStackItem::RegisterMask() const {
  if (m_kind != SI_XMM) return 0;
  unsigned mask = 1u << m_xmm[0];
  // A double in xmm1 and xmm2 gives 2 | 4 = 6; for other types the second register number is
  // ignored.
  if (m_type == DT_DOUBLE) mask |= 1u << m_xmm[1];
  return mask;
}

}  // namespace qm::dsp::detail
