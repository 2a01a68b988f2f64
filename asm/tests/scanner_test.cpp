// The scanning that the assembler and the DSP code grammars share: where comments end
// under each language's line ends, how often a comment is handed on, and which texts
// each token and number reader takes.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "asm/CTextScanner.h"

namespace {

using Text = CTextScanner::Text;
using LineEnd = CTextScanner::LineEnd;
using Sign = CTextScanner::Sign;

// Records the comments handed on; answers as told.
struct CommentLog : ICommentSink {
  // The answer given to the scanner. A refused comment is not recorded, so the list holds just the
  // ones taken.
  bool take = true;
  std::vector<std::string> comments;
  bool HandOnComment(bool line, const char* first, const char* stop) override {
    if (take) comments.push_back((line ? "L:" : "B:") + std::string(first, stop));
    return take;
  }
};

// Text and log are declared before scanner because members are initialised in that order and the
// scanner is built from both. The scanner's positions point into text, so the string must stay
// unchanged while it is scanned.
struct Scan {
  explicit Scan(const std::string& s, LineEnd lineEnd = LineEnd::Newline)
      : text(s), scanner(text.data(), text.data() + text.size(), lineEnd, log) {}
  // Where the next token starts, as an offset.
  long At() const { return scanner.Here().p - text.data(); }

