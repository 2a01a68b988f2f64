// Conversions between Ruby values and engine values.
#include <gtest/gtest.h>

#include "base/ConnectorCodes.h"
#include "catalogue/TypeDefRows.h"
#include "engine/CMidiMessage.h"
#include "engine/tests/EngineTestKit.h"
#include "ruby/runtime/CScriptValue.h"
#include "ruby/runtime/RubyValue.h"
#include "ruby/runtime/ScriptCallbacks.h"
#include "ruby/tests/RubyTestKit.h"

namespace {

using namespace qm::ruby;
using qm::test::Eval;
using qm::test::OnInterpreter;

// Both directions of the conversion layer are exercised: Ruby values read as C++ numbers, text,
// colours, points and vectors, and engine text, script values and input pins turned into the forms
// scripts use. Code that touches a Ruby VALUE runs in a lambda passed to OnInterpreter, which
// writes into locals of the test. The expectations then read those locals outside the interpreter,
// so they depend on the call having finished by the time it returns. Conversions that are expected
// to raise run under Protect, which reports a state and the exception's class name.
TEST(RubyValue, ScalarsConvertByTheirKind) {
  // Text counts by its leading number, so '3.5abc' gives 3.5 and 3, and 'abc' gives 0. Fractions
  // are cut towards zero: -2.9 becomes -2, not -3. true reads as "True", but false and nil both
  // read as empty text.
  struct Row {
    const char* code;
    float asFloat;
    int32_t asInt;
    const char* asString;
  } rows[] = {
      {"'3.5abc'", 3.5f, 3, "3.5abc"}, {"'abc'", 0, 0, "abc"},     {":sym", 0, 0, "sym"},
      {"true", 1, 1, "True"},          {"false", 0, 0, ""},        {"nil", 0, 0, ""},
      {"2.9", 2.9f, 2, "2.9"},         {"-2.9", -2.9f, -2, "-2.9"}, {"'12px'", 12, 12, "12px"},
      {"1.5", 1.5f, 1, "1.5"},         {"[1, 2]", 0, 0, "[1, 2]"}, {"-7", -7, -7, "-7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // Starting at -99, which no row expects, keeps a conversion that never wrote its result from
    // passing as 0.
    float f = -99;
    int32_t i = -99;
    CString s;
    ASSERT_TRUE(OnInterpreter([&] {
      VALUE v = Eval(row.code);
      f = RubyValueToFloat(v);
      i = RubyValueToInt(v);
      s = RubyValueToString(v);
    }));
    EXPECT_FLOAT_EQ(f, row.asFloat);
    EXPECT_EQ(i, row.asInt);
    EXPECT_EQ(s, CString(row.asString));
  }
}

TEST(RubyValue, IntegersBeyond32BitsRaiseRangeErrorInTheCaller) {
  std::string error;
  int state = 0;
  // A Ruby exception leaves the conversion by a jump rather than a C++ exception, so the caller
  // needs a protected call around it. 2**40 has no 32-bit form and must raise instead of losing
  // its upper bits.
  ASSERT_TRUE(OnInterpreter([&] { state = qm::test::Protect([] { RubyValueToInt(Eval("2**40")); }, &error); }));
  EXPECT_NE(state, 0);
  EXPECT_EQ(error, "RangeError");
  // 2**31 - 1 = 2147483647 is the largest value that still fits, which fixes the upper limit
  // exactly.
  ASSERT_TRUE(OnInterpreter([&] { state = qm::test::Protect([] { RubyValueToInt(Eval("2**31 - 1")); }, &error); }));
  EXPECT_EQ(state, 0);
}

TEST(RubyValue, TextGoesOutAsWindows1252AndAFailingToSIsEmpty) {
  struct Row {
    const char* code;
    // Kept as bytes and compared with s.str(), since the expected results are code page bytes: E9
    // for the accented e and 80 for the euro sign.
    std::string bytes;
  } rows[] = {
      {"\"\\u00e9\"", "\xE9"},
      {"\"\\u20ac\"", "\x80"},
      {"\"\\u2713\"", "\xE2\x9C\x93"},  // no Windows-1252 form: its UTF-8 bytes
      {"\"a\\0b\"", "a"},                // up to the first zero byte
      {"o = Object.new; def o.to_s; raise 'no'; end; o", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    CString s;
    ASSERT_TRUE(OnInterpreter([&] { s = RubyValueToString(Eval(row.code)); }));
    EXPECT_EQ(s.str(), row.bytes);
  }
  // Engine text comes in as UTF-8.
  VALUE same = 0;
  ASSERT_TRUE(OnInterpreter([&] {
    VALUE text = StringToRubyValue(CString("caf\xE9 \x80"));
    VALUE args[1] = {text};
    // Ruby's own == does the comparison. For text beyond ASCII it needs compatible encodings as
    // well as equal bytes, so a string with the right bytes but a wrong encoding tag would fail
    // here.
    same = Rb().rb_funcallv(Eval("\"caf\\u00e9 \\u20ac\""), Intern("=="), 1, args);
  }));
  EXPECT_EQ(same, qm::kQtrue);
}

// A number from 0 to 255 is an opaque grey, so 128 gives FF808080, while 256 and -1 are taken as
// the whole ARGB value. Arrays are read by length: one element is a grey, two are alpha and grey,
// three are red, green and blue, and from four on the first comes as alpha. Elements are cut to
// whole numbers and to their low byte: 1.9 gives 1 and 258 gives 258 - 256 = 2. nil, an empty
// array and a hash give opaque black.
TEST(RubyValue, ColoursFromNamesNumbersAndArrays) {
  struct Row {
    const char* code;
    DWORD argb;
  } rows[] = {
      {"' red '", 0xFFFF0000},      {"'Transparent'", 0x00FFFFFF}, {"'GREY'", 0xFF000000},
      {":blue", 0xFF0000FF},        {"128", 0xFF808080},           {"256", 0x00000100},
      {"-1", 0xFFFFFFFF},           {"[7]", 0xFF070707},           {"[9, 7]", 0x09070707},
      {"[1, 2, 3]", 0xFF010203},    {"[1, 2, 3, 4, 5]", 0x01020304}, {"[]", 0xFF000000},
      {"nil", 0xFF000000},          {"[1.9, 258, 3]", 0xFF010203}, {"{}", 0xFF000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    // A start value that no row expects, so a conversion that leaves the result alone is noticed.
    DWORD argb = 0x12345678;
    ASSERT_TRUE(OnInterpreter([&] { argb = RubyValueToColor(Eval(row.code)); }));
    EXPECT_EQ(argb, row.argb);
  }
  std::string error;
  int state = 0;
  // Inside an array a text raises TypeError, although RubyValueToInt reads a text without digits
  // as 0.
  ASSERT_TRUE(OnInterpreter([&] { state = qm::test::Protect([] { RubyValueToColor(Eval("['x']")); }, &error); }));
  EXPECT_NE(state, 0);
  EXPECT_EQ(error, "TypeError");
}

TEST(RubyValue, PointsAreClampedAndPointArraysKeepTheirPlaces) {
  CPointF point{-5, -5};
  bool converted = false, single = true;
  CPointF untouched{-5, -5};
  ASSERT_TRUE(OnInterpreter([&] {
    // Coordinates are limited to 1e8 in either direction, so 1e9 comes back as 1e8. A one-element
    // array is no point: the call returns false and leaves its target as it was.
    converted = RubyValueToPoint(point, Eval("[1e9, -1e9]"), 1.0f);
    single = RubyValueToPoint(untouched, Eval("[5]"), 1.0f);
  }));
  EXPECT_TRUE(converted);
  EXPECT_EQ(point, (CPointF{1e8f, -1e8f}));
  EXPECT_FALSE(single);
  EXPECT_EQ(untouched, (CPointF{-5, -5}));

  std::vector<CPointF> list;
  CPointF* points = nullptr;
  size_t count = 99;
  bool none = true;
  CRectF rect;
  ASSERT_TRUE(OnInterpreter([&] {
    // The 7 is no point, but its place is kept as {0, 0}, so later points keep their index and the
    // count is 3.
    count = RubyArrayToPoints(points, Eval("[[1, 2], 7, [3, 4]]"), 1.0f);
    // Unlike the call above, this one refuses the whole array because of the 7, returns false and
    // leaves the list empty.
    none = RubyArrayToPointVector(Eval("[7, [3, 4]]"), list, 1.0f);
    // The last argument scales each number: 1, 2, 3, 4 times 8 gives 8, 16, 24, 32.
    RubyValueToRect(rect, Eval("[1, 2, 3, 4]"), 8.0f);
  }));
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::vector<CPointF>(points, points + count), (std::vector<CPointF>{{1, 2}, {0, 0}, {3, 4}}));
  // RubyArrayToPoints hands over an array that the caller must release with delete[].
  delete[] points;
  EXPECT_FALSE(none);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(rect, (CRectF{8, 16, 24, 32}));
}

TEST(RubyValue, ArraysAppendConvertedElementsOnlyWhenNotEmpty) {
  // The 9 is there beforehand to show that the conversion appends instead of replacing.
  std::vector<float> floats{9};
  std::vector<int> ints;
  std::vector<CString> texts;
  bool emptyTaken = true;
  std::vector<BYTE> bytes;
  ASSERT_TRUE(OnInterpreter([&] {
    RubyArrayToFloatVector(Eval("[1, '2.5', nil]"), floats);
    RubyArrayToIntVector(Eval("[3.7, true]"), ints);
    RubyArrayToStringVector(Eval("[:a, 1]"), texts);
    // An empty array returns false and leaves ints with the 3 and 1 appended by the earlier call.
    emptyTaken = RubyArrayToIntVector(Eval("[]"), ints);
    // The bytes are taken by length, so the zero in the middle stays, whereas the text conversion
    // stops at the first zero.
    bytes = RubyStringToBytes(Eval("\"a\\0\\xff\".b"));
  }));
  EXPECT_EQ(floats, (std::vector<float>{9, 1, 2.5f, 0}));
  EXPECT_EQ(ints, (std::vector<int>{3, 1}));
  EXPECT_EQ(texts, (std::vector<CString>{"a", "1"}));
  EXPECT_FALSE(emptyTaken);
  EXPECT_EQ(bytes, (std::vector<BYTE>{'a', 0, 0xFF}));
}

TEST(RubyValue, ScriptValuesCopyOwnedPartsAndShareBorrowedOnes) {
  CScriptValue midi;
  midi.SetMidi(CMidiMessage::FromShortMessage(0x90, 60, 100));
  CScriptValue copy = midi;
  ASSERT_NE(copy.Midi(), nullptr);
  EXPECT_NE(copy.Midi(), midi.Midi());
  // Clearing the original must not reach the copy, which still has its three bytes. If both held
  // the same message, the next line would read a released one.
  midi.Clear();
  EXPECT_EQ(copy.Midi()->GetLength(), 3u);
  CScriptValue point;
  point.SetPoint({1, 2});
  copy = point;
  EXPECT_NE(copy.Point(), point.Point());
  EXPECT_EQ(*copy.Point(), (CPointF{1, 2}));
  // A value set with SetPointer holds just the address, so this variable has to outlive the values
  // that borrow it.
  DWORD colour = 5;
  CScriptValue borrowed;
  borrowed.SetPointer(CT_COLOUR, &colour);
  copy = borrowed;
  EXPECT_EQ(copy.Pointer(), &colour);
  CScriptValue reference;
  reference.SetPointer(kScriptConnectorReference, nullptr);
  CScriptValue unknown;
  unknown.SetPointer(12, &colour);  // a kind without a script form: the kind alone
  // copy still holds the colour's address from the previous assignment, so the null pointer below
  // also shows that assigning drops the old content.
  copy = unknown;
  EXPECT_EQ(copy.Kind(), 12);
  EXPECT_EQ(copy.Pointer(), nullptr);
}

TEST(RubyValue, InputsAreReadByTheirPinsType) {
  InstallTypeDefRows();
  constexpr int kSourceId = 709, kSinkId = 710;  // descriptors replaced for the test
  struct Row {
    int type;
    int kind;
  } rows[] = {{CT_FLOAT, CT_FLOAT},         {CT_INT, CT_INT},       {CT_BOOLEAN, CT_BOOLEAN},
              {CT_STRING, CT_STRING},       {CT_POINT, CT_POINT},   {CT_FLOATARRAY, CT_FLOATARRAY},
              {CT_TRIGGER, CT_TRIGGER},     {CT_MIDI, 0}};
  // Each row replaces both descriptors before a bench creates instances from them, giving the
  // source one output and the sink one input of the row's type.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type);
    qm::test::MakeTypeDef(kSourceId, {}, {{row.type}});
    qm::test::MakeTypeDef(kSinkId, {row.type}, {});
    qm::test::Bench bench;
    qm::test::ProbeInst* source = bench.Add(kSourceId);
    qm::test::ProbeInst* sink = bench.Add(kSinkId);
    // All fields are filled whatever the row's type is, so reading the wrong one yields a
    // different value instead of a default that might pass.
    source->floatValue = 2.5f;
    source->intValue = -4;
    source->boolValue = true;
    source->stringValue = "text";
    source->pointValue = {3, 4};
    source->floatArray = {1, 2};
    source->hasFloatArray = true;
    qm::test::Connect(bench.module, source, 0, sink, 0);
    CScriptValue value = ScriptValueFromInput(sink->GetInput(0), 1);
    // A MIDI input gives kind 0, the one row in which the kind doesn't follow the pin's type.
    EXPECT_EQ(value.Kind(), row.kind);
    switch (row.type) {
      case CT_FLOAT: EXPECT_EQ(value.Float(), 2.5f); break;
      case CT_INT: EXPECT_EQ(value.Int(), -4); break;
      case CT_BOOLEAN: EXPECT_TRUE(value.Bool()); break;
      case CT_STRING: EXPECT_EQ(value.Text(), CString("text")); break;
      case CT_POINT: EXPECT_EQ(*value.Point(), (CPointF{3, 4})); break;
      case CT_FLOATARRAY: {
        CScriptValue copy = value;  // the array stays valid for as long as a value holds it
        ASSERT_NE(copy.Pointer(), nullptr);
        EXPECT_EQ(*static_cast<const std::vector<float>*>(copy.Pointer()), (std::vector<float>{1, 2}));
        break;
      }
      default: break;
    }
  }
}

TEST(RubyValue, ScriptResultsSetTheValueByTheirKind) {
  struct Row {
    const char* code;
    int kind;  // 99: left as it was
  } rows[] = {{"true", CT_BOOLEAN}, {"false", CT_BOOLEAN}, {"2.5", CT_FLOAT}, {"'x'", CT_STRING},
              {"7", CT_INT},        {"nil", 99},          {"[1]", 99},       {"2**40", 99},
              {"2**64", 99}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    CScriptValue value;
    // Kind 99 is set beforehand to tell "left as it was" from a value that was cleared. nil,
    // arrays and integers beyond 32 bits leave it alone, and they do so without raising, unlike
    // RubyValueToInt.
    value.SetPointer(99, nullptr);
    ASSERT_TRUE(OnInterpreter([&] { ScriptValueFromRubyResult(value, Eval(row.code)); }));
    EXPECT_EQ(value.Kind(), row.kind);
  }
}

TEST(RubyValue, TheCallbackTableListsEveryScriptCallback) {
  const auto& callbacks = GetScriptCallbacks();
  // The exact count and the entries at both ends fix the table's size and order, so adding or
  // moving a callback there means changing these numbers too.
  ASSERT_EQ(callbacks.size(), 33u);
  EXPECT_EQ(callbacks.front().method, CString("draw"));
  EXPECT_EQ(callbacks.front().parameters, CString("i, v"));
  EXPECT_EQ(callbacks.back().parameters, CString("i, x, y, w, h"));
}

}  // namespace
