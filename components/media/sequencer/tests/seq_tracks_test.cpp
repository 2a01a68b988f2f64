// Tracks: mute, solo and record, recordings and their names, and the track record
// at every stored version and run mode.
#include <array>

#include "components/media/sequencer/tests/SeqTestKit.h"

using namespace qm::test;

namespace {

using SeqTracks = SeqTest;

// Recordings are numbered per kind across the process; CTest runs every case in a
// process of its own, and this case runs first in a program run by hand.
TEST_F(SeqTracks, TheFirstRecordingOfEachKindIsRecording1) {
  // The three owners stand for the three kinds, 1 for MIDI, 2 for automation and 0 for audio, so
  // that one run covers a separate counter for each.
  FakeOwner* midi = Owner(1);
  FakeOwner* automation = Owner(2, false);
  FakeOwner* audio = Owner(0);
  for (FakeOwner* o : {midi, automation, audio}) o->SetFlags(false, false, true);
  // 64 frames of four interleaved channels, enough for the blocks of 64 that follow.
  audio->recorded.assign(64 * 4, 0.5f);
  transport->Play();
  Block(64);  // past the first block's jump, which would end a recording begun before it
  midi->RecordMidi(Note(0x90, 60));
  automation->RecordValue(0.25f);
  // This block gives the new recordings a length. An automation clip that never advances is
  // discarded when recording ends, and the name check below would find no clip.
  Block(64);
  for (FakeOwner* o : {midi, automation, audio}) o->SetFlags(false, false, false);
  for (FakeOwner* o : {midi, automation, audio}) {
    ASSERT_EQ(o->Track()->GetClips().size(), 1u) << o->Track()->GetTrackKind();
    EXPECT_EQ(o->Track()->GetClips()[0]->GetName(), CString("Recording 1"));
  }
  // The next MIDI recording counts on.
  midi->SetFlags(false, false, true);
  Block(64);
  // No block runs between this note and the disarming, yet the clip is expected to stay. The
  // position has moved on since the first recording, so the new clip sorts behind it, at index 1.
  midi->RecordMidi(Note(0x90, 62));
  midi->SetFlags(false, false, false);
  EXPECT_EQ(midi->Track()->GetClips()[1]->GetName(), CString("Recording 2"));
}

// Audibility and recording are decided across all tracks. As soon as one track is soloed, a track
// without solo is neither heard nor recorded. Mute silences a track when nothing is soloed, but it
// neither overrules the track's own solo nor stops an armed track from recording.
TEST_F(SeqTracks, SoloSilencesEveryOtherTrackMutedOrNot) {
  struct Row {
    const char* name;
    std::array<SeqTrackFlags, 3> flags;
    std::array<bool, 3> audible, recording;
  };
  // The last three values are mute, solo and record, in that order. The first is a separate flag,
  // true in all of these rows but the empty one.
  const SeqTrackFlags none{}, mute{true, true, false, false}, solo{true, false, true, false},
      muteSolo{true, true, true, false}, armed{true, false, false, true}, armedMute{true, true, false, true},
      armedSolo{true, false, true, true};
  // In the last row track 1 is soloed, so track 0 is silent and does not record although it is
  // armed. Track 2 is armed and soloed, so it does both. In the row before it, the muted track 1
  // still records.
  const Row rows[] = {
      {"nothing set", {none, none, none}, {true, true, true}, {false, false, false}},
      {"one muted", {mute, none, none}, {false, true, true}, {false, false, false}},
      {"one soloed", {solo, none, mute}, {true, false, false}, {false, false, false}},
      {"soloed and muted", {muteSolo, none, mute}, {true, false, false}, {false, false, false}},
      {"armed without solo", {armed, armedMute, none}, {true, false, true}, {true, true, false}},
      {"armed beside a solo", {armed, solo, armedSolo}, {false, true, true}, {false, false, true}},
  };
  FakeOwner* t[3] = {Owner(1), Owner(0), Owner(2, false)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All three tracks get their flags before anything is checked, because a solo on a later track
    // changes the answer for an earlier one.
    for (int i = 0; i < 3; ++i) t[i]->Track()->SetFlags(row.flags[i]);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t[i]->Track()->IsAudible(), row.audible[i]) << i;
      EXPECT_EQ(t[i]->Track()->IsRecording(), row.recording[i]) << i;
    }
  }
}

