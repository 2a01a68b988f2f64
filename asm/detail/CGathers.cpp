// Built-in table reads as gathers for the sound code optimiser's walk (see CGathers.h):
// four lanes into a register and one store, the lanes' indices from registers where
// they are kept, and the stores that a gather overwrites left out.
#include "asm/detail/CGathers.h"

#include <algorithm>
#include <cstring>

namespace qm::assembler::optimiser {

CGathers::CGathers(const CJoinedCode& joined, const Options& options)
    : m_joined(joined), m_code(joined.Bytes()), m_list(joined.List()), m_options(options) {}

bool CGathers::Matches(size_t i, TableRead& read) const {
  return m_options.gathers && MatchTableRead(m_code, m_list, i, read) &&
         !m_joined.AnyTargetWithin(i + 1, i + kTableReadLength);
}

void CGathers::NoteSlotStore(int xmm, int32_t slot) {
  std::erase_if(m_lowSlots, [&](const auto& held) { return held.second < slot + 16 && slot < held.second + 16; });
  m_lowSlots.emplace_back(xmm, slot);
}

void CGathers::Write(CCodeWriter& out, const TableRead& read, Kept& kept, size_t i, bool emit,
                     std::vector<bool>& useful) {
  if (m_joined.BackwardTarget(i) || m_joined.ForwardTarget(i)) m_lanesFrom = -1;
  const int creator = (int)i;
  // While the register the index was stored from still holds it (nothing but stores
  // and gathers since, nothing jumps in), the lanes come from there, and the store's
  // copy is left to other readers.
  int stored = -1;
  for (const auto& [reg, slot] : m_lowSlots)
    if (slot == read.index && m_options.laneIndices && m_options.storedIndex) stored = reg;
  const int source = m_options.laneIndices && stored < 0 ? kept.Find(read.index) : -1;
  if (source >= 0) {
    if (kept.regs[source].creator >= 0) useful[(size_t)kept.regs[source].creator] = true;
    kept.Touch(source);
  }
  const unsigned sourceBit = source >= 0 ? 1u << source : 0u;
  const int result = kept.Take(sourceBit);
  const int second = kept.Take(sourceBit | 1u << result);
  const int third = kept.Take(sourceBit | 1u << result | 1u << second);
  // The upper lanes' indices pass through the last lane's register before its load.
  const int scratch = third;
  const int lanes[4] = {result, second, second, third};
  // r9 may still hold the table from the last table read.
  uint64_t table = 0;
  std::memcpy(&table, m_code + m_list[i + 1].start + 2, 8);
  if (table != m_r9Table) out.TableBase(m_code + m_list[i + 1].start);
  m_r9Table = table;
  // From a register, the lanes' indices go to r10, r8, r11 and rax (the last, as the
  // table read leaves eax) two at a time through 64-bit moves, where a gather right
  // after through the same register finds them again.
  int from = stored >= 0 ? stored : source >= 0 ? kFirstKeep + source : -1;
  static const int kLaneRegisters[4] = {10, 8, 11, 0};
  const bool inPlace = from >= 0 && m_lanesFrom == from && m_options.sharedLanes;
  // The indices' way through general registers shifts (the flags change), where the
  // table read as written changes no flag: it is taken only where the code after the
  // table read writes the flags before it reads them (see OverwrittenByGather).
  if (from >= 0 && !inPlace && !LanesMayChangeFlags(i)) from = -1;
  if (from >= 0 && !inPlace) out.LaneIndices(from, kFirstKeep + scratch);
  for (int k = 0; k < 4; ++k) {
    if (from < 0) {
      out.IndexFromMemory(read.index + 4 * k);
      out.LoadLane(kFirstKeep + lanes[k]);
    } else {
      out.LoadLaneAt(kFirstKeep + lanes[k], kLaneRegisters[k]);
    }
    if (k == 1) out.RegReg(0, 0x14, kFirstKeep + result, kFirstKeep + second);  // unpcklps
  }
  m_lanesFrom = from;
  out.RegReg(0, 0x14, kFirstKeep + second, kFirstKeep + third);   // unpcklps
  out.RegReg(0, 0x16, kFirstKeep + result, kFirstKeep + second);  // movlhps
  out.StoreSlot(read.dest, kFirstKeep + result);
  kept.Forget(read.dest, 16);
  if (m_options.forwarding && (!emit || useful[i]))
    kept.Set(result, read.dest, creator);
}

bool CGathers::OverwrittenByGather(size_t store) const {
  const int32_t slot = m_list[store].slot;
  auto reaches = [&](int32_t at) { return at < slot + 16 && slot < at + 16; };
  bool onlyStoresAndGathers = true;  // the stored register still holds the slot
  const size_t end = m_list.size();
  for (size_t n = store + 1; n < end && n < store + kMostLooks;) {
    if (m_joined.ForwardTarget(n) || m_joined.BackwardTarget(n)) return false;
    TableRead read;
    if (Matches(n, read)) {
      if (reaches(read.index) &&
          (read.index != slot || !onlyStoresAndGathers || !m_options.laneIndices || !LanesMayChangeFlags(n)))
        return false;
      if (read.dest == slot) return true;
      if (reaches(read.dest)) return false;
      n += 15;
      continue;
    }
    const Instruction& ins = m_list[n];
    if (ins.kind == Kind::SlotStore) {
      if (ins.slot == slot) return true;
      if (reaches(ins.slot)) return false;
      ++n;
      continue;
    }
    onlyStoresAndGathers = false;
    // Nothing else that may read the slot: only register work and other slots.
    if (ins.kind != Kind::Other && ins.kind != Kind::SlotRead) return false;
    if (ins.touchesFrame || ins.dropped || ins.throughRdx) return false;
    if (ins.memory && (!ins.hasSlot || reaches(ins.slot))) return false;
    ++n;
  }
  return false;
}

bool CGathers::LanesMayChangeFlags(size_t read) const { return m_joined.FlagsWrittenBeforeRead(read + 15); }

}  // namespace qm::assembler::optimiser
