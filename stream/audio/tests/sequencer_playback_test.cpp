// Clips playing through the offline low-latency driver with the transport playing:
// automation into a preset component, MIDI with the notes sounding at a clip's edges,
// audio at its block offset and resampled; and the clip's start and offset edits.
#include <array>
#include <cmath>

#include "components/media/presets/PresetValues.h"
#include "components/media/sequencer/tests/SeqTestKit.h"
#include "stream/audio/tests/AudioTestRig.h"

using namespace qm;
using namespace qm::test;

namespace {

class SeqPlayback : public AudioRig {
 protected:
  void SetUp() override {
    AudioRig::SetUp();
    InstallSequencer();
  }
  void TearDown() override {
    owners.clear();
    AudioRig::TearDown();
    SetSeqTransportFactory(nullptr);
  }
  // Starts the driver (48 kHz, so 24000 samples a beat at 120 bpm) with blocks of n.
  CSeqTransport* Start(int period) {
    UseAsio({FloatDriver("Offline", 2, 2, period)});
    auto* out = Make<CInstStreamAsioOut>(160);
    out->ToggleOption(0);
    EXPECT_EQ(GetAudioDriverState(), 2);
    auto* transport = dynamic_cast<CSeqTransport*>(Engine()->GetSeqTransport());
    EXPECT_NE(transport, nullptr);
    EXPECT_DOUBLE_EQ(transport->GetSamplesPerBeat(), 24000.0);
    return transport;
  }
  FakeOwner* Owner(int kind) {
    owners.push_back(std::make_unique<FakeOwner>(Engine(), kind));
    owners.back()->Register();
    return owners.back().get();
  }
  template <class Clip>
  static Clip* AddClip(CSeqTrack* track, int kind, double start, double length, CSeqSharedMedia* medium) {
    auto* clip = static_cast<Clip*>(track->CreateClip(kind));
    clip->SetMedium(medium);
    clip->SetStart(start, 0);
    clip->SetLengthBeats(length, false, -1);
    track->AddClip(clip);
    return clip;
  }
  static std::vector<std::string> Hex(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

  std::vector<std::unique_ptr<FakeOwner>> owners;
};

TEST_F(SeqPlayback, AutomationClipsSetTheirPresetComponent) {
  CSeqTransport* transport = Start(6000);  // a quarter beat
  auto* preset = Make<CInstPresetFloat>(189);
  ASSERT_NE(preset, nullptr);
  CSeqTrack* track = preset->GetTrack();
  ASSERT_EQ(transport->GetTracks().size(), 1u);
  auto* points = static_cast<CSeqSharedFloat*>(transport->GetMediaList().CreateMedia(2));
  points->AddPoint(0.5, 0.2f);
  points->AddPoint(1.5, 0.8f);
  auto* clip = AddClip<CSeqClipFloat>(track, 2, 4.0, 2.0, points);
  EXPECT_TRUE(clip->SetOffset(1.0));
  transport->SetPlayPosition(4 * 24000);
  transport->Play();
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  // Segment [4, 4.25): medium time 1.25, the value of the point at 0.5.
  EXPECT_FLOAT_EQ(preset->GetParameterValue(0), 0.2f);
  ASSERT_EQ(AsioDriver()->Pump(2), 2);  // to beat 4.75: medium time 1.75
  EXPECT_FLOAT_EQ(preset->GetParameterValue(0), 0.8f);
  // Before the clip, or ending exactly at its start, nothing plays.
  preset->SetParameterValue(0, 0.5f);
  transport->SetPlayPosition(4 * 24000 - 6000);
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  EXPECT_FLOAT_EQ(preset->GetParameterValue(0), 0.5f);
}

TEST_F(SeqPlayback, MidiClipsSendTheNotesSoundingAtTheirEdges) {
  CSeqTransport* transport = Start(6000);  // a quarter beat
  FakeOwner* owner = Owner(1);
  // Note 60 from 0 to 2, note 62 from 0.5 to 1, shown from 0.5 on from beat 1.
  CSeqSharedMidi* medium = static_cast<CSeqSharedMidi*>(transport->GetMediaList().CreateMedia(1));
  medium->AddEvent(0, CMidiMessage::FromShortMessage(0x90, 60, 100));
  medium->AddEvent(2, CMidiMessage::FromShortMessage(0x80, 60, 0));
  medium->AddEvent(0.5, CMidiMessage::FromShortMessage(0x90, 62, 100));
  medium->AddEvent(1, CMidiMessage::FromShortMessage(0x80, 62, 0));
  auto* clip = AddClip<CSeqClipMidi>(owner->Track(), 1, 1.0, 0.375, medium);
  clip->SetOffset(0.5);
  transport->SetPlayPosition(21000);  // beat 0.875
  transport->Play();
  ASSERT_EQ(AsioDriver()->Pump(3), 3);  // [0.875, 1.125), [1.125, 1.375) (nothing), [1.375, 1.625)
  ASSERT_EQ(owner->events.size(), 2u);
  // Starting mid-segment: the note already sounding at the offset, then the range.
  EXPECT_EQ(owner->events[0], Hex({"90 3C 64", "90 3E 64"}));
  // Ending mid-segment: the note-offs of the notes still on, from the end backwards.
  EXPECT_EQ(owner->events[1], Hex({"80 3C 00", "80 3E 00"}));
  EXPECT_EQ(owner->stops, 1);  // the first block is a jump
}

TEST_F(SeqPlayback, AudioClipsWriteAtTheirOffsetInTheBlock) {
  CSeqTransport* transport = Start(256);
  FakeOwner* owner = Owner(0);
  auto* wave = static_cast<CSeqSharedWave*>(transport->GetMediaList().CreateMedia(0));
  wave->m_channels = 2;
  wave->m_sampleRate = 48000;
  std::vector<float> frames;
  for (int i = 0; i < 1000; ++i) frames.insert(frames.end(), {(float)i, -(float)i});
  ASSERT_TRUE(wave->AppendFrames(frames.data(), 1000, 2));
  auto* clip = AddClip<CSeqClipWave>(owner->Track(), 0, 0.5, 1.0, wave);  // from sample 12000
  EXPECT_DOUBLE_EQ(clip->GetLengthSamples(-1), 24000.0);
  transport->SetPlayPosition(11900);
  transport->Play();
  ASSERT_EQ(AsioDriver()->Pump(1), 1);
  ASSERT_EQ(owner->audio.size(), 1u);
  EXPECT_EQ(owner->audio[0].first, 100u);
  EXPECT_EQ(owner->audio[0].count, 156u);
  EXPECT_EQ(owner->audio[0].channels, 2u);
  EXPECT_EQ(owner->audio[0].frames[0], 0.0f);
  EXPECT_EQ(owner->audio[0].frames[4 * 155 + 1], -155.0f);
}

TEST_F(SeqPlayback, AudioOfAnotherRateIsReadByLinearInterpolation) {
  CSeqTransport* transport = Start(256);
  ASSERT_TRUE(transport->SetSampleRate(44100.0));
  FakeOwner* owner = Owner(0);
  auto* wave = static_cast<CSeqSharedWave*>(transport->GetMediaList().CreateMedia(0));
  wave->m_channels = 1;
  wave->m_sampleRate = 48000;
  std::vector<float> ramp(1000);
  for (int i = 0; i < 1000; ++i) ramp[(size_t)i] = (float)i;
  ASSERT_TRUE(wave->AppendFrames(ramp.data(), 1000, 1));
  AddClip<CSeqClipWave>(owner->Track(), 0, 0.0, 1.0, wave);
  transport->Play();
  transport->BeginBlock(512);
  transport->EndBlock();
  ASSERT_EQ(owner->audio.size(), 1u);
  const double ratio = 48000.0 / 44100.0;
  for (int j : {0, 1, 7, 300, 511}) EXPECT_NEAR(owner->audio[0].frames[(size_t)j * 4], j * ratio, 1e-3) << j;
  // The clip ends where the medium does, counted at the transport's rate.
  transport->SetPlayPosition(900);
  transport->BeginBlock(512);
  transport->EndBlock();
  ASSERT_EQ(owner->audio.size(), 2u);
  EXPECT_EQ(owner->audio[1].count, (uint32_t)std::ceil(1000 / ratio) - 900);
}

TEST_F(SeqPlayback, ABlockLongerThanTheScratchPlaysWhatFits) {
  CSeqTransport* transport = Start(256);
  FakeOwner* owner = Owner(0);
  auto* wave = static_cast<CSeqSharedWave*>(transport->GetMediaList().CreateMedia(0));
  wave->m_channels = 4;
  wave->m_sampleRate = 48000;
  std::vector<float> frames(70000 * 4, 0.5f);
  ASSERT_TRUE(wave->AppendFrames(frames.data(), 70000, 4));
  AddClip<CSeqClipWave>(owner->Track(), 0, 0.0, 10.0, wave);
  transport->Play();
  transport->BeginBlock(70000);
  transport->EndBlock();
  ASSERT_EQ(owner->audio.size(), 1u);
  EXPECT_EQ(owner->audio[0].count, kSeqScratchFrames);
}

TEST_F(SeqPlayback, StartAndOffsetEditsStayInsideTheMedium) {
  CSeqTransport* transport = Start(256);
  FakeOwner* owner = Owner(2);
  auto* points = static_cast<CSeqSharedFloat*>(transport->GetMediaList().CreateMedia(2));
  points->AddPoint(0.5, 0.2f);
  points->AddPoint(1.5, 0.8f);
  auto* clip = AddClip<CSeqClipFloat>(owner->Track(), 2, 4.0, 2.0, points);
  struct Row {
    const char* name;
    double offset;
    double expected;
  };
  for (const Row& row : {Row{"negative", -1.0, 0.0}, Row{"inside", 1.0, 1.0}, Row{"past the end", 9.0, 1.5}}) {
    SCOPED_TRACE(row.name);
    clip->SetOffset(row.offset);
    EXPECT_DOUBLE_EQ(clip->GetOffset(), row.expected);
  }
  clip->SetOffset(1.0);
  EXPECT_TRUE(clip->SetStart(2.0, 2));  // the left edge moves left by 2: stops at offset 0
  EXPECT_DOUBLE_EQ(clip->GetOffset(), 0.0);
  EXPECT_DOUBLE_EQ(clip->GetStart(), 3.0);
  EXPECT_FALSE(clip->SetStart(1.0, 2));
  EXPECT_TRUE(clip->SetStart(3.5, 2));
  EXPECT_DOUBLE_EQ(clip->GetOffset(), 0.5);
  EXPECT_TRUE(clip->SetStart(1.0, 0));  // a move keeps the offset
  EXPECT_DOUBLE_EQ(clip->GetOffset(), 0.5);
  // Clones share the medium and keep the clip's place.
  std::unique_ptr<CSeqClip> clone(clip->Clone());
  EXPECT_EQ(clone->GetMedium(), points);
  EXPECT_EQ(points->GetOwnerCount(), 2u);
  EXPECT_DOUBLE_EQ(clone->GetStart(), 1.0);
}

}  // namespace
