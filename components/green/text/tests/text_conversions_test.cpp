// The format string component and the conversions: formats that format, formats
// that a pin may send but that must give nothing (several conversions, %n, huge
// widths, huge texts), Windows length prefixes read safely, hex and binary texts,
// character codes, and identifiers kept by the schematic.
#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>

#include "cmake/MissingDependency.h"
#include "components/green/text/CInstFormatString.h"
#include "components/green/text/TextConversions.h"
#include "base/tests/CommaLocale.h"
#include "components/green/text/tests/TextTestKit.h"
#include "platform/archive.h"

namespace qm::texttest {
namespace {

class TextConversions : public TextBench {
 protected:
  CString Pull(CInst* c, int out = 0) { return c->GetOutput(out)->R2L_GetString(c->NextStamp()); }
  int PullInt(CInst* c) { return c->GetOutput(0)->R2L_GetInt(c->NextStamp()); }
  // Make needs the class at compile time, so this switch lets a table of plain type ids choose the
  // component. An id without a case gives null, which the test would then link to: a new table
  // entry needs a case here as well.
  CInst* CreateComponent(int typeId) {
    switch (typeId) {
      case 592: return Make<CInstStringToHex>(typeId);
      case 593: return Make<CInstHexToString>(typeId);
      case 1000: return Make<CInstStringBinaryToHex>(typeId);
      case 1001: return Make<CInstHexToBinary>(typeId);
      default: return nullptr;
    }
  }
};

enum Value { kFloat, kInt, kText };

// The kind decides which output of the source is linked. A null expected text means that any
// non-empty result will do, used where the result is thousands of characters long.
struct FormatRow {
  const char* name;
  std::string format;
  Value kind;
  // Also converted to int for the integer rows, so those need values that a float holds exactly,
  // as 65537 does.
  float number;
  const char* text;
  const char* expected;
};

// Size prefixes follow Windows. With I64 the int is widened with its sign, so -1 printed unsigned
// is 18446744073709551615, while l stays at 32 bits and prints ffffffff. With h the low 16 bits
// remain: 65537 is 65536 + 1 and prints 1. Formats that are refused give an empty text. The limits
// are tried from both sides: a width or a text of 4096 passes, while a precision of 5000 and a
// text of 1 << 20 characters do not.
TEST_F(TextConversions, FormatStringFormatsOneValue) {
  const FormatRow rows[] = {
      {"fixed decimals", "%.2f Hz", kFloat, 3.14159f, "", "3.14 Hz"},
      {"padded", "%05.1f", kFloat, 3, "", "003.0"},
      {"integer", "%d items", kInt, 7, "", "7 items"},
      {"text", "%s!", kText, 0, "hi", "hi!"},
      {"doubled percent", "100%%", kText, 0, "", "100%"},
      {"plain", "plain", kText, 0, "", "plain"},
      {"hex", "%04X", kInt, 255, "", "00FF"},
      {"I64", "%I64d", kInt, 7, "", "7"},
      {"ll negative", "%lld", kInt, -1, "", "-1"},
      {"I64 unsigned widened", "%I64u", kInt, -1, "", "18446744073709551615"},
      {"l reads 32 bits", "%lx", kInt, -1, "", "ffffffff"},
      {"z", "%zd", kInt, -5, "", "-5"},
      {"I", "%Iu", kInt, 3, "", "3"},
      {"I32", "%I32d", kInt, -3, "", "-3"},
      {"h", "%hd", kInt, 65537, "", "1"},
      {"wide text", "%S", kText, 0, "hi", "hi"},
      {"counted text", "[%5Z]", kText, 0, "hi", "[   hi]"},
      {"l text", "%ls", kText, 0, "hi", "hi"},
      {"lf", "%lf", kFloat, 0.5f, "", "0.500000"},
      {"percent before conversion", "%%%d", kInt, 4, "", "%4"},
      {"literal percent d", "100%%d", kInt, 4, "", "100%d"},
      {"two conversions", "%d and %d", kInt, 1, "", ""},
      {"lone percent", "50%", kInt, 1, "", ""},
      {"pointer", "%p", kInt, 1, "", ""},
      {"count", "%n", kInt, 1, "", ""},
      {"star width", "%*d", kInt, 1, "", ""},
      {"huge width", "%999999999d", kInt, 1, "", ""},
      {"huge precision", "%.5000f", kFloat, 1, "", ""},
      {"largest width", "%4096d", kInt, 1, "", nullptr},
      {"long text", std::string(1 << 20, 'a'), kText, 0, "", ""},
      {"longest text", std::string(4096, 'a'), kText, 0, "", nullptr},
  };
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto* format = Make<CInstFormatString>(407);
    Source* value = AddSource();
    value->floatValue = row.number;
    value->intValue = (int)row.number;
    value->text = row.text;
    // One source carries all three values, but a single output is linked, so the component has to
    // take the type from the format and ask for it through that link.
    Link(value, row.kind == kFloat ? kOutFloat : (row.kind == kInt ? kOutInt : kOutString), format, 0);
    FeedString(format, 1, CString(row.format));
    const CString result = Pull(format);
    if (row.expected) {
      EXPECT_EQ(result, CString(row.expected));
    } else {
      EXPECT_FALSE(result.IsEmpty());
    }
  }
}

// The patterns as regular expressions, the form in which stored schematics' format
// texts were checked: the component's own scan must decide the same on every text
// short enough for them.
TEST(FormatPatterns, TheScanDecidesAsThePatterns) {
  // Each pattern is a percent sign, flags, width, precision, an optional size prefix and the
  // conversion letters of one kind. The prefixes differ by kind: hh or I64 is accepted before an
  // integer letter but not before a text or floating one.
  const std::string text = "(%[-+0 #]*\\d*(\\.\\d*)?[hlw]?[sSZ])";
  const std::string floating = "(%[-+0 #]*\\d*(\\.\\d*)?l?[aAeEfFgG])";
  const std::string integer = "(%[-+0 #]*\\d*(\\.\\d*)?(hh|h|I32|I64|j|l|L|ll|t|z|I)?[diouxX])";
  const std::string any = "(" + text + "|" + floating + "|" + integer + ")";
  // A whole text is valid when it consists of conversions, doubled percent signs and other
  // characters; a percent sign that fits none of these makes it invalid. The empty text is valid.
  const std::regex wholeRx("(" + any + "|(%%)|([^%]))*"), anyRx(any), floatRx(floating), intRx(integer);
  // The percent sign stands four times so that short random texts often hold a conversion. The
  // letters q, c, p and n belong to no pattern and produce refused texts.
  const std::string alphabet = "%%%%-+0 #1.hlwIjLtz36 4sSZaAeEfFgGdiouxXqcpn";
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int n = 0; n < 20000; ++n) {
    std::string format;
    // Lengths run from 0 to 8, so the empty text is tried too.
    const int length = (int)(random() % 9);
    for (int i = 0; i < length; ++i) format += alphabet[random() % alphabet.size()];
    SCOPED_TRACE("'" + format + "'");
    const qm::green::FormatPlan plan = qm::green::PlanFormat(CString(format));
    const bool valid = std::regex_match(format, wholeRx);
    ASSERT_EQ(plan.valid, valid);
    // For a refused text just the verdict is compared; the other fields of the plan are not
    // checked.
    if (!valid) continue;
    // The search does not treat a doubled percent sign as a unit. In "%%d" it finds "%d" from the
    // second sign on and counts one conversion, although formatting writes a literal "%d". The
    // plan has to give the same count.
    const int count = (int)std::distance(std::sregex_iterator(format.begin(), format.end(), anyRx), std::sregex_iterator());
    ASSERT_EQ(plan.conversions, count);
    // 1 is floating, 2 integer and 3 the rest, which includes texts without a conversion. Floating
    // is asked first, so a text holding both kinds is 1.
    const int kind = std::regex_search(format, floatRx) ? 1 : (std::regex_search(format, intRx) ? 2 : 3);
    ASSERT_EQ(plan.kind, kind);
  }
}

