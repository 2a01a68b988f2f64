// The rewrites of the sound code optimiser's walk that work on the values kept: table
// reads into gathers and the sample loop's wave choice from its cache (the host
// input's in CHostInputSteps).
#include "asm/detail/COptimiser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <unordered_set>

#include "asm/CCompiledCode.h"
#include "asm/CodeCache.h"
#include "asm/Listing.h"

namespace qm::assembler::optimiser {

// Four lanes into a register, then one store; the register keeps the result.
void COptimiser::Gather(const TableRead& read, Kept& kept, size_t i) {
  const int creator = (int)i;
  // While the register the index was stored from still holds it (nothing but stores
  // and gathers since, nothing jumps in), the lanes come from there, and the store's
  // copy is left to other readers.
  int stored = -1;
  for (const auto& [reg, slot] : m_lowSlots)
    if (slot == read.index && m_options.laneIndices && m_options.storedIndex) stored = reg;
  const int source = m_options.laneIndices && stored < 0 ? kept.Find(read.index) : -1;
  if (source >= 0) {
    MarkUseful(kept.regs[source].creator);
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
  if (table != m_r9Table) m_out.TableBase(m_code + m_list[i + 1].start);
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
  if (from >= 0 && !inPlace) m_out.LaneIndices(from, kFirstKeep + scratch);
  for (int k = 0; k < 4; ++k) {
    if (from < 0) {
      m_out.IndexFromMemory(read.index + 4 * k);
      m_out.LoadLane(kFirstKeep + lanes[k]);
    } else {
      m_out.LoadLaneAt(kFirstKeep + lanes[k], kLaneRegisters[k]);
    }
    if (k == 1) m_out.RegReg(0, 0x14, kFirstKeep + result, kFirstKeep + second);  // unpcklps
  }
  m_lanesFrom = from;
  m_out.RegReg(0, 0x14, kFirstKeep + second, kFirstKeep + third);   // unpcklps
  m_out.RegReg(0, 0x16, kFirstKeep + result, kFirstKeep + second);  // movlhps
  m_out.StoreSlot(read.dest, kFirstKeep + result);
  kept.Forget(read.dest, 16);
  if (m_options.forwarding && (!m_emit || m_useful[i]))
    kept.Set(result, read.dest, creator);
}

// The wave from the cache while the frequency's bits are those it was worked out
// from. xmm4 and the flags, which the comparison changes, are not read before they
// are written again; r8 is the rewrites' scratch.
void COptimiser::WaveFromCache() {
  m_out.Bytes("\x0F\x28\xE0", 3);          // movaps xmm4,xmm0
  m_out.Bytes("\x66\x41\x0F\x76\xE7", 5);  // pcmpeqd xmm4,xmm15
  m_out.Bytes("\x44\x0F\x50\xC4", 4);      // movmskps r8d,xmm4
  m_out.Bytes("\x41\x83\xF8\x0F", 4);      // cmp r8d,15
  m_out.Bytes("\x0F\x85", 2);              // jne (another frequency)
  m_exits.waveMiss = m_out.Size();
  m_out.Dword(0);
  m_out.Bytes("\x41\x0F\x28\xFE", 4);  // movaps xmm7,xmm14
  m_exits.waveBack = m_out.Size();
}

}  // namespace qm::assembler::optimiser
