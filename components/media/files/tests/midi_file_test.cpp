// Standard MIDI files read from hand-made bytes and written back, and the ordering,
// pairing, merging and thumbnail geometry of the MIDI store.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "components/media/files/tests/MediaFileTestKit.h"
#include "components/media/files/CMidiFile.h"

namespace qm::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a format 0 header whose body is six bytes, with the track count and division high byte
// first, so 0xE728 goes in as E7 28. The count is written as given and need not match the chunks
// that follow, which some tests rely on.
Bytes Header(uint16_t division, uint16_t tracks = 1) {
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, (uint8_t)(tracks >> 8), (uint8_t)tracks, (uint8_t)(division >> 8),
          (uint8_t)division};
}

// Puts the chunk id and a big-endian length taken from the events themselves before them, so the
// length is right unless a test patches it later. No end of track is added: a case that wants one
// spells it out.
Bytes Track(const Bytes& events) {
  Bytes b = {'M', 'T', 'r', 'k', (uint8_t)(events.size() >> 24), (uint8_t)(events.size() >> 16),
             (uint8_t)(events.size() >> 8), (uint8_t)events.size()};
  b.insert(b.end(), events.begin(), events.end());
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// Gives null when the bytes are refused, so callers assert the pointer before they use it.
std::unique_ptr<CMidiFile> Parse(const Bytes& b) { return ParseMidiFileBytes(b.data(), b.size()); }

// A flat copy of one entry. The partner is held as its time rather than as a pointer, so entries
// of different buffers, or of a buffer and a literal table, can be compared.
struct CSeen {
  double time;
  Bytes bytes;
  // Entry times in these tests start at 0, so -1 cannot be mistaken for a partner's time.
  double partnerTime;  // -1: none
};

// Keeps the buffer's own entry order, which is what lets the tests check sorting as well as
// content.
std::vector<CSeen> Seen(const CMidiBuffer& buffer) {
  std::vector<CSeen> out;
  for (const CMidiBuffer::CEntry* e : buffer.GetEntries()) {
    const BYTE* p = e->m_message->GetBytes();
    // The message bytes are copied out, so the result stays valid after the buffer is gone.
    out.push_back({e->m_time, Bytes(p, p + e->m_message->GetLength()), e->m_partner ? e->m_partner->m_time : -1});
  }
  return out;
}

void ExpectSeen(const CMidiBuffer& buffer, const std::vector<CSeen>& expected) {
  const std::vector<CSeen> got = Seen(buffer);
  // A fatal failure here leaves this helper but not the calling test. It has to come before the
  // loop, which indexes both lists by the size of the first.
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(got[i].time, expected[i].time);
    EXPECT_EQ(got[i].bytes, expected[i].bytes);
    EXPECT_DOUBLE_EQ(got[i].partnerTime, expected[i].partnerTime);
  }
}


