#include "components/media/midi/VoiceComponents.h"

#include <algorithm>
#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "platform/log.h"

CInst* CInstVoices::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstVoices(typeId, parent, position);
}
CInst* CInstVoicesAddNotes::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstVoicesAddNotes(typeId, parent, position);
}

namespace {

enum : int { kInCount = 0, kInStackLimit = 1, kInReturn = 2, kInRestartStolen = 3, kInRestartOnReturn = 4 };
enum : int { kInVoices = 0, kInNotes = 1 };

}  // namespace

// ---- voices ----

CInstVoices::CInstVoices(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), m_list(this, m_engine) {
  RegisterWithParent();
  AddToInitAfterLoad();
  m_request.reserve(8);
  KeepSpareResize();
}

CInstVoices::~CInstVoices() {
  delete m_spareResize.exchange(nullptr);
  CSingleLock lock(&GetGlobalEngineMutex());
  m_list.Clear(!IsEngineClosing());
}

void CInstVoices::KeepSpareResize() {
  if (m_spareResize.load()) return;
  auto* event = new CTimedEventTrigger;
  if (!event) return;
  event->m_target = this;
  event->m_tag = kResizeTag;
  m_spareResize.store(event);
}

void CInstVoices::Initialise() {
  CInst::Initialise();
  Resize();
}

void CInstVoices::Attach(CInst*) { Resize(); }

void CInstVoices::Detach(CInst*) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_list.Clear();
}

void CInstVoices::L2R_TriggerId(int, int) {
  if (!qm::engine::IsInAudioThreadScope()) {
    Resize();
    return;
  }
  // A count set from the audio thread (host automation, a program's value) is
  // taken on the user-interface side: new voices and their processes are made
  // there, and until then the voices there play on. One hand-over at a time; it
  // reads the count as it stands when it fires.
  if (!m_engine || m_resizePosted.exchange(true)) return;
  CTimedEventTrigger* event = m_spareResize.exchange(nullptr);
  // Without the spare (none could be made yet), a slot of the pool's if it has one.
  if (!event) event = new CTimedEventTrigger;
  if (!event) {
    m_resizePosted.store(false);
    return;
  }
  event->m_target = this;
  event->m_tag = kResizeTag;
  m_engine->ScheduleGuiEvent(event);
}

void CInstVoices::T_Event(CTimedEventBase* event, int in) {
  if (in != kResizeTag || event->GetKind() != TEK_TRIGGER) {
    CInst::T_Event(event, in);
    return;
  }
  Resize();
}

int CInstVoices::StackLimit(int stamp, bool& linked) {
  CConnectorIn* pin = GetInput(kInStackLimit);
  linked = pin->GetLinkCount() > 0;
  if (!linked) return kDefaultStackLimit;
  return std::min(pin->R2L_GetInt(stamp), kMaxStackLimit);
}

void CInstVoices::Resize() {
  // Whatever hand-over still waits (or was dropped with a cleared queue) finds the
  // count taken; a later one from the audio thread may post again, with a new spare.
  KeepSpareResize();
  m_resizePosted.store(false);
  const int stamp = NextStamp();
  CConnectorIn* countPin = GetInput(kInCount);
  const int n = countPin->GetLinkCount() > 0 ? std::max(0, countPin->R2L_GetInt(stamp)) : kDefaultCount;
  bool linked;
  const int stackLimit = StackLimit(stamp, linked);
  // Told here, where the limit is set, not on the audio thread that steals.
  const int asked = linked ? GetInput(kInStackLimit)->R2L_GetInt(stamp) : stackLimit;
  if (asked > kMaxStackLimit && asked != m_loggedLimit)
    DebugPrintf("Voices: stack limit %d is taken as %d\n", asked, kMaxStackLimit);
  m_loggedLimit = asked;
  CSingleLock lock(&GetGlobalEngineMutex());
  while ((int)m_list.GetVoices().size() > n) m_list.Remove(m_list.GetVoices().back());
  bool appended = false;
  try {
    // A raised limit gives the voices there already their room here too, so that
    // stacking on the audio thread allocates nothing.
    for (CQmVoice* v : m_list.GetVoices()) v->stack.reserve((size_t)std::max(stackLimit, 0));
    while ((int)m_list.GetVoices().size() < n) {
      m_list.Append(stackLimit);
      appended = true;
    }
  } catch (const std::bad_alloc&) {
    // A count beyond the memory: the voices made so far play.
    if (!m_loggedShort)
      DebugPrintf("Voices: memory for %d voices only (%d asked for)\n", (int)m_list.GetVoices().size(), n);
    m_loggedShort = true;
  }
  // Removals are told by their group 4 events alone.
  if (!appended) return;
  SendChanged(kRequestVoicesAdded);
  SendChanged();
}

