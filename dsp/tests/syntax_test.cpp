// What the grammar accepts and refuses, what the translator folds, and how a refused
// text is reported: its result is the directive header alone and one log line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <string>
#include <vector>

#include "asm/CAsmOperand.h"
#include "dsp/detail/CDspTranslator.h"
#include "dsp/detail/DspNumbers.h"
#include "dsp/tests/DspRun.h"

namespace qm::test {
namespace {

// One source text and what its translation must show. The log field decides the kind of row: null
// expects success and an empty log, a string expects a refusal with exactly that line.
struct SyntaxRow {
  const char* name;
  const char* source;
  const char* log;                     // the one log line without CR LF; null: accepted
  // Constants in these pieces carry their value in their name: 3.5 appears as _F_3P5, -5 as _F_M5,
  // and a value written as bits as _F_0X followed by its hex digits.
  std::vector<const char*> contains;   // in this order in the result
  // Text that may appear nowhere in the result, whatever its place relative to the pieces above;
  // null skips the check.
  const char* excludes = nullptr;
};

// Each row is translated on its own, so no declaration carries over to the next. Pieces are
// matched as plain substrings, so a change in spacing, line ends or comment wording of the
// generated text breaks rows here even when the instructions stay the same.
TEST(DspSyntax, AcceptsRefusesAndFolds) {
  // Some folds look odd until traced in bits. A shift count wraps at 32, so 1<<33 is 1<<1 = 2. The
  // >> operator shifts in zeros, so -8 = 0xFFFFFFF8 becomes 0x7FFFFFFC = 2147483644, while >>>
  // keeps the sign and gives -4. The bit operators work on floating-point patterns: 1~3 is
  // 0x3FF0000000000000 xor 0x4008000000000000 = 0x7FF8000000000000, and 1&3 shares no set bit,
  // hence 0. In the array store, r[1] lands at r[4] because each element takes four values.
  const SyntaxRow rows[] = {
      {"empty text", "", nullptr, {}},
      {"comments only", "// line\r\n/* block /* still */ // end", nullptr, {}},
      {"a name that begins with a keyword is an assignment", "float loops; loops = 1;", nullptr,
       {"// Assignment to 'loops'"}},
      {"a table name is reserved", "float sine;", "DSP Code Error near: float sine;", {}},
      {"a table name is free after the directive", "# COMPATIBILITY_3_0_8\nfloat sine;", nullptr,
       {"# COMPATIBILITY_3_0_8\r\nfloat sine;\r\n"}},
      {"a register name is reserved", "float eax;", "DSP Code Error near: float eax;", {}},
      {"xmm registers are reserved", "float xmm0;", "DSP Code Error near: float xmm0;", {}},
      {"esp is reserved", "float esp;", "DSP Code Error near: float esp;", {}},
      {"rsp is reserved", "float rsp;", "DSP Code Error near: float rsp;", {}},
      {"a name longer than a table name is free", "float sines; sines = 1;", nullptr, {"float sines"}},
      {"a float named hop, then a hop block", "float hop; hop(16){hop = 1;}", nullptr,
       {"// Hop {\r\ntest ecx,15;\r\njnz hop15;", "hop15:\r\n// } Hop"}},
      {"a float named hop, then an empty hop block", "float hop; hop(16){}", nullptr,
       {"jnz hop15;\r\nhop15:\r\n// } Hop\r\n"}, "Assignment"},
      {"a minus before a blank and a digit", "float x;\nx = - 5;", "DSP Code Error near: x = - 5;", {}},
      {"a minus with its digit is a literal", "float x; x = -5;", nullptr, {"_F_M5=-5"}, "Operator"},
      {"hop 12 is not a hop size", "float c; hop(12){c=1;}", "DSP Code Error near: hop(12){c=1;}", {}},
      {"hop 1 is not a hop size", "float c; hop(1){c=1;}", "DSP Code Error near: hop(1){c=1;}", {}},
      {"hop 160 is not a hop size", "float c; hop(160){c=1;}", "DSP Code Error near: hop(160){c=1;}", {}},
      {"stage 4 does not exist", "float c; stage(4){c=1;}", "DSP Code Error near: stage(4){c=1;}", {}},
      {"stage 0x2 is stage 2", "float c; stage(0x2){c=1;}", nullptr, {"// Assignment to 'c'"}, "stage"},
      {"loop 0 and loop 40000 take the expression form", "float c; loop(0){c=1;} loop(40000){c=1;}", nullptr,
       {"// Loop (using term) {", "// Loop (using term) {"}},
      {"a sixteen-digit pattern is one double constant", "float x; x = 0x3ff0000000000000;", nullptr,
       {"float x, _F_1=1;\r\n\r\n// Assignment to 'x'"}},
      {"three values in braces", "float a={1,2,3};", "DSP Code Error near: float a={1,2,3};", {}},
      {"random array initialisers", "float a[4] = rand(0,1); int b[2] = rand(); double c[0x2] = {1,2,3,4};", nullptr,
       {"float a[4]= rand(0,1);\r\nint b[2]= rand();\r\ndouble c[2]= {1,2,3,4};"}},
      {"no random bools", "bool b[4] = rand();", "DSP Code Error near: bool b[4] = rand();", {}},
      {"a bad last statement leaves the header only", "# COMPATIBILITY_3_0_8\nfloat a; a = 1;\na = ;",
       "DSP Code Error near: a = ;", {}},
      {"and binds tighter than plus", "float a, b, c, d; a = b + c & d;", nullptr,
       {"// '&' Operator", "// '+' Operator"}},
      {"2+3 folds to 5", "int x; x = 2+3;", nullptr, {"_I_5=5", "'+' Operator -> optimized out"}},
      {"7/2 folds to 3.5", "float x; x = 7/2;", nullptr, {"_F_3P5=3.5"}},
      {"7/2 into an int truncates when stored", "int x; x = 7/2;", nullptr, {"_I_3=3"}},
      {"1<<33 folds to 2", "int x; x = 1<<33;", nullptr, {"_I_2=2", "'<<' Operator -> optimized out"}},
      {"-8>>1 folds to 2147483644", "int x; x = -8>>1;", nullptr, {"_I_2147483644=2147483644"}},
      {"-8>>>1 folds to -4", "int x; x = -8>>>1;", nullptr, {"_I_M4=-4"}},
      {"1&3 folds to 0", "int x; x = 1&3;", nullptr, {"_I_0=0"}},
      {"xor folds the double patterns", "double x; x = 1~3;", nullptr, {"_D_0X7FF8000000000000=0x7ff8000000000000"}},
      {"a NaN folded into an int is -2147483648", "int x; x = 0x7fc00000 + 0;", nullptr,
       {"_I_M2147483648=-2147483648"}},
      {"an overflowing int fold is -2147483648", "int x; x = 1e10 * 1;", nullptr, {"_I_M2147483648=-2147483648"}},
      {"pi is written exactly", "float PI; double d; d = PI;", nullptr, {"_D_3P141592653589793=3.141592653589793"}},
      {"-0.0 and infinity as bits", "float x; double y; x = -0.0; y = 1e300*1e300;", nullptr,
       {"_F_0X80000000=0x80000000", "_D_0X7FF0000000000000=0x7ff0000000000000"}},
      {"a declared name cannot be declared again", "float a; int a;", "DSP Code Error near: int a;", {}},
      {"an unclosed block comment", "float a; /* a = 1;", "DSP Code Error near: /* a = 1;", {}},
      {"a label that is also a variable's name", "float hop20, c; hop(16){c=1;}",
       "DSP Code Error: label hop20 is also a variable name", {}},
      {"a conditional", "float a, b; a = b ? 1 : 2;", nullptr, {"// Conditional\r\n", "cmpeqps xmm0,_ZERO;"}},
      {"a comparison", "float a, b, c, d; a = b + c > d;", nullptr, {"// Comparison\r\nmovaps xmm0,c;\r\ncmpps xmm0,d,6;", "// '+' Operator"}},
      {"a negation", "float a, b; a = -b;", nullptr, {"// '-' Unary Operator\r\nxorps xmm0,xmm0;\r\nsubps xmm0,b;"}},
      {"a negated constant", "float a; a = -(5);", nullptr, {"_F_M5=-5", "// '-' Unary Operator -> optimized out"}},
      {"not", "float a, b; a = !b;", nullptr, {"// '~' Unary Operator\r\nmovaps xmm0,_F_0XFFFFFFFF;"}},
      {"a shift by a variable", "int a, b; a = a << b;", nullptr, {"push ecx;\r\nmov cl,b[0]; shl __i_st1[0],cl;"}},
      {"a power of variables", "float a, b; a = a ^ b;", nullptr, {"\tfld b[0];\r\n\tfld a[0]; \r\n\tfyl2x;"}},
      {"a function", "float a, b; a = abs(b);", nullptr, {"// 'Abs' Function\r\nmovaps xmm0,b;\r\nandps xmm0,_ABS;"}},
      {"a comparison of constants with another predicate", "float a; a = 1 < 2;", nullptr, {"_F_0XFFFFFFFF="}},
      {"an array read", "float a, r[4]; a = r[0];", nullptr,
       {"// Array index range check->optimized out\r\n\r\n// Read from 'r[0]'\r\nmovaps xmm0,r[0];"}},
      {"an array store", "float r[4]; r[1] = 2;", nullptr, {"// Assignment to 'r[1]'\r\nmovaps xmm0,_F_2;\r\nmovaps r[4],xmm0;"}},
      {"the largest array", "float big[16777216];", nullptr, {"float big[16777216];"}},
      {"an array one element larger", "float big[16777217];", "DSP Code Error near: float big[16777217];", {}},
      {"a double array larger than the limit", "double d[0x1000001];", "DSP Code Error near: double d[0x1000001];", {}},
      {"an array input larger than the limit", "floatarrayin f[20000000];",
       "DSP Code Error near: floatarrayin f[20000000];", {}},
      {"a NaN constant index is 0", "float y, buf[8]; y = buf[0/0];", nullptr, {"// Read from 'buf[0]'"}},
  };
  for (const SyntaxRow& r : rows) {
    // Adds the row's name to the message of a failure below, since all rows fail on the same
    // lines.
    SCOPED_TRACE(r.name);
    const DspTranslation t = Translate(r.source);
    EXPECT_EQ(t.ok, r.log == nullptr) << t.text;
    if (r.log) {
      // Stops the whole test rather than going on, because the next line indexes the first log
      // entry.
      ASSERT_EQ(t.log.size(), 1u);
      EXPECT_EQ(t.log[0], std::string(r.log) + "\r\n");
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      // A refused source that opens with the directive must still yield that line, ended by CR LF
      // although the source has a bare LF.
      const std::string header = std::string(r.source).rfind("# COMPATIBILITY_3_0_8", 0) == 0
                                     ? "# COMPATIBILITY_3_0_8\r\n"
                                     : "";
      // Nothing translated before the bad statement may remain: in the row ending with "a = ;" the
      // good assignment ahead of it leaves no trace.
      EXPECT_EQ(t.text, header);
    } else {
      EXPECT_TRUE(t.log.empty());
    }
    // Position from which the next piece is searched, which is what enforces the order.
    size_t at = 0;
    for (const char* piece : r.contains) {
      const size_t found = t.text.find(piece, at);
      EXPECT_NE(found, std::string::npos) << "missing, in order: " << piece << "\nin:\n" << t.text;
      // Moving one past the start keeps one occurrence from serving two equal pieces, so the loop
      // row really needs its heading twice. When a piece is missing the position stays put and the
      // later pieces are still checked.
      if (found != std::string::npos) at = found + 1;
    }
    if (r.excludes) {
      EXPECT_EQ(t.text.find(r.excludes), std::string::npos) << t.text;
    }
  }
}

TEST(DspSyntax, DirectiveHeaderAndNamedOperands) {
  // After the directive the named operands are plain new names.
  EXPECT_TRUE(Translate("# COMPATIBILITY_3_0_8\nfloat _PI; _PI = 1;").ok);
  // Without the directive the name cannot be declared, yet the next check shows that it can be
  // read as an operand.
  EXPECT_FALSE(Translate("float _PI;").ok);
  EXPECT_TRUE(Translate("float x; x = _PI;").ok);
}

// The formatter must write text from which the reader rebuilds the identical bits, otherwise a
// constant would change its value on the way through the generated assembly.
TEST(DspNumbers, ConstantTextsReadBackExactly) {
  using qm::dsp::detail::FormatConstantDouble;
  using qm::dsp::detail::FormatConstantFloat;
  EXPECT_EQ(FormatConstantFloat(2.5f), "2.5");
  // Eight digits are enough to single out this float, while the same number as a double needs
  // sixteen.
  EXPECT_EQ(FormatConstantFloat(3.14159265358979f), "3.1415927");
  EXPECT_EQ(FormatConstantDouble(3.141592653589793), "3.141592653589793");
  EXPECT_EQ(FormatConstantDouble(0.1), "0.1");
  // Negative zero is written as its bit pattern, so the sign bit survives; plain 0 would lose it.
  EXPECT_EQ(FormatConstantFloat(-0.0f), "0x80000000");
  EXPECT_EQ(FormatConstantDouble(-0.0), "0x8000000000000000");
  // Every float and a spread of doubles come back bit for bit through the readers.
  uint32_t seed = 12345;
  for (int i = 0; i < 50000; ++i) {
    // The unsigned product wraps modulo 2^32, and the fixed start value repeats the same sequence
    // on each run, so a failure can be reproduced.
    seed = seed * 1664525u + 1013904223u;
    float f;
    // The raw bits are taken as they fall, so NaNs, infinities, denormals and both signs can turn
    // up, not just ordinary numbers.
    std::memcpy(&f, &seed, 4);
    const std::string text = FormatConstantFloat(f);
    const float back = ParseFloatLiteral(text.c_str());
    // Bytes are compared because a NaN never equals itself and -0.0 equals 0.0, so == would fail
    // on the first and miss the second.
    ASSERT_EQ(std::memcmp(&back, &f, 4), 0) << text;
    // The seed fills the upper half, including sign and exponent; the shift leaves the lower half
    // zero, and the wrapped 32-bit product fills it through the xor.
    uint64_t bits = ((uint64_t)seed << 32) ^ (seed * 2654435761u);
    double d;
    std::memcpy(&d, &bits, 8);
    const std::string dtext = FormatConstantDouble(d);
    const double dback = ParseDoubleLiteral(dtext.c_str());
    ASSERT_EQ(std::memcmp(&dback, &d, 8), 0) << dtext;
  }
}

// Truncation goes towards zero, and whatever does not fit answers INT32_MIN, the value the x86
// conversion instructions give for NaN and out-of-range input.
TEST(DspNumbers, DoublesFoldToInt32AsTheProcessorConverts) {
  using qm::dsp::detail::TruncateToInt32;
  EXPECT_EQ(TruncateToInt32(2.9), 2);
  EXPECT_EQ(TruncateToInt32(-2.9), -2);
  // Range is judged after truncation: the fraction falls away and leaves 2147483647, which still
  // fits, while 2147483648.0 on the next line does not.
  EXPECT_EQ(TruncateToInt32(2147483647.5), 2147483647);
  EXPECT_EQ(TruncateToInt32(2147483648.0), INT32_MIN);
  // Here INT32_MIN is the true result, as -2147483648.9 truncates to it; one whole step further
  // down it stands for overflow.
  EXPECT_EQ(TruncateToInt32(-2147483648.9), INT32_MIN);
  EXPECT_EQ(TruncateToInt32(-2147483649.0), INT32_MIN);
  EXPECT_EQ(TruncateToInt32(std::nan("")), INT32_MIN);
  EXPECT_EQ(TruncateToInt32(1e300), INT32_MIN);
}

}  // namespace
}  // namespace qm::test

