// The walk of the sound code optimiser: the copy of the joined code, instruction by
// instruction, with the values xmm8-xmm15 keep, the rewrites at each instruction, and
// the branches placed again; in the sample loop, what a sample pays around the work.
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

COptimiser::COptimiser(const BYTE* code, int size, const std::vector<Instruction>& list,
                       const Options& options, const CHostInputLayout* input)
    : m_joined(code, size, list),
      m_code(code),
      m_list(list),
      m_options(options),
      m_pairs(m_joined, m_options),
      m_voiceWave(m_joined),
      m_held(m_joined),
      m_layout(input),
      m_plan(m_joined, m_options),
      m_ends(m_joined, m_plan, m_options),
      m_hostInput(m_joined, m_plan, m_options),
      m_gathers(m_joined, m_options) {
  m_useful.assign(list.size(), false);
}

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

// One walk over the code. The first finds which stores are read again while kept
// (with room for every value); the second keeps only those, in the real registers,
// and writes the code.
void COptimiser::Walk(bool emit) {
  m_emit = emit;
  m_out.Restart(m_list.size());
  std::map<int, Kept> pending;  // forward branch targets: what every branch there agrees on
  Kept kept(kKeepCount - (m_plan.Wave().at != SIZE_MAX ? 2 : 0) - (int)m_plan.Carried().size());
  m_exits = CLoopExits();
  m_voiceWave.StartWalk();
  m_gathers.StartWalk();
  bool fallsThrough = true;
  m_skipPrologue = m_skipEpilogue = SIZE_MAX;
  if (m_options.prologue && !m_loop) FindSaves(m_skipPrologue, m_skipEpilogue);
  if (m_options.voiceWave && !m_loop && !emit) m_voiceWave.Find(m_skipPrologue);
  if (m_options.held && !m_loop && !emit) m_held.Find(m_voiceWave.Choice());
  if (m_options.headerWave && !m_loop && !emit) m_voiceWave.FindHeader();
  if (!m_loop && !emit) m_pairs.Find();
  size_t from = 0, to = m_list.size();
  if (m_loop) {
    m_ends.WriteHead(m_out);
    for (size_t n = 0; n < kLoopBodyFrom; ++n) m_out.PlaceAt(n, m_ends.Top());
    from = kLoopBodyFrom;
    to = m_list.size() - kLoopEpilogue;
  }
  for (size_t i = from; i < to;) {
    Arrive(i, kept, pending, fallsThrough);
    i += Rewrite(i, kept, pending, fallsThrough);
  }
  if (m_loop) {
    // The epilogue's place is the loop's tail: what jumps to it ends the sample.
    for (size_t n = to; n <= m_list.size(); ++n) m_out.Place(n);
    Kept atEnd = kept;
    if (m_joined.ForwardTarget(to)) JoinAt((int)to, fallsThrough, pending, atEnd);
    const int r = atEnd.Find(m_plan.OutSlot());
    m_exits.outRegister = r;
    // The first walk keeps every store: the output slot's store is worth keeping for
    // the tail.
    if (r >= 0 && !emit) MarkUseful(atEnd.regs[r].creator);
    m_ends.WriteTail(m_out, m_exits);
    return;
  }
  m_out.Place(m_list.size());
  m_voiceWave.WriteMiss(m_out);
}

void COptimiser::Arrive(size_t i, Kept& kept, std::map<int, Kept>& pending, bool& fallsThrough) {
  const Instruction& ins = m_list[i];
  const bool target = m_joined.BackwardTarget(i) || m_joined.ForwardTarget(i);
  if (m_joined.ForwardTarget(i) && !m_joined.BackwardTarget(i) && fallsThrough && m_options.joins)
    LoadForJoin((int)i, pending, kept);
  m_out.Place(i);
  if (target || ins.kind == Kind::Call || ins.kind == Kind::Return) m_gathers.ForgetTable();
  if (target) m_gathers.ForgetLowRegisters();
  if (m_joined.BackwardTarget(i)) {
    kept.Clear();
  } else if (m_joined.ForwardTarget(i)) {
    JoinAt((int)i, fallsThrough, pending, kept);
  }
  fallsThrough = true;
  if (i == m_held.From()) {
    m_held.WriteTest(m_out, kept, pending, m_useful);
    m_gathers.ForgetLowRegisters();
    m_gathers.ForgetLanes();
  }
}

