// The preset text table: what the writer puts in for every kind, how the reader
// matches rows to components, the tables it refuses without changing a value, the
// read as a program change, and the order list.

#include "base/tests/CommaLocale.h"
#include "cmake/MissingDependency.h"
#include "components/media/presets/PresetTables.h"
#include "components/media/presets/tests/PresetTestKit.h"

using namespace qm::test;

namespace {

using W = CInstPresetToPlainText;
using R = CInstPresetFromPlainText;

// Serves both as the exact text expected from the writer and as input for the reader. Tests
// replace "0.500000" or "0.250000" in a copy, so both numbers must keep their six decimals.
const char* const kGainTable =
    "Preset Table Format\r\nNumber of programs = 2\r\nNumber of parameters = 1\r\n\r\n"
    "Parameter\tType\tA\tB\r\nGain\tFloat\t0.500000\t0.250000\r\n";

// Builds rigs of preset components under one manager and attaches a writer or a reader to them.
// The rig must be shared with the writer or reader before it is triggered, because one without
// components writes an empty table or refuses what it reads.
class PresetTables : public PresetRigTest {
 protected:
  // Two programs A and B of one float named Gain at 0.5 and 0.25.
  Rig GainRig() {
    Rig r = FloatRig(2);
    Feed(r.f, PV_IN_NAME)->stringValue = "Gain";
    SetFloat(r, r.f, 0, 0.5f);
    SetFloat(r, r.f, 1, 0.25f);
    // Setting the values leaves program 1 selected, so program 0 is selected again and its 0.5 is
    // the live value the tests start from.
    r.manager->SelectProgram(0, true, true);
    return r;
  }
  void SetFloat(Rig& r, CInstPresetFloat* f, int program, float v) {
    // A host value is stored in the current program, so the program has to be selected before the
    // value is set.
    r.manager->SelectProgram(program, true, true);
    f->SetParameterValue(0, v);
  }
  // Every kind named and with explicit values in two programs.
  Rig NamedRig() {
    Rig r = FullRig(2);
    Feed(r.f, PV_IN_NAME)->stringValue = "F";
    Feed(r.b, PV_IN_NAME)->stringValue = "B";
    Feed(r.bypass, PV_IN_NAME)->stringValue = "By";
    // The tab in this name would split the cell if it were written raw; the table must show it as
    // "S\tx" with a backslash and a t.
    Feed(r.s, CInstPresetString::IN_NAME)->stringValue = "S\tx";
    Feed(r.array, CInstPresetFloatArray::IN_NAME)->stringValue = "Arr";
    ProbeInst* text = Feed(r.s, CInstPresetString::IN_VALUE);
    // An empty text and one with a leading blank are the values a reader could easily lose, by
    // skipping an empty cell or trimming a filled one.
    const char* texts[] = {"", " x y"};
    for (int p = 0; p < 2; ++p) {
      r.manager->SelectProgram(p, true, true);
      r.f->SetParameterValue(0, 0.1f * (float)(p + 1));
      r.b->SetParameterValue(0, p == 0 ? 1.0f : 0.0f);
      r.bypass->SetParameterValue(0, p == 0 ? 0.0f : 1.0f);
      text->stringValue = texts[p];
      // The string component ignores host values, so its text goes in through the value input
      // followed by a trigger on that input.
      r.s->L2R_TriggerId(engine->NextStamp(), CInstPresetString::IN_VALUE);
      // Every element gets its own number: element 2 of program 1 is 3 * 1 + 2 + 1 = 6.
      // GetHostIndex turns the element into the index that SetParameterValue expects.
      for (int e = 0; e < 3; ++e) r.array->SetParameterValue(r.array->GetHostIndex(e), (float)(3 * p + e + 1));
    }
    r.manager->SelectProgram(0, true, true);
    return r;
  }
  // The names are one comma-separated list, and blanks around each name are dropped. Each call
  // makes a new writer on the same rig, so settings from an earlier one do not carry over.
  W* Writer(const Rig& r, const char* names, bool currentOnly = false) {
    auto* w = Make<W>(1160, root);
    Share(r, w);
    Feed(w, W::IN_NAMES)->stringValue = names;
    Feed(w, W::IN_CURRENT_ONLY)->boolValue = currentOnly;
    return w;
  }
  static CString Write(W* w) {
    w->L2R_TriggerId(0, W::IN_WRITE);
    return w->GetText();
  }
  // Keeps the reader with its inputs and the sink on its outputs, so one reader can be fed several
  // tables in a row and its names compared between them.
  struct Reading {
    R* reader;
    ProbeInst* text;
    ProbeInst* currentOnly;
    ProbeInst* options;
    ProbeInst* sink;
  };
  Reading Reader(const Rig& r) {
    Reading rd;
    rd.reader = Make<R>(1159, root);
    Share(r, rd.reader);
    rd.text = Feed(rd.reader, R::IN_TEXT);
    rd.currentOnly = Feed(rd.reader, R::IN_CURRENT_ONLY);
    rd.options = Feed(rd.reader, R::IN_OPTIONS);
    // Output 3 is watched as well, so that a refused read also shows up as two firings and cannot
    // be mistaken for a read.
    rd.sink = Watch(rd.reader, {1, 2, 3});
    return rd;
  }
  // Reads the text; true when output 2 (read) fired, after output 1.
  static bool Read(Reading& rd, const CString& text, bool currentOnly = false) {
    rd.text->stringValue = text;
    rd.currentOnly->boolValue = currentOnly;
    // Clearing the calls limits the check below to this read, as a reader is often used more than
    // once.
    rd.sink->calls.clear();
    rd.reader->L2R_TriggerId(0, R::IN_READ);
    const std::vector<int> fired = Fired(rd.sink);
    EXPECT_EQ(fired.size(), 2u);
    // The sink must show exactly two firings, with output 1 first. The test for an empty list
    // keeps a reader that fired nothing from being indexed; it fails the expectation and returns
    // false.
    EXPECT_EQ(fired.empty() ? -1 : fired[0], 1);
    return fired.size() == 2 && fired[1] == 2;
  }
};

TEST_F(PresetTables, TheGainTable) {
  Rig r = GainRig();
  // The blanks around the names must not reach the header, which is expected to read A and B.
  W* w = Writer(r, " A , B");
  ProbeInst* sink = Watch(w, {1, 2});
  EXPECT_EQ(Write(w), CString(kGainTable));
  EXPECT_EQ(Fired(sink), (std::vector<int>{1, 2}));
  EXPECT_EQ(w->R2L_GetString(0, W::OUT_TEXT), CString(kGainTable));

  // A comma-decimal process locale changes nothing, written or read.
  CommaLocale comma;
  if (!comma.Active()) QM_MISSING << "no locale with a decimal comma could be made";
  EXPECT_EQ(Write(w), CString(kGainTable));
  Reading rd = Reader(r);
  CString edited = kGainTable;
  // With a decimal comma, a locale-dependent parse would stop at the point and give 0. Reading
  // back 0.75 shows that the reader does not follow the process locale.
  edited.Replace("0.500000", "0.75");
  EXPECT_TRUE(Read(rd, edited));
  EXPECT_FLOAT_EQ(r.f->GetStored(0), 0.75f);
}

TEST_F(PresetTables, EveryKindWritesItsRows) {
  Rig r = NamedRig();
  // Programs are columns, but an array puts its elements in rows below its own row:
  // "2\t\t2.000000\t5.000000" is element 2 in P0 and P1. The empty text of P0 leaves two tabs in a
  // row.
  EXPECT_EQ(Write(Writer(r, "P0,P1")),
            CString("Preset Table Format\r\nNumber of programs = 2\r\nNumber of parameters = 5\r\n\r\n"
                    "Parameter\tType\tP0\tP1\r\n"
                    "F\tFloat\t0.100000\t0.200000\r\n"
                    "B\tBool\t1\t0\r\n"
                    "By\tBypass\t0\t1\r\n"
                    "S\\tx\tString\t\t x y\r\n"
                    "Arr\tFloat Array\t(3)\r\n1\t\t1.000000\t4.000000\r\n2\t\t2.000000\t5.000000\r\n"
                    "3\t\t3.000000\t6.000000\r\n"));
  // Current only: the live values of program 1, one value column.
  r.manager->SelectProgram(1, true, true);
  // The count of programs drops to 1 and the header takes the second name, P1, because the names
  // are still matched to programs by position.
  EXPECT_EQ(Write(Writer(r, "P0,P1", true)),
            CString("Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = 5\r\n\r\n"
                    "Parameter\tType\tP1\r\n"
                    "F\tFloat\t0.200000\r\n"
                    "B\tBool\t0\r\n"
                    "By\tBypass\t1\r\n"
                    "S\\tx\tString\t x y\r\n"
                    "Arr\tFloat Array\t(3)\r\n1\t\t4.000000\r\n2\t\t5.000000\r\n3\t\t6.000000\r\n"));
}

TEST_F(PresetTables, NamesAreCompletedAsForABlock) {
  // Missing names become "Program" and the index counted from 0, and names beyond the programs are
  // dropped. With current only, a single name stands for the current program whatever its index,
  // several are picked by index, and none gives plain "Program".
  struct Row {
    const char* names;
    bool currentOnly;
    int current;
    const char* header;
  } rows[] = {
      {"", false, 0, "Parameter\tType\tProgram 0\tProgram 1\r\n"},
      {"A", false, 0, "Parameter\tType\tA\tProgram 1\r\n"},
      {"A,B,C", false, 0, "Parameter\tType\tA\tB\r\n"},
      {"", true, 1, "Parameter\tType\tProgram\r\n"},
      {"Solo", true, 1, "Parameter\tType\tSolo\r\n"},
      {"A,B", true, 1, "Parameter\tType\tB\r\n"},
      {"A\\B", false, 0, "Parameter\tType\tA\\\\B\tProgram 1\r\n"},
  };
  Rig r = GainRig();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.names);
    r.manager->SelectProgram(row.current, true, true);
    const CString text = Write(Writer(r, row.names, row.currentOnly));
    // Find returns -1 when the header line does not occur. Only that line is compared, as the
    // values are covered by the other tests.
    EXPECT_NE(text.Find(row.header), -1) << text.GetString();
  }
  // Without components the table ends after its counts.
  auto* empty = Make<W>(1160, root);
  EXPECT_EQ(Write(empty), CString("Preset Table Format\r\nNumber of programs = 0\r\nNumber of parameters = 0\r\n"));
}