TEST_F(SeqTracks, UnchangedFlagsCallNothing) {
  FakeOwner* o = Owner(1);
  // SetFlags returns whether the flags differ from those already set. The same call repeated
  // returns false and must not reach the owner again, which the stop count shows.
  EXPECT_TRUE(o->Track()->SetFlags({true, true, false, false}));
  EXPECT_EQ(o->stops, 1);  // a MIDI track that falls silent ends its notes
  EXPECT_FALSE(o->Track()->SetFlags({true, true, false, false}));
  EXPECT_EQ(o->stops, 1);
}

TEST_F(SeqTracks, RecordingsWithoutContentAreDiscarded) {
  FakeOwner* midi = Owner(1);
  FakeOwner* automation = Owner(2, false);
  midi->SetFlags(false, false, true);
  automation->SetFlags(false, false, true);
  // Nothing recorded while stopped.
  midi->RecordMidi(Note(0x90, 60));
  EXPECT_EQ(midi->Track()->GetRecordingClip(), nullptr);
  transport->Play();
  Block(128);
  EXPECT_EQ(midi->Track()->GetRecordingClip(), nullptr);  // no event, no clip
  // Unlike MIDI, where the clip waits for an event, one value is enough here to open an automation
  // clip at once, without another block.
  automation->RecordValue(0.5f);
  ASSERT_NE(automation->Track()->GetRecordingClip(), nullptr);
  automation->SetFlags(false, false, false);  // it never advanced: length 0
  EXPECT_TRUE(automation->Track()->GetClips().empty());
  midi->SetFlags(false, false, false);
  EXPECT_TRUE(midi->Track()->GetClips().empty());
  EXPECT_EQ(transport->GetMediaList().GetCount(), 0);  // the discarded media went with their clips
}

TEST_F(SeqTracks, MidiRecordingsGrowWithThePositionAndEndAtAJump) {
  FakeOwner* midi = Owner(1);
  midi->SetFlags(false, false, true);
  transport->Play();
  // 22050 frames are half a second at 44100 Hz, one beat at 120 bpm.
  Block(22050);
  midi->RecordMidi(Note(0x90, 60));  // at beat 1
  Block(22050);
  midi->RecordMidi(Note(0x80, 60, 0));
  Block(22050);
  CSeqClip* clip = midi->Track()->GetRecordingClip();
  ASSERT_NE(clip, nullptr);
  EXPECT_DOUBLE_EQ(clip->GetStart(), 1.0);
  // The clip starts with its first event, not where playback began: three blocks reach beat 3, and
  // 3 - 1 leaves 2 beats.
  EXPECT_DOUBLE_EQ(clip->GetLengthBeats(-1), 2.0);
  transport->SetPlayPosition(0);
  Block(64);  // the jump ends the recording
  EXPECT_EQ(midi->Track()->GetRecordingClip(), nullptr);
  ASSERT_EQ(midi->Track()->GetClips().size(), 1u);
  auto* kept = static_cast<CSeqClipMidi*>(midi->Track()->GetClips()[0]);
  EXPECT_FALSE(kept->IsBeingRecorded());
  // Ending the recording fixes the buffer's length at the 2 beats reached before the jump. The 64
  // frames played after it add nothing.
  EXPECT_DOUBLE_EQ(kept->GetMidi()->GetBuffer()->GetLength(), 2.0);
  ASSERT_EQ(kept->GetMidi()->GetBuffer()->GetEntries().size(), 2u);
  // Event times count from the start of the clip: the note off came at beat 2 and the clip starts
  // at beat 1, so it is stored at 1.0.
  EXPECT_DOUBLE_EQ((*kept->GetMidi()->GetBuffer()->GetEntries().rbegin())->m_time, 1.0);
}

