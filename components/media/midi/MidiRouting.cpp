/*
 * Sorts MIDI between two outputs, or holds it back for later sending. The filters share one base,
 * which takes immediate and timed messages on input 0, reads the Int input afresh for each and
 * asks the subclass's Matches: a match leaves by output 0, anything else by output 1. The buffer
 * collects messages from input 0 until a trigger on input 1 sends them or one on input 2 discards
 * them.
 */
#include "components/media/midi/MidiRouting.h"

#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/TimedEvents.h"

#define QM_MIDI_FACTORY(cls)                                                         \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) {       \
    return new (std::nothrow) cls(typeId, parent, position);                         \
  }

QM_MIDI_FACTORY(CInstMidiChannelFilter)
QM_MIDI_FACTORY(CInstMidiNoteFilter)
QM_MIDI_FACTORY(CInstMidiStatusFilter)
QM_MIDI_FACTORY(CInstMidiBuffer)

namespace {

int FirstByte(const CMidiMessage& m) { return m.IsEmpty() ? 0 : m.GetBytes()[0]; }

// Below 0xF0 the channel bits are cleared; system statuses stay whole.
int ReducedStatus(int status) { return status < 0xF0 ? status & 0xF0 : status; }

}  // namespace

// ---- routing filters ----

CInstMidiRouteFilter::CInstMidiRouteFilter(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstMidiRouteFilter::L2R_Midi(int stamp, const CMidiMessage& message, int in) {
  if (in != 0) return;
  const bool match = Matches(message, GetInput(1)->R2L_GetInt(stamp));
  GetOutput(match ? 0 : 1)->L2R_Midi(stamp, message);
}

// Other event kinds and other inputs keep the base class's handling.
void CInstMidiRouteFilter::T_Event(CTimedEventBase* event, int in) {
  auto* midi = in == 0 && event->GetKind() == TEK_MIDI ? dynamic_cast<CTimedEventMIDI*>(event) : nullptr;
  if (!midi) {
    CInst::T_Event(event, in);
    return;
  }
  // Passed on as the timed event it is, so that it keeps its due time downstream.
  const bool match = Matches(midi->m_message, GetInput(1)->R2L_GetInt(NextStamp()));
  GetOutput(match ? 0 : 1)->T_Event(event);
}

bool CInstMidiChannelFilter::Matches(const CMidiMessage& m, int value) {
  // An empty message counts as channel 1; system messages belong to no channel and take the second
  // output.
  if (m.IsEmpty()) return value == 1;
  if (FirstByte(m) >= 0xF0) return false;
  return value == m.GetChannel() + 1;
}

bool CInstMidiNoteFilter::Matches(const CMidiMessage& m, int value) {
  const int status = m.GetStatus();
  if (status != 0x80 && status != 0x90 && status != 0xA0) return false;
  return m.GetData1() == value;
}

// Both sides lose their channel bits, so a value of 0x93 matches note-ons of every channel, 0x90
// to 0x9F, while 0xF8 matches only 0xF8. An empty message compares as 0.
bool CInstMidiStatusFilter::Matches(const CMidiMessage& m, int value) {
  return ReducedStatus(FirstByte(m)) == (ReducedStatus(value) & 0xFF);
}

// ---- buffer ----

CInstMidiBuffer::CInstMidiBuffer(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstMidiBuffer::L2R_Midi(int, const CMidiMessage& message, int in) {
  if (in == 0) m_buffer.push_back(message);
}

void CInstMidiBuffer::L2R_TriggerId(int stamp, int in) {
  if (in == 1) {
    // Taken out first: a receiver may feed the buffer again while it sends.
    std::vector<CMidiMessage> sending;
    sending.swap(m_buffer);
    for (const CMidiMessage& message : sending) GetOutput(0)->L2R_Midi(stamp, message);
    // Follows the last message, and is sent even when the buffer was empty.
    GetOutput(1)->L2R_TriggerId(stamp);
  } else if (in == 2) {
    m_buffer.clear();
  }
}
