// Poly sections driven the whole way: MIDI into notes, notes into the voices of a
// voice list, voices into the lanes of four-voice processes, the section's shared
// code run from the main process by its end points, and the voices folded back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstring>
#include <vector>

#include "asm/CVar.h"
#include "asm/CodeCache.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeDefRows.h"
#include "components/media/midi/CInstMidiToNotes.h"
#include "components/media/midi/VoiceComponents.h"
#include "engine/CMidiMessage.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CPlayState.h"
#include "platform/msgbox.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/poly/CInstVoicesToPoly.h"
#include "stream/poly/PolyEndPoints.h"
#include "stream/primitives/Filters.h"
#include "stream/primitives/PhaseAndPitch.h"
#include "engine/tests/CountingAllocator.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

constexpr int kMidiSourceId = 1190;
constexpr int kPolyFilterId = 1191;  // Stream in, Stream out
constexpr int kMonoSourceId = 1192;  // Stream out
constexpr int kEnvelopeId = 1193;    // Stream in, Stream out
constexpr int kPairId = 1194;        // two Stream ins, Stream out
constexpr int kIntSourceId = 1195;   // Int out

class MidiSource : public CInst {
 public:
  MidiSource(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  void Send(int status, int data1, int data2) {
    GetOutput(0)->L2R_Midi(NextStamp(), CMidiMessage::FromShortMessage(status, data1, data2));
  }
};

// A voice envelope of the test: its stage variable lives in the voice layout.
class TestEnvelope : public TemplateStream, public IPolyEnvelope {
 public:
  TestEnvelope(CInstCustom* parent, const float* at)
      : TemplateStream(kEnvelopeId, parent, at, "test.envelope",
                       "streamin in0; streamout out0; float stage = 1, fast = 0; movaps xmm0,in0; movaps out0,xmm0;") {}
  void R2L_InitSound(int stamp, CInitVariableList* list, int out) override {
    TemplateStream::R2L_InitSound(stamp, list, out);
    if (list) list->AddEnvelope(this);
  }
  const CPolyEnvelopeRecord* GetEnvelopeRecord() override {
    if (!GetCode()) return nullptr;
    record.stageOffset = GetCode()->FindVariable("stage")->GetOffset();
    record.fastReleaseOffset = GetCode()->FindVariable("fast")->GetOffset();
    return &record;
  }
  CPolyEnvelopeRecord record;
};

// out = (pitch - 60) / 4 for each voice.
const char* kPitchText =
    "streamin in0; streamout out0; float base = 60, scale = 0.25; movaps xmm0,in0; subps xmm0,base; "
    "mulps xmm0,scale; movaps out0,xmm0;";

struct PolyBench {
  PolyBench() {
    MakeTypeDef(kMidiSourceId, {}, {{CT_MIDI}});
    MakeTypeDef(kPolyFilterId, {CT_STREAM}, {{CT_STREAM}});
    MakeTypeDef(kMonoSourceId, {}, {{CT_STREAM}});
    MakeTypeDef(kEnvelopeId, {CT_STREAM}, {{CT_STREAM}});
    b.Output(1);
    midi = Add<MidiSource>(kMidiSourceId);
    toNotes = Make<CInstMidiToNotes>(694);
    voices = Make<CInstVoices>(696);
    feeder = Make<CInstVoicesAddNotes>(695);
    section = Make<CInstVoicesToPoly>(704);
    Link(midi, 0, toNotes, 0);
    Link(voices, 0, feeder, 0);
    Link(toNotes, 0, feeder, 1);
    Link(feeder, 0, section, 0);
    // As a loaded schematic is initialised.
    for (CInst* c : std::initializer_list<CInst*>{toNotes, voices, feeder, section}) c->Initialise();
  }
  template <class T>
  T* Add(int id) {
    const float at[2] = {0, 0};
    auto* inst = new T((uint16_t)id, b.bench.module, at);
    b.bench.module->GetContents()->AddComponent(inst);
    return inst;
  }
  template <class T>
  T* Make(int id) {
    const float at[2] = {0, 0};
    auto* inst = static_cast<T*>(T::Create(id, b.bench.module, at));
    b.bench.module->GetContents()->AddComponent(inst);
    return inst;
  }
  CLink* Link(CInst* from, int out, CInst* to, int in) { return b.bench.Link(from, out, to, in); }
  // Section output 1 (pitch) through the pitch template into an end point of the type.
  template <class T = CInstStreamPolyToMono>
  T* EndPoint(int typeId = 8, CInst* source = nullptr) {
    if (!source) {
      source = AddTemplate(b.bench, kPolyFilterId, "test.pitch", kPitchText);
      Link(section, 1, source, 0);
    }
    T* end = Make<T>(typeId);
    Link(source, 0, end, 0);
    return end;
  }
  void NoteOn(int pitch, int velocity = 100) { midi->Send(0x90, pitch, velocity); }
  void NoteOff(int pitch) { midi->Send(0x80, pitch, 0); }
  std::vector<float> Render(int count) {
    std::vector<std::vector<float>> in, out(1, std::vector<float>((size_t)count, -1.0f));
    b.Block(in, out, 0, count, 1);
    return out[0];
  }
  const std::vector<CPolyVoiceProcess*>& Processes() { return section->GetProcessList().GetProcesses(); }
  float Lane(const CPolyVoiceProcess* p, int offset, int lane) { return LaneOf(p->m_data.GetData(), offset, lane); }
  uint32_t Bits(const CPolyVoiceProcess* p, int offset, int lane) {
    uint32_t u;
    std::memcpy(&u, p->m_data.GetData() + offset + 4 * lane, 4);
    return u;
  }
  const BYTE* MainBlock() { return b.output->GetSoundProcess()->GetData(); }

