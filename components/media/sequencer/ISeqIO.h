// The component side of a sequencer track: every component that takes part in the
// sequencer implements ISeqIO, owns one track of the kind that fits it, registers it
// with its engine's transport, stores it with its own data and receives what the
// track plays (MIDI events, audio frames, automation values).
#pragma once
#include <cstdint>
#include <vector>

#include "platform/CString.h"
#include "platform/archive.h"

class CSynth;
class CMidiMessage;
class CSeqTrack;
class CSeqTransport;
struct SeqBlockInfo;

class ISeqIO {
 public:
  // trackKind: 0 audio, 1 MIDI, 2 automation.
  ISeqIO(CSynth* engine, int trackKind);
  ISeqIO(const ISeqIO&) = delete;
  ISeqIO& operator=(const ISeqIO&) = delete;

  /* 0 */ virtual ~ISeqIO();
  // Only sequencer components get an automatic "Track n" name.
  /* 1 */ virtual bool IsSeqComponent() = 0;
  /* 2 */ virtual CString GetTrackName() = 0;
  /* 3 */ virtual void SetTrackName(const CString& name) = 0;
  /* 4 */ virtual void BeginTrackBlock(SeqBlockInfo* info) {}
  /* 5 */ virtual void EndTrackBlock(SeqBlockInfo* info) {}
  // Adds rendered clip frames (four floats per frame, channels of them used) to what
  // the component plays in this block, from block frame firstFrame on.
  /* 6 */ virtual void PlayAudio(SeqBlockInfo* info, uint32_t firstFrame, uint32_t frameCount, uint32_t channels,
                                 const float* frames) {}
  /* 7 */ virtual void StopOutput() {}
  /* 8 */ virtual void PlayEvents(SeqBlockInfo* info, const std::vector<CMidiMessage*>& events) {}
  // The audio recorded during the block, four floats per frame; count in floats.
  /* 9 */ virtual float* GetRecordedData(int32_t& count) { return nullptr; }
  /* 10 */ virtual double GetMeterLevel() { return 0.0; }
  // Whether the value changed.
  /* 11 */ virtual bool PlayValue(float value) { return false; }

  void Register();
  void Unregister();
  void NotifyNameChanged();
  // A value the component's input delivered: the automation track may record it.
  void RecordValue(float value);
  // A message that reached the component's MIDI input: the MIDI track may record it.
  void RecordMidi(const CMidiMessage& message);

  // Nothing outside the authoring run mode, and nothing written while the engine
  // writes or reads a plug-in's schematic, so that plug-ins carry no sequencer data.
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar);

  CSeqTrack* GetTrack() const { return m_track; }
  CSeqTransport* GetTransport() const { return m_transport; }
  CSynth* GetSeqEngine() const { return m_engine; }
  int32_t m_position = -1;

 private:
  CSynth* m_engine;
  CSeqTransport* m_transport;  // the engine's, fixed for its life; may be null
  CSeqTrack* m_track;          // owned
};
