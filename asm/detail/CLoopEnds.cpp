// The sound code optimiser's sample loop around its body (see CLoopEnds.h): the head
// with its checks of the run, the routes after each sample, the next sample, the run's
// end and what goes out of line.
#include "asm/detail/CLoopEnds.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace qm::assembler::optimiser {

CLoopEnds::CLoopEnds(const CJoinedCode& joined, const CLoopPlan& plan, const Options& options)
    : m_code(joined.Bytes()), m_list(joined.List()), m_plan(plan), m_options(options) {}

// Entered from the run's entry routine with the run in r12 and counter, index and
// samples left in r13-r15 (see CGeneratedRun): the data block into rbp once, the
// wave cache's guards and start, then per sample the counter into ecx and the block
// into rdx as the per-sample entry has them. From the second sample on, xmm0-xmm7
// and the general registers the code names reach each sample as the entry routine's
// loop would leave them (the tail moves the routes as it does).
void CLoopEnds::WriteHead(CCodeWriter& out) {
  m_refuseJumps.clear();
  out.Bytes("\x55", 1);          // push rbp
  out.Bytes("\x48\x83\xEC", 3);  // sub rsp,frame (the run's own bytes from [rsp])
  out.Byte((BYTE)m_plan.Frame());
  out.Bytes("\x49\x8B\x6C\x24\x10", 5);  // mov rbp,[r12+16]
  GuardAbsoluteStores(out);
  if (m_plan.FixedInput())
    CheckLayout(out, m_plan.HostSteps().front());
  else if (!m_plan.Guarded().empty())
    for (size_t step : m_plan.HostSteps()) GuardHostStep(out, step);
  for (const auto& [slot, reg] : m_plan.Carried()) out.LoadSlot(kFirstKeep + reg, slot);
  if (m_plan.Wave().at != SIZE_MAX) {
    // The cache starts with the wave of the constant one's bits, worked out as the
    // code works it out, in the cache's own registers.
    out.Bytes("\x44\x0F\x28\xBD", 4);  // movaps xmm15,[rbp+one]
    out.Dword(m_plan.Wave().one);
    out.Bytes("\x45\x0F\x28\xF7", 4);  // movaps xmm14,xmm15
    out.Bytes("\x45\x0F\x5E\xF7", 4);  // divps xmm14,xmm15
    out.Bytes("\x44\x0F\x5D\xB5", 4);  // minps xmm14,[rbp+last]
    out.Dword(m_plan.Wave().last);
    out.Bytes("\xF3\x45\x0F\x5B\xF6", 5);  // cvttps2dq xmm14,xmm14
    out.Bytes("\x66\x44\x0F\xDB\xB5", 5);  // pand xmm14,[rbp+mask]
    out.Dword(m_plan.Wave().mask);
    out.Bytes("\x66\x41\x0F\x72\xF6", 5);  // pslld xmm14,shift
    out.Byte(m_plan.Wave().shift);
  }
  // From here on the run's count holds the index the run ends at, and r15 is free.
  out.Bytes("\x4D\x01\x74\x24\x20", 5);  // add [r12+32],r14
  if (m_plan.IndexInRegister()) {
    out.Bytes("\x49\xB8", 2);  // mov r8,index
    out.Copy(m_code + m_list[m_plan.HostSteps().front() + 6].start + 2, 8);
    out.Bytes("\x45\x8B\x38", 3);  // mov r15d,[r8]
  }
  if (m_plan.FixedInput()) {
    out.Bytes("\x44\x89\x7C\x24", 4);  // mov [rsp+start],r15d
    out.Byte((BYTE)(m_plan.Targets() + 16));
    TakeChannels(out, m_plan.HostSteps().front());
  }
  m_plan.Calls().WriteStart(out);
  if (m_plan.OutSlot() != kNothing) RoutesFromTheOutput(out);
  m_loopTop = out.Size();
  out.Bytes("\x44\x89\xE9", 3);  // mov ecx,r13d
  if (!m_plan.Calls().RdxUnread()) out.Bytes("\x48\x89\xEA", 3);  // mov rdx,rbp
}

