/*
 * Keeps two derived note lists in step with the note lists upstream: copies of notes whose key
 * falls in a range go to m_listA, copies of the others to m_listB. A notes-changed request and a
 * synth event both end in Refilter, which gathers the input notes, drops the copies of notes that
 * are gone, renews the copies of those that stay and hands new notes to Filter. The mapping table
 * ties an input note to its copies. m_busy and the global engine mutex keep a refilter from being
 * entered again by the events its own removals send.
 */
#include "components/media/midi/CInstNotesFilter.h"

#include <algorithm>
#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

#define QM_NOTES_FILTER_FACTORY(cls)                                           \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) cls(typeId, parent, position);                   \
  }
QM_NOTES_FILTER_FACTORY(CInstNotesFilterByPitch)
QM_NOTES_FILTER_FACTORY(CInstNotesFilterByVelocity)
QM_NOTES_FILTER_FACTORY(CInstNotesFilterByChannel)

namespace {

// The notes gathered from the lists upstream, each with its mapping entry: room for
// two full lists, made with the filter.
constexpr size_t kReserved = 2 * CQmNoteList::kPoolSize;
// Input pins by index. kInTag picks the tag that receives a range's value, while kInRangeTag picks
// a tag that already holds the index of the range to test.
enum : int { kInNotes = 0, kInLows = 1, kInHighs = 2, kInTag = 3, kInValues = 4, kInRangeTag = 5, kInSeveral = 6 };

}  // namespace

CInstNotesFilter::CInstNotesFilter(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position),
      m_listener(m_engine, this, {2, kSynthGroupNoteRemoved}),
      m_listA(0, this, m_engine),
      m_listB(1, this, m_engine) {
  RegisterWithParent();
  AddToInitAfterLoad();
  m_ranges.reserve(16);
  // The table is never empty: until ReadRanges runs it holds one range from 0 to 0.
  m_ranges.push_back(Range{});
  // The first notes map into entries made here, each with room for a derived note
  // per range, so that they take nothing from the allocator on the audio thread.
  m_mapping.resize(kReserved);
  ReserveDerived(m_ranges.capacity());
  m_request.reserve(8);
  m_gathered.reserve(kReserved);
  m_listener.Subscribe();
}

CInstNotesFilter::~CInstNotesFilter() {
  m_listener.Unsubscribe();
  // Not reset here: a refilter set off by the removals below finds the filter busy and returns.
  m_busy = true;
  CSingleLock lock(&GetGlobalEngineMutex());
  const bool announce = !IsEngineClosing();
  m_listA.Clear(announce);
  m_listB.Clear(announce);
  m_mappingCount = 0;
}

void CInstNotesFilter::ClearAll() {
  // The removals announced below could otherwise start a refilter that fills the lists again while
  // they are being emptied.
  m_busy = true;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_listA.Clear();
    m_listB.Clear();
    // The entries still point at copies that have just been released, so none of them may stay
    // live.
    m_mappingCount = 0;
  }
  m_busy = false;
}

void CInstNotesFilter::Detach(CInst*) {
  ClearAll();
  m_listener.Unsubscribe();
}

// Detach leaves both lists empty, so they are rebuilt here from whatever the input holds now.
void CInstNotesFilter::Attach(CInst*) {
  m_listener.Subscribe();
  Refilter();
}

void CInstNotesFilter::Initialise() {
  CInst::Initialise();
  // One range pin stands for all three, since ReadRanges reads the lows, highs and values
  // together.
  L2R_TriggerId(NextStamp(), kInLows);
}

// ---- range table ----

void CInstNotesFilter::L2R_TriggerId(int stamp, int in) {
  // Only the table is read again. Notes already mapped stay in the list they were put in; the new
  // ranges count for notes that come later.
  if (in == kInLows || in == kInHighs || in == kInValues) ReadRanges(stamp);
}

