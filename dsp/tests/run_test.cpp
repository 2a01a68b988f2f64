// DSP texts run on a data block: every operator over every pair of value types, the
// casts, channel selections and stores, the statements and heavy register use, each
// against a per-lane reference computed here. Built for both targets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "dsp/tests/DspRun.h"

namespace qm::test {
namespace {

// Rounded to float through memory: the 32-bit build computes in x87 registers, whose
// excess precision a cast alone does not remove there.
float F(double v) {
  volatile float f = (float)v;
  return f;
}

// The same store through memory for double, since x87 registers hold more bits than a double does.
double D(double v) {
  volatile double d = v;
  return d;
}

// Follows the SSE conversion: NaN and values out of range give INT32_MIN. NaN fails both
// comparisons. The lower bound is -2147483649, exclusive, because -2147483648.5 still truncates to
// a valid value.
int32_t Trunc(double v) { return (v > -2147483649.0 && v < 2147483648.0) ? (int32_t)v : INT32_MIN; }

uint32_t BitsOf(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// The operands every expression row reads, and one result variable per type.
const char* kDeclarations =
    "float fa={-7.5,2.5,0.25,3}, fb={2,-1.5,4,0.5};\n"
    "double da={-7.5,0.001,123.25,-0.5}, db={2,3,-0.125,8};\n"
    "int ia={-7,100,2147483647,5}, ib={2,-3,7,-1};\n"
    "bool ba={true,false,true,false}, bb={true,true,false,false};\n"
    "float rf={10,20,30,40}; double rd={10,20,30,40}; int ri={10,20,30,40}; bool rb;\n";

// The order is shared by kPrefix, the first index of kLanes and the loops from TF to TB, so the
// three must change together.
enum Ty { TF, TD, TI, TB };
const char* kPrefix = "fdib";
// Indexed by type, side (0 for the a variables, 1 for the b ones) and lane. The numbers repeat
// kDeclarations and must stay equal to them; bools appear as 1 and 0, their value in arithmetic.
const double kLanes[4][2][4] = {
    {{-7.5, 2.5, 0.25, 3}, {2, -1.5, 4, 0.5}},
    {{-7.5, 0.001, 123.25, -0.5}, {2, 3, -0.125, 8}},
    {{-7, 100, 2147483647, 5}, {2, -3, 7, -1}},
    {{1, 0, 1, 0}, {1, 1, 0, 0}},
};

// The higher rank wins in a mixed pair: double over float, float over int, int over bool.
int Rank(Ty t) { return t == TD ? 3 : t == TF ? 2 : t == TI ? 1 : 0; }

// The type two operands of an arithmetic operator are computed in.
Ty Common(Ty a, Ty b) {
  // Two bools are computed as floats, while any other equal pair keeps its type.
  if (a == b) return a == TB ? TF : a;
  return Rank(a) > Rank(b) ? a : b;
}

// A lane of an operand, converted to the common type's value.
double Operand(Ty t, int side, int lane, Ty to) {
  const double v = kLanes[t][side][lane];
  if (t == TF) return F(v);
  // Large ints lose digits on the way to float: 2147483647 becomes 2147483648. The conversion to
  // double below is exact.
  if (t == TI && to == TF) return F(v);
  return v;
}

double Arithmetic(char op, double a, double b, Ty c) {
  if (c == TF) {
    const float x = F(a), y = F(b);
    switch (op) {
      // Computing in double and rounding once gives the correctly rounded float result, since a
      // double has more than twice the digits of a float.
      case '+': return F((double)x + y);
      case '-': return F((double)x - y);
      case '*': return F((double)x * y);
      case '/': return F((double)x / y);
      default: {  // left - trunc(left / right) * right, step by step in float
        // For -7.5 % 2 the quotient -3.75 truncates to -3, and -7.5 + 6 gives -1.5. Rounding after
        // each step matters, as one rounding at the end could differ in the last bit.
        const float q = F(F((double)x / y) == 0 ? 0.0 : (double)Trunc(F((double)x / y)));
        return F((double)x - F((double)q * y));
      }
    }
  }
  if (c == TD) {
    switch (op) {
      case '+': return D(a + b);
      case '-': return D(a - b);
      case '*': return D(a * b);
      case '/': return D(a / b);
      default: return D(a - D((double)Trunc(D(a / b)) * b));
    }
  }
  // The common type is int here, so both doubles hold whole numbers in range and the casts lose
  // nothing.
  const int32_t x = (int32_t)a, y = (int32_t)b;
  switch (op) {
    // Unsigned arithmetic wraps where signed overflow would be undefined: 2147483647 + 7 gives
    // -2147483642.
    case '+': return (int32_t)((uint32_t)x + (uint32_t)y);
    case '-': return (int32_t)((uint32_t)x - (uint32_t)y);
    // The product is formed in 64 bits and its low 32 are kept: 2147483647 * 7 gives 2147483641.
    case '*': return (int32_t)(uint32_t)((int64_t)x * y);
    // Division by zero is defined as 0. Division by -1 is done as an unsigned negation, because
    // -2147483648 / -1 overflows in C++; here it stays -2147483648.
    case '/': return y == 0 ? 0 : y == -1 ? (int32_t)(0u - (uint32_t)x) : x / y;
    default: return (y == 0 || y == -1) ? 0 : x % y;
  }
}

class DspRunTest : public ::testing::Test {
 protected:
  // Builds the declarations plus `code`, runs stage 0 and one sample.
  void Run(const std::string& code) {
    std::string error;
    // Each call builds the declarations anew, so the result variables start at 10, 20, 30, 40
    // whatever the previous code stored in them.
    ASSERT_TRUE(m_run.Build(std::string(kDeclarations) + code, &error)) << error << "\n" << code;
    // No target has a register of this number, so the name must not be left in the generated text.
    EXPECT_EQ(m_run.AssemblerText().find("xmm999"), std::string::npos);
    ASSERT_TRUE(m_run.Init());
    ASSERT_TRUE(m_run.Sample(0));
  }
  CDspRun m_run;
};

TEST_F(DspRunTest, ArithmeticOverEveryPairOfTypes) {
  for (char op : {'+', '-', '*', '/', '%'}) {
    for (int a = TF; a <= TB; ++a) {
      for (int b = TF; b <= TB; ++b) {
        const Ty c = Common((Ty)a, (Ty)b);
        const std::string expr = std::string(1, kPrefix[a]) + "a " + op + " " + kPrefix[b] + "b";
        SCOPED_TRACE(expr);
        // The result variable has the type of the computation, so no cast in the store hides a
        // wrong result.
        const char* target = c == TF ? "rf" : c == TD ? "rd" : "ri";
        Run(std::string(target) + " = " + expr + ";");
        // A failed ASSERT inside Run() returns from Run() only; without this the loop would read
        // results of a program that did not run.
        if (HasFatalFailure()) return;
        for (int lane = 0; lane < 4; ++lane) {
          const double want = Arithmetic(op, Operand((Ty)a, 0, lane, c), Operand((Ty)b, 1, lane, c), c);
          SCOPED_TRACE("lane " + std::to_string(lane));
          // NaN is not equal to itself and needs its own test. It arises for example in lane 3 of
          // ba / bb, which is 0 / 0. Integer results are never NaN, so two types suffice here.
          if (std::isnan(want)) EXPECT_TRUE(std::isnan(c == TF ? m_run.Floats("rf")[lane] : m_run.Doubles("rd")[lane]));
          else if (c == TF) EXPECT_FLOAT_EQ(m_run.Floats("rf")[lane], (float)want);
          else if (c == TD) EXPECT_DOUBLE_EQ(m_run.Doubles("rd")[lane], want);
          else EXPECT_EQ(m_run.Ints("ri")[lane], (int32_t)want);
        }
      }
    }
  }
}

TEST_F(DspRunTest, RemaindersAndGuardedIntegerDivision) {
  struct Row {
    const char* name;
    const char* code;
    std::array<int32_t, 4> ints;
  } rows[] = {
      {"int -7 % 2", "int p={-7,7,-7,7}, q={2,2,-2,-2}; ri = p % q;", {-1, 1, -1, 1}},
      {"divisor 0 in lane 3", "int p={7,8,9,10}, q={1,2,3,0}; ri = p / q;", {7, 4, 3, 0}},
      {"remainder by 0 in lane 3", "int p={7,8,9,10}, q={2,3,4,0}; ri = p % q;", {1, 2, 1, 0}},
      {"-2147483648 / -1", "int p={-2147483648,-2147483648,7,-7}, q={-1,1,-1,2}; ri = p / q;",
       {INT32_MIN, INT32_MIN, -7, -3}},
      {"-2147483648 % -1", "int p={-2147483648,-2147483648,7,-7}, q={-1,1,-1,2}; ri = p % q;", {0, 0, 0, -1}},
      {"quotient of registers", "int p={-2147483648,9,9,9}, q={-1,0,2,-3}; ri = (p+0) / (q+0);",
       {INT32_MIN, 0, 4, -3}},
  };
  // The last row adds 0 to both sides so that the operands are computed values instead of plain
  // variables. Its lanes give -2147483648 / -1 = -2147483648, 9 / 0 = 0, 9 / 2 = 4 and 9 / -3 =
  // -3.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Run(r.code);
    if (HasFatalFailure()) return;
    EXPECT_EQ(m_run.Ints("ri"), r.ints);
  }
  Run("rf = fa % fb;");  // -7.5 % 2
  EXPECT_EQ(m_run.Floats("rf")[0], -1.5f);
  // The remainder takes the sign of the left operand: -1.5 for -7.5 and 1.5 for 7.5.
  Run("double p={-7.5,7.5,1,1}, q={2,2,1,1}; rd = p % q;");
  EXPECT_EQ(m_run.Doubles("rd")[0], -1.5);
  EXPECT_EQ(m_run.Doubles("rd")[1], 1.5);
}

TEST_F(DspRunTest, BitwiseOperatorsWorkOnLanePatterns) {
  // C++ has no bitwise operators for floats, so the reference works on their bit patterns.
  const uint32_t fa[4] = {BitsOf(-7.5f), BitsOf(2.5f), BitsOf(0.25f), BitsOf(3.0f)};
  const uint32_t fb[4] = {BitsOf(2.0f), BitsOf(-1.5f), BitsOf(4.0f), BitsOf(0.5f)};
  // As bit patterns bools are masks, all ones or zero, not the 1 and 0 of kLanes. So ia & ba keeps
  // -7 in lane 0 and clears lane 1.
  const uint32_t ba[4] = {~0u, 0, ~0u, 0}, bb[4] = {~0u, ~0u, 0, 0};
  const int32_t ia[4] = {-7, 100, 2147483647, 5}, ib[4] = {2, -3, 7, -1};
  struct Row {
    const char* code;
    // The functions capture the arrays above by reference, which must therefore outlive the rows.
    std::function<uint32_t(int)> want;
    bool intTarget;
  } rows[] = {
      {"rf = fa & fb;", [&](int i) { return fa[i] & fb[i]; }, false},
      {"rf = fa | fb;", [&](int i) { return fa[i] | fb[i]; }, false},
      {"rf = fa ~ fb;", [&](int i) { return fa[i] ^ fb[i]; }, false},
      {"ri = ia & ib;", [&](int i) { return (uint32_t)(ia[i] & ib[i]); }, true},
      {"ri = ia | ib;", [&](int i) { return (uint32_t)(ia[i] | ib[i]); }, true},
      {"ri = ia ~ ib;", [&](int i) { return (uint32_t)(ia[i] ^ ib[i]); }, true},
      {"rf = fa & ba;", [&](int i) { return fa[i] & ba[i]; }, false},
      {"ri = ia & ba;", [&](int i) { return (uint32_t)ia[i] & ba[i]; }, true},
      {"ri = ia | bb;", [&](int i) { return (uint32_t)ia[i] | bb[i]; }, true},
      // Two bools xor as the floats 1.0 and 0.0.
      {"rf = ba ~ bb;", [&](int i) { return (ba[i] ? BitsOf(1.0f) : 0) ^ (bb[i] ? BitsOf(1.0f) : 0); }, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    Run(r.code);
    if (HasFatalFailure()) return;
    for (int i = 0; i < 4; ++i) {
      // Compared as bits, because a float comparison would treat 0.0 and -0.0 as equal and reject
      // equal NaN patterns.
      const uint32_t got = r.intTarget ? (uint32_t)m_run.Ints("ri")[i] : BitsOf(m_run.Floats("rf")[i]);
      EXPECT_EQ(got, r.want(i)) << "lane " << i;
    }
  }
  Run("rd = da & db;");
  // Doubles are checked apart from the table, whose reference functions return 32 bits.
  for (int i = 0; i < 4; ++i) {
    uint64_t x, y, z;
    const double a = kLanes[TD][0][i], b = kLanes[TD][1][i], got = m_run.Doubles("rd")[i];
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    std::memcpy(&z, &got, 8);
    EXPECT_EQ(z, x & y) << "lane " << i;
  }
}

TEST_F(DspRunTest, CastsBetweenTypes) {
  Run("rf = ba;");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{1, 0, 1, 0}));
  // A true bool reads as -1, all bits set. The lane 0x80000000 comes out false although it is not
  // zero as an int; its bits are those of the float -0.0.
  Run("int ic={0x80000000,0,5,-1}; rb = ic;");
  EXPECT_EQ(m_run.Ints("rb"), (std::array<int32_t, 4>{0, 0, -1, -1}));
  // Conversion to int truncates toward zero: -7.5 gives -7 and 0.25 gives 0.
  Run("ri = fa;");
  EXPECT_EQ(m_run.Ints("ri"), (std::array<int32_t, 4>{-7, 2, 0, 3}));
  Run("ri = da;");
  EXPECT_EQ(m_run.Ints("ri"), (std::array<int32_t, 4>{-7, 0, 123, 0}));
  // A bool converted to int becomes 1, not the -1 of its mask.
  Run("ri = ba;");
  EXPECT_EQ(m_run.Ints("ri"), (std::array<int32_t, 4>{1, 0, 1, 0}));
  Run("rd = fa;");
  EXPECT_EQ(m_run.Doubles("rd"), (std::array<double, 4>{-7.5, 2.5, 0.25, 3}));
  Run("rd = ia;");
  EXPECT_EQ(m_run.Doubles("rd"), (std::array<double, 4>{-7, 100, 2147483647, 5}));
  Run("rd = ba;");
  EXPECT_EQ(m_run.Doubles("rd"), (std::array<double, 4>{1, 0, 1, 0}));
  Run("rf = da;");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{-7.5f, F(0.001), 123.25f, -0.5f}));
  Run("rb = da;");
  EXPECT_EQ(m_run.Ints("rb"), (std::array<int32_t, 4>{-1, -1, -1, -1}));
  Run("float z={0,-0.0,1,0}; rb = z;");
  EXPECT_EQ(m_run.Ints("rb"), (std::array<int32_t, 4>{0, 0, -1, 0}));
  Run("ri = 7/2;");  // the folded 3.5 truncates in the store
  EXPECT_EQ(m_run.Ints("ri"), (std::array<int32_t, 4>{3, 3, 3, 3}));
}