void CLoopEnds::GuardAbsoluteStores(CCodeWriter& out) {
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
  out.Bytes("\x4C\x8D\x95", 3);  // lea r10,[rbp+lo]
  out.Dword(lo);
  out.Bytes("\x4C\x8D\x9D", 3);  // lea r11,[rbp+hi+16]
  out.Dword(hi + 16);
  for (const auto& [at, address] : m_plan.AbsoluteStores()) {
    out.Bytes("\x49\xB8", 2);  // mov r8,address
    out.Copy(reinterpret_cast<const BYTE*>(&address), 8);
    out.Bytes("\x4D\x39\xD8", 3);      // cmp r8,r11
    out.Bytes("\x73\x0E", 2);          // jae (above the slots)
    out.Bytes("\x4D\x8D\x48\x10", 4);  // lea r9,[r8+16]
    out.Bytes("\x4D\x39\xD1", 3);      // cmp r9,r10
    out.Bytes("\x76\x05", 2);          // jbe (below the slots)
    out.Byte(0xE9);                     // jmp (decline)
    m_refuseJumps.push_back(out.Size());
    out.Dword(0);
  }
}

// The host input writes each channel's slot at the offset its table holds when the
// run starts; a run whose table reaches one of the wave cache's constants is
// declined (the entry routine then runs it sample by sample).
void CLoopEnds::GuardHostStep(CCodeWriter& out, size_t step) {
  auto address = [&](size_t at) { return m_code + m_list[at].start + 2; };  // of mov r64,imm64
  out.Bytes("\x49\xBA", 2);  // mov r10,channels
  out.Copy(address(step + 11), 8);
  out.Bytes("\x45\x8B\x12", 3);  // mov r10d,[r10]
  out.Bytes("\x49\xBB", 2);      // mov r11,offsets
  out.Copy(address(step + kStepSample + 1), 8);
  const int check = out.Size();
  out.Bytes("\x45\x85\xD2", 3);  // test r10d,r10d
  out.Bytes("\x0F\x8E", 2);       // jle (every channel checked)
  const int toChecked = out.Size();
  out.Dword(0);
  out.Bytes("\x41\xFF\xCA", 3);      // dec r10d
  out.Bytes("\x4F\x63\x04\x93", 4);  // movsxd r8,[r11+r10*4]
  for (const int32_t slot : m_plan.Guarded()) {
    out.Bytes("\x49\x81\xF8", 3);  // cmp r8,slot+16
    out.Dword(slot + 16);
    out.Bytes("\x7D\x0E", 2);      // jge (clear of the slot)
    out.Bytes("\x49\x81\xF8", 3);  // cmp r8,slot-16
    out.Dword(slot - 16);
    out.Bytes("\x7E\x05", 2);  // jle (clear of the slot)
    out.Byte(0xE9);             // jmp (decline)
    m_refuseJumps.push_back(out.Size());
    out.Dword(0);
  }
  out.Byte(0xE9);  // jmp (the next channel)
  out.Dword(check - (out.Size() + 4));
  out.Reach(toChecked, out.Size());
}

// A run whose host input table holds another channel count or other slots than the
// layout the loop was written for is declined. Without buffers (a host input that no
// host feeds) the step does nothing whatever the table holds.
void CLoopEnds::CheckLayout(CCodeWriter& out, size_t step) {
  auto address = [&](size_t at) { return m_code + m_list[at].start + 2; };  // of mov r64,imm64
  auto decline = [&] {
    out.Bytes("\x0F\x85", 2);  // jne (decline)
    m_refuseJumps.push_back(out.Size());
    out.Dword(0);
  };
  out.Bytes("\x49\xBA", 2);  // mov r10,buffers
  out.Copy(address(step), 8);
  out.Bytes("\x49\x83\x3A\x00", 4);  // cmp qword [r10],0
  out.Bytes("\x0F\x84", 2);          // je (no buffers)
  const int toNone = out.Size();
  out.Dword(0);
  out.Bytes("\x49\xBA", 2);  // mov r10,channels
  out.Copy(address(step + 11), 8);
  out.Bytes("\x41\x81\x3A", 3);  // cmp dword [r10],count
  out.Dword((int32_t)m_plan.FixedOffsets().size());
  decline();
  out.Bytes("\x49\xBB", 2);  // mov r11,offsets
  out.Copy(address(step + kStepSample + 1), 8);
  for (size_t c = 0; c < m_plan.FixedOffsets().size(); ++c) {
    out.Bytes("\x41\x81\x7B", 3);  // cmp dword [r11+4c],slot
    out.Byte((BYTE)(4 * c));
    out.Dword(m_plan.FixedOffsets()[c]);
    decline();
  }
  out.Reach(toNone, out.Size());
}

