// A poly section's call in the sound code optimiser's sample loop, from what the run
// keeps in its frame, and the saves around it that go unread (see CVoicesCalls.h).
// The loop's plan finds them (CLoopPlan.cpp), the loop's head takes the cells
// (WriteStart) and the walk asks at each instruction (COptimiser.cpp).
#include "asm/detail/CVoicesCalls.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

#include "asm/detail/OptimiserFrame.h"

namespace qm::assembler::optimiser {

namespace {

// The most bytes below 128 that the loop's frame may take with the calls' cells.
constexpr int kMostFrame = 112;

}  // namespace

CVoicesCalls::CVoicesCalls(const CJoinedCode& joined, const Options& options)
    : m_joined(joined), m_code(joined.Bytes()), m_list(joined.List()), m_options(options) {}

size_t CVoicesCalls::Rewrite(size_t i, Kept& kept, std::map<int, Kept>& pending, CCodeWriter& out) const {
  if (DroppedSave(i, out)) return 1;
  if (CountLoad(i, out)) return 2;
  if (Call(i, kept, pending, out)) return 6;
  return 0;
}

void CVoicesCalls::Find(int callsAt, size_t step, int& frame) {
  m_voicesCalls.clear();
  m_droppedSaves.clear();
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
      const int at = callsAt + 16 * (int)m_voicesCalls.size();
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
  FindCallSaves(step);
  if (!m_voicesCalls.empty())
    frame = std::max(frame, (callsAt + 16 * (int)m_voicesCalls.size() + 15) & ~15) + (m_oddFrame ? 8 : 0);
}

void CVoicesCalls::FindCallSaves(size_t step) {
  m_droppedSaves.assign(m_list.size(), false);
  m_rdxUnread = m_tableAtStart = false;
  if (!m_options.saves || m_voicesCalls.size() != 1) return;
  Site& site = m_voicesCalls.front();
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

bool CVoicesCalls::DroppedSave(size_t i, CCodeWriter& out) const {
  if (i >= m_droppedSaves.size() || !m_droppedSaves[i]) return false;
  out.Place(i + 1);
  return true;
}

void CVoicesCalls::WriteStart(CCodeWriter& out) const {
  if (m_tableAtStart) out.Copy(m_code + m_list[m_voicesCalls.front().from - 1].start, 10);  // mov rdi,table
  for (const Site& site : m_voicesCalls) {
    out.Bytes("\x49\xB8", 2);  // mov r8,cell
    out.Copy(reinterpret_cast<const BYTE*>(&site.cell), 8);
    out.Bytes("\x4D\x8B\x00", 3);  // mov r8,[r8] (the section's code)
    out.Bytes("\x49\xBA", 2);      // mov r10,count
    out.Copy(reinterpret_cast<const BYTE*>(&site.count), 8);
    out.Bytes("\x45\x8B\x1A", 3);      // mov r11d,[r10]
    out.Bytes("\x44\x89\x5C\x24", 4);  // mov [rsp+at+8],r11d (the count, for the end point's load)
    out.Byte((BYTE)(site.at + 8));
    out.Bytes("\x45\x85\xDB", 3);      // test r11d,r11d
    out.Bytes("\x7F\x03", 2);          // jg (voices to run)
    out.Bytes("\x45\x31\xC0", 3);      // xor r8d,r8d
    out.Bytes("\x4C\x89\x44\x24", 4);  // mov [rsp+at],r8
    out.Byte((BYTE)site.at);
  }
}

bool CVoicesCalls::CountLoad(size_t i, CCodeWriter& out) const {
  const auto site = std::find_if(m_voicesCalls.begin(), m_voicesCalls.end(),
                                 [&](const Site& s) { return s.countLoad == i; });
  if (site == m_voicesCalls.end()) return false;
  out.Bytes("\x8B\x5C\x24", 3);  // mov ebx,[rsp+at+8] (the pushes since the loop's top above it)
  out.Byte((BYTE)(site->at + 8 + 8 * site->countDepth));
  out.Place(i + 1);
  return true;
}

bool CVoicesCalls::Call(size_t i, Kept& kept, std::map<int, Kept>& pending, CCodeWriter& out) const {
  const auto site = std::find_if(m_voicesCalls.begin(), m_voicesCalls.end(),
                                 [&](const Site& s) { return s.from == i; });
  if (site == m_voicesCalls.end()) return false;
  out.Bytes("\x48\x8B\x74\x24", 4);  // mov rsi,[rsp+at] (the pushes since the loop's top above it)
  out.Byte((BYTE)(site->at + 8 * site->depth));
  out.Bytes("\x48\x85\xF6", 3);  // test rsi,rsi
  const int done = m_list[i + 7].start + m_list[i + 7].length;
  out.JumpTo(0x84, done);  // jz done
  const int t = m_joined.IndexOf(done);
  auto it = pending.find(t);
  if (it == pending.end())
    pending.emplace(t, kept);
  else
    it->second.Meet(kept);
  for (size_t n = i + 1; n <= i + 5; ++n) out.Place(n);
  return true;
}

}  // namespace qm::assembler::optimiser
