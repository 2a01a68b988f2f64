#include "components/media/midi/CQmNoteList.h"

#include <algorithm>
#include <atomic>

#include "engine/root/CSynth.h"

namespace {

std::atomic<uint32_t> s_noteIdCounter{0};

}  // namespace

uint32_t NextNoteId() {
  uint32_t id = s_noteIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  while (id == 0) id = s_noteIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

CQmNoteList::CQmNoteList(uint32_t index, INoteListOwner* owner, CSynth* engine)
    : m_index(index), m_owner(owner), m_engine(engine) {
  m_notes.reserve(kPoolSize);
  m_free.reserve(kPoolSize);
  m_clearing.reserve(kPoolSize);
  for (size_t n = 0; n < kPoolSize; ++n) m_free.push_back(new CQmNote);
}

CQmNoteList::~CQmNoteList() {
  for (CQmNote* note : m_notes) delete note;
  for (CQmNote* note : m_free) delete note;
}

CQmNote* CQmNoteList::Take() {
  if (m_free.empty()) return nullptr;
  CQmNote* note = m_free.back();
  m_free.pop_back();
  *note = CQmNote();
  note->list = this;
  return note;
}

void CQmNoteList::Release(CQmNote* note) {
  note->list = nullptr;
  note->id = 0;
  m_free.push_back(note);
}

CQmNote* CQmNoteList::Add() {
  CQmNote* note = Take();
  if (!note) return nullptr;
  note->id = NextNoteId();
  m_notes.push_back(note);
  return note;
}

CQmNote* CQmNoteList::AddCopy(const CQmNote& from) {
  CQmNote* note = Take();
  if (!note) return nullptr;
  *note = from;
  note->list = this;
  note->id = NextNoteId();
  m_notes.push_back(note);
  return note;
}

void CQmNoteList::Clear(bool announce) {
  // Everything is out of the list before the first announcement, so listeners
  // that look see it empty. A clear from inside one of those announcements finds
  // the list empty already.
  if (m_notes.empty()) return;
  std::vector<CQmNote*> nested;
  std::vector<CQmNote*>& taken = m_clearing.empty() ? m_clearing : nested;
  taken.swap(m_notes);
  for (CQmNote* note : taken) {
    note->sustained = false;
    if (announce && m_engine) m_engine->BroadcastSynthEvent(kSynthGroupNoteRemoved, note);
    Release(note);
  }
  taken.clear();
  // A nested clear leaves its own empty vector behind: the list keeps its room.
  if (m_notes.empty() && m_notes.capacity() < nested.capacity()) m_notes.swap(nested);
}

bool CQmNoteList::Remove(CQmNote* note) {
  auto it = std::find(m_notes.begin(), m_notes.end(), note);
  if (it == m_notes.end()) return false;
  m_notes.erase(it);
  note->sustained = false;
  if (m_engine) m_engine->BroadcastSynthEvent(kSynthGroupNoteRemoved, note);
  Release(note);
  return true;
}

bool CQmNoteList::LetOldestGo() {
  if (m_notes.empty()) return false;
  // The list is in the order the notes came: the first sustained note has sounded
  // on the pedal alone longest and is the least heard.
  auto sustained = std::find_if(m_notes.begin(), m_notes.end(), [](const CQmNote* n) { return n->sustained; });
  return Remove(sustained != m_notes.end() ? *sustained : m_notes.front());
}

bool CQmNoteList::Contains(const CQmNote* note) const {
  return std::find(m_notes.begin(), m_notes.end(), note) != m_notes.end();
}

CString CQmNoteList::GetText() const {
  CString text;
  for (size_t i = 0; i < m_notes.size(); ++i) {
    const CQmNote& n = *m_notes[i];
    if (i > 0) text += "\r\n";
    text.AppendFormat("id=%u ch=%d pitch=%.2f velocity=%.2f sustained=%s tags=", n.id, n.channel, n.pitch,
                      n.velocity, n.sustained ? "yes" : "no");
    for (int t = 0; t < kNoteTagCount; ++t) text.AppendFormat(t ? ",%.2f" : "%.2f", n.tags[t]);
  }
  return text;
}
