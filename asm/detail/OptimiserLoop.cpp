// The sample loop of the sound code optimiser: whether the code takes it, what the
// loop may keep in registers for a run (wave cache, carried state, deferred
// channels), and the loop's head with its checks of the run.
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

// Makes the walks write the code's own sample loop instead of its per-sample
// function; false when the code is not of the shape the loop takes.
bool COptimiser::PrepareLoop() {
  const size_t n = m_list.size();
  if (kBuildTarget != kTargetX64 || n < kLoopBodyFrom + kLoopEpilogue) return false;
  // push rbp; mov rbp,rdx; the saves of xmm6 and xmm7 ... their restores; pop rbp; ret.
  // The loop's caller keeps no xmm register, so the saves go; nothing may jump into
  // the prologue or past the first restore, and no other ret may end a sample.
  auto bytesAre = [&](size_t at, std::initializer_list<BYTE> b) { return BytesAre(m_code, m_list[at], b); };
  size_t prologue = SIZE_MAX, epilogue = SIZE_MAX;
  FindSaves(prologue, epilogue);
  if (prologue != 2 || epilogue != n - kLoopEpilogue || !bytesAre(0, {0x55}) || !bytesAre(1, {0x48, 0x8B, 0xEA}) ||
      m_joined.AnyTargetWithin(0, kLoopBodyFrom) || m_joined.AnyTargetWithin(n - kLoopEpilogue + 1, n + 1))
    return false;
  for (size_t i = kLoopBodyFrom; i < n - kLoopEpilogue; ++i)
    if (m_list[i].kind == Kind::Return) return false;
  m_loop = true;
  m_plan.Make(m_layout);
  return true;
}

// Entered from the run's entry routine with the run in r12 and counter, index and
// samples left in r13-r15 (see CGeneratedRun): the data block into rbp once, the
// wave cache's guards and start, then per sample the counter into ecx and the block
// into rdx as the per-sample entry has them. From the second sample on, xmm0-xmm7
// and the general registers the code names reach each sample as the entry routine's
// loop would leave them (the tail moves the routes as it does).
void COptimiser::LoopHead() {
  m_refuseJumps.clear();
  m_out.Bytes("\x55", 1);          // push rbp
  m_out.Bytes("\x48\x83\xEC", 3);  // sub rsp,frame (the run's own bytes from [rsp])
  m_out.Byte((BYTE)m_plan.Frame());
  m_out.Bytes("\x49\x8B\x6C\x24\x10", 5);  // mov rbp,[r12+16]
  GuardAbsoluteStores();
  if (m_plan.FixedInput())
    CheckLayout(m_plan.HostSteps().front());
  else if (!m_plan.Guarded().empty())
    for (size_t step : m_plan.HostSteps()) GuardHostStep(step);
  for (const auto& [slot, reg] : m_plan.Carried()) m_out.LoadSlot(kFirstKeep + reg, slot);
  if (m_plan.Wave().at != SIZE_MAX) {
    // The cache starts with the wave of the constant one's bits, worked out as the
    // code works it out, in the cache's own registers.
    m_out.Bytes("\x44\x0F\x28\xBD", 4);  // movaps xmm15,[rbp+one]
    m_out.Dword(m_plan.Wave().one);
    m_out.Bytes("\x45\x0F\x28\xF7", 4);  // movaps xmm14,xmm15
    m_out.Bytes("\x45\x0F\x5E\xF7", 4);  // divps xmm14,xmm15
    m_out.Bytes("\x44\x0F\x5D\xB5", 4);  // minps xmm14,[rbp+last]
    m_out.Dword(m_plan.Wave().last);
    m_out.Bytes("\xF3\x45\x0F\x5B\xF6", 5);  // cvttps2dq xmm14,xmm14
    m_out.Bytes("\x66\x44\x0F\xDB\xB5", 5);  // pand xmm14,[rbp+mask]
    m_out.Dword(m_plan.Wave().mask);
    m_out.Bytes("\x66\x41\x0F\x72\xF6", 5);  // pslld xmm14,shift
    m_out.Byte(m_plan.Wave().shift);
  }
  // From here on the run's count holds the index the run ends at, and r15 is free.
  m_out.Bytes("\x4D\x01\x74\x24\x20", 5);  // add [r12+32],r14
  if (m_plan.IndexInRegister()) {
    m_out.Bytes("\x49\xB8", 2);  // mov r8,index
    m_out.Copy(m_code + m_list[m_plan.HostSteps().front() + 6].start + 2, 8);
    m_out.Bytes("\x45\x8B\x38", 3);  // mov r15d,[r8]
  }
  if (m_plan.FixedInput()) {
    m_out.Bytes("\x44\x89\x7C\x24", 4);  // mov [rsp+start],r15d
    m_out.Byte((BYTE)(m_plan.Targets() + 16));
    TakeChannels(m_plan.HostSteps().front());
  }
  m_plan.Calls().WriteStart(m_out);
  if (m_plan.OutSlot() != kNothing) RoutesFromTheOutput();
  m_loopTop = m_out.Size();
  m_out.Bytes("\x44\x89\xE9", 3);  // mov ecx,r13d
  if (!m_plan.Calls().RdxUnread()) m_out.Bytes("\x48\x89\xEA", 3);  // mov rdx,rbp
}

