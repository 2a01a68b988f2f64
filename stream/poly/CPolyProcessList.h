// The voice processes of a poly section: each a process data block of the section's
// layout whose four lanes carry four voices, the pool they are reused from, the
// template every voice block starts from, and the table of data blocks that the
// end points' code reads. Every change runs under the global engine mutex.
#pragma once
#include <cstddef>
#include <atomic>
#include <cstdint>
#include <vector>

#include "asm/CodeUsers.h"
#include "engine/root/CMonoSoundProcess.h"
#include "platform/CString.h"
#include "platform/types.h"
#include "stream/poly/IPolyStreamEndPoint.h"

class CCompiledCode;
class CInitVariableList;
class CInstVoicesToPoly;
class CSynth;
struct CQmVoice;

// Header fields of a voice block.
enum : int {
  kVoiceGateOffset = 4112, kVoiceTriggerOffset = 4128, kVoiceSamplePosOffset = 4144, kVoiceMaskOffset = 4176,
  kVoiceIsPolyOffset = 4224, kVoiceFrequencyOffset = 4240, kVoicePitchOffset = 4256, kVoiceVelocityOffset = 4272,
  kVoiceChannelIdOffset = 4288, kVoiceIdOffset = 4304, kVoiceNoteIdOffset = 4320, kVoiceTagsOffset = 4336,
  kVoiceHeaderSize = 12864,
};

constexpr int kMaxCalledProcesses = 1024;
// Lane widths of the one-lane copy-back.
enum : unsigned char { kDoubleLowHalf = 8, kDoubleHighHalf = 9 };

// The table that generated code reads: entry i is the data block of the i-th process
// in use; the count follows the last possible entry.
struct CPolyDataTable {
  BYTE* blocks[kMaxCalledProcesses] = {};
  int32_t count = 0;
};
static_assert(offsetof(CPolyDataTable, count) == 8 * kMaxCalledProcesses);

class CPolyProcessList;

class CPolyVoiceProcess {
 public:
  explicit CPolyVoiceProcess(CPolyProcessList* list) : m_list(list) {}
  ~CPolyVoiceProcess();
  void FreeMemories();
  CPolyVoiceProcess(const CPolyVoiceProcess&) = delete;
  CPolyVoiceProcess& operator=(const CPolyVoiceProcess&) = delete;

  void SetVoice(int lane, CQmVoice* voice);
  void ApplyVoiceState(int lane);
  void UpdateLane(int lane);
  // The lane's frequency ratio from its voice's pitch and the engine's rate.
  void UpdateFrequency(int lane);
  void ClearLane(int lane);
  void RemoveVoice(int lane);
  void CheckLanes();
  void ApplyReleaseFloor();
  // Every counted use given back; the lanes keep their voices.
  void ReleaseAllUses();
  bool IsEmpty() const;

  int m_index = -1;
  CAlignedBlock m_data;
  // This process's own copies of the section's instance memories, in their order.
  struct CMemoryCopy {
    BYTE* data = nullptr;
    size_t bytes = 0;
  };
  std::vector<CMemoryCopy> m_memories;
  CQmVoice* m_voices[4] = {};
  bool m_held[4] = {};

 private:
  // The last ratio worked out for each lane: every voice change re-applies every
  // lane, and a pitch and rate seen before need no power worked out again.
  struct CRatio {
    float pitch = 0, rate = 0, ratio = 0;
    bool valid = false;
  };
  CRatio m_ratios[4];
  void SetLaneBits(int offset, int lane, uint32_t bits);
  float GetLaneFloat(int offset, int lane) const;
  void SetLaneFloat(int offset, int lane, float value);
  void SilenceLane(int lane);
  CPolyProcessList* m_list;
};

class CPolyProcessList : public ICodeProcessList {
 public:
  static constexpr size_t kPoolLimit = 16;

  CPolyProcessList(CInstVoicesToPoly* section, CSynth* engine);
  ~CPolyProcessList() override;
  CPolyProcessList(const CPolyProcessList&) = delete;
  CPolyProcessList& operator=(const CPolyProcessList&) = delete;