  std::string text;
  CommentLog log;
  CTextScanner scanner;
};

TEST(TextScanner, CommentEnds) {
  const int kNone = -1;
  struct Row {
    const char* name;
    std::string text;
    // The end lies behind the line end: "// a\nb" gives 5, not 4. A lone CR does not end the
    // comment here, so "// a\rb\n" runs on to 7.
    int newlineEnd;    // where the comment at 0 ends when the line end is "\n"
    // CR LF counts as one line end, so "// a\r\nb" gives 6. LF CR does not: the comment stops
    // behind the LF at 5 and leaves the CR.
    int lineBreakEnd;  // the same when it is CR, LF or CR LF
  } rows[] = {
      {"line comment, LF", "// a\nb", 5, 5},
      {"line comment, CR LF", "// a\r\nb", 6, 6},
      {"line comment, CR alone", "// a\rb\n", 7, 5},
      {"line comment, LF CR", "// a\n\rb", 5, 5},
      {"line comment at the end of the text", "// a", 4, 4},
      {"empty line comment", "//", 2, 2},
      {"block comment", "/* a\r\n// */b", 11, 11},
      {"block comments do not nest", "/* /* */ */", 8, 8},
      {"empty block comment", "/**/", 4, 4},
      {"unclosed block comment", "/* a", kNone, kNone},
      {"block comment that closes its own opening", "/*/", kNone, kNone},
      {"a lone slash", "/", kNone, kNone},
      {"a division", "/ 2", kNone, kNone},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    for (LineEnd lineEnd : {LineEnd::Newline, LineEnd::LineBreak}) {
      Scan s(r.text, lineEnd);
      // Null covers both a slash that starts no comment and a block comment that is never closed;
      // the rows write it as -1.
      const char* end = s.scanner.CommentEnd(s.text.data());
      const int expected = lineEnd == LineEnd::Newline ? r.newlineEnd : r.lineBreakEnd;
      EXPECT_EQ(end ? (int)(end - s.text.data()) : kNone, expected) << (lineEnd == LineEnd::Newline ? "LF" : "CR/LF");
    }
  }
}

TEST(TextScanner, EachCommentIsHandedOnOnce) {
  Scan s(" /*a*/ // b\n\t/*c*/ x");
  const CTextScanner::Pos start = s.scanner.Here();
  s.scanner.Skip();
  // The x stands at 19, so one Skip passes all three comments and the blanks and line end between
  // them.
  EXPECT_EQ(s.At(), 19);
  EXPECT_EQ(s.log.comments, (std::vector<std::string>{"B:/*a*/", "L:// b\n", "B:/*c*/"}));
  // Backtracking skips them again without handing them on again.
  s.scanner.Back(start);
  s.scanner.Skip();
  EXPECT_EQ(s.log.comments.size(), 3u);
  // Skipping quietly and looking ahead hand nothing on.
  Scan quiet(" /*a*/ x");
  // SkipQuietly works from the pointer it is given and returns the new one; the scanner's own
  // position does not move, as the check for 0 below shows.
  EXPECT_EQ(quiet.scanner.SkipQuietly(quiet.text.data()) - quiet.text.data(), 7);
  EXPECT_EQ(quiet.scanner.PeekChar(), 'x');
  EXPECT_TRUE(quiet.log.comments.empty());
  EXPECT_EQ(quiet.At(), 0);
  // With nothing but blanks and a comment left, PeekChar answers '\0' for the end of the text.
  EXPECT_EQ(Scan("  /**/ ").scanner.PeekChar(), '\0');
}

TEST(TextScanner, ACommentNotTakenIsOfferedAgain) {
  Scan s("/*a*/ /*b*/ x");
  const CTextScanner::Pos start = s.scanner.Here();
  s.log.take = false;
  s.scanner.Skip();
  s.scanner.Back(start);
  s.log.take = true;
  s.scanner.Skip();
  // Both comments arrive on the second pass, in order. Refusing them left them unmarked; had they
  // been taken the first time, the second Skip would have handed on nothing.
  EXPECT_EQ(s.log.comments, (std::vector<std::string>{"B:/*a*/", "B:/*b*/"}));
}

// One reader applied to one text: the token it took (null: none) and where it left the position.
struct TokenRow {
  const char* name;
  const char* text;
  const char* token;  // null: no match, and the position stays at 0
};

// Runs the reader on a fresh scanner for each row, so no row depends on the one before. The token
// must be a view into the scanned text, since its end is compared by address with the position and
// with tokenEnd. After a failure the position must be back at the start, even if the reader had
// passed blanks or comments.
template <class Read>
void CheckTokens(const TokenRow* rows, size_t count, Read read) {
  for (size_t i = 0; i < count; ++i) {
    const TokenRow& r = rows[i];
    SCOPED_TRACE(std::string(r.name) + ": \"" + r.text + "\"");
    Scan s(r.text);
    Text out;
    const bool ok = read(s.scanner, out);
    EXPECT_EQ(ok, r.token != nullptr);
    if (ok && r.token) {
      EXPECT_EQ(out, r.token);
      EXPECT_EQ(s.scanner.Here().p, out.data() + out.size());
      EXPECT_EQ(s.scanner.Here().tokenEnd, out.data() + out.size());
    } else {
      EXPECT_EQ(s.At(), 0);
    }
  }
}

TEST(TextScanner, WordsAndLiterals) {
  const TokenRow words[] = {
      {"word", " _a1 b", "_a1"}, {"no digit first", "1a", nullptr}, {"after a comment", "/*x*/ab", "ab"},
      {"nothing", "  ", nullptr},
  };
  CheckTokens(words, std::size(words), [](CTextScanner& s, Text& out) { return s.Word(out); });
  const TokenRow keywords[] = {
      {"keyword", " rand(", "rand"}, {"longer word", "random", nullptr}, {"other word", "rank", nullptr},
  };
  // A keyword must end where the word ends: "random" starts with "rand" but is refused.
  CheckTokens(keywords, std::size(keywords), [](CTextScanner& s, Text& out) { return s.KeywordText("rand", out); });
  const TokenRow literals[] = {
      {"literal", " <= 1", "<="}, {"prefix only", "<", nullptr}, {"other", ">=", nullptr},
  };
  CheckTokens(literals, std::size(literals), [](CTextScanner& s, Text& out) {
    if (!s.LitText("<=")) return false;
    // LitText only reports success, so the token is rebuilt from its end; 2 is the length of "<=".
    out = Text(s.Here().tokenEnd - 2, 2);
    return true;
  });
}

TEST(TextScanner, Numbers) {
  const TokenRow hex[] = {
      {"hex", " 0x1F;", "0x1F"},
      {"longest form", "0x123456789", "0x12345678"},
      {"no digit", "0x", nullptr},
      {"not a hex digit", "0xg", nullptr},
      {"upper-case X", "0X1", nullptr},
  };
  // The 8 limits the digits behind 0x. A ninth digit is no error but stays unread, so
  // "0x123456789" yields "0x12345678".
  CheckTokens(hex, std::size(hex), [](CTextScanner& s, Text& out) { return s.Hex(8, out); });
  const TokenRow int32[] = {
      {"plain", "42", "42"},
      {"signed", "-2147483648", "-2147483648"},
      {"top", "+2147483647", "+2147483647"},
      {"below", "-2147483649", nullptr},
      {"above", "2147483648", nullptr},
      {"far above", "99999999999999999999999", nullptr},
      {"sign alone", "-", nullptr},
      {"leading zeros", "0002147483647", "0002147483647"},
  };
  // A number outside the range is refused whole rather than cut short or wrapped, even when it has
  // more digits than 64 bits can hold. Leading zeros do not count against it.
  CheckTokens(int32, std::size(int32),
              [](CTextScanner& s, Text& out) { return s.Decimal(Sign::Optional, INT32_MIN, INT32_MAX, out); });
  const TokenRow int64[] = {
      {"bottom", "-9223372036854775808", "-9223372036854775808"},
      {"below", "-9223372036854775809", nullptr},
      {"top", "9223372036854775807", "9223372036854775807"},
      {"above", "9223372036854775808", nullptr},
  };
  // The bounds are the limits of the 64-bit type itself, so a value one step outside must be
  // noticed without overflowing: -9223372036854775808 passes and -9223372036854775809 does not.
  CheckTokens(int64, std::size(int64),
              [](CTextScanner& s, Text& out) { return s.Decimal(Sign::Optional, INT64_MIN, INT64_MAX, out); });
  const TokenRow unsignedByte[] = {
      {"no sign taken", "+5", nullptr}, {"top", "255", "255"}, {"above", "256", nullptr}, {"zero", "0", "0"},
  };
  CheckTokens(unsignedByte, std::size(unsignedByte),
              [](CTextScanner& s, Text& out) { return s.Decimal(Sign::None, 0, 255, out); });
  const TokenRow required[] = {{"signed", "-3", "-3"}, {"unsigned", "3", nullptr}};
  CheckTokens(required, std::size(required),
              [](CTextScanner& s, Text& out) { return s.Decimal(Sign::Required, INT32_MIN, INT32_MAX, out); });
  const TokenRow positive[] = {
      {"bottom", "+1", "+1"}, {"zero", "0", nullptr}, {"minus zero", "-0", nullptr}, {"negative", "-5", nullptr},
  };
  // The range applies to the signed value, so with a lower bound of 1 both "-0" and "-5" fail
  // although their signs are allowed.
  CheckTokens(positive, std::size(positive),
              [](CTextScanner& s, Text& out) { return s.Decimal(Sign::Optional, 1, INT32_MAX, out); });
  const TokenRow reals[] = {
      {"integer", "12", "12"},
      {"fraction", "-1.5e-3,", "-1.5e-3"},
      {"leading point", ".5", ".5"},
      {"trailing point", "5.", "5."},
      {"point alone", ".", nullptr},
      {"exponent without digits stays", "1e+", "1"},
      {"upper-case exponent", "2E3", "2E3"},
  };
  // A point needs a digit on at least one side. An exponent counts only with digits, so "1e+"
  // yields "1" and leaves the position at the e.
  CheckTokens(reals, std::size(reals), [](CTextScanner& s, Text& out) { return s.Real(out); });
  const TokenRow counts[] = {
      {"decimal", "4]", "4"},
      {"hexadecimal", "0x10]", "0x10"},
      {"decimal zero", "0]", nullptr},
      {"hexadecimal zero", "0x0]", nullptr},
      {"hexadecimal above", "0x8001]", nullptr},
      {"decimal above", "32769]", nullptr},
      {"top", "32768]", "32768"},
  };
  // The limits hold for both notations: 0x8001 is 32769 and is refused like its decimal form. The
  // bracket behind the number stays unread.
  CheckTokens(counts, std::size(counts),
              [](CTextScanner& s, Text& out) { return s.Count(4, Sign::None, 1, 32768, out); });
  EXPECT_EQ(CTextScanner::UnsignedValue("0xfF"), 255u);
  EXPECT_EQ(CTextScanner::UnsignedValue("0x12345678"), 0x12345678u);
  // Leading zeros do not mean octal: "0040" is 40, not 32.
  EXPECT_EQ(CTextScanner::UnsignedValue("0040"), 40u);
}

TEST(TextScanner, Digits) {
  auto lane = [](char c) { return c >= '0' && c <= '3'; };
  const TokenRow digits[] = {{"digit", " 2)", "2"}, {"out of set", "4", nullptr}, {"no prefix taken", "0x2", "0"}};
  // Digit knows no prefix, so of "0x2" it takes the 0 and stops before the x.
  CheckTokens(digits, std::size(digits), [&](CTextScanner& s, Text& out) { return s.Digit(lane, out); });
  const TokenRow prefixed[] = {
      {"digit", "3", "3"}, {"prefixed", " 0x1;", "0x1"}, {"out of set", "0x4", nullptr}, {"two digits", "12", "1"},
  };
  // Once the prefix is seen, the digit behind it decides: "0x4" fails and does not fall back to
  // the 0, although 0 is in the set.
  CheckTokens(prefixed, std::size(prefixed), [&](CTextScanner& s, Text& out) { return s.PrefixedDigit(lane, out); });
}

}  // namespace