namespace qm::test {
namespace {

// Kept: the two refusals of an unknown compare predicate differ in one capital.
TEST(DspSyntax, UnknownComparePredicatesKeepTheirTwoSpellings) {
  using qm::dsp::detail::CDspTranslator;
  using qm::dsp::detail::CStackItem;
  using qm::dsp::detail::DT_INT;
  {
    CDspTranslator t;
    // Two constants take the folding path, two named variables in the second block take the path
    // that emits code. Predicate 3 is refused on both, each with its own message.
    t.InsertOperand(0, CStackItem(1.0));
    t.InsertOperand(0, CStackItem(2.0));
    try {
      t.GenerateComparison(3);
      // Reached only when no exception was thrown, so a predicate accepted by mistake fails the
      // test instead of passing silently.
      ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Unsupported Comparison Type");
    }
  }
  {
    CDspTranslator t;
    t.InsertOperand(0, CStackItem::Var("a", DT_INT));
    t.InsertOperand(0, CStackItem::Var("b", DT_INT));
    try {
      t.GenerateComparison(3);
      ADD_FAILURE() << "no refusal";
    } catch (const std::exception& e) {
      // Small t in "type", unlike the constant case above; the comparison is case sensitive.
      EXPECT_STREQ(e.what(), "Unsupported Comparison type");
    }
  }
}

}  // namespace
}  // namespace qm::test
