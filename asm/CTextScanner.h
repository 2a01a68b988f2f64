// The scanning that the hand-written grammars share (the assembler language and the
// DSP code language): blanks and comments, saved positions for backtracking, and the
// words, literals and numbers whose spelling the languages have in common. A grammar
// derives from the scanner and hands the comments it skips to its own back end.
#pragma once
#include <cstddef>
#include <string_view>

// What a grammar does with the comments that its scanner skips.
class ICommentSink {
 public:
  // A comment reached for the first time; answers whether it was handed on. One that
  // was not is offered again when backtracking skips it again.
  virtual bool HandOnComment(bool line, const char* first, const char* stop) = 0;

 protected:
  ~ICommentSink() = default;
};

class CTextScanner {
 public:
  using Text = std::string_view;

  // Where a line comment ends; it takes its line end with it.
  enum class LineEnd {
    Newline,    // at the next "\n" (a CR before it is part of the comment)
    LineBreak,  // at the next CR, LF or CR LF
  };
  enum class Sign { None, Optional, Required };

  static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
  static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsIdentStart(char c) { return IsLetter(c) || c == '_'; }
  // A keyword matches only when the next character is not one of these.
  static bool IsIdentChar(char c) { return IsLetter(c) || IsDigit(c) || c == '_'; }
  static bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  // The value of a literal matched by Hex or by Decimal without a sign.
  static unsigned long long UnsignedValue(Text literal);

  CTextScanner(const char* text, const char* end, LineEnd lineEnd, ICommentSink& comments);

  // Where the next token starts, with the end of the last one matched.
  struct Pos {
    const char* p;
    const char* tokenEnd;
  };
  Pos Here() const { return Pos{m_p, m_tokenEnd}; }
  void Back(Pos pos) {
    m_p = pos.p;
    m_tokenEnd = pos.tokenEnd;
  }

  // Just past the comment that starts at `p`; null where none starts there.
  const char* CommentEnd(const char* p) const;
  // Past the blanks and comments from `p` on, handing nothing on.
  const char* SkipQuietly(const char* p) const;
  // The same from the position, offering each comment to the sink with its own range.
  // Inline up to the first comment: every token starts with it.
  void Skip() {
    while (m_p < m_end && IsBlank(*m_p)) ++m_p;
    if (m_p < m_end && *m_p == '/') SkipComments();
  }
  // The next character after blanks and comments; '\0' at the end of the text.
  char PeekChar() const;

  // Tokens: each skips first, and on failure leaves the position where it was.
  bool Lit(char c) { return LitText(Text(&c, 1)); }
  bool LitText(Text s) {
    const Pos save = Here();
    Skip();
    if ((size_t)(m_end - m_p) >= s.size()) {
      size_t i = 0;
      while (i < s.size() && m_p[i] == s[i]) ++i;
      Text out;
      if (i == s.size()) return Token(m_p, m_p + i, out);
    }
    Back(save);
    return false;
  }
  bool Word(Text& out);  // a letter or "_", then letters, digits and "_"
  bool Keyword(const char* kw);
  bool KeywordText(const char* kw, Text& out);
  // "0x" and 1 to maxDigits hexadecimal digits; a literal stops at its longest form and
  // further digits stay in the text.
  bool Hex(int maxDigits, Text& out);
  // Decimal digits after the sign that `sign` allows; a value outside [min, max] is no
  // number at all.
  bool Decimal(Sign sign, long long min, long long max, Text& out);
  // An optional sign, digits with an optional point (leading or trailing: at least one
  // digit on either side), then an exponent where one with digits follows.
  bool Real(Text& out);
  // A count: Hex(hexDigits) or Decimal(sign), either with a value in [min, max]; min >= 0.
  bool Count(int hexDigits, Sign sign, long long min, long long max, Text& out);
  // One character that `accept` takes, as its own token.
  bool Digit(bool (*accept)(char), Text& out);
  // The same, with an optional "0x" before it.
  bool PrefixedDigit(bool (*accept)(char), Text& out);

 protected:
  // Ends a token that ran from `start` to `stop`.
  bool Token(const char* start, const char* stop, Text& out) {
    m_p = m_tokenEnd = stop;
    out = Text(start, (size_t)(stop - start));
    return true;
  }

  const char* const m_end;
  const char* m_p;
  const char* m_tokenEnd;  // end of the last token matched

 private:
  const char* LineCommentEnd(const char* p) const;
  void SkipComments();

  const LineEnd m_lineEnd;
  ICommentSink& m_comments;
  const char* m_commentsDone;  // comments before this were handed on
};