// What the host input's step reads and nothing in the loop writes, taken once for the
// run into the loop's frame: the block's end at [rsp+4] and each channel's buffer from
// [rsp+8]. Without buffers, or with the block used up at the run's start, every
// sample skips the step as the joined code would: the end is then the least index.
void CLoopEnds::TakeChannels(CCodeWriter& out, size_t step) {
  auto address = [&](size_t at) { return m_code + m_list[at].start + 2; };  // of mov r64,imm64
  out.Bytes("\xC7\x44\x24\x04\x00\x00\x00\x80", 8);  // mov dword [rsp+4],INT_MIN
  out.Bytes("\x49\xBA", 2);                              // mov r10,buffers
  out.Copy(address(step), 8);
  out.Bytes("\x4D\x8B\x12", 3);  // mov r10,[r10]
  out.Bytes("\x4D\x85\xD2", 3);  // test r10,r10
  out.Bytes("\x74", 1);          // jz (none)
  const int toNone = out.Size();
  out.Byte(0);
  out.Bytes("\x49\xBB", 2);  // mov r11,last
  out.Copy(address(step + 8), 8);
  out.Bytes("\x45\x8B\x1B", 3);  // mov r11d,[r11]
  out.Bytes("\x45\x39\xDF", 3);  // cmp r15d,r11d
  out.Bytes("\x7D", 1);          // jge (used up)
  const int toUsedUp = out.Size();
  out.Byte(0);
  out.Bytes("\x44\x89\x5C\x24\x04", 5);  // mov [rsp+4],r11d
  for (size_t c = 0; c < m_plan.FixedOffsets().size(); ++c) {
    out.Bytes("\x4D\x8B\x42", 3);  // mov r8,[r10+8c]
    out.Byte((BYTE)(8 * c));
    out.Bytes("\x4C\x89\x44\x24", 4);  // mov [rsp+8+8c],r8
    out.Byte((BYTE)(8 + 8 * c));
  }
  for (const int at : {toNone, toUsedUp}) out.bytes[(size_t)at] = (BYTE)(out.Size() - (at + 1));
}

void CLoopEnds::StoreIndexAtTheEnd(CCodeWriter& out) const {
  out.Bytes("\x49\xB8", 2);  // mov r8,index
  out.Copy(m_code + m_list[m_plan.HostSteps().front() + kStepIndexStore].start + 2, 8);
  out.Bytes("\x45\x89\x38", 3);  // mov [r8],r15d
}

