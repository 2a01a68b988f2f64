/*
 * Turns incoming MIDI into values that other components read back through the outputs. ReceiveMidi
 * asks the subclass's Uses and passes only wanted messages to the base class for queueing;
 * L2R_Midi later tests Uses again, stores the decoded value and then triggers outputs. The store
 * has to come first, so that a receiver reading back during the trigger gets the new value.
 * Aftertouch, pitch bend and the controller's value output stay silent when a value repeats.
 */
#include "components/media/midi/MidiToValues.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "base/RunMode.h"
#include "engine/CMidiMessage.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

namespace {

// The first byte of a non-empty message; 0 for an empty one.
int FirstByte(const CMidiMessage& m) { return m.IsEmpty() ? 0 : m.GetBytes()[0]; }

}  // namespace

#define QM_MIDI_FACTORY(cls)                                                         \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) {       \
    return new (std::nothrow) cls(typeId, parent, position);                         \
  }

QM_MIDI_FACTORY(CInstMidiAftertouch)
QM_MIDI_FACTORY(CInstMidiPitchBend)
QM_MIDI_FACTORY(CInstMidiCC)
QM_MIDI_FACTORY(CInstMidiNote)
QM_MIDI_FACTORY(CInstMidiSplit)
QM_MIDI_FACTORY(CInstMidiSysexToString)

// ---- the family ----

