/*
 * Matches tokens one at a time over a text that ends at m_end, not at a null byte. A matcher notes
 * Here(), skips blanks and comments, tests characters through a local pointer, then either commits
 * through Token or returns to the noted position with Back, so a grammar can try alternatives in
 * turn. Comments reach the sink on the way; m_commentsDone stays put when the position goes back,
 * which keeps a retry from handing the same comment on twice. Matched text is a view into the
 * scanned text, which must outlive it.
 */
#include "asm/CTextScanner.h"

namespace {

// The magnitude of a negative value, without overflow at the type's minimum.
unsigned long long Magnitude(long long negative) { return (unsigned long long)(-(negative + 1)) + 1ULL; }

}  // namespace

CTextScanner::CTextScanner(const char* text, const char* end, LineEnd lineEnd, ICommentSink& comments)
    : m_end(end), m_p(text), m_tokenEnd(text), m_lineEnd(lineEnd), m_comments(comments), m_commentsDone(text) {}

// Checks nothing itself: the digits must already have passed Hex or an unsigned Decimal, and a
// value beyond 64 bits wraps. "0x1F" gives 1 * 16 + 15 = 31; `c | 0x20` folds A-F onto a-f.
unsigned long long CTextScanner::UnsignedValue(Text literal) {
  unsigned long long v = 0;
  if (literal.size() > 2 && literal[1] == 'x') {
    for (char c : literal.substr(2)) v = v * 16 + (unsigned)(IsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  } else {
    for (char c : literal) v = v * 10 + (unsigned)(c - '0');
  }
  return v;
}

// ---------------------------------------------------------------------------------------
// Blanks and comments

const char* CTextScanner::LineCommentEnd(const char* p) const {
  if (m_lineEnd == LineEnd::Newline) {
    while (p < m_end && *p != '\n') ++p;
    return p < m_end ? p + 1 : p;
  }
  while (p < m_end && *p != '\r' && *p != '\n') ++p;
  // Two separate tests, so that CR, LF and CR LF each go as one line end.
  if (p < m_end && *p == '\r') ++p;
  if (p < m_end && *p == '\n') ++p;
  return p;
}

const char* CTextScanner::CommentEnd(const char* p) const {
  if (m_end - p < 2 || p[0] != '/') return nullptr;
  if (p[1] == '/') return LineCommentEnd(p + 2);
  if (p[1] == '*') {
    for (const char* q = p + 2; q + 1 < m_end; ++q)
      if (q[0] == '*' && q[1] == '/') return q + 2;
  }
  return nullptr;  // an unclosed block comment is not a comment: the text fails there
}

const char* CTextScanner::SkipQuietly(const char* p) const {
  for (;;) {
    while (p < m_end && IsBlank(*p)) ++p;
    const char* end = CommentEnd(p);
    if (!end) return p;
    p = end;
  }
}

void CTextScanner::SkipComments() {
  for (;;) {
    while (m_p < m_end && IsBlank(*m_p)) ++m_p;
    const char* end = CommentEnd(m_p);
    if (!end) return;
    // One comment at a time, so each is handed on with its own range; backtracking
    // skips the same comments again, and each is handed on once.
    const char* start = m_p;
    m_p = end;
    if (start >= m_commentsDone && m_comments.HandOnComment(start[1] == '/', start, end)) m_commentsDone = end;
  }
}

char CTextScanner::PeekChar() const {
  const char* p = SkipQuietly(m_p);
  return p < m_end ? *p : '\0';
}

// ---------------------------------------------------------------------------------------
// Tokens

bool CTextScanner::Word(Text& out) {
  const Pos save = Here();
  Skip();
  if (m_p >= m_end || !IsIdentStart(*m_p)) {
    Back(save);
    return false;
  }
  const char* p = m_p;
  while (p < m_end && IsIdentChar(*p)) ++p;
  return Token(m_p, p, out);
}

bool CTextScanner::Keyword(const char* kw) {
  Text w;
  return KeywordText(kw, w);
}

bool CTextScanner::KeywordText(const char* kw, Text& out) {
  const Pos save = Here();
  Text w;
  // Word takes the longest identifier, so "addx" does not match "add"; Back is needed because Word
  // has then already moved past the other word.
  if (Word(w) && w == kw) {
    out = w;
    return true;
  }
  Back(save);
  return false;
}

bool CTextScanner::Hex(int maxDigits, Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  if (m_end - p >= 3 && p[0] == '0' && p[1] == 'x' && IsHexDigit(p[2])) {
    p += 2;
    for (int n = 0; n < maxDigits && p < m_end && IsHexDigit(*p); ++n) ++p;
    return Token(m_p, p, out);
  }
  Back(save);
  return false;
}

bool CTextScanner::Decimal(Sign sign, long long min, long long max, Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  bool negative = false;
  if (sign != Sign::None && p < m_end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  } else if (sign == Sign::Required) {
    Back(save);
    return false;
  }
  // The magnitudes that this sign leaves inside [min, max]: [low, high].
  const bool possible = negative ? min <= 0 : max >= 0;
  // With a range of -128 to 127, a minus sign gives high = 128 and low = 0; a plus or no sign
  // gives high = 127 and low = 0.
  const unsigned long long high = negative ? (min < 0 ? Magnitude(min) : 0) : (max > 0 ? (unsigned long long)max : 0);
  const unsigned long long low = negative ? (max < 0 ? Magnitude(max) : 0) : (min > 0 ? (unsigned long long)min : 0);
  if (!possible || p >= m_end || !IsDigit(*p)) {
    Back(save);
    return false;
  }
  unsigned long long v = 0;
  for (; p < m_end && IsDigit(*p); ++p) {
    const unsigned d = (unsigned)(*p - '0');
    // Tested before multiplying, so v stays at or under high and cannot overflow. For high = 127
    // and v = 12, digit 7 gives (127 - 7) / 10 = 12 and goes on; digit 8 gives 11 and fails.
    if (d > high || v > (high - d) / 10) {
      Back(save);
      return false;
    }
    v = v * 10 + d;
  }
  if (v < low) {
    Back(save);
    return false;
  }
  return Token(m_p, p, out);
}

bool CTextScanner::Real(Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  if (p < m_end && (*p == '+' || *p == '-')) ++p;
  const char* digits = p;
  while (p < m_end && IsDigit(*p)) ++p;
  bool any = p > digits;
  if (p < m_end && *p == '.') {
    const char* q = p + 1;
    while (q < m_end && IsDigit(*q)) ++q;
    // "1." and ".5" pass here, a lone point does not.
    if (any || q > p + 1) {
      any = true;
      p = q;
    }
  }
  if (!any) {
    Back(save);
    return false;
  }
  if (p < m_end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < m_end && (*q == '+' || *q == '-')) ++q;
    // Without a digit the exponent stays in the text: "2em" yields "2", and the next token starts
    // at "em".
    if (q < m_end && IsDigit(*q)) {
      while (q < m_end && IsDigit(*q)) ++q;
      p = q;
    }
  }
  return Token(m_p, p, out);
}

bool CTextScanner::Count(int hexDigits, Sign sign, long long min, long long max, Text& out) {
  const Pos save = Here();
  Text t;
  if (Hex(hexDigits, t)) {
    // A hexadecimal count out of range is no count; it is not read again as decimal.
    const unsigned long long v = UnsignedValue(t);
    if (v < (unsigned long long)min || v > (unsigned long long)max) {
      Back(save);
      return false;
    }
    out = t;
    return true;
  }
  return Decimal(sign, min, max, out);
}

bool CTextScanner::Digit(bool (*accept)(char), Text& out) {
  const Pos save = Here();
  Skip();
  if (m_p < m_end && accept(*m_p)) return Token(m_p, m_p + 1, out);
  Back(save);
  return false;
}

bool CTextScanner::PrefixedDigit(bool (*accept)(char), Text& out) {
  const Pos save = Here();
  Skip();
  const char* p = m_p;
  // Once "0x" is there, the digit must follow it: "0xg" fails and is not read again as the digit
  // 0.
  if (m_end - p >= 2 && p[0] == '0' && p[1] == 'x') p += 2;
  if (p < m_end && accept(*p)) return Token(m_p, p + 1, out);
  Back(save);
  return false;
}