TEST_F(SeqTracks, AudioRecordingsKeepTheRecordedFrames) {
  FakeOwner* audio = Owner(0);
  audio->SetFlags(false, false, true);
  EXPECT_GT(transport->GetReserveCount(), 0u);  // arming prepared the blocks
  transport->Play();
  for (int block = 0; block < 3; ++block) {
    audio->recorded.clear();
    // Each frame carries its block number and its index in the block, so a lost, repeated or
    // swapped frame shows up in the samples.
    for (int i = 0; i < 100; ++i) audio->recorded.insert(audio->recorded.end(), {(float)block, (float)i, 0, 1});
    Block(100);
  }
  transport->Stop();
  ASSERT_EQ(audio->Track()->GetClips().size(), 1u);
  auto* clip = static_cast<CSeqClipWave*>(audio->Track()->GetClips()[0]);
  CSeqSharedWave* wave = clip->GetWave();
  ASSERT_NE(wave, nullptr);
  EXPECT_EQ(wave->m_frames, 300u);
  EXPECT_EQ(wave->m_channels, 4u);
  EXPECT_EQ(wave->m_sampleRate, 44100u);
  EXPECT_DOUBLE_EQ(clip->GetLengthSamples(-1), 300.0);
  // Frame 250 lies in the third block, behind two blocks of 100: block number 2, index 50.
  EXPECT_EQ(wave->Frame(250)[0], 2.0f);
  EXPECT_EQ(wave->Frame(250)[1], 50.0f);
}

TEST_F(SeqTracks, AFailedBlockAllocationStopsTheRecordingCleanly) {
  // The failing allocator has to be in place before the track is armed, since arming already fills
  // the reserve.
  SetSeqBlockAllocator([](size_t) -> float* { return nullptr; });
  FakeOwner* audio = Owner(0);
  audio->SetFlags(false, false, true);
  EXPECT_EQ(transport->GetReserveCount(), 0u);
  audio->recorded.assign(64 * 4, 0.25f);
  transport->Play();
  // Several blocks run so that a track trying again in each of them would leave more than one
  // clip.
  for (int i = 0; i < 4; ++i) Block(64);
  // The first recording stopped at its first frame; no other started.
  EXPECT_EQ(audio->Track()->GetRecordingClip(), nullptr);
  ASSERT_EQ(audio->Track()->GetClips().size(), 1u);
  EXPECT_EQ(static_cast<CSeqClipWave*>(audio->Track()->GetClips()[0])->GetWave()->m_frames, 0u);
  // Passing null brings the normal allocator back. The hook is not tied to this fixture, so later
  // cases in the same process would otherwise inherit it.
  SetSeqBlockAllocator(nullptr);
  // A jump lets it record again.
  transport->ServiceMedia();
  transport->SetPlayPosition(0);
  Block(64);
  ASSERT_NE(audio->Track()->GetRecordingClip(), nullptr);
  // The new recording takes in the whole block after the jump, hence 64 frames.
  EXPECT_EQ(static_cast<CSeqClipWave*>(audio->Track()->GetRecordingClip())->GetWave()->m_frames, 64u);
}

// ---- the track record ----

struct RecordRow {
  // One stored record with the version it is read at, and the state expected after loading. A
  // version that does not store the extra value or the position is expected to leave them at 1.0
  // and -1.
  const char* name;
  int version;
  Bytes bytes;
  SeqTrackFlags flags;
  float extra;
  int32_t position;
};