TEST_F(PresetTables, WrittenTablesReadBackWhole) {
  for (bool currentOnly : {false, true}) {
    SCOPED_TRACE(currentOnly);
    Rig r = NamedRig();
    // Program 1 is selected before writing, so the current-only table holds that program's values
    // under the name P1.
    r.manager->SelectProgram(1, true, true);
    const CString table = Write(Writer(r, "P0,P1", currentOnly));
    // The snapshot is taken after the table is written and before the edits, so the whole read
    // must bring back these very bytes.
    const Bytes before = State(r);
    // Other values, then the table brings the first ones back.
    r.f->SetParameterValue(0, 0.9f);
    // By now program 1 holds 0.9. Program 0 then gets 0.8, a changed text and 42 as its last array
    // element, so each program has something to restore or to keep.
    r.manager->SelectProgram(0, true, true);
    r.f->SetParameterValue(0, 0.8f);
    ProbeInst* text = Feed(r.s, CInstPresetString::IN_VALUE);
    text->stringValue = "changed";
    r.s->L2R_TriggerId(engine->NextStamp(), CInstPresetString::IN_VALUE);
    r.array->SetParameterValue(r.array->GetHostIndex(2), 42.0f);
    // Program 1 must be current again before the read, since a current-only read stores into the
    // selected program. The live values checked at the end are also those of program 1.
    r.manager->SelectProgram(1, true, true);
    r.array->SetParameterValue(r.array->GetHostIndex(2), 43.0f);
    Reading rd = Reader(r);
    ASSERT_TRUE(Read(rd, table, currentOnly));
    if (currentOnly) {
      // Program 1 came back; program 0 keeps its edits.
      EXPECT_FLOAT_EQ(r.f->GetStored(1), 0.2f);
      EXPECT_FLOAT_EQ(r.f->GetStored(0), 0.8f);
      EXPECT_EQ(r.array->GetStoredArray(1), (std::vector<float>{4, 5, 6}));
      EXPECT_EQ(rd.reader->GetNamesText(), CString("P1"));
    } else {
      // Comparing the whole state also catches a change in a component that has no check of its
      // own here. The two string checks then show that the empty text and the leading blank
      // survived.
      EXPECT_EQ(State(r), before);
      EXPECT_EQ(r.s->GetStored(0), CString(""));
      EXPECT_EQ(r.s->GetStored(1), CString(" x y"));
      EXPECT_EQ(rd.reader->GetNamesText(), CString("P0\r\nP1"));
    }
    // The live values are the current program's stored values again.
    EXPECT_FLOAT_EQ(r.f->GetLive(), 0.2f);
    EXPECT_EQ(r.array->GetLiveArray(), (std::vector<float>{4, 5, 6}));
  }
}