// Whether this run's routes all replace their targets with the first float of the
// slot the body stores last (the output's), into the run's byte at [rsp]: the tail
// then takes the float from the register that still holds the slot.
void CLoopEnds::RoutesFromTheOutput(CCodeWriter& out) const {
  auto rel8 = [&](const char* jump) {
    out.Bytes(jump, 1);
    out.Byte(0);
    return out.Size() - 1;
  };
  std::vector<int> no;
  out.Bytes("\xC6\x04\x24\x00", 4);          // mov byte [rsp],0
  out.Bytes("\x41\x83\x7C\x24\x38\x00", 6);  // cmp dword [r12+56],0 (replace)
  no.push_back(rel8("\x74"));                    // je (adding)
  out.Bytes("\x49\x8B\x74\x24\x28", 5);      // mov rsi,[r12+40] (routes)
  out.Bytes("\x4D\x8B\x44\x24\x30", 5);      // mov r8,[r12+48] (route count)
  out.Bytes("\x4D\x85\xC0", 3);              // test r8,r8
  no.push_back(rel8("\x74"));                    // jz (no route)
  out.Bytes("\x4C\x8D\x95", 3);              // lea r10,[rbp+slot]
  out.Dword(m_plan.OutSlot());
  const int check = out.Size();
  out.Bytes("\x4C\x39\x16", 3);  // cmp [rsi],r10 (source)
  no.push_back(rel8("\x75"));        // jne (another source)
  out.Bytes("\x48\x83\xC6\x10", 4);  // add rsi,16
  out.Bytes("\x49\xFF\xC8", 3);      // dec r8
  out.Bytes("\x75", 1);              // jnz (the next route)
  out.Byte((BYTE)(check - (out.Size() + 1)));
  out.Bytes("\xC6\x04\x24\x01", 4);  // mov byte [rsp],1
  if (!m_options.pair) no.push_back(rel8("\xEB"));  // jmp (end)
  // One or two such routes (a stereo or mono host) go without a loop: their targets
  // into the frame (the first twice for one), and 2 into the run's byte.
  out.Bytes("\x49\x83\x7C\x24\x30\x02", 6);  // cmp qword [r12+48],2
  no.push_back(rel8("\x77"));                      // ja (more)
  out.Bytes("\x49\x8B\x74\x24\x28", 5);        // mov rsi,[r12+40] (routes)
  out.Bytes("\x4C\x8B\x5E\x08", 4);            // mov r11,[rsi+8] (the first target)
  for (int k = 0; k < 2; ++k) {
    out.Bytes("\x4C\x89\x5C\x24", 4);  // mov [rsp+target],r11
    out.Byte((BYTE)(m_plan.Targets() + 8 * k));
  }
  out.Bytes("\x49\x83\x7C\x24\x30\x01", 6);  // cmp qword [r12+48],1
  const int toOne = rel8("\x74");                  // je (one)
  out.Bytes("\x4C\x8B\x5E\x18", 4);            // mov r11,[rsi+24] (the second target)
  out.Bytes("\x4C\x89\x5C\x24", 4);            // mov [rsp+target],r11
  out.Byte((BYTE)(m_plan.Targets() + 8));
  out.bytes[(size_t)toOne] = (BYTE)(out.Size() - (toOne + 1));
  out.Bytes("\xC6\x04\x24\x02", 4);  // mov byte [rsp],2
  for (int at : no) out.bytes[(size_t)at] = (BYTE)(out.Size() - (at + 1));
}

// The routes one by one, as the entry routine moves them.
void CLoopEnds::RoutesOneByOne(CCodeWriter& out) const {
  out.Bytes("\x49\x8B\x74\x24\x28", 5);  // mov rsi,[r12+40] (routes)
  out.Bytes("\x4D\x8B\x44\x24\x30", 5);  // mov r8,[r12+48] (route count)
  out.Bytes("\x45\x8B\x54\x24\x38", 5);  // mov r10d,[r12+56] (replace)
  out.Bytes("\x4D\x85\xC0", 3);          // test r8,r8
  out.Bytes("\x74", 1);                  // jz (done)
  const int toDone = out.Size();
  out.Byte(0);
  const int route = out.Size();
  out.Bytes("\x0F\x57\xC0", 3);              // xorps xmm0,xmm0
  out.Bytes("\x4C\x8B\x1E", 3);              // mov r11,[rsi] (source)
  out.Bytes("\x4D\x85\xDB", 3);              // test r11,r11
  out.Bytes("\x74\x05", 2);                  // jz (no source)
  out.Bytes("\xF3\x41\x0F\x10\x03", 5);      // movss xmm0,[r11]
  out.Bytes("\x4C\x8B\x5E\x08", 4);          // mov r11,[rsi+8] (target)
  out.Bytes("\x45\x85\xD2", 3);              // test r10d,r10d
  out.Bytes("\x75\x06", 2);                  // jnz (replace)
  out.Bytes("\xF3\x43\x0F\x58\x04\xB3", 6);  // addss xmm0,[r11+r14*4]
  out.Bytes("\xF3\x43\x0F\x11\x04\xB3", 6);  // movss [r11+r14*4],xmm0
  out.Bytes("\x48\x83\xC6\x10", 4);          // add rsi,16
  out.Bytes("\x49\xFF\xC8", 3);              // dec r8
  out.Bytes("\x75", 1);                      // jnz route
  out.Byte((BYTE)(route - (out.Size() + 1)));
  out.bytes[(size_t)toDone] = (BYTE)(out.Size() - (toDone + 1));
}

