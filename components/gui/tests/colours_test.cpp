// The colour components: colours to and from four integers, the colour matrix text
// (its number forms, 25 numbers exactly, texts of any length read inside their
// bounds) and one entry of a passing matrix replaced.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/gui/colours/ColourComponents.h"
#include "components/gui/tests/GuiTestKit.h"

using namespace qm::test;

namespace {

enum : int { kFromArgb = 64, kToAhsv = 142, kFromAhsv = 143, kToArgb = 223, kMatrix = 373, kMatrixSet = 374,
             kIntSourceId = 796 };

// The separator follows the last number as well: Numbers(2) is "0,0,". A number appended to
// Numbers(24) is therefore the 25th entry.
std::string Numbers(int count, const char* number = "0", const char* separator = ",") {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(number) + separator;
  return text;
}

// There is no comma after the last 1, so that a test can add a trailing comma, white space or a
// 26th number itself.
const char* const kIdentityRows =
    "1, 0, 0, 0, 0,\n"
    "0, 1, 0, 0, 0,\n"
    "0, 0, 1, 0, 0,\n"
    "0, 0, 0, 1, 0,\n"
    "0, 0, 0, 0, 1";

class Colours : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    MakeTypeDef(kIntSourceId, {}, {{CT_INT}, {CT_INT}, {CT_INT}, {CT_INT}});
  }
  // Four integers into inputs 0 to 3.
  void FeedInts(CInst* c, const std::vector<int>& values) {
    auto* ints = Add<GuiSource>(kIntSourceId);
    for (int i = 0; i < 4; ++i) {
      ints->ints[i] = values[(size_t)i];
      Link(ints, i, c, i);
    }
  }
  std::vector<int> Split(int typeId, ARGB colour) {
    CInst* c = Component(typeId);
    source->colours[S_COLOUR] = colour;
    Feed(c, 0, S_COLOUR);
    std::vector<int> out;
    for (int i = 0; i < 4; ++i) out.push_back(c->R2L_GetInt(engine->NextStamp(), i));
    return out;
  }
};

TEST_F(Colours, ColoursSplitIntoAlphaHueSaturationValueAndIntoTheirBytes) {
  // Hue is in degrees and the other three run to 255. Grey has no hue, which reads as 0, with
  // saturation 0 and value 0x80 = 128.
  EXPECT_EQ(Split(kToAhsv, 0xFFFF0000u), (std::vector<int>{255, 0, 255, 255}));
  EXPECT_EQ(Split(kToAhsv, 0xFF808080u), (std::vector<int>{255, 0, 0, 128}));
  EXPECT_EQ(Split(kToAhsv, 0x8000FF00u), (std::vector<int>{128, 120, 255, 255}));
  EXPECT_EQ(Split(kToArgb, 0x80102030u), (std::vector<int>{128, 16, 32, 48}));
  CInst* none = Component(kToAhsv);
  EXPECT_EQ(none->R2L_GetInt(engine->NextStamp(), 0), 0);
}

