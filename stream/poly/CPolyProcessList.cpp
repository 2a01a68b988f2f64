/*
 * Carries voices through data blocks in which one 16-byte slot holds a 32-bit word for each of
 * four lanes. Configure prepares a template block and the pool, NewProcess resets a pooled block
 * to that template and enters it in the table, and SetVoice and ApplyVoiceState then write one
 * voice into one lane. CheckLanes ends a released voice once its envelopes are through, and
 * ReleaseFinished sends a process with no voices left back to the pool. A lane's held flag stands
 * for one count in its voice's procs field. Giving that count back can free the voice through its
 * list, so flags change before the count does.
 */
#include "stream/poly/CPolyProcessList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "asm/CCompiledCode.h"
#include "asm/CodeCache.h"
#include "asm/CVar.h"
#include "components/media/midi/CQmVoiceList.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CSynth.h"
#include "platform/log.h"
#include "platform/sync.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/poly/CInstVoicesToPoly.h"

static_assert((int)kVoiceHeaderEnd == (int)kVoiceHeaderSize, "the held updates read no header slot");

namespace {

constexpr uint32_t kAllBits = 0xFFFFFFFFu;

// Writes a whole word atomically, so a reader at the same moment gets the old or the new 32 bits,
// never a mix. Relaxed order promises nothing between two words. The address must be aligned to 4
// bytes.
void StoreWord(BYTE* at, uint32_t bits) {
  std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(at)).store(bits, std::memory_order_relaxed);
}

uint32_t BitsOf(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// A use of the voice by one lane; its list may react at once (and free the voice).
void AddVoiceUse(CQmVoice* voice) {
  // The count goes up before the event, so the list's owner already sees the voice in use.
  ++voice->procs;
  if (voice->list && voice->list->m_owner) voice->list->m_owner->OnVoiceStarted(voice->list->m_index, voice);
}

void ReleaseVoiceUse(CQmVoice* voice) {
  // A count already at zero sends no event, so a surplus release cannot wrap the count or report a
  // second end.
  if (voice->procs == 0) return;
  --voice->procs;
  if (voice->list && voice->list->m_owner) voice->list->m_owner->OnVoiceEnded(voice->list->m_index, voice);
}

bool IsReleased(const CQmVoice* v) { return v->state == CQmVoice::kReleased || v->state == CQmVoice::kReleasedToo; }

void SetIsPolyLanes(BYTE* block, int size) {
  // The slot starts at 4224 and is 16 bytes long, so a block must reach 4240, the offset of the
  // next field, to hold it in full.
  if (size >= kVoiceFrequencyOffset)
    for (int i = 0; i < 4; ++i) StoreWord(block + kVoiceIsPolyOffset + 4 * i, kAllBits);
}

}  // namespace

// ---- CPolyVoiceProcess ----

CPolyVoiceProcess::~CPolyVoiceProcess() {
  ReleaseAllUses();
  FreeMemories();
}

void CPolyVoiceProcess::FreeMemories() {
  for (CMemoryCopy& copy : m_memories) std::free(copy.data);
  m_memories.clear();
}

void CPolyVoiceProcess::ReleaseAllUses() {
  for (int lane = 0; lane < 4; ++lane)
    if (m_held[lane] && m_voices[lane]) {
      // Flag and pointer are cleared before the use is given back, because the list may free the
      // voice or search these lanes during the call. A lane that holds no use keeps its pointer;
      // StopAll clears those with RemoveVoice.
      m_held[lane] = false;
      CQmVoice* voice = m_voices[lane];
      m_voices[lane] = nullptr;
      if (voice->list) ReleaseVoiceUse(voice);
    }
}

// Looks at the pointers, not at the held flags: a lane that CheckLanes has silenced still counts
// as occupied until its pointer is cleared.
bool CPolyVoiceProcess::IsEmpty() const {
  return std::all_of(std::begin(m_voices), std::end(m_voices), [](const CQmVoice* v) { return v == nullptr; });
}