// Times are in quarter notes: with division 96, the delta 0x60 is 96 ticks, or 1.0, and 0x18 is 24
// ticks, or 0.25. The two-byte delta 81 40 is 1 * 128 + 64 = 192 ticks, or 2.0. The expected rows
// are in stored order, which at equal times differs from file order, and the note-off made for a
// hanging note carries velocity 0.
TEST(MidiFileRead, TracksBecomeOrderedPairedBuffers) {
  const struct {
    const char* name;
    Bytes events;
    std::vector<CSeen> expected;
    double length;
  } rows[] = {
      {"note with end of track: the meta sorts before the note-off",
       {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00},
       {{0.0, {0x90, 0x3C, 0x64}, 1.0}, {1.0, {0xFF, 0x2F, 0x00}, -1}, {1.0, {0x80, 0x3C, 0x40}, 0.0}},
       1.0},
      {"running status with velocity 0 ends the note",
       {0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00},
       {{0.0, {0x90, 0x3C, 0x64}, 1.0}, {1.0, {0x90, 0x3C, 0x00}, 0.0}},
       1.0},
      {"an unmatched note-on ends at the track's length; an unmatched note-off is dropped",
       {0x00, 0x80, 0x40, 0x00, 0x00, 0x91, 0x3C, 0x64, 0x81, 0x40, 0xFF, 0x2F, 0x00},
       {{0.0, {0x91, 0x3C, 0x64}, 2.0}, {2.0, {0xFF, 0x2F, 0x00}, -1}, {2.0, {0x81, 0x3C, 0x00}, 0.0}},
       2.0},
      {"two equal note-ons pair first with first",
       {0x00, 0x90, 0x3C, 0x64, 0x18, 0x90, 0x3C, 0x50, 0x18, 0x80, 0x3C, 0x00, 0x18, 0x80, 0x3C, 0x01},
       {{0.0, {0x90, 0x3C, 0x64}, 0.5}, {0.25, {0x90, 0x3C, 0x50}, 0.75}, {0.5, {0x80, 0x3C, 0x00}, 0.0},
        {0.75, {0x80, 0x3C, 0x01}, 0.25}},
       0.75},
      {"system exclusive is stored whole",
       {0x00, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0xFF, 0x2F, 0x00},
       {{0.0, {0xFF, 0x2F, 0x00}, -1}, {0.0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, -1}},
       0.0},
      {"at one time: metas, bends, programs, controllers, note-ons, note-offs",
       {0x00, 0x90, 0x40, 0x10, 0x00, 0x80, 0x40, 0x00, 0x00, 0xB0, 0x07, 0x64, 0x00, 0xC0, 0x05, 0x00, 0xE0,
        0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00},
       {{0.0, {0xFF, 0x2F, 0x00}, -1}, {0.0, {0xE0, 0x00, 0x40}, -1}, {0.0, {0xC0, 0x05}, -1},
        {0.0, {0xB0, 0x07, 0x64}, -1}, {0.0, {0x90, 0x40, 0x10}, 0.0}, {0.0, {0x80, 0x40, 0x00}, 0.0}},
       0.0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto file = Parse(Join({Header(96), Track(row.events)}));
    ASSERT_TRUE(file);
    ASSERT_EQ(file->m_tracks.size(), 1u);
    ExpectSeen(*file->m_tracks[0], row.expected);
    // The length is the time of the last event, so a track whose events all lie at tick 0 has
    // length 0.
    EXPECT_DOUBLE_EQ(file->m_tracks[0]->GetLength(), row.length);
    // Holds for the unmatched note-on too, since reading has closed it at the track's length.
    EXPECT_EQ(file->m_tracks[0]->GetOpenNoteCount(), 0u);
  }
}

TEST(MidiFileRead, HeaderTrackNamesMetasAndWrappers) {
  // Time-code division: 25 frames of 40 ticks a second, at 120 beats a minute.
  auto file = Parse(Join({Header(0xE728), Track({0x00, 0xFF, 0x2F, 0x00})}));
  ASSERT_TRUE(file);
  // The high byte 0xE7 is -25 as a signed byte and 0x28 is 40, giving 1000 ticks a second. A
  // quarter note at 120 beats a minute lasts half a second, or 500 ticks, so one tick is 1 / 500 =
  // 0.002 quarter notes.
  EXPECT_DOUBLE_EQ(file->m_tickLength, 0.002);

  file = Parse(Join({Header(96), Track({0x00, 0xFF, 0x03, 0x05, 'P', 'i', 'a', 'n', 'o', 0x00, 0xFF, 0x2F, 0x00})}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->m_trackNames.at(0), CString("Piano"));

  // A meta of 200 data bytes (length 81 48) is one event; reading goes on after it.
  Bytes events = {0x00, 0xFF, 0x7F, 0x81, 0x48};
  // The length 81 48 is 1 * 128 + 72 = 200. The filler 0x55 has its high bit clear, so it could
  // pass for event data if the reader lost its place.
  events.resize(events.size() + 200, 0x55);
  events.insert(events.end(), {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00});
  // A chunk of unknown id between tracks is skipped.
  const Bytes unknown = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2};
  // The header counts two tracks although three chunks follow it: the unknown chunk neither
  // becomes a track nor uses up the count.
  file = Parse(Join({Header(96, 2), Track(events), unknown, Track({0x00, 0xFF, 0x2F, 0x00})}));
  ASSERT_TRUE(file);
  ASSERT_EQ(file->m_tracks.size(), 2u);
  const std::vector<CSeen> seen = Seen(*file->m_tracks[0]);
  ASSERT_EQ(seen.size(), 3u);
  // The stored message keeps its prefix: FF, the type, two length bytes and 200 data bytes make
  // 204. The delta is not part of it.
  EXPECT_EQ(seen[0].bytes.size(), 204u);
  EXPECT_EQ(seen[1].bytes, (Bytes{0x90, 0x3C, 0x64}));

  // RIFF "RMIDdata" holds the file from offset 20; the size there bounds it.
  const Bytes smf = Join({Header(96), Track({0x00, 0xFF, 0x2F, 0x00})});
  // The size at offset 16 is little-endian, unlike the sizes inside the MIDI data. The wrapped
  // file is 14 + 8 + 4 = 26 bytes, so one byte holds it. The RIFF size at offset 4 stays 0 and the
  // file is still accepted.
  Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a',
                (uint8_t)smf.size(), 0, 0, 0};
  riff.insert(riff.end(), smf.begin(), smf.end());
  // These two bytes lie past the stated size, so they must not be taken for the start of another
  // chunk.
  riff.insert(riff.end(), {0xDE, 0xAD});
  file = Parse(riff);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->m_tracks.size(), 1u);
}