TEST_F(PresetTables, RowsFindTheirComponents) {
  // Stops before the header row, so that each case can choose its own column names. It declares
  // one parameter, yet several cases have more rows and still get them read: the declared count
  // does not limit the rows.
  const char* head = "Preset Table Format\r\nNumber of programs = 2\r\nNumber of parameters = 1\r\n\r\n";
  {
    SCOPED_TRACE("edited values");
    Rig r = GainRig();
    Reading rd = Reader(r);
    CString edited = kGainTable;
    edited.Replace("0.500000", "0.75");
    edited.Replace("0.250000", "0.125");
    ASSERT_TRUE(Read(rd, edited));
    EXPECT_FLOAT_EQ(r.f->GetStored(0), 0.75f);
    EXPECT_FLOAT_EQ(r.f->GetStored(1), 0.125f);
    // Program 0 is the current one, so its new stored value must also have become the live value.
    EXPECT_FLOAT_EQ(r.f->GetLive(), 0.75f);
    EXPECT_EQ(rd.reader->R2L_GetString(0, R::OUT_NAMES), CString("A\r\nB"));
  }
  {
    SCOPED_TRACE("an unmatched float row is skipped");
    Rig r = GainRig();
    Reading rd = Reader(r);
    // Gain comes after an unmatched row and must still be found. The type is matched in any case
    // and with a blank after it, so "float array " is known as an array and its two element rows
    // are skipped along with it.
    ASSERT_TRUE(Read(rd, CString(head) + "Parameter\tType\tA\tB\r\nOther\tFloat\t9\t9\r\nGain\tFloat\t0.1\t0.2\r\n"
                                         "Loose\tfloat array \t(2)\r\n1\t\t5\t5\r\n2\t\t6\t6\r\nStr\tString\tx\r\n"));
    EXPECT_FLOAT_EQ(r.f->GetStored(0), 0.1f);
    EXPECT_FLOAT_EQ(r.f->GetStored(1), 0.2f);
  }
  {
    SCOPED_TRACE("two components of one name take the rows in table order");
    Rig r = FloatRig(2);
    auto* second = Hang<CInstPresetFloat>(r.manager, 189, 5);
    Feed(r.f, PV_IN_NAME)->stringValue = "Level";
    Feed(second, PV_IN_NAME)->stringValue = "Level";
    Reading rd = Reader(r);
    // Adds the second float to the components the reader already shares, so that it has two
    // candidates for the name Level.
    Connect(root, rd.reader, 0, second, 0);
    // The first Level row, 1 and 2, goes to the first float and the second, 3 and 4, to the other.
    // A component that has taken its row must not be matched again, or the later row would
    // overwrite it.
    ASSERT_TRUE(Read(rd, CString(head) + "Parameter\tType\tA\tB\r\nLevel\tFloat\t1\t2\r\nLevel\tFloat\t3\t4\r\n"));
    EXPECT_FLOAT_EQ(r.f->GetStored(1), 2.0f);
    EXPECT_FLOAT_EQ(second->GetStored(0), 3.0f);
    EXPECT_FLOAT_EQ(second->GetStored(1), 4.0f);
  }
  {
    SCOPED_TRACE("fewer names than programs");
    Rig r = GainRig();
    Reading rd = Reader(r);
    // The header names one program out of two, and the reader lists just that name without making
    // one up for the other.
    ASSERT_TRUE(Read(rd, CString(head) + "Parameter\tType\tOnly\r\nGain\tFloat\t0.1\t0.2\r\n"));
    EXPECT_EQ(rd.reader->GetNamesText(), CString("Only"));
    // An empty name cell is left out of the list, with no blank line in its place.
    ASSERT_TRUE(Read(rd, CString(head) + "Parameter\tType\t\tSecond\r\nGain\tFloat\t0.1\t0.2\r\n"));
    EXPECT_EQ(rd.reader->GetNamesText(), CString("Second"));
  }
  {
    SCOPED_TRACE("a letter after blanks gives the default");
    Rig r = GainRig();
    // Set to a value that differs from 0.5, 0.25 and 0, so that 0.6 can only have come from the
    // default input.
    Feed(r.f, PV_IN_DEFAULT)->floatValue = 0.6f;
    Reading rd = Reader(r);
    // The cell of program 0 holds a letter and program 1 has no cell at all; both end up with the
    // default 0.6.
    ASSERT_TRUE(Read(rd, CString(head) + "Parameter\tType\tA\tB\r\nGain\tFloat\t  x\r\n"));
    EXPECT_FLOAT_EQ(r.f->GetStored(0), 0.6f);
    EXPECT_FLOAT_EQ(r.f->GetStored(1), 0.6f);
  }
  {
    SCOPED_TRACE("the ordering form, and a count written into the type cell");
    Rig r = NamedRig();
    Reading rd = Reader(r);
    // The ordering form has an Order cell between type and values, 0 for F and 4 for Arr, which
    // must not be taken for the first program's value. The array's count comes from "(2)" in its
    // type cell, so its two rows fill two elements and the third reads as 0.
    ASSERT_TRUE(Read(rd, "  preset table format WITH ORDERING\r\nnumber of programs=2\r\nNUMBER OF PARAMETERS = 2\r\n\r\n"
                         "Parameter\tType\tOrder\tA\tB\r\nF\tFloat\t0\t0.7\t0.8\r\n"
                         "Arr\tFloat Array (2)\t4\r\n1\t\t9\t8\r\n2\t\t7\t6\r\n"));
    EXPECT_FLOAT_EQ(r.f->GetStored(0), 0.7f);
    EXPECT_FLOAT_EQ(r.f->GetStored(1), 0.8f);
    // Each element row is read across the programs: 9 and 8 are the first element of programs 0
    // and 1, 7 and 6 the second.
    EXPECT_EQ(r.array->GetStoredArray(0), (std::vector<float>{9, 7, 0}));
    EXPECT_EQ(r.array->GetStoredArray(1), (std::vector<float>{8, 6, 0}));
    EXPECT_EQ(rd.reader->GetNamesText(), CString("A\r\nB"));
  }
}