CInstMidiToValue::CInstMidiToValue(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

// Uses runs here on the delivering thread, ahead of the queue, so an override may touch only the
// message and state that is safe to read from there, such as the atomic controller number.
void CInstMidiToValue::ReceiveMidi(const CMidiMessage& message, int in) {
  // Dropped before the copy that queueing makes.
  if (!Uses(message)) return;
  CInst::ReceiveMidi(message, in);
}

void CInstMidiToValue::NotifyAll(int stamp) {
  for (CConnectorOut* out : m_outputs) out->L2R_TriggerId(stamp);
}

// ---- aftertouch ----

CInstMidiAftertouch::CInstMidiAftertouch(int typeId, CInstCustom* parent, const float* position)
    : CInstMidiToValue(typeId, parent, position) {}

bool CInstMidiAftertouch::Uses(const CMidiMessage& m) { return m.GetStatus() == 0xD0; }

void CInstMidiAftertouch::L2R_Midi(int stamp, const CMidiMessage& m, int) {
  if (!Uses(m)) return;
  const int value = m.GetData1();
  if (value == m_value) return;
  m_value = value;
  NotifyAll(stamp);
}

// ---- pitch bend ----

CInstMidiPitchBend::CInstMidiPitchBend(int typeId, CInstCustom* parent, const float* position)
    : CInstMidiToValue(typeId, parent, position) {}

bool CInstMidiPitchBend::Uses(const CMidiMessage& m) { return m.GetStatus() == 0xE0; }

void CInstMidiPitchBend::L2R_Midi(int stamp, const CMidiMessage& m, int) {
  if (!Uses(m)) return;
  // Data1 holds the low seven bits and data2 the high seven: 0 and 64 give 0 + 128 * 64 = 8192,
  // the centre, and 127 and 127 give 16383.
  const int value = m.GetData1() + 128 * m.GetData2();
  if (value == m_value) return;
  m_value = value;
  NotifyAll(stamp);
}

int CInstMidiPitchBend::R2L_GetInt(int, int) {
  // Also before any link was ever made or taken away: no source, no bend.
  return GetInput(0)->GetLinkCount() > 0 ? m_value : 0;
}

void CInstMidiPitchBend::InputLinkChanged(int in) {
  // Without a source the bend reads as none at all; with one, centred until it moves.
  if (CConnectorIn* pin = GetInput(in)) m_value = pin->GetLinkCount() > 0 ? 8192 : 0;
}

// ---- one controller ----

CInstMidiCC::CInstMidiCC(int typeId, CInstCustom* parent, const float* position)
    : CInstMidiToValue(typeId, parent, position) {
  AddToInitAfterLoad();
}

void CInstMidiCC::Initialise() {
  CInst::Initialise();
  // Without a link the controller number keeps its initial 0.
  if (CConnectorIn* pin = GetInput(1); pin && pin->GetLinkCount() > 0) L2R_TriggerId(NextStamp(), 1);
}

void CInstMidiCC::L2R_TriggerId(int stamp, int in) {
  if (in == 1) m_controller = GetInput(1)->R2L_GetInt(stamp);
}

bool CInstMidiCC::Uses(const CMidiMessage& m) {
  // Relaxed order is enough because the number stands alone and publishes no other data. It may
  // change while a message waits in the queue, in which case the second test in L2R_Midi drops
  // that message.
  return m.GetStatus() == 0xB0 && m.GetData1() == m_controller.load(std::memory_order_relaxed);
}

void CInstMidiCC::L2R_Midi(int, const CMidiMessage& m, int) {
  if (!Uses(m)) return;
  // Redraw components defer their redraws while a controller moves.
  CMidiInProgress deferring;
  const int value = m.GetData2();
  if (value != m_value) {
    m_value = value;
    GetOutput(0)->L2R_TriggerId(NextStamp());
  }
  // Fires for every message of the controller, repeated values included, whereas output 0 fires
  // only on a change.
  GetOutput(1)->L2R_TriggerId(NextStamp());
}

// ---- note tracker ----

CInstMidiNote::CInstMidiNote(int typeId, CInstCustom* parent, const float* position)
    : CInstMidiToValue(typeId, parent, position) {
  // A note is never held twice, so 128 places cover all MIDI note numbers and pressing keys does
  // not reallocate.
  m_held.reserve(128);
}

bool CInstMidiNote::Uses(const CMidiMessage& m) {
  const int status = m.GetStatus();
  return status == 0x80 || status == 0x90;
}

void CInstMidiNote::L2R_Midi(int stamp, const CMidiMessage& m, int) {
  if (!Uses(m)) return;
  const int note = m.GetData1();
  auto it = std::find(m_held.begin(), m_held.end(), note);
  // A note-on with velocity 0 is a release in MIDI and takes the other branch. Pressing 60 then 64
  // and releasing 64 makes 60 current again; releasing 60 first leaves 64 current. A repeated
  // press or an unknown release changes nothing and notifies nobody.
  if (m.GetStatus() == 0x90 && m.GetData2() > 0) {
    if (it != m_held.end()) return;
    m_held.push_back(note);
    m_note = note;
  } else {
    if (it == m_held.end()) return;
    m_held.erase(it);
    // With none left the last note stays, so a release tail keeps its pitch.
    if (!m_held.empty()) m_note = m_held.back();
  }
  NotifyAll(stamp);
}

int CInstMidiNote::R2L_GetInt(int stamp, int out) {
  if (out == 0) return m_note;
  if (out == 1) return (int)m_held.size();
  return (int)R2L_GetFloat(stamp, out);
}

// This and R2L_GetInt forward to each other for the outputs they do not compute. The split must
// stay exact, with 0 and 1 there and 2 here, or the two would call each other without end.
float CInstMidiNote::R2L_GetFloat(int stamp, int out) {
  if (out != 2) return (float)R2L_GetInt(stamp, out);
  const float rate = m_engine ? m_engine->GetSampleRate() : 44100.0f;
  // Cycles per sample; note 57 is 440 Hz.
  return (float)(std::pow(2.0, (m_note - 57) / 12.0) * 440.0 / rate);
}

// ---- split ----

CInstMidiSplit::CInstMidiSplit(int typeId, CInstCustom* parent, const float* position)
    : CInstMidiToValue(typeId, parent, position) {}

// A lone 0xFF is a system reset and is split; a longer message starting with 0xFF, the form of a
// MIDI file's meta event, is refused along with system exclusive.
bool CInstMidiSplit::Uses(const CMidiMessage& m) {
  const int first = FirstByte(m);
  if (first == 0xF0 || first == 0xF7) return false;
  return !(first == 0xFF && m.GetLength() > 1);
}

void CInstMidiSplit::L2R_Midi(int stamp, const CMidiMessage& m, int) {
  if (!Uses(m)) return;
  const int first = FirstByte(m);
  if (first >= 0xF0) {
    m_fields[0] = (int16_t)first;
    // System messages have no channel, and their data bytes are not reported either. In the other
    // branch the bytes 0x93, 60, 100 become 144, 4, 60, 100.
    m_fields[1] = m_fields[2] = m_fields[3] = 0;
  } else {
    m_fields[0] = (int16_t)(first & 0xF0);
    m_fields[1] = (int16_t)((first & 0x0F) + 1);
    m_fields[2] = (int16_t)m.GetData1();
    m_fields[3] = (int16_t)m.GetData2();
  }
  NotifyAll(stamp);
}

int CInstMidiSplit::R2L_GetInt(int, int out) { return out >= 0 && out < 4 ? m_fields[out] : 0; }

// ---- system exclusive to text ----

CInstMidiSysexToString::CInstMidiSysexToString(int typeId, CInstCustom* parent, const float* position)
    : CInstMidiToValue(typeId, parent, position) {}

bool CInstMidiSysexToString::Uses(const CMidiMessage& m) {
  const int status = m.GetStatus();
  return status == 0xF0 || status == 0xF7;
}

void CInstMidiSysexToString::L2R_Midi(int, const CMidiMessage& m, int) {
  if (!Uses(m)) return;
  // Each accepted message replaces the text; nothing is joined to an earlier one.
  m_text = m.ToHexText("", "");
  GetOutput(1)->L2R_TriggerId(NextStamp());
}