// Each row breaks one thing in otherwise plausible input and expects null, not a file holding the
// tracks read so far.
TEST(MidiFileRead, DamagedFilesAreRefusedWhole) {
  const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
  Bytes longChunk = Join({Header(96), Track(end)});
  // The header takes 14 bytes and the chunk id 4, so the big-endian length fills offsets 18 to 21
  // and this is its low byte. The true length is 4.
  longChunk[21] = 5;  // the track claims one byte more than is left
  Bytes wave = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 0, 0, 0, 0};
  // In the running status row, F6 takes no data bytes, so the 3C after it belongs to no event. The
  // five-byte quantities set the continuation bit on four bytes in a row, one more than a
  // four-byte quantity can have.
  const struct {
    const char* name;
    Bytes bytes;
  } rows[] = {
      {"empty", {}},
      {"RIFF WAVE", wave},
      {"chunk longer than the data left", longChunk},
      {"division 0", Join({Header(0), Track(end)})},
      {"time-code division with 0 ticks a frame", Join({Header(0xE700), Track(end)})},
      {"five-byte delta", Join({Header(96), Track({0x81, 0x81, 0x81, 0x81, 0x01, 0xFF, 0x2F, 0x00})})},
      {"delta running past the chunk", Join({Header(96), Track({0x00, 0xFF, 0x2F, 0x00, 0x81})})},
      {"header of 5 bytes", {'M', 'T', 'h', 'd', 0, 0, 0, 5, 0, 0, 0, 1, 0}},
      {"track before the header", Join({Track(end), Header(96)})},
      {"no track", Header(96)},
      {"track count 0", Join({Header(96, 0), Track(end)})},
      {"data byte with no earlier event", Join({Header(96), Track({0x00, 0x3C, 0x40})})},
      {"running status that takes no byte", Join({Header(96), Track({0x00, 0xF6, 0x00, 0x3C})})},
      {"meta length of five bytes", Join({Header(96), Track({0x00, 0xFF, 0x01, 0x81, 0x81, 0x81, 0x81, 0x01})})},
      {"undefined status", Join({Header(96), Track({0x00, 0xF4, 0x00})})},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Parse(row.bytes), nullptr);
  }
  // A path that cannot be opened gives null as well, the same answer as damaged content.
  EXPECT_EQ(ReadMidiFile("/nonexistent/file.mid"), nullptr);
}

