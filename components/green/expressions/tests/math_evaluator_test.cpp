// The expression evaluator on its own: values of texts, texts that fail, variables,
// folding of constant parts, and that a text from a pin can neither crash it nor
// depend on the process locale.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cmake/MissingDependency.h"
#include "components/green/expressions/MathEvaluator.h"
#include "base/tests/CommaLocale.h"

namespace qm::test {
namespace {

using MathEvaluator::CExpression;

// Feeds texts to CExpression and checks the results without any component around it. Parse turns a
// text into a list of items, with operators after their operands, and Evaluate runs that list.
// Passing false lets Evaluate replace constant parts by their values in the list itself; passing
// true leaves the list as it is. The constructor's flag decides whether an unknown name becomes a
// variable or makes the parse fail. Variables outlive a new Parse, and tests set them through the
// pointer from FindVariable.
struct ValueRow {
  const char* text;
  double value;
};

const ValueRow kValues[] = {
    {"1 + 2*3", 7},
    {"(1+2)*3", 9},
    {"8-2-1", 5},
    {"2^3^2", 64},
    {"-2^2", 4},
    {"2^-1", 0.5},
    {"--3", 3},
    {"+4", 4},
    {"7 % 3", 1},
    {"-7 % 3", -1},
    {"1k", 1000},
    {"3m", 0.003},
    {"2 M", 2000000},
    {"1.5E", 1.5e18},
    {"2E", 2e18},
    {"2E3", 2000},
    {"2 k", 2000},
    {"5k+1", 5001},
    {"0xff", 255},
    {"$ff", 255},
    {"$FF", 255},
    {"0b101", 5},
    {"0o17", 15},
    {"0x", 0},
    {"0x10+1", 17},
    {"010", 10},
    {"0X1A", 26},
    {".5", 0.5},
    {"PI*2", 6.283185307179586},
    {"E", 2.718281828459045},
    {"sin (0)", 0},
    {"sin(0) + 1", 1},
    {"round(2.5)", 3},
    {"round(-2.5)", -3},
    {"int(-2.7)", -2},
    {"trunc(2.7)", 2},
    {"floor(-2.5)", -3},
    {"ceil(1.2)", 2},
    {"sign(-0)", 0},
    {"sign(-3)", -1},
    {"abs(-2)", 2},
    {"min(1,2)", 1},
    {"max(1,2)", 2},
    {"max(1 , 2)", 2},
    {"atan2(1,0)", 1.5707963267948966},
    {"hypot(3,4)", 5},
    {"pow(2,10)", 1024},
    {"log(8,2)", 3},
    {"log2(8)", 3},
    {"log10(1000)", 3},
    {"ln(e)", 1},
    {"sqrt(16)", 4},
    {"deg(pi)", 180},
    {"rad(180)", 3.141592653589793},
    {"1/0", INFINITY},
    {"0x10000000000000000", 18446744073709551615.0},
    {"  2  ", 2},
};

TEST(MathEvaluator, TextsGiveTheirValues) {
  for (const ValueRow& row : kValues) {
    SCOPED_TRACE(row.text);
    CExpression e(true);
    ASSERT_TRUE(e.Parse(row.text));
    // A start value that no row expects reveals an Evaluate that succeeds without writing its
    // result.
    double v = -12345;
    ASSERT_TRUE(e.Evaluate(v, false));
    EXPECT_DOUBLE_EQ(v, row.value);
    double again = -1;
    ASSERT_TRUE(e.Evaluate(again, false)) << "the folded list runs again";
    EXPECT_DOUBLE_EQ(again, row.value);
  }
}

TEST(MathEvaluator, FaultsGiveIeeeValues) {
  for (const char* text : {"0/0", "sqrt(-1)", "5 % 0"}) {
    SCOPED_TRACE(text);
    CExpression e(true);
    ASSERT_TRUE(e.Parse(text));
    double v = 0;
    ASSERT_TRUE(e.Evaluate(v, false));
    EXPECT_TRUE(std::isnan(v));
  }
  CExpression neg(true);
  ASSERT_TRUE(neg.Parse("-0"));
  double v = 1;
  ASSERT_TRUE(neg.Evaluate(v, true));
  // -0 and 0 compare equal, so only the sign bit can tell them apart.
  EXPECT_TRUE(std::signbit(v)) << "negation inverts the sign bit";
}

TEST(MathEvaluator, MalformedTextsFail) {
  // Spaces matter after a suffix or a prefixed number: 5k+1 reads as 5001, but 5k + 1 fails. Tabs
  // and line ends are not skipped as spaces are. The byte \xE9 is negative where char is signed, a
  // value the C character functions do not accept unconverted.
  for (const char* text : {"", "   ", "5k + 1", "0x10 + 1", "pow(2)", "max(1,2,3)", "pi(2)", "foo(1)", "1+", "2 3",
                           "1)", "(1", ".", "\t1", "1\n", "#", "0b2", "sin(1", "\xE9"}) {
    SCOPED_TRACE(std::string("'") + text + "'");
    CExpression e(true);
    EXPECT_FALSE(e.Parse(text));
  }
}

TEST(MathEvaluator, AFailedParseKeepsTheCompleteSubExpressions) {
  CExpression e(true);
  EXPECT_FALSE(e.Parse("1+"));
  ASSERT_EQ(e.GetItems().size(), 1u);
  double v = 0;
  ASSERT_TRUE(e.Evaluate(v, false));
  EXPECT_EQ(v, 1);

  EXPECT_FALSE(e.Parse("2*3 + 4*"));
  // The addition never got its right side, so the result is the 4 read last, not 2*3 = 6 or a sum.
  ASSERT_TRUE(e.Evaluate(v, false));
  EXPECT_EQ(v, 4) << "the last complete sub-expression";

  EXPECT_FALSE(e.Parse(""));
  v = 42;
  EXPECT_FALSE(e.Evaluate(v, false)) << "no items";
  EXPECT_EQ(v, 42) << "untouched";
}

TEST(MathEvaluator, NamesBecomeVariablesCaseInsensitively) {
  CExpression e(true);
  ASSERT_TRUE(e.Parse("X + x"));
  EXPECT_EQ(e.GetVariableCount(), 1);
  double* x = e.FindVariable("X");
  ASSERT_NE(x, nullptr);
  *x = 2.5;
  double v = 0;
  ASSERT_TRUE(e.Evaluate(v, false));
  EXPECT_EQ(v, 5);

  ASSERT_TRUE(e.Parse("sin + 1")) << "a function name without '(' is a plain name";
  EXPECT_NE(e.FindVariable("sin"), nullptr);
  EXPECT_EQ(e.GetVariableCount(), 2) << "earlier variables stay";
  ASSERT_TRUE(e.Parse("pi*r^2 + e"));
  EXPECT_EQ(e.FindVariable("pi"), nullptr) << "constants never become variables";
  EXPECT_EQ(e.FindVariable("e"), nullptr);
  EXPECT_NE(e.FindVariable("r"), nullptr);

  e.ClearVariables();
  EXPECT_EQ(e.GetVariableCount(), 0);

  CExpression strict(false);
  EXPECT_FALSE(strict.Parse("x"));
  EXPECT_FALSE(strict.Parse("1 + x"));
  EXPECT_TRUE(strict.Parse("2*pi"));
  EXPECT_EQ(strict.GetVariableCount(), 0);
}

TEST(MathEvaluator, FoldingLeavesOnlyTheVariablePart) {
  CExpression e(true);
  ASSERT_TRUE(e.Parse("x + 2*3"));
  double v = 0;
  ASSERT_TRUE(e.Evaluate(v, true));
  // The items are x, 2, 3, * and +; folding turns 2, 3 and * into 6, which leaves x, 6 and +.
  EXPECT_EQ(e.GetItems().size(), 5u) << "no-fold keeps the list";
  EXPECT_FALSE(e.IsFolded());
  *e.FindVariable("x") = 1;
  ASSERT_TRUE(e.Evaluate(v, false));
  EXPECT_EQ(v, 7);
  ASSERT_EQ(e.GetItems().size(), 3u);
  EXPECT_NE(dynamic_cast<MathEvaluator::StackItemVar*>(e.GetItems()[0].get()), nullptr);
  auto* six = dynamic_cast<MathEvaluator::StackItemConst*>(e.GetItems()[1].get());
  ASSERT_NE(six, nullptr);
  EXPECT_EQ(six->GetValue(), 6);
  EXPECT_TRUE(e.GetItems()[2]->IsFunction());
  *e.FindVariable("x") = 10;
  ASSERT_TRUE(e.Evaluate(v, false));
  // A second value for x shows that folding did not freeze the variable: 10 + 6 = 16.
  EXPECT_EQ(v, 16);

  ASSERT_TRUE(e.Parse("max(1, 2) * -(3 - 1)"));
  ASSERT_TRUE(e.Evaluate(v, false));
  EXPECT_EQ(v, -4);
  EXPECT_EQ(e.GetItems().size(), 1u) << "a constant text folds to one item";
}

TEST(MathEvaluator, NumbersIgnoreTheProcessLocale) {
  CommaLocale comma;
  if (!comma.Active()) QM_MISSING << "no locale with a decimal comma could be made";
  for (const ValueRow& row : {ValueRow{"1.5E", 1.5e18}, ValueRow{"2.5*2", 5}, ValueRow{"0.25k", 250}}) {
    SCOPED_TRACE(row.text);
    CExpression e(true);
    ASSERT_TRUE(e.Parse(row.text));
    double v = 0;
    ASSERT_TRUE(e.Evaluate(v, false));
    EXPECT_DOUBLE_EQ(v, row.value);
  }
  CExpression e(true);
  // Even where the locale's decimal sign is a comma, 2,5 is not a number.
  EXPECT_FALSE(e.Parse("2,5"));
}

TEST(MathEvaluator, DeepNestingFailsWithoutExhaustingTheStack) {
  for (char c : {'(', '-', '+'}) {
    SCOPED_TRACE(c);
    // The rows of minus and plus signs are well-formed, so it takes a bound on depth to make them
    // fail; recursion without one would use up the stack.
    std::string text(100000, c);
    text += "1";
    CExpression e(true);
    EXPECT_FALSE(e.Parse(text.c_str()));
  }
  std::string calls;
  for (int i = 0; i < 100000; ++i) calls += "abs(";
  CExpression e(true);
  EXPECT_FALSE(e.Parse(calls.c_str()));

  std::string fine = std::string(100, '(') + "1" + std::string(100, ')');
  ASSERT_TRUE(e.Parse(fine.c_str())) << "ordinary nesting still reads";
  double v = 0;
  ASSERT_TRUE(e.Evaluate(v, false));
  EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace qm::test
