// The held update of poly voice code: a block that a forward branch skips on most
// samples (a filter's coefficients, worked out every fourth sample) and that works
// out from slots alone the same stores whenever it reads the same bytes. Each voice
// block keeps the bytes of the block's changing inputs from the last time it ran;
// while they are the same, the block's stores would write what its slots already
// hold, so the code goes straight on to where the branch goes. The walk writes the test
// where the block starts (COptimiser.cpp).
#include "asm/detail/CHeldUpdate.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "asm/CodeCache.h"

namespace qm::assembler::optimiser {

namespace {

// SSE forms the block may hold besides slot loads and stores: register work on xmm0-xmm7
// whose only memory operand is a slot, with no effect on the flags or general registers.
constexpr const char* kPackedWork[] = {
    "movaps",   "movups",   "addps",   "subps",   "mulps",     "divps",     "minps",    "maxps",   "rcpps",
    "sqrtps",   "rsqrtps",  "andps",   "andnps",  "orps",      "xorps",     "cvtps2dq", "cvttps2dq", "cvtdq2ps",
    "pand",     "pandn",    "por",     "pxor",    "paddd",     "psubd",     "pslld",    "psrld",   "psrad",
    "pcmpeqd",  "pcmpgtd",  "cmpps",   "shufps",  "pshufd",    "unpcklps",  "unpckhps", "movlhps", "movhlps",
    "movdqa",   "movdqu"};
// Those that write their first operand whole without reading it.
constexpr const char* kWholeXmm[] = {"movaps", "movups", "movdqa", "movdqu", "cvtps2dq", "cvttps2dq",
                                     "cvtdq2ps", "pshufd", "rcpps", "rsqrtps", "sqrtps"};
// General-register forms that write their first operand whole without reading it.
constexpr const char* kWholeGeneral[] = {"mov", "movzx", "movsx", "movsxd", "lea", "pop"};
constexpr const char* kFlagWriters[] = {"cmp", "test", "add", "sub", "and", "or", "xor", "neg",
                                        "comiss", "ucomiss", "comisd", "ucomisd"};
// Reads of the flags or of rax and xmm0 that no operand names.
constexpr const char* kFlagReaders[] = {"adc", "sbb", "rcl", "rcr", "pushf", "pushfq", "lahf", "into"};
constexpr const char* kHiddenRax[] = {"cdq", "cqo", "cwde", "cdqe", "cwd", "mul", "div", "idiv", "cmpxchg",
                                      "lods", "stos", "scas", "xlat", "in", "out", "cpuid", "rdtsc;", "syscall",
                                      "rep", "repe", "repne", "repz", "repnz"};
constexpr const char* kHiddenXmm0[] = {"blendvps", "blendvpd", "pblendvb", "pcmpestri", "pcmpestrm",
                                       "pcmpistri", "pcmpistrm", "sha256rnds2"};

template <size_t N>
bool In(const char* const (&list)[N], const std::string& s) {
  return std::find_if(std::begin(list), std::end(list), [&](const char* m) { return s == m; }) != std::end(list);
}

// The registers a liveness scan follows: xmm0-xmm7 as bits 0-7, rax as bit 8, the
// flags as bit 9. r8-r11 are the rewrites' scratch, which no template names and no
// rewrite expects to hold anything past a label.
constexpr unsigned kRax = 1u << 8, kFlags = 1u << 9;

int XmmOf(std::string_view op) {
  if (op.size() == 4 && op.substr(0, 3) == "xmm" && op[3] >= '0' && op[3] <= '7') return op[3] - '0';
  return -1;
}

bool NamesRax(std::string_view op) { return NamesOneOf(op, {"rax", "eax", "ax", "al", "ah"}); }

}  // namespace

// What `i` reads and writes whole of the followed registers; false for a form that the
// scan cannot follow (a call).
bool CHeldUpdate::HeldEffect(size_t i, unsigned& reads, unsigned& writes) const {
  std::string text, mnemonic;
  std::vector<std::string_view> operands;
  m_joined.TextOf(i, text, mnemonic, operands);
  reads = writes = 0;
  const Instruction& ins = m_list[i];
  if (ins.kind == Kind::Call) return false;
  if (ins.kind == Kind::Branch) {
    if (m_code[ins.start] != 0xE9) reads |= kFlags;
    return true;
  }
  if (In(kFlagReaders, mnemonic) || mnemonic.rfind("set", 0) == 0 || mnemonic.rfind("cmov", 0) == 0 ||
      mnemonic.rfind("fcmov", 0) == 0)
    reads |= kFlags;
  if (In(kFlagWriters, mnemonic)) writes |= kFlags;
  if (In(kHiddenRax, mnemonic) || (mnemonic == "imul" && operands.size() == 1)) reads |= kRax;
  if (In(kHiddenXmm0, mnemonic)) reads |= 1u;
  const bool wholeXmm = In(kWholeXmm, mnemonic), wholeGeneral = In(kWholeGeneral, mnemonic);
  for (size_t k = 0; k < operands.size(); ++k) {
    const std::string_view op = operands[k];
    const int x = XmmOf(op);
    const bool written = k == 0 && operands.size() >= (mnemonic == "pop" ? 1u : 2u);
    if (x >= 0) {
      if (written && wholeXmm && (operands.size() < 2 || operands[1] != op))
        writes |= 1u << x;
      else
        reads |= 1u << x;
      continue;
    }
    if (!NamesRax(op)) continue;
    // A 32- or 64-bit register written whole; a byte or word write keeps the rest.
    if (written && wholeGeneral && (op == "rax" || op == "eax") && (operands.size() < 2 || !NamesRax(operands[1])))
      writes |= kRax;
    else
      reads |= kRax;
  }
  writes &= ~reads;
  return true;
}

// Whether every way on from `at` writes each register of `live` whole before it reads
// it, following branches both ways and the voice loop's jump back; a return ends the
// code, after which none of them counts.
bool CHeldUpdate::DeadFrom(size_t at, unsigned live) const {
  struct Way {
    size_t at;
    unsigned live;
  };
  std::vector<Way> ways{{at, live}};
  std::vector<unsigned> seen(m_list.size() + 1, 0);  // registers already followed from each place
  int looks = 0;
  while (!ways.empty()) {
    Way w = ways.back();
    ways.pop_back();
    while (w.live) {
      if (w.at >= m_list.size() || ++looks > 4 * kMostLooks) return false;
      if ((seen[w.at] & w.live) == w.live) break;
      seen[w.at] |= w.live;
      const Instruction& ins = m_list[w.at];
      if (ins.kind == Kind::Return) break;
      unsigned reads = 0, writes = 0;
      if (!HeldEffect(w.at, reads, writes) || (reads & w.live)) return false;
      w.live &= ~writes;
      if (ins.kind == Kind::Branch) {
        const int t = m_joined.IndexOf(ins.target);
        if (t < 0) return false;
        if (m_code[ins.start] == 0xE9) {
          w.at = (size_t)t;
          continue;
        }
        ways.push_back({(size_t)t, w.live});
      }
      ++w.at;
    }
  }
  return true;
}

// The first forward branch whose skipped instructions qualify: straight code of slot
// loads and stores, packed work on xmm0-xmm7 and built-in table reads, that reads no
// register before writing it and no slot of the header, stores none of the slots it
// reads before storing them and none that anything else stores; the slots it reads
// that the code stores elsewhere (at most kMostHeldKeys) are its key. What it writes
// in registers (and the test's own register, r8 and flags) is written again before
// it is read wherever the branch goes.
void CHeldUpdate::Find(const WaveChoice& voiceWave) {
  m_held = Block();
  const size_t n = m_list.size();
  auto reaches = [](int32_t a, int wa, int32_t b, int wb) { return a < b + wb && b < a + wa; };
  for (size_t j = 0; j < n && j < (size_t)kMostLooks * 8; ++j) {
    const Instruction& jump = m_list[j];
    if (jump.kind != Kind::Branch || m_code[jump.start] == 0xE9) continue;
    const int target = m_joined.IndexOf(jump.target);
    if (target <= (int)j + kLeastHeld || m_joined.AnyTargetWithin(j + 1, (size_t)target)) continue;
    const size_t from = j + 1, to = (size_t)target;
    if (voiceWave.at != SIZE_MAX && voiceWave.at + kWaveChoiceLength > from && voiceWave.at < to) continue;
    struct Span {
      int32_t slot;
      int width;
    };
    std::vector<Span> stored, inputs;
    unsigned written = 0, firstWhole = 0, mentioned = 0;
    bool fits = true, tables = false;
    auto read = [&](int32_t slot, int width) {
      bool covered = false;
      for (const Span& s : stored)
        if (reaches(s.slot, s.width, slot, width)) {
          if (s.slot > slot || s.slot + s.width < slot + width) fits = false;  // partly stored here
          covered = true;
        }
      if (covered) return;
      if (slot < kVoiceHeaderEnd) fits = false;  // the engine writes the header between calls
      if (std::none_of(inputs.begin(), inputs.end(), [&](const Span& s) { return s.slot == slot && s.width == width; }))
        inputs.push_back({slot, width});
    };
    auto store = [&](int32_t slot, int width) {
      for (const Span& s : inputs)
        if (reaches(s.slot, s.width, slot, width)) fits = false;  // state the block carries on
      stored.push_back({slot, width});
    };
    for (size_t i = from; i < to && fits;) {
      TableRead table;
      if (MatchTableRead(m_code, m_list, i, table) && i + 15 <= to) {
        read(table.index, 16);
        store(table.dest, 16);
        written |= kRax;
        tables = true;
        i += 15;
        continue;
      }
      const Instruction& ins = m_list[i];
      std::string text, mnemonic;
      std::vector<std::string_view> operands;
      m_joined.TextOf(i, text, mnemonic, operands);
      if (ins.dropped || ins.throughRdx || ins.floatMode || ins.touchesFrame || !In(kPackedWork, mnemonic) ||
          operands.empty() || (XmmOf(operands[0]) < 0 && ins.kind != Kind::SlotStore)) {
        fits = false;
        break;
      }
      for (size_t k = 1; k < operands.size(); ++k)
        if (XmmOf(operands[k]) < 0 && operands[k].find('[') == std::string_view::npos &&
            operands[k].rfind("0x", 0) != 0 && !std::isdigit((unsigned char)operands[k][0]))
          fits = false;
      if (ins.memory && !ins.hasSlot) fits = false;
      unsigned reads = 0, writes = 0;
      if (!HeldEffect(i, reads, writes) || (reads & ~written & 0xFFu)) fits = false;  // a register from before
      for (int x = 0; x < 8; ++x)
        if (((reads | writes) & (1u << x)) && !(mentioned & (1u << x))) {
          mentioned |= 1u << x;
          if (writes & (1u << x)) firstWhole |= 1u << x;
        }
      written |= writes;
      if (ins.kind == Kind::SlotStore) {
        store(ins.slot, 16);
      } else if (ins.hasSlot) {
        if (ins.writesMemory) fits = false;
        read(ins.slot, 16);
      }
      ++i;
    }
    if (!fits || !firstWhole || (!tables && to - from < (size_t)kLeastHeld * 2)) continue;
    // The key: inputs that something else in the code stores. Every other slot it
    // reads holds what the build or the engine put there (the engine forgets the held
    // inputs whenever it writes a voice block).
    std::vector<int32_t> keys;
    bool others = false;
    for (size_t i = 0; i < n && !others; ++i) {
      if (i >= from && i < to) continue;
      const Instruction& ins = m_list[i];
      if (!ins.writesMemory) continue;
      if (!ins.hasSlot) {
        others = true;  // a store the scan cannot place
        break;
      }
      const int width = WriteWidth(m_code + ins.start);
      if (width == 0) {
        others = true;  // a form whose width the scan does not know
        break;
      }
      for (const Span& s : stored)
        if (reaches(s.slot, s.width, ins.slot, width)) others = true;
      if (reaches(kHeldValid, 16 + 16 * kMostHeldKeys, ins.slot, width)) others = true;
      for (const Span& s : inputs)
        if (reaches(s.slot, s.width, ins.slot, width) && std::find(keys.begin(), keys.end(), s.slot) == keys.end())
          keys.push_back(s.slot);
    }
    if (others || keys.size() > (size_t)kMostHeldKeys) continue;
    int scratch = 0;
    while (!(firstWhole & (1u << scratch))) ++scratch;
    if (!DeadFrom(to, (written & (0xFFu | kRax)) | kFlags)) continue;
    m_held.from = from;
    m_held.to = to;
    m_held.scratch = scratch;
    m_held.keys = std::move(keys);
    return;
  }
}

// At the block's start: while the voice block holds the key's bytes from the block's
// last run, on to where the branch goes; otherwise the key into the voice block and
// the block as it is.
void CHeldUpdate::WriteTest(CCodeWriter& out, Kept& kept, std::map<int, Kept>& pending,
                            std::vector<bool>& useful) const {
  const int s = m_held.scratch;
  auto key = [&](int32_t slot) {
    const int r = kept.Find(slot);
    if (r >= 0) {
      if (kept.regs[r].creator >= 0) useful[(size_t)kept.regs[r].creator] = true;
      kept.Touch(r);
      out.Movaps(s, kFirstKeep + r);
    } else {
      out.SlotForm(0x10, s, slot);  // movups s,[rbp+slot]
    }
  };
  std::vector<int> misses;
  auto miss = [&](const char* jcc) {
    out.Bytes(jcc, 2);
    misses.push_back(out.Size());
    out.Dword(0);
  };
  out.Bytes("\xF6\x85", 2);  // test byte [rbp+valid],1
  out.Dword(kHeldValid);
  out.Byte(1);
  miss("\x0F\x84");  // jz (nothing held)
  for (size_t k = 0; k < m_held.keys.size(); ++k) {
    key(m_held.keys[k]);
    out.Byte(0x66);  // pcmpeqd s,[rbp+held key]
    out.Rex(s, 0);
    out.Bytes("\x0F\x76", 2);
    out.Byte((BYTE)(0x85 | (s & 7) << 3));
    out.Dword(kHeldKeys + 16 * (int32_t)k);
    out.Rex(8, s);  // movmskps r8d,s
    out.Bytes("\x0F\x50", 2);
    out.Byte((BYTE)(0xC0 | (s & 7)));
    out.Bytes("\x41\x83\xF8\x0F", 4);  // cmp r8d,15
    miss("\x0F\x85");                      // jne (another key)
  }
  out.JumpTo(0, m_list[m_held.to].start);
  auto it = pending.find((int)m_held.to);
  if (it == pending.end())
    pending.emplace((int)m_held.to, kept);
  else
    it->second.Meet(kept);
  for (const int at : misses) out.Reach(at, out.Size());
  for (size_t k = 0; k < m_held.keys.size(); ++k) {
    key(m_held.keys[k]);
    out.SlotForm(0x11, s, kHeldKeys + 16 * (int32_t)k);  // movups [rbp+held key],s
  }
  out.Bytes("\xC6\x85", 2);  // mov byte [rbp+valid],1
  out.Dword(kHeldValid);
  out.Byte(1);
}

}  // namespace qm::assembler::optimiser
