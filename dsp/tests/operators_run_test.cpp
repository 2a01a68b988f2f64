// The conditional, comparisons, shifts, powers, unary operators and built-in functions
// run on a data block, each lane against a reference computed here; the lane-by-lane
// generators compute only the lanes the target keeps. Built for both targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "asm/WaveTableLink.h"
#include "asm/WaveTables.h"
#include "dsp/tests/DspRun.h"

namespace qm::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The volatile store forces the value to float precision; a build that computes in x87 registers
// could otherwise carry extra bits into a comparison to the bit.
float F(double v) {
  volatile float f = (float)v;
  return f;
}

// Floats are compared by pattern so that -0 and 0 differ, which == would treat as equal.
uint32_t BitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

enum Kind { kFloat, kDouble, kInt, kMask };

// One text, the variable it leaves its result in, and the lanes expected there. A NaN
// lane expects a NaN; `tolerance` is relative (x87 and libm differ in the last bits).
struct Row {
  const char* name;
  const char* code;
  Kind kind;
  double lanes[4];
  double tolerance = 0;
};

// Builds a text, runs stage 0 and one sample, and compares y with a row. Inputs come from the
// initialisers in the text itself, so a row is complete on its own.
class DspOperatorsRun : public ::testing::Test {
 protected:
  // Runs once, before the first test: the sine functions and the table test need the wave tables
  // in place.
  static void SetUpTestSuite() { InstallWaveTables(); }

  void Build(const std::string& code) {
    std::string error;
    ASSERT_TRUE(m_run.Build(code, &error)) << error << "\n" << code;
    ASSERT_TRUE(m_run.Init());
    ASSERT_TRUE(m_run.Sample(0));
  }

  void Check(const Row& r) {
    SCOPED_TRACE(std::string(r.name) + ": " + r.code);
    Build(r.code);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE("lane " + std::to_string(i));
      const double want = r.lanes[i];
      switch (r.kind) {
        case kFloat: {
          const float got = m_run.Floats("y")[i];
          // NaN is tested first because it equals nothing, itself included. The tolerance scales
          // with the expected value but not below 1, so ln(1) = 0 with 1e-6 still allows 1e-6
          // either way.
          if (std::isnan(want)) EXPECT_TRUE(std::isnan(got));
          else if (r.tolerance > 0) EXPECT_NEAR(got, want, r.tolerance * std::max(1.0, std::fabs(want)));
          else EXPECT_EQ(BitsOf(got), BitsOf(F(want))) << got << " vs " << want;
          break;
        }
        case kDouble: {
          const double got = m_run.Doubles("y")[i];
          if (std::isnan(want)) EXPECT_TRUE(std::isnan(got));
          else if (r.tolerance > 0) EXPECT_NEAR(got, want, r.tolerance * std::max(1.0, std::fabs(want)));
          else EXPECT_EQ(got, want);
          break;
        }
        case kInt: EXPECT_EQ(m_run.Ints("y")[i], (int32_t)(int64_t)want); break;
        case kMask: EXPECT_EQ((uint32_t)m_run.Ints("y")[i], want != 0 ? 0xffffffffu : 0u); break;
      }
    }
  }

  CDspRun m_run;
};

