// Note filters: the notes of a Notes input split into two derived lists, in range
// (output 1) and not in range (output 2), by pitch (CInstNotesFilterByPitch 705),
// velocity (CInstNotesFilterByVelocity 706) or channel (CInstNotesFilterByChannel
// 707), optionally tagging each derived note with its range's value. Derived notes
// follow their input notes until those are removed.
#pragma once
#include <vector>

#include "components/media/midi/CQmNoteList.h"
#include "components/media/midi/detail/SynthSubscription.h"
#include "engine/CInst.h"

class CInstNotesFilter : public CInst, public INoteListOwner {
 public:
  struct Range {
    float low = 0;
    float high = 0;
    float value = 0;
  };

  CInstNotesFilter(int typeId, CInstCustom* parent, const float* position);
  ~CInstNotesFilter() override;

  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;
  void R2L_Request(int stamp, int kind, CRequestList& list, int out) override;
  CString R2L_GetString(int stamp, int out) override;

  // ---- virtual operations added by the filters, slot order ----
  virtual Range GetDefaultRange() = 0;
  virtual float GetKey(const CQmNote& note) = 0;

  void OnSynthEvent(int group, void* payload);
  const CQmNoteList& GetInRange() const { return m_listA; }
  const CQmNoteList& GetOutOfRange() const { return m_listB; }

 private:
  struct Mapping {
    const CQmNote* input = nullptr;
    uint32_t inputId = 0;  // a freed record may come back as another note
    std::vector<CQmNote*> derived;
  };

  void ReadRanges(int stamp);
  void Refilter();
  void Filter(const CQmNote& note, int tagToWrite, int rangeTag, bool several);
  Mapping* FindMapping(const CQmNote& note);
  Mapping& NewMapping(const CQmNote& note);
  // Room in every entry for a note derived in each of that many ranges.
  void ReserveDerived(size_t ranges);
  void DropMapping(size_t index);
  void ClearAll();
  // An unlinked input reads -1; negatives give -1 and values above 15 give 15.
  int ReadTag(int in, int stamp);

  qm::midi::CSynthSubscription<CInstNotesFilter> m_listener;
  CQmNoteList m_listA;
  CQmNoteList m_listB;
  std::vector<Range> m_ranges;
  // The live entries come first; the dropped ones behind them keep their room.
  std::vector<Mapping> m_mapping;
  size_t m_mappingCount = 0;
  bool m_busy = false;
  // Kept between runs, so that a refilter allocates nothing once warm.
  CRequestList m_request;
  std::vector<const CQmNote*> m_gathered;
};

class CInstNotesFilterByPitch : public CInstNotesFilter {
 public:
  using CInstNotesFilter::CInstNotesFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  Range GetDefaultRange() override { return {0, 128, 0}; }
  float GetKey(const CQmNote& note) override { return note.pitch; }
};

class CInstNotesFilterByVelocity : public CInstNotesFilter {
 public:
  using CInstNotesFilter::CInstNotesFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  Range GetDefaultRange() override { return {0, 1.0f, 0}; }
  float GetKey(const CQmNote& note) override { return note.velocity; }
};

class CInstNotesFilterByChannel : public CInstNotesFilter {
 public:
  using CInstNotesFilter::CInstNotesFilter;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  Range GetDefaultRange() override { return {0, 15, 0}; }
  float GetKey(const CQmNote& note) override { return (float)note.channel; }
};
