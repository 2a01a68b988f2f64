/*
 * Allocates zeroed sample areas, pairs them with records and disposes of both. Ownership moves by
 * value: a replacement hands the old pair to RetireBlock, which wraps it in vectors for
 * RetireBlocks, where the engine mutex is taken.
 */
#include "components/green/memory/MemBlock.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace qm::green {

MemArea AllocateArea(int64_t bytes) noexcept {
  if (bytes < 1 || bytes > std::numeric_limits<int32_t>::max()) return nullptr;
  // Rounds up to a multiple of 16 to suit aligned_alloc: 20 bytes give 35 & ~15 = 32.
  const size_t rounded = ((size_t)bytes + 15) & ~(size_t)15;
  void* p = std::aligned_alloc(16, rounded);
  if (!p) return nullptr;
  std::memset(p, 0, rounded);
  return MemArea(static_cast<float*>(p));
}

COwnedBlock MakeBlock(int64_t bytes, int channels) noexcept {
  COwnedBlock block;
  block.area = AllocateArea(bytes);
  if (!block.area) return block;
  block.record.reset(new (std::nothrow) MemBuffer(block.area.get(), (int32_t)bytes, channels));
  if (!block.record) block.area.reset();
  return block;
}

void RetireBlocks(std::vector<MemRecord> records, std::vector<MemArea> areas) {
  CSingleLock lock(&GetGlobalEngineMutex());
  // Every record is released before the first is deleted, so listeners run while all records and
  // areas still exist.
  for (MemRecord& r : records)
    if (r) r->Release();
  records.clear();
  areas.clear();
}

void RetireBlock(COwnedBlock old) {
  if (!old.record && !old.area) return;
  std::vector<MemRecord> records;
  std::vector<MemArea> areas;
  records.push_back(std::move(old.record));
  areas.push_back(std::move(old.area));
  RetireBlocks(std::move(records), std::move(areas));
}

void ReplaceBlock(COwnedBlock& current, COwnedBlock next, CConnectorOut* out, int stamp) {
  COwnedBlock old = std::exchange(current, std::move(next));
  if (out) out->L2R_TriggerId(stamp);
  RetireBlock(std::move(old));
}

}  // namespace qm::green
