// The object behind a sound process: it owns the process data block that compiled
// stream code reads and writes once per sample, and tells everything that keeps
// state in the block, and every code object that uses it, when it goes away.
#pragma once
#include <cstdint>
#include <memory_resource>
#include <set>

#include "asm/CodeUsers.h"
#include "engine/EngineTypes.h"
#include "engine/root/CInitPlan.h"

// Told when the object it listens to goes away.
template <class T>
class IRemoveListener {
 public:
  virtual ~IRemoveListener() = default;
  virtual void OnRemove(T* removed) = 0;
};

// A 16-byte aligned, zero-filled heap block.
class CAlignedBlock {
 public:
  CAlignedBlock() = default;
  explicit CAlignedBlock(int32_t size);
  ~CAlignedBlock() { Free(); }
  CAlignedBlock(const CAlignedBlock&) = delete;
  CAlignedBlock& operator=(const CAlignedBlock&) = delete;
  // Replaces the block with a new zero-filled one; false (and empty) without memory.
  bool Allocate(int32_t size);
  void Free();
  BYTE* GetData() const { return m_data; }
  // Where the block's address is kept, for code that reads it at run time.
  BYTE* const* GetDataPlace() const { return &m_data; }
  int32_t GetSize() const { return m_size; }

 private:
  BYTE* m_data = nullptr;
  int32_t m_size = 0;
};

class CCompiledCode;

// The sound process as its compiled code sees it (asm/CodeUsers.h): code objects
// register with it and are told when it goes.
class CMonoSoundProcess : public ICodeSoundProcess {
 public:
  CMonoSoundProcess(CSynth* engine, int32_t size);
  ~CMonoSoundProcess() override;
  CMonoSoundProcess(const CMonoSoundProcess&) = delete;
  CMonoSoundProcess& operator=(const CMonoSoundProcess&) = delete;

  void AddInitialised(IRemoveListener<CMonoSoundProcess>* listener);
  void RemoveInitialised(IRemoveListener<CMonoSoundProcess>* listener);
  // True when the code object was not registered yet.
  bool AddCodeObject(CCompiledCode* code) override;
  void RemoveCodeObject(CCompiledCode* code) override;
  BYTE* const* GetDataBlockPlace() const override { return m_data.GetDataPlace(); }
  // Tells the listeners (unless the engine is closing) and the code objects that
  // the process goes; the block stays.
  void DetachAll();
  // The two halves of DetachAll. A renewal that keeps the layout and code tells only
  // the listeners, so that each writes its value anew; its code stays attached.
  void DetachListeners();
  void DetachCodeObjects();

  // What the last walk of the block did (see CInitPlan.h); recorded while the walk
  // runs, stale once a code object joins outside a walk or leaves.
  CInitPlan& GetInitPlan() { return m_initPlan; }
  CInitPlan* GetRecordingPlan() { return m_initPlan.IsRecording() ? &m_initPlan : nullptr; }

  CSynth* GetEngine() const { return m_engine; }
  BYTE* GetData() const { return m_data.GetData(); }
  int32_t GetDataSize() const { return m_data.GetSize(); }
  const std::set<IRemoveListener<CMonoSoundProcess>*>& GetInitialised() const { return m_initialised; }
  const std::pmr::set<CCompiledCode*>& GetCodeObjects() const { return m_codeObjects; }

  CSynth* m_engine;
  CAlignedBlock m_data;
  std::set<IRemoveListener<CMonoSoundProcess>*> m_initialised;
  // Every stream component's code registers once a build: the nodes come from the
  // process's own pool rather than one heap allocation each.
  std::pmr::unsynchronized_pool_resource m_codeObjectNodes;
  std::pmr::set<CCompiledCode*> m_codeObjects{&m_codeObjectNodes};
  CInitPlan m_initPlan;
};

// The plan a walk of `process`'s data records into, or null.
inline CInitPlan* RecordingPlan(CMonoSoundProcess* process) { return process ? process->GetRecordingPlan() : nullptr; }
