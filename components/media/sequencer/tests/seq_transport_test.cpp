// The transport: how blocks are cut into segments at the loop end, what the tracks
// are told around a block, the song position, rate changes and the track list.
#include <array>
#include <future>
#include <thread>

#include "components/media/sequencer/tests/SeqTestKit.h"
#include "engine/root/CPlaybackValues.h"

using namespace qm::test;

namespace {

using SeqTransport = SeqTest;

struct Seg {
  uint64_t start, end;
  int32_t offset;
  bool jumped;
};

struct SegmentRow {
  const char* name;
  uint64_t loopStart, loopEnd;
  bool loopEnabled;
  uint64_t position;
  int block;
  std::vector<Seg> segments;  // of the last block
  uint64_t after;
  int blocks = 1;  // blocks run, all of the same size
};

TEST_F(SeqTransport, BlocksAreCutAtTheLoopEnd) {
  const std::vector<SegmentRow> rows = {
      {"zero samples", 10, 100, true, 50, 0, {}, 50},
      {"looping off", 10, 100, false, 1000, 256, {{1000, 1256, 0, true}}, 1256},
      {"loop wrap", 10, 100, true, 90, 32, {{90, 100, 0, true}, {10, 32, 10, true}}, 32},
      {"next block runs on", 10, 100, true, 90, 32, {{32, 64, 0, false}}, 64, 2},
      {"position past the loop end", 10, 100, true, 150, 20, {{10, 30, 0, true}}, 30},
      {"loop end at the block end", 10, 100, true, 68, 32, {{68, 100, 0, true}}, 10},
      {"loop end not above the start", 100, 50, true, 90, 32, {{90, 122, 0, true}}, 122},
      {"equal loop points", 100, 100, true, 90, 32, {{90, 122, 0, true}}, 122},
  };
  for (const SegmentRow& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    FakeOwner* a = Owner(1);
    FakeOwner* b = Owner(2, false);
    transport->SetLoop(row.loopStart, row.loopEnd, row.loopEnabled);
    transport->SetPlayPosition(row.position);
    transport->Play();
    for (int i = 0; i < row.blocks; ++i) Block(row.block);
    ASSERT_EQ(transport->GetSegmentCount(), (int)row.segments.size());
    for (size_t i = 0; i < row.segments.size(); ++i) {
      const SeqSegment& s = transport->GetSegment((int)i);
      EXPECT_EQ(s.start, row.segments[i].start) << i;
      EXPECT_EQ(s.end, row.segments[i].end) << i;
      EXPECT_EQ(s.length, (int32_t)(s.end - s.start)) << i;
      EXPECT_EQ(s.offset, row.segments[i].offset) << i;
      EXPECT_EQ(s.jumped, row.segments[i].jumped) << i;
      EXPECT_DOUBLE_EQ(s.startBeat, s.start / 22050.0) << i;
    }
    EXPECT_EQ(transport->GetPlayPosition(), row.after);
    // Every component hears of every block, with or without segments.
    EXPECT_EQ(a->begins, row.blocks);
    EXPECT_EQ(b->ends, row.blocks);
    TearDown();
  }
}

TEST_F(SeqTransport, ALoopShorterThanTheBlockIsCutIntoAtMost64Passes) {
  transport->SetLoop(0, 10, true);
  transport->Play();
  Block(1000);
  ASSERT_EQ(transport->GetSegmentCount(), 64);
  for (int i = 0; i < 64; ++i) {
    const SeqSegment& s = transport->GetSegment(i);
    EXPECT_EQ(s.start, 0u);
    EXPECT_EQ(s.end, 10u);
    EXPECT_EQ(s.offset, 10 * i);
    EXPECT_TRUE(s.jumped);  // every pass starts where the one before did not end
  }
  EXPECT_EQ(transport->GetPlayPosition(), 0u);  // at the loop end: back to its start
}

TEST_F(SeqTransport, TheSongPositionReachesThePlaybackValuesAfterTheBlock) {
  transport->SetPlayPosition(22050);
  transport->Play();
  transport->BeginBlock(11025);
  CPlaybackValues* values = engine->GetPlaybackValues();
  EXPECT_EQ(values->GetValue(kPlaybackPpqPosition), 0.0);
  transport->EndBlock();
  EXPECT_DOUBLE_EQ(values->GetValue(kPlaybackPpqPosition), 1.5);
  EXPECT_DOUBLE_EQ(transport->GetPlayPositionBeats(), 1.5);
  // Stopped, blocks still reach the tracks but the position stays.
  transport->Stop();
  Block(512);
  EXPECT_EQ(transport->GetPlayPosition(), 33075u);
}

// Another thread holding the transport, as a track edit does, for one block step.
template <class Step>
void WithLockHeldElsewhere(CSeqTransport* transport, Step step) {
  std::promise<void> taken, release;
  std::thread holder([&] {
    CSingleLock lock(&transport->GetLock());
    taken.set_value();
    release.get_future().wait();
  });
  taken.get_future().wait();
  step();
  release.set_value();
  holder.join();
}

TEST_F(SeqTransport, BlockStepsNeverWaitForTheLockAndCatchUpAfterwards) {
  FakeOwner* o = Owner(1);
  transport->Play();
  Block(100);
  // A block that cannot begin is sat out whole; its samples still move the position.
  WithLockHeldElsewhere(transport, [&] { Block(100); });
  EXPECT_EQ(o->begins, 1);
  EXPECT_EQ(transport->GetPlayPosition(), 100u);
  Block(100);
  EXPECT_EQ(transport->GetPlayPosition(), 300u);
  EXPECT_FALSE(transport->GetSegment(0).jumped);
  // A block that cannot end ends at the next block's start.
  transport->BeginBlock(100);
  WithLockHeldElsewhere(transport, [&] { transport->EndBlock(); });
  EXPECT_EQ(o->ends, 2);
  Block(100);
  EXPECT_EQ(o->begins, 4);
  EXPECT_EQ(o->ends, 4);
  EXPECT_EQ(transport->GetPlayPosition(), 500u);
}

TEST_F(SeqTransport, SampleRateChangesRescaleEveryPositionWhole) {
  struct Row {
    const char* name;
    double rate;
    bool changed;
    uint64_t position, loopStart, loopEnd;
  };
  const uint64_t far = (uint64_t{1} << 32) + 1000;
  const Row rows[] = {
      {"same rate", 44100, false, far, 10, 100},
      {"zero", 0, false, far, 10, 100},
      {"negative", -1, false, far, 10, 100},
      {"double", 88200, true, 2 * far, 20, 200},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    transport->SetPlayPosition(far);
    transport->SetLoop(10, 100, true);
    EXPECT_EQ(transport->SetSampleRate(row.rate), row.changed);
    EXPECT_EQ(transport->GetPlayPosition(), row.position);
    Block(0);
    EXPECT_DOUBLE_EQ(transport->GetSampleRate(), row.changed ? row.rate : 44100.0);
    if (row.changed) {
      EXPECT_DOUBLE_EQ(engine->GetPlaybackValues()->GetValue(kPlaybackPpqPosition), 2.0 * far / 44100.0);
    }
    TearDown();
  }
  // The engine passes its own rate changes on.
  SetUp();
  engine->SetSampleRate(48000.0f, false);
  EXPECT_DOUBLE_EQ(transport->GetSampleRate(), 48000.0);
}

TEST_F(SeqTransport, NamelessSequencerTracksAreNumberedAndPresetTracksKeepTheirName) {
  FakeOwner* first = Owner(1);
  FakeOwner* second = Owner(0);
  EXPECT_EQ(first->name, CString("Track 1"));
  EXPECT_EQ(second->name, CString("Track 2"));
  FakeOwner* third = Owner(1);
  EXPECT_EQ(third->name, CString("Track 3"));
  FakeOwner* preset = Owner(2, false);
  EXPECT_TRUE(preset->name.IsEmpty());
  // A named track keeps its name; a track added again keeps its place.
  third->name = "Lead";
  transport->AddTrack(third);
  EXPECT_EQ(third->name, CString("Lead"));
  EXPECT_EQ(transport->GetTracks(), (std::vector<ISeqIO*>{first, second, third, preset}));
}

TEST_F(SeqTransport, TracksMoveInFrontOfAnotherAndReturnToTheirPlace) {
  FakeOwner* a = Owner(1);
  FakeOwner* b = Owner(1);
  FakeOwner* c = Owner(1);
  EXPECT_FALSE(transport->MoveTrack(b, b, true));
  EXPECT_FALSE(transport->MoveTrack(nullptr, a, true));
  EXPECT_EQ(transport->GetTracks(), (std::vector<ISeqIO*>{a, b, c}));
  EXPECT_TRUE(transport->MoveTrack(c, a, false));
  EXPECT_EQ(transport->GetTracks(), (std::vector<ISeqIO*>{c, a, b}));
  EXPECT_TRUE(transport->MoveTrack(c, nullptr, false));
  EXPECT_EQ(transport->GetTracks(), (std::vector<ISeqIO*>{a, b, c}));
  // Removed, a track remembers its place and comes back to it.
  b->Unregister();
  EXPECT_EQ(b->m_position, 1);
  EXPECT_EQ(transport->GetTracks(), (std::vector<ISeqIO*>{a, c}));
  b->Register();
  EXPECT_EQ(transport->GetTracks(), (std::vector<ISeqIO*>{a, b, c}));
}

TEST_F(SeqTransport, TheLibraryEntryInstallsTheTransportForEveryNewEngine) {
  SetSeqTransportFactory(nullptr);
  CSynth bare;
  EXPECT_EQ(bare.GetSeqTransport(), nullptr);
  // Components of an engine without a transport play and record nothing.
  FakeOwner owner(&bare, 1);
  owner.Register();
  owner.SetFlags(false, false, true);
  owner.RecordMidi(Note(0x90, 60));
  EXPECT_EQ(owner.Track()->GetRecordingClip(), nullptr);
  InstallSequencer();
  CSynth equipped;
  EXPECT_NE(dynamic_cast<CSeqTransport*>(equipped.GetSeqTransport()), nullptr);
}

}  // namespace