// The lane's word lies at offset + 4 * lane, so lane 2 of the frequency slot at 4240 is at 4248.
// The whole 16-byte slot must fit in the block, otherwise nothing is written. Negative offsets are
// not tested here; callers check an envelope's optional offsets first.
void CPolyVoiceProcess::SetLaneBits(int offset, int lane, uint32_t bits) {
  if (!m_data.GetData() || offset + 16 > m_data.GetSize()) return;
  BYTE* word = m_data.GetData() + offset + 4 * lane;
  uint32_t old = 0;
  // The old bits are read so that writing an equal value, as UpdateLane often does, leaves the
  // kept wave valid.
  std::memcpy(&old, word, 4);
  StoreWord(word, bits);
  // Other bits in a slot the code does not store (an envelope's stage, the voice's
  // frequency): a held update and a wave kept from a header frequency take them as
  // they were when the code last worked them out.
  if (old != bits) CPolyProcessList::ForgetWave(m_data.GetData(), m_data.GetSize());
}

void CPolyVoiceProcess::SetLaneFloat(int offset, int lane, float value) { SetLaneBits(offset, lane, BitsOf(value)); }

float CPolyVoiceProcess::GetLaneFloat(int offset, int lane) const {
  float f = 0;
  if (m_data.GetData() && offset + 16 <= m_data.GetSize()) std::memcpy(&f, m_data.GetData() + offset + 4 * lane, 4);
  return f;
}

void CPolyVoiceProcess::SetVoice(int lane, CQmVoice* voice) {
  CQmVoice* old = m_voices[lane];
  // Setting the same voice again keeps its use. For a different voice the old use is returned
  // first, so one held flag never stands for two voices.
  if (old && old != voice && m_held[lane] && old->list) {
    m_held[lane] = false;
    ReleaseVoiceUse(old);
  }
  m_voices[lane] = voice;
  // The trigger restarts at 0, so the first ApplyVoiceState of a starting voice brings it to 1.
  SetLaneFloat(kVoiceTriggerOffset, lane, 0);
  if (!m_held[lane] && voice && voice->list) {
    AddVoiceUse(voice);
    m_held[lane] = true;
  }
}

void CPolyVoiceProcess::ApplyVoiceState(int lane) {
  CQmVoice* v = m_voices[lane];
  // A voice with note id 0 leaves the lane untouched, and no use is taken for it here.
  if (!v || v->noteId == 0) return;
  if (!m_held[lane] && v->list) {
    AddVoiceUse(v);
    m_held[lane] = true;
  }
  // The use may have ended the voice's life at once (the list frees it).
  if (m_voices[lane] != v) return;
  UpdateLane(lane);
  const auto& envelopes = m_list->GetEnvelopes();
  switch (v->state) {
    case CQmVoice::kStart:
    case CQmVoice::kPlaying:
      SetLaneBits(kVoiceMaskOffset, lane, kAllBits);
      SetLaneBits(kVoiceGateOffset, lane, kAllBits);
      // Only a starting voice raises the trigger and puts the envelopes at stage 1.0. Applying a
      // playing voice again, after a pitch change for example, refreshes its fields without
      // restarting it. The trigger counts up, so each call made while the state is still kStart
      // adds another 1.
      if (v->state == CQmVoice::kStart) {
        SetLaneFloat(kVoiceTriggerOffset, lane, GetLaneFloat(kVoiceTriggerOffset, lane) + 1.0f);
        for (const CPolyEnvelopeRecord* e : envelopes)
          if (e->stageOffset >= 0) SetLaneFloat(e->stageOffset, lane, 1.0f);
      }
      break;
    case CQmVoice::kReleased:
    case CQmVoice::kReleasedToo:
      SetLaneBits(kVoiceMaskOffset, lane, kAllBits);
      // The gate closes but the mask stays set, so the lane keeps running through its release
      // until SilenceLane clears the mask.
      SetLaneBits(kVoiceGateOffset, lane, 0);
      for (const CPolyEnvelopeRecord* e : envelopes) {
        if (e->stageOffset < 0) continue;
        // A stage still at 1.0 has not run a sample yet; the block end moves it on.
        const float stage = GetLaneFloat(e->stageOffset, lane);
        // A stage of 2.0 or 4.1 becomes 4.0, while 4.3 is already further on and stays. A stage of
        // exactly 1.0 is left for CheckLanes or ApplyReleaseFloor to raise.
        if (stage < 4.2f && stage != 1.0f) SetLaneFloat(e->stageOffset, lane, 4.0f);
        if (v->state == CQmVoice::kReleasedToo && e->fastReleaseOffset >= 0)
          SetLaneBits(e->fastReleaseOffset, lane, kAllBits);
      }
      break;
    default: break;
  }
}