// The mask of a true double comparison. Read as a number it is a NaN, so it can be compared only
// through its bits.
double AllBits() {
  const uint64_t b = ~0ull;
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

uint64_t Bits64(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Constant arguments fold: the comment line ends in " -> optimized out", no code follows
// it, and the store writes the folded constant.
TEST_F(DspOperatorsRun, ConstantsFoldWithoutCode) {
  // Folding happens at translation and can differ from the code run on variables: rndint(2.5)
  // folds to 3, while the variable row further down gives 2, and denorm(1e-30) keeps its value. A
  // NaN (0x7fc00000) makes the comparisons here false except !=. sign has no zero result: 0 gives
  // 1 and -0.0 gives -1.
  const struct {
    const char* expression;
    const char* comment;
    double value;
  } rows[] = {
      {"-(5)", "// '-' Unary Operator", -5},
      {"!(0)", "// '~' Unary Operator", AllBits()},
      {"~(0)", "// '~' Unary Operator", AllBits()},
      {"1<2", "// Comparison", AllBits()},
      {"2<=1", "// Comparison", 0},
      {"0x7fc00000 < 1", "// Comparison", 0},
      {"0x7fc00000 == 0x7fc00000", "// Comparison", 0},
      {"0x7fc00000 >= 1", "// Comparison", 0},
      {"0x7fc00000 != 1", "// Comparison", AllBits()},
      {"max(3,5)", "// 'Max' Function", 5},
      {"min(3,5)", "// 'Min' Function", 3},
      {"floor(-1.5)", "// 'Floor' Function", -2},
      {"ceil(-1.5)", "// 'Ceil' Function", -1},
      {"abs(-3)", "// 'Abs' Function", 3},
      {"sign(0)", "// 'Sign' Function", 1},
      {"sign(-0.0)", "// 'Sign' Function", -1},
      {"sign(-5)", "// 'Sign' Function", -1},
      {"trunc(-2.7)", "// 'Trunc' Function", -2},
      {"int(2.7)", "// 'Int' Function", 2},
      {"rndint(2.5)", "// 'RndInt' Function", 3},
      {"round(-2.5)", "// 'RndInt' Function", -3},
      {"bool(0.5)", "// 'Bool' Function", AllBits()},
      {"bool(0)", "// 'Bool' Function", 0},
      {"float(2.5)", "// 'Float' Function", 2.5},
      {"sqrt(6.25)", "// 'Sqrt' Function", 2.5},
      {"denorm(1e-30)", "// 'Denorm' Function", 1e-30},
      {"ln(2.718281828)", "// 'Ln' Function", std::log(2.718281828)},
      {"log10(1000)", "// 'Log10' Function", std::log10(1000.0)},
      {"log2(8)", "// 'Log2' Function", 3},
      {"sin1(0.25)", "// 'Sin' Function", 1},
      {"cos1(0.5)", "// 'Cos' Function", -1},
      {"exp(0)", "// 'Exp' Function", 1},
      {"tan1(0.125)", "// 'Tan' Function {", std::tan(0.125 * 6.283185307179586)},
      {"2^10", "// '^' Operator", 1024},
      {"pow(2,0.5)", "// '^' Operator", std::pow(2.0, 0.5)},
      {"1 ? 2 : 3", "// Conditional", 2},
      {"0 ? 2 : 3", "// Conditional", 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expression);
    const std::string code = std::string("double y; y = ") + r.expression + ";";
    Build(code);
    if (HasFatalFailure()) return;
    // The assignment's comment must follow the fold note directly, so any instruction emitted in
    // between breaks the match.
    const std::string folded = std::string(r.comment) + " -> optimized out\r\n\r\n// Assignment to 'y'";
    EXPECT_NE(m_run.AssemblerText().find(folded), std::string::npos) << m_run.AssemblerText();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Bits64(m_run.Doubles("y")[i]), Bits64(r.value)) << "lane " << i;
  }
  // Kept: "~" inverts the double's pattern, which an int target truncates to 0.
  Build("int y; y = ~5;");
  // 5 is 0x4014000000000000; inverted it is 0xBFEBFFFFFFFFFFFF, about -0.875, which becomes 0 as
  // an int.
  EXPECT_EQ(m_run.Ints("y"), (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_NE(m_run.AssemblerText().find("// '~' Unary Operator -> optimized out\r\n"), std::string::npos);
}

// A lane is false for 0 and -0.0 and true for the other values here, NaN included: c = {1, 0,
// -0.0, NaN} picks from b, e, e, b and gives {1, 6, 7, 4}. Terms such as c*1 and e+0 keep the
// values but turn a variable into a computed operand held in a register, so that both kinds of
// operand are tested.
TEST_F(DspOperatorsRun, ConditionalPicksPerLane) {
  // For "groups from the left", a?b:c gives {1, 1, 0, 0}, which then picks {1, 2, 7, 8} from d and
  // e. Lane 2 tells the grouping: from the right it would be b's 0 instead of 7.
  const Row rows[] = {
      {"condition variable", "float c={1,0,-0.0,0x7fc00000}, b={1,2,3,4}, e={5,6,7,8}, y; y = c ? b : e;", kFloat,
       {1, 6, 7, 4}},
      {"condition in a register", "float c={1,0,-0.0,0x7fc00000}, b={1,2,3,4}, e={5,6,7,8}, y; y = (c*1) ? b : e;",
       kFloat, {1, 6, 7, 4}},
      {"false value in a register", "float c={1,0,-0.0,0x7fc00000}, b={1,2,3,4}, e={5,6,7,8}, y; y = c ? b : (e+0);",
       kFloat, {1, 6, 7, 4}},
      {"double", "double c={1,0,-0.0,0x7ff8000000000000}, b={1,2,3,4}, e={5,6,7,8}, y; y = c ? b : e;", kDouble,
       {1, 6, 7, 4}},
      {"double in a register", "double c={1,0,-0.0,0x7ff8000000000000}, b={1,2,3,4}, e={5,6,7,8}, y; y = (c*1) ? b : e;",
       kDouble, {1, 6, 7, 4}},
      {"int condition, float branches", "int c={1,0,-1,0}; float b={1,2,3,4}, e={5,6,7,8}, y; y = c ? b : e;", kFloat,
       {1, 6, 3, 8}},
      {"constant branches", "float c={1,0,1,0}, y; y = c ? 2 : 3;", kFloat, {2, 3, 2, 3}},
      {"int target, constant branches", "float c={1,0,1,0}; int y; y = c ? 2 : 3;", kInt, {2, 3, 2, 3}},
      {"groups from the left", "float a={1,0,1,0}, b={1,1,0,0}, c={0,1,1,0}, d={1,2,3,4}, e={5,6,7,8}, y; y = a?b:c?d:e;",
       kFloat, {1, 2, 7, 8}},
      {"constant condition", "float b={1,2,3,4}, y; int e; y = 1 ? b : e;", kFloat, {1, 2, 3, 4}},
  };
  for (const Row& r : rows) Check(r);
}

// Translates and runs 54 texts in its loops: three types, six operators and three forms, with both
// operands variables and with either one computed.
TEST_F(DspOperatorsRun, ComparisonsOverEveryType) {
  const char* kOps[] = {"<", "<=", "==", "!=", ">=", ">"};
  // These repeat the initialisers in `types` and must be changed with them. The lanes cover less,
  // equal, greater and a negative pair.
  const double a[4] = {1, 2, 3, -5}, b[4] = {2, 2, 1, -4};
  struct Ty {
    const char* decl;
  } types[] = {
      {"float a={1,2,3,-5}, b={2,2,1,-4}, y;"},
      {"double a={1,2,3,-5}, b={2,2,1,-4}, y;"},
      {"int a={1,2,3,-5}, b={2,2,1,-4}, y;"},
  };
  for (const Ty& t : types) {
    for (int op = 0; op < 6; ++op) {
      for (const char* form : {"y = a %s b;", "y = (a+0) %s b;", "y = a %s (b+0);"}) {
        char code[200];
        std::snprintf(code, sizeof code, form, kOps[op]);
        const std::string text = std::string(t.decl) + code;
        SCOPED_TRACE(text);
        Build(text);
        if (HasFatalFailure()) return;
        for (int i = 0; i < 4; ++i) {
          // The numbers of this chain are positions in kOps, so the two have to keep the same
          // order.
          const bool holds = op == 0 ? a[i] < b[i] : op == 1 ? a[i] <= b[i] : op == 2 ? a[i] == b[i]
                           : op == 3 ? a[i] != b[i] : op == 4 ? a[i] >= b[i] : a[i] > b[i];
          // The first letter of the declaration marks the double case, where the mask fills 64
          // bits; it is compared as an integer because all ones is a NaN.
          if (t.decl[0] == 'd') {
            const double got = m_run.Doubles("y")[i];
            uint64_t bits;
            std::memcpy(&bits, &got, 8);
            EXPECT_EQ(bits, holds ? ~0ull : 0ull) << "lane " << i;
          } else {
            EXPECT_EQ((uint32_t)m_run.Ints("y")[i], holds ? 0xffffffffu : 0u) << "lane " << i;
          }
        }
      }
    }
  }
  // Two bools compare as 1.0 and 0.0; the mask is a float mask.
  Check({"bools", "bool a={true,false,true,false}, b={true,true,false,false}; float y; y = a == b;", kMask,
         {1, 0, 0, 1}});
  // Kept: a NaN lane compares true where the exchanged predicate reads it, false otherwise.
  Check({"NaN, b in a register", "float a={0x7fc00000,1,1,1}, b={1,1,1,1}, y; y = a < (b+0);", kMask, {1, 0, 0, 0}});
  // The same operands as in the check above with the computed one on the other side: NaN < 1 is
  // now false in lane 0. The result for NaN thus depends on which operand sits in a register.
  Check({"NaN, a in a register", "float a={0x7fc00000,1,1,1}, b={1,1,1,1}, y; y = (a+0) < b;", kMask, {0, 0, 0, 0}});
}

// For shifts, >> treats -8 as 0xFFFFFFF8 and gives 0x7FFFFFFC = 2147483644, while >>> keeps the
// sign and gives -4. A constant count of 40 clears the lane, but a variable count uses its low
// five bits, 40 & 31 = 8, so 1 becomes 256. Float operands are truncated first: -2.7 becomes -2
// and then -4.
TEST_F(DspOperatorsRun, ShiftsAndPowers) {
  // Int powers keep the low 32 bits, so 65536^2 = 2^32 gives 0 and 3^21 = 10460353203 gives
  // 1870418611. Negative int exponents give 0 unless the base is 1 or -1, and 0^-1 is 0 as well.
  // Float powers are NaN for the bases 0 and -2, even with an exponent of 2.
  const Row rows[] = {
      {">> fills zeros", "int x={-8,8,1,-1}, y; y = x >> 1;", kInt, {2147483644, 4, 0, 2147483647}},
      {">>> fills the sign", "int x={-8,8,1,-1}, y; y = x >>> 1;", kInt, {-4, 4, 0, -1}},
      {"<< 40 clears", "int x={-8,8,1,-1}, y; y = x << 40;", kInt, {0, 0, 0, 0}},
      {"<< 3 of a register", "int x={-8,8,1,-1}, y; y = (x+0) << 3;", kInt, {-64, 64, 8, -8}},
      {"variable count 40 shifts by 8", "int x={1,2,3,-1}, n={40,1,0,31}, y; y = x << n;", kInt,
       {256, 4, 3, INT32_MIN}},
      {"variable counts of a register", "int x={-8,-8,-8,-8}, n={1,2,3,4}, y; y = x >>> (n+0);", kInt, {-4, -2, -1, -1}},
      {"constant shifted by a variable", "int n={1,2,3,4}, y; y = 1 << n;", kInt, {2, 4, 8, 16}},
      {"a float operand becomes int", "float x={2.7,-2.7,8,1}; int y; y = x << 1;", kInt, {4, -4, 16, 2}},
      {"int powers", "int a={3,5,-2,7}, e={4,0,3,1}, y; y = a ^ e;", kInt, {81, 1, -8, 7}},
      {"int powers of registers", "int a={3,5,-2,7}, e={4,0,3,1}, y; y = (a+0) ^ (e+0);", kInt, {81, 1, -8, 7}},
      {"int powers wrap", "int a={65536,3,2,-3}, e={2,21,31,3}, y; y = pow(a, e);", kInt,
       {0, (double)(int32_t)10460353203ll, INT32_MIN, -27}},
      {"negative exponents end", "int a={2,1,-1,-1}, e={-1,-3,-3,-2}, y; y = a ^ e;", kInt, {0, 1, -1, 1}},
      {"negative exponent of 0 and -2147483648", "int a={0,5,-2,2}, e={-1,-2147483648,-2147483648,-2}, y; y = a ^ e;",
       kInt, {0, 0, 0, 0}},
      {"float powers", "float a={2,9,10,0.5}, e={0.5,0.5,-1,3}, y; y = a ^ e;", kFloat,
       {std::sqrt(2.0), 3, 0.1, 0.125}, 1e-6},
      {"double powers", "double a={2,9,10,0.5}, e={0.5,0.5,-1,3}, y; y = a ^ e;", kDouble,
       {std::sqrt(2.0), 3, 0.1, 0.125}, 1e-14},
      {"a zero base", "float a={0,-2,1,1}, e={2,2,1,1}, y; y = a ^ e;", kFloat, {kNaN, kNaN, 1, 1}},
  };
  for (const Row& r : rows) Check(r);
}

// Minus of a computed 0 gives -0, as flipping the sign bit does, while minus of a variable 0 gives
// 0, as 0 - x does; the comparison by pattern tells them apart. The least int is its own negative.
// Int max behaves as if it took the sign of a - b: 2147483647 - (-2) wraps to -2147483647, so -2
// is picked. For a bool, true counts as 1 in floor, and both - and ! invert it.
TEST_F(DspOperatorsRun, UnaryOperatorsFloorCeilMinMax) {
  const Row rows[] = {
      {"minus of a register holding 0 gives -0", "float x={0,1,-2,0}, y; y = -(x*1);", kFloat, {-0.0, -1, 2, -0.0}},
      {"minus of a variable holding 0 gives 0", "float x={0,1,-2,0}, y; y = -x;", kFloat, {0, -1, 2, 0}},
      {"minus of an int", "int x={0,1,-2147483648,7}, y; y = -x;", kInt, {0, -1, INT32_MIN, -7}},
      {"minus of a double", "double x={0,1,-2,3}, y; y = -x;", kDouble, {0, -1, 2, -3}},
      {"not of a bool", "bool b={true,false,true,false}, y; y = !b;", kMask, {0, 1, 0, 1}},
      {"minus of a bool", "bool b={true,false,true,false}, y; y = -b;", kMask, {0, 1, 0, 1}},
      {"complement of an int", "int x={0,1,-1,5}, y; y = ~x;", kInt, {-1, -2, 0, -6}},
      {"complement of a register", "int x={0,1,-1,5}, y; y = ~(x+0);", kInt, {-1, -2, 0, -6}},
      {"float floor", "float x={-1.5,2,2.5,-3}; int y; y = floor(x);", kInt, {-2, 2, 2, -3}},
      {"float ceil", "float x={1.2,-1.5,2,-0.5}; int y; y = ceil(x);", kInt, {2, -1, 2, 0}},
      {"double floor", "double x={-1.5,2,2.5,-3.25}; int y; y = floor(x);", kInt, {-2, 2, 2, -4}},
      {"double ceil", "double x={1.2,-1.5,2,-0.5}; int y; y = ceil(x);", kInt, {2, -1, 2, 0}},
      {"floor of a bool", "bool b={true,false,true,false}; int y; y = floor(b);", kInt, {1, 0, 1, 0}},
      {"int max", "int a={1,-5,7,0}, b={2,-6,7,-1}, y; y = max(a, b);", kInt, {2, -5, 7, 0}},
      {"int min", "int a={1,-5,7,0}, b={2,-6,7,-1}, y; y = min(a, b);", kInt, {1, -6, 7, -1}},
      {"kept: int max wraps beyond 2^31 apart", "int a={2147483647,0,0,0}, b={-2,0,0,0}, y; y = max(a, b);", kInt,
       {-2, 0, 0, 0}},
      {"float max", "float a={1,-5,7,0}, b={2,-6,7,-1}, y; y = max(a, b);", kFloat, {2, -5, 7, 0}},
      {"float min of registers", "float a={1,-5,7,0}, b={2,-6,7,-1}, y; y = min(a+0, b);", kFloat, {1, -6, 7, -1}},
      {"double max", "double a={1,-5,7,0}, b={2,-6,7,-1}, y; y = max(a, b+0);", kDouble, {2, -5, 7, 0}},
  };
  for (const Row& r : rows) Check(r);
}

// rndint and round follow the rounding mode Run sets, to nearest with halves to even: 2.5 gives 2
// and 3.5 gives 4. denorm clears by size: 1e-30 is still a normal float, yet it becomes 0, while
// ints pass unchanged. sign goes by the sign bit, so -0.0 gives -1 and 0 gives 1. abs of
// -2147483648 stays as it is, since its positive value does not fit.
TEST_F(DspOperatorsRun, FunctionsAgainstTheLibrary) {
  const Row rows[] = {
      {"ln", "float x={1,2.718281828,10,0.5}, y; y = ln(x);", kFloat, {0, 1, std::log(10.0), std::log(0.5)}, 1e-6},
      {"log10", "float x={1,100,2,0.001}, y; y = log10(x*1);", kFloat, {0, 2, std::log10(2.0), -3}, 1e-6},
      {"log2", "int x={1,8,3,1024}; float y; y = log2(x);", kFloat, {0, 3, std::log2(3.0), 10}, 1e-6},
      {"exp", "float x={0,1,-2,5.5}, y; y = exp(x);", kFloat, {1, std::exp(1.0), std::exp(-2.0), std::exp(5.5)}, 1e-6},
      {"exp of a register", "float x={0,1,-2,5.5}, y; y = exp(x+0);", kFloat,
       {1, std::exp(1.0), std::exp(-2.0), std::exp(5.5)}, 1e-6},
      {"abs of int", "int x={-2147483648,-3,3,0}, y; y = abs(x);", kInt, {INT32_MIN, 3, 3, 0}},
      {"abs of float", "float x={-2.5,-0.0,3,0}, y; y = abs(x);", kFloat, {2.5, 0, 3, 0}},
      {"abs of double", "double x={-2.5,-0.0,3,0}, y; y = abs(x);", kDouble, {2.5, 0, 3, 0}},
      {"sign of float", "float x={-0.0,0,-3,5}, y; y = sign(x);", kFloat, {-1, 1, -1, 1}},
      {"sign of double", "double x={-0.0,0,-3,5}, y; y = sign(x);", kDouble, {-1, 1, -1, 1}},
      {"sign of int", "int x={0,-7,7,-2147483648}, y; y = sign(x);", kInt, {1, -1, 1, -1}},
      {"sqrt of int", "int x={4,9,2,0}; float y; y = sqrt(x);", kFloat, {2, 3, std::sqrt(2.0), 0}},
      {"sqrt of double", "double x={4,9,2,0}, y; y = sqrt(x);", kDouble, {2, 3, std::sqrt(2.0), 0}},
      {"rndint rounds halves to even", "float x={2.5,-2.5,1.4,3.5}; int y; y = rndint(x);", kInt, {2, -2, 1, 4}},
      {"round of double", "double x={2.5,-2.6,1.4,3.5}; int y; y = round(x);", kInt, {2, -3, 1, 4}},
      {"int truncates", "float x={2.7,-2.7,0.5,-0.5}; int y; y = int(x);", kInt, {2, -2, 0, 0}},
      {"trunc of double", "double x={2.7,-2.7,0.5,-0.5}; int y; y = trunc(x);", kInt, {2, -2, 0, 0}},
      {"bool", "float x={0.5,0,-0.0,2}; bool y; y = bool(x);", kMask, {1, 0, 0, 1}},
      {"double of a float", "float x={0.5,0,-3,2}; double y; y = double(x);", kDouble, {0.5, 0, -3, 2}},
      {"denorm flushes tiny values", "float x={1e-30,1,-1e-30,0.5}, y; y = denorm(x);", kFloat, {0, 1, 0, 0.5}},
      {"denorm of double", "double x={1e-230,1,-1e-250,0.5}, y; y = denorm(x);", kDouble, {0, 1, 0, 0.5}},
      {"denorm of int", "int x={1,2,3,4}, y; y = denorm(x);", kInt, {1, 2, 3, 4}},
  };
  for (const Row& r : rows) Check(r);
}

// A turn is 65536 entries, and the index is the phase * 65536, truncated, modulo 65536: 0.1 gives
// 6553, -0.25 gives 49152 and 1.25 gives 16384. A phase of 1e6 exceeds the int range after scaling
// and reads entry 0. The cosine adds a quarter turn of 16384 before truncating, so a phase of
// 0.125 reads entry 24576.
TEST_F(DspOperatorsRun, TableFunctionsReadTheSineTable) {
  const float* sine = static_cast<const float*>(GetWaveTableAddress("sine"));
  ASSERT_NE(sine, nullptr);
  // Expected values come from the table itself, so no tolerance is needed. For the tangent F
  // rounds the double quotient to float, as a float division would: at -0.125 it is entry 57344
  // divided by entry 8192.
  const Row rows[] = {
      {"sin1", "float x={0.25,-0.25,1.25,1e6}, y; y = sin1(x);", kFloat, {sine[16384], sine[49152], sine[16384], sine[0]}},
      {"cos1", "float x={0,0.5,-0.25,0.125}, y; y = cos1(x);", kFloat, {sine[16384], sine[49152], sine[0], sine[24576]}},
      {"sin1 of a register", "float x={0.25,-0.25,1.25,0.1}, y; y = sin1(x*1);", kFloat,
       {sine[16384], sine[49152], sine[16384], sine[6553]}},
      {"tan1", "float x={0.125,0,-0.125,0.1}, y; y = tan1(x);", kFloat,
       {F((double)sine[8192] / sine[24576]), 0, F((double)sine[57344] / sine[8192]),
        F((double)sine[6553] / sine[22937])}},
      {"tan1 of a register", "float x={0.125,0,-0.125,0.1}, y; y = tan1(x+0);", kFloat,
       {F((double)sine[8192] / sine[24576]), 0, F((double)sine[57344] / sine[8192]),
        F((double)sine[6553] / sine[22937])}},
  };
  for (const Row& r : rows) Check(r);
}

// The starting value 9 marks lanes that must stay untouched: y{0,2} = a^b stores 2 and 8 and
// leaves {2, 9, 8, 9}. A target such as y(2) takes lane 2 alone and copies exp(2) to all four. In
// the += row two lanes become 1 + 9 and 2 + 9 while 3 and 4 stay.
TEST_F(DspOperatorsRun, OnlyTheTargetLanesAreComputedAndStored) {
  const Row rows[] = {
      {"y(2) = exp(x) broadcasts lane 2", "float x={0,1,2,3}, y={9,9,9,9}; y(2) = exp(x);", kFloat,
       {std::exp(2.0), std::exp(2.0), std::exp(2.0), std::exp(2.0)}, 1e-6},
      {"y{0,2} = a^b", "int a={2,2,2,2}, b={1,2,3,4}, y={9,9,9,9}; y{0,2} = a^b;", kInt, {2, 9, 8, 9}},
      {"y{1,3} = a^b of floats", "float a={2,2,2,2}, b={1,2,3,4}, y={9,9,9,9}; y{1,3} = a^b;", kFloat, {9, 4, 9, 16},
       1e-6},
      {"y{0} = sin1(x)", "float x={0.25,0.25,0.25,0.25}, y={9,9,9,9}; y{0} = sin1(x);", kFloat, {1, 9, 9, 9}},
      {"y{3} = cos1(x)", "float x={0,0,0,0}, y={9,9,9,9}; y{3} = cos1(x);", kFloat, {9, 9, 9, 1}},
      {"y(1) = a == b", "int a={1,2,3,4}, b={2,2,2,2}, y={9,9,9,9}; y(1) = a == b;", kInt, {-1, -1, -1, -1}},
      {"y{2} = ln(x)", "float x={1,1,1,1}, y={9,9,9,9}; y{2} = ln(x);", kFloat, {9, 9, 0, 9}},
      {"y{0,1} += pow", "int a={3,3,3,3}, y={1,2,3,4}; y{0,1} += pow(a, 2);", kInt, {10, 11, 3, 4}},
  };
  for (const Row& r : rows) Check(r);
}

// Each text runs a statement with a bool or single-lane target before the loop, and the count must
// not be affected by it. Were y(2) still in force, the power would be computed for lane 2, where m
// is 1, not for lane 0, which gives 9. n starts at 0 because the block is zeroed, and its lane 0
// holds the number of passes afterwards.
TEST_F(DspOperatorsRun, LoopCountsTakeLaneZeroAndConstantBranchesAreFloats) {
  struct {
    const char* name;
    const char* code;
    float passes;
  } rows[] = {
      {"bool target before a conditional count, true", "bool b; float c={1,0,0,0}, n; b = 1; loop(c ? 2 : 3){n = n+1;}", 2},
      {"bool target before a conditional count, false", "bool b; float c={0,1,1,1}, n; b = 1; loop(c ? 2 : 3){n = n+1;}",
       3},
      {"a power after a lane target", "float m={3,1,1,1}, y, n; y(2) = 1; loop(m^2){n = n+1;}", 9},
      {"an int power after a lane target", "int m={3,1,1,1}; float y, n; y(2) = 1; loop(m^2){n = n+1;}", 9},
      {"a sine after a lane target", "float p={0.25,0,0,0}, y, n; y(2) = 1; loop(sin1(p)*8){n = n+1;}", 8},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Build(r.code);
    if (HasFatalFailure()) return;
    EXPECT_EQ(m_run.Floats("n")[0], r.passes);
  }
}

}  // namespace
}  // namespace qm::test