TEST_F(SeqTracks, TrackRecordsLoadAtEveryVersion) {
  // Version 162 stores mute as an integer that counts as set when above zero, so -3 is not muted,
  // and the first flag becomes true. Version 163 stores four flag bytes, where any nonzero value
  // such as 7 is true. Version 164 puts the position before the flags and the extra value after
  // them. All end with the clip count.
  const RecordRow rows[] = {
      {"v162 mute 5", 162, Writer().i32(5).i32(0).bytes, {true, true, false, false}, 1.0f, -1},
      {"v162 mute 0", 162, Writer().i32(0).i32(0).bytes, {true, false, false, false}, 1.0f, -1},
      {"v162 mute -3", 162, Writer().i32(-3).i32(0).bytes, {true, false, false, false}, 1.0f, -1},
      {"v163 flags", 163, Writer().u8(0).u8(1).u8(0).u8(7).i32(0).bytes, {false, true, false, true}, 1.0f, -1},
      {"v164 extra", 164, Writer().i32(3).u8(1).u8(0).u8(1).u8(0).f32(0.5f).i32(0).bytes,
       {true, false, true, false}, 0.5f, 3},
  };
  for (const RecordRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeOwner* o = Owner(2, false);
    CMemFile file(row.bytes.data(), row.bytes.size());
    CArchive ar(&file, CArchive::load);
    o->Load(ar, row.version);
    // Nothing may be left over: a wrong field width for a version would shift whatever is read
    // next.
    EXPECT_EQ(ar.Remaining(), 0u);
    SeqTrackFlags flags;
    o->Track()->GetFlags(flags);
    EXPECT_EQ(flags, row.flags);
    EXPECT_EQ(o->Track()->m_extraValue, row.extra);
    EXPECT_EQ(o->m_position, row.position);
  }
}

TEST_F(SeqTracks, TracksWithClipsSaveAndLoadAlike) {
  FakeOwner* o = Owner(1);
  o->SetFlags(true, false, false);
  auto* clip = static_cast<CSeqClipMidi*>(o->Track()->CreateClip(1));
  clip->SetStart(2.5, 0);
  clip->SetLengthBeats(4, false, -1);
  clip->SetName("Verse");
  clip->m_colourIndex = 3;
  clip->SetMedium(MidiMedium({{0, 1, 60}}));
  o->Track()->AddClip(clip);
  o->Track()->AddClip(o->Track()->CreateClip(1));  // starts at 0: sorted first
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    o->Save(ar);
  }
  Writer expected;
  // The track part: position, four flags, extra value and number of clips.
  expected.i32(-1).u8(1).u8(1).u8(0).u8(0).f32(1.0f).i32(2);
  // A clip is stored as its kind, name, colour index, start, an integer, its length, another
  // double and last the index of its medium. A clip whose colour was not set stores 8.
  expected.i32(1).str("").i32(8).f64(0).i32(1).f64(0).f64(0).i32(-1);
  expected.i32(1).str("Verse").i32(3).f64(2.5).i32(1).f64(4).f64(0).i32(-1);  // media are not stored
  EXPECT_EQ(file.Data(), expected.bytes);
  FakeOwner* copy = Owner(1);
  CMemFile in(file.Data().data(), file.Data().size());
  CArchive ar(&in, CArchive::load);
  copy->Load(ar, 175);
  ASSERT_EQ(copy->Track()->GetClips().size(), 2u);
  CSeqClip* loaded = copy->Track()->GetClips()[1];
  EXPECT_EQ(loaded->GetName(), CString("Verse"));
  EXPECT_DOUBLE_EQ(loaded->GetLengthBeats(-1), 4.0);
  EXPECT_TRUE(loaded->HasNoMedium());
}