// The longest array sets the number of ranges, and gaps are filled from the default range or, for
// values, the index. With lows 0 and 60, a single high of 59 and no values, the pitch filter gets
// 0 to 59 with value 0 and 60 to 128 with value 1.
void CInstNotesFilter::ReadRanges(int stamp) {
  const FloatArrayRef lows = GetInput(kInLows)->R2L_GetFloatArray(stamp);
  const FloatArrayRef highs = GetInput(kInHighs)->R2L_GetFloatArray(stamp);
  const FloatArrayRef values = GetInput(kInValues)->R2L_GetFloatArray(stamp);
  auto size = [](const FloatArrayRef& a) { return a ? a->size() : 0; };
  const size_t count = std::max({size_t{1}, size(lows), size(highs), size(values)});
  const Range fallback = GetDefaultRange();
  CSingleLock lock(&GetGlobalEngineMutex());
  m_ranges.resize(count);
  ReserveDerived(count);
  for (size_t i = 0; i < count; ++i) {
    Range& r = m_ranges[i];
    r.low = i < size(lows) ? (*lows)[i] : fallback.low;
    r.high = i < size(highs) ? (*highs)[i] : fallback.high;
    r.value = i < size(values) ? (*values)[i] : (float)i;
  }
}

// ---- refiltering ----

void CInstNotesFilter::OnSynthEvent(int group, void*) {
  // The payload is not needed: a list erases a note before it announces the removal, so the
  // gathering no longer finds it.
  if (group == 2 || group == kSynthGroupNoteRemoved) Refilter();
}

void CInstNotesFilter::L2R_Request(int, int kind, CRequestList&, int in) {
  if (kind == kRequestNotesChanged && in == kInNotes) Refilter();
}

int CInstNotesFilter::ReadTag(int in, int stamp) {
  CConnectorIn* pin = GetInput(in);
  if (pin->GetLinkCount() == 0) return -1;
  const int v = pin->R2L_GetInt(stamp);
  return v < 0 ? -1 : std::min(v, kNoteTagCount - 1);
}

void CInstNotesFilter::ReserveDerived(size_t ranges) {
  for (Mapping& entry : m_mapping) entry.derived.reserve(ranges);
}

CInstNotesFilter::Mapping* CInstNotesFilter::FindMapping(const CQmNote& note) {
  for (size_t i = 0; i < m_mappingCount; ++i)
    if (m_mapping[i].input == &note && m_mapping[i].inputId == note.id) return &m_mapping[i];
  return nullptr;
}

// The caller makes sure an entry is left.
CInstNotesFilter::Mapping& CInstNotesFilter::NewMapping(const CQmNote& note) {
  Mapping& entry = m_mapping[m_mappingCount++];
  entry.input = &note;
  entry.inputId = note.id;
  // A reused entry may still name old copies; clearing drops them but keeps the vector's room.
  entry.derived.clear();
  return entry;
}

// Dropping index 1 of A, B, C, D leaves A, C, D live, with B behind them as a spare.
void CInstNotesFilter::DropMapping(size_t index) {
  // Moved to the end of the live entries by swaps, keeping the others' order and
  // every entry's room.
  for (size_t i = index; i + 1 < m_mappingCount; ++i) std::swap(m_mapping[i], m_mapping[i + 1]);
  --m_mappingCount;
}

