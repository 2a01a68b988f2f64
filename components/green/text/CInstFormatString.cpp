#include "components/green/text/CInstFormatString.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <regex>
#include <string>

#include "catalogue/TypeTexts.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace qm::green {

namespace {

struct FormatPatterns {
  std::regex text;
  std::regex floating;
  std::regex integer;
  std::regex any;
  std::regex whole;
};

const FormatPatterns& Patterns() {
  // Compiled once; the patterns are fixed.
  static const FormatPatterns patterns = [] {
    const std::string text = "(%[-+0 #]*\\d*(\\.\\d*)?[hlw]?[sSZ])";
    const std::string floating = "(%[-+0 #]*\\d*(\\.\\d*)?l?[aAeEfFgG])";
    const std::string integer = "(%[-+0 #]*\\d*(\\.\\d*)?(hh|h|I32|I64|j|l|L|ll|t|z|I)?[diouxX])";
    const std::string any = "(" + text + "|" + floating + "|" + integer + ")";
    const std::string whole = "(" + any + "|" + "(%%)" + "|" + "([^%])" + ")*";
    return FormatPatterns{std::regex(text), std::regex(floating), std::regex(integer), std::regex(any),
                          std::regex(whole)};
  }();
  return patterns;
}

// Formats one canonical conversion (no Windows prefixes left) with its argument.
CString FormatOne(const char* spec, ...) {
  va_list a;
  va_start(a, spec);
  CString s = FormatStringV(spec, a);
  va_end(a);
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal run; false when it exceeds the largest width allowed.
bool ReadBounded(const char*& p, std::string& out) {
  int value = 0;
  while (IsDigit(*p)) {
    value = value * 10 + (*p - '0');
    if (value > CInstFormatString::kMaxWidth) return false;
    out += *p++;
  }
  return true;
}

enum class Length { None, Short, Char, Wide64, Long32, Text };

}  // namespace

FormatPlan PlanFormat(const CString& format) {
  FormatPlan plan;
  if (format.GetLength() > CInstFormatString::kMaxFormatLength) return plan;
  const FormatPatterns& p = Patterns();
  const std::string& s = format.str();
  if (!std::regex_match(s, p.whole)) return plan;
  plan.valid = true;
  for (auto it = std::sregex_iterator(s.begin(), s.end(), p.any); it != std::sregex_iterator(); ++it)
    ++plan.conversions;
  if (std::regex_search(s, p.floating)) plan.kind = 1;
  else if (std::regex_search(s, p.integer)) plan.kind = 2;
  else plan.kind = 3;
  return plan;
}

CString ApplyFormat(const CString& format, double asFloat, int asInt, const CString& asText) {
  CString out;
  for (const char* p = format; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    // One conversion: flags, width, precision, length prefix, conversion letter.
    std::string spec = "%";
    ++p;
    while (*p && std::strchr("-+0 #", *p)) spec += *p++;
    if (!ReadBounded(p, spec)) return CString();
    if (*p == '.') {
      spec += *p++;
      if (!ReadBounded(p, spec)) return CString();
    }
    std::string prefix;
    for (const char* candidate : {"I64", "I32", "hh", "ll", "h", "l", "L", "j", "t", "z", "I", "w"}) {
      const size_t n = std::strlen(candidate);
      if (std::strncmp(p, candidate, n) == 0) {
        prefix = candidate;
        p += n;
        break;
      }
    }
    const char conversion = *p;
    if (!conversion) return CString();
    ++p;
    if (std::strchr("aAeEfFgG", conversion)) {
      if (!prefix.empty() && prefix != "l") return CString();
      out += FormatOne((spec + conversion).c_str(), asFloat);
    } else if (std::strchr("diouxX", conversion)) {
      if (prefix == "w") return CString();
      // What the Windows formatter reads as 64 bits gets the value widened to 64
      // bits; 'l' and 'L' read 32 bits there.
      if (prefix == "I64" || prefix == "ll" || prefix == "j" || prefix == "I" || prefix == "t" || prefix == "z")
        out += FormatOne((spec + "ll" + conversion).c_str(), (long long)asInt);
      else if (prefix == "hh" || prefix == "h")
        out += FormatOne((spec + prefix + conversion).c_str(), asInt);
      else
        out += FormatOne((spec + conversion).c_str(), asInt);
    } else if (std::strchr("sSZ", conversion)) {
      if (!prefix.empty() && prefix != "h" && prefix != "l" && prefix != "w") return CString();
      // Wide and counted texts are handed over as the narrow text they hold.
      out += FormatOne((spec + 's').c_str(), asText.GetString());
    } else {
      return CString();
    }
  }
  return out;
}

}  // namespace qm::green

CInstFormatString::CInstFormatString(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstFormatString::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstFormatString(typeId, parent, position);
}

CString CInstFormatString::GetName() { return LoadTypeText(22117); }
CString CInstFormatString::GetDescription() { return LoadTypeText(22116); }

void CInstFormatString::Compute(int stamp) {
  m_result = CString();
  const CString format = GetInput(1)->R2L_GetString(stamp);
  const qm::green::FormatPlan plan = qm::green::PlanFormat(format);
  if (!plan.valid || plan.conversions > 1) return;
  if (plan.conversions == 0) {
    m_result = qm::green::ApplyFormat(format, 0.0, 0, CString());
    return;
  }
  CConnectorIn* value = GetInput(0);
  if (plan.kind == 1) {
    const double v = value->R2L_GetFloat(stamp);
    const int asInt = v != v ? 0 : (v >= 2147483647.0 ? 2147483647 : (v <= -2147483648.0 ? (-2147483647 - 1) : (int)v));
    m_result = qm::green::ApplyFormat(format, v, asInt, CString());
  } else if (plan.kind == 2) {
    const int v = value->R2L_GetInt(stamp);
    m_result = qm::green::ApplyFormat(format, (double)v, v, CString());
  } else {
    m_result = qm::green::ApplyFormat(format, 0.0, 0, value->R2L_GetString(stamp));
  }
}

void CInstFormatString::L2R_TriggerId(int stamp, int) {
  Compute(stamp);
  GetOutput(0)->L2R_TriggerId(stamp);
}

CString CInstFormatString::R2L_GetString(int stamp, int) {
  // A pull computes only the first time: later changes take effect with a trigger.
  if (!m_result) Compute(stamp);
  return *m_result;
}
