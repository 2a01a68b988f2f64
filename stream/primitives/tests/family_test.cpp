// Every primitive of these families assembles its template without error, each
// key once, and a component made without an engine carries no code.
#include <gtest/gtest.h>

#include "asm/CCompiledCode.h"
#include "stream/primitives/Filters.h"
#include "stream/primitives/MidiAndMemory.h"
#include "stream/primitives/PhaseAndPitch.h"
#include "stream/primitives/Wavetables.h"
#include "stream/primitives/tests/PrimitiveTestKit.h"

using namespace qm::test;

namespace {

using Factory = CInst* (*)(int, CInstCustom*, const float*);
// The id stands beside the factory because one factory can serve more than one id:
// CInstStreamOscSaw::Create is listed with 27 and with 72, and the id reaches it as an argument.
struct Row {
  const char* name;
  int id;
  Factory create;
};
// Both tests walk this table, so a new row is checked with and without an engine. Two rows carry
// ids that the instance does not keep once an engine is present: 72 comes back as 27 and 534 as
// 535.
const Row kRows[] = {
    {"Sin1", 42, &CInstStreamSin1::Create}, {"Cos1", 43, &CInstStreamCos1::Create},
    {"Tan1", 44, &CInstStreamTan1::Create}, {"Sin1Double", 1145, &CInstStreamSin1Double::Create},
    {"Cos1Double", 1146, &CInstStreamCos1Double::Create}, {"Tan1Double", 1147, &CInstStreamTan1Double::Create},
    {"OscSine", 33, &CInstStreamOscSine::Create}, {"OscSineDouble", 1148, &CInstStreamOscSineDouble::Create},
    {"Ramp", 32, &CInstStreamRamp::Create}, {"Counter", 343, &CInstStreamCounter::Create},
    {"CounterDouble", 1144, &CInstStreamCounterDouble::Create}, {"Impulse", 36, &CInstStreamImpulse::Create},
    {"PitchToFreq", 35, &CInstStreamPitchToFreq::Create},
    {"PitchToFreqDouble", 1151, &CInstStreamPitchToFreqDouble::Create},
    {"OscSaw", 27, &CInstStreamOscSaw::Create}, {"OscSaw legacy 72", 72, &CInstStreamOscSaw::Create},
    {"OscSawDouble", 1149, &CInstStreamOscSawDouble::Create}, {"OscTriangle", 165, &CInstStreamOscTriangle::Create},
    {"OscTriangleDouble", 1150, &CInstStreamOscTriangleDouble::Create},
    {"TableRead", 1184, &CInstStreamTableRead::Create}, {"Biquad", 40, &CInstStreamBiquad::Create},
    {"BiquadDouble", 1157, &CInstStreamBiquadDouble::Create}, {"BiquadCoefs", 41, &CInstStreamBiquadCoefs::Create},
    {"BiquadCoefsDouble", 1158, &CInstStreamBiquadCoefsDouble::Create}, {"Delay", 77, &CInstStreamDelay::Create},
    {"DelayDouble", 1141, &CInstStreamDelayDouble::Create}, {"DelaySample", 30, &CInstStreamDelaySample::Create},
    {"DelaySampleDouble", 1143, &CInstStreamDelaySampleDouble::Create},
    {"Dezip legacy 534", 534, &CInstStreamDezip::Create}, {"Glide", 533, &CInstStreamGlide::Create},
    {"FloatDezip", 594, &CInstStreamFloatDezip::Create}, {"Envelope", 481, &CInstStreamEnvelope::Create},
    {"MidiAftertouch", 1187, &CInstStreamMidiAftertouch::Create},
    {"MidiPitchBend", 1188, &CInstStreamMidiPitchBend::Create}, {"MidiCC", 1186, &CInstStreamMidiCC::Create},
    {"FloatArrayRead", 1129, &CInstStreamFloatArrayRead::Create}, {"WaveRead", 451, &CInstStreamWaveRead::Create},
    {"WaveReadHop", 532, &CInstStreamWaveReadHop::Create},
    {"WaveArrayRead", 1183, &CInstStreamWaveArrayRead::Create},
    {"WaveWriteMono", 355, &CInstStreamWaveWriteMono::Create},
    {"WaveWriteStereo", 345, &CInstStreamWaveWriteStereo::Create},
};

TEST(PrimitiveFamily, EveryTemplateAssemblesAndLegacyIdsBecomeCurrent) {
  PrimitiveRig rig;
  const float at[2] = {0, 0};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    CInst* inst = r.create(r.id, rig.bench.module, at);
    ASSERT_NE(inst, nullptr);
    // The instance goes into the module's contents before its code is examined, and nothing in
    // this loop deletes it. The test without an engine keeps its instances out of the module and
    // deletes them itself.
    rig.bench.module->GetContents()->AddComponent(inst);
    // Create returns the general CInst, while the code is reached through the stream base, so the
    // cast has to succeed first. The ASSERTs end the test at the first null because the lines
    // after them dereference these pointers.
    auto* stream = dynamic_cast<CInstStreamBase*>(inst);
    ASSERT_NE(stream, nullptr);
    ASSERT_NE(stream->GetCode(), nullptr);
    EXPECT_EQ(stream->GetCode()->m_error, 0);
    if (r.id == 72) {
      EXPECT_EQ(inst->GetTypeId(), 27);
    }
    if (r.id == 534) {
      EXPECT_EQ(inst->GetTypeId(), 535);
    }
  }
}

TEST(PrimitiveFamily, WithoutAnEngineThereIsNoCode) {
  Bench loose(false);
  const float at[2] = {0, 0};
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    // The instance is not added to the module here, so the unique_ptr owns it and frees it at the
    // end of each pass, before loose is destroyed.
    std::unique_ptr<CInst> inst(r.create(r.id, loose.module, at));
    EXPECT_EQ(dynamic_cast<CInstStreamBase*>(inst.get())->GetCode(), nullptr);
  }
}

}  // namespace