// Bytes are cut, not clamped: 300 is 0x12C and keeps 0x2C = 44, 256 keeps 0 and -1 keeps 255. Hue
// wraps round the circle instead, 480 - 360 = 120, and with saturation 0 the hue of 200 has no
// effect.
TEST_F(Colours, ColoursAreMadeOfTheLowBytesOrOfHueSaturationAndValue) {
  struct Row {
    const char* name;
    int type;
    std::vector<int> in;
    ARGB expected;
  } const rows[] = {
      {"red 300 is 44", kFromArgb, {255, 300, 0, 0}, 0xFF2C0000u},
      {"alpha 256 is 0, blue -1 is 255", kFromArgb, {256, 1, 2, -1}, 0x000102FFu},
      {"pure red", kFromAhsv, {255, 0, 255, 255}, 0xFFFF0000u},
      {"hue 480 is 120: green", kFromAhsv, {255, 480, 255, 255}, 0xFF00FF00u},
      {"no saturation: grey", kFromAhsv, {128, 200, 0, 128}, 0x80808080u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    CInst* c = Component(row.type);
    FeedInts(c, row.in);
    const ARGB* colour = c->R2L_GetColor(engine->NextStamp(), 0);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(*colour, row.expected);
    TearDown();
  }
}

// Numbers(24) supplies the first 24 entries with their commas, so in the number-form rows the text
// behind it is the 25th and alone decides the result. In the row with two commas, 23 + 1 numbers
// come first and the gap between the commas is the entry that fails.
TEST_F(Colours, AMatrixTextIsValidOnlyAsExactly25NumbersInTheNumberForms) {
  struct Row {
    const char* name;
    std::string text;
    bool valid;
  } const rows[] = {
      {"the identity over line breaks", kIdentityRows, true},
      {"the same with a trailing comma", std::string(kIdentityRows) + ",", true},
      {"trailing white space", std::string(kIdentityRows) + " \n\t", true},
      {"a 26th number", std::string(kIdentityRows) + ", 7", false},
      {"24 numbers", Numbers(24), false},
      {"empty", "", false},
      {"only white space", " \n ", false},
      {"1.", Numbers(24) + "1.", true},
      {".5", Numbers(24) + ".5", true},
      {"-0.25", Numbers(24) + "-0.25", true},
      {"+3", Numbers(24) + "+3", true},
      {"1e-2", Numbers(24) + "1e-2", true},
      {"2E+3", Numbers(24) + "2E+3", true},
      {"a lone .", Numbers(24) + ".", false},
      {"1e without digits", Numbers(24) + "1e", false},
      {"a sign alone", Numbers(24) + "-", false},
      {"a letter", Numbers(24) + "x", false},
      {"two commas", Numbers(23) + "0,,0", false},
      {"space inside a number", Numbers(24) + "1 5", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CColorMatrix m = CColorMatrix::Identity();
    EXPECT_EQ(CInstColorMatrix::ParseText(row.text, m), row.valid);
  }
  CColorMatrix m;
  ASSERT_TRUE(CInstColorMatrix::ParseText(Numbers(24) + "1e-2", m));
  EXPECT_FLOAT_EQ(m.m[24], 0.01f);
  ASSERT_TRUE(CInstColorMatrix::ParseText(kIdentityRows, m));
  EXPECT_EQ(m, CColorMatrix::Identity());
  // A 26th number: the first 25 are taken.
  CColorMatrix taken;
  // The result is false because of the 26th number, yet the matrix has already been filled with
  // the first 25. A caller has to go by the return value, not by the matrix.
  EXPECT_FALSE(CInstColorMatrix::ParseText(Numbers(25, "2") + "3", taken));
  EXPECT_EQ(taken.m[24], 2.0f);
}

TEST_F(Colours, AMatrixTextOfAnyLengthIsReadInsideItsBounds) {
  // A megabyte of numbers and commas, and the same cut in the middle of a number:
  // both fail without reading past their end (the address checker watches).
  std::string big = Numbers(200000, "1.25");
  big.resize(1 << 20);
  const std::string exact(big.data(), big.size());
  CColorMatrix m;
  EXPECT_FALSE(CInstColorMatrix::ParseText(exact, m));
  EXPECT_EQ(m.m[24], 1.25f);
  std::string digits(1 << 20, '7');
  EXPECT_FALSE(CInstColorMatrix::ParseText(digits, m));
  // A view of a longer buffer stops at its own end.
  const std::string buffer = Numbers(25, "1") + "garbage";
  // The 7 characters cut off are the letters of "garbage", which leaves 25 numbers and a trailing
  // comma. The character right behind the view is a letter, which would make the text invalid if
  // it were read.
  EXPECT_TRUE(CInstColorMatrix::ParseText(std::string_view(buffer.data(), buffer.size() - 7), m));
}

TEST_F(Colours, TheMatrixComponentParsesTheTextOfItsTriggerInputAndHandsOutFreshCopies) {
  auto* matrix = dynamic_cast<CInstColorMatrix*>(Component(kMatrix));
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(matrix->GetMatrix(), CColorMatrix::Identity());
  source->strings[S_STRING] = Numbers(25, "0.5").c_str();
  Feed(matrix, 1, S_STRING);
  matrix->L2R_TriggerId(engine->NextStamp(), 1);
  EXPECT_TRUE(matrix->R2L_GetBoolean(engine->NextStamp(), 1));
  EXPECT_FALSE(matrix->R2L_GetBoolean(engine->NextStamp(), 0));
  // The new text has two numbers and is invalid, but the flag keeps its old value until input 1 is
  // triggered: parsing happens on that trigger, not when the flag is asked for.
  source->strings[S_STRING] = "1,2";
  matrix->L2R_TriggerId(engine->NextStamp(), 0);  // input 0 does nothing
  EXPECT_TRUE(matrix->R2L_GetBoolean(engine->NextStamp(), 1));
  matrix->L2R_TriggerId(engine->NextStamp(), 1);
  EXPECT_FALSE(matrix->R2L_GetBoolean(engine->NextStamp(), 1));
  source->strings[S_STRING] = Numbers(25, "0.5").c_str();
  matrix->L2R_TriggerId(engine->NextStamp(), 1);
  CColorMatrix* first = matrix->R2L_GetColorMatrix(engine->NextStamp(), 0);
  EXPECT_EQ(first->m[7], 0.5f);
  // Writes into the copy that was handed out; the 0.5 read afterwards shows that the component's
  // own matrix was not touched.
  first->m[7] = 9;
  EXPECT_EQ(matrix->R2L_GetColorMatrix(engine->NextStamp(), 0)->m[7], 0.5f);

  // Setting row 4, column 3 writes entry 23 of the matrix that passes through.
  CInst* set = Component(kMatrixSet);
  Link(matrix, 0, set, 0);
  auto* ints = Add<GuiSource>(kIntSourceId);
  // Keys are the source's outputs and values what they give: row 4 and column 3 lead to entry 4 *
  // 5 + 3 = 23.
  ints->ints = {{0, 4}, {1, 3}};
  Link(ints, 0, set, 1);
  Link(ints, 1, set, 2);
  source->floats[S_FLOAT] = -2;
  Feed(set, 3, S_FLOAT);
  CColorMatrix* changed = set->R2L_GetColorMatrix(engine->NextStamp(), 0);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->m[23], -2.0f);
  EXPECT_EQ(changed->m[22], 0.5f);
  // Row 5 would be entry 5 * 5 + 3 = 28, past the 25 there are, and row -1 would be entry -2. The
  // matrix still passes through, and the 0.5 shows that the earlier -2 did not stay in the matrix
  // it came from.
  ints->ints[0] = 5;  // out of range: unchanged
  EXPECT_EQ(set->R2L_GetColorMatrix(engine->NextStamp(), 0)->m[23], 0.5f);
  ints->ints[0] = -1;
  EXPECT_EQ(set->R2L_GetColorMatrix(engine->NextStamp(), 0)->m[23], 0.5f);
}

}  // namespace