void CPolyVoiceProcess::UpdateLane(int lane) {
  const CQmVoice* v = m_voices[lane];
  CSynth* engine = m_list->GetEngine();
  int counter = 0;
  if (engine)
    if (IAudioOutputProcessing* main = engine->GetMainOutput()) counter = main->GetSampleCounter();
  // The sample position belongs to the whole process, so all four lanes get it even though only
  // one lane is being updated. Without an engine or a main output it is 0.
  for (int i = 0; i < 4; ++i) SetLaneBits(kVoiceSamplePosOffset, i, (uint32_t)counter);
  UpdateFrequency(lane);
  SetLaneFloat(kVoicePitchOffset, lane, v ? v->pitch : 0.0f);
  SetLaneFloat(kVoiceVelocityOffset, lane, v ? v->velocity : 0.0f);
  // Lane 3 of the process with index 2 gets id 11. NewProcess gives no two running processes the
  // same index, so these ids are unique within the section.
  SetLaneFloat(kVoiceChannelIdOffset, lane, (float)(lane + 4 * m_index));
  SetLaneFloat(kVoiceIdOffset, lane, v ? (float)v->id : 0.0f);
  SetLaneFloat(kVoiceNoteIdOffset, lane, v ? (float)v->noteId : 0.0f);
  // Each tag has its own 16-byte slot: tag 3 is at 4336 + 48 = 4384, plus 4 bytes per lane.
  for (int k = 0; k < 16; ++k) SetLaneBits(kVoiceTagsOffset + 16 * k, lane, v ? BitsOf(v->tags[k]) : 0u);
}

// The ratio is cycles per sample: 440 * 2^((pitch - 57) / 12) / rate. At 44100, pitch 57 gives 440
// / 44100, about 0.00998, and pitch 69 gives twice that. The remembered result belongs to the
// lane, not the voice, so a new voice of the same pitch uses it too, while a changed rate makes it
// miss. An empty lane gets 0.
void CPolyVoiceProcess::UpdateFrequency(int lane) {
  const CQmVoice* v = m_voices[lane];
  CSynth* engine = m_list->GetEngine();
  const float rate = engine ? engine->GetSampleRate() : 44100.0f;
  float ratio = 0;
  CRatio& known = m_ratios[lane];
  if (v && known.valid && known.pitch == v->pitch && known.rate == rate) {
    ratio = known.ratio;
  } else if (v) {
    const float exponent = (v->pitch - 57.0f) / 12.0f;
    ratio = (float)(std::pow(2.0, (double)exponent) * 440.0 / rate);
    known = {v->pitch, rate, ratio, true};
  }
  SetLaneFloat(kVoiceFrequencyOffset, lane, ratio);
}

// Clears the mask, trigger and both ids, but leaves gate, pitch, frequency and the voice pointer
// as they are. Callers that want the lane free must clear the pointer themselves.
void CPolyVoiceProcess::SilenceLane(int lane) {
  SetLaneBits(kVoiceMaskOffset, lane, 0);
  SetLaneBits(kVoiceTriggerOffset, lane, 0);
  SetLaneBits(kVoiceIdOffset, lane, 0);
  SetLaneBits(kVoiceNoteIdOffset, lane, 0);
}

void CPolyVoiceProcess::ClearLane(int lane) {
  SilenceLane(lane);
  CQmVoice* v = m_voices[lane];
  if (m_held[lane] && v && v->list) {
    // Dropped before the release, so a nested call that reaches this lane cannot give the same use
    // back twice.
    m_held[lane] = false;
    // The list may free the voice now; its event then empties this lane.
    ReleaseVoiceUse(v);
  }
}

