/*
 * Checks how an assembler operand is written as text, how register numbers and names map to each
 * other, and how integer, float and double literals are read and written. Most tests walk a table
 * of inputs and expected results and attach the row's name or text to a failure. The two Bits
 * overloads expose the bit pattern of a floating result where comparing values would not be
 * enough. The last test also feeds the writers' output back to the parsers, so the two directions
 * are held to each other.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "asm/CAsmOperand.h"

namespace {

// Comparing floats directly would take -0.0 for 0.0 and would never match a NaN, so the bytes are
// compared instead.
uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
uint64_t Bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

TEST(AsmOperand, FormatsAddressesAsTheAssemblerReadsThem) {
  struct Row {
    const char* name;
    const char* opName;
    // 255 means no register: with 255 in both, the row "name only" prints just "x".
    int base, index;
    char scale;
    int disp;
    const char* symbol;
    const char* expected;
  } rows[] = {
      {"reset", "", 255, 255, '1', 0, "", ""},
      {"name only", "x", 255, 255, '1', 0, "", "x"},
      {"base and displacement", "", 5, 255, '1', 16, "", "[ebp+16]"},
      {"named byte displacement", "x", 255, 255, '1', 8, "", "x[8byte]"},
      {"base, scaled index, symbol", "", 0, 1, '4', 0, "p_buffer", "[eax+ecx*4+p_buffer]"},
      {"index with scale 1", "", 255, 1, '1', 0, "", "[ecx]"},
      {"negative displacement keeps its plus", "", 5, 255, '1', -8, "", "[ebp+-8]"},
      {"everything", "v", 3, 6, '8', 12, "sine", "v[ebx+esi*8+12byte+sine]"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CAsmOperand op;
    op.m_name = r.opName;
    op.m_base = (BYTE)r.base;
    op.m_index = (BYTE)r.index;
    op.m_scale = r.scale;
    op.m_displacement = r.disp;
    op.m_symbol = r.symbol;
    EXPECT_EQ(op.Format(), CString(r.expected));
  }
}

TEST(AsmOperand, ResetClearAddressAndScale) {
  CAsmOperand op;
  op.m_name = "v";
  op.m_base = 2;
  op.m_symbol = "sine";
  // Drops the base and the symbol but keeps the name, which goes only with Reset.
  op.ClearAddress();
  EXPECT_EQ(op.m_name, CString("v"));
  EXPECT_FALSE(op.HasAddress());
  op.Reset();
  EXPECT_EQ(op.Format(), CString(""));
  // The fields 0 to 3 are powers of two, so 3 gives '8'; 4 to 7 fall back to '1'.
  const char expected[] = {'1', '2', '4', '8', '1', '1', '1', '1'};
  for (int f = 0; f < 8; ++f) {
    op.SetScale((BYTE)f);
    EXPECT_EQ(op.m_scale, expected[f]) << f;
  }
}

TEST(AsmRegisters, NamesAndNumbers) {
  // A number outside the register set and an unknown kind both give an empty name.
  EXPECT_EQ(GetRegisterName(8, kReg32), CString(""));
  EXPECT_EQ(GetRegisterName(0, 5), CString(""));
  EXPECT_EQ(GetRegisterName(3, kRegXmm), CString("xmm3"));
  EXPECT_EQ(GetRegisterName(7, kRegFpu), CString("st(7)"));
  EXPECT_EQ(GetRegisterName(0x104, kRegByte), CString("ah"));  // only the low 8 bits count
  EXPECT_EQ(GetRegisterName(6, kReg64), CString("rsi"));

  struct Row {
    const char* name;
    int number;
  } rows[] = {{"eax", 0}, {"rcx", 1}, {"edx", 2}, {"rbx", 3}, {"esp", 4}, {"rbp", 5}, {"esi", 6},
              {"rdi", 7}, {"xmm7", 7}, {"xmm0", 0}, {"cl", 1}, {"al", 0}, {"bl", 0}};
  for (const auto& r : rows) EXPECT_EQ(GetRegisterNumber(r.name), r.number) << r.name;
  // Every 32- and 64-bit name maps back to its number.
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(GetRegisterNumber(GetRegisterName(n, kReg32)), n);
    EXPECT_EQ(GetRegisterNumber(GetRegisterName(n, kReg64)), n);
    EXPECT_EQ(GetRegisterNumber(GetRegisterName(n, kRegXmm)), n);
  }
}

TEST(AsmLiterals, IntegersFloatsAndDoubles) {
  struct IntRow {
    const char* text;
    int32_t value;
  } ints[] = {{"0x10", 16}, {"0xFFFFFFFF", -1}, {"true", -1}, {"false", 0}, {"1x5", 5},
              {"0x123456789", -1}, {"-42", -42}, {"12abc", 12}, {"abc", 0}, {"0xfg", 15}};
  for (const auto& r : ints) EXPECT_EQ(ParseIntLiteral(r.text), r.value) << r.text;

  // Hexadecimal text is taken as the bit pattern, not as a number, so 0x3F800000 is 1.0. "true"
  // sets all bits, which is a NaN and has to be compared through Bits.
  EXPECT_EQ(ParseFloatLiteral("0x3F800000"), 1.0f);
  EXPECT_EQ(Bits(ParseFloatLiteral("true")), 0xFFFFFFFFu);
  EXPECT_EQ(ParseFloatLiteral("false"), 0.0f);
  EXPECT_EQ(ParseFloatLiteral("2.5"), 2.5f);
  EXPECT_EQ(ParseFloatLiteral("nonsense"), 0.0f);
  EXPECT_EQ(Bits(ParseDoubleLiteral("true")), ~0ull);
  EXPECT_EQ(Bits(ParseDoubleLiteral("0x8000000000000000")), 0x8000000000000000ull);
  EXPECT_EQ(ParseDoubleLiteral("-1.25e2"), -125.0);
}

TEST(AsmLiterals, ImmediateWritersRoundTrip) {
  EXPECT_EQ(FormatIntImmediate(-7), CString("-7"));
  // Ordinary values are written in decimal, but negative zero and infinity as their bits in
  // hexadecimal.
  struct Row {
    float value;
    const char* text;
  } floats[] = {{2.5f, "2.5"},
                {100.0f, "100"},
                {1e-5f, "1e-05"},
                {-0.0f, "0x80000000"},
                {std::numeric_limits<float>::infinity(), "0x7f800000"},
                {0.1f, "0.1"}};
  for (const auto& r : floats) EXPECT_EQ(FormatFloatImmediate(r.value), CString(r.text)) << r.text;
  EXPECT_EQ(FormatDoubleImmediate(-0.0), CString("0x8000000000000000"));
  EXPECT_EQ(FormatDoubleImmediate(0.5), CString("0.5"));
  // Written bits read back exactly; written numbers to six significant digits.
  EXPECT_EQ(Bits(ParseFloatLiteral(FormatFloatImmediate(-0.0f))), 0x80000000u);
  // Only being a NaN is checked here, not which NaN comes back.
  EXPECT_TRUE(std::isnan(ParseFloatLiteral(FormatFloatImmediate(std::nanf("")))));
  EXPECT_EQ(Bits(ParseDoubleLiteral(FormatDoubleImmediate(-0.0))), 0x8000000000000000ull);
  // The text keeps 3.14159, so the expected value is the shortened one.
  EXPECT_FLOAT_EQ(ParseFloatLiteral(FormatFloatImmediate(3.14159265f)), 3.14159f);
}

}  // namespace
