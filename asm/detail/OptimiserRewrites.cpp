// The rewrites of the sound code optimiser: table reads into gathers, the host
// input's sample and step, and the sample loop's wave choice from its cache.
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

// The sample into one register's four lanes, then one 16-byte store through the
// same index; the indexed store leaves no kept value standing, as the x87 stores did.
void COptimiser::HostInput(Kept& kept, size_t i) {
  kept.Clear();
  const int lanes = kFirstKeep;
  m_out.Copy((const BYTE*)"\xF3\x44\x0F\x10\x04\x9A", 6);  // movss xmm8,[rdx+rbx*4]
  m_out.Copy(m_code + m_list[i + 1].start, m_list[i + 1].length + m_list[i + 2].length);  // the slot's offset
  m_out.RegReg(0, 0xC6, lanes, lanes);  // shufps xmm8,xmm8,0
  m_out.Byte(0);
  m_out.Copy((const BYTE*)"\x44\x0F\x11\x44\x15\x00", 6);  // movups [rbp+rdx],xmm8
}

// The host input's whole sample step with its index, channel and addresses in r8 to
// r11, which no template names (the functions generated code calls may change them,
// and the step calls none): no saves of rbx, rcx and rdx, the offsets' address
// taken once, and the channel loop tested at its end. The same loads and stores of
// the same values in the same order; the sample goes in as HostInput puts it. In the
// sample loop the index lives in r15 from the run's start (the body is the only
// writer of the index while the run lasts), and is stored after each step as before.
void COptimiser::HostStep(Kept& kept, size_t i) {
  kept.Clear();
  m_r9Table = 0;
  auto address = [&](int at) { return m_code + m_list[i + (size_t)at].start + 2; };  // of mov r64,imm64
  auto load = [&](BYTE reg, int at) {  // mov r8-r15,imm64
    m_out.Byte(0x49);
    m_out.Byte((BYTE)(0xB8 + reg));
    m_out.Copy(address(at), 8);
  };
  auto bytes = [&](const char* b, int n) { m_out.Copy((const BYTE*)b, n); };
  const size_t endAt = i + kHostStepLength;
  const int32_t end = endAt < m_list.size() ? m_list[endAt].start : m_joined.Size();
  const bool inRegister = m_plan.IndexInRegister() && i == m_plan.HostSteps().front();
  m_out.Copy(m_code + m_list[i].start, m_list[i].length + m_list[i + 1].length + m_list[i + 2].length);
  m_out.JumpTo(0x84, end);  // jz end (no buffers)
  if (inRegister) {
    load(2, 8);                    // mov r10,last
    bytes("\x45\x3B\x3A", 3);      // cmp r15d,[r10]
  } else {
    load(0, 6);                    // mov r8,index
    bytes("\x45\x8B\x08", 3);      // mov r9d,[r8]
    load(2, 8);                    // mov r10,last
    bytes("\x45\x3B\x0A", 3);      // cmp r9d,[r10]
  }
  m_out.JumpTo(0x8D, end);               // jge end (the block is used up)
  load(2, 11);                     // mov r10,channels
  bytes("\x45\x8B\x12", 3);        // mov r10d,[r10]
  load(3, kStepSample + 1);        // mov r11,offsets
  bytes("\x45\x85\xD2", 3);        // test r10d,r10d
  bytes("\x0F\x8E", 2);             // jle done
  const int toDone = m_out.Size();
  m_out.Dword(0);
  const int next = m_out.Size();
  bytes("\x41\xFF\xCA", 3);              // dec r10d
  bytes("\x4E\x8B\x04\xD0", 4);         // mov r8,[rax+r10*8]
  if (inRegister)
    bytes("\xF3\x47\x0F\x10\x04\xB8", 6);  // movss xmm8,[r8+r15*4]
  else
    bytes("\xF3\x47\x0F\x10\x04\x88", 6);  // movss xmm8,[r8+r9*4]
  bytes("\x47\x8B\x04\x93", 4);         // mov r8d,[r11+r10*4]
  bytes("\x45\x0F\xC6\xC0\x00", 5);     // shufps xmm8,xmm8,0
  bytes("\x46\x0F\x11\x44\x05\x00", 6);  // movups [rbp+r8],xmm8
  bytes("\x0F\x85", 2);                  // jnz next (the flags of the dec)
  m_out.Dword(next - (m_out.Size() + 4));
  m_out.Reach(toDone, m_out.Size());
  if (inRegister) {
    bytes("\x41\xFF\xC7", 3);  // inc r15d
    load(0, kStepIndexStore);  // mov r8,index
    bytes("\x45\x89\x38", 3);  // mov [r8],r15d
  } else {
    bytes("\x41\xFF\xC1", 3);  // inc r9d
    load(0, kStepIndexStore);  // mov r8,index
    bytes("\x45\x89\x08", 3);  // mov [r8],r9d
  }
}

