// The sequencer's MIDI track component (type 805): records the MIDI that passes
// through it into its track and plays the track's MIDI clips into its output as timed
// events, keeping which notes it holds so that a repeated note and a stop end them.
// Outside the authoring run mode it passes nothing on.
#pragma once
#include <atomic>
#include <cstdint>

#include "components/media/sequencer/ISeqIO.h"
#include "engine/CInst.h"

class CInstSeqMidi : public CInst, public ISeqIO {
 public:
  // How long the meter lights after an event, in milliseconds.
  static constexpr uint32_t kMeterHoldMs = 250;

  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstSeqMidi(int typeId, CInstCustom* parent, const float* position);
  ~CInstSeqMidi() override;

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void SetLabel(const CString& text) override;
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  void T_Event(CTimedEventBase* event, int in) override;

  // ---- ISeqIO ----
  bool IsSeqComponent() override { return true; }
  CString GetTrackName() override { return m_label; }
  void SetTrackName(const CString& name) override { m_label = name; }
  void StopOutput() override;
  void PlayEvents(SeqBlockInfo* info, const std::vector<CMidiMessage*>& events) override;
  double GetMeterLevel() override;

  // Bit c of note n: a note-on for n on channel c went out without its note-off yet.
  uint16_t GetHeldMask(int note) const { return note >= 0 && note < 128 ? m_heldNotes[note].load() : 0; }

 private:
  // Queued at the scheduler's time to output 0; updates the held notes either way.
  void SendTimedMidi(const CMidiMessage& message);
  void UpdateHeldNotes(const CMidiMessage& message);
  void MarkEvent();
  void PassOn(int stamp, const CMidiMessage& message, bool recordNow);

  // Written by the sequencer's block steps and the MIDI paths, read by stops and the
  // view: atomics, so that every reader sees whole masks.
  std::atomic<uint16_t> m_heldNotes[128] = {};
  // Tick count of the last event played or recorded (the meter's hold), read on the
  // user-interface thread.
  std::atomic<uint32_t> m_lastEventTime{0};
  std::atomic<bool> m_anyEvent{false};
};