TEST_F(PresetTables, RefusedTablesChangeNothing) {
  const char* head = "Preset Table Format\r\nNumber of programs = 2\r\nNumber of parameters = 5\r\n\r\n"
                     "Parameter\tType\tA\tB\r\n";
  // Each spoils the table after a good first row, which must not be kept.
  const char* good = "F\tFloat\t0.9\t0.9\r\n";
  // Each row breaks one rule, in the keyword line, the counts, the header or a component's row. An
  // unmatched array needs its parentheses too, because without a count the reader cannot tell
  // which rows to skip.
  struct Row {
    const char* name;
    CString text;
    bool currentOnly = false;
    bool shrink = false;  // the float's current program outside its list
  } rows[] = {
      {"unmatched bool row", CString(head) + good + "Other\tBool\t1\t1\r\n"},
      {"another type", CString(head) + good + "F\tInteger\t1\r\n"},
      {"float array without (", CString(head) + good + "Arr\tFloat Array\t3)\r\n"},
      {"float array without )", CString(head) + good + "Arr\tFloat Array\t(3\r\n"},
      {"unmatched float array without (", CString(head) + good + "Zz\tFloat Array\t\r\n"},
      {"no keyword", CString("Preset Table\r\n") + good},
      {"no =", "Preset Table Format\r\nNumber of programs 2\r\n"},
      {"no programs", "Preset Table Format\r\nNumber of programs = 0\r\nNumber of parameters = 1\r\n"},
      {"no parameters", "Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = x\r\n"},
      {"no header row", "Preset Table Format\r\nNumber of programs = 1\r\nNumber of parameters = 1\r\n\r\nGain\tFloat"},
      {"no Order column", "Preset Table Format with Ordering\r\nNumber of programs = 1\r\nNumber of parameters = 1"
                          "\r\n\r\nParameter\tType\tA\r\n"},
      {"current program outside the list", CString(head) + "B\tBool\t1\r\nF\tFloat\t0.5\r\n", true, true},
      {"empty text", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rig r = NamedRig();
    r.manager->SelectProgram(1, true, true);
    Reading rd = Reader(r);
    // A table with a header but no component rows is accepted and fills in the names. That gives
    // the refused read below something to empty.
    ASSERT_TRUE(Read(rd, "Preset Table Format\r\nNumber of programs = 2\r\nNumber of parameters = 5\r\n\r\n"
                         "Parameter\tType\tA\tB\r\n"));
    EXPECT_EQ(rd.reader->GetNamesText(), CString("A\r\nB"));
    // Cuts the float's list to one program while program 1 is current, so a current-only read has
    // no place to store its value. The B row ahead of it is valid and must not be kept either.
    // This comes before the snapshot because it changes the state itself.
    if (row.shrink) r.f->L2R_SetNProgs(1, 0, false);
    const Bytes before = State(r);
    EXPECT_FALSE(Read(rd, row.text, row.currentOnly));
    EXPECT_EQ(State(r), before);
    EXPECT_EQ(rd.reader->GetNamesText(), CString());
  }
  // A reader with no components refuses every table.
  Reading alone;
  // No rig is shared with this reader. Its options input stays unset, which is fine here because
  // Read uses only the text, current-only and sink members.
  alone.reader = Make<R>(1159, root);
  alone.text = Feed(alone.reader, R::IN_TEXT);
  alone.currentOnly = Feed(alone.reader, R::IN_CURRENT_ONLY);
  alone.sink = Watch(alone.reader, {1, 2, 3});
  EXPECT_FALSE(Read(alone, kGainTable));
}

TEST_F(PresetTables, AReadIsAProgramChange) {
  for (int options : kOptionValues) {
    SCOPED_TRACE(options);
    Rig r = GainRig();
    Reading rd = Reader(r);
    rd.options->intValue = options;
    CString edited = kGainTable;
    edited.Replace("0.500000", "0.3");
    // The read has to happen inside the callback, so that what it triggers is seen while the
    // program change is being watched. Read clears the sink's calls first, so earlier firings do
    // not count.
    ExpectShapedBy(options, WatchProgramChange(rd.sink, Feed(r.f, PV_IN_DEFAULT), [&] { EXPECT_TRUE(Read(rd, edited)); }));
    // Whatever the options hold back or send, the live value must follow the table.
    EXPECT_FLOAT_EQ(r.f->GetLive(), 0.3f);
  }
}

TEST_F(PresetTables, TheOrderList) {
  Rig r = NamedRig();
  auto* list = Make<CInstPresetShowOrder>(1161, root);
  Share(r, list);
  // Switches the list between the host's order and the components' own order, the one the table is
  // written in.
  ProbeInst* hostOrder = Feed(list, CInstPresetShowOrder::IN_HOST_ORDER);
  ProbeInst* sink = Watch(list, {1});
  // The string is no host parameter: last in the host's order.
  hostOrder->boolValue = true;
  list->L2R_TriggerId(0, CInstPresetShowOrder::IN_LIST);
  // Unlike a table cell, the list shows the tab in the name as it is, without escaping.
  EXPECT_EQ(list->GetText(), CString("F\r\nB\r\nBy\r\nArr\r\nS\tx"));
  hostOrder->boolValue = false;
  list->L2R_TriggerId(0, CInstPresetShowOrder::IN_LIST);
  EXPECT_EQ(list->R2L_GetString(0, CInstPresetShowOrder::OUT_NAMES), CString("F\r\nB\r\nBy\r\nS\tx\r\nArr"));
  // One firing for each of the two triggers; asking for the names through the output adds none.
  EXPECT_EQ(Fired(sink), (std::vector<int>{1, 1}));
}

}  // namespace