TEST_F(SeqTracks, ARecordNamingAMediumLoadsItWhenTheListHoldsIt) {
  FakeOwner* o = Owner(1);
  CSeqSharedMidi* medium = MidiMedium({{0, 1, 60}});
  // This clip is never added to the track, so the test owns it and has to delete it.
  auto* keeper = o->Track()->CreateClip(1);  // keeps the medium alive
  keeper->SetMedium(medium);
  // Index 0 is the medium just made, 5 lies past the end of the list and -1 names none. The last
  // two load a clip without a medium instead of refusing the record.
  for (int index : {0, 5, -1}) {
    SCOPED_TRACE(index);
    Writer w;
    w.i32(-1).u8(1).u8(0).u8(0).u8(0).f32(1.0f).i32(1).i32(1).str("c").i32(8).f64(0).i32(1).f64(1).f64(0).i32(index);
    FakeOwner* copy = Owner(1);
    CMemFile in(w.bytes.data(), w.bytes.size());
    CArchive ar(&in, CArchive::load);
    copy->Load(ar, 175);
    ASSERT_EQ(copy->Track()->GetClips().size(), 1u);
    EXPECT_EQ(copy->Track()->GetClips()[0]->GetMedium(), index == 0 ? medium : nullptr);
  }
  // The two owners are the keeper and the clip loaded with index 0.
  EXPECT_EQ(medium->GetOwnerCount(), 2u);
  // Destroying the tracks deletes their clips, which let go of the medium. The keeper goes last,
  // because the medium is deleted with its last clip and its count could not be read afterwards.
  owners.clear();
  EXPECT_EQ(medium->GetOwnerCount(), 1u);
  delete keeper;
}

TEST_F(SeqTracks, DamagedTrackRecordsAreRefused) {
  // The 40 zero bytes of the first row would fill a whole clip with an empty name, so it is the
  // kind that is refused, not the length. In the last row a clip needs 4 + 8 + 4 + 8 + 8 + 4 = 36
  // bytes after its name and gets 35.
  const Bytes rows[] = {
      Writer().i32(-1).u8(1).u8(0).u8(0).u8(0).f32(1).i32(1).i32(3).raw(Bytes(40)).bytes,  // clip kind 3
      Writer().i32(-1).u8(1).u8(0).u8(0).u8(0).f32(1).i32(0x7FFFFFFF).bytes,         // huge count
      Writer().i32(-1).u8(1).u8(0).u8(0).u8(0).f32(1).i32(-2).bytes,                 // negative count
      Writer().i32(-1).u8(1).u8(0).u8(0).u8(0).f32(1).i32(1).i32(2).str("x").raw(Bytes(35)).bytes,  // short clip
  };
  for (const Bytes& bytes : rows) {
    FakeOwner* o = Owner(2, false);
    CMemFile in(bytes.data(), bytes.size());
    CArchive ar(&in, CArchive::load);
    EXPECT_THROW(o->Load(ar, 175), CArchiveException);
    // A clip that was partly read must not stay behind in the track.
    EXPECT_TRUE(o->Track()->GetClips().empty());
  }
}

TEST_F(SeqTracks, PluginsNeitherReadNorWriteTrackRecords) {
  FakeOwner* o = Owner(1);
  o->SetFlags(true, true, false);
  // A complete record whose flags differ from those just set, so that reading it by mistake would
  // change the track.
  const Bytes bytes = Writer().i32(2).u8(1).u8(0).u8(0).u8(1).f32(0.5f).i32(0).bytes;
  for (int mode : {RUNMODE_VST2, RUNMODE_VST3, RUNMODE_PROGRAM}) {
    SCOPED_TRACE(mode);
    SetRunMode(mode);
    CMemFile in(bytes.data(), bytes.size());
    CArchive load(&in, CArchive::load);
    o->Load(load, 175);
    // The load leaves the archive where it was, with no byte consumed.
    EXPECT_EQ(load.Remaining(), bytes.size());
    SeqTrackFlags flags;
    o->Track()->GetFlags(flags);
    EXPECT_EQ(flags, (SeqTrackFlags{true, true, true, false}));
    CMemFile out;
    CArchive save(&out, CArchive::store);
    o->Save(save);
    EXPECT_TRUE(out.Data().empty());
  }
  // Nor while the engine writes a plug-in's schematic.
  SetRunMode(RUNMODE_AUTHORING);
  // The run mode is authoring again, so this flag alone has to keep the record from being written.
  engine->GetLoadState().m_pluginArchive = true;
  CMemFile out;
  CArchive save(&out, CArchive::store);
  o->Save(save);
  EXPECT_TRUE(out.Data().empty());
}

}  // namespace