// Drops the pointer and the flag without giving a use back. It suits a voice that is already gone
// or whose use has been returned, as in StopAll; with a use still counted, the voice's procs would
// stay too high.
void CPolyVoiceProcess::RemoveVoice(int lane) {
  SilenceLane(lane);
  m_voices[lane] = nullptr;
  m_held[lane] = false;
}

// Ends released voices whose envelopes are through. Each envelope with holdsVoice set must have
// reached stage 4.5: stages 4.7 and 4.2 keep the lane running, 4.7 and 4.5 end it. With no holding
// envelope a released voice ends on the first call.
void CPolyVoiceProcess::CheckLanes() {
  const auto& envelopes = m_list->GetEnvelopes();
  for (int lane = 0; lane < 4; ++lane) {
    CQmVoice* v = m_voices[lane];
    if (!v || !IsReleased(v)) continue;
    bool finished = true;
    for (const CPolyEnvelopeRecord* e : envelopes) {
      if (e->stageOffset < 0) continue;
      // Raises a stage still below 4.0, such as the 1.0 that ApplyVoiceState left alone. The loop
      // does not stop at the first unfinished envelope, because the later ones need this floor
      // too.
      const float stage = std::max(GetLaneFloat(e->stageOffset, lane), 4.0f);
      SetLaneFloat(e->stageOffset, lane, stage);
      if (e->holdsVoice && stage < 4.5f) finished = false;
    }
    if (!finished) continue;
    SilenceLane(lane);
    if (m_held[lane] && v->list) {
      m_held[lane] = false;
      ReleaseVoiceUse(v);
    }
  }
}

// Applies the same floor as CheckLanes without testing for the end: a released voice's stage of
// 1.0 becomes 4.0, and 4.6 stays.
void CPolyVoiceProcess::ApplyReleaseFloor() {
  for (int lane = 0; lane < 4; ++lane) {
    const CQmVoice* v = m_voices[lane];
    if (!v || !IsReleased(v)) continue;
    for (const CPolyEnvelopeRecord* e : m_list->GetEnvelopes())
      if (e->stageOffset >= 0) SetLaneFloat(e->stageOffset, lane, std::max(GetLaneFloat(e->stageOffset, lane), 4.0f));
  }
}

// ---- CPolyProcessList ----

CPolyProcessList::CPolyProcessList(CInstVoicesToPoly* section, CSynth* engine)
    : m_section(section), m_engine(engine) {
  // Room is reserved up front so that moving processes between the three vectors need not allocate
  // while voices start and end.
  m_pool.reserve(16);
  m_processes.reserve(64);
  m_retired.reserve(kMaxCalledProcesses);
}

CPolyProcessList::~CPolyProcessList() {
  DestroyAll();
  // The code objects hold a pointer to this list, which must be taken out before the list is gone.
  LeaveCodeUsers();
}

void CPolyProcessList::LeaveCodeUsers() {
  for (CCompiledCode* code : m_codeUsers) code->RemoveProcessList(this);
  m_codeUsers.clear();
}

