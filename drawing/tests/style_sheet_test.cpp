// The ".setting" theme format and the style sheets: values, references and their
// operations, resolution failures, chains of sheets, loading from files and resources,
// allocation-free reads, and damaged or hostile theme texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "base/LibraryResources.h"
#include "base/tests/CommaLocale.h"
#include "drawing/CStyleSheet.h"
#include "drawing/ColourMath.h"

// Counts the allocations of the whole process while a test asks for it.
namespace {
// Atomic because operator new can be called from any thread; relaxed order is enough for a plain
// count. Switching the counting on does not reset the count, so a test that needs a fresh one sets
// it to 0 first.
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
void* Allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc may answer a request for 0 bytes with null, which would look like a failure, so at
  // least one byte is asked for. operator new must throw and not return null.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace
// These replacements hold for the whole test program. The new and delete forms are replaced
// together, because memory from malloc has to go back through free.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// A sheet over a small key list; names the list lacks get numbers after it.
const std::vector<CString>& Keys() {
  static const std::vector<CString> keys{"Dummy", "A", "B", "G", "N", "Base", "Line"};
  return keys;
}
// Looks a name up in the key list without asking a sheet, so that FindIndex can be checked against
// it.
int Number(const char* name) {
  for (size_t i = 0; i < Keys().size(); ++i)
    if (Keys()[i] == name) return (int)i;
  return -1;
}

struct Parsed {
  bool ok;
  CStyleEntry a;  // the entry named A
};
Parsed ParseA(const std::string& text) {
  CStyleSheet sheet(&Keys(), nullptr);
  const bool ok = sheet.Parse(CString(text));
  // The entry is copied into the result, because the sheet it belongs to is destroyed on return.
  return {ok, sheet.ResolveEntry(Number("A"))};
}

// A sheet over the test keys with the text parsed; the entry of a name.
struct Sheet {
  explicit Sheet(const std::string& text, const CStyleSheet* parent = nullptr) : sheet(&Keys(), parent) {
    ok = sheet.Parse(CString(text));
  }
  // An unknown name gives -1, and ResolveEntry answers -1 with an unset entry, so a missing name
  // reads as unset. The reference stays valid only as long as the sheet does; on a temporary Sheet
  // it must be used within the same expression.
  const CStyleEntry& operator[](const char* name) const { return sheet.ResolveEntry(sheet.FindIndex(name)); }
  CStyleSheet sheet;
  bool ok;
};

TEST(StyleValues, Colours) {
  struct Row {
    const char* value;
    bool recognised;
    uint32_t colour;
  };
  // The number of digits decides the form: two give a grey, three and four double each digit
  // (#1234 is 0x11223344), six are opaque and eight begin with alpha. Any other count is refused,
  // but text after a blank is ignored.
  const Row rows[] = {
      {"#80", true, 0xFF808080u},        {"#1234", true, 0x11223344u},      {"#fff", true, 0xFFFFFFFFu},
      {"#1a2B3c", true, 0xFF1A2B3Cu},    {"#801a2B3c", true, 0x801A2B3Cu},  {"#ff0000 and more", true, 0xFFFF0000u},
      {"#12345", false, 0},              {"#", false, 0},                   {"#123456789", false, 0},
      {"#1", false, 0},                  {"#1234567", false, 0},            {"#xyz", false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    // A good line follows the tested one, so a false answer shows that a single bad value is
    // enough for it.
    const Parsed p = ParseA(std::string("A = ") + row.value + "\nB = #00ff00\n");
    EXPECT_EQ(p.ok, row.recognised);
    EXPECT_EQ(p.a.IsSet(), row.recognised);
    if (row.recognised) {
      EXPECT_EQ(p.a.m_kind, CStyleEntry::kColour);
      EXPECT_EQ(p.a.m_colour, row.colour);
    } else {
      // An unset entry reads as opaque black, not as 0, so a colour alone does not tell whether a
      // name was set.
      EXPECT_EQ(p.a.m_colour, 0xFF000000u);
    }
  }
  // The other lines of a text with a bad one are kept.
  CStyleSheet sheet(&Keys(), nullptr);
  // Bad and good values alternate, so parsing has to pick up again after each bad one.
  EXPECT_FALSE(sheet.Parse("A = #12345\nB = #00ff00\nG = #123456789\nN = 2"));
  EXPECT_EQ(sheet.ResolveEntry(Number("B")).m_colour, 0xFF00FF00u);
  EXPECT_EQ(sheet.ResolveEntry(Number("N")).m_number, 2.0f);
  EXPECT_FALSE(sheet.ResolveEntry(Number("G")).IsSet());
}

TEST(StyleValues, NumbersBooleansAndTexts) {
  struct Row {
    const char* line;
    bool ok;
    int kind;
    float number;
    bool flag;
    const char* text;
  };
  // A percent sign counts only directly after the number: 50% is 0.5, but "12 %" is 12 with a tail
  // that is ignored. The words for booleans match as prefixes in any case, which is why
  // "falsehood" is a valid false.
  const Row rows[] = {
      {"A = 50%", true, CStyleEntry::kNumber, 0.5f, false, ""},
      {"A = -2.5e1", true, CStyleEntry::kNumber, -25.0f, false, ""},
      {"A = +3.25 px", true, CStyleEntry::kNumber, 3.25f, false, ""},
      {"A = .5", true, CStyleEntry::kNumber, 0.5f, false, ""},
      {"A = 12 %", true, CStyleEntry::kNumber, 12.0f, false, ""},
      {"A = TRUE", true, CStyleEntry::kFlag, 0, true, ""},
      {"A = falsehood", true, CStyleEntry::kFlag, 0, false, ""},
      {"A = True", true, CStyleEntry::kFlag, 0, true, ""},
      {"A = \"say \\\"hi\\\"\\tnow\"", true, CStyleEntry::kText, 0, false, "say \"hi\"\tnow"},
      {"A = \"a\\\\b\\nc\" tail", true, CStyleEntry::kText, 0, false, "a\\b\nc"},
      {"A = \"\"", true, CStyleEntry::kText, 0, false, ""},
      // The comment marker is found inside the text too and takes its closing quote.
      {"A = \"x // y\"", false, CStyleEntry::kNone, 0, false, ""},
      {"A = \"open", false, CStyleEntry::kNone, 0, false, ""},
      {"A = -", false, CStyleEntry::kNone, 0, false, ""},
      {"A = %", false, CStyleEntry::kNone, 0, false, ""},
      {"A = ,5", false, CStyleEntry::kNone, 0, false, ""},
      // Ignored without error: no letter first, no '=', an empty side.
      {"  9x = 1", true, CStyleEntry::kNone, 0, false, ""},
      {"x 1", true, CStyleEntry::kNone, 0, false, ""},
      {"A =", true, CStyleEntry::kNone, 0, false, ""},
      {"= 5", true, CStyleEntry::kNone, 0, false, ""},
      {"\xC4Z = 1", true, CStyleEntry::kNone, 0, false, ""},
  };
  // With a decimal comma in force, a number reader that follows the locale would stop at the point
  // and read 3.25 as 3. The row ",5" checks the other side: the comma is not taken as a decimal
  // sign either.
  qm::test::CommaLocale comma;
  ASSERT_TRUE(comma.Active()) << "no locale with a decimal comma";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const Parsed p = ParseA(row.line);
    EXPECT_EQ(p.ok, row.ok);
    EXPECT_EQ(p.a.m_kind, row.kind);
    EXPECT_EQ(p.a.m_number, row.number);
    EXPECT_EQ(p.a.m_flag, row.flag);
    EXPECT_EQ(std::string(p.a.m_text), row.text);
  }
  const Parsed escaped = ParseA("A = \"say \\\"hi\\\"\\tnow\"");
  // Each escape counts as one character: 4 for say and its blank, 4 for hi in quotes, 1 for the
  // tab and 3 for now.
  EXPECT_EQ(escaped.a.m_text.GetLength(), 12);
}

TEST(StyleReferences, OperationsTransformTheReferencedValue) {
  struct Row {
    const char* name;
    const char* text;
    bool ok;
    int kind;
    uint32_t colour;
    float number;
  };
  // Taken from LerpColor itself, so the row asks for the same result as that function, with no
  // rounding rule of its own.
  const uint32_t mixed = LerpColor(0xFFFF0000u, 0xFFFFFFFFu, 0.25f);
  // The kinds are 4 for a colour, 2 for a number and 1 for a boolean. Half of 255 is 127.5 and is
  // cut to 0x7F, so alpha(0.5).add(#01000000) ends at alpha 0x80; in the other order the add would
  // be capped at 0xFF first. The sub row works per channel: 80-90 floors at 00, then 80-10, 80-40
  // and 80-20 give 70, 40 and 60 in hexadecimal.
  const Row rows[] = {
      {"alpha half", "B = #ff0000\nA = B.alpha(0.5)", true, 4, 0x7FFF0000u, 0},
      {"alpha as percent", "B = #ff0000\nA = B.alpha(50%)", true, 4, 0x7FFF0000u, 0},
      {"alpha kept at 255", "B = #ff0000\nA = B.alpha(2)", true, 4, 0xFFFF0000u, 0},
      {"alpha floors at 0", "B = #ff0000\nA = B.alpha(-1)", true, 4, 0x00FF0000u, 0},
      {"add caps each channel", "G = #808080\nA = G.add(#909090)", true, 4, 0xFFFFFFFFu, 0},
      {"sub floors each channel", "G = #80808080\nA = G.sub(#90104020)", true, 4, 0x00704060u, 0},
      {"mix as LerpColor", "B = #ff0000\nA = B.mix(#ffffff, 0.25)", true, 4, mixed, 0},
      {"mix by a factor that is not a number", "B = #ff0000\nA = B.mix(#ffffff, -nan)", true, 4, 0x00000000u, 0},
      {"alpha by a factor that is not a number", "B = #ff0000\nA = B.alpha(-nan)", true, 4, 0x00FF0000u, 0},
      {"alpha by an overflowing factor", "B = #ff0000\nA = B.alpha(1e999)", true, 4, 0xFFFF0000u, 0},
      {"chain in order", "B = #ff0000\nA = B.alpha(0.5).add(#01000000)", true, 4, 0x80FF0000u, 0},
      {"blanks around the chain", "B = #ff0000\nA = B . alpha ( 0.5 ) ", true, 4, 0x7FFF0000u, 0},
      {"operation name in any case", "B = #ff0000\nA = B.ALPHA(0.5)", true, 4, 0x7FFF0000u, 0},
      {"name without '(' passed over", "B = #ff0000\nA = B.bright.alpha(0.5)", true, 4, 0x7FFF0000u, 0},
      {"two dots", "B = #ff0000\nA = B..alpha(0.5)", true, 4, 0x7FFF0000u, 0},
      {"no ')' drops the step", "B = #ff0000\nA = B.alpha(0.5", true, 4, 0xFFFF0000u, 0},
      {"bad argument drops the rest", "B = #ff0000\nA = B.alpha(?).alpha(0.5)", true, 4, 0xFFFF0000u, 0},
      {"empty arguments drop the step", "B = #ff0000\nA = B.alpha()", true, 4, 0xFFFF0000u, 0},
      {"unknown operation does nothing", "B = #ff0000\nA = B.blur(3)", true, 4, 0xFFFF0000u, 0},
      {"wrong count does nothing", "B = #ff0000\nA = B.alpha(0.5, 1)", true, 4, 0xFFFF0000u, 0},
      {"colour where a number is wanted counts 0", "B = #ff0000\nA = B.alpha(#ffffff)", true, 4, 0x00FF0000u, 0},
      {"number where a colour is wanted is black", "G = #808080\nA = G.add(1)", true, 4, 0xFF808080u, 0},
      {"reference argument", "B = #ff0000\nG = 0.5\nA = B.alpha(G)", true, 4, 0x7FFF0000u, 0},
      {"nested argument chain", "B = #ff0000\nG = 0.25\nA = B.alpha(G.mul(2))", true, 4, 0x7FFF0000u, 0},
      {"number add", "N = 3\nA = N.add(1.5)", true, 2, 0, 4.5f},
      {"number sub", "N = 3\nA = N.sub(1.5)", true, 2, 0, 1.5f},
      {"number mul", "N = 3\nA = N.mul(2)", true, 2, 0, 6.0f},
      {"number div", "N = 3\nA = N.div(2)", true, 2, 0, 1.5f},
      {"number div by 0 unchanged", "N = 3\nA = N.div(0)", true, 2, 0, 3.0f},
      {"number mix", "N = 3\nA = N.mix(5, 0.5)", true, 2, 0, 4.0f},
      {"number alpha does nothing", "N = 3\nA = N.alpha(0.5)", true, 2, 0, 3.0f},
      {"boolean takes no operation", "N = true\nA = N.add(1)", true, 1, 0xFF000000u, 0},
      {"order does not matter", "A = B\nB = #fff", true, 4, 0xFFFFFFFFu, 0},
      {"a colour with a chain is no reference", "A = #808080.add(#909090)", true, 4, 0xFF808080u, 0},
      {"reference to a new name", "A = Mine.alpha(0.5)\nMine = #ff0000", true, 4, 0x7FFF0000u, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Sheet s(row.text);
    // Each row expects true: a broken, unknown or misused step is dropped or does nothing, and the
    // value reached before it stands. Only a value that cannot be read or a reference that cannot
    // be resolved makes Parse answer false.
    EXPECT_EQ(s.ok, row.ok);
    const CStyleEntry& a = s["A"];
    EXPECT_EQ(a.m_kind, row.kind);
    if (row.kind == CStyleEntry::kNumber)
      EXPECT_EQ(a.m_number, row.number);
    else
      EXPECT_EQ(a.m_colour, row.colour);
  }
  const Sheet s("B = #ff0000\nA = B .alpha(50%) rest");
  // After resolution the entry keeps its reference, its operations and the number of its target
  // next to the resulting value.
  EXPECT_TRUE(s["A"].m_reference);
  EXPECT_EQ(std::string(s["A"].m_referenceName), "B");
  // The blank before the dot and the trailing word belong to neither the name nor the stored
  // chain.
  EXPECT_EQ(std::string(s["A"].m_operationText), ".alpha(50%)");
  ASSERT_EQ(s["A"].m_operations.size(), 1u);
  EXPECT_EQ(std::string(s["A"].m_operations[0].m_name), "alpha");
  EXPECT_EQ(s["A"].m_operations[0].m_arguments[0].m_number, 0.5f);
  EXPECT_EQ(s["A"].m_referenceIndex, Number("B"));
}

TEST(StyleValues, CommentsEndWhereTheyShould) {
  struct Row {
    const char* text;
    bool ok;
    uint32_t a, b;
  };
  const Row rows[] = {
      {"A = #111 // one\nB = #222\n", true, 0xFF111111u, 0xFF222222u},
      {"A = #111 // one\r\nB = #222\r\n", true, 0xFF111111u, 0xFF222222u},
      {"A = #111 // one\nB = #222 // two", true, 0xFF111111u, 0xFF222222u},
      {"// A = #111\r\nB = #222 //", true, 0xFF000000u, 0xFF222222u},
      {"/* A = #111\n*/B = #222/**/\nA = #333", true, 0xFF333333u, 0xFF222222u},
      {"A = #111\n/* B = #222\nB = #333", true, 0xFF111111u, 0xFF000000u},
      {"A = #1/**/11\nB = #2//22", false, 0xFF111111u, 0xFF000000u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Sheet s(row.text);
    EXPECT_EQ(s.ok, row.ok);
    EXPECT_EQ(s["A"].m_colour, row.a);
    EXPECT_EQ(s["B"].m_colour, row.b);
  }
}

TEST(StyleReferences, ParseStyleValueConsumesWhatItReads) {
  struct Row {
    const char* text;
    const char* left;
    bool set;
  };
  // The text is cut down in place to what was not read, so a caller can go on from there, for
  // example at the comma or bracket of an argument list. A chain without its closing bracket is
  // left in the text although its name was taken, and a refused value leaves the text whole.
  const Row rows[] = {
      {"#fff, 2", ", 2", true},          {"1.5e2%)", ")", true},
      {"\"a\" b", " b", true},           {"TRUEly", "ly", true},
      {"B.alpha(1) x", " x", true},      {"B.alpha(1", ".alpha(1", true},
      {"B.x.alpha(1), y", ", y", true},  {"?", "?", false},
      {"#12345 rest", "#12345 rest", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    CStyleEntry entry;
    // A leftover value, to show that a failed read resets the entry and does not keep what was
    // there.
    entry.m_number = 9;
    CString text(row.text);
    ParseStyleValue(entry, "Name", text);
    EXPECT_EQ(entry.IsSet(), row.set);
    EXPECT_EQ(std::string(text), row.left);
    // The name is stored even when the value is refused.
    EXPECT_EQ(std::string(entry.m_name), "Name");
    if (!row.set) {
      EXPECT_EQ(entry.m_number, 0.0f) << "an unset entry";
    }
  }
}

TEST(StyleResolution, CyclesAndUnknownNamesEndUnresolved) {
  struct Row {
    const char* text;
    std::vector<const char*> unresolved;
  };
  // A name in the key list that nobody sets, such as Dummy, is as unresolvable as one that does
  // not exist. An unresolved argument spoils the whole entry, not just its step, so
  // B.alpha(Nowhere) does not fall back to B.
  const Row rows[] = {
      {"A = B\nB = A\nG = #fff", {"A", "B"}},
      {"A = A", {"A"}},
      {"A = B.add(A)\nB = #fff", {"A"}},
      {"A = Nowhere\nG = #fff", {"A"}},
      {"A = Dummy", {"A"}},
      {"A = B\nB = G\nG = N\nN = A", {"A", "B", "G", "N"}},
      {"A = B.alpha(Nowhere)\nB = #fff", {"A"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Sheet s(row.text);
    EXPECT_FALSE(s.ok);
    for (const char* name : row.unresolved) {
      SCOPED_TRACE(name);
      const CStyleEntry& e = s[name];
      EXPECT_TRUE(e.IsSet()) << "kept as a reference";
      EXPECT_TRUE(e.m_reference);
      // IsSet also holds for a reference that led nowhere, so code that needs a value has to look
      // at the kind. The value fields read as those of an unset entry.
      EXPECT_EQ(e.m_kind, CStyleEntry::kNone);
      EXPECT_EQ(e.m_colour, 0xFF000000u);
      EXPECT_EQ(e.m_number, 0.0f);
    }
  }
  EXPECT_EQ(Sheet("A = B.add(A)\nB = #fff")["B"].m_colour, 0xFFFFFFFFu) << "the rest resolves";
}

TEST(StyleChains, AChildOverridingABaseColourChangesWhatTheParentDerives) {
  const Sheet parent("Base = #000000\nLine = Base.alpha(0.5)");
  ASSERT_TRUE(parent.ok);
  const Sheet child("Base = #ffffff", &parent.sheet);
  ASSERT_TRUE(child.ok);
  // Line is set only in the parent, but the child derives it again from its own Base: white at
  // half alpha, where the parent keeps black at half alpha.
  EXPECT_EQ(child["Line"].m_colour, 0x7FFFFFFFu);
  EXPECT_EQ(parent["Line"].m_colour, 0x7F000000u);
  EXPECT_EQ(child["Base"].m_colour, 0xFFFFFFFFu);
  // An empty child reads its parent's values.
  const Sheet empty("", &parent.sheet);
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty["Line"].m_colour, 0x7F000000u);
  // A name nobody sets reads as a fresh entry through the whole chain.
  EXPECT_FALSE(child.sheet.ResolveEntry(Number("G")).IsSet());
  // Numbers past the end and negative ones are answered with an unset entry, so callers need no
  // range check.
  EXPECT_FALSE(child.sheet.ResolveEntry(5000).IsSet());
  EXPECT_EQ(child.sheet.ResolveEntry(-1).m_colour, 0xFF000000u);
}

TEST(StyleChains, NamesNumbersAndCounts) {
  const int known = (int)Keys().size();
  Sheet parent("ParentOwn = #102030\nA = 1");
  ASSERT_TRUE(parent.ok);
  // With seven known names, ParentOwn gets number 7 and the child's ChildOwn continues at 8. A
  // child's count includes its parent's names, hence 9 in the child and 8 in the parent.
  EXPECT_EQ(parent.sheet.FindIndex("ParentOwn"), known) << "after all known names";
  EXPECT_EQ(parent.sheet.GetEntryCount(), known + 1);
  Sheet child("ChildOwn = ParentOwn.add(#010101)\nB = ChildOwn", &parent.sheet);
  ASSERT_TRUE(child.ok);
  EXPECT_EQ(child.sheet.FindIndex("ParentOwn"), known) << "the parent's number";
  EXPECT_EQ(child.sheet.FindIndex("ChildOwn"), known + 1);
  EXPECT_EQ(child.sheet.GetEntryCount(), known + 2);
  // Resolved over two steps and two sheets: B takes ChildOwn, which adds 010101 to the parent's
  // 102030.
  EXPECT_EQ(child["B"].m_colour, 0xFF112131u);
  EXPECT_EQ(child.sheet.FindIndex("A"), Number("A")) << "the key list first";
  EXPECT_EQ(child.sheet.FindIndex(""), -1);
  EXPECT_EQ(child.sheet.FindIndex("Nothing"), -1);
  EXPECT_EQ(child.sheet.FindIndex("chidown"), -1) << "names compare exactly";
  EXPECT_EQ(std::string(child.sheet.GetKeyName(known + 1)), "ChildOwn");
  EXPECT_EQ(std::string(child.sheet.GetKeyName(known)), "ParentOwn");
  EXPECT_EQ(std::string(child.sheet.GetKeyName(Number("Line"))), "Line");
  EXPECT_EQ(std::string(child.sheet.GetKeyName(-3)), "");
  EXPECT_EQ(std::string(child.sheet.GetKeyName(known + 9)), "");
  // SetEntry names a nameless entry, ignores a negative number and can resolve.
  CStyleSheet sheet(&Keys(), nullptr);
  CStyleEntry red(0xFFFF0000u, CString());
  sheet.SetEntry(-1, red, true);
  EXPECT_EQ(sheet.GetEntryCount(), known);
  CStyleEntry ref;
  CString text("B.alpha(0.5)");
  ParseStyleValue(ref, CString(), text);
  // The last argument asks for resolution. It is false here because B has no value yet; setting B
  // with true then resolves A as well, so references can be entered before their targets.
  sheet.SetEntry(Number("A"), ref, false);
  sheet.SetEntry(Number("B"), red, true);
  EXPECT_EQ(std::string(sheet.ResolveEntry(Number("B")).m_name), "B");
  EXPECT_EQ(sheet.ResolveEntry(Number("A")).m_colour, 0x7FFF0000u);
  sheet.Clear();
  EXPECT_FALSE(sheet.ResolveEntry(Number("A")).IsSet());
}

TEST(StyleLoading, FilesAndResources) {
  CStyleSheet sheet(&Keys(), nullptr);
  // Gives A a value first, so that the load after it can be seen to empty the sheet: a file that
  // cannot be opened counts as an empty theme and succeeds.
  ASSERT_TRUE(sheet.Parse("A = #123"));
  EXPECT_TRUE(sheet.LoadFromFile("/nonexistent/folder/theme.setting")) << "an empty text";
  EXPECT_FALSE(sheet.ResolveEntry(Number("A")).IsSet());

  const std::string path = testing::TempDir() + "style_sheet_test.setting";
  // Binary mode keeps the mixed line endings as written. The stream is a temporary, so the file is
  // closed and complete at the end of this statement, before it is loaded.
  std::ofstream(path, std::ios::binary) << "/* block\n A = #000 */ A = #ff0000 // red\r\nB = A.alpha(0.5)\r\n";
  EXPECT_TRUE(sheet.LoadFromFile(CString(path)));
  EXPECT_EQ(sheet.ResolveEntry(Number("B")).m_colour, 0x7FFF0000u);
  std::remove(path.c_str());

  ASSERT_TRUE(sheet.Parse("A = #123"));
  EXPECT_FALSE(sheet.LoadFromResource(12999, "SETTING"));
  // 12001 exists as a SETTING, so this checks that number and type must both match. Unlike a
  // missing file, a missing resource answers false and leaves the sheet as it was.
  EXPECT_FALSE(sheet.LoadFromResource(12001, "MODULE"));
  EXPECT_EQ(sheet.ResolveEntry(Number("A")).m_colour, 0xFF112233u) << "unchanged";

  static const char withNul[] = "A = #00ff00\nB = #0000ff\0G = #ff0000\n";
  static const char badLine[] = "A = #00ff00\nB = #12345\n";
  // The sizes leave out the terminating zero of the literals but keep the one inside withNul.
  const CLibraryResource extra[] = {
      {12990, "SETTING", reinterpret_cast<const uint8_t*>(withNul), sizeof withNul - 1},
      {12991, "SETTING", reinterpret_cast<const uint8_t*>(badLine), sizeof badLine - 1},
  };
  SetExtraLibraryResources(extra, 2);
  // The type is found in lower case too.
  EXPECT_TRUE(sheet.LoadFromResource(12990, "setting"));
  EXPECT_EQ(sheet.ResolveEntry(Number("B")).m_colour, 0xFF0000FFu);
  EXPECT_FALSE(sheet.ResolveEntry(Number("G")).IsSet()) << "parsed up to the NUL";
  // False has two meanings here: resource not found, with the old entries kept, or a bad line in a
  // resource that did replace them. The new colour of A below tells which one it was.
  EXPECT_FALSE(sheet.LoadFromResource(12991, "SETTING")) << "Parse's answer";
  EXPECT_EQ(sheet.ResolveEntry(Number("A")).m_colour, 0xFF00FF00u);
  // Without this, tests that run later in the same process would still find the two extra
  // resources.
  SetExtraLibraryResources(nullptr, 0);
  EXPECT_FALSE(sheet.LoadFromResource(12990, "SETTING"));
}

TEST(StyleLoading, TheBuiltInThemesParseCleanly) {
  for (int id : {12000, 12001, 12002, 12003}) {
    SCOPED_TRACE(id);
    // Without a key list the count comes from the theme's own names alone.
    CStyleSheet sheet(nullptr, nullptr);
    EXPECT_TRUE(sheet.LoadFromResource(id, "SETTING"));
    EXPECT_GT(sheet.GetEntryCount(), 3);
  }
  EXPECT_EQ(FindLibraryResource(12004, "SETTING"), nullptr) << "the plug-ins carry no quick settings";
}

TEST(StyleReading, ResolveEntryAllocatesNothing) {
  // Text is too long for a short-string buffer and gets number 7, inside the range read below, so
  // returning an entry by copy would have to allocate and be counted.
  const Sheet parent("Base = #000000\nLine = Base.alpha(0.5)\nText = \"a long text that lives on the heap\"");
  const Sheet child("Base = #ffffff", &parent.sheet);
  g_allocations = 0;
  g_counting = true;
  uint32_t sum = 0;
  // The range takes in negative numbers, known names, the theme's own name and numbers past the
  // end. The sum uses each result, so the reads cannot be dropped.
  for (int n = -2; n < 20; ++n) sum += child.sheet.ResolveEntry(n).m_colour + parent.sheet.ResolveEntry(n).m_colour;
  // Counting stops before the expectation, because the test macros may allocate themselves.
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  EXPECT_NE(sum, 0u);
  // The counter does count.
  g_counting = true;
  CString text("B.alpha(0.5)");
  CStyleEntry entry;
  ParseStyleValue(entry, "A", text);
  g_counting = false;
  EXPECT_GT(g_allocations.load(), 0);
}

TEST(StyleRobustness, NestingIsBounded) {
  // For two levels the line is A = B.add(B.add(B)): each level of nesting adds one more B.
  auto nested = [](int levels) {
    std::string line = "A = B";
    for (int i = 0; i < levels; ++i) line += ".add(B";
    for (int i = 0; i < levels; ++i) line += ")";
    return "B = #010101\n" + line + "\n";
  };
  const Sheet deepest(nested(32));
  EXPECT_TRUE(deepest.ok);
  // B counts once by itself and once for each of the 32 levels: 33 times 01 is 0x21 in each colour
  // channel, while alpha stays capped at FF.
  EXPECT_EQ(deepest["A"].m_colour, 0xFF212121u);
  const Sheet tooDeep(nested(33));
  EXPECT_FALSE(tooDeep.ok);
  // One level too many refuses the whole value, not just its innermost part, and the other lines
  // are kept.
  EXPECT_FALSE(tooDeep["A"].IsSet());
  EXPECT_EQ(tooDeep["B"].m_colour, 0xFF010101u);
  std::string hostile = "A = B";
  // The brackets are never closed, so the depth has to be limited on the way in; one recursive
  // call for each of 100000 levels could use up the stack.
  for (int i = 0; i < 100000; ++i) hostile += ".add(B";
  EXPECT_FALSE(Sheet(hostile + "\nB = #fff")["A"].IsSet());
  EXPECT_FALSE(Sheet("A = " + std::string(100000, '(') + "1")["A"].IsSet());
  // Long runs end inside the line.
  EXPECT_FALSE(Sheet("A = #" + std::string(100000, 'f'))["A"].IsSet());
  // Far beyond the range of a float, yet still read as a number and not refused.
  EXPECT_EQ(Sheet("A = " + std::string(5000, '1') + "%")["A"].m_kind, CStyleEntry::kNumber);
  EXPECT_EQ(Sheet("A = 0." + std::string(5000, '1'))["A"].m_kind, CStyleEntry::kNumber);
  EXPECT_EQ(Sheet("A = B" + std::string(100000, '.'))["A"].m_reference, true);
}

// A theme with every construct of the format: the seed of the mutations.
const char kSeedTheme[] =
    "/* base colours */\n"
    "Base = #202020\r\n"
    "A = Base.add(#101010)   // lighter\n"
    "B = A.alpha(50%)\n"
    "G = Mine.mix(#ffffff, 0.25).sub(#01010101)\n"
    "Mine = #ff8000\n"
    "N = 1.5\n"
    "Line = N.mul(2).div(0).mix(4, 0.5)\n"
    "Flag = TRUE\n"
    "Text = \"say \\\"hi\\\"\\tnow\"\n"
    "Loop1 = Loop2\nLoop2 = Loop1\n";

TEST(StyleRobustness, MutatedThemesParseWithoutHarm) {
  const std::string seed = kSeedTheme;
  const char syntax[] = "#.,()\"\\/*%=\n\r 0aZ-e";
  // A fixed seed gives the same texts on each run, so a failing round can be repeated.
  std::mt19937 random(52);
  const CStyleSheet parent(&Keys(), nullptr);
  const int rounds = 100000;
  const Sheet unmutated(seed);
  EXPECT_FALSE(unmutated.ok) << "the seed holds a cycle";
  // The sub step takes 1 from each channel. Subtracting from the whole value gives the same here
  // because no channel of the mix is 0, so nothing is borrowed from the next one.
  EXPECT_EQ(unmutated["G"].m_colour, LerpColor(0xFFFF8000u, 0xFFFFFFFFu, 0.25f) - 0x01010101u);
  // 1.5 x 2 is 3, the division by 0 leaves it alone, and halfway from 3 to 4 is 3.5.
  EXPECT_EQ(unmutated["Line"].m_number, 3.5f);
  for (int round = 0; round < rounds; ++round) {
    std::string text = seed;
    const int edits = 1 + (int)(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may be one past the end, which is valid for the inserts; the edits that
      // overwrite or erase check for it.
      const size_t at = random() % (text.size() + 1);
      switch (random() % 5) {
        case 0: if (at < text.size()) text[at] = syntax[random() % (sizeof syntax - 1)]; break;
        case 1: text.insert(at, 1, syntax[random() % (sizeof syntax - 1)]); break;
        case 2: if (at < text.size()) text.erase(at, 1 + random() % 8); break;
        case 3: if (at < text.size()) text[at] = (char)(random() & 0xFF); break;
        // Repeats a piece of up to 23 characters, which can double names, brackets or whole lines.
        // Four edits erase at most 32 characters, fewer than the seed has, so the text is never
        // empty and the remainder by its size is defined.
        default: text.insert(at, text.substr(random() % text.size(), random() % 24)); break;
      }
    }
    // Odd rounds resolve through a parent that has no entries, even ones without a parent.
    CStyleSheet child(&Keys(), (round & 1) ? &parent : nullptr);
    (void)child.Parse(CString(text));
    // Reads one number before the first and one past the last. No values are compared, since a
    // damaged theme may mean anything; the test passes if each parse and read returns.
    for (int n = -1; n <= child.GetEntryCount(); ++n) (void)child.ResolveEntry(n);
  }
}

}  // namespace
