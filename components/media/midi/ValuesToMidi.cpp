/*
 * Builds MIDI messages from input values when a trigger arrives. The plain event and the text
 * converter read their inputs at that moment and send at once. The timed note instead keeps copies
 * of its inputs, refreshed in Initialise and by triggers on inputs 0 to 3, and a trigger on input
 * 4 schedules a note-on and note-off with the engine.
 */
#include "components/media/midi/ValuesToMidi.h"

#include <new>

#include "engine/CMidiMessage.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"

#define QM_MIDI_FACTORY(cls)                                                         \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) {       \
    return new (std::nothrow) cls(typeId, parent, position);                         \
  }

QM_MIDI_FACTORY(CInstMidiEvent)
QM_MIDI_FACTORY(CInstMidiNoteEvent)
QM_MIDI_FACTORY(CInstMidiStringToSysex)

namespace {

// Channel inputs count from 1; 1, 0 and below all give MIDI channel 0.
int ChannelFromInput(int c) { return c >= 2 ? c - 1 : 0; }

}  // namespace

// ---- message from four numbers ----

CInstMidiEvent::CInstMidiEvent(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstMidiEvent::L2R_TriggerId(int stamp, int in) {
  if (in != 4) return;
  int status = GetInput(0)->R2L_GetInt(stamp);
  const int channel = GetInput(1)->R2L_GetInt(stamp);
  const int data1 = GetInput(2)->R2L_GetInt(stamp);
  const int data2 = GetInput(3)->R2L_GetInt(stamp);
  // The channel input replaces the low four bits: status 0x95 with channel 3 becomes 0x92.
  // Statuses from 0xF0 up use those bits for their type and stay whole.
  if ((status & 0xFF) < 0xF0) status = (status & ~0x0F) | (ChannelFromInput(channel) & 0x0F);
  GetOutput(0)->L2R_Midi(stamp, CMidiMessage::FromShortMessage(status, data1, data2));
}

// ---- timed note ----

CInstMidiNoteEvent::CInstMidiNoteEvent(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

void CInstMidiNoteEvent::ReadInput(int in, int stamp) {
  const int value = GetInput(in)->R2L_GetInt(stamp);
  switch (in) {
    case 0: m_channel = ChannelFromInput(value); break;
    // Only the low byte is kept, so 300 becomes 44.
    case 1: m_note = (BYTE)(value & 0xFF); break;
    case 2: m_velocity = (BYTE)(value & 0xFF); break;
    case 3: m_durationMs = value; break;
    default: break;
  }
}

void CInstMidiNoteEvent::Initialise() {
  CInst::Initialise();
  const int stamp = NextStamp();
  for (int in = 0; in < 4; ++in) ReadInput(in, stamp);
}

void CInstMidiNoteEvent::Post(int status, int data2, double delaySeconds) {
  auto* event = new CTimedEventMIDI(this);
  if (!event) return;
  // The message is complete when posted, so a note-off still ends the pitch that was started even
  // if the note input changes before it is due. The mask wraps channel input 17 round to MIDI
  // channel 0.
  event->m_message = CMidiMessage::FromShortMessage(status | (m_channel & 0x0F), m_note, data2);
  event->m_targetConnector = GetOutput(0);
  event->m_dueTime = m_engine->GetSchedulerTime() + delaySeconds;
  m_engine->ScheduleEvent(event);
}

void CInstMidiNoteEvent::L2R_TriggerId(int stamp, int in) {
  if (in < 4) {
    ReadInput(in, stamp);
    return;
  }
  if (in != 4 || !m_engine) return;
  // Each trigger makes its own pair; overlapping notes are not tracked.
  Post(0x90, m_velocity, 0.0);
  // Milliseconds become seconds, 500 giving 0.5; a zero or negative duration adds no delay, and
  // the note-off is still posted after its note-on.
  Post(0x80, 0, m_durationMs > 0 ? m_durationMs / 1000.0 : 0.0);
}

// ---- text to system exclusive ----

CInstMidiStringToSysex::CInstMidiStringToSysex(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstMidiStringToSysex::L2R_TriggerId(int stamp, int in) {
  // A trigger on the text input sends nothing; the text is read only when input 1 fires.
  if (in != 1) return;
  const CMidiMessage message = CMidiMessage::FromHexText(GetInput(0)->R2L_GetString(stamp));
  const int status = message.GetStatus();
  // Text that yields any other status is dropped without a message.
  if (status == 0xF0 || status == 0xF7) GetOutput(0)->L2R_Midi(NextStamp(), message);
}
