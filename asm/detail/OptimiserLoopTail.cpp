// The tail of the sound code optimiser's sample loop: the routes after each sample,
// the next sample, the run's end and what goes out of line.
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

// Whether this run's routes all replace their targets with the first float of the
// slot the body stores last (the output's), into the run's byte at [rsp]: the tail
// then takes the float from the register that still holds the slot.
void COptimiser::RoutesFromTheOutput() {
  auto rel8 = [&](const char* jump) {
    m_out.Bytes(jump, 1);
    m_out.Byte(0);
    return m_out.Size() - 1;
  };
  std::vector<int> no;
  m_out.Bytes("\xC6\x04\x24\x00", 4);          // mov byte [rsp],0
  m_out.Bytes("\x41\x83\x7C\x24\x38\x00", 6);  // cmp dword [r12+56],0 (replace)
  no.push_back(rel8("\x74"));                    // je (adding)
  m_out.Bytes("\x49\x8B\x74\x24\x28", 5);      // mov rsi,[r12+40] (routes)
  m_out.Bytes("\x4D\x8B\x44\x24\x30", 5);      // mov r8,[r12+48] (route count)
  m_out.Bytes("\x4D\x85\xC0", 3);              // test r8,r8
  no.push_back(rel8("\x74"));                    // jz (no route)
  m_out.Bytes("\x4C\x8D\x95", 3);              // lea r10,[rbp+slot]
  m_out.Dword(m_plan.OutSlot());
  const int check = m_out.Size();
  m_out.Bytes("\x4C\x39\x16", 3);  // cmp [rsi],r10 (source)
  no.push_back(rel8("\x75"));        // jne (another source)
  m_out.Bytes("\x48\x83\xC6\x10", 4);  // add rsi,16
  m_out.Bytes("\x49\xFF\xC8", 3);      // dec r8
  m_out.Bytes("\x75", 1);              // jnz (the next route)
  m_out.Byte((BYTE)(check - (m_out.Size() + 1)));
  m_out.Bytes("\xC6\x04\x24\x01", 4);  // mov byte [rsp],1
  if (!m_options.pair) no.push_back(rel8("\xEB"));  // jmp (end)
  // One or two such routes (a stereo or mono host) go without a loop: their targets
  // into the frame (the first twice for one), and 2 into the run's byte.
  m_out.Bytes("\x49\x83\x7C\x24\x30\x02", 6);  // cmp qword [r12+48],2
  no.push_back(rel8("\x77"));                      // ja (more)
  m_out.Bytes("\x49\x8B\x74\x24\x28", 5);        // mov rsi,[r12+40] (routes)
  m_out.Bytes("\x4C\x8B\x5E\x08", 4);            // mov r11,[rsi+8] (the first target)
  for (int k = 0; k < 2; ++k) {
    m_out.Bytes("\x4C\x89\x5C\x24", 4);  // mov [rsp+target],r11
    m_out.Byte((BYTE)(m_plan.Targets() + 8 * k));
  }
  m_out.Bytes("\x49\x83\x7C\x24\x30\x01", 6);  // cmp qword [r12+48],1
  const int toOne = rel8("\x74");                  // je (one)
  m_out.Bytes("\x4C\x8B\x5E\x18", 4);            // mov r11,[rsi+24] (the second target)
  m_out.Bytes("\x4C\x89\x5C\x24", 4);            // mov [rsp+target],r11
  m_out.Byte((BYTE)(m_plan.Targets() + 8));
  m_out.bytes[(size_t)toOne] = (BYTE)(m_out.Size() - (toOne + 1));
  m_out.Bytes("\xC6\x04\x24\x02", 4);  // mov byte [rsp],2
  for (int at : no) m_out.bytes[(size_t)at] = (BYTE)(m_out.Size() - (at + 1));
}

