// The component side of a sequencer track: what a component that takes part in the
// sequencer offers its track, and the track's record in the component's data. Until
// the sequencer itself lands, the face keeps what it is told (registration, name
// changes, recorded values) so that its owners can be driven and checked, and its
// record is a track without clips.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/archive.h"

class CSynth;
class CMidiMessage;
struct SeqBlockInfo;

class ISeqIO {
 public:
  explicit ISeqIO(CSynth* engine) : m_engine(engine) {}
  ISeqIO(const ISeqIO&) = delete;
  ISeqIO& operator=(const ISeqIO&) = delete;

  /* 0 */ virtual ~ISeqIO() = default;
  /* 1 */ virtual bool IsSeqComponent() = 0;
  /* 2 */ virtual CString GetTrackName() = 0;
  /* 3 */ virtual void SetTrackName(const CString& name) = 0;
  /* 4 */ virtual void BeginTrackBlock(SeqBlockInfo* info) {}
  /* 5 */ virtual void EndTrackBlock(SeqBlockInfo* info) {}
  /* 6 */ virtual void PlayAudio(SeqBlockInfo* info, uint32_t firstFrame, uint32_t frameCount, uint32_t channels,
                                 const float* frames) {}
  /* 7 */ virtual void StopOutput() {}
  /* 8 */ virtual void PlayEvents(SeqBlockInfo* info, const std::vector<CMidiMessage*>& events) {}
  /* 9 */ virtual float* GetRecordedData(int32_t& count) { return nullptr; }
  /* 10 */ virtual double GetMeterLevel() { return 0.0; }
  /* 11 */ virtual bool PlayValue(float value) { return false; }

  void Register() { m_registered = true; }
  void Unregister() { m_registered = false; }
  void NotifyNameChanged() { ++m_nameChanges; }
  // A value the component's input delivered while recording may run.
  void RecordValue(float value) { m_recordedValues.push_back(value); }

  // Nothing outside the authoring run mode, so that a schematic inside a plug-in
  // carries no sequencer data and reads none.
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar);

  bool IsRegistered() const { return m_registered; }
  int GetNameChangeCount() const { return m_nameChanges; }
  const std::vector<float>& GetRecordedValues() const { return m_recordedValues; }

 protected:
  CSynth* m_engine;

 private:
  bool m_registered = false;
  int m_nameChanges = 0;
  std::vector<float> m_recordedValues;
  int32_t m_position = -1;
  // The track's own record: flag0 (set at construction), mute, solo, record.
  BYTE m_flags[4] = {1, 0, 0, 0};
  float m_extraValue = 1.0f;
};