TEST(MidiFileWrite, DeltasQuantitiesAndRoundTrip) {
  ScratchFolder scratch;
  CMidiFile file;
  file.m_format = 1;
  file.m_trackCount = 2;
  file.m_division = 96;
  // The file is built by hand, so the tick length has to be set to agree with the division: the
  // writer needs both, one for the header and one to turn times into ticks.
  file.m_tickLength = 1.0 / 96;
  auto buffer = std::make_unique<CMidiBuffer>();
  // The entry and its message are handed over as raw pointers and the test never deletes them. The
  // same holds for the other entries added here.
  buffer->AddEntry(new CMidiBuffer::CEntry(0.0, new CMidiMessage(CMidiMessage::FromShortMessage(0xB0, 7, 100))));
  buffer->AddEntry(new CMidiBuffer::CEntry(0.5, new CMidiMessage(CMidiMessage::FromShortMessage(0xB0, 7, 90))));
  buffer->AddEntry(new CMidiBuffer::CEntry(0.75, new CMidiMessage(CMidiMessage::FromShortMessage(0xB0, 7, 80))));
  // Times become deltas from the event before: 0.5 is 48 ticks, 0.75 is 24 more, and this one is
  // 200 ticks later, which needs the two bytes 81 48.
  buffer->AddEntry(new CMidiBuffer::CEntry(0.75 + 200.0 / 96, new CMidiMessage(CMidiMessage::FromShortMessage(0xB0, 7, 70))));
  const BYTE sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  // At one time system exclusive sorts before the controller.
  buffer->AddEntry(new CMidiBuffer::CEntry(0.75 + 200.0 / 96, new CMidiMessage(CMidiMessage::FromBytes(sysex, 6))));
  file.m_tracks.push_back(std::move(buffer));  // the second track is missing: written empty
  const std::string path = scratch / "out.mid";
  ASSERT_TRUE(WriteMidiFile(path.c_str(), file));
  // The controller status B0 is repeated for each event, so the writer does not use running
  // status. The system exclusive takes the delta of 200, and the controller at the same time
  // follows with delta 0.
  const Bytes expected = Join({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96},
                               Track({0x00, 0xB0, 7, 100, 48, 0xB0, 7, 90, 24, 0xB0, 7, 80, 0x81, 0x48, 0xF0, 0x7E, 0x7F,
                                      0x09, 0x01, 0xF7, 0x00, 0xB0, 7, 70}),
                               Track({})});
  EXPECT_EQ(ReadAll(path), expected);

  auto back = ReadMidiFile(path.c_str());
  ASSERT_TRUE(back);
  // The empty chunk is read back as a track of its own, so track positions survive the round trip.
  ASSERT_EQ(back->m_tracks.size(), 2u);
  const std::vector<CSeen> seen = Seen(*back->m_tracks[0]);
  ASSERT_EQ(seen.size(), 5u);
  // Index 3 follows the three earlier controllers, which shows that the system exclusive kept its
  // place before the last one.
  EXPECT_EQ(seen[3].bytes, Bytes(sysex, sysex + 6));
  EXPECT_DOUBLE_EQ(seen[1].time, 0.5);
}

TEST(MidiFileWrite, RefusesWhatItCannotStoreAndLeavesNoFile) {
  ScratchFolder scratch;
  CMidiFile file;
  file.m_trackCount = 1;
  file.m_division = 96;
  file.m_tickLength = 1.0 / 96;
  auto buffer = std::make_unique<CMidiBuffer>();
  // A four-byte quantity holds 4 * 7 = 28 bits, so 268435455 is the largest delta and this one, 2
  // to the power 28, is one tick too many.
  buffer->AddEntry(new CMidiBuffer::CEntry(268435456.0 / 96, new CMidiMessage(CMidiMessage::FromShortMessage(0xB0, 1, 1))));
  file.m_tracks.push_back(std::move(buffer));
  const std::string path = scratch / "big.mid";
  EXPECT_FALSE(WriteMidiFile(path.c_str(), file));
  // A refused write must not leave a partial file behind. This has to be checked before the
  // successful write below uses the same path.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // One tick less fits in four bytes.
  file.m_tracks[0] = std::make_unique<CMidiBuffer>();
  file.m_tracks[0]->AddEntry(
      new CMidiBuffer::CEntry(268435455.0 / 96, new CMidiMessage(CMidiMessage::FromShortMessage(0xB0, 1, 1))));
  EXPECT_TRUE(WriteMidiFile(path.c_str(), file));
  // Times are turned into ticks by the tick length, so no delta can be worked out from a length of
  // 0.
  file.m_tickLength = 0;
  EXPECT_FALSE(WriteMidiFile((scratch / "zero.mid").c_str(), file));
  EXPECT_FALSE(WriteMidiFile((scratch / "no/folder.mid").c_str(), file));
}