// The routes one by one, as the entry routine moves them.
void COptimiser::RoutesOneByOne() {
  m_out.Bytes("\x49\x8B\x74\x24\x28", 5);  // mov rsi,[r12+40] (routes)
  m_out.Bytes("\x4D\x8B\x44\x24\x30", 5);  // mov r8,[r12+48] (route count)
  m_out.Bytes("\x45\x8B\x54\x24\x38", 5);  // mov r10d,[r12+56] (replace)
  m_out.Bytes("\x4D\x85\xC0", 3);          // test r8,r8
  m_out.Bytes("\x74", 1);                  // jz (done)
  const int toDone = m_out.Size();
  m_out.Byte(0);
  const int route = m_out.Size();
  m_out.Bytes("\x0F\x57\xC0", 3);              // xorps xmm0,xmm0
  m_out.Bytes("\x4C\x8B\x1E", 3);              // mov r11,[rsi] (source)
  m_out.Bytes("\x4D\x85\xDB", 3);              // test r11,r11
  m_out.Bytes("\x74\x05", 2);                  // jz (no source)
  m_out.Bytes("\xF3\x41\x0F\x10\x03", 5);      // movss xmm0,[r11]
  m_out.Bytes("\x4C\x8B\x5E\x08", 4);          // mov r11,[rsi+8] (target)
  m_out.Bytes("\x45\x85\xD2", 3);              // test r10d,r10d
  m_out.Bytes("\x75\x06", 2);                  // jnz (replace)
  m_out.Bytes("\xF3\x43\x0F\x58\x04\xB3", 6);  // addss xmm0,[r11+r14*4]
  m_out.Bytes("\xF3\x43\x0F\x11\x04\xB3", 6);  // movss [r11+r14*4],xmm0
  m_out.Bytes("\x48\x83\xC6\x10", 4);          // add rsi,16
  m_out.Bytes("\x49\xFF\xC8", 3);              // dec r8
  m_out.Bytes("\x75", 1);                      // jnz route
  m_out.Byte((BYTE)(route - (m_out.Size() + 1)));
  m_out.bytes[(size_t)toDone] = (BYTE)(m_out.Size() - (toDone + 1));
}