  // `count` processes made in advance when `size` is positive; with a size of 0 only
  // the code users and the envelope records are taken anew.
  void Configure(int count, CInitVariableList* list, int size);
  // A process from the pool for a new voice (audio side): it never allocates, so
  // with the pool empty the voice is refused and counted (GetRefusedVoices).
  CPolyVoiceProcess* NewProcess();
  void ReleaseFinished();
  void ApplyReleaseFloor();
  // Every running voice ends at once and its process goes back to the pool (or waits
  // for the user-interface side when the pool is full): nothing is freed, so the
  // audio side may call it (all sound off) and the next notes find their processes.
  void StopAll();
  // Stops every voice and frees every process, pooled and retired ones included
  // (user-interface side: the section goes away or its layout is rebuilt).
  void DestroyAll();
  void SetValue(int offset, float value);
  // Every running lane's frequency ratio written anew (the sample rate changed).
  void UpdateFrequencies();
  // Every block (running, pooled, the template) holds no kept wave any more: the
  // optimised voice code keeps an oscillator's last wave in the block's xmm7 save slot
  // (see SoundCodeOptimiser.h), valid while bit 0 of its first lane is set, and a held
  // update's key at kHeldValid. Called when the voice code is built; ForgetWave after
  // the init code, which saves xmm6 and xmm7 there, or the engine wrote a block's slots.
  void ForgetWaves();
  static void ForgetWave(BYTE* block, int size);
  void ReinitVariable(int stamp, CVar* variable) override;
  void RemoveCodeObject(CCompiledCode* code) override;
  CPolyVoiceProcess* FindVoice(const CQmVoice* voice, int* lane) const;
  CPolyVoiceProcess* FindFreeLane(int* lane) const;
  CString Dump() const;

  // Without the engine's allocator on the audio path: the pool is kept at least as
  // large as `processes` ahead of need, and keeps that many when voices end
  // (user-interface side). Logs the voices refused since the last call.
  void ReservePool(size_t processes);
  int GetRefusedVoices() const { return m_refusedVoices.load(std::memory_order_relaxed); }
  // Processes emptied on the audio side wait here until the user-interface side
  // frees them.
  void FreeRetired();

  const std::vector<CPolyVoiceProcess*>& GetProcesses() const { return m_processes; }
  size_t GetPoolSize() const { return m_pool.size(); }
  CPolyDataTable& GetTable() { return m_table; }
  const CAlignedBlock& GetTemplate() const { return m_template; }
  const std::vector<const CPolyEnvelopeRecord*>& GetEnvelopes() const { return m_envelopes; }
  const std::vector<CPolyInstanceMemory>& GetInstanceMemories() const { return m_memories; }
  CSynth* GetEngine() const { return m_engine; }
  CInstVoicesToPoly* GetSection() const { return m_section; }
  // The scratch block of one-lane initialisation, of the template's size.
  CAlignedBlock& GetScratch() { return m_scratch; }
  // For each 16-byte group: 4 (a word per lane), or the half of a double slot it is.
  const std::vector<BYTE>& GetLaneWidths() const { return m_laneWidths; }

 private:
  CPolyVoiceProcess* MakeProcess();
  void DestroyProcess(CPolyVoiceProcess* process);
  // An emptied process leaves the running list's table; the pool takes it back while
  // it is below its target, else it waits for FreeRetired. Never allocates: both
  // vectors hold their room in advance.
  void ReturnToPool(CPolyVoiceProcess* process);
  void RefreshTable();
  void LeaveCodeUsers();
  // Gives the process a copy of every instance memory (allocating only where the
  // layout changed), optionally silent, and points its block at them.
  // Without `mayAllocate` a changed layout fails instead (audio side).
  bool BindMemories(CPolyVoiceProcess* process, bool clear, bool mayAllocate = true);

  CInstVoicesToPoly* m_section;
  std::vector<CPolyVoiceProcess*> m_pool;
  std::vector<CPolyVoiceProcess*> m_processes;
  std::vector<CPolyVoiceProcess*> m_retired;
  CAlignedBlock m_template;
  CAlignedBlock m_scratch;
  std::vector<BYTE> m_laneWidths;
  std::vector<const CPolyEnvelopeRecord*> m_envelopes;
  std::vector<CPolyInstanceMemory> m_memories;
  CSynth* m_engine;
  CPolyDataTable m_table;
  std::vector<CCompiledCode*> m_codeUsers;
  size_t m_poolTarget = kPoolLimit;  // processes the pool keeps when voices end
  std::atomic<int> m_refusedVoices{0};
  int m_loggedRefusals = 0;
};