// Takes over the compiled section's code objects, envelopes and instance memories, then rebuilds
// the template and the pool if a size is given. The envelope records are borrowed pointers, so
// they must stay valid until the next call. It allocates and frees, so it does not belong on the
// audio side.
void CPolyProcessList::Configure(int count, CInitVariableList* list, int size) {
  LeaveCodeUsers();
  m_envelopes.clear();
  m_memories.clear();
  if (list) {
    for (CVar* var : list->m_variables) {
      CCompiledCode* owner = var ? var->GetOwner() : nullptr;
      // Many variables share one code object, which must be registered only once.
      if (!owner || std::find(m_codeUsers.begin(), m_codeUsers.end(), owner) != m_codeUsers.end()) continue;
      m_codeUsers.push_back(owner);
      owner->AddProcessList(this);
    }
    for (CInst* envelope : list->m_envelopes)
      if (auto* e = dynamic_cast<IPolyEnvelope*>(envelope))
        if (const CPolyEnvelopeRecord* record = e->GetEnvelopeRecord()) m_envelopes.push_back(record);
    for (CInst* component : list->m_instanceMemories)
      if (auto* m = dynamic_cast<IPolyInstanceMemory*>(component)) {
        CPolyInstanceMemory memory;
        if (m->GetInstanceMemory(memory) && memory.pointerOffset >= 0 && memory.bytes > 0) m_memories.push_back(memory);
      }
  }
  // Running voices keep their state; only a memory they lack is made for them.
  for (CPolyVoiceProcess* p : m_processes) BindMemories(p, false);
  for (CPolyVoiceProcess* p : m_pool) BindMemories(p, false);
  if (size <= 0) return;
  m_template.Allocate(size);
  // The template must be complete before the pool is filled below, since MakeProcess copies it as
  // it stands.
  SetIsPolyLanes(m_template.GetData(), size);
  if (list)
    for (CConnectorOut* out : list->m_constantOutputs) out->WriteConstantLanes(m_template.GetData(), true);
  m_scratch.Allocate(size);
  // Lane widths for the one-lane copy-back: double variables hold two lanes per
  // 16-byte group.
  m_laneWidths.assign((size_t)(size + 15) / 16, 4);
  for (CCompiledCode* code : m_codeUsers)
    for (CVar* var : code->m_variables)
      if (var && var->GetElementSize() == 8 && var->GetOffset() >= 0) {
        // A double variable's groups alternate between low and high half, counted from the
        // variable's own start. One at offset 12896 with 32 bytes covers groups 806 and 807,
        // marked 8 and 9; an array goes on 8, 9, 8, 9.
        const int first = var->GetOffset() / 16, groups = (var->GetDataSize() + 15) / 16;
        for (int g = first; g < first + groups && g < (int)m_laneWidths.size(); ++g)
          m_laneWidths[(size_t)g] = (g - first) % 2 == 0 ? kDoubleLowHalf : kDoubleHighHalf;
      }
  // Pooled processes of another layout can never be taken again.
  std::erase_if(m_pool, [&](CPolyVoiceProcess* p) {
    if (p && p->m_data.GetSize() == size) return false;
    if (p) DestroyProcess(p);
    return true;
  });
  // A negative count makes no processes; without the max, -1 would turn into a huge unsigned
  // number. The first failed allocation ends the loop instead of trying forever.
  while (m_pool.size() < (size_t)std::max(count, 0))
    if (CPolyVoiceProcess* p = MakeProcess())
      m_pool.push_back(p);
    else
      break;
}

// With 24 asked for and 10 running, the pool is filled to 24, and both the retired and the running
// vector get room for at least 34. The target only grows, so a later smaller request does not
// shrink the pool.
void CPolyProcessList::ReservePool(size_t processes) {
  const int refused = m_refusedVoices.load(std::memory_order_relaxed);
  // Logs only the difference: 5 refused in all with 3 already logged prints 2.
  if (refused != m_loggedRefusals)
    DebugPrintf("Poly section: %d voices not started, no voice process was ready\n", refused - m_loggedRefusals);
  m_loggedRefusals = refused;
  if (!m_template.GetData()) return;
  // Every process may come back to the pool or wait for the user-interface side
  // without the audio side growing either vector.
  m_poolTarget = std::max(m_poolTarget, processes);
  if (m_pool.capacity() < m_poolTarget) m_pool.reserve(m_poolTarget);
  if (m_retired.capacity() < m_poolTarget + m_processes.size()) m_retired.reserve(m_poolTarget + m_processes.size());
  while (m_pool.size() < processes)
    if (CPolyVoiceProcess* p = MakeProcess())
      m_pool.push_back(p);
    else
      break;
  if (m_processes.capacity() < m_processes.size() + processes) m_processes.reserve(m_processes.size() + processes);
}

CPolyVoiceProcess* CPolyProcessList::MakeProcess() {
  auto* p = new CPolyVoiceProcess(this);
  if (!p->m_data.Allocate(m_template.GetSize())) {
    delete p;
    return nullptr;
  }
  // The copy also overwrites the slots that hold memory pointers, so BindMemories must come after
  // it to put this process's own addresses there.
  std::memcpy(p->m_data.GetData(), m_template.GetData(), (size_t)m_template.GetSize());
  if (!BindMemories(p, true)) {
    delete p;
    return nullptr;
  }
  return p;
}