// After each sample the routes, as the entry routine moves them, then the next
// sample; at the end 0 in eax. A declined run returns 1 before any sample. Out of
// line after them: the routes of a run that does not take one or two of them from
// the output's register, the used-up block's skip and the wave cache's refill.
void COptimiser::LoopTail() {
  int toNotTwo = -1;
  if (m_outRegister >= 0) {
    // One or two routes from the output's register: the targets from the frame.
    m_out.Bytes("\x80\x3C\x24\x02", 4);  // cmp byte [rsp],2
    m_out.Bytes("\x0F\x85", 2);          // jne (not so)
    toNotTwo = m_out.Size();
    m_out.Dword(0);
    for (int k = 0; k < 2; ++k) {
      m_out.Bytes("\x4C\x8B\x5C\x24", 4);  // mov r11,[rsp+target]
      m_out.Byte((BYTE)(m_plan.Targets() + 8 * k));
      m_out.Bytes("\xF3\x47\x0F\x11", 4);  // movss [r11+r14*4],xmm8+n
      m_out.Byte((BYTE)(0x04 | (m_outRegister & 7) << 3));
      m_out.Byte(0xB3);
    }
  } else {
    RoutesOneByOne();
  }
  const int advance = m_out.Size();
  m_out.Bytes("\x41\xFF\xC5", 3);          // inc r13d (counter)
  m_out.Bytes("\x49\xFF\xC6", 3);          // inc r14 (index)
  m_out.Bytes("\x4D\x3B\x74\x24\x20", 5);  // cmp r14,[r12+32] (the end)
  m_out.Bytes("\x0F\x85", 2);               // jne (the next sample)
  m_out.Dword(m_loopTop - (m_out.Size() + 4));
  if (std::find(m_plan.Deferred().begin(), m_plan.Deferred().end(), true) != m_plan.Deferred().end()) {
    // The channels the samples left for the run's end: where the step ran, each
    // slot takes what the step's last sample would have stored.
    m_out.Bytes("\x44\x3B\x7C\x24", 4);  // cmp r15d,[rsp+start]
    m_out.Byte((BYTE)(m_plan.Targets() + 16));
    m_out.Bytes("\x0F\x84", 2);  // je (the step never ran)
    const int toNone = m_out.Size();
    m_out.Dword(0);
    for (int c = (int)m_plan.Deferred().size() - 1; c >= 0; --c) {
      if (!m_plan.Deferred()[(size_t)c]) continue;
      m_out.Bytes("\x4C\x8B\x44\x24", 4);  // mov r8,[rsp+8+8c]
      m_out.Byte((BYTE)(8 + 8 * c));
      m_out.Bytes("\xF3\x47\x0F\x10\x44\xB8\xFC", 7);  // movss xmm8,[r8+r15*4-4]
      m_out.Bytes("\x45\x0F\xC6\xC0\x00", 5);          // shufps xmm8,xmm8,0
      m_out.SlotForm(0x11, kFirstKeep, m_plan.FixedOffsets()[(size_t)c]);  // movups [rbp+slot],xmm8
    }
    m_out.Reach(toNone, m_out.Size());
  }
  if (m_plan.IndexAtTheEnd()) StoreIndexAtTheEnd();
  m_out.Bytes("\x48\x83\xC4", 3);  // add rsp,frame
  m_out.Byte((BYTE)m_plan.Frame());
  m_out.Bytes("\x5D\x31\xC0\xC3", 4);  // pop rbp; xor eax,eax; ret
  for (int at : m_refuseJumps) m_out.Reach(at, m_out.Size());
  m_out.Bytes("\x48\x83\xC4", 3);  // add rsp,frame
  m_out.Byte((BYTE)m_plan.Frame());
  m_out.Bytes("\x5D\xB8\x01\x00\x00\x00\xC3", 7);  // pop rbp; mov eax,1; ret
  if (toNotTwo >= 0) {
    m_out.Reach(toNotTwo, m_out.Size());
    // Every route replaces its target with the output slot's first float, which the
    // sample's end still holds in a register.
    m_out.Bytes("\x80\x3C\x24\x00", 4);  // cmp byte [rsp],0
    m_out.Bytes("\x74", 1);              // je (the routes one by one)
    const int toOneByOne = m_out.Size();
    m_out.Byte(0);
    m_out.Bytes("\x49\x8B\x74\x24\x28", 5);  // mov rsi,[r12+40] (routes)
    m_out.Bytes("\x4D\x8B\x44\x24\x30", 5);  // mov r8,[r12+48] (route count, not 0)
    const int fast = m_out.Size();
    m_out.Bytes("\x4C\x8B\x5E\x08", 4);  // mov r11,[rsi+8] (target)
    m_out.Bytes("\xF3\x47\x0F\x11", 4);  // movss [r11+r14*4],xmm8+n
    m_out.Byte((BYTE)(0x04 | (m_outRegister & 7) << 3));
    m_out.Byte(0xB3);
    m_out.Bytes("\x48\x83\xC6\x10", 4);  // add rsi,16
    m_out.Bytes("\x49\xFF\xC8", 3);      // dec r8
    m_out.Bytes("\x75", 1);              // jnz (the next route)
    m_out.Byte((BYTE)(fast - (m_out.Size() + 1)));
    m_out.JumpBack(advance);
    m_out.bytes[(size_t)toOneByOne] = (BYTE)(m_out.Size() - (toOneByOne + 1));
    RoutesOneByOne();
    m_out.JumpBack(advance);
  }
  if (m_inputSkip >= 0) {
    // The block is used up (or the host gave no buffers): the channels' slots keep
    // what they hold, and their registers take it from them.
    m_out.Reach(m_inputSkip, m_out.Size());
    for (const auto& [reg, slot] : m_inputReloads) m_out.SlotForm(0x10, kFirstKeep + reg, slot);  // movups
    m_out.JumpBack(m_inputBack);
  }
  if (m_plan.Wave().at == SIZE_MAX || m_waveMiss < 0) return;
  // Another frequency: the wave as the code chooses it, then into the cache.
  m_out.Reach(m_waveMiss, m_out.Size());
  const Instruction& first = m_list[m_plan.Wave().at];
  const Instruction& last = m_list[m_plan.Wave().at + kWaveChoiceLength - 1];
  m_out.Copy(m_code + first.start, last.start + last.length - first.start);
  m_out.Bytes("\x44\x0F\x28\xF8", 4);  // movaps xmm15,xmm0
  m_out.Bytes("\x44\x0F\x28\xF7", 4);  // movaps xmm14,xmm7
  m_out.JumpBack(m_waveBack);
}

}  // namespace qm::assembler::optimiser