size_t COptimiser::Rewrite(size_t i, Kept& kept, std::map<int, Kept>& pending, bool& fallsThrough) {
  const Instruction& ins = m_list[i];
  if (i == m_skipPrologue || i == m_skipEpilogue) {
    // The two saves (or restores) of xmm6 and xmm7 go; nothing jumps between them.
    m_out.PlaceWithin(i, 2);
    return 2;
  }
  TableRead read;
  if (m_gathers.Matches(i, read)) {
    // A gather writes no register below xmm8.
    m_gathers.Write(m_out, read, kept, i, m_emit, m_useful);
    m_out.PlaceWithin(i, kTableReadLength);
    return kTableReadLength;
  }
  if (ins.kind != Kind::SlotStore) m_gathers.ForgetLowRegisters();
  m_gathers.ForgetLanes();  // only a gather right after a gather finds the lanes in place
  if (m_options.hostInput && MatchHostStep(m_code, m_list, i) &&
      m_joined.NoBranchFromOutsideInto(i, i + kHostStepLength)) {
    if (m_plan.FixedInput() && i == m_plan.HostSteps().front()) {
      m_hostInput.WriteFixedStep(m_out, kept, i, m_emit, m_useful, m_exits);
    } else {
      m_hostInput.WriteStep(m_out, kept, i);
      m_gathers.ForgetTable();
    }
    m_out.PlaceWithin(i, kHostStepLength);
    return kHostStepLength;
  }
  if (m_options.hostInput && MatchHostInput(m_code, m_list, i) &&
      !m_joined.AnyTargetWithin(i + 1, i + kHostInputLength)) {
    m_hostInput.WriteSample(m_out, kept, i);
    m_out.PlaceWithin(i, kHostInputLength);
    return kHostInputLength;
  }
  if (i == m_voiceWave.Choice().at) {
    m_voiceWave.WriteTest(m_out);
    kept.Forget(kXmm6Save, 32);
    m_out.PlaceWithin(i, kWaveChoiceLength);
    return kWaveChoiceLength;
  }
  if (i == m_plan.Wave().at) {
    m_ends.WriteWaveTest(m_out, m_exits);
    m_out.PlaceWithin(i, kWaveChoiceLength);
    return kWaveChoiceLength;
  }
  if (const size_t taken = m_loop ? m_plan.Calls().Rewrite(i, kept, pending, m_out) : 0) return taken;
  if (const size_t taken = m_pairs.Rewrite(i, m_loop, m_out)) return taken;
  if (const size_t taken = m_loop ? StoreFromKept(kept, i) : 0) return taken;
  if (m_loop && BroadcastShuffle(kept, i)) {
    Step(ins, kept, pending, (int)i, fallsThrough);
    m_out.Place(i + 1);
    return 2;
  }
  Step(ins, kept, pending, (int)i, fallsThrough);
  return 1;
}

// What the registers hold at a forward branch target: what every branch there and
// the way falling through agree on.
void COptimiser::JoinAt(int at, bool fallsThrough, std::map<int, Kept>& pending, Kept& kept) {
  auto it = pending.find(at);
  if (it != pending.end()) {
    if (fallsThrough)
      kept.Meet(it->second);
    else
      kept = it->second;
    pending.erase(it);
  } else if (!fallsThrough) {
    kept.Clear();
  }
}

void COptimiser::LoadForJoin(int at, const std::map<int, Kept>& pending, Kept& kept) {
  const auto it = pending.find(at);
  if (it == pending.end()) return;
  const Kept& other = it->second;
  for (int r = 0; r < kept.limit; ++r) {
    const Keep& k = other.regs[r];
    if (k.slot == kNothing || (kept.regs[r].slot == k.slot && kept.regs[r].creator == k.creator) ||
        kept.Find(k.slot) >= 0 || !ReadBeforeChanged((size_t)at, k.slot))
      continue;
    m_out.SlotForm(0x10, kFirstKeep + r, k.slot);  // movups: a kept slot need not be aligned
    kept.Forget(k.slot, 16);
    kept.regs[r] = k;
  }
}