bool CPolyProcessList::BindMemories(CPolyVoiceProcess* process, bool clear, bool mayAllocate) {
  auto& copies = process->m_memories;
  // Compares the number of memories and their sizes in order, not their offsets; the addresses are
  // written again below in either case.
  const bool sameLayout =
      copies.size() == m_memories.size() &&
      std::equal(copies.begin(), copies.end(), m_memories.begin(),
                 [](const CPolyVoiceProcess::CMemoryCopy& c, const CPolyInstanceMemory& m) { return c.bytes == m.bytes; });
  if (!sameLayout) {
    // Fails before anything is changed, so the process can still be retired whole.
    if (!mayAllocate) return false;
    process->FreeMemories();
    for (const CPolyInstanceMemory& m : m_memories) {
      // aligned_alloc wants a size that is a multiple of the alignment, so 100 bytes are rounded
      // up to 128.
      auto* data = (BYTE*)std::aligned_alloc(32, (m.bytes + 31) / 32 * 32);
      if (!data) {
        process->FreeMemories();
        return false;
      }
      std::memset(data, 0, m.bytes);
      copies.push_back({data, m.bytes});
    }
  } else if (clear) {
    for (const auto& copy : copies) std::memset(copy.data, 0, copy.bytes);
  }
  BYTE* block = process->m_data.GetData();
  for (size_t i = 0; i < m_memories.size(); ++i) {
    const int at = m_memories[i].pointerOffset;
    // The pointer takes 8 bytes; an entry that would run past the block is skipped.
    if (!block || at + 8 > process->m_data.GetSize()) continue;
    const uint64_t address = (uint64_t)(uintptr_t)copies[i].data;
    std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t*>(block + at)).store(address, std::memory_order_relaxed);
  }
  return true;
}

void CPolyProcessList::DestroyProcess(CPolyVoiceProcess* process) {
  process->ReleaseAllUses();
  delete process;
}

CPolyVoiceProcess* CPolyProcessList::NewProcess() {
  if (!m_template.GetData()) return nullptr;
  CPolyVoiceProcess* taken = nullptr;
  while (!m_pool.empty() && !taken) {
    CPolyVoiceProcess* p = m_pool.back();
    m_pool.pop_back();
    if (!p) continue;
    if (p->m_data.GetSize() == m_template.GetSize()) {
      // Resets everything the last voice left behind, and brings in values that SetValue wrote to
      // the template while this process was pooled.
      std::memcpy(p->m_data.GetData(), m_template.GetData(), (size_t)m_template.GetSize());
      // A new voice must not hear the last one's memory.
      if (!BindMemories(p, true, false)) {
        m_retired.push_back(p);
        continue;
      }
      taken = p;
    } else {
      // A block of another size no longer fits the layout. It is set aside for FreeRetired, since
      // freeing it here would burden the audio side.
      m_retired.push_back(p);
    }
  }
  if (!taken) {
    m_refusedVoices.fetch_add(1, std::memory_order_relaxed);
    return nullptr;
  }
  // Takes the smallest index not in use: with 0 and 2 running, the new process gets 1 and so the
  // channel ids 4 to 7.
  int index = 0;
  while (std::any_of(m_processes.begin(), m_processes.end(), [&](const CPolyVoiceProcess* p) { return p->m_index == index; }))
    ++index;
  taken->m_index = index;
  m_processes.push_back(taken);
  RefreshTable();
  return taken;
}

// Entries are written before the count, which is stored with release order, so a reader that
// acquires the count finds valid blocks below it. Processes beyond the first 1024 get no entry.
// Any change to the running list must be followed by this call.
void CPolyProcessList::RefreshTable() {
  const int count = (int)std::min<size_t>(m_processes.size(), kMaxCalledProcesses);
  for (int i = 0; i < count; ++i) m_table.blocks[i] = m_processes[(size_t)i]->m_data.GetData();
  std::atomic_ref<int32_t>(m_table.count).store(count, std::memory_order_release);
}