void COptimiser::GuardAbsoluteStores() {
  if (m_plan.AbsoluteStores().empty()) return;
  // Every slot the body names, the host input's channels among them.
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  auto cover = [&](int32_t slot) {
    lo = std::min(lo, slot);
    hi = std::max(hi, slot);
  };
  for (size_t i = kLoopBodyFrom; i < m_list.size() - kLoopEpilogue; ++i)
    if (m_list[i].hasSlot) cover(m_list[i].slot);
  for (const int32_t slot : m_plan.FixedOffsets()) cover(slot);
  if (lo > hi) lo = hi = 0;
  m_out.Bytes("\x4C\x8D\x95", 3);  // lea r10,[rbp+lo]
  m_out.Dword(lo);
  m_out.Bytes("\x4C\x8D\x9D", 3);  // lea r11,[rbp+hi+16]
  m_out.Dword(hi + 16);
  for (const auto& [at, address] : m_plan.AbsoluteStores()) {
    m_out.Bytes("\x49\xB8", 2);  // mov r8,address
    m_out.Copy(reinterpret_cast<const BYTE*>(&address), 8);
    m_out.Bytes("\x4D\x39\xD8", 3);      // cmp r8,r11
    m_out.Bytes("\x73\x0E", 2);          // jae (above the slots)
    m_out.Bytes("\x4D\x8D\x48\x10", 4);  // lea r9,[r8+16]
    m_out.Bytes("\x4D\x39\xD1", 3);      // cmp r9,r10
    m_out.Bytes("\x76\x05", 2);          // jbe (below the slots)
    m_out.Byte(0xE9);                     // jmp (decline)
    m_refuseJumps.push_back(m_out.Size());
    m_out.Dword(0);
  }
}

// The host input writes each channel's slot at the offset its table holds when the
// run starts; a run whose table reaches one of the wave cache's constants is
// declined (the entry routine then runs it sample by sample).
void COptimiser::GuardHostStep(size_t step) {
  auto address = [&](size_t at) { return m_code + m_list[at].start + 2; };  // of mov r64,imm64
  m_out.Bytes("\x49\xBA", 2);  // mov r10,channels
  m_out.Copy(address(step + 11), 8);
  m_out.Bytes("\x45\x8B\x12", 3);  // mov r10d,[r10]
  m_out.Bytes("\x49\xBB", 2);      // mov r11,offsets
  m_out.Copy(address(step + kStepSample + 1), 8);
  const int check = m_out.Size();
  m_out.Bytes("\x45\x85\xD2", 3);  // test r10d,r10d
  m_out.Bytes("\x0F\x8E", 2);       // jle (every channel checked)
  const int toChecked = m_out.Size();
  m_out.Dword(0);
  m_out.Bytes("\x41\xFF\xCA", 3);      // dec r10d
  m_out.Bytes("\x4F\x63\x04\x93", 4);  // movsxd r8,[r11+r10*4]
  for (const int32_t slot : m_plan.Guarded()) {
    m_out.Bytes("\x49\x81\xF8", 3);  // cmp r8,slot+16
    m_out.Dword(slot + 16);
    m_out.Bytes("\x7D\x0E", 2);      // jge (clear of the slot)
    m_out.Bytes("\x49\x81\xF8", 3);  // cmp r8,slot-16
    m_out.Dword(slot - 16);
    m_out.Bytes("\x7E\x05", 2);  // jle (clear of the slot)
    m_out.Byte(0xE9);             // jmp (decline)
    m_refuseJumps.push_back(m_out.Size());
    m_out.Dword(0);
  }
  m_out.Byte(0xE9);  // jmp (the next channel)
  m_out.Dword(check - (m_out.Size() + 4));
  m_out.Reach(toChecked, m_out.Size());
}