void CInstVoices::SendChanged(int kind) {
  m_request.clear();
  GetOutput(0)->L2R_Request(NextStamp(), kind, m_request);
}

void CInstVoices::Announce(CQmVoice* voice) {
  // The poly section reads the voices during this call and sees state 0 as a start.
  SendChanged();
  voice->state = CQmVoice::kPlaying;
}

CQmVoice* CInstVoices::ChooseToSteal(int stamp) {
  const auto& voices = m_list.GetVoices();
  if (voices.empty()) return nullptr;
  bool linked;
  const int limit = StackLimit(stamp, linked);
  if (linked && limit <= 0) return nullptr;
  for (CQmVoice* v : voices)
    if (v->state == CQmVoice::kReleased || v->state == CQmVoice::kReleasedToo) return v;
  CQmVoice* best = nullptr;
  for (CQmVoice* v : voices) {
    if (!best || v->stack.size() < best->stack.size() ||
        (v->stack.size() == best->stack.size() && v->noteId < best->noteId))
      best = v;
  }
  return (int)best->stack.size() < limit ? best : nullptr;
}

bool CInstVoices::AssignNote(uint32_t, const CQmNote& note, bool steal) {
  CSingleLock lock(&GetGlobalEngineMutex());
  if (CQmVoice* free = m_list.Find(0)) {
    free->TakeNote(note);
    free->state = CQmVoice::kStart;
    Announce(free);
    return true;
  }
  if (!steal) return false;
  const int stamp = NextStamp();
  CQmVoice* voice = ChooseToSteal(stamp);
  if (!voice) return false;
  const int state = voice->state;
  if (state == CQmVoice::kStart || state == CQmVoice::kPlaying) voice->stack.push_back(voice->GetNote());
  voice->TakeNote(note);
  // A playing voice goes on without a restart unless asked to.
  if (GetInput(kInRestartStolen)->R2L_GetBoolean(stamp) || state != CQmVoice::kPlaying) voice->state = CQmVoice::kStart;
  Announce(voice);
  return true;
}

bool CInstVoices::ReturnToStacked(CQmVoice* voice, int stamp) {
  if (voice->stack.empty()) return false;
  bool linked;
  if (StackLimit(stamp, linked) <= 0 && linked) return false;
  if (!GetInput(kInReturn)->R2L_GetBoolean(stamp)) return false;
  voice->TakeNote(voice->stack.back());
  voice->stack.pop_back();
  if (GetInput(kInRestartOnReturn)->R2L_GetBoolean(stamp) || voice->state != CQmVoice::kPlaying)
    voice->state = CQmVoice::kStart;
  Announce(voice);
  return true;
}

bool CInstVoices::UpdateNote(uint32_t, const CQmNote& note) {
  CSingleLock lock(&GetGlobalEngineMutex());
  CQmVoice* voice = note.id ? m_list.Find(note.id) : nullptr;
  if (!voice) return false;
  if (voice->HoldsSame(note)) return true;
  voice->TakeNote(note);
  SendChanged();
  return true;
}

