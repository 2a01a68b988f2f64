// The unit conversions made by their type ids: gain and decibels, frequency, pitch
// and Hz at the engine's sample rate, note names both ways, the sample-rate
// notifications, and the older ids.
#include <cmath>

#include "components/green/allbase/UnitConversions.h"
#include "components/green/allbase/tests/MathsCaseKit.h"

using namespace qm::test;

namespace {

// Build makes components by these numbers, so no test here names a conversion class. A normalised
// frequency reaches 1 at half the sample rate: at 44100, 1 stands for 22050 Hz.
enum Id {
  kFromDecibel = 429, kToDecibel = 371, kFreqToHz = 673, kHzToFreq = 674, kFreqToPitch = 670,
  kPitchToFreq = 669, kHzToPitch = 672, kPitchToHz = 671, kFromNoteName = 681, kToNoteName = 682,
};

class Conversions : public MathsCaseTest {
 protected:
  // Builds a fresh one-input component and reads it under a new stamp. A null component becomes
  // NaN, which lies within no tolerance, so EXPECT_NEAR reports the row instead of the test
  // crashing.
  float Float(int id, float x) {
    CInstAllBase* inst = Build(id, {F(x)}, CT_FLOAT);
    return inst ? inst->R2L_GetFloat(Stamp(), 0) : NAN;
  }
};

TEST_F(Conversions, FloatFunctions) {
  struct Row {
    const char* name;
    int id;
    float x;
    float expected;
    // Zero asks for the exact value; the other rows leave room for float rounding, as -6.0206 dB
    // is only close to a gain of 0.5.
    float tolerance;
  } rows[] = {
      {"pitch 69 is 440 Hz", kPitchToHz, 69, 440, 0},
      {"an octave up", kPitchToHz, 81, 880, 0},
      {"440 Hz is pitch 69", kHzToPitch, 440, 69, 0},
      {"0 Hz", kHzToPitch, 0, 0, 0},
      {"negative Hz", kHzToPitch, -5, 0, 0},
      {"Nyquist in Hz", kFreqToHz, 1, 22050, 0},
      {"Nyquist normalised", kHzToFreq, 22050, 1, 0},
      {"normalised 440 Hz as a pitch", kFreqToPitch, 440.0f / 22050.0f, 69, 1e-4f},
      {"no normalised frequency", kFreqToPitch, 0, 0, 0},
      {"pitch 69 normalised", kPitchToFreq, 69, 440.0f / 22050.0f, 1e-7f},
      {"0 dB", kFromDecibel, 0, 1, 0},
      {"-6.0206 dB", kFromDecibel, -6.0206f, 0.5f, 1e-5f},
      {"unity gain", kToDecibel, 1, 0, 0},
      {"a tenth", kToDecibel, 0.1f, -20, 1e-5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_NEAR(Float(row.id, row.x), row.expected, row.tolerance);
  }
  // Infinity minus infinity is NaN, so this is compared by equality and not by a difference with a
  // tolerance. The NaN below never equals itself and needs isnan.
  EXPECT_EQ(Float(kToDecibel, 0), -INFINITY);
  EXPECT_TRUE(std::isnan(Float(kToDecibel, -1)));
}

TEST_F(Conversions, PointsAndArraysConvertEveryValue) {
  CInstAllBase* toPitch = Build(kHzToPitch, {P(100, 440)}, CT_POINT);
  const CPointF p = toPitch->R2L_GetPoint(Stamp(), 0);
  // 100 Hz lies about 25.65 semitones below 440 Hz, so x ends near 43.35 while y is exactly the
  // reference pitch: the coordinates are converted separately.
  EXPECT_FLOAT_EQ(p.x, 12.0f * std::log2(100.0f / 440.0f) + 69.0f);
  EXPECT_FLOAT_EQ(p.y, 69.0f);
  EXPECT_EQ(Result(Build(kPitchToHz, {PA({{69, 81}})}, CT_POINTARRAY)), "440, 880\r\n");

  // The gain is 10 to the power dB / 20, so 0 gives 1 and -20 gives 0.1.
  CInstAllBase* gain = Build(kFromDecibel, {FA({0, -20})}, CT_FLOATARRAY);
  // Walks from the input pin back to the ValueSource that Build linked, so the value can be
  // changed without a new link or a trigger. The static_cast holds only while the input is fed by
  // such a source.
  ValueSource* source = static_cast<ValueSource*>(gain->GetInput(0)->GetLink(0)->GetSource()->GetOwner());
  const int s = Stamp();
  FloatArrayRef first = gain->R2L_GetFloatArray(s, 0);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (std::vector<float>{1.0f, 0.1f}));
  // The same stamp answers the same array although the input changed.
  source->floatArray = {20};
  EXPECT_EQ(gain->R2L_GetFloatArray(s, 0), first);
  // A new stamp makes the component read its input again: 20 dB is 10^(20/20) = 10.
  EXPECT_EQ(*gain->R2L_GetFloatArray(Stamp(), 0), (std::vector<float>{10.0f}));
  EXPECT_EQ(gain->R2L_GetFloat(s, 0), 0.0f);  // not the output's type
}

TEST_F(Conversions, NoteNamesFromNumbers) {
  // The octave is note / 12 - 1 and the remainder picks the letter: 61 is 5 * 12 + 1, so C# in
  // octave 4. Note 0 falls in octave -1, hence the two dashes in C--1. Numbers outside 0 to 127
  // give an empty name.
  struct Row {
    int note;
    const char* name;
  } rows[] = {{60, "C-4"}, {61, "C#4"}, {0, "C--1"}, {127, "G-9"}, {69, "A-4"}, {128, ""}, {-1, ""}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(FormatNoteName(row.note), row.name);
    EXPECT_EQ(Result(Build(kToNoteName, {I(row.note)}, CT_STRING)), row.name);
  }
  // 200 has no name but keeps its place as an empty line, so names stay aligned with their
  // numbers. 70 is 5 * 12 + 10, hence A#4.
  EXPECT_EQ(Result(Build(kToNoteName, {IA({60, 200, 70})}, CT_STRINGARRAY)), "C-4\r\n\r\nA#4\r\n");
}

TEST_F(Conversions, NumbersFromNoteNames) {
  // Leading blanks and the case of the letter don't matter, and the dash before the octave is
  // optional. An accidental may cross the octave: B#4 is 60 + 11 + 1 = 72, Cb4 is 60 - 1 = 59.
  // Without an octave the bare semitone is the answer, so "A" gives 9. An unknown letter counts as
  // semitone 0, so "x4" gives 60.
  struct Row {
    const char* name;
    int note;
  } rows[] = {{" c4", 60}, {"C-4", 60}, {"Db4", 61}, {"C#4", 61}, {"Bb3", 58}, {"B#4", 72}, {"Cb4", 59},
              {"x4", 60},  {"A", 9},    {"", 0},     {"G-9", 7},  {"\tg8", 115}, {"C--1", 0}, {"a#", 10}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ParseNoteName(row.name), row.note);
    EXPECT_EQ(Result(Build(kFromNoteName, {S(row.name)}, CT_INT)), FormatString("%d", row.note));
  }
  // The round trip stops at 119, which is B-8, because a name in octave 9 reads as its bare
  // semitone: the G-9 row expects 7.
  for (int note = 0; note < 120; ++note) EXPECT_EQ(ParseNoteName(FormatNoteName(note)), note) << note;
  EXPECT_EQ(Result(Build(kFromNoteName, {SA({"C-4", "b"})}, CT_INTARRAY)), "60\r\n11\r\n");
}

