#include "components/media/midi/CInstMidiToNotes.h"

#include <new>

#include "engine/CMidiMessage.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

CInst* CInstMidiToNotes::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMidiToNotes(typeId, parent, position);
}

CInstMidiToNotes::CInstMidiToNotes(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), m_list(0, this, m_engine) {
  RegisterWithParent();
  m_request.reserve(8);
}

CInstMidiToNotes::~CInstMidiToNotes() {
  // While the engine closes, the listeners may be half gone: nothing is announced.
  CSingleLock lock(&GetGlobalEngineMutex());
  m_list.Clear(!IsEngineClosing());
}

void CInstMidiToNotes::ClearList() {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_list.Clear();
}

void CInstMidiToNotes::Detach(CInst*) { ClearList(); }

void CInstMidiToNotes::L2R_MidiAllNotesOff(int, int) { ClearList(); }

void CInstMidiToNotes::SendChanged(int stamp) {
  m_request.clear();
  GetOutput(0)->L2R_Request(stamp, kRequestNotesChanged, m_request);
}

void CInstMidiToNotes::ReleaseNotes(int channel, float pitch, bool forced) {
  bool marked = false;
  const auto& notes = m_list.GetNotes();
  for (size_t i = 0; i < notes.size();) {
    CQmNote* note = notes[i];
    if (note->channel != channel || note->pitch != pitch) {
      ++i;
      continue;
    }
    if (forced || !m_pedalDown[channel]) {
      // The list shrinks under us; the next note moves to this index.
      m_list.Remove(note);
      continue;
    }
    note->sustained = true;
    marked = true;
    ++i;
  }
  // Removals alone are told by their group 3 events.
  if (marked) SendChanged(NextStamp());
}

void CInstMidiToNotes::L2R_Midi(int, const CMidiMessage& m, int) {
  const int status = m.GetStatus();
  const int channel = m.GetChannel();
  if (status == 0x90 && m.GetData2() > 0) {
    const int stamp = NextStamp();
    const bool replaceSame = GetInput(1)->R2L_GetBoolean(stamp);
    const bool replaceSustained = GetInput(2)->R2L_GetBoolean(stamp);
    CSingleLock lock(&GetGlobalEngineMutex());
    if (replaceSame || (m_pedalDown[channel] && replaceSustained)) ReleaseNotes(channel, (float)m.GetData1(), true);
    // Every record in use (the pedal held through more notes than hands play, or
    // note-ons without note-offs): the oldest sustained note ends, else the oldest.
    if (m_list.IsFull()) m_list.LetOldestGo();
    CQmNote* note = m_list.Add();
    if (!note) return;
    note->channel = channel;
    note->pitch = (float)m.GetData1();
    note->velocity = (float)m.GetData2() / 127.0f;
    SendChanged(stamp);
  } else if (status == 0x80 || status == 0x90) {
    // Kept: the id counter moves on a release as well, so ids stay in step with
    // the messages that made them.
    NextNoteId();
    CSingleLock lock(&GetGlobalEngineMutex());
    ReleaseNotes(channel, (float)m.GetData1(), false);
  } else if (status == 0xB0) {
    const int controller = m.GetData1();
    const int value = m.GetData2();
    CSingleLock lock(&GetGlobalEngineMutex());
    if (controller == 64) {
      if (value >= 64) {
        m_pedalDown[channel] = true;
      } else if (m_pedalDown[channel]) {
        m_pedalDown[channel] = false;
        const auto& notes = m_list.GetNotes();
        for (size_t i = 0; i < notes.size();) {
          if (notes[i]->channel == channel && notes[i]->sustained)
            m_list.Remove(notes[i]);
          else
            ++i;
        }
      }
    } else if (controller == 123) {
      m_list.Clear();
    }
  }
}

CString CInstMidiToNotes::R2L_GetString(int, int out) {
  if (out != 0) return CString();
  CSingleLock lock(&GetGlobalEngineMutex());
  return m_list.GetText();
}

void CInstMidiToNotes::R2L_Request(int, int kind, CRequestList& list, int out) {
  if (kind == kRequestNoteLists && out == 0) AddListToRequest(list, &m_list);
}
