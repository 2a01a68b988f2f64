// Notes with an identity, as Notes links (connector type 53) share them: the note
// record, the list that owns notes for one output of a component, the process-wide
// note ids, and how Notes and Voices requests carry lists. Lists and notes are read
// and written only under the global engine mutex.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/EngineTypes.h"
#include "platform/CString.h"

class CQmNoteList;

constexpr int kNoteTagCount = 16;
// Synth event groups: a note is being removed (before it is freed), a voice ended.
constexpr int kSynthGroupNoteRemoved = 3;
constexpr int kSynthGroupVoiceEnded = 4;
// Request kinds of Notes and Voices links. Voices added goes down a Voices link
// from where a voice count was raised, before the new voices are announced, so
// that the poly sections ready their processes there.
enum : int {
  kRequestNoteLists = 4, kRequestVoiceLists = 5, kRequestNotesChanged = 6, kRequestVoicesChanged = 7,
  kRequestVoicesAdded = 8
};

struct CQmNote {
  CQmNoteList* list = nullptr;  // owner
  uint32_t id = 0;              // never 0 for a live note
  int channel = 0;              // 0 to 15
  float pitch = 0;              // note number
  float velocity = 0;           // 0 to 1
  float tags[kNoteTagCount] = {};
  bool sustained = false;       // held only by the sustain pedal
};

// Next value of the process-wide note id counter; 0 is skipped when it wraps.
uint32_t NextNoteId();

// Owner of note lists: identifies the component behind a list.
class INoteListOwner {
 public:
  virtual ~INoteListOwner() = default;
};

class CQmNoteList {
 public:
  // The records a list owns, all made with the list (on the user-interface side):
  // a list never holds more notes than this, so a note-on on the audio thread never
  // allocates. Beyond what hands on keyboards hold, sustain pedal included.
  static constexpr size_t kPoolSize = 256;

  // index: the owner's output the list belongs to.
  CQmNoteList(uint32_t index, INoteListOwner* owner, CSynth* engine);
  // Frees what is left without announcing it; owners clear first.
  ~CQmNoteList();
  CQmNoteList(const CQmNoteList&) = delete;
  CQmNoteList& operator=(const CQmNoteList&) = delete;

  // A new note at the end of the list: the next id, every other field zero; null
  // while every record is in use.
  CQmNote* Add();
  // A copy of another note's fields with the next id; null while every record is
  // in use.
  CQmNote* AddCopy(const CQmNote& from);
  bool IsFull() const { return m_free.empty(); }
  // Lets one note go to free its record: the oldest sustained note, else the oldest
  // note (removed as Remove does). False when the list is empty.
  bool LetOldestGo();
  // Takes every note out, then for each in order: clears its sustained flag,
  // announces its removal (group 3) unless told not to, frees it.
  void Clear(bool announce = true);
  // Erases, announces (group 3) and frees the note; false when it is not here.
  bool Remove(CQmNote* note);
  bool Contains(const CQmNote* note) const;
  CString GetText() const;
  const std::vector<CQmNote*>& GetNotes() const { return m_notes; }

  uint32_t m_index;
  INoteListOwner* m_owner;
  CSynth* m_engine;

 private:
  CQmNote* Take();
  void Release(CQmNote* note);

  std::vector<CQmNote*> m_notes;
  // The records not in use; no other record is ever made.
  std::vector<CQmNote*> m_free;
  std::vector<CQmNote*> m_clearing;
};

// Notes and Voices requests carry lists rather than components: each entry of
// the request's list is a list's address, added once.
inline void AddListToRequest(CRequestList& request, void* list) {
  CInst* entry = static_cast<CInst*>(list);
  for (CInst* e : request)
    if (e == entry) return;
  request.push_back(entry);
}
template <class List>
List* ListOfRequestEntry(CInst* entry) {
  return static_cast<List*>(static_cast<void*>(entry));
}
