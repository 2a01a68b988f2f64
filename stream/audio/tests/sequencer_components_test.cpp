// The sequencer's track components in a schematic, run through the offline
// low-latency driver: the MIDI track's held notes, pass-through and meter, and the
// audio track's compiled code passing, recording and playing Mono4 lanes; their
// construction, labels and what the plug-in run modes leave alone.
#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asm/CCompiledCode.h"
#include "components/media/sequencer/CInstSeqMidi.h"
#include "stream/endpoints/CInstSeqStream.h"
#include "components/media/sequencer/controls/SeqTrackControls.h"
#include "components/media/sequencer/tests/SeqTestKit.h"
#include "engine/root/EngineListeners.h"
#include "platform/clock.h"
#include "stream/audio/tests/AudioTestRig.h"

using namespace qm;
using namespace qm::test;

namespace {

constexpr int kMidiSinkId = 1185;   // one Midi in
constexpr int kMono4SourceId = 1184;  // one Mono4 out: frames from the test's memory
constexpr int kMono4SinkId = 1183;    // one Mono4 in: frames into the test's memory

// Keeps the MIDI that reaches it, as hex.
class MidiSink : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  void L2R_Midi(int, const CMidiMessage& message, int) override { got.push_back(message.ToHexText(" ", "").str()); }
  std::vector<std::string> got;
};

// A Mono4 sink that the sound process runs without anything linked to it: each
// sample's four lanes go to the next frame of the test's buffer.
class Mono4Sink : public TemplateStream, public IStreamEndPoint {
 public:
  Mono4Sink(uint16_t typeId, CInstCustom* parent, const float* at)
      : TemplateStream(typeId, parent, at, "seq.test.mono4sink",
                       "__const p_dst;__const p_pos;push rcx;push rdx;movaps xmm0,in0;mov rax,p_pos;mov ecx,[rax];"
                       "mov rdx,p_dst;movaps [rcx*4+rdx],xmm0;add ecx,4;and ecx,1048572;mov [rax],ecx;pop rdx;pop rcx;"),
        IStreamEndPoint(CInst::m_engine) {
    frames.assign(1 << 20, 0.0f);
    PatchSymbol("p_dst", frames.data());
    PatchSymbol("p_pos", &pos);
    IStreamEndPoint::Register();
  }
  ~Mono4Sink() override { IStreamEndPoint::Unregister(); }
  void CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) override {
    R2L_Compile(stamp, stage, buffer, position, 0);
  }
  void AllocateEndPoint(int stamp, int& size) override { R2L_AllocateOffsets(stamp, size, 0); }
  void InitEndPointData(int stamp, uint8_t*) override {
    R2L_InitData(stamp, CInst::m_engine->GetMainSoundProcess(), 0);
  }
  void OnBlockEnd(int) override {}
  float At(int frame, int lane) const { return frames[(size_t)frame * 4 + lane]; }

  std::vector<float> frames;  // aligned by the allocator for movaps
  alignas(16) int32_t pos = 0;
};

