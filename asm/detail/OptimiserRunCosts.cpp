// What the sample loop of the sound code optimiser pays each sample around the work
// itself: a poly section's call from what the run keeps, the host input's index stored
// once a run, and the shuffles that copy a host input channel's value, which is the
// same in every lane, as it is.
#include "asm/detail/COptimiser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "asm/detail/OptimiserFrame.h"

namespace qm::assembler::optimiser {

namespace {

uint64_t Immediate64(const BYTE* code, const Instruction& ins) {
  uint64_t v;
  std::memcpy(&v, code + ins.start + 2, 8);
  return v;
}

// The most bytes below 128 that the loop's frame may take with the calls' cells.
constexpr int kMostFrame = 112;

}  // namespace

void COptimiser::FindVoicesCalls() {
  m_voicesCalls.clear();
  if (!m_options.calls || !m_options.across) return;
  // Only up to the last such call: the stack's depth needs the body's text before it.
  size_t end = kLoopBodyFrom;
  for (size_t i = kLoopBodyFrom; i < m_list.size() - kLoopEpilogue; ++i)
    if (m_list[i].kind == Kind::Call && MatchVoicesCall(m_code, m_list, i)) end = i + 1;
  int depth = 0;  // the body's pushes less its pops before each instruction
  std::vector<int> depthBefore(end + 1, 0);
  for (size_t i = kLoopBodyFrom; i < end; ++i) {
    const Instruction& ins = m_list[i];
    depthBefore[i] = depth;
    if (ins.kind == Kind::Call && MatchVoicesCall(m_code, m_list, i) && i >= kLoopBodyFrom + 10) {
      // mov rdi,table; mov rsi,cell; mov rsi,[rsi]; cmp rsi,0; jz done; cmp ebx,0; jle done;
      // mov rdx,[rdi]; call rsi; done:
      const Instruction& jz = m_list[i - 4];
      const Instruction& jle = m_list[i - 2];
      const bool shape = HeadIs(m_code, m_list[i - 8], {0x48, 0xBF}, 10) &&
                         HeadIs(m_code, m_list[i - 5], {0x48, 0x81, 0xFE, 0, 0, 0, 0}, 7) &&
                         HeadIs(m_code, jz, {0x0F, 0x84}, 6) &&
                         HeadIs(m_code, m_list[i - 3], {0x81, 0xFB, 0, 0, 0, 0}, 6) &&
                         HeadIs(m_code, jle, {0x0F, 0x8E}, 6) && jz.target == m_list[i + 1].start &&
                         jle.target == m_list[i + 1].start && !m_joined.AnyTargetWithin(i - 7, i + 1) &&
                         m_joined.NoBranchFromOutsideInto(i - 8, i + 1);
      // ebx holds the section's count as the end point loaded it: mov rbx,count;
      // mov ebx,[rbx], then only pushes, its test against 0 and a jump out on it.
      uint64_t count = 0;
      bool loaded = false;
      size_t countLoad = 0;
      for (size_t k = i - 9; shape && k > kLoopBodyFrom && k + 16 > i; --k) {
        if (HeadIs(m_code, m_list[k], {0x8B, 0x1B}, 2) && HeadIs(m_code, m_list[k - 1], {0x48, 0xBB}, 10) &&
            !m_joined.AnyTargetWithin(k, i - 7)) {
          count = Immediate64(m_code, m_list[k - 1]);
          loaded = true;
          countLoad = k - 1;
          break;
        }
        const Instruction& between = m_list[k];
        const BYTE op = m_code[between.start];
        const bool push = between.length == 1 && op >= 0x50 && op <= 0x57;
        if (!push && !HeadIs(m_code, between, {0x81, 0xFB, 0, 0, 0, 0}, 6) && !HeadIs(m_code, between, {0x0F, 0x84}, 6))
          break;
      }
      const int at = m_callsAt + 16 * (int)m_voicesCalls.size();
      const int countDepth = loaded ? depthBefore[countLoad] : 0;
      if (loaded && at + 16 <= kMostFrame && at + 8 * depth < 128 && at + 8 + 8 * countDepth < 128 &&
          !m_joined.AnyTargetWithin(countLoad + 1, countLoad + 2))
        m_voicesCalls.push_back({i - 7, Immediate64(m_code, m_list[i - 7]), count, at, depth, countLoad, countDepth});
    }
    const BYTE op = m_code[ins.start];
    if (ins.length == 1 && op >= 0x50 && op <= 0x57) {
      ++depth;
    } else if (ins.length == 1 && op >= 0x58 && op <= 0x5F) {
      if (--depth < 0) break;
    } else if (ins.kind == Kind::Other && NamesTheStack(m_code, m_joined.Size(), ins)) {
      break;  // the stack moves otherwise: no call after this takes the run's cells
    }
  }
  m_oddFrame = false;
  FindCallSaves();
  if (!m_voicesCalls.empty())
    m_frame = std::max(m_frame, (m_callsAt + 16 * (int)m_voicesCalls.size() + 15) & ~15) + (m_oddFrame ? 8 : 0);
}

void COptimiser::FindCallSaves() {
  m_droppedSaves.assign(m_list.size(), false);
  m_rdxUnread = m_tableAtStart = false;
  if (!m_options.saves || m_voicesCalls.size() != 1) return;
  VoicesCallSite& site = m_voicesCalls.front();
  const size_t call = site.from + 7, end = m_list.size() - kLoopEpilogue;
  auto isByte = [&](size_t n, BYTE b) { return BytesAre(m_code, m_list[n], {b}); };
  // push rdx; push rsi; mov rdi,table (the call's first instruction before `from`)
  if (site.from < kLoopBodyFrom + 3 || !isByte(site.from - 3, 0x52) || !isByte(site.from - 2, 0x56) ||
      m_joined.AnyTargetWithin(site.from - 2, site.from))
    return;
  // The collect after the call, then pop rsi; pop rdx.
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  size_t pops = SIZE_MAX;
  for (size_t n = call + 1; n < end && n < call + 1 + kMostLooks; ++n) {
    const Instruction& ins = m_list[n];
    const BYTE op = m_code[ins.start];
    if (ins.length == 1 && op >= 0x50 && op <= 0x5F) {
      if (isByte(n, 0x5E) && n + 1 < end && isByte(n + 1, 0x5A)) pops = n;
      break;
    }
    if (ins.kind == Kind::Call || ins.kind == Kind::Return) return;
    m_joined.TextOf(n, text, mnemonic, operands);
    if (UsesImplicitly(mnemonic, operands)) return;
    for (const std::string_view operand : operands)
      if (NamesOneOf(operand, {"rsi", "esi", "si", "sil"})) return;
  }
  if (pops == SIZE_MAX || m_joined.AnyTargetWithin(pops + 1, pops + 2) || !m_joined.NoBranchFromOutsideInto(site.from - 3, pops + 2))
    return;
  // Whether an instruction of the body outside [skipFrom, skipTo) names one of the
  // registers (or, with `implicit`, uses registers it does not name). The host input's
  // step is passed over: its new code names none of them.
  const size_t step = m_fixedInput ? m_hostSteps.front() : SIZE_MAX;
  const auto bodyNames = [&](size_t skipFrom, size_t skipTo, std::initializer_list<const char*> registers,
                             bool implicit) {
    for (size_t n = kLoopBodyFrom; n < end; ++n) {
      if (n == skipFrom) n = skipTo;
      if (n >= end) break;
      if (n == step) {
        n += kHostStepLength - 1;
        continue;
      }
      m_joined.TextOf(n, text, mnemonic, operands);
      if (implicit && UsesImplicitly(mnemonic, operands)) return true;
      for (const std::string_view operand : operands)
        if (NamesOneOf(operand, registers)) return true;
    }
    return false;
  };
  // Nothing else in the body names rdx or rsi: the loop's top sets rdx, the tail writes
  // rsi before it reads it, and the call's own rsi comes from the frame.
  if (bodyNames(site.from - 3, pops + 2, {"rdx", "edx", "dx", "dl", "dh", "rsi", "esi", "si", "sil"}, true)) return;
  for (const size_t n : {site.from - 3, site.from - 2, pops, pops + 1}) m_droppedSaves[n] = true;
  site.depth -= 2;
  // The end point writes rdx before the call reads it, and nothing else reads it: the
  // loop's top need not set it.
  m_rdxUnread = true;
  // rdi holds the block table from the end point's mov rdi,table on: the voices' code
  // leaves it as it was (the collect after the call reads it), so where nothing else in
  // the body names rdi it is set once, at the run's start.
  m_tableAtStart = !bodyNames(site.from - 1, pops + 2, {"rdi", "edi", "di", "dil"}, false);
  for (size_t n = site.from; n < pops && m_tableAtStart; ++n) {
    // Inside the end point only reads of it: mov rdx,[rdi] and the collect's
    // mov rdx,[rdi+rbx*8].
    m_joined.TextOf(n, text, mnemonic, operands);
    if (UsesImplicitly(mnemonic, operands) ||
        (!operands.empty() && NamesOneOf(operands[0], {"rdi", "edi", "di", "dil"})))
      m_tableAtStart = false;
  }
  if (m_tableAtStart) m_droppedSaves[site.from - 1] = true;
  // The sum's end point also saves rbx before it loads the count and restores it after
  // its result's store (both ways there): the same where nothing else names rbx. The
  // frame then takes 8 bytes more, so that the call sees the stack aligned as before.
  const size_t pushRbx = site.countLoad - 1;
  if (site.countLoad < kLoopBodyFrom + 1 || !isByte(pushRbx, 0x53) || m_joined.AnyTargetWithin(site.countLoad, site.countLoad + 1))
    return;
  size_t popRbx = SIZE_MAX;
  for (size_t n = pops + 2; n < end && n < pops + 2 + kMostLooks; ++n) {
    const Instruction& ins = m_list[n];
    const BYTE op = m_code[ins.start];
    if (ins.length == 1 && op >= 0x50 && op <= 0x5F) {
      if (isByte(n, 0x5B)) popRbx = n;
      break;
    }
    if (ins.kind == Kind::Call || ins.kind == Kind::Return) return;
    m_joined.TextOf(n, text, mnemonic, operands);
    if (UsesImplicitly(mnemonic, operands)) return;
    for (const std::string_view operand : operands)
      if (NamesOneOf(operand, {"rbx", "ebx", "bx", "bl", "bh"})) return;
  }
  if (popRbx == SIZE_MAX || !m_joined.NoBranchFromOutsideInto(pushRbx, popRbx + 1) ||
      bodyNames(pushRbx, popRbx + 1, {"rbx", "ebx", "bx", "bl", "bh"}, false))
    return;
  m_droppedSaves[pushRbx] = m_droppedSaves[popRbx] = true;
  site.depth -= 1;
  site.countDepth -= 1;
  m_oddFrame = true;
}

bool COptimiser::DroppedSave(size_t i) {
  if (i >= m_droppedSaves.size() || !m_droppedSaves[i]) return false;
  m_out.Place(i + 1);
  return true;
}

void COptimiser::TakeVoicesCalls() {
  if (m_tableAtStart) m_out.Copy(m_code + m_list[m_voicesCalls.front().from - 1].start, 10);  // mov rdi,table
  for (const VoicesCallSite& site : m_voicesCalls) {
    m_out.Bytes("\x49\xB8", 2);  // mov r8,cell
    m_out.Copy(reinterpret_cast<const BYTE*>(&site.cell), 8);
    m_out.Bytes("\x4D\x8B\x00", 3);  // mov r8,[r8] (the section's code)
    m_out.Bytes("\x49\xBA", 2);      // mov r10,count
    m_out.Copy(reinterpret_cast<const BYTE*>(&site.count), 8);
    m_out.Bytes("\x45\x8B\x1A", 3);      // mov r11d,[r10]
    m_out.Bytes("\x44\x89\x5C\x24", 4);  // mov [rsp+at+8],r11d (the count, for the end point's load)
    m_out.Byte((BYTE)(site.at + 8));
    m_out.Bytes("\x45\x85\xDB", 3);      // test r11d,r11d
    m_out.Bytes("\x7F\x03", 2);          // jg (voices to run)
    m_out.Bytes("\x45\x31\xC0", 3);      // xor r8d,r8d
    m_out.Bytes("\x4C\x89\x44\x24", 4);  // mov [rsp+at],r8
    m_out.Byte((BYTE)site.at);
  }
}

bool COptimiser::CountLoad(size_t i) {
  const auto site = std::find_if(m_voicesCalls.begin(), m_voicesCalls.end(),
                                 [&](const VoicesCallSite& s) { return s.countLoad == i; });
  if (site == m_voicesCalls.end()) return false;
  m_out.Bytes("\x8B\x5C\x24", 3);  // mov ebx,[rsp+at+8] (the pushes since the loop's top above it)
  m_out.Byte((BYTE)(site->at + 8 + 8 * site->countDepth));
  m_out.Place(i + 1);
  return true;
}

bool COptimiser::VoicesCall(size_t i, Kept& kept, std::map<int, Kept>& pending) {
  const auto site = std::find_if(m_voicesCalls.begin(), m_voicesCalls.end(),
                                 [&](const VoicesCallSite& s) { return s.from == i; });
  if (site == m_voicesCalls.end()) return false;
  m_out.Bytes("\x48\x8B\x74\x24", 4);  // mov rsi,[rsp+at] (the pushes since the loop's top above it)
  m_out.Byte((BYTE)(site->at + 8 * site->depth));
  m_out.Bytes("\x48\x85\xF6", 3);  // test rsi,rsi
  const int done = m_list[i + 7].start + m_list[i + 7].length;
  m_out.JumpTo(0x84, done);  // jz done
  const int t = m_joined.IndexOf(done);
  auto it = pending.find(t);
  if (it == pending.end())
    pending.emplace(t, kept);
  else
    it->second.Meet(kept);
  for (size_t n = i + 1; n <= i + 5; ++n) m_out.Place(n);
  return true;
}

bool COptimiser::BroadcastShuffle(const Kept& kept, size_t i) const {
  if (!m_fixedInput || !m_options.broadcast || i + 1 >= m_list.size() || m_joined.AnyTargetWithin(i + 1, i + 2)) return false;
  const Instruction& read = m_list[i];
  const BYTE* b = m_code + read.start;
  // movaps xmm,[rbp+slot] served from the register that the host input's step filled.
  if (read.kind != Kind::SlotRead || read.length != 7 || b[0] != 0x0F || b[1] != 0x28) return false;
  if (CarriedRegister(read.slot) >= 0) return false;
  const int r = kept.Find(read.slot);
  const int first = (int)m_hostSteps.front() + 1;
  if (r < 0 || kept.regs[r].creator < first || kept.regs[r].creator >= first + (int)m_fixedOffsets.size()) return false;
  // shufps xmm,xmm,0 of the same register: every lane already holds lane 0.
  const Instruction& shuffle = m_list[i + 1];
  const BYTE* s = m_code + shuffle.start;
  return shuffle.length == 4 && s[0] == 0x0F && s[1] == 0xC6 && s[2] == (BYTE)(0xC0 | read.xmm << 3 | read.xmm) &&
         s[3] == 0;
}

void COptimiser::FindIndexReaders() {
  m_indexAtTheEnd = false;
  if (!m_options.index || !m_fixedInput || m_hostSteps.size() != 1) return;
  const size_t step = m_hostSteps.front();
  const uint64_t index = Immediate64(m_code, m_list[step + kStepIndexStore]);
  // Every other mov r64,imm64 of the body, whatever it then does with the address.
  for (size_t i = kLoopBodyFrom; i < m_list.size() - kLoopEpilogue; ++i) {
    if (i == step) {
      i += kHostStepLength - 1;
      continue;
    }
    const Instruction& ins = m_list[i];
    const BYTE* b = m_code + ins.start;
    if (ins.length == 10 && (b[0] & 0xF8) == 0x48 && b[1] >= 0xB8 && b[1] <= 0xBF) {
      const uint64_t v = Immediate64(m_code, ins);
      if (v + 8 > index && v < index + 8) return;
    }
  }
  m_indexAtTheEnd = true;
}

void COptimiser::StoreIndexAtTheEnd() {
  m_out.Bytes("\x49\xB8", 2);  // mov r8,index
  m_out.Copy(m_code + m_list[m_hostSteps.front() + kStepIndexStore].start + 2, 8);
  m_out.Bytes("\x45\x89\x38", 3);  // mov [r8],r15d
}

size_t COptimiser::StoreFromKept(const Kept& kept, size_t i) {
  if (!m_options.direct || !m_options.forwarding || i + 3 >= m_list.size()) return 0;
  const Instruction& read = m_list[i];
  const BYTE* b = m_code + read.start;
  if (read.kind != Kind::SlotRead || read.length != 7 || b[0] != 0x0F || b[1] != 0x28) return 0;
  if (CarriedRegister(read.slot) >= 0 || kept.Find(read.slot) < 0) return 0;
  const size_t mov = BroadcastShuffle(kept, i) ? i + 2 : i + 1;
  uint64_t address = 0;
  if (mov + 1 >= m_list.size() - kLoopEpilogue || m_joined.AnyTargetWithin(i + 1, mov + 2) ||
      !MatchAbsoluteStore(m_code, m_list, mov, address) || !m_keepsAcross[mov + 1])
    return 0;
  const BYTE* store = m_code + m_list[mov + 1].start;
  if (store[1] != 0x29 || ((store[2] >> 3) & 7) != read.xmm || !XmmDeadAfter(mov + 2, read.xmm)) return 0;
  const int r = kept.Find(read.slot);
  MarkUseful(kept.regs[r].creator);
  m_out.Copy(m_code + m_list[mov].start, m_list[mov].length);  // mov rax,address
  m_out.Byte(0x44);                                              // movaps [rax],xmm8+r
  m_out.Bytes("\x0F\x29", 2);
  m_out.Byte((BYTE)(((kFirstKeep + r) & 7) << 3));
  for (size_t n = i + 1; n <= mov + 1; ++n) m_out.Place(n);
  m_out.PlaceAt(mov, m_out.StartOf(i));
  return mov + 2 - i;
}

bool COptimiser::XmmDeadAfter(size_t from, int reg) const {
  static const char* const kWholeWrites[] = {"movaps", "movups", "movapd", "movupd", "movdqa", "movdqu", "cvtps2dq",
                                             "cvttps2dq", "cvtdq2ps", "pshufd", "rcpps", "rsqrtps", "sqrtps"};
  static const char* const kZeroIdioms[] = {"xorps", "xorpd", "pxor"};
  const std::string name = "xmm" + std::to_string(reg);
  const size_t end = m_list.size() - kLoopEpilogue;
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  for (size_t n = 0, i = from; n < (size_t)kMostLooks; ++n, ++i) {
    if (i >= end) i = kLoopBodyFrom;  // the tail writes xmm0 before it reads it, and no other
    if (i == from && n > 0) return true;  // round the whole body without a read
    const Instruction& ins = m_list[i];
    if (ins.kind == Kind::Call || ins.kind == Kind::Return || ins.kind == Kind::Branch) return false;
    if (i == m_wave.at) return false;
    m_joined.TextOf(i, text, mnemonic, operands);
    if (std::find(operands.begin(), operands.end(), name) == operands.end()) continue;
    const auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), mnemonic) != std::end(list); };
    if (operands.size() == 2 && operands[0] == name && operands[1] == name && in(kZeroIdioms)) return true;
    return operands.size() == 2 && operands[0] == name && operands[1] != name && in(kWholeWrites);
  }
  return false;
}

}  // namespace qm::assembler::optimiser