TEST_F(DspRunTest, ChannelSelectionBroadcastAndStores) {
  // On the left side a lane list limits the store, so lanes 1 and 3 keep their start values 20 and
  // 40.
  Run("rf{0,2} = fa;");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{-7.5f, 20, 0.25f, 40}));
  Run("rf(3) = fa;");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{3, 3, 3, 3}));
  // Lane 3 of the source is spread first, then the list lets it into lane 1 only.
  Run("rf{1}(3) = fa;");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{10, 3, 30, 40}));
  // On the right side a list sets the unlisted lanes to 0, unlike a store, which leaves them
  // alone.
  Run("rf = fa{0,1};");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{-7.5f, 2.5f, 0, 0}));
  Run("rf = fa(2);");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{0.25f, 0.25f, 0.25f, 0.25f}));
  Run("rf = fa{1,3}(2);");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{0, 0.25f, 0, 0.25f}));
  Run("rd = da{1};");
  EXPECT_EQ(m_run.Doubles("rd"), (std::array<double, 4>{0, 0.001, 0, 0}));
  Run("rd = da(2);");
  EXPECT_EQ(m_run.Doubles("rd"), (std::array<double, 4>{123.25, 123.25, 123.25, 123.25}));
  Run("rd{0,3} = da;");
  EXPECT_EQ(m_run.Doubles("rd"), (std::array<double, 4>{-7.5, 20, 30, -0.5}));
  // Lane 1 of the sum, 0.001 + 3, goes to all four lanes.
  Run("rd(1) = da + db;");
  EXPECT_EQ(m_run.Doubles("rd"), (std::array<double, 4>{3.001, 3.001, 3.001, 3.001}));
  Run("ri{3} = ia;");
  EXPECT_EQ(m_run.Ints("ri"), (std::array<int32_t, 4>{10, 20, 30, 5}));
  Run("rf += 1;");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{11, 21, 31, 41}));
  Run("rf -= fa;");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{17.5f, 17.5f, 29.75f, 37}));
  Run("ri %= 7;");
  EXPECT_EQ(m_run.Ints("ri"), (std::array<int32_t, 4>{3, 6, 2, 5}));
  Run("rf = 2.5;");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{2.5f, 2.5f, 2.5f, 2.5f}));
  // The bare name means the constant even though a variable PI is declared.
  Run("float PI; rf = PI; rd = PI;");
  EXPECT_EQ(m_run.Floats("rf")[0], (float)3.141592653589793);
  EXPECT_EQ(m_run.Doubles("rd")[3], 3.141592653589793);
  // With a selection PI is the variable; a list of all four lanes is no selection.
  Run("float PI={1,2,3,4}; rf = PI(1); rd = PI{0,1,2,3};");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{2, 2, 2, 2}));
  EXPECT_EQ(m_run.Doubles("rd")[0], 3.141592653589793);
  // The failed call form leaves nothing behind: min(1) is lane 1 of the variable.
  Run("float min={5,6,7,8}; rf = fa + min(1);");
  EXPECT_EQ(m_run.Floats("rf"), (std::array<float, 4>{-1.5f, 8.5f, 6.25f, 9}));
}

