/*
 * Checks what a reader gets when it pulls a value against the direction of a link. The first group
 * reads outputs directly and pins how the owner's value is converted to the type asked for; the
 * second reads inputs and pins how the answers of several links are combined. Each test registers
 * a pin layout with MakeTypeDef, adds probe components of that layout to a Bench, fills the
 * probes' value fields and calls the R2L getters. A pull at an input goes through its links to the
 * source outputs and from there to the probes owning them, whose asked counter shows which of them
 * were reached.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>

#include "base/RunMode.h"
#include "base/tests/CommaLocale.h"
#include "cmake/MissingDependency.h"
#include "engine/gui/CPaintTool.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/tests/SmallStackThread.h"

using namespace qm::test;

namespace {

// Every test registers its layout before adding components, so an id may stand for different pins
// from test to test: kTypedId is given Float, Trigger, Colour, Midi and String outputs in turn.
constexpr int kTypedId = 760;  // one output whose type a test sets, one Float input
constexpr int kFloatId = 761;  // Float in, Float out
constexpr int kBoolId = 762;   // Boolean in, Boolean out
constexpr int kArrayId = 763;  // FloatArray in, FloatArray out

// One output type, a setter that fills the matching field of the owner, and the four readings
// expected from that single value.
struct Conversion {
  const char* name;
  int type;
  std::function<void(ProbeInst&)> set;
  float asFloat;
  int asInt;
  bool asBool;
  const char* asString;
};

TEST(OutputConversions, Table) {
  MakeTypeDef(kTypedId, {CT_FLOAT}, {{CT_FLOAT}});
  auto text = [](const char* t) { return [t](ProbeInst& p) { p.stringValue = t; }; };
  auto number = [](float v) { return [v](ProbeInst& p) { p.floatValue = v; }; };
  // Text becomes a float and an int by separate parses: "  -3.5e1x" is -35 as a float, but the int
  // parse ends at the point and gives -3. As a boolean, "yes" and "On" are true while "1" is not.
  // Floats lose their fraction toward zero (-2.7 gives -2) unless they lie a hair from the next
  // whole number (2.99999 gives 3, -0.999995 gives -1). Any non-zero float here is true, even
  // -0.4, whose int is 0.
  const Conversion rows[] = {
      {"string yes", CT_STRING, text("yes"), 1.0f, 1, true, "yes"},
      {"string On", CT_STRING, text("On"), 1.0f, 1, true, "On"},
      {"string 12abc", CT_STRING, text("12abc"), 12.0f, 12, false, "12abc"},
      {"string 1", CT_STRING, text("1"), 1.0f, 1, false, "1"},
      {"string with blanks and exponent", CT_STRING, text("  -3.5e1x"), -35.0f, -3, false, "  -3.5e1x"},
      {"string beyond int", CT_STRING, text("99999999999"), 1e11f, INT_MAX, false, "99999999999"},
      {"string not a number", CT_STRING, text("abc"), 0.0f, 0, false, "abc"},
      {"float 2.99999", CT_FLOAT, number(2.99999f), 2.99999f, 3, true, "2.99999"},
      {"float -0.4", CT_FLOAT, number(-0.4f), -0.4f, 0, true, "-0.4"},
      {"float 2.5", CT_FLOAT, number(2.5f), 2.5f, 2, true, "2.5"},
      {"float -2.7", CT_FLOAT, number(-2.7f), -2.7f, -2, true, "-2.7"},
      {"float -0.999995", CT_FLOAT, number(-0.999995f), -0.999995f, -1, true, "-0.999995"},
      {"float above int saturates", CT_FLOAT, number(1e20f), 1e20f, INT_MAX, true, "1e+20"},
      {"float below int saturates", CT_FLOAT, number(-1e20f), -1e20f, INT_MIN, true, "-1e+20"},
      {"int", CT_INT, [](ProbeInst& p) { p.intValue = -7; }, -7.0f, -7, true, "-7"},
      {"boolean", CT_BOOLEAN, [](ProbeInst& p) { p.boolValue = true; }, 1.0f, 1, true, "True"},
      {"float array counts", CT_FLOATARRAY,
       [](ProbeInst& p) {
         // Read as a number, an array gives its element count, here 2, not a sum or its first
         // element. As text, each element is followed by a line break, the last one included.
         p.floatArray = {1.5f, 2};
         // The flag decides whether the probe hands out an array or null; the last row leaves it
         // unset.
         p.hasFloatArray = true;
       },
       2.0f, 2, true, "1.5\r\n2\r\n"},
      {"null float array", CT_FLOATARRAY, [](ProbeInst&) {}, 0.0f, 0, false, ""},
  };
  for (const Conversion& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh bench per row keeps the type and values set by one row out of the next.
    Bench bench;
    ProbeInst* inst = bench.Add(kTypedId);
    CConnectorOut* out = inst->GetOutput(0);
    out->SetType(row.type);
    row.set(*inst);
    EXPECT_FLOAT_EQ(out->R2L_GetFloat(1), row.asFloat);
    EXPECT_EQ(out->R2L_GetInt(1), row.asInt);
    EXPECT_EQ(out->R2L_GetBoolean(1), row.asBool);
    EXPECT_EQ(out->R2L_GetString(1), CString(row.asString));
  }
}

TEST(OutputConversions, NotANumberReadsAsZero) {
  MakeTypeDef(kTypedId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* inst = bench.Add(kTypedId);
  // NaN has no integer counterpart and a plain C++ cast of it is undefined, so the result is
  // pinned separately from the saturating rows of the table.
  inst->floatValue = std::nanf("");
  EXPECT_EQ(inst->GetOutput(0)->R2L_GetInt(1), 0);
}

TEST(OutputConversions, TriggerOutputNeverAsksItsOwner) {
  MakeTypeDef(kTypedId, {CT_FLOAT}, {{CT_TRIGGER}});
  Bench bench;
  ProbeInst* inst = bench.Add(kTypedId);
  CConnectorOut* out = inst->GetOutput(0);
  EXPECT_EQ(out->R2L_GetFloat(1), 0.0f);
  EXPECT_EQ(out->R2L_GetInt(1), 0);
  EXPECT_FALSE(out->R2L_GetBoolean(1));
  EXPECT_EQ(out->R2L_GetPoint(1), CPointF{});
  EXPECT_EQ(out->R2L_GetString(1), CString());
  // The array getters answer null here, not an empty array, so a reader has to test the reference
  // before using it.
  EXPECT_FALSE(out->R2L_GetFloatArray(1));
  EXPECT_FALSE(out->R2L_GetIntArray(1));
  EXPECT_FALSE(out->R2L_GetStringArray(1));
  EXPECT_FALSE(out->R2L_GetPointArray(1));
  EXPECT_EQ(inst->asked, 0);
}

TEST(OutputConversions, ScalarsReadAsOneElementArrays) {
  MakeTypeDef(kTypedId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* inst = bench.Add(kTypedId);
  inst->floatValue = 2.5f;
  CConnectorOut* out = inst->GetOutput(0);
  StringArrayRef strings = out->R2L_GetStringArray(1);
  ASSERT_TRUE(strings);
  EXPECT_EQ(*strings, std::vector<CString>{"2.5"});
  PointArrayRef points = out->R2L_GetPointArray(1);
  ASSERT_TRUE(points);
  // A scalar fills both coordinates of the point.
  EXPECT_EQ(*points, (std::vector<CPointF>{{2.5f, 2.5f}}));
  IntArrayRef ints = out->R2L_GetIntArray(1);
  ASSERT_TRUE(ints);
  EXPECT_EQ(*ints, std::vector<int>{2});
  // A reader that keeps its array sees it unchanged by the next read.
  FloatArrayRef first = out->R2L_GetFloatArray(1);
  inst->floatValue = 9;
  FloatArrayRef second = out->R2L_GetFloatArray(2);
  // If both reads shared one buffer, this would now see 9.
  EXPECT_EQ(*first, std::vector<float>{2.5f});
  EXPECT_EQ(*second, std::vector<float>{9});
}

TEST(OutputConversions, ColourAsPaintTool) {
  MakeTypeDef(kTypedId, {CT_FLOAT}, {{CT_COLOUR}});
  Bench bench;
  ProbeInst* inst = bench.Add(kTypedId);
  // No colour has been set on the probe yet, and the reader still gets a usable tool: an opaque
  // black brush.
  CPaintTool* black = inst->GetOutput(0)->R2L_GetPaintTool(1);
  ASSERT_TRUE(black);
  EXPECT_EQ(black->GetKind(), CPaintTool::Brush);
  EXPECT_EQ(black->GetColour(), 0xFF000000u);
  ARGB colour = 0x80112233;
  // The probe holds only the address, so the local colour has to outlive the read below.
  inst->colour = &colour;
  EXPECT_EQ(inst->GetOutput(0)->R2L_GetPaintTool(2)->GetColour(), 0x80112233u);
}

TEST(OutputConversions, MidiTexts) {
  MakeTypeDef(kTypedId, {CT_FLOAT}, {{CT_MIDI}});
  SetRunMode(RUNMODE_AUTHORING);
  struct Row {
    int status, d1, d2;
    const char* text;
  } rows[] = {
      {0x80, 60, 64, "NOTEOFF note=60 vel=64 ch=1"},  {0x93, 61, 0, "NOTEON note=61 vel=0 ch=4"},
      {0xA0, 62, 5, "ATOUCH note=62 vel=5 ch=1"},     {0xBF, 7, 100, "CC data1=7 data2=100 ch=16"},
      {0xC2, 12, 0, "PROGCHG prog=12 ch=3"},          {0xD0, 33, 0, "CPRESS press=33 ch=1"},
      {0xE1, 0x10, 0x40, "PBEND bend=8208 ch=2"},     {0xF8, 0, 0, ""},
  };
  // The channel shown is the low four bits of the status plus one, so 0x93 is channel 4. Pitch
  // bend joins two 7-bit halves, the second being the high one: 0x40 * 128 + 0x10 = 8208. A
  // note-on with velocity 0 stays NOTEON, and 0xF8 yields no text.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Bench bench;
    ProbeInst* inst = bench.Add(kTypedId);
    inst->GetOutput(0)->L2R_Midi(1, CMidiMessage::FromShortMessage(row.status, row.d1, row.d2));
    EXPECT_EQ(inst->GetOutput(0)->R2L_GetString(2), CString(row.text));
  }
  // An output that no message has passed through reads as empty text.
  Bench bench;
  EXPECT_EQ(bench.Add(kTypedId)->GetOutput(0)->R2L_GetString(1), CString());
}

TEST(OutputConversions, NumbersFromTextIgnoreTheProcessLocale) {
  MakeTypeDef(kTypedId, {CT_FLOAT}, {{CT_STRING}});
  Bench bench;
  ProbeInst* inst = bench.Add(kTypedId);
  inst->stringValue = "2.5";
  CommaLocale comma;
  if (!comma.Active()) QM_MISSING << "no locale with a decimal comma could be made";
  // This is the read that tells: a parse following the comma locale would stop at the point and
  // give 2, whereas the int below is 2 either way.
  EXPECT_FLOAT_EQ(inst->GetOutput(0)->R2L_GetFloat(1), 2.5f);
  EXPECT_EQ(inst->GetOutput(0)->R2L_GetInt(1), 2);
}

// ---- combining links at an input ----

TEST(InputPulls, ScalarsCombineOverLinks) {
  MakeTypeDef(kFloatId, {CT_FLOAT}, {{CT_FLOAT}});
  Bench bench;
  ProbeInst* a = bench.Add(kFloatId);
  ProbeInst* b = bench.Add(kFloatId);
  ProbeInst* sink = bench.Add(kFloatId);
  CConnectorIn* in = sink->GetInput(0);
  // Without links an input reads as zero or empty text.
  EXPECT_EQ(in->R2L_GetFloat(1), 0.0f);
  EXPECT_EQ(in->R2L_GetString(1), CString());
  bench.Link(a, 0, sink, 0, false);
  bench.Link(b, 0, sink, 0, false);
  a->floatValue = 1.5f;
  b->floatValue = 2.25f;
  EXPECT_FLOAT_EQ(in->R2L_GetFloat(1), 3.75f);
  // Texts are joined in link order with nothing between them: "1.5" then "2.25".
  EXPECT_EQ(in->R2L_GetString(1), CString("1.52.25"));
  EXPECT_EQ(in->R2L_GetPoint(1), (CPointF{3.75f, 3.75f}));
  a->GetOutput(0)->SetType(CT_INT);
  b->GetOutput(0)->SetType(CT_INT);
  // Int outputs have to be added as ints: a sum taken through float would saturate at INT_MAX
  // instead of wrapping.
  a->intValue = INT_MAX;
  b->intValue = 1;
  EXPECT_EQ(in->R2L_GetInt(1), INT_MIN);  // wraps, as 32-bit sums do
}

TEST(InputPulls, BooleanStopsAtTheFirstTrueLink) {
  MakeTypeDef(kBoolId, {CT_BOOLEAN}, {{CT_BOOLEAN}});
  Bench bench;
  ProbeInst* sink = bench.Add(kBoolId);
  ProbeInst* sources[3];
  for (ProbeInst*& s : sources) {
    s = bench.Add(kBoolId);
    bench.Link(s, 0, sink, 0, false);
  }
  // The first source stays false so the pull must move past it. The third is true as well, so only
  // its asked count can show that the pull stopped at the second.
  sources[1]->boolValue = sources[2]->boolValue = true;
  EXPECT_TRUE(sink->GetInput(0)->R2L_GetBoolean(1));
  EXPECT_EQ(sources[0]->asked, 1);
  EXPECT_EQ(sources[1]->asked, 1);
  EXPECT_EQ(sources[2]->asked, 0);
}

TEST(InputPulls, ArraysCombineElementByElement) {
  MakeTypeDef(kArrayId, {CT_FLOATARRAY}, {{CT_FLOATARRAY}});
  Bench bench;
  ProbeInst* a = bench.Add(kArrayId);
  ProbeInst* b = bench.Add(kArrayId);
  ProbeInst* sink = bench.Add(kArrayId);
  a->floatArray = {1, 2, 3};
  b->floatArray = {10};
  a->hasFloatArray = b->hasFloatArray = true;
  bench.Link(a, 0, sink, 0, false);
  CConnectorIn* in = sink->GetInput(0);
  // One link: the source's own array.
  EXPECT_EQ(in->R2L_GetFloatArray(1).get(), &a->floatArray);
  bench.Link(b, 0, sink, 0, false);
  FloatArrayRef sum = in->R2L_GetFloatArray(2);
  ASSERT_TRUE(sum);
  // The shorter array adds only to the elements it has: 1 + 10, then 2 and 3 unchanged.
  EXPECT_EQ(*sum, (std::vector<float>{11, 2, 3}));

  // A combined array stays as its reader got it; the next read takes a fresh one.
  b->floatArray = {100, 100, 100, 100};
  // The result is as long as the longest array, so the fourth element comes from b alone.
  FloatArrayRef next = in->R2L_GetFloatArray(3);
  EXPECT_EQ(*sum, (std::vector<float>{11, 2, 3}));
  EXPECT_EQ(*next, (std::vector<float>{101, 102, 103, 100}));
  // Once no reader holds it the buffer is reused.
  const std::vector<float>* buffer = next.get();
  // buffer is a bare address used for comparison only; keeping a FloatArrayRef instead would count
  // as a reader and prevent the reuse.
  sum.reset();
  next.reset();
  EXPECT_EQ(in->R2L_GetFloatArray(4).get(), buffer);

  // A null array takes no part.
  b->hasFloatArray = false;
  EXPECT_EQ(*in->R2L_GetFloatArray(5), (std::vector<float>{1, 2, 3}));
}

TEST(InputPulls, CombinedArraysReadOnTwoThreadsStayWhole) {
  MakeTypeDef(kArrayId, {CT_FLOATARRAY}, {{CT_FLOATARRAY}});
  Bench bench;
  ProbeInst* a = bench.Add(kArrayId);
  ProbeInst* b = bench.Add(kArrayId);
  ProbeInst* sink = bench.Add(kArrayId);
  a->floatArray.assign(64, 1.0f);
  b->floatArray.assign(64, 2.0f);
  a->hasFloatArray = b->hasFloatArray = true;
  bench.Link(a, 0, sink, 0, false);
  bench.Link(b, 0, sink, 0, false);
  CConnectorIn* in = sink->GetInput(0);
  std::atomic<int> bad{0};
  // Both threads pull from the same input, so they compete for its reusable buffer. Each copies
  // what it got and compares the held array with that copy 50 times: a write by the other thread
  // into an array still being read shows up as a difference.
  auto reader = [&] {
    for (int i = 0; i < 2000; ++i) {
      FloatArrayRef sum = in->R2L_GetFloatArray(i);
      std::vector<float> seen = *sum;
      for (int k = 0; k < 50; ++k)
        if (*sum != seen) ++bad;
      if (seen != std::vector<float>(64, 3.0f)) ++bad;
    }
  };
  std::thread t1(reader), t2(reader);
  t1.join();
  t2.join();
  EXPECT_EQ(bad, 0);
}

TEST(InputPulls, FirstLinkReadsAndSourceType) {
  MakeTypeDef(kTypedId, {CT_COLOUR}, {{CT_COLOUR}});
  Bench bench;
  ProbeInst* a = bench.Add(kTypedId);
  ProbeInst* b = bench.Add(kTypedId);
  ProbeInst* sink = bench.Add(kTypedId);
  ARGB ca = 1, cb = 2;
  a->colour = &ca;
  b->colour = &cb;
  EXPECT_EQ(sink->GetInput(0)->R2L_GetColor(1), nullptr);
  EXPECT_EQ(sink->GetInput(0)->GetLinkedSourceType(), 0);
  bench.Link(a, 0, sink, 0, false);
  bench.Link(b, 0, sink, 0, false);
  // Colours are not combined: the first link's pointer comes back as it is, and the second source
  // is never asked.
  EXPECT_EQ(sink->GetInput(0)->R2L_GetColor(1), &ca);
  EXPECT_EQ(sink->GetInput(0)->GetLinkedSourceType(), CT_COLOUR);
  EXPECT_EQ(b->asked, 0);
}

// Hands on what its input's one link brings, as a chain of routing components does.
class PassOnInst : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // The stamp is passed on unchanged, and the call nests one level deeper until it reaches the
  // plain ProbeInst at the head of the chain.
  ARGB* R2L_GetColor(int stamp, int) override { return GetInput(0)->R2L_GetColor(stamp); }
  IntArrayRef R2L_GetIntArray(int stamp, int) override { return GetInput(0)->R2L_GetIntArray(stamp); }
};

// A pull through single links nests one call per component in series: a chain far
// longer than a small thread stack holds still answers, on a thread of 1 MB.
TEST(InputPulls, SingleLinkChainLongerThanTheThreadsStack) {
  constexpr int kColourChainId = 764, kArrayChainId = 765;
#if defined(__SANITIZE_THREAD__)
  // The race checker keeps at most 65535 frames of a stack; 12 000 links still take
  // several times the thread's stack.
  constexpr int kComponents = 12000;
#else
  // 1 MB shared among 20000 components leaves about 52 bytes for each, too little for the nested
  // calls a component needs.
  constexpr int kComponents = 20000;
#endif
  MakeTypeDef(kColourChainId, {CT_COLOUR}, {{CT_COLOUR}});
  MakeTypeDef(kArrayChainId, {CT_INTARRAY}, {{CT_INTARRAY}});
  for (const int typeId : {kColourChainId, kArrayChainId}) {
    SCOPED_TRACE(typeId);
    Bench bench;
    ProbeInst* source = bench.Add(typeId);
    ARGB colour = 0xFF102030;
    source->colour = &colour;
    source->intArray = {4, 5, 6};
    source->hasIntArray = true;
    CInst* last = source;
    for (int i = 0; i < kComponents; ++i) {
      ProbeInst* next = bench.Add<PassOnInst>(typeId);
      bench.Link(last, 0, next, 0, false);
      last = next;
    }
    ARGB* got = nullptr;
    std::vector<int> values;
    // Only the pull runs on the small stack; the chain is built and the results are checked
    // outside it.
    ASSERT_TRUE(RunWithStackOf(size_t{1} << 20, [&] {
      if (typeId == kColourChainId) {
        got = last->GetInput(0)->R2L_GetColor(1);
      } else if (IntArrayRef a = last->GetInput(0)->R2L_GetIntArray(1)) {
        // A null array leaves values empty, which then fails the comparison with {4, 5, 6}.
        values = *a;
      }
    }));
    if (typeId == kColourChainId)
      EXPECT_EQ(got, &colour);
    else
      EXPECT_EQ(values, (std::vector<int>{4, 5, 6}));
  }
}

}  // namespace
