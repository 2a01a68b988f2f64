// MIDI to notes (CInstMidiToNotes 694): a live list of the held notes of a MIDI
// stream, each with its own id, kept through the sustain pedal per channel, for
// the note filters and voice components downstream of its Notes output.
#pragma once
#include "components/media/midi/CQmNoteList.h"
#include "engine/CInst.h"

class CInstMidiToNotes : public CInst, public INoteListOwner {
 public:
  CInstMidiToNotes(int typeId, CInstCustom* parent, const float* position);
  ~CInstMidiToNotes() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Detach(CInst* context) override;
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  void L2R_MidiAllNotesOff(int value, int in) override;
  CString R2L_GetString(int stamp, int out) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;

  const CQmNoteList& GetList() const { return m_list; }

 private:
  // Removes or marks sustained every note of the channel and pitch; a forced
  // release removes even while the pedal is down.
  void ReleaseNotes(int channel, float pitch, bool forced);
  void SendChanged(int stamp);
  void ClearList();

  CQmNoteList m_list;
  bool m_pedalDown[16] = {};
  CRequestList m_request;  // kept: announcing allocates nothing once warm
};