// After each sample the routes, as the entry routine moves them, then the next
// sample; at the end 0 in eax. A declined run returns 1 before any sample. Out of
// line after them: the routes of a run that does not take one or two of them from
// the output's register, the used-up block's skip and the wave cache's refill.
void CLoopEnds::WriteTail(CCodeWriter& out, const CLoopExits& exits) const {
  int toNotTwo = -1;
  if (exits.outRegister >= 0) {
    // One or two routes from the output's register: the targets from the frame.
    out.Bytes("\x80\x3C\x24\x02", 4);  // cmp byte [rsp],2
    out.Bytes("\x0F\x85", 2);          // jne (not so)
    toNotTwo = out.Size();
    out.Dword(0);
    for (int k = 0; k < 2; ++k) {
      out.Bytes("\x4C\x8B\x5C\x24", 4);  // mov r11,[rsp+target]
      out.Byte((BYTE)(m_plan.Targets() + 8 * k));
      out.Bytes("\xF3\x47\x0F\x11", 4);  // movss [r11+r14*4],xmm8+n
      out.Byte((BYTE)(0x04 | (exits.outRegister & 7) << 3));
      out.Byte(0xB3);
    }
  } else {
    RoutesOneByOne(out);
  }
  const int advance = out.Size();
  out.Bytes("\x41\xFF\xC5", 3);          // inc r13d (counter)
  out.Bytes("\x49\xFF\xC6", 3);          // inc r14 (index)
  out.Bytes("\x4D\x3B\x74\x24\x20", 5);  // cmp r14,[r12+32] (the end)
  out.Bytes("\x0F\x85", 2);               // jne (the next sample)
  out.Dword(m_loopTop - (out.Size() + 4));
  if (std::find(m_plan.Deferred().begin(), m_plan.Deferred().end(), true) != m_plan.Deferred().end()) {
    // The channels the samples left for the run's end: where the step ran, each
    // slot takes what the step's last sample would have stored.
    out.Bytes("\x44\x3B\x7C\x24", 4);  // cmp r15d,[rsp+start]
    out.Byte((BYTE)(m_plan.Targets() + 16));
    out.Bytes("\x0F\x84", 2);  // je (the step never ran)
    const int toNone = out.Size();
    out.Dword(0);
    for (int c = (int)m_plan.Deferred().size() - 1; c >= 0; --c) {
      if (!m_plan.Deferred()[(size_t)c]) continue;
      out.Bytes("\x4C\x8B\x44\x24", 4);  // mov r8,[rsp+8+8c]
      out.Byte((BYTE)(8 + 8 * c));
      out.Bytes("\xF3\x47\x0F\x10\x44\xB8\xFC", 7);  // movss xmm8,[r8+r15*4-4]
      out.Bytes("\x45\x0F\xC6\xC0\x00", 5);          // shufps xmm8,xmm8,0
      out.SlotForm(0x11, kFirstKeep, m_plan.FixedOffsets()[(size_t)c]);  // movups [rbp+slot],xmm8
    }
    out.Reach(toNone, out.Size());
  }
  if (m_plan.IndexAtTheEnd()) StoreIndexAtTheEnd(out);
  out.Bytes("\x48\x83\xC4", 3);  // add rsp,frame
  out.Byte((BYTE)m_plan.Frame());
  out.Bytes("\x5D\x31\xC0\xC3", 4);  // pop rbp; xor eax,eax; ret
  for (int at : m_refuseJumps) out.Reach(at, out.Size());
  out.Bytes("\x48\x83\xC4", 3);  // add rsp,frame
  out.Byte((BYTE)m_plan.Frame());
  out.Bytes("\x5D\xB8\x01\x00\x00\x00\xC3", 7);  // pop rbp; mov eax,1; ret
  if (toNotTwo >= 0) {
    out.Reach(toNotTwo, out.Size());
    // Every route replaces its target with the output slot's first float, which the
    // sample's end still holds in a register.
    out.Bytes("\x80\x3C\x24\x00", 4);  // cmp byte [rsp],0
    out.Bytes("\x74", 1);              // je (the routes one by one)
    const int toOneByOne = out.Size();
    out.Byte(0);
    out.Bytes("\x49\x8B\x74\x24\x28", 5);  // mov rsi,[r12+40] (routes)
    out.Bytes("\x4D\x8B\x44\x24\x30", 5);  // mov r8,[r12+48] (route count, not 0)
    const int fast = out.Size();
    out.Bytes("\x4C\x8B\x5E\x08", 4);  // mov r11,[rsi+8] (target)
    out.Bytes("\xF3\x47\x0F\x11", 4);  // movss [r11+r14*4],xmm8+n
    out.Byte((BYTE)(0x04 | (exits.outRegister & 7) << 3));
    out.Byte(0xB3);
    out.Bytes("\x48\x83\xC6\x10", 4);  // add rsi,16
    out.Bytes("\x49\xFF\xC8", 3);      // dec r8
    out.Bytes("\x75", 1);              // jnz (the next route)
    out.Byte((BYTE)(fast - (out.Size() + 1)));
    out.JumpBack(advance);
    out.bytes[(size_t)toOneByOne] = (BYTE)(out.Size() - (toOneByOne + 1));
    RoutesOneByOne(out);
    out.JumpBack(advance);
  }
  if (exits.inputSkip >= 0) {
    // The block is used up (or the host gave no buffers): the channels' slots keep
    // what they hold, and their registers take it from them.
    out.Reach(exits.inputSkip, out.Size());
    for (const auto& [reg, slot] : exits.inputReloads) out.SlotForm(0x10, kFirstKeep + reg, slot);  // movups
    out.JumpBack(exits.inputBack);
  }
  if (m_plan.Wave().at == SIZE_MAX || exits.waveMiss < 0) return;
  // Another frequency: the wave as the code chooses it, then into the cache.
  out.Reach(exits.waveMiss, out.Size());
  const Instruction& first = m_list[m_plan.Wave().at];
  const Instruction& last = m_list[m_plan.Wave().at + kWaveChoiceLength - 1];
  out.Copy(m_code + first.start, last.start + last.length - first.start);
  out.Bytes("\x44\x0F\x28\xF8", 4);  // movaps xmm15,xmm0
  out.Bytes("\x44\x0F\x28\xF7", 4);  // movaps xmm14,xmm7
  out.JumpBack(exits.waveBack);
}

void CLoopEnds::WriteWaveTest(CCodeWriter& out, CLoopExits& exits) const {
  out.Bytes("\x0F\x28\xE0", 3);          // movaps xmm4,xmm0
  out.Bytes("\x66\x41\x0F\x76\xE7", 5);  // pcmpeqd xmm4,xmm15
  out.Bytes("\x44\x0F\x50\xC4", 4);      // movmskps r8d,xmm4
  out.Bytes("\x41\x83\xF8\x0F", 4);      // cmp r8d,15
  out.Bytes("\x0F\x85", 2);              // jne (another frequency)
  exits.waveMiss = out.Size();
  out.Dword(0);
  out.Bytes("\x41\x0F\x28\xFE", 4);  // movaps xmm7,xmm14
  exits.waveBack = out.Size();
}

}  // namespace qm::assembler::optimiser
