// What the memory components share: the listener face of a block holder, data
// areas (16-byte aligned, rounded up to 16, zero-filled), blocks that a component
// owns, the fixed replacement order, and the pin reads of the memory and spectral
// components. Old records and areas are dropped under the global engine mutex, so
// a rendered block that still reads through an older reference finishes first.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/CInst.h"
#include "engine/MemBuffer.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"

// A component that keeps a block beyond one call hears here that it goes away.
class IMemDependent : public IRemoveListener<MemBuffer> {
 public:
  virtual void OnMemReleased(MemBuffer* block) = 0;

 private:
  void OnRemove(MemBuffer* block) final { OnMemReleased(block); }
};

namespace qm::green {

struct AreaFree {
  void operator()(void* p) const noexcept { std::free(p); }
};
using MemArea = std::unique_ptr<float, AreaFree>;
using MemRecord = std::unique_ptr<MemBuffer>;

// Null for fewer than 1 byte, more than a block length can say (2^31 - 1), or
// when memory runs out; never throws.
MemArea AllocateArea(int64_t bytes) noexcept;

// A record and the area it describes, both owned.
struct COwnedBlock {
  MemRecord record;
  MemArea area;
  MemBuffer* Get() const { return record.get(); }
};

// New area of the given length (zeroed), wrapped in a record; empty when the area
// cannot be had.
COwnedBlock MakeBlock(int64_t bytes, int channels) noexcept;

// Runs the listeners of each record (they forget it), deletes the records and frees
// the areas, all inside the global engine mutex.
void RetireBlocks(std::vector<MemRecord> records, std::vector<MemArea> areas = {});
void RetireBlock(COwnedBlock old);

// The replacement order: the new block becomes current, the output sends with the
// stamp so that every consumer re-pulls, then the old block is retired.
void ReplaceBlock(COwnedBlock& current, COwnedBlock next, CConnectorOut* out, int stamp);

// Runs a write into block data inside the global engine mutex, so that a rendered
// block never sees half of it.
template <class F>
void WriteLocked(F&& write) {
  CSingleLock lock(&GetGlobalEngineMutex());
  write();
}

// Pin reads: unlinked or missing pins give 0, false, none or an empty array.
inline int PullInt(CInst* c, int in, int stamp) {
  CConnectorIn* pin = c->GetInput(in);
  return pin ? pin->R2L_GetInt(stamp) : 0;
}
inline float PullFloat(CInst* c, int in, int stamp) {
  CConnectorIn* pin = c->GetInput(in);
  return pin ? pin->R2L_GetFloat(stamp) : 0.0f;
}
inline bool PullBool(CInst* c, int in, int stamp) {
  CConnectorIn* pin = c->GetInput(in);
  return pin && pin->R2L_GetBoolean(stamp);
}
inline MemBuffer* PullMem(CInst* c, int in, int stamp) {
  CConnectorIn* pin = c->GetInput(in);
  return pin ? pin->R2L_GetMem(stamp) : nullptr;
}
inline CMemArray* PullMemArray(CInst* c, int in, int stamp) {
  CConnectorIn* pin = c->GetInput(in);
  return pin ? pin->R2L_GetMemArray(stamp) : nullptr;
}
inline FloatArrayRef PullFloatArray(CInst* c, int in, int stamp) {
  CConnectorIn* pin = c->GetInput(in);
  return pin ? pin->R2L_GetFloatArray(stamp) : nullptr;
}
inline IntArrayRef PullIntArray(CInst* c, int in, int stamp) {
  CConnectorIn* pin = c->GetInput(in);
  return pin ? pin->R2L_GetIntArray(stamp) : nullptr;
}
inline void Send(CInst* c, int out, int stamp) {
  if (CConnectorOut* pin = c->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

}  // namespace qm::green
