/*
 * Owns the voices of a component and the way a voice takes over, compares and hands back the
 * fields of a note. Voices are made by Append and end through Remove or Clear, which take them out
 * of the list, announce them and only then delete them. Each list also enters itself in a
 * process-wide table with a serial number, so that IsAlive can tell whether a remembered list
 * still exists.
 */
#include "components/media/midi/CQmVoiceList.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "engine/root/CSynth.h"

namespace {

std::atomic<uint32_t> s_voiceIdCounter{0};
std::atomic<uint64_t> s_listSerial{0};

// The lists that exist, by address and serial; changed and read under the global
// engine mutex.
struct LiveList {
  const CQmVoiceList* list;
  uint64_t serial;
};
std::vector<LiveList>& LiveLists() {
  // Never freed: lists may go after static destruction has begun.
  static auto* lists = new std::vector<LiveList>();
  return *lists;
}

}  // namespace

uint32_t NextVoiceId() {
  // fetch_add returns the old value, so the first id is 1. At the wrap the sum is 0, and the loop
  // takes the next.
  uint32_t id = s_voiceIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  while (id == 0) id = s_voiceIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

// ---- voice ----

namespace {

// A live note and a stacked one carry the same played fields under one id.
template <class Note>
void TakePlayedFields(CQmVoice& voice, uint32_t noteId, const Note& note) {
  voice.noteId = noteId;
  voice.channel = note.channel;
  voice.pitch = note.pitch;
  voice.velocity = note.velocity;
  std::memcpy(voice.tags, note.tags, sizeof voice.tags);
  voice.sustained = note.sustained;
}

}  // namespace

void CQmVoice::TakeNote(const CQmNote& note) { TakePlayedFields(*this, note.id, note); }

void CQmVoice::TakeNote(const CQmStackedNote& note) { TakePlayedFields(*this, note.noteId, note); }

// The reverse of TakeNote: the note keeps its id, so a voice that takes it back later is still
// found by Find.
CQmStackedNote CQmVoice::GetNote() const {
  CQmStackedNote note;
  note.noteId = noteId;
  note.channel = channel;
  note.pitch = pitch;
  note.velocity = velocity;
  std::memcpy(note.tags, tags, sizeof tags);
  note.sustained = sustained;
  return note;
}

// Tags are compared byte by byte, so 0 and -0 differ there although they are equal as pitch or
// velocity.
bool CQmVoice::HoldsSame(const CQmNote& note) const {
  return noteId == note.id && channel == note.channel && pitch == note.pitch && velocity == note.velocity &&
         sustained == note.sustained && std::memcmp(tags, note.tags, sizeof tags) == 0;
}

// ---- list ----

CQmVoiceList::CQmVoiceList(IVoiceListOwner* owner, CSynth* engine)
    : m_owner(owner), m_engine(engine), m_serial(++s_listSerial) {
  m_voices.reserve(kReserved);
  CSingleLock lock(&GetGlobalEngineMutex());
  LiveLists().push_back({this, m_serial});
}

CQmVoiceList::~CQmVoiceList() {
  CSingleLock lock(&GetGlobalEngineMutex());
  std::erase_if(LiveLists(), [&](const LiveList& l) { return l.list == this; });
  // These voices go without an event; Clear is the way to announce them.
  for (CQmVoice* voice : m_voices) delete voice;
}

// The address is only compared, never followed. The serial rules out a newer list made at the same
// address. The answer holds only as long as the caller keeps the engine mutex.
bool CQmVoiceList::IsAlive(const CQmVoiceList* list, uint64_t serial) {
  CSingleLock lock(&GetGlobalEngineMutex());
  for (const LiveList& l : LiveLists())
    if (l.list == list && l.serial == serial) return true;
  return false;
}

CQmVoice* CQmVoiceList::Append(int stackLimit) {
  // Nothing is left half made when memory runs out.
  auto voice = std::make_unique<CQmVoice>();
  voice->list = this;
  // The stack never grows past the limit, so pushing on it allocates nothing.
  voice->stack.reserve((size_t)std::max(stackLimit, 0));
  // The pointer still owns the voice here, so a push that throws frees it and leaves the list as
  // it was.
  m_voices.push_back(voice.get());
  voice->id = NextVoiceId();
  return voice.release();
}

void CQmVoiceList::Clear(bool announce) {
  std::vector<CQmVoice*> taken;
  // Listeners see an empty list, and a voice they append goes into m_voices, outside the loop
  // below.
  taken.swap(m_voices);
  // The swap left m_voices without room.
  m_voices.reserve(kReserved);
  for (CQmVoice* voice : taken) {
    if (announce && m_engine) m_engine->BroadcastSynthEvent(kSynthGroupVoiceEnded, voice);
    delete voice;
  }
}

bool CQmVoiceList::Remove(CQmVoice* voice) {
  auto it = std::find(m_voices.begin(), m_voices.end(), voice);
  if (it == m_voices.end()) return false;
  m_voices.erase(it);
  // Sent after the erase but before the delete: listeners can read the voice, but must not keep
  // the pointer.
  if (m_engine) m_engine->BroadcastSynthEvent(kSynthGroupVoiceEnded, voice);
  delete voice;
  return true;
}

// Gives the first match in list order. Asking for 0 finds a voice without a live note.
CQmVoice* CQmVoiceList::Find(uint32_t noteId) const {
  for (CQmVoice* voice : m_voices)
    if (voice->noteId == noteId) return voice;
  return nullptr;
}

bool CQmVoiceList::Contains(const CQmVoice* voice) const {
  return std::find(m_voices.begin(), m_voices.end(), voice) != m_voices.end();
}

CString CQmVoiceList::GetText() const {
  CString text;
  bool first = true;
  for (const CQmVoice* v : m_voices) {
    // Voices without a note are skipped, so the line break depends on what was written, not on the
    // index.
    if (v->noteId == 0) continue;
    if (!first) text += "\r\n";
    first = false;
    text.AppendFormat("pitch=%.2f vel=%.2f procs=%d state=%d tags=", v->pitch, v->velocity, v->procs, v->state);
    for (int t = 0; t < kNoteTagCount; ++t) text.AppendFormat(t ? ",%.2f" : "%.2f", v->tags[t]);
  }
  return text;
}