void CInstNotesFilter::Refilter() {
  // Held throughout, so that the busy flag and the lists agree between the audio
  // and the user-interface thread.
  CSingleLock guard(&GetGlobalEngineMutex());
  // A refilter started from inside its own removals does not run again.
  if (m_busy) return;
  m_busy = true;
  m_request.clear();
  GetInput(kInNotes)->R2L_Request(NextStamp(), kRequestNoteLists, m_request);
  const int stamp = NextStamp();
  const int tagToWrite = ReadTag(kInTag, stamp);
  const int rangeTag = ReadTag(kInRangeTag, stamp);
  const bool several = GetInput(kInSeveral)->R2L_GetBoolean(stamp);

  bool changed = false;
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_gathered.clear();
    // Gathering stops at the reserved room, at least 512 notes, so that the vector does not grow
    // here.
    for (CInst* entry : m_request)
      for (const CQmNote* note : ListOfRequestEntry<CQmNoteList>(entry)->GetNotes())
        if (m_gathered.size() < m_gathered.capacity()) m_gathered.push_back(note);
    // Ids rise as notes are made, so until the counter wraps new notes from several lists are
    // filtered oldest first.
    std::sort(m_gathered.begin(), m_gathered.end(),
              [](const CQmNote* a, const CQmNote* b) { return a->id < b->id; });

    // Departed notes are handled before new ones, which frees list records and mapping entries for
    // the pass below.
    for (size_t i = 0; i < m_mappingCount;) {
      Mapping& entry = m_mapping[i];
      const bool present = std::any_of(m_gathered.begin(), m_gathered.end(), [&](const CQmNote* n) {
        return n == entry.input && n->id == entry.inputId;
      });
      if (present) {
        ++i;
        continue;
      }
      // The entry does not record which list holds a copy; Remove returns false for the wrong one,
      // and the other is tried.
      for (CQmNote* derived : entry.derived)
        if (!m_listA.Remove(derived)) m_listB.Remove(derived);
      entry.derived.clear();
      // The index stays put, because the next live entry has moved into this place.
      DropMapping(i);
    }

    for (const CQmNote* note : m_gathered) {
      if (Mapping* entry = FindMapping(*note)) {
        for (CQmNote* d : entry->derived) {
          bool same = d->channel == note->channel && d->pitch == note->pitch && d->velocity == note->velocity &&
                      d->sustained == note->sustained;
          d->channel = note->channel;
          d->pitch = note->pitch;
          d->velocity = note->velocity;
          d->sustained = note->sustained;
          for (int t = 0; t < kNoteTagCount; ++t) {
            // This tag carries the range's value, which the input's own tag would otherwise
            // overwrite.
            if (t == tagToWrite) continue;
            same = same && d->tags[t] == note->tags[t];
            d->tags[t] = note->tags[t];
          }
          changed = changed || !same;
        }
      } else if (m_mappingCount < m_mapping.size()) {
        Filter(*note, tagToWrite, rangeTag, several);
        changed = true;
      }
    }

    // Removals alone do not set the flag, as the lists have already announced each of them with an
    // event.
    if (changed) {
      const int sent = NextStamp();
      m_request.clear();
      GetOutput(0)->L2R_Request(sent, kRequestNotesChanged, m_request);
      m_request.clear();
      GetOutput(1)->L2R_Request(sent, kRequestNotesChanged, m_request);
    }
  }
  m_busy = false;
}

void CInstNotesFilter::Filter(const CQmNote& note, int tagToWrite, int rangeTag, bool several) {
  Mapping& entry = NewMapping(note);
  const float x = GetKey(note);
  auto derive = [&](CQmNoteList& list, const Range* range) {
    // A list whose records are all in use derives nothing more.
    CQmNote* d = list.AddCopy(note);
    if (!d) return;
    // A copy bound for m_listB comes without a range and keeps the input's tags.
    if (range && tagToWrite >= 0) d->tags[tagToWrite] = range->value;
    entry.derived.push_back(d);
  };
  if (rangeTag < 0) {
    bool found = false;
    // Scanned from the last range down, so the later of two overlapping ranges wins. With 0 to 64
    // and 60 to 128, pitch 62 gives one copy for the second range, or one for each when several is
    // set.
    for (size_t i = m_ranges.size(); i-- > 0;) {
      const Range& r = m_ranges[i];
      if (r.low <= x && x <= r.high) {
        derive(m_listA, &r);
        found = true;
        if (!several) break;
      }
    }
    if (!found) derive(m_listB, nullptr);
    return;
  }
  // The fraction is cut off, so a tag of 2.9 picks range 2. The key must still lie within that
  // range, and several plays no part here.
  const int index = (int)note.tags[rangeTag];
  if (index >= 0 && index < (int)m_ranges.size() && m_ranges[(size_t)index].low <= x &&
      x <= m_ranges[(size_t)index].high)
    derive(m_listA, &m_ranges[(size_t)index]);
  else
    derive(m_listB, nullptr);
}

// ---- reads ----

void CInstNotesFilter::R2L_Request(int, int kind, CRequestList& list, int out) {
  if (kind != kRequestNoteLists) return;
  if (out == 0) AddListToRequest(list, &m_listA);
  if (out == 1) AddListToRequest(list, &m_listB);
}

CString CInstNotesFilter::R2L_GetString(int, int out) {
  CSingleLock lock(&GetGlobalEngineMutex());
  if (out == 0) return m_listA.GetText();
  if (out == 1) return m_listB.GetText();
  return CString();
}
