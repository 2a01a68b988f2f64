// Voice components: a fixed set of voices (CInstVoices 696) and the note feeder
// (CInstVoicesAddNotes 695) that gives the notes of its Notes input to the voice
// lists upstream of its Voices input, taking free voices first, then stealing,
// stacking and returning. Every change is announced down the Voices link that
// the poly section reads.
#pragma once
#include <atomic>
#include <vector>

#include "components/media/midi/CQmVoiceList.h"
#include "components/media/midi/detail/SynthSubscription.h"
#include "engine/CInst.h"

class CTimedEventTrigger;

class CInstVoices : public CInst, public IVoiceListOwner {
 public:
  static constexpr int kDefaultCount = 32;
  static constexpr int kDefaultStackLimit = 32;
  // A voice's stack holds notes still held, so more entries than a note list has
  // records are never used; each voice keeps room for the whole stack.
  static constexpr int kMaxStackLimit = (int)CQmNoteList::kPoolSize;

  CInstVoices(int typeId, CInstCustom* parent, const float* position);
  ~CInstVoices() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  void T_Event(CTimedEventBase* event, int in) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;
  CString R2L_GetString(int stamp, int out) override;

  void OnVoiceEnded(uint32_t index, CQmVoice* voice) override;
  bool AssignNote(uint32_t index, const CQmNote& note, bool steal) override;
  bool UpdateNote(uint32_t index, const CQmNote& note) override;
  bool ReleaseNote(uint32_t index, const CQmNote& note, bool release) override;

  const CQmVoiceList& GetList() const { return m_list; }

 private:
  void Resize();
  // Input 2 when linked (at most kMaxStackLimit), else the default; linked and 0
  // or less: no stealing or returning at all.
  int StackLimit(int stamp, bool& linked);
  CQmVoice* ChooseToSteal(int stamp);
  bool ReturnToStacked(CQmVoice* voice, int stamp);
  void Announce(CQmVoice* voice);
  void SendChanged(int kind = kRequestVoicesChanged);

  // The tag of the hand-over that resizes on the user-interface side.
  static constexpr int kResizeTag = 696;

  // User-interface side: the hand-over the audio thread posts next, made where the
  // event pool may grow, so that posting it needs no slot there (where the pool's
  // reserve may have run dry and the raise would be lost).
  void KeepSpareResize();

  CQmVoiceList m_list;
  CRequestList m_request;
  std::atomic<bool> m_resizePosted{false};  // a resize waits for the user-interface side
  std::atomic<CTimedEventTrigger*> m_spareResize{nullptr};  // owned while here
  int m_loggedLimit = 0;  // the last stack limit told of as too large
  bool m_loggedShort = false;
};

class CInstVoicesAddNotes : public CInst {
 public:
  static constexpr size_t kGathered = 2 * CQmNoteList::kPoolSize;

  CInstVoicesAddNotes(int typeId, CInstCustom* parent, const float* position);
  ~CInstVoicesAddNotes() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;
  CString R2L_GetString(int stamp, int out) override;

  void OnSynthEvent(int group, void* payload);
  size_t GetAssignmentCount() const { return m_assignments.size(); }

 private:
  struct Assignment {
    const CQmNote* note;
    CQmNote released;  // what a release needs once the note itself is gone: id and pitch
    CQmVoiceList* list;
    uint64_t listSerial;
  };

  void Update(bool release);
  void UpdateOnce(bool release);
  // Cuts every assigned voice and forgets the assignments.
  void ReleaseAll();
  static bool Release(const Assignment& a, bool release);

  qm::midi::CSynthSubscription<CInstVoicesAddNotes> m_listener;
  std::vector<Assignment> m_assignments;
  // Kept between updates, so that an update allocates nothing once warm.
  CRequestList m_noteRequest;
  CRequestList m_voiceRequest;
  std::vector<const CQmNote*> m_notes;
  // An update asked for from inside an update runs after it instead.
  bool m_updating = false;
  bool m_pending = false;
  bool m_pendingRelease = false;
};