  PluginBench b;
  MidiSource* midi;
  CInstMidiToNotes* toNotes;
  CInstVoices* voices;
  CInstVoicesAddNotes* feeder;
  CInstVoicesToPoly* section;
};

TEST(PolySection, FiveNotesFillOneProcessAndStartASecond) {
  PolyBench p;
  auto* end = p.EndPoint();
  p.Link(end, 0, p.b.output, 0);
  p.b.Rebuild();
  ASSERT_EQ(p.section->GetEndPoints().size(), 1u);
  EXPECT_EQ(p.section->GetProcessList().GetPoolSize(), 8u);  // 32 voices: eight processes wait
  p.NoteOn(69);
  ASSERT_EQ(p.Processes().size(), 1u);
  const CPolyVoiceProcess* first = p.Processes()[0];
  EXPECT_EQ(first->m_index, 0);
  EXPECT_FLOAT_EQ(p.Lane(first, kVoiceFrequencyOffset, 0), 880.0f / 44100.0f);
  for (int lane = 1; lane < 4; ++lane) {
    SCOPED_TRACE(lane);
    EXPECT_EQ(p.Lane(first, kVoiceChannelIdOffset, lane), (float)lane);
    EXPECT_EQ(p.Lane(first, kVoicePitchOffset, lane), 0.0f);
    EXPECT_EQ(p.Bits(first, kVoiceMaskOffset, lane), 0u);
  }
  EXPECT_EQ(p.Bits(first, kVoiceMaskOffset, 0), 0xFFFFFFFFu);
  EXPECT_EQ(p.Bits(first, kVoiceGateOffset, 0), 0xFFFFFFFFu);
  EXPECT_EQ(p.Lane(first, kVoiceTriggerOffset, 0), 1.0f);
  EXPECT_EQ(p.Bits(first, kVoiceIsPolyOffset, 3), 0xFFFFFFFFu);
  for (int pitch : {70, 71, 72, 73}) p.NoteOn(pitch);
  ASSERT_EQ(p.Processes().size(), 2u);
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(p.Lane(first, kVoicePitchOffset, lane), 69.0f + lane);
  EXPECT_EQ(p.Processes()[1]->m_index, 1);
  EXPECT_EQ(p.Lane(p.Processes()[1], kVoiceChannelIdOffset, 0), 4.0f);
  EXPECT_EQ(p.Lane(p.Processes()[1], kVoicePitchOffset, 0), 73.0f);
  // Voice ids and note ids as floats.
  EXPECT_GT(p.Lane(first, kVoiceIdOffset, 0), 0.0f);
  EXPECT_GT(p.Lane(first, kVoiceNoteIdOffset, 0), 0.0f);
}

TEST(PolySection, FrequencyRatioFollowsTheSampleRate) {
  PolyBench p;
  p.b.Engine()->SetSampleRate(48000.0f, true);
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  p.NoteOn(69);
  ASSERT_EQ(p.Processes().size(), 1u);
  EXPECT_FLOAT_EQ(p.Lane(p.Processes()[0], kVoiceFrequencyOffset, 0), 880.0f / 48000.0f);
}

TEST(PolySection, DumpListsTheProcessesAndTheirLanes) {
  PolyBench p;
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  EXPECT_EQ(p.section->R2L_GetString(0, 0), "No Sound Processes");
  p.NoteOn(60, 127);
  const CString dump = p.section->R2L_GetString(0, 0);
  const CString zeros = "0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00,0.00 ";
  CString expected = "Sound Processes = 1\r\n\r\n***** Process 1 : Notes = 1 ****\r\n\r\n";
  expected += "Channel 1 pitch=60.00 velocity=1.00 note=On tags=" + zeros + "chanId=0 channel=Used \r\n";
  for (int j = 2; j <= 4; ++j)
    expected += FormatString("Channel %d pitch=0.00 velocity=0.00 note=Off tags=", j) + zeros +
                FormatString("chanId=%d channel=Free \r\n", j - 1);
  EXPECT_EQ(dump, expected);
}

TEST(PolySection, ProcessIndexOfAnEmptiedProcessIsTakenAgain) {
  PolyBench p;
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  for (int pitch = 40; pitch < 52; ++pitch) p.NoteOn(pitch);
  ASSERT_EQ(p.Processes().size(), 3u);
  for (int pitch = 44; pitch < 48; ++pitch) p.NoteOff(pitch);
  p.Render(1);  // block end: released lanes without envelope end, process 1 empties
  ASSERT_EQ(p.Processes().size(), 2u);
  EXPECT_EQ(p.Processes()[1]->m_index, 2);
  for (int pitch = 60; pitch < 64; ++pitch) p.NoteOn(pitch);
  ASSERT_EQ(p.Processes().size(), 3u);
  EXPECT_EQ(p.Processes()[2]->m_index, 1);
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(p.Lane(p.Processes()[2], kVoiceChannelIdOffset, lane), 4.0f + lane);
}

TEST(PolySection, ReleasedLaneWithoutEnvelopeEndsAtTheBlockEndAndItsVoiceIsFreed) {
  PolyBench p;
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  p.NoteOn(64);
  p.NoteOn(65);
  const CPolyVoiceProcess* proc = p.Processes().at(0);
  CQmVoice* voice = proc->m_voices[0];
  ASSERT_NE(voice, nullptr);
  EXPECT_EQ(voice->procs, 1);
  p.NoteOff(64);
  EXPECT_EQ(p.Bits(proc, kVoiceGateOffset, 0), 0u);
  EXPECT_EQ(p.Bits(proc, kVoiceMaskOffset, 0), 0xFFFFFFFFu);  // still sounding until the block ends
  p.Render(4);
  EXPECT_EQ(p.Bits(proc, kVoiceMaskOffset, 0), 0u);
  EXPECT_EQ(proc->m_voices[0], nullptr);  // the list freed the voice, its event emptied the lane
  EXPECT_EQ(voice->noteId, 0u);
  EXPECT_EQ(voice->procs, 0);
  p.NoteOff(65);
  p.Render(1);
  EXPECT_TRUE(p.Processes().empty());
  EXPECT_EQ(p.section->GetProcessList().GetPoolSize(), 8u);
}

TEST(PolySection, HoldingEnvelopeKeepsTheVoiceUntilItsStageEnds) {
  PolyBench p;
  const float at[2] = {0, 0};
  auto* env = new TestEnvelope(p.b.bench.module, at);
  p.b.bench.module->GetContents()->AddComponent(env);
  p.Link(p.section, 1, env, 0);
  env->record.holdsVoice = true;
  p.Link(p.EndPoint<CInstStreamPolyToMono>(8, env), 0, p.b.output, 0);
  p.b.Rebuild();
  ASSERT_EQ(p.section->GetProcessList().GetEnvelopes().size(), 1u);
  p.NoteOn(60);
  const CPolyVoiceProcess* proc = p.Processes().at(0);
  const int stage = env->record.stageOffset;
  EXPECT_EQ(p.Lane(proc, stage, 0), 1.0f);
  // Released before its first sample: the stage stays at 1.0 until the block end.
  p.NoteOff(60);
  EXPECT_EQ(p.Lane(proc, stage, 0), 1.0f);
  p.section->ReleaseFinishedVoices();
  EXPECT_EQ(p.Lane(proc, stage, 0), 4.0f);
  EXPECT_NE(proc->m_voices[0], nullptr);  // held: below 4.5
  std::memcpy(proc->m_data.GetData() + stage, &(const float&)4.5f, 4);
  p.section->ReleaseFinishedVoices();
  EXPECT_TRUE(p.Processes().empty());
}

// The optimised voice code passes a block by while the voice block holds the block's
// key (kHeldValid, see asm/CodeCache.h); the block's other inputs are the slots as the
// build left them (a wave kept from the voice's frequency likewise). Whatever the
// engine writes into a voice block's slots, the header's included, clears both; a
// write of the bits that are already there leaves them.
TEST(PolySection, EngineWritesToAVoiceBlockForgetItsHeldUpdate) {
  struct Row {
    const char* name;
    float stageBefore;  // the envelope's stage in lane 0 before the write
    std::function<void(PolyBench&, int stage)> write;
    bool kept;
  };
  const Row rows[] = {
      {"a value set in every process", 2.0f,
       [](PolyBench& p, int stage) { p.section->SetValueInAllProcesses(stage, 3.0f); }, false},
      {"a voice starting in another lane of the process", 2.0f, [](PolyBench& p, int) { p.NoteOn(61); }, false},
      {"a released voice's stage moved on", 2.0f, [](PolyBench& p, int) { p.NoteOff(60); }, false},
      {"the voices' state applied again as it is", 2.0f, [](PolyBench& p, int) { p.section->AllocateVoices(); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PolyBench p;
    const float at[2] = {0, 0};
    auto* env = new TestEnvelope(p.b.bench.module, at);
    p.b.bench.module->GetContents()->AddComponent(env);
    p.Link(p.section, 1, env, 0);
    p.Link(p.EndPoint<CInstStreamPolyToMono>(8, env), 0, p.b.output, 0);
    p.b.Rebuild();
    p.NoteOn(60);
    ASSERT_EQ(p.Processes().size(), 1u);
    BYTE* block = p.Processes()[0]->m_data.GetData();
    const int stage = env->record.stageOffset;
    ASSERT_GE(stage, kVoiceHeaderSize);
    std::memcpy(block + stage, &row.stageBefore, 4);
    block[kHeldValid] = 1;
    row.write(p, stage);
    EXPECT_EQ(block[kHeldValid] == 1, row.kept);
  }
}

// The voice envelope of the primitives: a released voice lives on while the envelope
// holds it and its "finished" input is off, and ends at the first check after that
// input turns on; an envelope that does not hold lets it end at once.
TEST(PolySection, VoiceEnvelopeKeepsAReleasedVoiceUntilItIsFinished) {
  for (const bool hold : {true, false}) {
    SCOPED_TRACE(hold ? "holding" : "not holding");
    PolyBench p;
    MakeTypeDef(kIntSourceId, {}, {{CT_BOOLEAN}});
    auto* finished = AddTemplate(p.b.bench, kPolyFilterId, "test.finished",
                                 "streamin in0; streamout out0; float fin = 0; movaps xmm0,fin; movaps out0,xmm0;");
    p.Link(p.section, 1, finished, 0);
    auto* env = p.Make<CInstStreamEnvelope>(481);
    p.Link(finished, 0, env, 0);
    auto* holds = p.b.bench.Add<ProbeInst>(kIntSourceId);
    holds->boolValue = hold;
    p.Link(holds, 0, env, 1);
    env->L2R_TriggerId(p.b.Engine()->NextStamp(), 1);
    p.Link(p.EndPoint<CInstStreamPolyToMono>(8, env), 0, p.b.output, 0);
    p.b.Rebuild();
    ASSERT_EQ(p.section->GetProcessList().GetEnvelopes().size(), 1u);
    p.NoteOn(60);
    p.Render(4);
    p.NoteOff(60);
    p.section->ReleaseFinishedVoices();
    p.Render(4);
    p.section->ReleaseFinishedVoices();
    if (!hold) {
      EXPECT_TRUE(p.Processes().empty());
      continue;
    }
    ASSERT_EQ(p.Processes().size(), 1u);
    const CPolyVoiceProcess* proc = p.Processes()[0];
    EXPECT_NE(proc->m_voices[0], nullptr);
    EXPECT_EQ(p.Lane(proc, env->GetEnvelopeRecord()->stageOffset, 0), 4.0f);
    const uint32_t on = 0xffffffffu;
    const int fin = finished->GetCode()->FindVariable("fin")->GetOffset();
    std::memcpy(proc->m_data.GetData() + fin, &on, 4);
    p.Render(1);
    p.section->ReleaseFinishedVoices();
    EXPECT_TRUE(p.Processes().empty());
  }
}

// Two processes running the same delay code must not meet in one ring: each voice
// hears its own input back, never a neighbour's.
TEST(PolySection, EightVoicesThroughOneDelayEachHearTheirOwnSignal) {
  PolyBench p;
  auto* pitch = AddTemplate(p.b.bench, kPolyFilterId, "test.pitch", kPitchText);
  p.Link(p.section, 1, pitch, 0);
  auto* delay = p.Make<CInstStreamDelay>(77);
  p.Link(pitch, 0, delay, 0);
  p.Link(p.EndPoint<CInstStreamPolyToMono>(8, delay), 0, p.b.output, 0);
  p.b.Rebuild();
  for (int n = 0; n < 8; ++n) p.NoteOn(61 + n);
  ASSERT_EQ(p.Processes().size(), 2u);
  p.Render(64);
  const int slot = delay->R2L_GetOffset(0, 0);
  std::vector<BYTE*> rings;
  for (const CPolyVoiceProcess* proc : p.Processes()) {
    ASSERT_EQ(proc->m_memories.size(), 1u);
    rings.push_back(proc->m_memories[0].data);
    for (int lane = 0; lane < 4; ++lane) {
      const int note = 61 + 4 * proc->m_index + lane;
      EXPECT_EQ(p.Lane(proc, slot, lane), (float)(note - 60) / 4) << "process " << proc->m_index << " lane " << lane;
    }
  }
  EXPECT_NE(rings[0], rings[1]);
}

// A counter inside the section counts once per sample in every voice process, not
// once per process in a cell they share.
TEST(PolySection, EightVoicesEachCountTheirOwnSamples) {
  PolyBench p;
  auto* counter = p.Make<CInstStreamCounter>(343);
  MakeTypeDef(kPairId, {CT_STREAM, CT_STREAM}, {{CT_STREAM}});
  auto* pair = AddTemplate(p.b.bench, kPairId, "test.second",
                           "streamin in0; streamin in1; streamout out0; movaps xmm0,in1; movaps out0,xmm0;");
  p.Link(p.section, 1, pair, 0);
  p.Link(counter, 0, pair, 1);
  p.Link(p.EndPoint<CInstStreamPolyToMono>(8, pair), 0, p.b.output, 0);
  p.b.Rebuild();
  for (int n = 0; n < 8; ++n) p.NoteOn(61 + n);
  ASSERT_EQ(p.Processes().size(), 2u);
  p.Render(10);
  const int slot = pair->R2L_GetOffset(0, 0);
  for (const CPolyVoiceProcess* proc : p.Processes())
    for (int lane = 0; lane < 4; ++lane)
      EXPECT_EQ(p.Lane(proc, slot, lane), 9.0f) << "process " << proc->m_index << " lane " << lane;
}

// A reset reaches every voice process at its next hop, not only the one that runs
// first after it.
TEST(PolySection, DezipResetJumpsEveryVoiceToItsTarget) {
  PolyBench p;
  auto* pitch = AddTemplate(p.b.bench, kPolyFilterId, "test.pitch", kPitchText);
  p.Link(p.section, 1, pitch, 0);
  auto* dezip = p.Make<CInstStreamDezip>(535);
  p.Link(pitch, 0, dezip, 0);
  p.Link(p.EndPoint<CInstStreamPolyToMono>(8, dezip), 0, p.b.output, 0);
  dezip->Initialise();  // an unlinked time ramps over 40 ms
  p.b.Rebuild();
  for (int n = 0; n < 8; ++n) p.NoteOn(61 + n);
  ASSERT_EQ(p.Processes().size(), 2u);
  p.Render(64);  // a new voice starts at its target
  // Every voice's target rises by one, which would ramp over 40 ms.
  const int base = pitch->GetCode()->FindVariable("base")->GetOffset();
  for (CPolyVoiceProcess* proc : p.Processes())
    for (int lane = 0; lane < 4; ++lane) {
      const float lower = 56.0f;
      std::memcpy(proc->m_data.GetData() + base + 4 * lane, &lower, 4);
    }
  dezip->L2R_TriggerId(p.b.Engine()->NextStamp(), 2);
  p.Render(128);
  const int slot = dezip->R2L_GetOffset(0, 0);
  for (const CPolyVoiceProcess* proc : p.Processes())
    for (int lane = 0; lane < 4; ++lane) {
      const int note = 61 + 4 * proc->m_index + lane;
      EXPECT_EQ(p.Lane(proc, slot, lane), (float)(note - 56) / 4) << "process " << proc->m_index << " lane " << lane;
    }
}

TEST(PolySection, EndPointsFoldTheVoices) {
  struct Row {
    const char* name;
    int typeId;
    std::vector<int> pitches;
    float expect[4];
  };
  const Row rows[] = {
      {"sum into mono", 8, {61, 62, 59}, {0.5f, 0.5f, 0.5f, 0.5f}},
      {"sum packed", 1173, {61, 62, 59}, {0.25f, 0.5f, -0.25f, 0.0f}},
      {"max of one lane", 1113, {48}, {-3.0f, -3.0f, -3.0f, -3.0f}},
      {"min of one lane", 1112, {72}, {3.0f, 3.0f, 3.0f, 3.0f}},
      {"max packed", 1175, {61, 62}, {0.25f, 0.5f, -INFINITY, -INFINITY}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PolyBench p;
    CInst* end = nullptr;
    if (row.typeId == 1113 || row.typeId == 1175) end = p.EndPoint<CInstStreamPolyToMonoMax>(row.typeId);
    else if (row.typeId == 1112) end = p.EndPoint<CInstStreamPolyToMonoMin>(row.typeId);
    else end = p.EndPoint<CInstStreamPolyToMono>(row.typeId);
    p.Link(end, 0, p.b.output, 0);
    p.b.Rebuild();
    for (int pitch : row.pitches) p.NoteOn(pitch);
    p.Render(1);
    const int slot = end->R2L_GetOffset(0, 0);
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(LaneOf(p.MainBlock(), slot, lane), row.expect[lane]) << lane;
  }
}

TEST(PolySection, EndPointWithoutVoicesGivesItsResetValue) {
  PolyBench p;
  auto* end = p.EndPoint<CInstStreamPolyToMonoMax>(1113);
  p.Link(end, 0, p.b.output, 0);
  p.b.Rebuild();
  p.Render(1);
  EXPECT_EQ(LaneOf(p.MainBlock(), end->R2L_GetOffset(0, 0), 0), -INFINITY);
}

TEST(PolySection, HopSizeBecomesAPowerOfTwoPeriod) {
  struct Row {
    int hop, mask;
  };
  for (const Row& row : {Row{5, 7}, Row{1, 1}, Row{0, 0}, Row{-3, 0}, Row{10000, 4095}, Row{4, 3}}) {
    SCOPED_TRACE(row.hop);
    PolyBench p;
    MakeTypeDef(kIntSourceId, {}, {{CT_INT}});
    auto* hop = p.EndPoint<CInstStreamPolyToMonoHop>(1165);
    auto* size = p.b.bench.Add<ProbeInst>(kIntSourceId);
    size->intValue = row.hop;
    p.Link(size, 0, hop, 1);
    hop->L2R_TriggerId(p.b.Engine()->NextStamp(), 1);
    EXPECT_EQ(hop->GetHopMask(), row.mask);
  }
}

TEST(PolySection, SelectionPicksOneProcessByRoundedPosition) {
  struct Row {
    float select;
    float expect;
  };
  for (const Row& row : {Row{0.6f, 0.75f}, Row{1.6f, 0.0f}, Row{-1.0f, 0.0f}, Row{0.2f, 0.25f}}) {
    SCOPED_TRACE(row.select);
    PolyBench p;
    auto* sel = p.EndPoint<CInstStreamPolyToMonoSelective>(1177);
    auto* pos = AddTemplate(p.b.bench, kMonoSourceId, "test.select",
                            "streamout out0; __const p_v; mov rax,p_v; movaps xmm0,[rax]; movaps out0,xmm0;");
    alignas(16) float value[4] = {row.select, row.select, row.select, row.select};
    pos->PatchSymbol("p_v", value);
    p.Link(pos, 0, sel, 1);
    p.Link(sel, 0, p.b.output, 0);
    p.b.Rebuild();
    for (int pitch = 61; pitch < 66; ++pitch) p.NoteOn(pitch);  // 0.25 ... 1.25; the fifth in process 2
    ASSERT_EQ(p.Processes().size(), 2u);
    // The selection's own code runs after the end point's: it is read a sample late.
    p.Render(2);
    const int slot = sel->R2L_GetOffset(0, 0);
    // The second process holds one voice (pitch 65 → 1.25) in lane 0.
    const float lane0 = row.expect == 0.75f ? 1.25f : row.expect;
    EXPECT_EQ(LaneOf(p.MainBlock(), slot, 0), lane0);
  }
}

TEST(PolySection, VoiceFieldsPointAtTheHeader) {
  PolyBench p;
  auto* tag = p.Make<CInstStreamPolyTag>(693);
  MakeTypeDef(kIntSourceId, {}, {{CT_INT}});
  auto* n = p.b.bench.Add<ProbeInst>(kIntSourceId);
  p.Link(n, 0, tag, 0);
  for (auto [value, offset] : {std::pair{20, 4576}, std::pair{-1, 4336}, std::pair{3, 4384}}) {
    n->intValue = value;
    tag->L2R_TriggerId(p.b.Engine()->NextStamp(), 0);
    EXPECT_EQ(tag->R2L_GetOffset(0, 0), offset) << value;
  }
  EXPECT_EQ(p.Make<CInstStreamPolyChannelId>(697)->R2L_GetOffset(0, 0), 4288);
  EXPECT_EQ(p.Make<CInstStreamPolyNoteId>(699)->R2L_GetOffset(0, 0), 4320);
  EXPECT_EQ(p.Make<CInstStreamPolyVoiceId>(698)->R2L_GetOffset(0, 0), 4304);
}

TEST(PolySection, BuildWithoutActiveEndPointHoldsTheBareFrame) {
  PlainSoundCode plain;
  PolyBench p;
  auto* end = p.EndPoint();  // its output feeds nothing
  (void)end;
  EXPECT_EQ(p.section->GetInfoText(), "No compiled yet");
  p.b.Rebuild();
  EXPECT_TRUE(p.section->GetEndPoints().empty());
  EXPECT_EQ(p.section->GetDataSize(), 12864);
  EXPECT_EQ(p.section->GetProcessList().GetPoolSize(), 8u);
  EXPECT_EQ(p.section->GetProcessList().GetTemplate().GetSize(), 12864);
  EXPECT_EQ(p.section->GetMainBuffer().Size(), CInstVoicesToPoly::GetFrameSize());
  EXPECT_TRUE(p.section->IsInitEmpty());
  EXPECT_NE(p.section->GetInfoText(), "No compiled yet");
}

TEST(PolySection, OnlyTheFirstEndPointOfAPassCallsTheVoices) {
  PlainSoundCode plain;
  PolyBench p;
  auto* source = AddTemplate(p.b.bench, kPolyFilterId, "test.pitch", kPitchText);
  p.Link(p.section, 1, source, 0);
  auto* a = p.EndPoint<CInstStreamPolyToMono>(8, source);
  auto* b = p.EndPoint<CInstStreamPolyToMono>(8, source);
  p.Link(a, 0, p.b.output, 0);
  p.Link(b, 0, p.b.output, 0);
  p.b.Rebuild();
  ASSERT_EQ(p.section->GetEndPoints().size(), 2u);
  EXPECT_TRUE((a->GetCodeCell() != nullptr) != (b->GetCodeCell() != nullptr));
  // The shared template's code is emitted once, inside the first end point's stages.
  const size_t frame = CInstVoicesToPoly::GetFrameSize();
  EXPECT_EQ(p.section->GetMainBuffer().Size(), frame + (size_t)source->GetCode()->GetStageSize(1));
  p.NoteOn(62);
  p.Render(1);
  EXPECT_EQ(LaneOf(p.MainBlock(), a->R2L_GetOffset(0, 0), 0), 0.5f);
  EXPECT_EQ(LaneOf(p.MainBlock(), b->R2L_GetOffset(0, 0), 0), 0.5f);
  // Handing out: once per pass.
  const int pass = p.b.Engine()->NextStamp();
  EXPECT_EQ(p.section->HandOutCode(pass), p.section->GetMainBuffer().Data());
  EXPECT_EQ(p.section->HandOutCode(pass), nullptr);
  EXPECT_EQ(p.section->HandOutCode(pass), nullptr);
  EXPECT_EQ(p.section->HandOutCode(pass + 1), p.section->GetMainBuffer().Data());
}

TEST(PolySection, RepeatedRecompileDoesNothingAndRebuildKeepsTheVoices) {
  PolyBench p;
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  p.NoteOn(62);
  const CPolyVoiceProcess* proc = p.Processes().at(0);
  const int size = p.section->GetDataSize();
  const int pass = p.b.Engine()->GetStampCounter() - 1;
  (void)pass;
  const int stamp = p.b.Engine()->NextStamp();
  p.section->Rebuild(stamp);
  EXPECT_EQ(p.section->GetDataSize(), size);
  ASSERT_EQ(p.Processes().size(), 1u);
  EXPECT_EQ(p.Processes()[0], proc);
  EXPECT_EQ(p.Lane(proc, kVoicePitchOffset, 0), 62.0f);
  const BYTE* code = p.section->GetMainBuffer().Data();
  p.section->Recompile(stamp);  // the same pass: nothing
  EXPECT_EQ(p.section->GetMainBuffer().Data(), code);
  EXPECT_EQ(p.Processes().size(), 1u);
}

TEST(PolySection, OversizedSectionCodeLeavesABareReturn) {
  qm::MessageBoxRecorder boxes;
  PolyBench p;
  CInst* previous = AddTemplate(p.b.bench, kPolyFilterId, "test.pitch", kPitchText);
  p.Link(p.section, 1, previous, 0);
  for (int i = 0; i < 40; ++i) {
    CInst* next = AddTemplate(p.b.bench, kPolyFilterId, "test.pitch", kPitchText);
    p.Link(previous, 0, next, 0);
    previous = next;
  }
  p.Link(p.EndPoint<CInstStreamPolyToMono>(8, previous), 0, p.b.output, 0);
  // Room for the main process, not for the section.
  p.b.Rebuild();
  const size_t full = p.section->GetMainBuffer().Size();
  ASSERT_GT(full, 600u);
  SetCodeBuildLimit(600);
  p.b.Engine()->RecompileSound();
  SetCodeBuildLimit(0);
  ASSERT_GE(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], GetCodeSizeMessage(kMsgPolyCodeTooLarge));
  ASSERT_EQ(p.section->GetMainBuffer().Size(), 1u);
  EXPECT_EQ(p.section->GetMainBuffer().Data()[0], 0xC3);
}

TEST(PolySection, MonoStreamReachesTheVoicesOneSampleLate) {
  PolyBench p;
  auto* counter = AddTemplate(p.b.bench, kMonoSourceId, "test.counter",
                              "streamout out0; cvtsi2ss xmm0,ecx; shufps xmm0,xmm0,0; movaps out0,xmm0;");
  auto* bridge = p.Make<CInstStreamMonoToPoly>(1167);
  p.Link(counter, 0, bridge, 0);
  // The section reaches the end point through a voice component that reads the bridge.
  MakeTypeDef(kPairId, {CT_STREAM, CT_STREAM}, {{CT_STREAM}});
  auto* pair = AddTemplate(p.b.bench, kPairId, "test.second", "streamin in0; streamin in1; streamout out0; "
                                                                "movaps xmm0,in1; movaps out0,xmm0;");
  p.Link(p.section, 1, pair, 0);
  p.Link(bridge, 0, pair, 1);
  auto* end = p.EndPoint<CInstStreamPolyToMono>(1173, pair);
  p.Link(end, 0, p.b.output, 0);
  p.b.Rebuild();
  for (int pitch = 60; pitch < 64; ++pitch) p.NoteOn(pitch);
  p.Render(1);
  // Before the mono side stored anything: silence in every lane (a made-up value here
  // reached the voices of notes held before the first block as a full attack step).
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(LaneOf(p.MainBlock(), end->R2L_GetOffset(0, 0), lane), 0.0f) << lane;
  p.Render(2);
  // Sample 1 reads what sample 0 stored, sample 2 what sample 1 stored.
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(LaneOf(p.MainBlock(), end->R2L_GetOffset(0, 0), lane), 1.0f);
}

}  // namespace

namespace {

constexpr int kValueId = 1196;     // Float out
constexpr int kSettingsId = 1197;  // Int out, Boolean out

TEST(PolySectionValues, GreenValueReachesEveryVoiceAndTheMainProcess) {
  PolyBench p;
  MakeTypeDef(kValueId, {}, {{CT_FLOAT}});
  MakeTypeDef(kPairId, {CT_STREAM, CT_STREAM}, {{CT_STREAM}});
  auto* value = p.b.bench.Add<ProbeInst>(kValueId);
  value->floatValue = 0.25f;
  auto* pair = AddTemplate(p.b.bench, kPairId, "test.second",
                           "streamin in0; streamin in1; streamout out0; movaps xmm0,in1; movaps out0,xmm0;");
  p.Link(p.section, 1, pair, 0);
  p.Link(value, 0, pair, 1);
  auto* end = p.EndPoint<CInstStreamPolyToMono>(1173, pair);
  auto* main = AddTemplate(p.b.bench, kPolyFilterId, "test.copy",
                           "streamin in0; streamout out0; movaps xmm0,in0; movaps out0,xmm0;");
  p.Link(value, 0, main, 0);
  p.Link(end, 0, p.b.output, 0);
  p.Link(main, 0, p.b.output, 0);
  p.b.Rebuild();
  p.NoteOn(60);
  p.Render(1);
  const int endSlot = end->R2L_GetOffset(0, 0), mainSlot = main->R2L_GetOffset(0, 0);
  EXPECT_EQ(LaneOf(p.MainBlock(), endSlot, 0), 0.25f);
  EXPECT_EQ(LaneOf(p.MainBlock(), mainSlot, 2), 0.25f);
  value->floatValue = 0.75f;
  value->GetOutput(0)->L2R_TriggerId(p.b.Engine()->NextStamp());
  p.Render(1);
  EXPECT_EQ(LaneOf(p.MainBlock(), endSlot, 0), 0.75f);
  EXPECT_EQ(LaneOf(p.MainBlock(), mainSlot, 2), 0.75f);
  // A process taken from the pool afterwards starts from the template, which has it.
  for (int pitch = 61; pitch < 65; ++pitch) p.NoteOn(pitch);
  ASSERT_EQ(p.Processes().size(), 2u);
  const int voiceRead = pair->GetInputOffsets().at(1);
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(p.Lane(p.Processes()[1], voiceRead, lane), 0.75f);
  EXPECT_EQ(LaneOf(p.section->GetProcessList().GetTemplate().GetData(), voiceRead, 0), 0.75f);
}

// Each voice counts its own samples in a double; starting a neighbour in the same
// process must not touch it.
TEST(PolySectionValues, NewVoiceLeavesItsNeighboursDoubleStateAlone) {
  PolyBench p;
  auto* counter = AddTemplate(p.b.bench, kPolyFilterId, "test.dcount",
                              "streamin in0; streamout out0; double acc = 0, step = 1; stage0; xorpd xmm0,xmm0; "
                              "movapd acc,xmm0; movapd acc[2],xmm0; stage2; movapd xmm0,acc; addpd xmm0,step; movapd acc,xmm0; "
                              "movapd xmm1,acc[2]; addpd xmm1,step; movapd acc[2],xmm1; movaps xmm0,in0; "
                              "movaps out0,xmm0;");
  ASSERT_EQ(counter->GetCode()->m_error, 0);
  p.Link(p.section, 1, counter, 0);
  p.Link(p.EndPoint<CInstStreamPolyToMono>(8, counter), 0, p.b.output, 0);
  p.b.Rebuild();
  ASSERT_FALSE(p.section->IsInitEmpty());
  const int acc = counter->GetCode()->FindVariable("acc")->GetOffset();
  p.NoteOn(60);
  p.Render(3);
  const CPolyVoiceProcess* proc = p.Processes().at(0);
  auto lane = [&](int l) {
    double d;
    std::memcpy(&d, proc->m_data.GetData() + acc + 8 * l, 8);
    return d;
  };
  EXPECT_EQ(lane(0), 3.0);
  p.NoteOn(62);
  EXPECT_EQ(lane(0), 3.0);
  EXPECT_EQ(lane(1), 0.0);
  p.Render(2);
  EXPECT_EQ(lane(0), 5.0);
  EXPECT_EQ(lane(1), 2.0);
  p.NoteOn(64);
  p.NoteOn(65);
  EXPECT_EQ(lane(0), 5.0);
  EXPECT_EQ(lane(1), 2.0);
}

}  // namespace

extern "C" void qm_test_enter_with_sentinels(const void* entry, intptr_t counter, void* block, uint64_t* results);

namespace {

TEST(PolySectionValues, CallersRegistersSurviveTheVoiceCalls) {
  PolyBench p;
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  p.NoteOn(60);
  p.NoteOn(61);
  const void* entry = p.b.output->GetMainBuffer().Data();
  uint64_t results[9] = {};
  qm_test_enter_with_sentinels(entry, 5, p.b.output->GetSoundProcess()->GetData(), results);
  EXPECT_EQ(results[0], 0x1111111111111111u);
  EXPECT_EQ(results[1], 5u);
  EXPECT_EQ(results[3], 0x1212121212121212u);
  EXPECT_EQ(results[4], 0x1313131313131313u);
  EXPECT_EQ(results[5], 0x1414141414141414u);  // rdi among them
  EXPECT_EQ(results[6], 0x1515151515151515u);
}

TEST(PolySectionVoices, WaitingNoteRetriggersInTheOldLane) {
  PolyBench p;
  MakeTypeDef(kSettingsId, {}, {{CT_INT}, {CT_BOOLEAN}});
  auto* settings = p.b.bench.Add<ProbeInst>(kSettingsId);
  settings->intValue = 1;
  p.Link(settings, 0, p.voices, 0);
  p.Link(settings, 1, p.voices, 2);
  p.voices->Initialise();
  ASSERT_EQ(p.voices->GetList().GetVoices().size(), 1u);
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  p.NoteOn(60);
  p.NoteOn(62);  // takes the only voice; 60 waits on its stack
  const CPolyVoiceProcess* proc = p.Processes().at(0);
  EXPECT_EQ(p.Lane(proc, kVoicePitchOffset, 0), 62.0f);
  p.NoteOff(62);  // released; the waiting note comes back only when the release ends
  settings->boolValue = true;
  p.Render(1);
  ASSERT_EQ(p.Processes().size(), 1u);
  EXPECT_EQ(p.Processes()[0], proc);
  EXPECT_EQ(p.Lane(proc, kVoicePitchOffset, 0), 60.0f);
  EXPECT_EQ(p.Lane(proc, kVoiceTriggerOffset, 0), 1.0f);
  EXPECT_EQ(p.Bits(proc, kVoiceGateOffset, 0), 0xFFFFFFFFu);
}

TEST(PolySectionVoices, RemovingTheCallingEndPointHandsTheCodeToTheOther) {
  PolyBench p;
  auto* source = AddTemplate(p.b.bench, kPolyFilterId, "test.pitch", kPitchText);
  p.Link(p.section, 1, source, 0);
  auto* a = p.EndPoint<CInstStreamPolyToMono>(8, source);
  auto* b = p.EndPoint<CInstStreamPolyToMono>(8, source);
  p.Link(a, 0, p.b.output, 0);
  p.Link(b, 0, p.b.output, 0);
  p.b.Rebuild();
  auto* caller = a->GetCodeCell() ? a : b;
  auto* other = caller == a ? b : a;
  p.b.bench.module->GetContents()->RemoveComponent(caller);
  delete caller;
  p.b.Engine()->BeginBulkChange(true, false, false);
  p.b.Engine()->EndBulkChange(true, false, false, false);
  EXPECT_EQ(p.section->GetEndPoints().size(), 1u);
  EXPECT_NE(other->GetCodeCell(), nullptr);
  p.NoteOn(62);
  p.Render(1);
  EXPECT_EQ(LaneOf(p.MainBlock(), other->R2L_GetOffset(0, 0), 0), 0.5f);
}

}  // namespace

namespace {

TEST(PolySectionVoices, HopCollectsOnMultiplesOfItsPeriod) {
  PolyBench p;
  auto* count = AddTemplate(p.b.bench, kPolyFilterId, "test.vcount",
                            "streamin in0; streamout out0; float one = 1, acc = 0; movaps xmm0,acc; "
                            "addps xmm0,one; movaps acc,xmm0; movaps out0,xmm0;");
  p.Link(p.section, 1, count, 0);
  auto* hop = p.EndPoint<CInstStreamPolyToMonoHop>(1165, count);
  MakeTypeDef(kSettingsId, {}, {{CT_INT}, {CT_BOOLEAN}});
  auto* size = p.b.bench.Add<ProbeInst>(kSettingsId);
  size->intValue = 5;
  p.Link(size, 0, hop, 1);
  hop->L2R_TriggerId(p.b.Engine()->NextStamp(), 1);
  p.Link(hop, 0, p.b.output, 0);
  p.b.Rebuild();
  p.NoteOn(60);
  const std::vector<float> out = p.Render(20);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(out[(size_t)k], (float)((k & ~7) + 1)) << k;
}

TEST(PolySectionVoices, VoiceFieldsReadZeroInTheMainProcess) {
  PolyBench p;
  auto* id = p.Make<CInstStreamPolyChannelId>(697);
  auto* copy = AddTemplate(p.b.bench, kPolyFilterId, "test.copy",
                           "streamin in0; streamout out0; movaps xmm0,in0; movaps out0,xmm0;");
  p.Link(id, 0, copy, 0);
  p.Link(copy, 0, p.b.output, 0);
  p.b.Rebuild();
  EXPECT_EQ(copy->GetInputOffsets().at(0), kVoiceChannelIdOffset);
  const std::vector<float> out = p.Render(2);
  EXPECT_EQ(out, std::vector<float>(2, 0.0f));
}

}  // namespace

namespace {

// Notes come and go on the audio thread: lanes, processes from the pool, the block
// end's releases and the voice calls take no memory from the allocator.
TEST(PolySectionVoices, NotesAndBlocksAllocateNothingOnceBuilt) {
  PolyBench p;
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  auto round = [&] {
    for (int pitch = 50; pitch < 62; ++pitch) p.NoteOn(pitch);
    p.Render(16);
    for (int pitch = 50; pitch < 62; ++pitch) p.NoteOff(pitch);
    p.Render(16);
  };
  round();  // the note and voice lists find their sizes
  ASSERT_TRUE(p.Processes().empty());
  std::vector<std::vector<float>> in, out(1, std::vector<float>(16, 0.0f));
  std::vector<float*> outputs{out[0].data()};
  size_t calls = 0;
  {
    qm::test::CCountAllocations count;
    for (int pitch = 50; pitch < 62; ++pitch) p.NoteOn(pitch);
    p.b.Engine()->ProcessBlock(nullptr, outputs.data(), 0, 16, 1);
    for (int pitch = 50; pitch < 62; ++pitch) p.NoteOff(pitch);
    p.b.Engine()->ProcessBlock(nullptr, outputs.data(), 0, 16, 1);
    calls = count.Calls();
  }
  EXPECT_EQ(calls, 0u);
  EXPECT_TRUE(p.Processes().empty());
}

// Issue 98: the pool kept at most sixteen processes when voices ended, so the next
// chord of a section with more voices made the rest anew on the audio thread.
TEST(PolySectionVoices, EveryChordOfAllVoicesTakesItsProcessesFromThePool) {
  PolyBench p;
  MakeTypeDef(kSettingsId, {}, {{CT_INT}, {CT_BOOLEAN}});
  auto* settings = p.b.bench.Add<ProbeInst>(kSettingsId);
  settings->intValue = 128;
  p.Link(settings, 0, p.voices, 0);
  p.voices->Initialise();
  ASSERT_EQ(p.voices->GetList().GetVoices().size(), 128u);
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  EXPECT_EQ(p.section->GetProcessList().GetPoolSize(), 32u);
  std::vector<float> out(16, 0.0f);
  float* outputs[] = {out.data()};
  size_t processes = 0;
  auto chord = [&] {
    for (int pitch = 0; pitch < 128; ++pitch) p.NoteOn(pitch);
    p.b.Engine()->ProcessBlock(nullptr, outputs, 0, 16, 1);
    processes = p.Processes().size();
    for (int pitch = 0; pitch < 128; ++pitch) p.NoteOff(pitch);
    p.b.Engine()->ProcessBlock(nullptr, outputs, 0, 16, 1);
  };
  chord();  // the note and voice lists find their sizes
  ASSERT_EQ(processes, 32u);
  ASSERT_TRUE(p.Processes().empty());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    size_t calls = 0;
    {
      qm::test::CCountAllocations count;
      chord();
      calls = count.Calls();
    }
    EXPECT_EQ(calls, 0u);
    EXPECT_EQ(processes, 32u);
    EXPECT_EQ(p.section->GetProcessList().GetRefusedVoices(), 0);
  }
}

// Issue 121: the pool was filled only when the section was built, so a voice count
// raised afterwards (a knob, an automated parameter) left the new voices without a
// process: their notes were refused and, let go, they stayed released for good. The
// voice list now tells the section where the count is raised, before any note.
TEST(PolySectionVoices, RaisedVoiceCountFindsItsProcessesAndItsVoicesEnd) {
  PolyBench p;
  MakeTypeDef(kSettingsId, {}, {{CT_INT}, {CT_BOOLEAN}});
  auto* count = p.b.bench.Add<ProbeInst>(kSettingsId);
  count->intValue = 4;
  p.Link(count, 0, p.voices, 0);
  p.voices->Initialise();
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  EXPECT_EQ(p.section->GetProcessList().GetPoolSize(), 4u);
  count->intValue = 32;
  count->GetOutput(0)->L2R_TriggerId(p.b.Engine()->NextStamp());
  ASSERT_EQ(p.voices->GetList().GetVoices().size(), 32u);
  EXPECT_GE(p.section->GetProcessList().GetPoolSize(), 8u) << "the processes wait before the notes come";
  std::vector<float> out(16, 0.0f);
  float* outputs[] = {out.data()};
  auto block = [&] { p.b.Engine()->ProcessBlock(nullptr, outputs, 0, 16, 1); };
  for (int pitch = 40; pitch < 72; ++pitch) p.NoteOn(pitch);
  block();
  int sounding = 0;
  for (const CPolyVoiceProcess* process : p.Processes())
    for (int lane = 0; lane < 4; ++lane) sounding += p.Bits(process, kVoiceMaskOffset, lane) == 0xFFFFFFFFu;
  EXPECT_EQ(sounding, 32);
  EXPECT_EQ(p.section->GetProcessList().GetRefusedVoices(), 0);
  for (int pitch = 40; pitch < 72; ++pitch) p.NoteOff(pitch);
  block();
  block();
  int holding = 0;
  for (const CQmVoice* v : p.voices->GetList().GetVoices()) holding += v->noteId != 0;
  EXPECT_EQ(holding, 0) << "voices still holding a note after every key is up";
  EXPECT_TRUE(p.Processes().empty());
}

// Issue 121: a lane's frequency ratio was written only when its voice took it, so a
// note held across a change of the sample rate (a host's 48 to 96 kHz) played an
// octave up. The section follows the rate: the held note keeps its pitch.
TEST(PolySectionVoices, HeldNoteKeepsItsPitchAcrossASampleRateChange) {
  PolyBench p;
  p.b.Engine()->SetSampleRate(48000.0f, true);
  p.Link(p.EndPoint(), 0, p.b.output, 0);
  p.b.Rebuild();
  p.NoteOn(57);
  ASSERT_EQ(p.Processes().size(), 1u);
  // The ratio is the frequency over half the sample rate.
  auto hertz = [&] { return p.Lane(p.Processes()[0], kVoiceFrequencyOffset, 0) * p.b.Engine()->GetSampleRate() / 2; };
  EXPECT_NEAR(hertz(), 220.0f, 0.5f);
  for (float rate : {96000.0f, 44100.0f}) {
    SCOPED_TRACE(rate);
    p.b.Engine()->SetSampleRate(rate, false);
    p.Render(16);
    ASSERT_EQ(p.Processes().size(), 1u);
    EXPECT_NEAR(hertz(), 220.0f, 0.5f);
  }
}

// An all sound off (a host's CC 120 or transport stop, on its audio thread) freed every
// voice process, the pooled ones too, and only a rebuild refilled the pool: no note
// sounded again. The processes now go back to the pool, nothing is freed, and the
// next notes sound, after a stop as after a second one.
TEST(PolySectionVoices, AllSoundOffFreesNothingAndTheNextNotesSound) {
  PolyBench p;
  auto* end = p.EndPoint();
  p.Link(end, 0, p.b.output, 0);
  p.b.Rebuild();
  const int slot = end->R2L_GetOffset(0, 0);
  std::vector<float> out(16, 0.0f);
  float* outputs[] = {out.data()};
  auto block = [&] { p.b.Engine()->ProcessBlock(nullptr, outputs, 0, 16, 1); };
  for (int pitch = 50; pitch < 62; ++pitch) p.NoteOn(pitch);  // the note and voice lists find their sizes
  block();
  for (int pitch = 50; pitch < 62; ++pitch) p.NoteOff(pitch);
  block();
  const size_t pool = p.section->GetProcessList().GetPoolSize();
  CPlayState* state = p.b.Engine()->GetPlayState();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int pitch : {64, 68, 70, 72, 74}) p.NoteOn(pitch);  // two processes
    block();
    ASSERT_EQ(p.Processes().size(), 2u);
    size_t calls = 0;
    {
      qm::test::CCountAllocations count;
      EXPECT_TRUE(p.b.Engine()->AllSoundOff());
      calls = count.Calls();
    }
    EXPECT_EQ(calls, 0u) << "the all sound off allocated or freed";
    EXPECT_TRUE(p.Processes().empty());
    EXPECT_EQ(p.section->GetProcessList().GetPoolSize(), pool);
    block();
    for (int pitch : {64, 68, 70, 72, 74}) p.NoteOff(pitch);
    block();
    // The next note takes a process from the pool and sounds: (66 - 60) / 4.
    p.NoteOn(66);
    ASSERT_EQ(p.Processes().size(), 1u);
    p.Render(1);
    EXPECT_EQ(LaneOf(p.MainBlock(), slot, 0), 1.5f);
    p.NoteOff(66);
    block();
    EXPECT_EQ(p.section->GetProcessList().GetRefusedVoices(), 0);
    // A transport that starts and stops again lets the next all sound off through.
    if (state) {
      state->SetPlaying(true);
      state->SetPlaying(false);
    }
  }
}

}  // namespace