// A last event that the chunk cuts short is completed (system exclusive gains its end
// byte) or left out, so that writing the track back never lets the next event's bytes
// run into it.
TEST(MidiFileWrite, ACutShortLastEventSurvivesRoundTripsUnchanged) {
  ScratchFolder scratch;
  const struct {
    const char* name;
    Bytes last;
    Bytes kept;  // empty: left out
  } rows[] = {
      {"system exclusive without its end", {0xF0, 0x7E, 0x7F}, {0xF0, 0x7E, 0x7F, 0xF7}},
      {"controller without its value", {0xB0, 0x07}, {}},
      {"meta shorter than its length", {0xFF, 0x01, 0x05, 'a'}, {}},
      {"meta without its length", {0xFF, 0x01}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The final 0 is the delta of the event appended next, so that event falls at tick 96, time
    // 1.0, together with the note-off.
    Bytes events = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00};
    events.insert(events.end(), row.last.begin(), row.last.end());
    auto file = Parse(Join({Header(96), Track(events)}));
    ASSERT_TRUE(file);
    std::vector<CSeen> expected = {{0.0, {0x90, 0x3C, 0x64}, 1.0}, {1.0, {0x80, 0x3C, 0x00}, 0.0}};
    // The completed system exclusive goes at index 1 because it sorts before the note-off that
    // shares its time, although it came later in the chunk.
    if (!row.kept.empty()) expected.insert(expected.begin() + 1, CSeen{1.0, row.kept, -1});
    ExpectSeen(*file->m_tracks[0], expected);
    const std::string first = scratch / "first.mid", second = scratch / "second.mid";
    ASSERT_TRUE(WriteMidiFile(first.c_str(), *file));
    auto back = ReadMidiFile(first.c_str());
    ASSERT_TRUE(back);
    ExpectSeen(*back->m_tracks[0], expected);
    ASSERT_TRUE(WriteMidiFile(second.c_str(), *back));
    // The second file is compared with the first, not with the input: the first read has already
    // repaired or dropped the cut event, and from then on nothing may change.
    EXPECT_EQ(ReadAll(second), ReadAll(first));
  }
}

