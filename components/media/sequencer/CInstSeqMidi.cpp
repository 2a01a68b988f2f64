#include "components/media/sequencer/CInstSeqMidi.h"

#include <new>

#include "base/RunMode.h"
#include "catalogue/TypeAliases.h"
#include "components/media/sequencer/CSeqTrack.h"
#include "components/media/sequencer/SeqComponentLabels.h"
#include "engine/CMidiMessage.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "platform/clock.h"

namespace {

// The tag of a message that arrived on the scheduler's audio heap and is recorded on
// the user-interface side: recording allocates and takes the transport's lock.
constexpr uint16_t kRecordLaterTag = 98;

bool IsNoteOn(const CMidiMessage& m) {
  const BYTE status = m.GetByte(0);
  return status < 0xF0 && (status & 0xF0) == 0x90 && m.GetLength() >= 3 && m.GetByte(2) != 0;
}

}  // namespace

CInst* CInstSeqMidi::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstSeqMidi(typeId, parent, position);
}

CInstSeqMidi::CInstSeqMidi(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)GetCurrentTypeId(typeId), parent, position), ISeqIO(CInst::m_engine, 1) {
  // Registering names the track "Track n" unless a label is there already.
  ISeqIO::Register();
  RegisterWithParent();
}

CInstSeqMidi::~CInstSeqMidi() { ISeqIO::Unregister(); }

void CInstSeqMidi::LoadData(CArchive& ar, int version) { ISeqIO::Load(ar, version); }

void CInstSeqMidi::SaveData(CArchive& ar) { ISeqIO::Save(ar); }

void CInstSeqMidi::Detach(CInst* context) {
  CInst::Detach(context);
  ISeqIO::Unregister();
}

void CInstSeqMidi::Attach(CInst* context) {
  CInst::Attach(context);
  ISeqIO::Register();
}

CRectF CInstSeqMidi::GetLabelRect(const CPointF& position) { return SeqComponentLabelRect(this, position); }

void CInstSeqMidi::SetLabel(const CString& text) { SetSeqComponentLabel(this, this, text); }

void CInstSeqMidi::PassOn(int stamp, const CMidiMessage& message, bool recordNow) {
  // The plug-ins leave the sequencer idle: what reaches the track goes no further.
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  CSeqTrack* track = GetTrack();
  if (track && track->IsRecording()) {
    if (recordNow) {
      ISeqIO::RecordMidi(message);
    } else if (auto* later = CInst::m_engine ? new CTimedEventMIDI(this) : nullptr) {
      later->m_message = message;
      later->m_tag = kRecordLaterTag;
      later->m_dueTime = CInst::m_engine->GetSchedulerTime();
      CInst::m_engine->ScheduleGuiEvent(later);
    }
    MarkEvent();
  }
  if (CConnectorOut* out = GetOutput(0)) out->L2R_Midi(stamp, message);
}

void CInstSeqMidi::L2R_Midi(int stamp, const CMidiMessage& message, int in) { PassOn(stamp, message, true); }

void CInstSeqMidi::T_Event(CTimedEventBase* event, int in) {
  auto* midi = event->GetKind() == TEK_MIDI ? dynamic_cast<CTimedEventMIDI*>(event) : nullptr;
  if (midi && in == kRecordLaterTag) {
    ISeqIO::RecordMidi(midi->m_message);
    return;
  }
  // A timed message fires inside an audio block: it goes on at once, and only its
  // recording waits for the user-interface side.
  if (midi && in == 0) {
    PassOn(NextStamp(), midi->m_message, false);
    return;
  }
  CInst::T_Event(event, in);
}

void CInstSeqMidi::MarkEvent() {
  m_lastEventTime.store(timeGetTime());
  m_anyEvent.store(true);
}

void CInstSeqMidi::UpdateHeldNotes(const CMidiMessage& message) {
  const BYTE status = message.GetByte(0);
  const int kind = status < 0xF0 ? (status & 0xF0) : status;
  if (kind != 0x90 && kind != 0x80) return;
  const int note = message.GetByte(1) & 0x7F;
  const uint16_t bit = (uint16_t)(1u << (status & 0x0F));
  if (IsNoteOn(message))
    m_heldNotes[note].fetch_or(bit);
  else
    m_heldNotes[note].fetch_and((uint16_t)~bit);
}

void CInstSeqMidi::SendTimedMidi(const CMidiMessage& message) {
  if (CInst::m_engine) {
    // From the timed-event pool, with the message inline: the block steps run on the
    // audio thread.
    auto* event = new CTimedEventMIDI(nullptr);
    if (!event) return;
    event->m_message = message;
    event->m_dueTime = CInst::m_engine->GetSchedulerTime();
    event->m_targetConnector = GetOutput(0);
    CInst::m_engine->ScheduleEvent(event);
    CSeqTrack* track = GetTrack();
    if (track && track->IsAudible()) MarkEvent();
  }
  UpdateHeldNotes(message);
}

void CInstSeqMidi::StopOutput() {
  for (int note = 0; note < 128; ++note)
    for (int channel = 0; channel < 16; ++channel)
      if (m_heldNotes[note].load() & (1u << channel))
        SendTimedMidi(CMidiMessage::FromShortMessage(0x80 | channel, note, 0));
}

void CInstSeqMidi::PlayEvents(SeqBlockInfo*, const std::vector<CMidiMessage*>& events) {
  for (const CMidiMessage* message : events) {
    if (!message) continue;
    if (IsNoteOn(*message)) {
      const int channel = message->GetByte(0) & 0x0F;
      const int note = message->GetByte(1) & 0x7F;
      // A note that sounds already is ended first, so that every note-on has its off.
      if (m_heldNotes[note].load() & (1u << channel))
        SendTimedMidi(CMidiMessage::FromShortMessage(0x80 | channel, note, 0));
    }
    SendTimedMidi(*message);
  }
}

double CInstSeqMidi::GetMeterLevel() {
  if (!m_anyEvent.load()) return 0.0;
  // The tick counter wraps after 2^32 ms: the elapsed time is the unsigned difference,
  // which stays right across the wrap (comparing the two times directly would light
  // the meter again, or put it out early, around it).
  const uint32_t elapsed = timeGetTime() - m_lastEventTime.load();
  return elapsed < kMeterHoldMs ? 1.0 : 0.0;
}