namespace {

TEST(PolySectionVoices, OversizedInitCodeLeavesABareReturnAndTheVoicesRun) {
  qm::MessageBoxRecorder boxes;
  PolyBench p;
  const char* text =
      "streamin in0; streamout out0; float keep = 0; stage0; movaps xmm0,keep; movaps keep,xmm0; movaps keep,xmm0; "
      "movaps keep,xmm0; movaps keep,xmm0; movaps keep,xmm0; movaps keep,xmm0; movaps keep,xmm0; stage2; "
      "movaps xmm0,in0; movaps out0,xmm0;";
  CInst* previous = AddTemplate(p.b.bench, kPolyFilterId, "test.biginit", text);
  p.Link(p.section, 1, previous, 0);
  for (int i = 0; i < 20; ++i) {
    CInst* next = AddTemplate(p.b.bench, kPolyFilterId, "test.biginit", text);
    p.Link(previous, 0, next, 0);
    previous = next;
  }
  p.Link(p.EndPoint<CInstStreamPolyToMono>(8, previous), 0, p.b.output, 0);
  p.b.Rebuild();
  const size_t main = p.section->GetMainBuffer().Size(), init = p.section->GetInitBuffer().Size();
  ASSERT_GT(init, main + 64);
  SetCodeBuildLimit((int)main + 32);
  p.b.Engine()->RecompileSound();
  SetCodeBuildLimit(0);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0], GetCodeSizeMessage(kMsgPolyInitCodeTooLarge));
  ASSERT_EQ(p.section->GetInitBuffer().Size(), 1u);
  EXPECT_EQ(p.section->GetInitBuffer().Data()[0], 0xC3);
  EXPECT_EQ(p.section->GetMainBuffer().Size(), main);
  p.NoteOn(69);
  p.Render(1);
  EXPECT_EQ(p.Render(1)[0], 69.0f);
}

}  // namespace

namespace {

// The end points that call the voices every sample run without a voice process too:
// before any note, the sum, the hop and the selection render zeros and the maximum its
// start value.
TEST(PolySectionVoices, EveryEndPointRendersWithoutVoiceProcesses) {
  for (const int typeId : {8, 1165, 1177, 1113}) {
    SCOPED_TRACE(typeId);
    PolyBench p;
    CInst* end = nullptr;
    if (typeId == 1165) end = p.EndPoint<CInstStreamPolyToMonoHop>(typeId);
    else if (typeId == 1177) end = p.EndPoint<CInstStreamPolyToMonoSelective>(typeId);
    else if (typeId == 1113) end = p.EndPoint<CInstStreamPolyToMonoMax>(typeId);
    else end = p.EndPoint<CInstStreamPolyToMono>(typeId);
    p.Link(end, 0, p.b.output, 0);
    p.b.Rebuild();
    ASSERT_TRUE(p.Processes().empty());
    EXPECT_EQ(p.Render(8), std::vector<float>(8, typeId == 1113 ? -INFINITY : 0.0f));
  }
}

}  // namespace