TEST_F(Conversions, ASampleRateChangeFiresTheFourSampleRateClassesOnce) {
  std::vector<ProbeInst*> sinks;
  std::vector<CInstAllBase*> insts;
  for (int id : {kFreqToHz, kHzToFreq, kFreqToPitch, kPitchToFreq}) {
    CInstAllBase* inst = Build(id, {F(1)}, CT_FLOAT);
    inst->Attach(nullptr);  // registered again: still told once
    insts.push_back(inst);
    // Watched only after Attach, because Attach fires the output itself and the probe would
    // otherwise start with a count of 1. The index in sinks matches the index in insts.
    sinks.push_back(Watch(inst));
  }
  // Hz to pitch needs no sample rate, so this component must stay silent when the rate changes.
  CInstAllBase* hzToPitch = Build(kHzToPitch, {F(1)}, CT_FLOAT);
  ProbeInst* other = Watch(hzToPitch);
  ASSERT_TRUE(bench->engine->SetSampleRate(48000, false));
  for (ProbeInst* sink : sinks) EXPECT_EQ(sink->Count("trigger"), 1);
  EXPECT_EQ(other->Count("trigger"), 0);
  // Index 0 is kFreqToHz with input 1, so it answers half the new rate.
  EXPECT_EQ(insts[0]->R2L_GetFloat(Stamp(), 0), 24000.0f);
  // Detached, the component hears nothing.
  insts[0]->Detach(nullptr);
  bench->engine->SetSampleRate(44100, false);
  EXPECT_EQ(sinks[0]->Count("trigger"), 1);
  // The component still attached hears the second change as well, which proves that the change was
  // sent and that the silence of the first comes from its Detach.
  EXPECT_EQ(sinks[1]->Count("trigger"), 2);
}