// Readers stop at the end of a track, so it is written last whatever shares its tick;
// and every track the file holds is written, with the header counting them.
TEST(MidiFileWrite, EndOfTrackComesLastAndEveryTrackIsWritten) {
  ScratchFolder scratch;
  const Bytes endOfTrack = {0xFF, 0x2F, 0x00};
  auto file = Parse(Join({Header(96, 1), Track({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
                          Track({0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00})}));
  ASSERT_TRUE(file);
  // The count is kept as the header gave it, while the track list holds both chunks. The writer
  // has to go by the list here, or the second track would be lost.
  EXPECT_EQ(file->m_trackCount, 1u);
  ASSERT_EQ(file->m_tracks.size(), 2u);
  // Read back, the end of the track sorts before the note-off at its time.
  EXPECT_EQ(Seen(*file->m_tracks[0])[1].bytes, endOfTrack);
  const std::string path = scratch / "out.mid";
  ASSERT_TRUE(WriteMidiFile(path.c_str(), *file));
  // The stored order has the end of track before the note-off, yet the file has it after, both at
  // tick 96. The header's track count becomes 2 while format 0 is kept.
  const Bytes expected = Join({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 2, 0, 96},
                               Track({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}),
                               Track({0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00})});
  EXPECT_EQ(ReadAll(path), expected);
}

// issue 124: the writer took the integer part of each delta made from two times in
// quarter notes, which often divides to just below its tick: events moved a tick
// earlier, and time-code divisions lost a tick on every round trip. Three read, write,
// read round trips keep the file's bytes, for each division kind.
TEST(MidiFileWrite, RoundTripsKeepEveryTickForEveryDivisionKind) {
  ScratchFolder scratch;
  const struct {
    const char* name;
    uint16_t division;
  } divisions[] = {{"96 per quarter", 96}, {"480 per quarter", 480}, {"25 frames of 40", 0xE728},
                   {"30 frames of 80", 0xE250}};
  // These are absolute ticks. Small odd values and very large ones are mixed, so rounding is tried
  // both near zero and far into a track.
  const std::vector<std::vector<uint32_t>> tickLists = {
      {1, 95, 97, 1001, 4097, 100001}, {0, 2, 3, 7, 1000003}, {13, 26, 39, 52, 9999999}};
  for (const auto& d : divisions) {
    for (const auto& ticks : tickLists) {
      SCOPED_TRACE(std::string(d.name) + ", from tick " + std::to_string(ticks[0]));
      Bytes events;
      uint32_t previous = 0;
      for (size_t i = 0; i < ticks.size(); ++i) {
        uint32_t delta = ticks[i] - previous;
        previous = ticks[i];
        // Builds the quantity from its low end: the last seven bits come first without a
        // continuation bit, then each higher group is put in front with 0x80 set. From tick 97 to
        // 1001 the delta is 904 = 7 * 128 + 8, giving 87 08. A delta of 0 still yields one byte.
        Bytes quantity = {(uint8_t)(delta & 0x7F)};
        while (delta >>= 7) quantity.insert(quantity.begin(), (uint8_t)(0x80 | (delta & 0x7F)));
        events.insert(events.end(), quantity.begin(), quantity.end());
        // The index serves as the controller value, so each event in a list is distinct and a swap
        // would show in the bytes.
        events.insert(events.end(), {0xB0, 7, (uint8_t)i});
      }
      events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
      // A byte-for-byte comparison works because the input is already in the writer's form: full
      // status bytes, shortest quantities, a matching track count and the end of track last.
      const Bytes original = Join({Header(d.division), Track(events)});
      std::string path = scratch / "0.mid";
      WriteAll(path, original);
      for (int trip = 1; trip <= 3; ++trip) {
        // Each trip reads the file the previous one wrote, so a drift of one tick would carry on
        // from trip to trip.
        auto file = ReadMidiFile(path.c_str());
        ASSERT_TRUE(file);
        path = scratch / (std::to_string(trip) + ".mid");
        ASSERT_TRUE(WriteMidiFile(path.c_str(), *file));
        ASSERT_EQ(ReadAll(path), original) << "round trip " << trip;
      }
    }
  }
}

// The caller has to pass the result on to a buffer, as the pointer has no owner yet. The status
// includes the channel, so 0x91 and 0x81 form a pair.
CMidiBuffer::CEntry* Note(double time, int status, int note, int velocity) {
  return new CMidiBuffer::CEntry(time, new CMidiMessage(CMidiMessage::FromShortMessage(status, note, velocity)));
}

TEST(MidiBuffer, LengthNoteRectAndFilteredMerge) {
  CMidiBuffer buffer;
  CMidiBuffer::CEntry* on = Note(1.0, 0x90, 60, 100);
  buffer.AddEntry(on);
  buffer.AddEntry(Note(2.0, 0x80, 60, 0));
  // A length before the last event, here at 2.0, is refused and leaves the old length in place.
  // Setting the length it already has also returns false, while extending it returns true.
  EXPECT_FALSE(buffer.SetLength(1.5));
  EXPECT_DOUBLE_EQ(buffer.GetLength(), 2.0);
  EXPECT_FALSE(buffer.SetLength(2.0));
  EXPECT_TRUE(buffer.SetLength(4.0));
  // The length of 4.0 has to be set first, since the rectangle is relative to it: the start is 1.0
  // / 4.0 = 0.25, and the duration (2.0 - 1.0) / 4.0 = 0.25.
  EXPECT_EQ(buffer.GetNoteRect(on), (CMidiBuffer::CNoteRect{0.25f, 0.5f, 0.25f, 0.1f}));
  // A note is drawn from its note-on, so asking with the note-off gives the default rectangle.
  EXPECT_EQ(buffer.GetNoteRect(on->m_partner), CMidiBuffer::CNoteRect{});

  // Merge: metas filtered out, notes paired afresh, hanging notes ended at the
  // longest length.
  CMidiBuffer second;
  // This note is left without a note-off on purpose, so that the merge has one to close.
  second.AddEntry(Note(0.5, 0x91, 64, 90));
  const BYTE end[] = {0xFF, 0x2F, 0x00};
  second.AddEntry(new CMidiBuffer::CEntry(0.5, new CMidiMessage(CMidiMessage::FromBytes(end, 3))));
  // A null source is passed over. The longest length is the 4.0 set on the first buffer, not the
  // time of its last event, so the hanging note 64 ends at 4.0.
  CMidiBuffer merged({&buffer, nullptr, &second},
                     [](const CMidiBuffer::CEntry& e) { return e.Kind() != 0xFF; });
  ExpectSeen(merged, {{0.5, {0x91, 64, 90}, 4.0}, {1.0, {0x90, 60, 100}, 2.0}, {2.0, {0x80, 60, 0}, 1.0},
                      {4.0, {0x81, 64, 0}, 0.5}});
  EXPECT_EQ(merged.GetLowestNote(), 60);
  EXPECT_EQ(merged.GetHighestNote(), 64);
  // The sources keep their own entries.
  EXPECT_EQ(second.GetEntries().size(), 2u);
}

}  // namespace
}  // namespace qm::test