bool COptimiser::ReadBeforeChanged(size_t from, int32_t slot) const {
  const size_t end = m_loop ? m_list.size() - kLoopEpilogue : m_list.size();
  for (size_t n = from; n < end && n < from + kMostLooks; ++n) {
    const Instruction& ins = m_list[n];
    if (n > from && (m_joined.ForwardTarget(n) || m_joined.BackwardTarget(n))) return false;
    if (n == m_plan.Wave().at || n == m_voiceWave.Choice().at) return false;
    switch (ins.kind) {
      case Kind::SlotRead:
        if (ins.slot == slot) return true;
        continue;
      case Kind::IndexRead: {
        const int32_t offset = Read32(m_code + ins.start + 2);
        if (offset >= slot && offset < slot + 16) return true;
        continue;
      }
      case Kind::SlotStore:
        if (ins.slot < slot + 16 && slot < ins.slot + 16) return false;
        continue;
      case Kind::Other:
        if (ins.touchesFrame || (ins.writesMemory && (!ins.hasSlot || (ins.slot < slot + 16 && slot < ins.slot + 16))))
          return false;
        continue;
      default:
        return false;
    }
  }
  return false;
}

void COptimiser::FindSaves(size_t& prologue, size_t& epilogue) const {
  if (kBuildTarget != kTargetX64 || m_list.size() < 6) return;
  auto is = [&](size_t n, BYTE op, int reg, int32_t slot) {
    const Instruction& ins = m_list[n];
    const BYTE* b = m_code + ins.start;
    return ins.length == 7 && b[0] == 0x0F && b[1] == op && b[2] == (BYTE)(0x85 | reg << 3) && Read32(b + 3) == slot;
  };
  // push rbp; mov rbp,rdx; the saves.
  if (is(2, 0x29, 6, kXmm6Save) && is(3, 0x29, 7, kXmm7Save) && !m_joined.AnyTargetWithin(2, 4)) prologue = 2;
  const size_t n = m_list.size();
  // The restores; pop rbp; ret.
  if (is(n - 4, 0x28, 7, kXmm7Save) && is(n - 3, 0x28, 6, kXmm6Save) && m_code[m_list[n - 2].start] == 0x5D &&
      m_code[m_list[n - 1].start] == 0xC3 && !m_joined.AnyTargetWithin(n - 3, n - 2))
    epilogue = n - 4;
  if (prologue == SIZE_MAX || epilogue == SIZE_MAX) prologue = epilogue = SIZE_MAX;
}

void COptimiser::Step(const Instruction& ins, Kept& kept, std::map<int, Kept>& pending, int i, bool& fallsThrough) {
  switch (ins.kind) {
    case Kind::Branch: {
      m_out.CopyInstruction(m_code, ins);
      const int t = m_joined.IndexOf(ins.target);
      if (t > i && !m_joined.BackwardTarget((size_t)t)) {
        auto it = pending.find(t);
        if (it == pending.end())
          pending.emplace(t, kept);
        else
          it->second.Meet(kept);
      }
      // An unconditional jump: nothing falls through to the next instruction.
      if (m_code[ins.start] == 0xE9) fallsThrough = false;
      return;
    }
    case Kind::Call:
    case Kind::Return:
      m_out.CopyInstruction(m_code, ins);
      kept.Clear();
      if (ins.kind == Kind::Return) fallsThrough = false;
      return;
    case Kind::SlotStore: {
      if (m_loop || !m_options.storedIndex || !m_gathers.OverwrittenByGather((size_t)i)) m_out.CopyInstruction(m_code, ins);
      kept.Forget(ins.slot, 16);
      m_gathers.NoteSlotStore(ins.xmm, ins.slot);
      if (const int carried = m_plan.CarriedRegister(ins.slot); carried >= 0) {
        m_out.Movaps(kFirstKeep + carried, ins.xmm);
        return;
      }
      if (!m_options.forwarding || (m_emit && !m_useful[(size_t)i])) return;
      const int r = kept.Take(0);
      kept.Set(r, ins.slot, i);
      if (m_emit) m_out.Movaps(kFirstKeep + r, ins.xmm);
      return;
    }
    case Kind::SlotRead: {
      int r = m_plan.CarriedRegister(ins.slot);
      if (r < 0) {
        r = kept.Find(ins.slot);
        if (r < 0) {
          m_out.CopyInstruction(m_code, ins);
          return;
        }
        MarkUseful(kept.regs[r].creator);
        kept.Touch(r);
      }
      const BYTE* b = m_code + ins.start;
      const int p = ins.modrm - 2;  // the prefix, when there is one, comes first
      const BYTE prefix = p == 1 ? b[0] : 0;
      m_out.RegReg(prefix, b[ins.modrm - 1], ins.xmm, kFirstKeep + r);
      if (ins.length > ins.modrm + 5) m_out.Byte(b[ins.modrm + 5]);  // the immediate
      return;
    }
    case Kind::IndexRead: {
      const int32_t offset = Read32(m_code + ins.start + 2);
      const int32_t lane = ((offset % 16) + 16) % 16;
      const int r = m_options.laneIndices && lane % 4 == 0 ? kept.Find(offset - lane) : -1;
      if (r < 0) {
        m_out.CopyInstruction(m_code, ins);
        return;
      }
      MarkUseful(kept.regs[r].creator);
      kept.Touch(r);
      const int scratch = lane != 0 ? kept.Take(1u << r) : r;
      m_out.IndexFromRegister(kFirstKeep + r, lane / 4, kFirstKeep + scratch);
      return;
    }
    case Kind::Other:
      m_out.CopyInstruction(m_code, ins);
      if (ins.touchesFrame) {
        kept.Clear();
      } else if (ins.writesMemory && !(m_loop && (size_t)i < m_plan.KeepsAcross().size() && m_plan.KeepsAcross()[(size_t)i])) {
        if (ins.hasSlot)
          kept.Forget(ins.slot, 16);
        else
          kept.Clear();
      }
      return;
  }
}