TEST_F(Conversions, AttachFiresTheOutputWithANewStamp) {
  CInstAllBase* inst = Build(kFreqToHz, {F(1)}, CT_FLOAT);
  ProbeInst* sink = Watch(inst);
  // Stamps grow, so a later one tells components that cache per stamp to compute again.
  const int before = Stamp();
  inst->Attach(nullptr);
  ASSERT_EQ(sink->Count("trigger"), 1);
  EXPECT_GT(sink->calls.back().stamp, before);
}

TEST_F(Conversions, WithoutAnEngineTheSampleRateIs44100) {
  Bench offline(false);
  const float at[2] = {0, 0};
  // Made without Build, so the pointer owns the component. It is declared after offline and
  // therefore destroyed before the bench whose module it was given.
  std::unique_ptr<CInst> inst(CreateComponent(kFreqToHz, offline.module, at));
  ASSERT_TRUE(inst);
  inst->GetInput(0)->SetType(CT_FLOAT);
  inst->GetOutput(0)->SetType(CT_FLOAT);
  // An unlinked input reads 0; the rate shows through the reciprocal function.
  EXPECT_EQ(inst->R2L_GetFloat(0, 0), 0.0f);
  std::unique_ptr<CInst> toFreq(CreateComponent(kPitchToFreq, offline.module, at));
  toFreq->GetInput(0)->SetType(CT_FLOAT);
  toFreq->GetOutput(0)->SetType(CT_FLOAT);
  // Pitch 0 is 440 * 2^(-69/12) Hz, divided by half the rate. The factor 2 is folded into the
  // exponent, -69 + 12 = -57, and the result is about 3.708e-4.
  EXPECT_NEAR(toFreq->R2L_GetFloat(0, 0), std::pow(2.0, -57.0 / 12.0) * 440.0 / 44100.0, 1e-9);
}

// Start of a saved record up to the point where a component's own data begins; a test appends that
// data, or nothing, with raw.
Writer RecordHead(int typeId) { return Writer().u16(typeId).u16(1).u16(1).str(""); }

TEST_F(Conversions, OlderIdsLoadAsTheCurrentClassesWithTheirInputFixed) {
  struct Row {
    int olderId;
    int version;
    // Tells whether the record carries a type block. The older id 283 has none at version 169 and
    // is Float through its id; at 170 the block's 23 (FloatArray) replaces that.
    bool withBlock;
    int currentId;
    std::vector<int> types;
  } rows[] = {
      {283, 169, false, kPitchToFreq, {2, 2}},
      {229, 169, false, kToDecibel, {23, 23}},
      {267, 169, false, kFromNoteName, {1, 3}},
      {283, 170, true, kPitchToFreq, {23, 23}},
      {kFromDecibel, 175, true, kFromDecibel, {23, 23}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.olderId);
    Writer w = RecordHead(row.olderId);
    if (row.withBlock) w.raw(TypeBlock({23}, {23}, {0}, {}));
    // Starts at 1 so that the 0 checked below can only come from ReadRecord, which shows that it
    // used up the whole record.
    unsigned long long left = 1;
    std::unique_ptr<CInst> inst = ReadRecord(w.bytes, row.version, bench->module, &left);
    ASSERT_TRUE(inst);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(inst->GetTypeId(), row.currentId);
    EXPECT_EQ(PinTypes(inst.get()), row.types);
    EXPECT_EQ(static_cast<CInstAllBase*>(inst.get())->GetFixedInputs(), (std::vector<int>{0}));
  }
}

}  // namespace
