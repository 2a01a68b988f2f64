/*
 * Checks the conversion of host events and controller parameters to MIDI by comparing the exact
 * bytes of each resulting message with tables of expected values, and checks how a channel is
 * merged into a status byte.
 */
#include <gtest/gtest.h>

#include <vector>

#include "marvik/HostMidi.h"

namespace {

// A message of length 0 gives an empty vector, which is how the poly pressure row states that no
// MIDI comes out.
std::vector<int> Bytes(const CMidiMessage& m) {
  std::vector<int> out;
  for (uint32_t i = 0; i < m.GetLength(); ++i) out.push_back(m.GetBytes()[i]);
  return out;
}

vst3::Event NoteOn(int channel, int pitch, float velocity) {
  vst3::Event e{};
  e.type = vst3::Event::kNoteOnEvent;
  e.noteOn.channel = (vst3::int16)channel;
  e.noteOn.pitch = (vst3::int16)pitch;
  e.noteOn.velocity = velocity;
  return e;
}

TEST(HostMidi, NotesBecomeMessagesWithSinglePrecisionVelocities) {
  struct Row {
    const char* name;
    vst3::Event event;
    std::vector<int> bytes;
  };
  vst3::Event off{};
  off.type = vst3::Event::kNoteOffEvent;
  off.noteOff = {3, 60, 0.5f, -1, 0};
  vst3::Event pressure{};
  pressure.type = vst3::Event::kPolyPressureEvent;
  const Row rows[] = {
      {"half velocity", NoteOn(0, 60, 0.5f), {0x90, 60, 64}},
      {"full velocity", NoteOn(2, 61, 1.0f), {0x92, 61, 127}},
      {"no velocity ends the note", NoteOn(0, 60, 0.0f), {0x80, 60, 0}},
      {"note off", off, {0x83, 60, 64}},
      {"other events", pressure, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Bytes(HostEventToMidi(row.event)), row.bytes);
  }
}

// Ids count up from 0x200000 in blocks of 130 per channel: offsets below 128 are controller
// numbers, 128 is channel pressure and 129 pitch bend. Values scale by 128, or by 16384 for bend,
// sent low seven bits first; 0.5 gives 8192, bytes 0x00 0x40, and 1.0 stops at the maximum.
TEST(HostMidi, ControllerParametersBecomeChannelMessages) {
  struct Row {
    const char* name;
    vst3::ParamID id;
    double value;
    std::vector<int> bytes;
  } rows[] = {
      {"control change", 0x200000 + 3 * 130 + 7, 0.5, {0xB3, 7, 0x40}},
      {"control change limited", 0x200000 + 3 * 130 + 7, 1.0, {0xB3, 7, 0x7F}},
      {"pitch bend centre", 0x200000 + 129, 0.5, {0xE0, 0x00, 0x40}},
      {"pitch bend limited", 0x200000 + 129, 1.0, {0xE0, 0x7F, 0x7F}},
      {"channel pressure", 0x200000 + 2 * 130 + 128, 0.25, {0xD2, 0x20}},
      {"channel beyond 15 is 15", 0x200000 + 16 * 130 + 1, 0.0, {0xBF, 1, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Bytes(ControllerParameterToMidi(row.id, row.value)), row.bytes);
  }
}

TEST(HostMidi, ChannelStatusKeepsSystemMessages) {
  EXPECT_EQ(MakeChannelStatus(0x90, 5), 0x95);
  // The channel replaces the low four bits and wraps, so 17 becomes 1, whereas a parameter id's
  // channel stops at 15.
  EXPECT_EQ(MakeChannelStatus(0x93, 17), 0x91);
  EXPECT_EQ(MakeChannelStatus(0xF8, 5), 0xF8);
}

}  // namespace
