#include "components/green/text/CInstFormatString.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <string>

#include "catalogue/TypeTexts.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace qm::green {

namespace {

// The format patterns, matched without the standard library's regular expressions:
// those recurse once per character and overflow the stack on texts of a few
// thousand characters. A conversion is self-delimiting (flags, digits and the point
// are no letters; no length letter is a conversion letter), so matching it at a
// position is deterministic and these scans decide exactly what the patterns do:
//   text      %[-+0 #]*\d*(\.\d*)?[hlw]?[sSZ]
//   floating  %[-+0 #]*\d*(\.\d*)?l?[aAeEfFgG]
//   integer   %[-+0 #]*\d*(\.\d*)?(hh|h|I32|I64|j|l|L|ll|t|z|I)?[diouxX]
//   whole     (any conversion | %% | [^%])*
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(const char* p, const char* prefix) { return std::strncmp(p, prefix, std::strlen(prefix)) == 0; }

// The kind (1 floating, 2 integer, 3 text) of the conversion that starts at p, with
// its length; 0 when none does.
int MatchConversionAt(const char* p, size_t& length) {
  if (*p != '%') return 0;
  const char* q = p + 1;
  while (*q && std::strchr("-+0 #", *q)) ++q;
  while (IsDigit(*q)) ++q;
  if (*q == '.') {
    ++q;
    while (IsDigit(*q)) ++q;
  }
  auto done = [&](const char* end, int kind) {
    length = (size_t)(end - p);
    return kind;
  };
  // Text: [hlw]?[sSZ]
  if (*q && std::strchr("sSZ", *q)) return done(q + 1, 3);
  if (*q && std::strchr("hlw", *q) && q[1] && std::strchr("sSZ", q[1])) return done(q + 2, 3);
  // Floating point: l?[aAeEfFgG]
  if (*q && std::strchr("aAeEfFgG", *q)) return done(q + 1, 1);
  if (*q == 'l' && q[1] && std::strchr("aAeEfFgG", q[1])) return done(q + 2, 1);
  // Integer: an optional length prefix, then [diouxX].
  if (*q && std::strchr("diouxX", *q)) return done(q + 1, 2);
  for (const char* prefix : {"hh", "h", "I32", "I64", "j", "l", "L", "ll", "t", "z", "I"}) {
    const size_t n = std::strlen(prefix);
    if (StartsWith(q, prefix) && q[n] && std::strchr("diouxX", q[n])) return done(q + n + 1, 2);
  }
  return 0;
}

// Formats one canonical conversion (no Windows prefixes left) with its argument.
CString FormatOne(const char* spec, ...) {
  va_list a;
  va_start(a, spec);
  CString s = FormatStringV(spec, a);
  va_end(a);
  return s;
}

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
  const char* text = format;
  // The whole text: conversions, doubled percent signs and other characters only.
  for (const char* p = text; *p;) {
    size_t length = 0;
    if (*p != '%') ++p;
    else if (MatchConversionAt(p, length)) p += length;
    else if (p[1] == '%') p += 2;
    else return plan;
  }
  plan.valid = true;
  // Conversions found searching from the start and resuming after each, and the
  // kinds found anywhere (a conversion may hide behind a doubled percent sign).
  bool floating = false, integer = false;
  for (const char* p = text; *p; ++p) {
    size_t length = 0;
    const int kind = MatchConversionAt(p, length);
    floating = floating || kind == 1;
    integer = integer || kind == 2;
  }
  for (const char* p = text; *p;) {
    size_t length = 0;
    if (MatchConversionAt(p, length)) {
      ++plan.conversions;
      p += length;
    } else {
      ++p;
    }
  }
  plan.kind = floating ? 1 : (integer ? 2 : 3);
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

namespace {
// A float as the integer the formatter reads for it: truncated, limited to 32 bits, 0
// for no number.
int TruncatedInt(double v) {
  return v != v ? 0 : (v >= 2147483647.0 ? 2147483647 : (v <= -2147483648.0 ? (-2147483647 - 1) : (int)v));
}
}  // namespace

CString CInstFormatString::FormatFor(double value) {
  const CString format = GetInput(1)->R2L_GetString(NextStamp());
  const qm::green::FormatPlan plan = qm::green::PlanFormat(format);
  if (!plan.valid || plan.conversions != 1 || plan.kind != 1) return CString();
  return qm::green::ApplyFormat(format, value, TruncatedInt(value), CString());
}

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
    m_result = qm::green::ApplyFormat(format, v, TruncatedInt(v), CString());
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