TEST_F(TextConversions, FormatStringIgnoresTheProcessLocale) {
  qm::test::CommaLocale comma;
  // Without such a locale the test would pass whatever the component did, so it is reported as
  // missing instead.
  if (!comma.Active()) QM_MISSING << "no locale with a decimal comma could be made";
  auto* format = Make<CInstFormatString>(407);
  FeedFloat(format, 0, 2.5f);
  FeedString(format, 1, "%.1f");
  EXPECT_EQ(Pull(format), CString("2.5"));
}

// The formatted text is kept between pulls, even though each pull brings a new stamp. Changing
// both sources silently still answers "1"; one trigger, at the value input alone, makes the next
// pull read both inputs again and give "<2>".
TEST_F(TextConversions, FormatStringPullStaysStaleUntilATrigger) {
  auto* format = Make<CInstFormatString>(407);
  Source* value = FeedInt(format, 0, 1);
  Source* text = FeedString(format, 1, "%d");
  Sink* sink = Watch(format, {0});
  EXPECT_EQ(Pull(format), CString("1")) << "the first pull computes";
  value->intValue = 2;
  text->text = "<%d>";
  EXPECT_EQ(Pull(format), CString("1"));
  value->FireOn(kOutInt);
  EXPECT_EQ(sink->Count(), 1);
  EXPECT_EQ(Pull(format), CString("<2>"));
}

