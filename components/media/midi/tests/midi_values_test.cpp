// MIDI taken apart into values: what each component reads after given messages,
// which notifications it sends, and that timed MIDI changes values only on the
// user-interface side.
#include <gtest/gtest.h>

#include <cmath>

#include "components/media/midi/MidiToValues.h"
#include "components/media/midi/tests/MidiTestKit.h"

namespace qm::miditest {
namespace {

class MidiToValues : public MidiBench {
 protected:
  // A controller reader fed by a MIDI source, its controller number by a second source.
  struct ControllerRig {
    // The tests unpack the rig by position, so a change in the order of these members changes what
    // their names stand for.
    CInstMidiCC* cc;
    Source* src;
    Source* number;
  };
  ControllerRig LinkedController() {
    ControllerRig rig{Make<CInstMidiCC>(166), AddSource(), AddSource()};
    Link(rig.src, kOutMidi, rig.cc, 0);
    Link(rig.number, kOutInt, rig.cc, 1);
    return rig;
  }
};

TEST_F(MidiToValues, PitchBendReadsCentreOnlyWhileLinked) {
  auto* bend = Make<CInstMidiPitchBend>(228);
  Source* src = AddSource();
  Sink* sink = AddSink();
  Link(bend, 0, sink, kInTrigger);
  // The second argument picks the output that is read. Without a link the bend reads 0, not the
  // centre.
  EXPECT_EQ(bend->R2L_GetInt(0, 0), 0) << "never linked";
  CLink* link = Link(src, kOutMidi, bend, 0);
  EXPECT_EQ(bend->R2L_GetInt(0, 0), 8192);
  // The first data byte holds the low seven bits and the second the high seven: 0x40 * 128 + 0 =
  // 8192. That is already the value, so no notification follows.
  src->Send(Msg({0xE0, 0x00, 0x40}));
  EXPECT_EQ(bend->R2L_GetInt(0, 0), 8192);
  EXPECT_EQ(sink->TriggerCount(), 0) << "an unchanged bend sends no notification";
  // One more in the low byte gives 64 * 128 + 1 = 8193.
  src->Send(Msg({0xE0, 0x01, 0x40}));
  EXPECT_EQ(bend->R2L_GetInt(0, 0), 8193);
  EXPECT_EQ(sink->TriggerCount(), 1);
  // Unlinking drops the last bend altogether, so the next link starts from 8192 and not from 8193.
  Unlink(link);
  EXPECT_EQ(bend->R2L_GetInt(0, 0), 0);
  Link(src, kOutMidi, bend, 0);
  EXPECT_EQ(bend->R2L_GetInt(0, 0), 8192) << "a new link centres it again";
}

TEST_F(MidiToValues, AftertouchTakesChannelPressureOnly) {
  auto* touch = Make<CInstMidiAftertouch>(234);
  Source* src = AddSource();
  Sink* sink = AddSink();
  Link(src, kOutMidi, touch, 0);
  Link(touch, 0, sink, kInTrigger);
  // Pressure for a single note (A0) has its value in the second data byte; it must change nothing
  // here.
  src->Send(Msg({0xA0, 60, 33}));
  EXPECT_EQ(touch->R2L_GetInt(0, 0), 0);
  // The status D3 is channel 4, so pressure is not limited to channel 1.
  src->Send(Msg({0xD3, 77}));
  EXPECT_EQ(touch->R2L_GetInt(0, 0), 77);
  src->Send(Msg({0xD3, 77}));
  // The second 77 changes nothing and the note pressure was ignored, which leaves one
  // notification.
  EXPECT_EQ(sink->TriggerCount(), 1);
}

TEST_F(MidiToValues, ControllerNotifiesValueOnChangeAndTriggerAlways) {
  auto [cc, src, number] = LinkedController();
  Sink* value = AddSink();
  Sink* trigger = AddSink();
  Link(cc, 0, value, kInTrigger);
  Link(cc, 1, trigger, kInTrigger);
  // SetInt also notifies the reader, unlike writing intValue directly as the next test does.
  number->SetInt(7);
  // Controller 1 is not the chosen 7, so neither the value nor the trigger output reacts.
  src->Send(Msg({0xB0, 0x01, 0x40}));
  EXPECT_EQ(cc->R2L_GetInt(0, 0), 0);
  EXPECT_EQ(trigger->TriggerCount(), 0);
  src->Send(Msg({0xB0, 0x07, 0x40}));
  src->Send(Msg({0xB0, 0x07, 0x40}));
  EXPECT_EQ(cc->R2L_GetInt(0, 0), 0x40);
  // The same message came twice: the value output reports the one change from 0 to 0x40, the
  // trigger output reports both arrivals.
  EXPECT_EQ(value->TriggerCount(), 1);
  EXPECT_EQ(trigger->TriggerCount(), 2);
  EXPECT_FALSE(MidiInProgressFlag.load()) << "the flag goes back to what it was";
}

TEST_F(MidiToValues, ControllerNumberIsReadOnInitialiseWhenLinked) {
  auto [cc, src, number] = LinkedController();
  number->intValue = 11;  // no notification
  // The number was changed silently, so this call is what makes the reader fetch 11 over the link.
  cc->Initialise();
  src->Send(Msg({0xB0, 11, 5}));
  EXPECT_EQ(cc->R2L_GetInt(0, 0), 5);
}

TEST_F(MidiToValues, TimedControllerChangesOnTheUserInterfaceSide) {
  auto [cc, src, number] = LinkedController();
  number->SetInt(7);
  SendTimed(src, Msg({0xB0, 0x07, 0x40}));
  SendTimed(src, Msg({0xB0, 0x08, 0x40}));  // not its controller: dropped unqueued
  // The timed message has been received, but the value must not move before the user-interface
  // side runs.
  EXPECT_EQ(cc->R2L_GetInt(0, 0), 0);
  // Only the event for controller 7 waits; the message for controller 8 was sorted out before
  // queueing.
  EXPECT_EQ(Engine()->PendingGuiEventCount(), 1u);
  Gui();
  EXPECT_EQ(cc->R2L_GetInt(0, 0), 0x40);
}

TEST_F(MidiToValues, NoteTrackerKeepsLastNotePriority) {
  auto* note = Make<CInstMidiNote>(239);
  Source* src = AddSource();
  Sink* sink = AddSink();
  Link(src, kOutMidi, note, 0);
  Link(note, 1, sink, kInTrigger);
  struct Row {
    const char* name;
    Bytes message;
    int note, held, notifications;
  };
  // Releasing 64 falls back to 60, which is still held. A second note-on for 60 adds nothing to
  // the held count, so it does not notify. After the last release the note stays at 60 while the
  // count goes to 0. The notifications add up over the rows and follow changes of the held count.
  const Row rows[] = {
      {"on 60", {0x90, 60, 100}, 60, 1, 1},
      {"on 64", {0x90, 64, 100}, 64, 2, 2},
      {"off 64", {0x80, 64, 0}, 60, 1, 3},
      {"second on 60 while held", {0x90, 60, 90}, 60, 1, 3},
      {"off 60 as on with velocity 0", {0x90, 60, 0}, 60, 0, 4},
      {"off of a note not held", {0x80, 61, 0}, 60, 0, 4},
  };
  // One tracker goes through all rows, so each row builds on the notes held after the one before
  // it, and reordering them changes the expected values.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    src->Send(Msg(row.message));
    EXPECT_EQ(note->R2L_GetInt(0, 0), row.note);
    EXPECT_EQ(note->R2L_GetInt(0, 1), row.held);
    EXPECT_FLOAT_EQ(note->R2L_GetFloat(0, 1), (float)row.held);
    EXPECT_EQ(sink->TriggerCount(), row.notifications);
  }
}

TEST_F(MidiToValues, NoteTrackerFrequencyIsCyclesPerSample) {
  auto* note = Make<CInstMidiNote>(239);
  Source* src = AddSource();
  Link(src, kOutMidi, note, 0);
  src->Send(Msg({0x90, 69, 100}));
  // For note 69 this comes to 880 / 44100, about 0.01995 cycles per sample: the exponent 12/12
  // puts it one octave above 440.
  EXPECT_FLOAT_EQ(note->R2L_GetFloat(0, 2), (float)(std::pow(2.0, 12.0 / 12.0) * 440.0 / 44100.0));
}

TEST_F(MidiToValues, SplitReportsTheFields) {
  struct Row {
    const char* name;
    Bytes message;
    int status, channel, data1, data2;
    bool taken;
  };
  // C3 splits into status C0 and channel 3 + 1 = 4. The clock keeps its whole status and reports
  // channel 0, as it has no channel. System exclusive and meta events are not taken.
  const Row rows[] = {
      {"program change", {0xC3, 0x05}, 0xC0, 4, 5, 0, true},
      {"clock", {0xF8}, 0xF8, 0, 0, 0, true},
      {"note on", {0x9F, 60, 100}, 0x90, 16, 60, 100, true},
      {"system exclusive", {0xF0, 0x7E, 0xF7}, 0, 0, 0, 0, false},
      {"meta event", {0xFF, 0x2F, 0x00}, 0, 0, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new component for each row makes the zeros meaningful: they show that a refused message
    // left the fields untouched, not that an earlier row happened to set them.
    auto* split = Make<CInstMidiSplit>(235);
    Source* src = AddSource();
    Sink* sink = AddSink();
    Link(src, kOutMidi, split, 0);
    Link(split, 4, sink, kInTrigger);
    src->Send(Msg(row.message));
    EXPECT_EQ(split->R2L_GetInt(0, 0), row.status);
    EXPECT_EQ(split->R2L_GetInt(0, 1), row.channel);
    EXPECT_EQ(split->R2L_GetInt(0, 2), row.data1);
    EXPECT_EQ(split->R2L_GetInt(0, 3), row.data2);
    // Output 4 fires once for a message that was taken and stays silent for the others.
    EXPECT_EQ(sink->TriggerCount(), row.taken ? 1 : 0);
  }
}

TEST_F(MidiToValues, SysexBecomesHexText) {
  auto* text = Make<CInstMidiSysexToString>(505);
  Source* src = AddSource();
  Sink* sink = AddSink();
  Link(src, kOutMidi, text, 0);
  Link(text, 1, sink, kInTrigger);
  EXPECT_EQ(text->R2L_GetString(0, 0), CString(""));
  src->Send(Msg({0x90, 60, 100}));
  // A note is ignored without a notification; only system exclusive changes the text.
  EXPECT_EQ(sink->TriggerCount(), 0);
  src->Send(Msg({0xF0, 0x7E, 0xF7}));
  // The text has two upper-case digits for each byte, without separators, and includes the framing
  // F0 and F7.
  EXPECT_EQ(text->R2L_GetString(0, 0), CString("F07EF7"));
  EXPECT_EQ(sink->TriggerCount(), 1);
}

}  // namespace
}  // namespace qm::miditest
