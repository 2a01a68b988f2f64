// What the MIDI processing tests share: an engine with hand-driven time and the
// catalogue's descriptors, sources that answer values a test sets, and a sink that
// records what reaches each of its inputs (MIDI, timed MIDI, triggers, requests).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "catalogue/TypeDefRows.h"
#include "components/green/allbase/tests/ComponentBench.h"
#include "engine/CMidiMessage.h"
#include "engine/tests/EngineRootStandIns.h"
#include "engine/tests/EngineTestKit.h"

namespace qm::miditest {

using Bytes = std::vector<uint8_t>;
inline Bytes BytesOf(const CMidiMessage& m) {
  return m.IsEmpty() ? Bytes() : Bytes(m.GetBytes(), m.GetBytes() + m.GetLength());
}
inline CMidiMessage Msg(Bytes bytes) { return CMidiMessage::FromBytes(bytes.data(), (uint32_t)bytes.size()); }

// Ids without a component type of their own.
enum : int { kSourceId = 941, kSinkId = 942 };
// Source outputs, in this order.
enum : int { kOutMidi, kOutInt, kOutBool, kOutString, kOutTrigger, kOutArray, kOutNotes, kOutVoices };
// Sink inputs, in this order.
enum : int { kInMidi, kInTrigger, kInNotes, kInVoices };

class Source : public CInst {
 public:
  Source(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  int R2L_GetInt(int, int) override { return intValue; }
  float R2L_GetFloat(int, int) override { return (float)intValue; }
  bool R2L_GetBoolean(int, int) override { return boolValue; }
  CString R2L_GetString(int, int) override { return text; }
  FloatArrayRef R2L_GetFloatArray(int, int) override { return hasArray ? LendArray(array) : nullptr; }
  void Send(const CMidiMessage& m) { GetOutput(kOutMidi)->L2R_Midi(NextStamp(), m); }
  void Fire() { GetOutput(kOutTrigger)->L2R_TriggerId(NextStamp()); }
  // Sets the int and tells the linked inputs, as a changed value does.
  void SetInt(int v) {
    intValue = v;
    GetOutput(kOutInt)->L2R_TriggerId(NextStamp());
  }
  void SetBool(bool v) {
    boolValue = v;
    GetOutput(kOutBool)->L2R_TriggerId(NextStamp());
  }
  void SetArray(std::vector<float> v) {
    array = std::move(v);
    hasArray = true;
    GetOutput(kOutArray)->L2R_TriggerId(NextStamp());
  }
  int intValue = 0;
  bool boolValue = false;
  CString text;
  std::vector<float> array;
  bool hasArray = false;
};

class Sink : public CInst {
 public:
  Sink(uint16_t id, CInstCustom* parent, const float* at) : CInst(id, parent, at) {}
  void L2R_Midi(int stamp, const CMidiMessage& m, int in) override { midi.push_back(BytesOf(m)); }
  void T_Event(CTimedEventBase* event, int in) override {
    auto* e = dynamic_cast<CTimedEventMIDI*>(event);
    if (e) timed.push_back({BytesOf(e->m_message), e->m_dueTime});
  }
  void L2R_TriggerId(int stamp, int in) override { triggers.push_back(in); }
  void L2R_Request(int stamp, int kind, CRequestList&, int in) override {
    requests.push_back(kind);
    if (onRequest) onRequest(kind);
  }
  int TriggerCount() const { return (int)triggers.size(); }
  struct Timed {
    Bytes bytes;
    double due;
  };
  std::vector<Bytes> midi;
  std::vector<Timed> timed;
  std::vector<int> triggers;
  std::vector<int> requests;
  std::function<void(int kind)> onRequest;
};

class MidiBench : public qm::test::ComponentBench {
 protected:
  MidiBench() {
    qm::test::DefineType(kSourceId, {},
                         {CT_MIDI, CT_INT, CT_BOOLEAN, CT_STRING, CT_TRIGGER, CT_FLOATARRAY, CT_NOTES, CT_VOICES});
    qm::test::DefineType(kSinkId, {CT_MIDI, CT_TRIGGER, CT_NOTES, CT_VOICES}, {});
    m_bench->Add<qm::test::CPluginOutputStandIn>(qm::test::kOutputId);
  }

  Source* AddSource() { return m_bench->Add<Source>(kSourceId); }
  Sink* AddSink() { return m_bench->Add<Sink>(kSinkId); }
  // One block of count samples: the due audio-time events fire.
  void Block(int count) { m_bench->Block(count); }
  // The user-interface pass: the due user-interface-time events fire.
  // The clock moves on first: an event due exactly now waits for that.
  void Gui() {
    Block(1);
    Engine()->DispatchGuiEvents();
  }
  // Timed MIDI from the source's Midi output, as device input arrives.
  void SendTimed(Source* source, const CMidiMessage& m) {
    CTimedEventMIDI event(source);
    event.m_message = m;
    event.m_targetConnector = source->GetOutput(kOutMidi);
    event.m_dueTime = Engine()->GetSchedulerTime();
    event.Fire();
  }
};

}  // namespace qm::miditest