void CPolyProcessList::ReleaseFinished() {
  bool removed = false;
  // The index moves on only when a process stays, because erasing one brings the next into the
  // same place.
  for (size_t i = 0; i < m_processes.size();) {
    CPolyVoiceProcess* p = m_processes[i];
    p->CheckLanes();
    if (!p->IsEmpty()) {
      ++i;
      continue;
    }
    m_processes.erase(m_processes.begin() + (std::ptrdiff_t)i);
    removed = true;
    ReturnToPool(p);
  }
  if (removed) RefreshTable();
}

// The process must already be out of the running list. With a target of 16 and 16 in the pool, it
// goes to the retired ones; the capacity test keeps push_back from growing the pool.
void CPolyProcessList::ReturnToPool(CPolyVoiceProcess* process) {
  process->m_index = -1;
  // Freed later on the user-interface side: the audio thread never frees.
  if (m_pool.size() < m_poolTarget && m_pool.size() < m_pool.capacity())
    m_pool.push_back(process);
  else
    m_retired.push_back(process);
}

void CPolyProcessList::FreeRetired() {
  for (CPolyVoiceProcess* p : m_retired) DestroyProcess(p);
  m_retired.clear();
}

void CPolyProcessList::ApplyReleaseFloor() {
  for (CPolyVoiceProcess* p : m_processes) p->ApplyReleaseFloor();
}

// Each process leaves the vectors before it gives its uses back: the voice list may
// free a voice at once, and its event searches the processes for the voice.
void CPolyProcessList::StopAll() {
  // The voices end at once: the plug-in output smooths the seam.
  if (!m_processes.empty() && m_engine) m_engine->GetSoundState().m_declick.Arm();
  while (!m_processes.empty()) {
    CPolyVoiceProcess* p = m_processes.back();
    m_processes.pop_back();
    // The block leaves the table before its voices are released, so the table never lists a
    // process that is being emptied.
    RefreshTable();
    p->ReleaseAllUses();
    // ReleaseAllUses skips lanes without a counted use, so the remaining pointers are cleared
    // here, along with every lane's mask, trigger and ids.
    for (int lane = 0; lane < 4; ++lane) p->RemoveVoice(lane);
    ReturnToPool(p);
  }
  RefreshTable();
}

void CPolyProcessList::DestroyAll() {
  // StopAll moves the running processes into the pool or the retired list, so emptying those two
  // afterwards frees them all.
  StopAll();
  while (!m_pool.empty()) {
    CPolyVoiceProcess* p = m_pool.back();
    m_pool.pop_back();
    if (p) DestroyProcess(p);
  }
  FreeRetired();
}

// Writes the value to all four lanes of each running block and to the template. Pooled blocks need
// no write, as NewProcess copies the template over them. StoreWord goes around the check in
// SetLaneBits, so the kept waves are dropped explicitly.
void CPolyProcessList::SetValue(int offset, float value) {
  const uint32_t bits = BitsOf(value);
  for (CPolyVoiceProcess* p : m_processes)
    if (offset >= 0 && offset + 16 <= p->m_data.GetSize())
      for (int i = 0; i < 4; ++i) StoreWord(p->m_data.GetData() + offset + 4 * i, bits);
  if (m_template.GetData() && offset >= 0 && offset + 16 <= m_template.GetSize())
    for (int i = 0; i < 4; ++i) StoreWord(m_template.GetData() + offset + 4 * i, bits);
  ForgetWaves();
}

// Empty lanes are skipped; they get a ratio for the current rate when a voice is next applied to
// them.
void CPolyProcessList::UpdateFrequencies() {
  for (CPolyVoiceProcess* p : m_processes)
    for (int lane = 0; lane < 4; ++lane)
      if (p->m_voices[lane]) p->UpdateFrequency(lane);
}