// The host input's step in the sample loop with the channels' slots known: the block's
// end and the channels' buffers come from the loop's frame (see TakeChannels), each
// channel's sample goes into the four lanes of a register and out to its slot, and
// the register stands for the slot afterwards. Where the block is used up, the step
// goes out of line (see LoopTail). The same loads and stores of the same values as
// the step in the joined code, but for the channels that wait for the run's end.
void COptimiser::FixedHostStep(Kept& kept, size_t i) {
  m_out.Bytes("\x44\x3B\x7C\x24\x04", 5);  // cmp r15d,[rsp+4]
  m_out.Bytes("\x0F\x8D", 2);              // jge (the block is used up)
  m_exits.inputSkip = m_out.Size();
  m_out.Dword(0);
  const int first = (int)i + 1;  // the channels' stores go by these instructions' places
  const int channels = (int)m_plan.FixedOffsets().size();
  // The channels that nothing in the body reads come last, and only while a route
  // may read them (see FindUnreadChannels).
  int toRead = -1;
  for (int pass = 0; pass < 2; ++pass)
    for (int c = channels - 1; c >= 0; --c) {
      if (m_plan.Deferred()[(size_t)c] != (pass == 1)) continue;
      if (pass == 1 && toRead < 0) {
        m_out.Bytes("\x80\x3C\x24\x00", 4);  // cmp byte [rsp],0 (the routes take the output's register)
        m_out.Bytes("\x0F\x85", 2);          // jne (after them)
        toRead = m_out.Size();
        m_out.Dword(0);
      }
      const int32_t slot = m_plan.FixedOffsets()[(size_t)c];
      const int creator = first + c;
      const int r = kept.Take(0);
      m_out.Bytes("\x4C\x8B\x44\x24", 4);  // mov r8,[rsp+8+8c]
      m_out.Byte((BYTE)(8 + 8 * c));
      m_out.Bytes("\xF3\x47\x0F\x10", 4);  // movss xmm8+r,[r8+r15*4]
      m_out.Byte((BYTE)(0x04 | ((kFirstKeep + r) & 7) << 3));
      m_out.Byte(0xB8);
      m_out.RegReg(0, 0xC6, kFirstKeep + r, kFirstKeep + r);  // shufps xmm,xmm,0
      m_out.Byte(0);
      m_out.SlotForm(0x11, kFirstKeep + r, slot);  // movups [rbp+slot],xmm
      kept.Forget(slot, 16);
      if (pass == 0 && m_options.forwarding && (!m_emit || m_useful[(size_t)creator])) kept.Set(r, slot, creator);
    }
  if (toRead >= 0) m_out.Reach(toRead, m_out.Size());
  m_out.Bytes("\x41\xFF\xC7", 3);  // inc r15d
  if (!m_plan.IndexAtTheEnd()) {
    m_out.Bytes("\x49\xB8", 2);  // mov r8,index
    m_out.Copy(m_code + m_list[i + kStepIndexStore].start + 2, 8);
    m_out.Bytes("\x45\x89\x38", 3);  // mov [r8],r15d
  }
  m_exits.inputBack = m_out.Size();
  for (int r = 0; r < kKeepCount; ++r)
    if (kept.regs[r].creator >= first && kept.regs[r].creator < first + channels)
      m_exits.inputReloads.emplace_back(r, kept.regs[r].slot);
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