struct TextRow {
  const char* input;
  std::string expected;
};

// Hex is read in pairs and a last single digit is dropped: "486" gives just "H". A zero byte ends
// the text, so "48006869" stops after "H", and "ZZ41" is empty because ZZ reads as zero. Binary
// digits are added up with doubling and padded to whole bytes: "110100101" becomes 01A5, "1x1"
// counts the x as 0 and gives 05, and "20" is 2 * 2 + 0 = 04.
TEST_F(TextConversions, HexAndBinaryTexts) {
  struct Case {
    const char* name;
    int typeId;
    std::vector<TextRow> rows;
  };
  const Case cases[] = {
      {"to hex", 592, {{"Hi", "4869"}, {"", ""}, {"\xE9", "E9"}}},
      {"from hex",
       593,
       {{"4869", "Hi"}, {"48006869", "H"}, {"ZZ41", ""}, {"486", "H"}, {"6a", "j"}, {" 4", "\x04"}, {"-1", "\xFF"}}},
      {"binary to hex", 1000, {{"110100101", "01A5"}, {"101", "05"}, {"", ""}, {"1x1", "05"}, {"20", "04"}}},
      {"hex to binary", 1001, {{"A5", "10100101"}, {"0", ""}, {"-1", "-0000001"}, {"zz01", "0000000000000001"}}},
  };
  for (const Case& c : cases) {
    for (const TextRow& row : c.rows) {
      SCOPED_TRACE(std::string(c.name) + " '" + row.input + "'");
      CInst* conv = CreateComponent(c.typeId);
      FeedString(conv, 0, row.input);
      EXPECT_EQ(Pull(conv).str(), row.expected);
    }
  }
}