// Each slot is cleared only if all of its 16 bytes lie in the block, and a block too short for the
// first slot is left alone.
void CPolyProcessList::ForgetWave(BYTE* block, int size) {
  if (!block || size < kXmm7Save + 16) return;
  for (int i = 0; i < 4; ++i) StoreWord(block + kXmm7Save + 4 * i, 0);
  if (size < kHeldValid + 16) return;
  for (int i = 0; i < 4; ++i) StoreWord(block + kHeldValid + 4 * i, 0);
}

void CPolyProcessList::ForgetWaves() {
  ForgetWave(m_template.GetData(), m_template.GetSize());
  // Retired processes are left out because they are only waiting to be freed and are never run
  // again.
  for (const auto* list : {&m_processes, &m_pool})
    for (CPolyVoiceProcess* p : *list)
      if (p) ForgetWave(p->m_data.GetData(), p->m_data.GetSize());
}

void CPolyProcessList::ReinitVariable(int stamp, CVar* variable) {
  // An instance memory's pointer is the process's own: re-initialising it silences
  // every copy instead of pointing the voices at the component's memory.
  if (std::any_of(m_memories.begin(), m_memories.end(),
                  [&](const CPolyInstanceMemory& m) { return m.key == variable; })) {
    for (CPolyVoiceProcess* p : m_processes) BindMemories(p, true);
    return;
  }
  for (CPolyVoiceProcess* p : m_processes) {
    BYTE* block = p->m_data.GetData();
    variable->WriteInitialValues(stamp, &block);
  }
  ForgetWaves();
}

// After this, LeaveCodeUsers no longer calls into the object, so it may be destroyed.
void CPolyProcessList::RemoveCodeObject(CCompiledCode* code) { std::erase(m_codeUsers, code); }

// Compares pointers without reading the voice, so it also works for one that is about to be freed.
// Passing null would find the first empty lane.
CPolyVoiceProcess* CPolyProcessList::FindVoice(const CQmVoice* voice, int* lane) const {
  for (CPolyVoiceProcess* p : m_processes)
    for (int l = 0; l < 4; ++l)
      if (p->m_voices[l] == voice) {
        *lane = l;
        return p;
      }
  *lane = -1;
  return nullptr;
}

// Fills gaps in running processes, oldest first, before a new one is needed: with lanes 0, 1 and 3
// taken it returns lane 2. A finished voice still blocks its lane while the pointer remains.
CPolyVoiceProcess* CPolyProcessList::FindFreeLane(int* lane) const {
  for (CPolyVoiceProcess* p : m_processes)
    for (int l = 0; l < 4; ++l)
      if (!p->m_voices[l]) {
        *lane = l;
        return p;
      }
  *lane = -1;
  return nullptr;
}

CString CPolyProcessList::Dump() const {
  if (m_processes.empty()) return CString("No Sound Processes");
  CString text = FormatString("Sound Processes = %u\r\n", (unsigned)m_processes.size());
  for (size_t i = 0; i < m_processes.size(); ++i) {
    const CPolyVoiceProcess* p = m_processes[i];
    int notes = 0;
    for (const CQmVoice* v : p->m_voices) notes += v != nullptr;
    text += FormatString("\r\n***** Process %d : ", (int)i + 1);
    text += FormatString("Notes = %d ****\r\n\r\n", notes);
    for (int j = 0; j < 4; ++j) {
      const CQmVoice* v = p->m_voices[j];
      text += FormatString("Channel %d ", j + 1);
      text += FormatString("pitch=%.2f ", v ? v->pitch : 0.0);
      text += FormatString("velocity=%.2f ", v ? v->velocity : 0.0);
      text += FormatString("note=%s ", v && (v->state == 0 || v->state == 1) ? "On" : "Off");
      text += "tags=";
      for (int k = 0; k < 16; ++k) text += FormatString(k < 15 ? "%.2f," : "%.2f ", v ? (double)v->tags[k] : 0.0);
      // Uses the process's index, not its place in the list, so it matches the id in the block:
      // the second process listed may have index 5 and show 20 to 23.
      text += FormatString("chanId=%d ", j + 4 * p->m_index);
      text += FormatString("channel=%s ", v ? "Used" : "Free");
      text += "\r\n";
    }
  }
  return text;
}