// A run whose host input table holds another channel count or other slots than the
// layout the loop was written for is declined. Without buffers (a host input that no
// host feeds) the step does nothing whatever the table holds.
void COptimiser::CheckLayout(size_t step) {
  auto address = [&](size_t at) { return m_code + m_list[at].start + 2; };  // of mov r64,imm64
  auto decline = [&] {
    m_out.Bytes("\x0F\x85", 2);  // jne (decline)
    m_refuseJumps.push_back(m_out.Size());
    m_out.Dword(0);
  };
  m_out.Bytes("\x49\xBA", 2);  // mov r10,buffers
  m_out.Copy(address(step), 8);
  m_out.Bytes("\x49\x83\x3A\x00", 4);  // cmp qword [r10],0
  m_out.Bytes("\x0F\x84", 2);          // je (no buffers)
  const int toNone = m_out.Size();
  m_out.Dword(0);
  m_out.Bytes("\x49\xBA", 2);  // mov r10,channels
  m_out.Copy(address(step + 11), 8);
  m_out.Bytes("\x41\x81\x3A", 3);  // cmp dword [r10],count
  m_out.Dword((int32_t)m_plan.FixedOffsets().size());
  decline();
  m_out.Bytes("\x49\xBB", 2);  // mov r11,offsets
  m_out.Copy(address(step + kStepSample + 1), 8);
  for (size_t c = 0; c < m_plan.FixedOffsets().size(); ++c) {
    m_out.Bytes("\x41\x81\x7B", 3);  // cmp dword [r11+4c],slot
    m_out.Byte((BYTE)(4 * c));
    m_out.Dword(m_plan.FixedOffsets()[c]);
    decline();
  }
  m_out.Reach(toNone, m_out.Size());
}

// What the host input's step reads and nothing in the loop writes, taken once for the
// run into the loop's frame: the block's end at [rsp+4] and each channel's buffer from
// [rsp+8]. Without buffers, or with the block used up at the run's start, every
// sample skips the step as the joined code would: the end is then the least index.
void COptimiser::TakeChannels(size_t step) {
  auto address = [&](size_t at) { return m_code + m_list[at].start + 2; };  // of mov r64,imm64
  m_out.Bytes("\xC7\x44\x24\x04\x00\x00\x00\x80", 8);  // mov dword [rsp+4],INT_MIN
  m_out.Bytes("\x49\xBA", 2);                              // mov r10,buffers
  m_out.Copy(address(step), 8);
  m_out.Bytes("\x4D\x8B\x12", 3);  // mov r10,[r10]
  m_out.Bytes("\x4D\x85\xD2", 3);  // test r10,r10
  m_out.Bytes("\x74", 1);          // jz (none)
  const int toNone = m_out.Size();
  m_out.Byte(0);
  m_out.Bytes("\x49\xBB", 2);  // mov r11,last
  m_out.Copy(address(step + 8), 8);
  m_out.Bytes("\x45\x8B\x1B", 3);  // mov r11d,[r11]
  m_out.Bytes("\x45\x39\xDF", 3);  // cmp r15d,r11d
  m_out.Bytes("\x7D", 1);          // jge (used up)
  const int toUsedUp = m_out.Size();
  m_out.Byte(0);
  m_out.Bytes("\x44\x89\x5C\x24\x04", 5);  // mov [rsp+4],r11d
  for (size_t c = 0; c < m_plan.FixedOffsets().size(); ++c) {
    m_out.Bytes("\x4D\x8B\x42", 3);  // mov r8,[r10+8c]
    m_out.Byte((BYTE)(8 * c));
    m_out.Bytes("\x4C\x89\x44\x24", 4);  // mov [rsp+8+8c],r8
    m_out.Byte((BYTE)(8 + 8 * c));
  }
  for (const int at : {toNone, toUsedUp}) m_out.bytes[(size_t)at] = (BYTE)(m_out.Size() - (at + 1));
}

}  // namespace qm::assembler::optimiser
