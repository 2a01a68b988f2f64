// The host input's sample and step written anew for the sound code optimiser's walk
// (see CHostInputSteps.h): its index, channel and addresses in r8 to r11, and in the
// sample loop with the channels' slots known, each channel's value kept in a register.
#include "asm/detail/CHostInputSteps.h"

namespace qm::assembler::optimiser {

CHostInputSteps::CHostInputSteps(const CJoinedCode& joined, const CLoopPlan& plan, const Options& options)
    : m_joined(joined), m_code(joined.Bytes()), m_list(joined.List()), m_plan(plan), m_options(options) {}

void CHostInputSteps::WriteSample(CCodeWriter& out, Kept& kept, size_t i) const {
  kept.Clear();
  const int lanes = kFirstKeep;
  out.Copy((const BYTE*)"\xF3\x44\x0F\x10\x04\x9A", 6);  // movss xmm8,[rdx+rbx*4]
  out.Copy(m_code + m_list[i + 1].start, m_list[i + 1].length + m_list[i + 2].length);  // the slot's offset
  out.RegReg(0, 0xC6, lanes, lanes);  // shufps xmm8,xmm8,0
  out.Byte(0);
  out.Copy((const BYTE*)"\x44\x0F\x11\x44\x15\x00", 6);  // movups [rbp+rdx],xmm8
}

void CHostInputSteps::WriteStep(CCodeWriter& out, Kept& kept, size_t i) const {
  kept.Clear();
  auto address = [&](int at) { return m_code + m_list[i + (size_t)at].start + 2; };  // of mov r64,imm64
  auto load = [&](BYTE reg, int at) {  // mov r8-r15,imm64
    out.Byte(0x49);
    out.Byte((BYTE)(0xB8 + reg));
    out.Copy(address(at), 8);
  };
  auto bytes = [&](const char* b, int n) { out.Copy((const BYTE*)b, n); };
  const size_t endAt = i + kHostStepLength;
  const int32_t end = endAt < m_list.size() ? m_list[endAt].start : m_joined.Size();
  const bool inRegister = m_plan.IndexInRegister() && i == m_plan.HostSteps().front();
  out.Copy(m_code + m_list[i].start, m_list[i].length + m_list[i + 1].length + m_list[i + 2].length);
  out.JumpTo(0x84, end);  // jz end (no buffers)
  if (inRegister) {
    load(2, 8);                    // mov r10,last
    bytes("\x45\x3B\x3A", 3);      // cmp r15d,[r10]
  } else {
    load(0, 6);                    // mov r8,index
    bytes("\x45\x8B\x08", 3);      // mov r9d,[r8]
    load(2, 8);                    // mov r10,last
    bytes("\x45\x3B\x0A", 3);      // cmp r9d,[r10]
  }
  out.JumpTo(0x8D, end);               // jge end (the block is used up)
  load(2, 11);                     // mov r10,channels
  bytes("\x45\x8B\x12", 3);        // mov r10d,[r10]
  load(3, kStepSample + 1);        // mov r11,offsets
  bytes("\x45\x85\xD2", 3);        // test r10d,r10d
  bytes("\x0F\x8E", 2);             // jle done
  const int toDone = out.Size();
  out.Dword(0);
  const int next = out.Size();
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
  out.Dword(next - (out.Size() + 4));
  out.Reach(toDone, out.Size());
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

void CHostInputSteps::WriteFixedStep(CCodeWriter& out, Kept& kept, size_t i, bool emit, const std::vector<bool>& useful,
                                     CLoopExits& exits) const {
  out.Bytes("\x44\x3B\x7C\x24\x04", 5);  // cmp r15d,[rsp+4]
  out.Bytes("\x0F\x8D", 2);              // jge (the block is used up)
  exits.inputSkip = out.Size();
  out.Dword(0);
  const int first = (int)i + 1;  // the channels' stores go by these instructions' places
  const int channels = (int)m_plan.FixedOffsets().size();
  // The channels that nothing in the body reads come last, and only while a route
  // may read them (see FindUnreadChannels).
  int toRead = -1;
  for (int pass = 0; pass < 2; ++pass)
    for (int c = channels - 1; c >= 0; --c) {
      if (m_plan.Deferred()[(size_t)c] != (pass == 1)) continue;
      if (pass == 1 && toRead < 0) {
        out.Bytes("\x80\x3C\x24\x00", 4);  // cmp byte [rsp],0 (the routes take the output's register)
        out.Bytes("\x0F\x85", 2);          // jne (after them)
        toRead = out.Size();
        out.Dword(0);
      }
      const int32_t slot = m_plan.FixedOffsets()[(size_t)c];
      const int creator = first + c;
      const int r = kept.Take(0);
      out.Bytes("\x4C\x8B\x44\x24", 4);  // mov r8,[rsp+8+8c]
      out.Byte((BYTE)(8 + 8 * c));
      out.Bytes("\xF3\x47\x0F\x10", 4);  // movss xmm8+r,[r8+r15*4]
      out.Byte((BYTE)(0x04 | ((kFirstKeep + r) & 7) << 3));
      out.Byte(0xB8);
      out.RegReg(0, 0xC6, kFirstKeep + r, kFirstKeep + r);  // shufps xmm,xmm,0
      out.Byte(0);
      out.SlotForm(0x11, kFirstKeep + r, slot);  // movups [rbp+slot],xmm
      kept.Forget(slot, 16);
      if (pass == 0 && m_options.forwarding && (!emit || useful[(size_t)creator])) kept.Set(r, slot, creator);
    }
  if (toRead >= 0) out.Reach(toRead, out.Size());
  out.Bytes("\x41\xFF\xC7", 3);  // inc r15d
  if (!m_plan.IndexAtTheEnd()) {
    out.Bytes("\x49\xB8", 2);  // mov r8,index
    out.Copy(m_code + m_list[i + kStepIndexStore].start + 2, 8);
    out.Bytes("\x45\x89\x38", 3);  // mov [r8],r15d
  }
  exits.inputBack = out.Size();
  for (int r = 0; r < kKeepCount; ++r)
    if (kept.regs[r].creator >= first && kept.regs[r].creator < first + channels)
      exits.inputReloads.emplace_back(r, kept.regs[r].slot);
}

}  // namespace qm::assembler::optimiser