TEST_F(DspRunTest, HopBlocksRunOnMultiplesOfTheirSize) {
  Run("float c; hop(4){c=c+1;}");
  std::array<float, 10> counts{};
  for (int n = 1; n < 10; ++n) {
    // Samples are run in order without gaps, since c carries its count from one to the next.
    ASSERT_TRUE(m_run.Sample(n));
    counts[(size_t)n] = m_run.Floats("c")[0];
  }
  // Sample 0 ran in Run(); then 4 and 8 count.
  EXPECT_EQ(counts, (std::array<float, 10>{0, 1, 1, 1, 2, 2, 2, 2, 3, 3}));
}

TEST_F(DspRunTest, LoopsAndStages) {
  // The inner loop starts again in each outer pass, so one sample adds 3 * 4 = 12. The variable
  // keeps its value, and the second sample brings it to 24.
  Run("float c; loop(3){loop(4){c=c+1;}}");
  EXPECT_EQ(m_run.Floats("c")[2], 12);
  ASSERT_TRUE(m_run.Sample(1));
  EXPECT_EQ(m_run.Floats("c")[2], 24);
  Run("float c; loop(0x10){c=c+1;} loop(1){c=c+1;}");
  EXPECT_EQ(m_run.Floats("c")[0], 17);
  // A computed count is rounded to the nearest integer, ties to even (2.5 gives 2, 3.5 gives 4),
  // and kept between 1 and 32768. NaN ends at the upper limit.
  const struct {
    float count;
    float passes;
  } counts[] = {{0, 1}, {-3, 1}, {2.5f, 2}, {3.5f, 4}, {100000, 32768}, {std::nanf(""), 32768}, {7, 7}};
  for (const auto& row : counts) {
    SCOPED_TRACE(row.count);
    std::string error;
    // Run() would go straight on to the first sample, but n has to be set before that.
    ASSERT_TRUE(m_run.Build("float n, c; loop(n){c=c+1;}", &error)) << error;
    m_run.SetFloats("n", {row.count, row.count, row.count, row.count});
    ASSERT_TRUE(m_run.Init());
    ASSERT_TRUE(m_run.Sample(0));
    EXPECT_EQ(m_run.Floats("c")[0], row.passes);
  }
  // Order in the text does not matter across stages: stage 1 is written last yet runs first, and
  // the statement outside any block belongs to stage 2. The first sample leaves d at (0 + 10 + 1)
  // * 2 = 22, the second at (22 + 10 + 1) * 2 = 66.
  Run("float c, d; stage(0){c = c + 1;} d = d + 1; stage(3){d = d * 2;} stage(1){d = d + 10;}");
  ASSERT_TRUE(m_run.Sample(1));
  EXPECT_EQ(m_run.Floats("c")[0], 1);  // stage 0 once
  EXPECT_EQ(m_run.Floats("d")[0], ((0 + 10 + 1) * 2 + 10 + 1) * 2);  // stages 1, 2, 3 in order
}

