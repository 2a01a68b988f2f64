/*
 * Ties a component to its sequencer track: it passes recorded input to the track, enters the
 * component in the transport's list or takes it out, and stores the track with the component's
 * data. The track is made and deleted with the component. Without a transport, registering and
 * redrawing do nothing.
 */
#include "components/media/sequencer/ISeqIO.h"

#include "base/RunMode.h"
#include "components/media/sequencer/CSeqTrack.h"
#include "components/media/sequencer/CSeqTransport.h"
#include "engine/root/CSynth.h"

namespace {

CSeqTrack* MakeTrack(ISeqIO* io, int kind) {
  switch (kind) {
    case 0: return new CSeqTrackStream(io);
    case 1: return new CSeqTrackMidi(io);
    default: return new CSeqTrackPresetFloat(io);
  }
}

}  // namespace

ISeqIO::ISeqIO(CSynth* engine, int trackKind)
    : m_engine(engine),
      m_transport(engine ? dynamic_cast<CSeqTransport*>(engine->GetSeqTransport()) : nullptr),
      m_track(MakeTrack(this, trackKind)) {}

ISeqIO::~ISeqIO() {
  CSeqTrack* track = m_track;
  // Cleared before the delete, so that GetTrack answers null while the track is being destroyed.
  m_track = nullptr;
  delete track;
}

void ISeqIO::Register() {
  if (m_transport) m_transport->AddTrack(this);
}

void ISeqIO::Unregister() {
  if (m_transport) m_transport->RemoveTrack(this);
}

void ISeqIO::NotifyNameChanged() {
  if (m_transport) m_transport->RedrawView();
}

void ISeqIO::RecordValue(float value) {
  if (m_track) m_track->RecordValue(value);
}

void ISeqIO::RecordMidi(const CMidiMessage& message) {
  if (m_track) m_track->RecordMidi(message);
}

void ISeqIO::Save(CArchive& ar) {
  // A record written outside the authoring mode could never be read back there
  // alike: plug-ins neither write nor read sequencer data.
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  if (m_engine && m_engine->GetLoadState().m_pluginArchive) return;
  ar << m_position;
  m_track->Save(ar);
}

void ISeqIO::Load(CArchive& ar, int version) {
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  int32_t position = -1;
  // Older records hold no position; it stays -1 and the track is not moved.
  if (version >= 164) ar >> position;
  m_position = position;
  m_track->Load(ar, version);
  if (m_position < 0 || !m_transport) return;
  // Back to its stored place: in front of the first track stored after it.
  ISeqIO* before = nullptr;
  // With 0, 3 and 5 stored in the list, a track stored at 2 goes in front of the 3. If none is
  // greater, it stays where it is.
  for (ISeqIO* t : m_transport->GetTracks())
    if (t != this && t->m_position > m_position) {
      before = t;
      break;
    }
  if (before) m_transport->MoveTrack(this, before, true);
}