bool CInstVoices::ReleaseNote(uint32_t, const CQmNote& note, bool release) {
  if (note.id == 0) return false;
  const int stamp = NextStamp();
  CSingleLock lock(&GetGlobalEngineMutex());
  for (CQmVoice* v : m_list.GetVoices())
    std::erase_if(v->stack, [&](const CQmStackedNote& s) { return s.pitch == note.pitch; });
  CQmVoice* voice = m_list.Find(note.id);
  if (!voice) return false;
  if (ReturnToStacked(voice, stamp)) return true;
  if (release)
    voice->state = CQmVoice::kReleased;
  else
    voice->noteId = 0;  // cut: free at once
  SendChanged();
  return true;
}

void CInstVoices::OnVoiceEnded(uint32_t, CQmVoice* voice) {
  CSingleLock lock(&GetGlobalEngineMutex());
  if (!m_list.Contains(voice) || voice->procs != 0) return;
  if (ReturnToStacked(voice, NextStamp())) return;
  voice->noteId = 0;
  if (m_engine) m_engine->BroadcastSynthEvent(kSynthGroupVoiceEnded, voice);
}

void CInstVoices::R2L_Request(int, int kind, CRequestList& list, int out) {
  if (kind == kRequestVoiceLists && out == 0) AddListToRequest(list, &m_list);
}

CString CInstVoices::R2L_GetString(int, int out) {
  if (out != 0) return CString();
  CSingleLock lock(&GetGlobalEngineMutex());
  return m_list.GetText();
}

// ---- note feeder ----

CInstVoicesAddNotes::CInstVoicesAddNotes(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position),
      m_listener(m_engine, this, {2, kSynthGroupNoteRemoved, kSynthGroupVoiceEnded}) {
  RegisterWithParent();
  // Room for two full note lists upstream, so that an update never allocates.
  m_assignments.reserve(kGathered);
  m_noteRequest.reserve(8);
  m_voiceRequest.reserve(8);
  m_notes.reserve(kGathered);
  m_listener.Subscribe();
}

CInstVoicesAddNotes::~CInstVoicesAddNotes() {
  if (!IsEngineClosing()) ReleaseAll();
  m_listener.Unsubscribe();
}

void CInstVoicesAddNotes::Attach(CInst*) {
  m_listener.Subscribe();
  Update(false);
}

void CInstVoicesAddNotes::Detach(CInst*) {
  ReleaseAll();
  m_listener.Unsubscribe();
}

bool CInstVoicesAddNotes::Release(const Assignment& a, bool release) {
  // A list whose component is gone is not called.
  if (!CQmVoiceList::IsAlive(a.list, a.listSerial) || !a.list->m_owner) return false;
  return a.list->m_owner->ReleaseNote(a.list->m_index, a.released, release);
}

void CInstVoicesAddNotes::ReleaseAll() {
  CSingleLock lock(&GetGlobalEngineMutex());
  // Taken out first: cutting a voice may call back into this component.
  std::vector<Assignment> cut;
  cut.swap(m_assignments);
  for (const Assignment& a : cut) Release(a, false);
  cut.clear();
  if (m_assignments.empty()) m_assignments.swap(cut);
}

void CInstVoicesAddNotes::OnSynthEvent(int group, void*) {
  if (group == kSynthGroupNoteRemoved)
    Update(true);
  else if (group == 2 || group == kSynthGroupVoiceEnded)
    Update(false);
}

void CInstVoicesAddNotes::L2R_Request(int stamp, int kind, CRequestList& list, int in) {
  if (in == kInNotes && kind == kRequestNotesChanged) {
    Update(true);
  } else if (in == kInVoices) {
    // Voice changes reach the poly section through here.
    GetOutput(0)->L2R_Request(stamp, kind, list);
  }
}