void COptimiser::MarkUseful(int creator) {
  if (creator >= 0) m_useful[(size_t)creator] = true;
}

// ---- what a sample of the loop pays around the work ----

bool COptimiser::BroadcastShuffle(const Kept& kept, size_t i) const {
  if (!m_plan.FixedInput() || !m_options.broadcast || i + 1 >= m_list.size() || m_joined.AnyTargetWithin(i + 1, i + 2)) return false;
  const Instruction& read = m_list[i];
  const BYTE* b = m_code + read.start;
  // movaps xmm,[rbp+slot] served from the register that the host input's step filled.
  if (read.kind != Kind::SlotRead || read.length != 7 || b[0] != 0x0F || b[1] != 0x28) return false;
  if (m_plan.CarriedRegister(read.slot) >= 0) return false;
  const int r = kept.Find(read.slot);
  const int first = (int)m_plan.HostSteps().front() + 1;
  if (r < 0 || kept.regs[r].creator < first || kept.regs[r].creator >= first + (int)m_plan.FixedOffsets().size()) return false;
  // shufps xmm,xmm,0 of the same register: every lane already holds lane 0.
  const Instruction& shuffle = m_list[i + 1];
  const BYTE* s = m_code + shuffle.start;
  return shuffle.length == 4 && s[0] == 0x0F && s[1] == 0xC6 && s[2] == (BYTE)(0xC0 | read.xmm << 3 | read.xmm) &&
         s[3] == 0;
}

size_t COptimiser::StoreFromKept(const Kept& kept, size_t i) {
  if (!m_options.direct || !m_options.forwarding || i + 3 >= m_list.size()) return 0;
  const Instruction& read = m_list[i];
  const BYTE* b = m_code + read.start;
  if (read.kind != Kind::SlotRead || read.length != 7 || b[0] != 0x0F || b[1] != 0x28) return 0;
  if (m_plan.CarriedRegister(read.slot) >= 0 || kept.Find(read.slot) < 0) return 0;
  const size_t mov = BroadcastShuffle(kept, i) ? i + 2 : i + 1;
  uint64_t address = 0;
  if (mov + 1 >= m_list.size() - kLoopEpilogue || m_joined.AnyTargetWithin(i + 1, mov + 2) ||
      !MatchAbsoluteStore(m_code, m_list, mov, address) || mov + 1 >= m_plan.KeepsAcross().size() ||
      !m_plan.KeepsAcross()[mov + 1])  // empty when the loop's body scan failed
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
    if (i == m_plan.Wave().at) return false;
    m_joined.TextOf(i, text, mnemonic, operands);
    if (std::find(operands.begin(), operands.end(), name) == operands.end()) continue;
    const auto in = [&](const auto& list) { return std::find(std::begin(list), std::end(list), mnemonic) != std::end(list); };
    if (operands.size() == 2 && operands[0] == name && operands[1] == name && in(kZeroIdioms)) return true;
    return operands.size() == 2 && operands[0] == name && operands[1] != name && in(kWholeWrites);
  }
  return false;
}

}  // namespace qm::assembler::optimiser
