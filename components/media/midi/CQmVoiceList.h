// Voices, as Voices links (connector type 42) share them between the voice
// components and the poly section: the voice record with its stack of notes it
// played before it was taken, the list that a voice component owns, the list
// owner's interface and the process-wide voice ids. Read and written only under
// the global engine mutex.
#pragma once
#include <cstdint>
#include <vector>

#include "components/media/midi/CQmNoteList.h"

class CQmVoiceList;

// What a voice keeps of a note it played before it was taken for a newer one.
struct CQmStackedNote {
  uint32_t noteId = 0;
  int channel = 0;
  float pitch = 0;
  float velocity = 0;
  float tags[kNoteTagCount] = {};
  bool sustained = false;
};

struct CQmVoice {
  // 0 start (while the change is announced), 1 playing, 2 released, 3 taken like
  // 2 when choosing a voice to steal.
  enum : int { kStart = 0, kPlaying = 1, kReleased = 2, kReleasedToo = 3 };

  int procs = 0;  // poly lanes playing the voice; kept by the poly section
  uint32_t id = 0;
  CQmVoiceList* list = nullptr;
  uint32_t noteId = 0;  // 0: free
  int channel = 0;
  float pitch = 0;
  float velocity = 0;
  float tags[kNoteTagCount] = {};
  bool sustained = false;
  std::vector<CQmStackedNote> stack;
  int state = kStart;

  void TakeNote(const CQmNote& note);
  void TakeNote(const CQmStackedNote& note);
  CQmStackedNote GetNote() const;
  // Whether the note fields, sustained flag and tags equal the note's.
  bool HoldsSame(const CQmNote& note) const;
};

// Next value of the process-wide voice id counter; 0 is skipped when it wraps.
uint32_t NextVoiceId();

// Implemented by the voice component; every operation receives the list index.
class IVoiceListOwner {
 public:
  /* 0 */ virtual ~IVoiceListOwner() = default;
  /* 1 */ virtual void OnVoiceStarted(uint32_t index, CQmVoice* voice) {}
  /* 2 */ virtual void OnVoiceEnded(uint32_t index, CQmVoice* voice) {}
  /* 3 */ virtual bool AssignNote(uint32_t index, const CQmNote& note, bool steal) { return false; }
  /* 4 */ virtual bool UpdateNote(uint32_t index, const CQmNote& note) { return false; }
  /* 5 */ virtual bool ReleaseNote(uint32_t index, const CQmNote& note, bool release) { return false; }
};

class CQmVoiceList {
 public:
  static constexpr size_t kReserved = 64;

  CQmVoiceList(IVoiceListOwner* owner, CSynth* engine);
  // Frees what is left without announcing it; owners clear first.
  ~CQmVoiceList();
  CQmVoiceList(const CQmVoiceList&) = delete;
  CQmVoiceList& operator=(const CQmVoiceList&) = delete;

  // A free voice at the end: the next id, stack room for stackLimit notes.
  CQmVoice* Append(int stackLimit);
  // Takes every voice out; for each: announces it ended (group 4) unless told
  // not to, frees it.
  void Clear(bool announce = true);
  // Erases, announces (group 4) and frees the voice; false when it is not here.
  bool Remove(CQmVoice* voice);
  // The first voice playing the note; Find(0) gives the first free voice.
  CQmVoice* Find(uint32_t noteId) const;
  bool Contains(const CQmVoice* voice) const;
  CString GetText() const;
  const std::vector<CQmVoice*>& GetVoices() const { return m_voices; }

  // Whether a list recorded by its address and serial still exists: a component
  // that kept a list's address checks before calling into it.
  static bool IsAlive(const CQmVoiceList* list, uint64_t serial);
  uint64_t GetSerial() const { return m_serial; }

  uint32_t m_index = 0;
  IVoiceListOwner* m_owner;
  CSynth* m_engine;

 private:
  std::vector<CQmVoice*> m_voices;
  uint64_t m_serial;
};