void CInstVoicesAddNotes::R2L_Request(int stamp, int kind, CRequestList& list, int out) {
  if (out == 0) GetInput(kInVoices)->R2L_Request(stamp, kind, list);
}

CString CInstVoicesAddNotes::R2L_GetString(int stamp, int out) {
  return out == 0 ? GetInput(kInVoices)->R2L_GetString(stamp) : CString();
}

void CInstVoicesAddNotes::Update(bool release) {
  // Held throughout, so that the update flags and the assignments agree between
  // the audio and the user-interface thread.
  CSingleLock guard(&GetGlobalEngineMutex());
  if (m_updating) {
    m_pending = true;
    m_pendingRelease = m_pendingRelease || release;
    return;
  }
  m_updating = true;
  UpdateOnce(release);
  // Bounded, so that two components that keep waking each other cannot hang the
  // thread; a later event picks up what is left.
  for (int rounds = 0; m_pending && rounds < 8; ++rounds) {
    const bool again = m_pendingRelease;
    m_pending = m_pendingRelease = false;
    UpdateOnce(again);
  }
  m_pending = m_pendingRelease = false;
  m_updating = false;
}

void CInstVoicesAddNotes::UpdateOnce(bool release) {
  m_noteRequest.clear();
  GetInput(kInNotes)->R2L_Request(NextStamp(), kRequestNoteLists, m_noteRequest);
  m_voiceRequest.clear();
  GetInput(kInVoices)->R2L_Request(NextStamp(), kRequestVoiceLists, m_voiceRequest);

  CSingleLock lock(&GetGlobalEngineMutex());
  m_notes.clear();
  for (CInst* entry : m_noteRequest)
    for (const CQmNote* note : ListOfRequestEntry<CQmNoteList>(entry)->GetNotes())
      if (m_notes.size() < m_notes.capacity()) m_notes.push_back(note);
  std::sort(m_notes.begin(), m_notes.end(), [](const CQmNote* a, const CQmNote* b) { return a->id < b->id; });
  auto hasNote = [&](const Assignment& a) {
    return std::any_of(m_notes.begin(), m_notes.end(),
                       [&](const CQmNote* n) { return n == a.note && n->id == a.released.id; });
  };
  auto hasList = [&](const CQmVoiceList* list) {
    return std::any_of(m_voiceRequest.begin(), m_voiceRequest.end(),
                       [&](CInst* e) { return ListOfRequestEntry<CQmVoiceList>(e) == list; });
  };

  for (size_t i = 0; i < m_assignments.size();) {
    const Assignment a = m_assignments[i];
    const bool noteHere = hasNote(a);
    if (noteHere && hasList(a.list)) {
      ++i;
      continue;
    }
    m_assignments.erase(m_assignments.begin() + (ptrdiff_t)i);
    Release(a, noteHere ? false : release);
  }

  if (m_voiceRequest.empty()) return;
  for (const CQmNote* note : m_notes) {
    auto assigned = std::find_if(m_assignments.begin(), m_assignments.end(),
                                 [&](const Assignment& a) { return a.note == note && a.released.id == note->id; });
    if (assigned != m_assignments.end()) {
      CQmVoiceList* list = assigned->list;
      list->m_owner->UpdateNote(list->m_index, *note);
      continue;
    }
    if (m_assignments.size() == m_assignments.capacity()) break;
    for (bool steal : {false, true}) {
      CQmVoiceList* taker = nullptr;
      for (CInst* entry : m_voiceRequest) {
        CQmVoiceList* list = ListOfRequestEntry<CQmVoiceList>(entry);
        if (list->m_owner && list->m_owner->AssignNote(list->m_index, *note, steal)) {
          taker = list;
          break;
        }
      }
      if (!taker) continue;
      Assignment a{note, CQmNote(), taker, taker->GetSerial()};
      a.released.id = note->id;
      a.released.pitch = note->pitch;
      m_assignments.push_back(a);
      break;
    }
  }
}
