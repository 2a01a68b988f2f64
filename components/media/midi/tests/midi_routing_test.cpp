// MIDI built from values, routed by channel, note and status, buffered, and the
// timed note: what reaches the outputs, and when.
#include <gtest/gtest.h>

#include "components/media/midi/MidiRouting.h"
#include "components/media/midi/ValuesToMidi.h"
#include "components/media/midi/tests/MidiTestKit.h"

namespace qm::miditest {
namespace {

class ValuesToMidi : public MidiBench {};

TEST_F(ValuesToMidi, MessageFromFourNumbers) {
  struct Row {
    const char* name;
    int status, channel, data1, data2;
    Bytes sent;
  };
  // Channels count from 1 and end up in the low four bits: 16 gives 0x9F and 17 comes round to
  // 0x90. Values below 1 are raised to 1 before that, since plain wrapping would turn -3 into
  // 0x9C. From 0xF8 the low bits belong to the status itself, so the channel is left out.
  const Row rows[] = {
      {"channel 1 clears the channel bits", 0x93, 1, 60, 100, {0x90, 60, 100}},
      {"channel 16", 0x90, 16, 60, 100, {0x9F, 60, 100}},
      {"channel 0 and below give channel 1", 0x95, -3, 1, 2, {0x90, 1, 2}},
      {"channel 17 wraps", 0x90, 17, 1, 2, {0x90, 1, 2}},
      {"system status unchanged", 0xF8, 5, 0, 0, {0xF8}},
      {"status below 0x80 sends the empty message", 0x40, 1, 0, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* event = Make<CInstMidiEvent>(199);
    Source* values[4];
    // The order matches the component's inputs 0 to 3: status, channel, first and second data
    // byte. Input 4 is the trigger.
    const int given[4] = {row.status, row.channel, row.data1, row.data2};
    for (int i = 0; i < 4; ++i) {
      values[i] = AddSource();
      values[i]->intValue = given[i];
      Link(values[i], kOutInt, event, i);
    }
    Source* trigger = AddSource();
    Link(trigger, kOutTrigger, event, 4);
    Sink* sink = AddSink();
    Link(event, 0, sink, kInMidi);
    trigger->Fire();
    // One message goes out even for the invalid status; it is just empty. That differs from
    // sending nothing, which would leave the list at size 0.
    ASSERT_EQ(sink->midi.size(), 1u);
    EXPECT_EQ(sink->midi[0], row.sent);
  }
}

TEST_F(ValuesToMidi, StringToSysexSendsOnlySystemExclusive) {
  struct Row {
    const char* name;
    const char* text;
    // A list of messages rather than one message, so that "nothing was sent" can be told from "an
    // empty message was sent".
    std::vector<Bytes> sent;
  };
  // Text that starts with a data byte gets F0 in front and F7 behind; text that is already closed
  // is not wrapped a second time. 903C64 starts with a status byte other than F0 and is dropped.
  const Row rows[] = {
      {"data bytes become system exclusive", "7E7F0901", {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}},
      {"closed message kept", "F07EF7", {{0xF0, 0x7E, 0xF7}}},
      {"a note is not sent", "903C64", {}},
      {"empty text sends nothing", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* sysex = Make<CInstMidiStringToSysex>(506);
    Source* src = AddSource();
    src->text = row.text;
    Link(src, kOutString, sysex, 0);
    // The same source gives both the text and the trigger, so the text must be set before Fire.
    Link(src, kOutTrigger, sysex, 1);
    Sink* sink = AddSink();
    Link(sysex, 0, sink, kInMidi);
    src->Fire();
    EXPECT_EQ(sink->midi, row.sent);
  }
}

class Routing : public MidiBench {};

TEST_F(Routing, FiltersChooseTheirOutput) {
  struct Row {
    const char* name;
    int typeId;
    int value;
    Bytes message;
    bool first;
  };
  // The value column means a channel, a note or a status, depending on the type id. An empty
  // message is treated as status 0, yet it also passes as channel 1. For the status filter, 0x93
  // matches 0x95 because the low four bits are ignored on both sides, while 0xF8 is compared
  // whole.
  const Row rows[] = {
      {"channel: system message never matches", 367, 1, {0xF8}, false},
      {"channel: note on channel 1", 367, 1, {0x90, 0x3C, 0x64}, true},
      {"channel: note on channel 2", 367, 1, {0x91, 0x3C, 0x64}, false},
      {"channel: empty message matches 1", 367, 1, {}, true},
      {"note: note on 60", 212, 60, {0x90, 60, 1}, true},
      {"note: poly aftertouch 60", 212, 60, {0xA5, 60, 1}, true},
      {"note: controller 60 never", 212, 60, {0xB0, 60, 1}, false},
      {"status: channel bits ignored", 691, 0x93, {0x95, 1, 2}, true},
      {"status: system status whole", 691, 0xF8, {0xF8}, true},
      {"status: other status", 691, 0x80, {0x90, 1, 2}, false},
      {"status: empty message counts as 0", 691, 0, {}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The branches have different pointer types, and the conditional operator needs a common one.
    // The cast in the middle makes the inner expression a CInst*, to which the outer branch then
    // converts.
    CInst* filter = row.typeId == 367   ? Make<CInstMidiChannelFilter>(row.typeId)
                    : row.typeId == 212 ? static_cast<CInst*>(Make<CInstMidiNoteFilter>(row.typeId))
                                        : Make<CInstMidiStatusFilter>(row.typeId);
    Source* src = AddSource();
    src->intValue = row.value;
    Link(src, kOutMidi, filter, 0);
    Link(src, kOutInt, filter, 1);
    Sink* match = AddSink();
    Sink* other = AddSink();
    Link(filter, 0, match, kInMidi);
    Link(filter, 1, other, kInMidi);
    src->Send(Msg(row.message));
    // The two counts together show that a message leaves by exactly one output, neither lost nor
    // doubled.
    EXPECT_EQ(match->midi.size(), row.first ? 1u : 0u);
    EXPECT_EQ(other->midi.size(), row.first ? 0u : 1u);
  }
}

TEST_F(Routing, TimedMidiKeepsItsDueTimeThroughAFilter) {
  auto* filter = Make<CInstMidiChannelFilter>(367);
  Source* src = AddSource();
  src->intValue = 1;
  Link(src, kOutMidi, filter, 0);
  Link(src, kOutInt, filter, 1);
  Sink* match = AddSink();
  Link(filter, 0, match, kInMidi);
  CTimedEventMIDI event(src);
  event.m_message = Msg({0x90, 0x3C, 0x64});
  // The event is aimed at the source's own output, so firing it travels over the link into the
  // filter just as a sent message would.
  event.m_targetConnector = src->GetOutput(kOutMidi);
  event.m_dueTime = 12.5;
  event.Fire();
  ASSERT_EQ(match->timed.size(), 1u);
  EXPECT_EQ(match->timed[0].bytes, (Bytes{0x90, 0x3C, 0x64}));
  // An exact comparison is fine here: 12.5 has an exact binary form and the filter must hand it on
  // without arithmetic.
  EXPECT_EQ(match->timed[0].due, 12.5);
  EXPECT_TRUE(match->midi.empty()) << "passed on as a timed event, not sent at once";
}

TEST_F(Routing, BufferSendsInArrivalOrderAndClears) {
  auto* buffer = Make<CInstMidiBuffer>(339);
  Source* src = AddSource();
  Source* send = AddSource();
  Source* clear = AddSource();
  // Input 0 collects messages, input 1 sends them and input 2 clears them.
  Link(src, kOutMidi, buffer, 0);
  Link(send, kOutTrigger, buffer, 1);
  Link(clear, kOutTrigger, buffer, 2);
  Sink* out = AddSink();
  Sink* done = AddSink();
  Link(buffer, 0, out, kInMidi);
  Link(buffer, 1, done, kInTrigger);

  send->Fire();
  EXPECT_TRUE(out->midi.empty());
  EXPECT_EQ(done->TriggerCount(), 1) << "an empty buffer fires only its trigger";

  src->Send(Msg({0x90, 1, 1}));
  src->Send(Msg({0x80, 1, 0}));
  EXPECT_TRUE(out->midi.empty());
  send->Fire();
  EXPECT_EQ(out->midi, (std::vector<Bytes>{{0x90, 1, 1}, {0x80, 1, 0}}));
  // The sinks count over the whole test: one trigger from the empty send and one from this send,
  // not one for each message.
  EXPECT_EQ(done->TriggerCount(), 2);

  src->Send(Msg({0x90, 2, 2}));
  clear->Fire();
  send->Fire();
  // The two are those sent earlier, so the third message never came out.
  EXPECT_EQ(out->midi.size(), 2u) << "cleared messages are not sent";
}

class TimedNote : public MidiBench {
 protected:
  // 10 ms duration, note 61, velocity 99, channel 3.
  CInstMidiNoteEvent* MakeNote(Source*& trigger, Sink*& sink) {
    auto* note = Make<CInstMidiNoteEvent>(263);
    // In input order: channel, note, velocity and duration in milliseconds. Channel 3 shows up as
    // 0x92 and 0x82 in the messages.
    const int values[4] = {3, 61, 99, 10};
    for (int i = 0; i < 4; ++i) {
      Source* s = AddSource();
      s->intValue = values[i];
      Link(s, kOutInt, note, i);
    }
    note->Initialise();
    trigger = AddSource();
    Link(trigger, kOutTrigger, note, 4);
    sink = AddSink();
    Link(note, 0, sink, kInMidi);
    return note;
  }
};

TEST_F(TimedNote, NoteOffFollowsAfterTheDurationOfSchedulerTime) {
  Source* trigger;
  Sink* sink;
  MakeNote(trigger, sink);
  trigger->Fire();
  EXPECT_TRUE(sink->timed.empty()) << "both messages go through the engine's queue";
  // Firing only queues the note-on; it takes a processed block to bring it to the sink.
  Block(16);
  ASSERT_EQ(sink->timed.size(), 1u);
  EXPECT_EQ(sink->timed[0].bytes, (Bytes{0x92, 61, 99}));
  Block(400);  // 9.4 ms in all
  EXPECT_EQ(sink->timed.size(), 1u);
  // This makes 480 samples, about 10.9 ms at 44100 per second, which is past the 10 ms duration.
  Block(64);
  ASSERT_EQ(sink->timed.size(), 2u);
  EXPECT_EQ(sink->timed[1].bytes, (Bytes{0x82, 61, 0}));
  // The distance is taken from the due times, so it is 10 ms exactly and not rounded to the edges
  // of the blocks.
  EXPECT_NEAR(sink->timed[1].due - sink->timed[0].due, 0.010, 1e-9);
}

TEST_F(TimedNote, DeletingBeforeTheNoteOffDropsIt) {
  Source* trigger;
  Sink* sink;
  CInstMidiNoteEvent* note = MakeNote(trigger, sink);
  trigger->Fire();
  Block(16);
  ASSERT_EQ(sink->timed.size(), 1u);
  // The note-off is still waiting at this point, and deleting the component must take it out of
  // the queue.
  Delete(note);
  // About 23 ms, more than twice the duration, so a note-off left in the queue would have shown
  // up.
  Block(1024);
  EXPECT_EQ(sink->timed.size(), 1u);
}

}  // namespace
}  // namespace qm::miditest