TEST_F(TextConversions, CharacterCodesAndIntegers) {
  auto* code = Make<CInstStringToAscii>(432);
  Source* text = FeedString(code, 0, "A");
  EXPECT_EQ(PullInt(code), 65);
  text->text = "\xE9";
  // The byte counts as unsigned: E9 is 233, where a signed char would give -23.
  EXPECT_EQ(PullInt(code), 233);
  text->text = "";
  EXPECT_EQ(PullInt(code), 0);

  auto* chr = Make<CInstAsciiToString>(431);
  // The low byte of the number is used: 321 is 256 + 65, and 65 is "A".
  Source* number = FeedInt(chr, 0, 321);
  EXPECT_EQ(Pull(chr), CString("A"));
  number->intValue = 0;
  // Compared as a std::string with a length, since a literal would end at the zero byte and look
  // like an empty text.
  EXPECT_EQ(Pull(chr).str(), std::string(1, '\0')) << "one zero byte";

  struct IntRow {
    int value;
    const char* hex;
  };
  // At least two digits are written, so 5 becomes "05", and a negative number appears as its
  // 32-bit pattern.
  for (const IntRow& row : {IntRow{255, "FF"}, IntRow{5, "05"}, IntRow{-1, "FFFFFFFF"}, IntRow{4096, "1000"}}) {
    SCOPED_TRACE(row.value);
    auto* hex = Make<CInstIntToHex>(510);
    FeedInt(hex, 0, row.value);
    EXPECT_EQ(Pull(hex), CString(row.hex));
  }
  struct HexRow {
    const char* hex;
    int value;
  };
  // Reading skips leading blanks, accepts a sign and a 0x prefix, and stops at the first character
  // that is no hex digit: "12zz" is 0x12. More than eight digits keep the low 32 bits, so
  // "123456789" loses its leading 1, and "FFFFFFFF" wraps to -1.
  for (const HexRow& row : {HexRow{"ff", 255}, HexRow{"0x1A", 26}, HexRow{"xyz", 0}, HexRow{"FFFFFFFF", -1},
                            HexRow{"  -10", -16}, HexRow{"123456789", 0x23456789}, HexRow{"0x", 0},
                            HexRow{"12zz", 0x12}}) {
    SCOPED_TRACE(row.hex);
    auto* toInt = Make<CInstHexToInt>(511);
    FeedString(toInt, 0, row.hex);
    EXPECT_EQ(PullInt(toInt), row.value);
  }
}

TEST_F(TextConversions, ConversionsPassTriggersOn) {
  auto* hex = Make<CInstStringToHex>(592);
  Source* text = FeedString(hex, 0, "a");
  Sink* sink = Watch(hex, {0});
  text->FireOn(kOutString);
  ASSERT_EQ(sink->Count(), 1);
}

TEST_F(TextConversions, IdentifiersAreRandomKeptAndReplaced) {
  auto* a = Make<CInstGenerateGuid>(606);
  auto* b = Make<CInstGenerateGuid>(606);
  const CString first = Pull(a);
  // 32 hex digits, four hyphens and two braces.
  ASSERT_EQ(first.GetLength(), 38);
  EXPECT_EQ(first[0], '{');
  EXPECT_EQ(first[37], '}');
  // Index 15 follows the brace, eight digits, a hyphen, four digits and another hyphen, so it is
  // the first digit of the third group; index 20 below starts the fourth.
  EXPECT_EQ(first[15], '4') << "version 4";
  EXPECT_NE(std::string("89AB").find(first[20]), std::string::npos) << "the standard variant";
  for (char c : first.str()) EXPECT_FALSE(c >= 'a' && c <= 'z');
  EXPECT_NE(first, Pull(b));
  EXPECT_EQ(a->GetOutput(0)->R2L_GetString(1), first);

  // Saved and loaded: the identifier stays.
  CMemFile file;
  {
    // The inner block ends the archive's life before the file's bytes are read for loading.
    CArchive ar(&file, CArchive::store);
    a->SaveData(ar);
  }
  auto* loaded = Make<CInstGenerateGuid>(606);
  // This pull makes the new component create an identifier of its own, so the later comparison
  // proves that loading replaces one already made.
  EXPECT_NE(Pull(loaded), first);
  {
    CMemFile in(file.Data().data(), file.Data().size());
    CArchive ar(&in, CArchive::load);
    loaded->LoadData(ar, 175);
  }
  EXPECT_EQ(Pull(loaded), first);

  Source* trigger = FeedTrigger(a, 0);
  Sink* sink = Watch(a, {0});
  trigger->FireOn(kOutTrigger);
  EXPECT_EQ(sink->Count(), 1);
  EXPECT_NE(Pull(a), first) << "a trigger makes a new identifier";
  EXPECT_EQ(Pull(a).GetLength(), 38);
}

}  // namespace
}  // namespace qm::texttest