class SeqComponents : public AudioRig {
 protected:
  void SetUp() override {
    AudioRig::SetUp();
    InstallSequencer();
    MakeTypeDef(kMidiSinkId, {CT_MIDI}, {});
    MakeTypeDef(kMono4SourceId, {}, {{CT_MONO4}});
    MakeTypeDef(kMono4SinkId, {CT_MONO4}, {});
  }
  void TearDown() override {
    AudioRig::TearDown();
    SetSeqTransportFactory(nullptr);
    SetRunMode(RUNMODE_VST3);
  }
  CSeqTransport* Transport() { return dynamic_cast<CSeqTransport*>(Engine()->GetSeqTransport()); }
  // The driver at 48 kHz with blocks of n; its output component builds the sound.
  void Start(int period) {
    UseAsio({FloatDriver("Offline", 2, 2, period)});
    auto* out = Make<CInstStreamAsioOut>(160);
    out->ToggleOption(0);
    ASSERT_EQ(GetAudioDriverState(), 2);
  }
  // A transport block longer than any driver gives: the sound rendered in pieces that
  // fit the driver's channel slots, between one pair of block steps.
  void LongBlock(int n) {
    IAsioOutput* output = GetAudioDriverHost()->GetRecordedAsioOutput();
    ASSERT_NE(output, nullptr);
    IAudioOutputProcessing* processing = output->GetOutputProcessing();
    ASSERT_TRUE(processing && processing->IsCodeBuilt());
    Transport()->BeginBlock(n);
    {
      CSingleLock lock(&GetGlobalEngineMutex());
      for (int done = 0; done < n; done += 256) processing->RenderSamples(0, std::min(256, n - done), 2);
    }
    Transport()->EndBlock();
  }
  MidiSink* Sink(CInst* from) {
    auto* sink = bench->Add<MidiSink>(kMidiSinkId);
    bench->Link(from, 0, sink, 0);
    return sink;
  }
  // A source that plays the ramp frame i = (i, -i, i + 0.5, 1000 + i), repeating
  // after 2^18 frames.
  TemplateStream* Ramp() {
    Engine();
    ramp.resize((size_t)1 << 20);
    for (size_t i = 0; i < ramp.size() / 4; ++i) {
      const float f = (float)i;
      ramp[i * 4] = f, ramp[i * 4 + 1] = -f, ramp[i * 4 + 2] = f + 0.5f, ramp[i * 4 + 3] = 1000 + f;
    }
    auto* source = AddTemplate(*bench, kMono4SourceId, "seq.test.ramp",
                               "__const p_src;__const p_pos;push rcx;push rdx;mov rax,p_pos;mov ecx,[rax];"
                               "mov rdx,p_src;movaps xmm0,[rcx*4+rdx];add ecx,4;and ecx,1048572;mov [rax],ecx;"
                               "pop rdx;pop rcx;movaps out0,xmm0;");
    source->PatchSymbol("p_src", ramp.data());
    source->PatchSymbol("p_pos", &rampPos);
    return source;
  }
  // ramp -> track -> sink, built before the driver starts.
  CInstSeqStream* Chain(Mono4Sink*& sink) {
    TemplateStream* source = Ramp();
    auto* track = Make<CInstSeqStream>(804);
    bench->Link(source, 0, track, 0);
    sink = bench->Add<Mono4Sink>(kMono4SinkId);
    bench->Link(track, 0, sink, 0);
    return track;
  }
  // A clip of the whole medium from beat 0.
  static CSeqClipWave* WaveClip(CInstSeqStream* track, CSeqSharedWave* wave, double beats) {
    auto* clip = static_cast<CSeqClipWave*>(track->GetTrack()->CreateClip(0));
    clip->SetMedium(wave);
    clip->SetStart(0.0, 0);
    clip->SetLengthBeats(beats, false, -1);
    track->GetTrack()->AddClip(clip);
    return clip;
  }
  static float RampAt(int frame, int lane) {
    const float f = (float)frame;
    const float lanes[4] = {f, -f, f + 0.5f, 1000 + f};
    return lanes[lane];
  }

  std::vector<float> ramp;
  alignas(16) int32_t rampPos = 0;
};