// Expressions nested nine deep need more than eight registers.
std::string Nested(const char* a, const char* b, int depth) {
  std::string e = std::string("(") + a + "+" + b + ")";
  // Each level puts a new sum to the left of the nested part, so its value has to wait while the
  // right side is computed. The result is a + b to the power of depth.
  for (int i = 1; i < depth; ++i) e = std::string("(") + a + "+" + b + ")*(" + e + ")";
  return e;
}

TEST_F(DspRunTest, RegisterPressureSpillsAndKeepsUserNames) {
  const struct {
    const char* name;
    const char* a;
    const char* b;
    const char* target;
  } rows[] = {{"float", "fa", "fb", "rf"}, {"double", "da", "db", "rd"}, {"mixed", "fa", "db", "rd"},
              {"int", "ia", "ib", "ri"}};
  // Their values are compared at the end of each row, so a temporary that shared storage with one
  // of them would show up as a changed lane.
  const std::string users = "float _F_2={1,2,3,4}, _f_tmp={5,6,7,8}, __f_st1={9,10,11,12}; double __d_st1={1,1,1,1};\n";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The last statement writes two lanes of rf back onto themselves, so it must not change the
    // expected values.
    Run(users + r.target + " = " + Nested(r.a, r.b, 9) + "; " + r.target + " = " + r.target + " + 2; rf{0,1} = rf;");
    if (HasFatalFailure()) return;
    EXPECT_NE(m_run.AssemblerText().find("_st"), std::string::npos);  // something spilled
    const bool isFloat = r.target[1] == 'f';
    const bool isInt = r.target[1] == 'i';
    for (int lane = 0; lane < 4; ++lane) {
      if (isInt) {
        uint32_t s = (uint32_t)(int32_t)(kLanes[TI][0][lane]) + (uint32_t)(int32_t)(kLanes[TI][1][lane]);
        uint32_t p = s;
        // Eight multiplications give the ninth power, wrapped to 32 bits each time. In lane 0, -7
        // + 2 = -5 gives -1953125, and adding 2 makes -1953123.
        for (int i = 1; i < 9; ++i) p = (uint32_t)((int64_t)(int32_t)s * (int32_t)p);
        EXPECT_EQ(m_run.Ints("ri")[lane], (int32_t)(p + 2u));
        continue;
      }
      // The first letter of the operand's name selects its lanes, so the mixed row takes a from
      // the floats and b from the doubles and is computed in double.
      const double a = r.a[0] == 'f' ? F(kLanes[TF][0][lane]) : kLanes[TD][0][lane];
      const double b = r.b[0] == 'f' ? F(kLanes[TF][1][lane]) : kLanes[TD][1][lane];
      double s = isFloat ? F(a + b) : D(a + b), p = s;
      // Multiplies from the innermost sum outwards, as the nested text does, with a rounding after
      // each step in the type of the row.
      for (int i = 1; i < 9; ++i) p = isFloat ? F(s * p) : D(s * p);
      p = isFloat ? F(p + 2) : D(p + 2);
      if (isFloat) EXPECT_FLOAT_EQ(m_run.Floats("rf")[lane], (float)p);
      else EXPECT_DOUBLE_EQ(m_run.Doubles("rd")[lane], p);
    }
    EXPECT_EQ(m_run.Floats("_F_2"), (std::array<float, 4>{1, 2, 3, 4}));
    EXPECT_EQ(m_run.Floats("_f_tmp"), (std::array<float, 4>{5, 6, 7, 8}));
    EXPECT_EQ(m_run.Floats("__f_st1"), (std::array<float, 4>{9, 10, 11, 12}));
    EXPECT_EQ(m_run.Doubles("__d_st1"), (std::array<double, 4>{1, 1, 1, 1}));
  }
}

}  // namespace
}  // namespace qm::test