std::vector<std::string> Hex(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

// ---- the MIDI track ----

TEST_F(SeqComponents, MidiHeldNotesAreEndedBeforeARepeatAndOnStop) {
  Start(64);
  auto* midi = Make<CInstSeqMidi>(805);
  ASSERT_NE(midi, nullptr);
  MidiSink* sink = Sink(midi);
  struct Row {
    const char* name;
    std::vector<CMidiMessage> play;  // PlayEvents in one list
    bool stop;                       // then StopOutput
    std::vector<std::string> expected;
  };
  auto note = [](int s, int n, int v) { return CMidiMessage::FromShortMessage(s, n, v); };
  const Row rows[] = {
      {"a held note-on gets its note-off first", {note(0x91, 60, 90), note(0x91, 60, 80)}, false,
       {"91 3C 5A", "81 3C 00", "91 3C 50"}},
      {"stop ends every held note, by note then channel",
       {note(0x90, 64, 90), note(0x92, 60, 90), note(0x90, 60, 90)}, true,
       {"90 40 5A", "92 3C 5A", "90 3C 5A", "80 3C 00", "82 3C 00", "80 40 00"}},
      {"velocity 0 ends a note like a note-off", {note(0x90, 60, 90), note(0x90, 60, 0)}, true,
       {"90 3C 5A", "90 3C 00"}},
      {"other channels and notes are not ended", {note(0x90, 60, 90), note(0x91, 60, 90), note(0x90, 61, 90)}, false,
       {"90 3C 5A", "91 3C 5A", "90 3D 5A"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sink->got.clear();
    std::vector<CMidiMessage*> list;
    for (const CMidiMessage& m : row.play) list.push_back(const_cast<CMidiMessage*>(&m));
    midi->PlayEvents(nullptr, list);
    if (row.stop) midi->StopOutput();
    ASSERT_EQ(AsioDriver()->Pump(1), 1);  // the timed events fire in the block
    EXPECT_EQ(sink->got, row.expected);
    midi->StopOutput();  // every mask clear for the next row
    ASSERT_EQ(AsioDriver()->Pump(1), 1);
    for (int n = 0; n < 128; ++n) ASSERT_EQ(midi->GetHeldMask(n), 0) << n;
  }
}

TEST_F(SeqComponents, MidiPassesOnlyInTheAuthoringModeAndRecordsWhatPasses) {
  Start(64);
  auto* midi = Make<CInstSeqMidi>(805);
  MidiSink* sink = Sink(midi);
  const CMidiMessage on = CMidiMessage::FromShortMessage(0x90, 60, 100);
  midi->L2R_Midi(1, on, 0);
  EXPECT_EQ(sink->got, Hex({"90 3C 64"}));
  for (int mode : {RUNMODE_VST2, RUNMODE_VST3}) {
    RunModeScope scope(mode);
    midi->L2R_Midi(2, on, 0);
  }
  EXPECT_EQ(sink->got.size(), 1u) << "a plug-in passes nothing on";
  // Recording: what passes lands in the track's recording clip.
  midi->GetTrack()->SetFlags({true, false, false, true});
  Transport()->Play();
  midi->GetTrack()->PrepareRecording();
  midi->L2R_Midi(3, on, 0);
  EXPECT_EQ(sink->got.size(), 2u);
  ASSERT_NE(midi->GetTrack()->GetRecordingClip(), nullptr);
  Transport()->Stop();
}

TEST_F(SeqComponents, MidiMeterHoldsForAQuarterSecond) {
  CFakeClock clock(4294967296ull - 100);  // 100 ms before the tick counter wraps
  auto* midi = Make<CInstSeqMidi>(805);
  EXPECT_EQ(midi->GetMeterLevel(), 0.0);
  // An event played to an audible track lights the meter.
  std::vector<CMidiMessage*> list;
  CMidiMessage on = CMidiMessage::FromShortMessage(0x90, 60, 100);
  list.push_back(&on);
  midi->PlayEvents(nullptr, list);
  struct Step {
    uint32_t advance;
    double expected;
  };
  // Across the wrap: 249 ms after the event still lit, 250 ms dark.
  const Step steps[] = {{0, 1.0}, {99, 1.0}, {150, 1.0}, {1, 0.0}, {1000, 0.0}};
  for (const Step& s : steps) {
    clock.Advance(s.advance);
    EXPECT_EQ(midi->GetMeterLevel(), s.expected) << timeGetTime();
  }
  // A muted track sends, but does not light.
  midi->GetTrack()->SetFlags({true, true, false, false});
  midi->PlayEvents(nullptr, list);
  EXPECT_EQ(midi->GetMeterLevel(), 0.0);
}

// ---- construction and labels ----

TEST_F(SeqComponents, NewTracksAreNamedByTheirPlaceAndNotifyTheTransportOfANewLabel) {
  auto* midi = Make<CInstSeqMidi>(805);
  auto* audio = Make<CInstSeqStream>(804);
  ASSERT_NE(midi, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(midi->GetLabel(), "Track 1");
  EXPECT_EQ(audio->GetLabel(), "Track 2");
  EXPECT_EQ(audio->GetTrackName(), "Track 2");
  ASSERT_EQ(Transport()->GetTracks().size(), 2u);
  EXPECT_EQ(Transport()->GetTracks()[1], static_cast<ISeqIO*>(audio));
  FakeView view;
  Transport()->AttachView(&view);
  audio->SetLabel("Guitar");
  EXPECT_EQ(view.invalidations, 1);
  audio->SetLabel("Guitar");
  EXPECT_EQ(view.invalidations, 1) << "an unchanged label says nothing";
  midi->SetTrackName("Keys");
  EXPECT_EQ(midi->GetLabel(), "Keys");
  EXPECT_EQ(view.invalidations, 1) << "the track's own rename does not redraw";
  Transport()->AttachView(nullptr);
  // The label rectangle over the in/out body (8 wide in the authoring mode).
  struct Row {
    CInst* inst;
    CPointF at;
    CRectF expected;
  };
  const Row rows[] = {{midi, {3, 4}, {3, 2.5f, 7, 2}}, {audio, {0, 0}, {0, -1.5f, 7, 2}}};
  for (const Row& row : rows) EXPECT_EQ(row.inst->GetLabelRect(row.at), row.expected);
  // Without a body graphic (plug-in descriptors carry none): 6 wide.
  CInstTypeDef* def = audio->GetTypeDef();
  std::vector<CGraphicsObj*> kept;
  kept.swap(def->guiElements);
  EXPECT_EQ(audio->GetLabelRect({1, 1}), (CRectF{1, -0.5f, 6, 2}));
  kept.swap(def->guiElements);
  // Leaving the schematic takes the track off the transport; coming back puts it on.
  midi->Detach(nullptr);
  EXPECT_EQ(Transport()->GetTracks().size(), 1u);
  midi->Attach(nullptr);
  EXPECT_EQ(Transport()->GetTracks().size(), 2u);
}

TEST_F(SeqComponents, PluginModesNeitherWriteNorReadTrackData) {
  auto* audio = Make<CInstSeqStream>(804);
  audio->GetTrack()->SetFlags({true, true, false, false});
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    audio->SaveData(ar);
  }
  const size_t authored = file.Data().size();
  EXPECT_GT(authored, 0u);
  for (int mode : {RUNMODE_VST2, RUNMODE_VST3}) {
    SCOPED_TRACE(mode);
    RunModeScope scope(mode);
    CMemFile out;
    {
      CArchive ar(&out, CArchive::store);
      audio->SaveData(ar);
    }
    EXPECT_EQ(out.Data().size(), 0u);
    CMemFile in(file.Data().data(), file.Data().size());
    CArchive ar(&in, CArchive::load);
    auto* midi = Make<CInstSeqMidi>(805);
    midi->LoadData(ar, 175);
    EXPECT_EQ(ar.Remaining(), authored) << "nothing read";
  }
}

// ---- the audio track ----

TEST_F(SeqComponents, AudioBypassPassesTheLanesThroughSampleForSample) {
  Mono4Sink* sink = nullptr;
  CInstSeqStream* track = Chain(sink);
  Start(256);
  ASSERT_EQ(AsioDriver()->Pump(3), 3);
  EXPECT_EQ(track->GetMode(), CInstSeqStream::kBypass);
  EXPECT_EQ(sink->pos, 3 * 256 * 4);
  for (int i : {0, 1, 255, 256, 767})
    for (int lane = 0; lane < 4; ++lane) ASSERT_EQ(sink->At(i, lane), RampAt(i, lane)) << i << " " << lane;
  EXPECT_EQ(track->GetCounter(), 0);
  EXPECT_EQ(track->GetMeterLevel(), 0.0);
}

TEST_F(SeqComponents, AudioRecordingStoresTheInputAndWrapsItsRing) {
  Mono4Sink* sink = nullptr;
  CInstSeqStream* track = Chain(sink);
  track->GetTrack()->SetFlags({true, false, false, true});
  Start(20000);
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  EXPECT_EQ(track->GetMode(), CInstSeqStream::kRecord);
  // 20000 samples: the ring wrapped after 16384 and holds 3616 frames from its start.
  const int counter = (20000 * 4) & 65532;
  EXPECT_EQ(track->GetCounter(), counter);
  int32_t count = -1;
  const float* data = track->GetRecordedData(count);
  EXPECT_EQ(count, counter);
  for (int lane = 0; lane < 4; ++lane) {
    EXPECT_EQ(data[lane], RampAt(16384, lane));
    EXPECT_EQ(data[counter - 4 + lane], RampAt(19999, lane));
    EXPECT_EQ(data[counter + lane], RampAt(counter / 4, lane)) << "not yet overwritten";
  }
  // The output is the input, unchanged.
  for (int i : {0, 16383, 16384, 19999}) EXPECT_EQ(sink->At(i, 3), RampAt(i, 3)) << i;
  // Not recording: the recorder hands out nothing.
  track->GetTrack()->SetFlags({true, false, false, false});
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  EXPECT_EQ(track->GetRecordedData(count), track->GetBuffer());
  EXPECT_EQ(count, 0);
}

// Blocks beyond the 1 MiB buffer (65536 frames): clearing and playing stop at its
// end; the address sanitizer build holds them to it.
TEST_F(SeqComponents, AudioBlocksLongerThanTheBufferStayInsideIt) {
  Mono4Sink* sink = nullptr;
  CInstSeqStream* track = Chain(sink);
  track->GetTrack()->SetFlags({true, false, false, true});
  Start(256);
  LongBlock(70000);
  EXPECT_EQ(track->GetCounter(), (70000 * 4) & 65532);
  EXPECT_EQ(sink->At(69999, 0), RampAt(69999, 0));
  // A clip over the whole block: the transport's scratch and the buffer both end at
  // 65536 frames.
  track->GetTrack()->SetFlags({true, false, false, false});
  CSeqTransport* transport = Transport();
  auto* wave = static_cast<CSeqSharedWave*>(transport->GetMediaList().CreateMedia(0));
  wave->m_channels = 4;
  wave->m_sampleRate = 48000;
  std::vector<float> frames((size_t)4 * 80000, 1.0f);
  ASSERT_TRUE(wave->AppendFrames(frames.data(), 80000, 4));
  WaveClip(track, wave, 4.0);
  transport->SetPlayPosition(0);
  transport->Play();
  LongBlock(70000);
  EXPECT_EQ(track->GetMode(), CInstSeqStream::kPlay);
  EXPECT_EQ(track->GetBuffer()[4 * 65535 + 3], 1.0f);
  transport->Stop();
  // Straight calls past the end: what lies beyond the buffer is dropped.
  struct Row {
    const char* name;
    uint32_t first, count, channels;
    float lastFrame;  // lane 0 of the buffer's last frame afterwards
  };
  std::vector<float> scratch((size_t)4 * 65536, 2.0f);
  const Row rows[] = {
      {"ending at the buffer's end", 65530, 6, 4, 2.0f},
      {"running past it", 65000, 5000, 2, 2.0f},
      {"starting past it", 65536, 10, 4, 0.0f},
      {"more than four channels", 65535, 1, 9, 2.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SeqBlockInfo info;
    info.length = 70000;
    track->BeginTrackBlock(&info);
    EXPECT_EQ(track->GetBuffer()[4 * 65535], 0.0f);
    track->PlayAudio(&info, row.first, row.count, row.channels, scratch.data());
    EXPECT_EQ(track->GetBuffer()[4 * 65535], row.lastFrame);
  }
}

TEST_F(SeqComponents, AudioClipsAddTheirFramesToTheInput) {
  Mono4Sink* sink = nullptr;
  CInstSeqStream* track = Chain(sink);
  Start(512);
  CSeqTransport* transport = Transport();
  auto* wave = static_cast<CSeqSharedWave*>(transport->GetMediaList().CreateMedia(0));
  wave->m_channels = 2;
  wave->m_sampleRate = 48000;
  std::vector<float> frames;
  for (int i = 0; i < 2000; ++i) frames.insert(frames.end(), {0.25f, -0.5f});
  ASSERT_TRUE(wave->AppendFrames(frames.data(), 2000, 2));
  WaveClip(track, wave, 1.0);
  transport->Play();
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  EXPECT_EQ(track->GetMode(), CInstSeqStream::kPlay);
  for (int i : {0, 100, 511}) {
    EXPECT_EQ(sink->At(i, 0), RampAt(i, 0) + 0.25f) << i;
    EXPECT_EQ(sink->At(i, 1), RampAt(i, 1) - 0.5f) << i;
    EXPECT_EQ(sink->At(i, 2), RampAt(i, 2)) << "lanes past the medium's channels pass through";
  }
  transport->Stop();
}

TEST_F(SeqComponents, EachInstanceBindsItsOwnFieldsIntoItsOwnCode) {
  Mono4Sink* sink = nullptr;
  CInstSeqStream* first = Chain(sink);
  auto* second = Make<CInstSeqStream>(804);
  bench->Link(first, 0, second, 0);
  second->GetTrack()->SetFlags({true, false, false, true});
  ASSERT_NE(first->GetCode(), nullptr);
  ASSERT_NE(second->GetCode(), nullptr);
  EXPECT_NE(first->GetCode(), second->GetCode());
  Start(300);
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  EXPECT_EQ(first->GetCounter(), 0);
  EXPECT_EQ(second->GetCounter(), 1200);
  EXPECT_EQ(second->GetBuffer()[4 * 299 + 3], RampAt(299, 3));
  EXPECT_EQ(first->GetBuffer()[4 * 299 + 3], 0.0f);
}

TEST_F(SeqComponents, AudioMeterRisesFastAndFallsSlowly) {
  Mono4Sink* sink = nullptr;
  CInstSeqStream* track = Chain(sink);
  track->GetTrack()->SetFlags({true, false, false, true});
  Start(100);
  // The ramp's largest lane is 1000 + i: the peak of block b is 1000 + 100 b + 99.
  double level = 0.0;
  const float x = 48000.0f / 400.0f;
  for (int b = 0; b < 3; ++b) {
    ASSERT_EQ(AsioDriver()->Pump(1), 1);
    ASSERT_EQ(track->GetCounter(), 400);
    ASSERT_EQ(track->GetBuffer()[0], RampAt(100 * b, 0)) << "the ring starts again at every block";
    const double peak = 1000.0 + 100.0 * b + 99.0;
    const double k = peak > level ? 0.005 : 0.5;
    const double c = std::pow((double)0.01f, 1.0 / (k * x));
    level = (double)(float)(c * (level - peak) + peak);
    EXPECT_NEAR(track->GetMeterLevel(), level, 1e-3 * level) << b;
  }
  // Falling: silence in, the slow coefficient.
  track->GetTrack()->SetFlags({true, false, false, false});
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  EXPECT_EQ(track->GetMeterLevel(), 0.0) << "bypass leaves the counter at 0";
}

// The track headers read both meters on the user-interface side while the driver
// plays, and device MIDI passes the MIDI track on its own thread; also run under the
// thread sanitizer.
TEST_F(SeqComponents, HeadersReadTheMetersWhileTheDriverPlays) {
  Mono4Sink* sink = nullptr;
  CInstSeqStream* audio = Chain(sink);
  auto* midi = Make<CInstSeqMidi>(805);
  audio->GetTrack()->SetFlags({true, false, false, true});
  Start(64);
  CSeqTransport* transport = Transport();
  auto* medium = static_cast<CSeqSharedMidi*>(transport->GetMediaList().CreateMedia(1));
  for (int i = 0; i < 8; ++i) {
    medium->AddEvent(i * 0.25, CMidiMessage::FromShortMessage(0x90, 60 + i, 100));
    medium->AddEvent(i * 0.25 + 0.125, CMidiMessage::FromShortMessage(0x80, 60 + i, 0));
  }
  auto* clip = static_cast<CSeqClipMidi*>(midi->GetTrack()->CreateClip(1));
  clip->SetMedium(medium);
  clip->SetStart(0.0, 0);
  clip->SetLengthBeats(2.0, false, -1);
  midi->GetTrack()->AddClip(clip);
  transport->SetLoop(0, 48000, true);
  transport->Play();
  CGOSeqTrackValue* meter = audio->GetTrack()->GetControls()->GetValueControl();
  CGOSeqTrackValue* led = midi->GetTrack()->GetControls()->GetValueControl();
  std::atomic<bool> done{false};
  std::atomic<int> lit{0};
  std::thread ui([&] {
    while (!done.load()) {
      meter->SetValue((float)audio->GetMeterLevel());
      if (led->SetValue((float)midi->GetMeterLevel())) lit.fetch_add(1);
      std::this_thread::yield();
    }
  });
  std::thread device([&] {
    for (int i = 0; !done.load(); ++i) {
      midi->L2R_Midi(i, CMidiMessage::FromShortMessage(i % 2 ? 0x81 : 0x91, 40, i % 2 ? 0 : 90), 0);
      std::this_thread::yield();
    }
  });
  const int blocks = AsioDriver()->Pump(3000);
  done.store(true);
  ui.join();
  device.join();
  EXPECT_EQ(blocks, 3000);
  transport->Stop();
  EXPECT_GT(audio->GetMeterLevel(), 0.0);
  EXPECT_GT(lit.load(), 0);
}

}  // namespace
