#include "asm/SoundCodeOptimiser.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

#include "asm/CCompiledCode.h"
#include "asm/CodeCache.h"
#include "asm/Listing.h"
#include "base/RunMode.h"

namespace {

std::atomic<bool> g_optimiserOn{true};

// ---- the instructions of the joined code ----

enum class Kind {
  Other,      // copied; its memory effect below
  Branch,     // jmp or jcc with a 32-bit displacement
  Call,       // a call: every kept value is lost
  Return,
  SlotStore,  // movaps/movapd/movups/movupd [rbp+d],xmm0-7
  SlotRead,   // an SSE instruction that reads the whole 16 bytes at [rbp+d] as its source
  IndexRead,  // mov eax,[rbp+d]
};

struct Instruction {
  int start = 0;
  int length = 0;
  Kind kind = Kind::Other;
  bool writesMemory = false;  // somewhere: a slot when `slot` is set, anywhere otherwise
  bool touchesFrame = false;  // changes rbp, or names it outside a memory operand
  bool hasSlot = false;       // its memory operand is [rbp+slot]
  int32_t slot = 0;
  int32_t target = -1;  // branch target offset
  int modrm = -1;       // index of the ModRM byte within the instruction (slot forms)
  int xmm = -1;         // the xmm register of a slot store or slot read (0-7)
  bool floatMode = false;  // loads the SSE control and status register
  bool memory = false;     // has a memory operand or reaches memory without one (string forms)
};

int32_t Read32(const BYTE* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

bool SlotOperand(std::string_view op, int32_t& slot) {
  for (const char* base : {"[ebp+", "[rbp+"}) {
    if (op.size() < 7 || op.substr(0, 5) != base || op.back() != ']') continue;
    const std::string digits(op.substr(5, op.size() - 6));
    char* end = nullptr;
    const long v = std::strtol(digits.c_str(), &end, 10);
    if (!end || *end || digits.empty()) return false;
    slot = (int32_t)v;
    return true;
  }
  if (op == "[ebp]" || op == "[rbp]") {
    slot = 0;
    return true;
  }
  return false;
}

bool NamesFrame(const std::string& mnemonic, const std::vector<std::string_view>& operands) {
  if (mnemonic == "leave" || mnemonic == "enter") return true;
  // As an operand of its own only: [rbp+d] is the data block, not a change of it, and
  // mnemonics such as subps hold the letters too.
  for (const std::string_view op : operands)
    if (op == "rbp" || op == "ebp" || op == "bp" || op == "bpl") return true;
  return false;
}

// Opcodes (after an optional 66 or F3 prefix and 0F) whose memory source is read as a
// whole 16-byte vector, so that a register holding the same bytes can stand for it.
bool WholeVectorSource(BYTE prefix, BYTE op, bool& imm8) {
  imm8 = op == 0xC2 || op == 0xC6;
  switch (prefix) {
    case 0:
      return op == 0x28 || op == 0x10 || op == 0x14 || op == 0x15 || op == 0x51 || op == 0x53 ||
             (op >= 0x54 && op <= 0x59) || (op >= 0x5B && op <= 0x5F) || op == 0xC2 || op == 0xC6;
    case 0x66:
      return op == 0x28 || op == 0x10 || op == 0x14 || op == 0x15 || op == 0x51 || (op >= 0x54 && op <= 0x59) ||
             (op >= 0x5B && op <= 0x5F) || op == 0xDB || op == 0xDF || op == 0xEB || op == 0xEF || op == 0xFE ||
             op == 0xFA || op == 0xF4 || op == 0x66 || op == 0x76 || op == 0xC2 || op == 0xC6;
    case 0xF3: return op == 0x5B;
    default: return false;
  }
}

// The listing's text of an instruction as its mnemonic and operands.
void SplitInstruction(const std::string& text, std::string& mnemonic, std::vector<std::string_view>& operands) {
  const size_t space = text.find(' ');
  mnemonic = text.substr(0, std::min(text.find(';'), space));
  operands.clear();
  if (space == std::string::npos) return;
  std::string_view rest(text.c_str() + space + 1);
  if (!rest.empty() && rest.back() == ';') rest.remove_suffix(1);
  size_t from = 0;
  for (size_t i = 0; i <= rest.size(); ++i)
    if (i == rest.size() || rest[i] == ',') {
      operands.push_back(rest.substr(from, i - from));
      from = i + 1;
    }
}

bool Decode(const BYTE* code, int size, std::vector<Instruction>& list) {
  int position = 0;
  while (position < size) {
    Instruction ins;
    ins.start = position;
    bool failed = false;
    const std::string text(DisassembleInstruction(code, size - 1, &position, &failed).GetString());
    if (failed || position <= ins.start || position > size) return false;
    ins.length = position - ins.start;
    const BYTE* b = code + ins.start;
    // A REX prefix other than the bare 64-bit operand size (0x48) reaches xmm8-xmm15 or
    // r8-r15, or the byte registers it renames: not ours to touch, since the rewrites
    // keep values in xmm8-xmm15 and use r8-r11 as scratch.
    const int rexAt = (b[0] == 0x66 || b[0] == 0xF2 || b[0] == 0xF3) && ins.length > 1 ? 1 : 0;
    if ((b[rexAt] & 0xF0) == 0x40 && b[rexAt] != 0x48) return false;

    std::string mnemonic;
    std::vector<std::string_view> operands;
    SplitInstruction(text, mnemonic, operands);
    int memory = -1;
    for (size_t i = 0; i < operands.size(); ++i)
      if (operands[i].find('[') != std::string_view::npos) memory = (int)i;
    if (memory >= 0) ins.hasSlot = SlotOperand(operands[(size_t)memory], ins.slot);
    ins.touchesFrame = NamesFrame(mnemonic, operands);

    // The memory operand as a destination.
    static const char* const kX87Stores[] = {"fst", "fstp", "dfst", "dfstp", "fist", "fistp", "fisttp"};
    const bool x87Store = std::find(std::begin(kX87Stores), std::end(kX87Stores), mnemonic) != std::end(kX87Stores);
    const bool readOnlyFirst = mnemonic == "cmp" || mnemonic == "test" || mnemonic == "push" ||
                               mnemonic.rfind("ucomis", 0) == 0 || mnemonic.rfind("comis", 0) == 0 ||
                               (b[0] >= 0xD8 && b[0] <= 0xDF && !x87Store);
    if (memory >= 0) ins.writesMemory = (memory == 0 && !readOnlyFirst) || mnemonic == "xchg" || x87Store;
    // The string instructions write through rdi without a written operand.
    static const char* const kStringStores[] = {"rep", "repe", "repne", "repz", "repnz", "stosb", "stosw",
                                                "stosd", "stosq", "movsb", "movsw", "movsq"};
    if (std::find(std::begin(kStringStores), std::end(kStringStores), mnemonic) != std::end(kStringStores) ||
        (mnemonic == "movsd" && operands.empty()))
      ins.writesMemory = true;
    ins.floatMode = mnemonic == "ldmxcsr" || mnemonic == "fxrstor" || mnemonic == "xrstor";
    static const char* const kStringReads[] = {"lods", "scas", "cmps", "movs", "xlat", "outs"};
    ins.memory = memory >= 0 || ins.writesMemory;
    for (const char* read : kStringReads)
      if (mnemonic.rfind(read, 0) == 0 && operands.empty()) ins.memory = true;

    if (mnemonic == "ret") ins.kind = Kind::Return;
    if (mnemonic == "call") ins.kind = Kind::Call;
    if (mnemonic[0] == 'j') {
      // Only the direct forms: a jump through a register or memory goes where the
      // optimiser cannot follow.
      const bool direct = b[0] == 0xE9 || (b[0] == 0x0F && b[1] >= 0x80 && b[1] <= 0x8F);
      if (!direct) return false;
      ins.kind = Kind::Branch;
      ins.target = ins.start + ins.length + Read32(b + ins.length - 4);
      if (ins.target < 0 || ins.target > size) return false;
    }
    if (b[0] == 0xE8) {
      // A call relative to this buffer would have been copied from elsewhere.
      return false;
    }

    // The forms the rewrites use, recognised by their bytes.
    int p = 0;
    BYTE prefix = 0;
    if (b[0] == 0x66 || b[0] == 0xF3 || b[0] == 0xF2) prefix = b[p++];
    const bool twoByte = ins.length > p + 2 && b[p] == 0x0F;
    if (twoByte && ins.hasSlot && memory >= 0) {
      const BYTE op = b[p + 1], modrm = b[p + 2];
      const bool slotForm = (modrm & 0xC7) == 0x85;  // mod 2, rm rbp: [rbp+disp32]
      bool imm8 = false;
      if (slotForm && (op == 0x29 || op == 0x11) && (prefix == 0 || prefix == 0x66) && memory == 0 &&
          ins.length == p + 7) {
        ins.kind = Kind::SlotStore;
        ins.modrm = p + 2;
        ins.xmm = (modrm >> 3) & 7;
      } else if (slotForm && memory == 1 && WholeVectorSource(prefix, op, imm8) &&
                 ins.length == p + 7 + (imm8 ? 1 : 0)) {
        ins.kind = Kind::SlotRead;
        ins.modrm = p + 2;
        ins.xmm = (modrm >> 3) & 7;
      }
    }
    if (ins.length == 6 && b[0] == 0x8B && b[1] == 0x85) ins.kind = Kind::IndexRead;
    list.push_back(ins);
  }
  return true;
}

// A built-in table read per lane: push rcx; mov rcx,table; four times
// mov eax,[rbp+index+4k]; fld dword [rcx+rax*4]; fstp dword [rbp+dest+4k]; pop rcx.
// The tables hold ordinary numbers, which the x87 load and store keep bit for bit.
struct TableRead {
  int32_t index = 0;
  int32_t dest = 0;
};

bool MatchTableRead(const BYTE* code, const std::vector<Instruction>& list, size_t i, TableRead& read) {
  if (i + 15 > list.size()) return false;
  auto bytes = [&](size_t n) { return code + list[n].start; };
  if (list[i].length != 1 || bytes(i)[0] != 0x51) return false;
  if (list[i + 1].length != 10 || bytes(i + 1)[0] != 0x48 || bytes(i + 1)[1] != 0xB9) return false;
  for (int k = 0; k < 4; ++k) {
    const size_t m = i + 2 + 3 * (size_t)k;
    const BYTE* mov = bytes(m);
    const BYTE* fld = bytes(m + 1);
    const BYTE* fstp = bytes(m + 2);
    if (list[m].kind != Kind::IndexRead || list[m + 1].length != 3 || fld[0] != 0xD9 || fld[1] != 0x04 ||
        fld[2] != 0x81 || list[m + 2].length != 6 || fstp[0] != 0xD9 || fstp[1] != 0x9D)
      return false;
    const int32_t index = Read32(mov + 2) - 4 * k, dest = Read32(fstp + 2) - 4 * k;
    if (k == 0) {
      read.index = index;
      read.dest = dest;
    } else if (index != read.index || dest != read.dest) {
      return false;
    }
  }
  if (list[i + 14].length != 1 || bytes(i + 14)[0] != 0x59) return false;
  // Lanes read one after another: the destination is the index vector itself or
  // apart from it, so reading every index first changes nothing.
  return read.dest == read.index || read.dest >= read.index + 16 || read.index >= read.dest + 16;
}

// The host input's sample into the four lanes of its channel's slot: fld dword
// [rdx+rbx*4]; mov rdx,offsets; mov edx,[rdx+rcx*4]; fst dword [rbp+rdx+4k] for k = 0
// to 2; fstp dword [rbp+rdx+12]. The next component reads the slot as one 16-byte
// value, which four 4-byte stores cannot forward to; one 16-byte store can. The x87
// load and store keep every float bit for bit but a signalling NaN, which they quiet:
// only such an input comes through the rewrite with other bits (still a NaN).
constexpr int kHostInputLength = 7;

// Whether instruction n is `length` bytes long and begins with `head`.
bool HasHead(const BYTE* code, const std::vector<Instruction>& list, size_t n, std::initializer_list<BYTE> head,
             int length) {
  return list[n].length == length && std::equal(head.begin(), head.end(), code + list[n].start);
}

bool MatchHostInput(const BYTE* code, const std::vector<Instruction>& list, size_t i) {
  if (i + kHostInputLength > list.size()) return false;
  auto is = [&](size_t n, std::initializer_list<BYTE> head, int length) { return HasHead(code, list, n, head, length); };
  return is(i, {0xD9, 0x04, 0x9A}, 3) && is(i + 1, {0x48, 0xBA}, 10) && is(i + 2, {0x8B, 0x14, 0x8A}, 3) &&
         is(i + 3, {0xD9, 0x94, 0x15, 0, 0, 0, 0}, 7) && is(i + 4, {0xD9, 0x94, 0x15, 4, 0, 0, 0}, 7) &&
         is(i + 5, {0xD9, 0x94, 0x15, 8, 0, 0, 0}, 7) && is(i + 6, {0xD9, 0x9C, 0x15, 12, 0, 0, 0}, 7);
}

// The host input's whole sample step: the buffers' check, the index against the
// block's end, the loop over the channels (last first) around the sample above and
// the index's step, with rbx, rcx and rdx saved around it:
//   mov rax,buffers; mov rax,[rax]; cmp rax,0; jz end; push rbx; push rcx;
//   mov rbx,index; mov ebx,[rbx]; mov rcx,last; cmp ebx,[rcx]; jge complete;
//   mov rcx,channels; mov ecx,[rcx]; push rdx;
//   next: cmp ecx,0; jle done; dec ecx; mov rdx,[rax+rcx*8]; <the sample>; jmp next;
//   done: pop rdx; inc ebx; mov rcx,index; mov [rcx],ebx; complete: pop rcx; pop rbx; end:
// The places of its instructions from the first; kHostStepLength is `end`.
enum : int {
  kStepBuffersCheck = 3, kStepLastCheck = 10, kStepNext = 14, kStepChannelsDone = 15, kStepSample = 18,
  kStepJumpNext = 25, kStepDone = 26, kStepIndexStore = 28, kStepComplete = 30, kHostStepLength = 32
};

bool MatchHostStep(const BYTE* code, const std::vector<Instruction>& list, size_t i) {
  if (i + kHostStepLength > list.size()) return false;
  // Each instruction's place, length and first bytes (up to an address or a displacement).
  struct Head {
    int at, length, count;
    BYTE bytes[7];
  };
  static const Head kHeads[] = {
      {0, 10, 2, {0x48, 0xB8}},  {1, 3, 3, {0x48, 0x8B, 0x00}},     {2, 7, 7, {0x48, 0x81, 0xF8}},
      {3, 6, 2, {0x0F, 0x84}},   {4, 1, 1, {0x53}},                 {5, 1, 1, {0x51}},
      {6, 10, 2, {0x48, 0xBB}},  {7, 2, 2, {0x8B, 0x1B}},           {8, 10, 2, {0x48, 0xB9}},
      {9, 2, 2, {0x3B, 0x19}},   {10, 6, 2, {0x0F, 0x8D}},          {11, 10, 2, {0x48, 0xB9}},
      {12, 2, 2, {0x8B, 0x09}},  {13, 1, 1, {0x52}},                {14, 6, 6, {0x81, 0xF9}},
      {15, 6, 2, {0x0F, 0x8E}},  {16, 2, 2, {0xFF, 0xC9}},          {17, 4, 4, {0x48, 0x8B, 0x14, 0xC8}},
      {25, 5, 1, {0xE9}},        {26, 1, 1, {0x5A}},                {27, 2, 2, {0xFF, 0xC3}},
      {28, 10, 2, {0x48, 0xB9}}, {29, 2, 2, {0x89, 0x19}},          {30, 1, 1, {0x59}},
      {31, 1, 1, {0x5B}},
  };
  for (const Head& h : kHeads) {
    const Instruction& ins = list[i + (size_t)h.at];
    if (ins.length != h.length || std::memcmp(code + ins.start, h.bytes, (size_t)h.count) != 0) return false;
  }
  auto startOf = [&](size_t n) { return n < list.size() ? list[n].start : list.back().start + list.back().length; };
  auto goesTo = [&](int from, int to) { return list[i + (size_t)from].target == startOf(i + (size_t)to); };
  return MatchHostInput(code, list, i + kStepSample) && goesTo(kStepBuffersCheck, kHostStepLength) &&
         goesTo(kStepLastCheck, kStepComplete) && goesTo(kStepChannelsDone, kStepDone) &&
         goesTo(kStepJumpNext, kStepNext);
}

// How many bytes a store of the common forms writes at its memory operand; 0 for any
// other form.
int WriteWidth(const BYTE* b) {
  int p = 0;
  const BYTE prefix = b[0] == 0x66 || b[0] == 0xF3 || b[0] == 0xF2 ? b[p++] : 0;
  const bool wide = b[p] == 0x48;
  if (wide) ++p;
  const BYTE op = b[p], reg = (BYTE)((b[p + 1] >> 3) & 7);
  if (op == 0x0F && (b[p + 1] == 0x29 || b[p + 1] == 0x11))
    return prefix == 0xF3 ? 4 : prefix == 0xF2 ? 8 : 16;  // movaps/movups, movss, movsd
  if (prefix) return 0;
  if (op == 0xD9 && (reg == 2 || reg == 3)) return 4;   // fst, fstp dword
  if (op == 0xDD && (reg == 2 || reg == 3)) return 8;   // fst, fstp qword
  if (op == 0xDB && (reg == 2 || reg == 3)) return 4;   // fist, fistp dword
  if (op == 0x89) return wide ? 8 : 4;                  // mov from a general register
  if (op == 0xC7 && reg == 0) return wide ? 8 : 4;      // mov of an immediate
  return 0;
}

// An oscillator's wave choice from its frequency in xmm0: movaps xmm4,[rbp+one];
// divps xmm4,xmm0; minps xmm4,[rbp+last]; cvttps2dq xmm7,xmm4; pand xmm7,[rbp+mask];
// pslld xmm7,shift. The wave in xmm7 follows from the bits of xmm0 and the three
// constants alone, so while they stay the same the wave does too.
constexpr size_t kWaveChoiceLength = 6;

struct WaveChoice {
  size_t at = SIZE_MAX;  // where the wave choice starts; SIZE_MAX: none
  int32_t one = 0, last = 0, mask = 0;
  BYTE shift = 0;
};

bool MatchWaveChoice(const BYTE* code, const std::vector<Instruction>& list, size_t i, WaveChoice& wave) {
  if (i + kWaveChoiceLength > list.size()) return false;
  auto is = [&](size_t n, std::initializer_list<BYTE> head, int length) { return HasHead(code, list, n, head, length); };
  if (!is(i, {0x0F, 0x28, 0xA5}, 7) || !is(i + 1, {0x0F, 0x5E, 0xE0}, 3) || !is(i + 2, {0x0F, 0x5D, 0xA5}, 7) ||
      !is(i + 3, {0xF3, 0x0F, 0x5B, 0xFC}, 4) || !is(i + 4, {0x66, 0x0F, 0xDB, 0xBD}, 8) ||
      !is(i + 5, {0x66, 0x0F, 0x72, 0xF7}, 5))
    return false;
  wave.at = i;
  wave.one = Read32(code + list[i].start + 3);
  wave.last = Read32(code + list[i + 2].start + 3);
  wave.mask = Read32(code + list[i + 4].start + 4);
  wave.shift = code[list[i + 5].start + 4];
  return true;
}

// ---- what the registers xmm8-xmm15 hold ----

constexpr int kFirstKeep = 8, kKeepCount = 8;
// The code's own sample loop takes the instructions between the prologue (push rbp;
// mov rbp,rdx; two saves) and the epilogue (two restores; pop rbp; ret).
constexpr size_t kLoopBodyFrom = 4, kLoopEpilogue = 4;
// How far the loop's analyses look (instructions, or candidates for carried state),
// so that a large code costs them no more than a small one.
constexpr int kMostLooks = 256;
// The fewest registers the kept values need: a table read takes up to four, and one
// more keeps the last table read's result while the next one runs.
constexpr int kLeastKept = 5;
constexpr int32_t kNothing = INT_MIN;
// The most host input channels whose slots the loop writes at known places.
constexpr size_t kMostFixedChannels = 8;

struct Keep {
  int32_t slot = kNothing;
  int creator = -1;  // the instruction whose store the register copied
  unsigned age = 0;
};

struct Kept {
  Keep regs[kKeepCount];
  unsigned clock = 0;
  int limit = kKeepCount;  // registers past it hold something else for the whole code

  int Find(int32_t slot) const {
    for (int r = 0; r < kKeepCount; ++r)
      if (regs[r].slot == slot && slot != kNothing) return r;
    return -1;
  }
  void Forget(int32_t slot, int width) {
    for (Keep& k : regs)
      if (k.slot != kNothing && k.slot < slot + width && slot < k.slot + 16) k = Keep();
  }
  void Clear() {
    for (Keep& k : regs) k = Keep();
  }
  explicit Kept(int usable = kKeepCount) : limit(usable) {}
  // The least recently used register outside `busy`.
  int Take(unsigned busy) {
    int best = -1;
    for (int r = 0; r < limit; ++r) {
      if (busy & (1u << r)) continue;
      if (best < 0 || regs[r].slot == kNothing ||
          (regs[best].slot != kNothing && regs[r].age < regs[best].age))
        best = r;
      if (regs[best].slot == kNothing) break;
    }
    regs[best] = Keep();
    return best;
  }
  void Set(int r, int32_t slot, int creator) {
    Forget(slot, 16);
    regs[r].slot = slot;
    regs[r].creator = creator;
    regs[r].age = ++clock;
  }
  void Touch(int r) { regs[r].age = ++clock; }
  // What both ways into a label agree on.
  void Meet(const Kept& other) {
    for (int r = 0; r < kKeepCount; ++r)
      if (regs[r].slot != other.regs[r].slot || regs[r].creator != other.regs[r].creator) regs[r] = Keep();
    clock = std::max(clock, other.clock);
  }
};

// ---- emission ----

class Emitter {
 public:
  std::vector<BYTE> bytes;
  void Byte(BYTE b) { bytes.push_back(b); }
  void Dword(int32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back((BYTE)((uint32_t)v >> (8 * i)));
  }
  void Copy(const BYTE* p, int n) { bytes.insert(bytes.end(), p, p + n); }
  void Bytes(const char* p, int n) { Copy((const BYTE*)p, n); }
  int Size() const { return (int)bytes.size(); }
  // The rel32 at `at` reaches `to`.
  void Reach(int at, int to) {
    const int32_t displacement = to - (at + 4);
    std::memcpy(bytes.data() + at, &displacement, 4);
  }
  // REX for a ModRM whose reg field names `reg` and whose rm field names `rm`.
  void Rex(int reg, int rm) {
    const BYTE rex = (BYTE)(0x40 | (reg >= 8 ? 4 : 0) | (rm >= 8 ? 1 : 0));
    if (rex != 0x40) Byte(rex);
  }
  void RegReg(BYTE prefix, BYTE op, int reg, int rm) {
    if (prefix) Byte(prefix);
    Rex(reg, rm);
    Byte(0x0F);
    Byte(op);
    Byte((BYTE)(0xC0 | (reg & 7) << 3 | (rm & 7)));
  }
  void Movaps(int to, int from) { RegReg(0, 0x28, to, from); }
  // movaps between xmm `reg` and [rbp+slot]: 0x28 loads, 0x29 stores.
  void SlotForm(BYTE op, int reg, int32_t slot) {
    Rex(reg, 0);
    Byte(0x0F);
    Byte(op);
    Byte((BYTE)(0x85 | (reg & 7) << 3));
    Dword(slot);
  }
  void LoadSlot(int to, int32_t slot) { SlotForm(0x28, to, slot); }
  void StoreSlot(int32_t slot, int from) { SlotForm(0x29, from, slot); }
  // movabs r9,table: the gathers' base, which no template names, so that rcx (the
  // sample counter) needs no save around them.
  void TableBase(const BYTE* movRcx) {
    Byte(0x49);
    Byte(0xB9);
    Copy(movRcx + 2, 8);
  }
  // movss xmm,dword [r9+rax*4]
  void LoadLane(int to) {
    Byte(0xF3);
    Rex(to, 8);
    Byte(0x0F);
    Byte(0x10);
    Byte((BYTE)(0x04 | (to & 7) << 3));
    Byte(0x81);
  }
  void IndexFromMemory(int32_t slot) {
    Byte(0x8B);
    Byte(0x85);
    Dword(slot);
  }
  // eax = lane k of xmm `from`, through `scratch` for the upper lanes.
  void IndexFromRegister(int from, int k, int scratch) {
    if (k != 0) {
      RegReg(0x66, 0x70, scratch, from);  // pshufd: the lane's bits as they are
      Byte((BYTE)k);
      from = scratch;
    }
    RegReg(0x66, 0x7E, from, 0);  // movd eax,xmm
  }
};

struct Options {
  bool prologue = true;
  bool gathers = true;
  bool forwarding = true;
  bool laneIndices = true;
  bool hostInput = true;
  bool loop = true;
  bool wave = true;
  bool carry = true;
  bool routes = true;
  bool channels = true;
  bool pair = true;
  bool defer = true;
};

Options ReadOptions() {
  // QM_SOUND_OPTIMISER_SKIP lists rewrites to leave out (for measuring each one):
  // "prologue", "gathers", "forwarding", "lanes", "input", "loop", "wave", "carry",
  // "routes", "channels", "pair", "defer".
  Options o;
  if (const char* skip = std::getenv("QM_SOUND_OPTIMISER_SKIP")) {
    const std::string s(skip);
    auto kept = [&](const char* name) { return s.find(name) == std::string::npos; };
    o.prologue = kept("prologue");
    o.gathers = kept("gathers");
    o.forwarding = kept("forwarding");
    o.laneIndices = kept("lanes");
    o.hostInput = kept("input");
    o.loop = kept("loop");
    o.wave = kept("wave");
    o.carry = kept("carry");
    o.routes = kept("routes");
    o.channels = kept("channels");
    o.pair = kept("pair");
    o.defer = kept("defer");
  }
  return o;
}

class COptimiser {
 public:
  COptimiser(const BYTE* code, int size, const std::vector<Instruction>& list, const Options& options,
             const CHostInputLayout* input = nullptr)
      : m_code(code), m_size(size), m_list(list), m_options(options), m_layout(input) {
    m_indexOf.assign((size_t)size + 1, -1);
    for (size_t i = 0; i < list.size(); ++i) m_indexOf[(size_t)list[i].start] = (int)i;
    m_indexOf[(size_t)size] = (int)list.size();
    m_backwardTarget.assign(list.size() + 1, false);
    m_forwardTarget.assign(list.size() + 1, false);
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].kind != Kind::Branch) continue;
      const int t = m_indexOf[(size_t)list[i].target];
      if (t < 0) {
        m_valid = false;
        continue;
      }
      (t <= (int)i ? m_backwardTarget : m_forwardTarget)[(size_t)t] = true;
    }
    m_useful.assign(list.size(), false);
  }

  bool Valid() const { return m_valid; }

  // One walk over the code. The first finds which stores are read again while kept
  // (with room for every value); the second keeps only those, in the real registers,
  // and writes the code.
  void Walk(bool emit) {
    m_emit = emit;
    m_out = Emitter();
    m_fixups.clear();
    m_newStart.assign(m_list.size() + 1, 0);
    std::map<int, Kept> pending;  // forward branch targets: what every branch there agrees on
    Kept kept(kKeepCount - (m_wave.at != SIZE_MAX ? 2 : 0) - (int)m_carried.size());
    m_waveMiss = m_waveBack = -1;
    m_inputSkip = m_inputBack = -1;
    m_inputReloads.clear();
    bool fallsThrough = true;
    size_t skipPrologueFrom = SIZE_MAX, skipEpilogueFrom = SIZE_MAX;
    if (m_options.prologue && !m_loop) FindSaves(skipPrologueFrom, skipEpilogueFrom);
    size_t from = 0, to = m_list.size();
    if (m_loop) {
      LoopHead();
      for (size_t n = 0; n < kLoopBodyFrom; ++n) m_newStart[n] = m_loopTop;
      from = kLoopBodyFrom;
      to = m_list.size() - kLoopEpilogue;
    }
    m_r9Table = 0;
    for (size_t i = from; i < to;) {
      const Instruction& ins = m_list[i];
      m_newStart[i] = (int)m_out.bytes.size();
      if (m_backwardTarget[i] || m_forwardTarget[i] || ins.kind == Kind::Call || ins.kind == Kind::Return)
        m_r9Table = 0;
      if (m_backwardTarget[i]) {
        kept.Clear();
      } else if (m_forwardTarget[i]) {
        JoinAt((int)i, fallsThrough, pending, kept);
      }
      fallsThrough = true;
      if (i == skipPrologueFrom || i == skipEpilogueFrom) {
        // The two saves (or restores) of xmm6 and xmm7 go; nothing jumps between them.
        m_newStart[i + 1] = m_newStart[i];
        i += 2;
        continue;
      }
      TableRead read;
      if (m_options.gathers && MatchTableRead(m_code, m_list, i, read) && !AnyTargetWithin(i + 1, i + 15)) {
        Gather(read, kept, i);
        for (size_t n = i + 1; n <= i + 14; ++n) m_newStart[n] = m_newStart[i];
        i += 15;
        continue;
      }
      if (m_options.hostInput && MatchHostStep(m_code, m_list, i) && NoBranchFromOutsideInto(i, i + kHostStepLength)) {
        if (m_fixedInput && i == m_hostSteps.front())
          FixedHostStep(kept, i);
        else
          HostStep(kept, i);
        for (size_t n = i + 1; n < i + kHostStepLength; ++n) m_newStart[n] = m_newStart[i];
        i += kHostStepLength;
        continue;
      }
      if (m_options.hostInput && MatchHostInput(m_code, m_list, i) && !AnyTargetWithin(i + 1, i + kHostInputLength)) {
        HostInput(kept, i);
        for (size_t n = i + 1; n < i + kHostInputLength; ++n) m_newStart[n] = m_newStart[i];
        i += kHostInputLength;
        continue;
      }
      if (i == m_wave.at) {
        WaveFromCache();
        for (size_t n = i + 1; n < i + kWaveChoiceLength; ++n) m_newStart[n] = m_newStart[i];
        i += kWaveChoiceLength;
        continue;
      }
      Step(ins, kept, pending, (int)i, fallsThrough);
      ++i;
    }
    if (m_loop) {
      // The epilogue's place is the loop's tail: what jumps to it ends the sample.
      for (size_t n = to; n <= m_list.size(); ++n) m_newStart[n] = (int)m_out.bytes.size();
      Kept atEnd = kept;
      if (m_forwardTarget[to]) JoinAt((int)to, fallsThrough, pending, atEnd);
      const int r = atEnd.Find(m_outSlot);
      m_outRegister = r;
      // The first walk keeps every store: the output slot's store is worth keeping for
      // the tail.
      if (r >= 0 && !emit) MarkUseful(atEnd.regs[r].creator);
      LoopTail();
      return;
    }
    m_newStart[m_list.size()] = (int)m_out.bytes.size();
  }

  // What the registers hold at a forward branch target: what every branch there and
  // the way falling through agree on.
  static void JoinAt(int at, bool fallsThrough, std::map<int, Kept>& pending, Kept& kept) {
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

  // Makes the walks write the code's own sample loop instead of its per-sample
  // function; false when the code is not of the shape the loop takes.
  bool PrepareLoop() {
    const size_t n = m_list.size();
    if (kBuildTarget != kTargetX64 || n < kLoopBodyFrom + kLoopEpilogue) return false;
    // push rbp; mov rbp,rdx; the saves of xmm6 and xmm7 ... their restores; pop rbp; ret.
    // The loop's caller keeps no xmm register, so the saves go; nothing may jump into
    // the prologue or past the first restore, and no other ret may end a sample.
    auto bytesAre = [&](size_t at, std::initializer_list<BYTE> b) {
      return m_list[at].length == (int)b.size() && std::equal(b.begin(), b.end(), m_code + m_list[at].start);
    };
    size_t prologue = SIZE_MAX, epilogue = SIZE_MAX;
    FindSaves(prologue, epilogue);
    if (prologue != 2 || epilogue != n - kLoopEpilogue || !bytesAre(0, {0x55}) || !bytesAre(1, {0x48, 0x8B, 0xEA}) ||
        AnyTargetWithin(0, kLoopBodyFrom) || AnyTargetWithin(n - kLoopEpilogue + 1, n + 1))
      return false;
    for (size_t i = kLoopBodyFrom; i < n - kLoopEpilogue; ++i)
      if (m_list[i].kind == Kind::Return) return false;
    m_loop = true;
    BodyStores body;
    if (!ScanBody(body)) return true;
    m_hostSteps = std::move(body.steps);
    m_indexInRegister = m_options.hostInput && m_hostSteps.size() == 1;
    if (m_indexInRegister && m_options.channels && m_layout && m_layout->offsets.size() <= kMostFixedChannels) {
      // The channels' stores are stores at known slots like any other.
      m_fixedInput = true;
      m_fixedOffsets = m_layout->offsets;
      for (const int32_t slot : m_fixedOffsets) body.stores.push_back({slot, 16, m_hostSteps.front()});
    }
    m_targets = 8 + 8 * (int)m_fixedOffsets.size();
    m_frame = (m_targets + 20 + 15) & ~15;
    m_deferred.assign(m_fixedOffsets.size(), false);
    // The output's slot: the last one the body stores that it has not read before (a
    // slot read first is state for the next sample).
    std::unordered_set<int32_t> read;
    for (size_t i = kLoopBodyFrom; i < m_list.size() - kLoopEpilogue && m_options.forwarding && m_options.routes; ++i) {
      if (m_list[i].kind == Kind::SlotRead) read.insert(m_list[i].slot);
      if (m_list[i].kind == Kind::SlotStore && !read.count(m_list[i].slot)) m_outSlot = m_list[i].slot;
    }
    if (m_options.wave) FindWaveChoice(body);
    if (m_options.carry) FindCarried(body);
    if (m_fixedInput && m_options.defer) FindUnreadChannels();
    return true;
  }

  bool Relocate() {
    for (const auto& [at, target] : m_fixups) {
      const int t = m_indexOf[(size_t)target];
      if (t < 0) return false;
      const int32_t displacement = m_newStart[(size_t)t] - (at + 4);
      std::memcpy(m_out.bytes.data() + at, &displacement, 4);
    }
    return true;
  }

  std::vector<BYTE>& Output() { return m_out.bytes; }

 private:
  bool AnyTargetWithin(size_t from, size_t to) const {
    for (size_t n = from; n < to; ++n)
      if (m_backwardTarget[n] || m_forwardTarget[n]) return true;
    return false;
  }

  // Whether every branch into the instructions after `from` and before `to` comes from
  // among them.
  bool NoBranchFromOutsideInto(size_t from, size_t to) const {
    for (size_t n = 0; n < m_list.size(); ++n) {
      if (m_list[n].kind != Kind::Branch || (n >= from && n < to)) continue;
      const int t = m_indexOf[(size_t)m_list[n].target];
      if (t > (int)from && t < (int)to) return false;
    }
    return true;
  }

  // A jcc (or jmp when `condition` is 0) to the instruction that starts at `target`
  // in the joined code, placed when the code is relocated.
  void JumpTo(BYTE condition, int32_t target) {
    if (condition) {
      m_out.Byte(0x0F);
      m_out.Byte(condition);
    } else {
      m_out.Byte(0xE9);
    }
    m_fixups.emplace_back((int)m_out.bytes.size(), target);
    m_out.Dword(0);
  }

  void FindSaves(size_t& prologue, size_t& epilogue) const {
    if (kBuildTarget != kTargetX64 || m_list.size() < 6) return;
    auto is = [&](size_t n, BYTE op, int reg, int32_t slot) {
      const Instruction& ins = m_list[n];
      const BYTE* b = m_code + ins.start;
      return ins.length == 7 && b[0] == 0x0F && b[1] == op && b[2] == (BYTE)(0x85 | reg << 3) && Read32(b + 3) == slot;
    };
    // push rbp; mov rbp,rdx; the saves.
    if (is(2, 0x29, 6, kXmm6Save) && is(3, 0x29, 7, kXmm7Save) && !AnyTargetWithin(2, 4)) prologue = 2;
    const size_t n = m_list.size();
    // The restores; pop rbp; ret.
    if (is(n - 4, 0x28, 7, kXmm7Save) && is(n - 3, 0x28, 6, kXmm6Save) && m_code[m_list[n - 2].start] == 0x5D &&
        m_code[m_list[n - 1].start] == 0xC3 && !AnyTargetWithin(n - 3, n - 2))
      epilogue = n - 4;
    if (prologue == SIZE_MAX || epilogue == SIZE_MAX) prologue = epilogue = SIZE_MAX;
  }

  void Copy(const Instruction& ins) {
    const int at = (int)m_out.bytes.size();
    m_out.Copy(m_code + ins.start, ins.length);
    if (ins.kind == Kind::Branch) m_fixups.emplace_back(at + ins.length - 4, ins.target);
  }

  void Step(const Instruction& ins, Kept& kept, std::map<int, Kept>& pending, int i, bool& fallsThrough) {
    switch (ins.kind) {
      case Kind::Branch: {
        Copy(ins);
        const int t = m_indexOf[(size_t)ins.target];
        if (t > i && !m_backwardTarget[(size_t)t]) {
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
        Copy(ins);
        kept.Clear();
        if (ins.kind == Kind::Return) fallsThrough = false;
        return;
      case Kind::SlotStore: {
        Copy(ins);
        kept.Forget(ins.slot, 16);
        if (const int carried = CarriedRegister(ins.slot); carried >= 0) {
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
        int r = CarriedRegister(ins.slot);
        if (r < 0) {
          r = kept.Find(ins.slot);
          if (r < 0) {
            Copy(ins);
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
          Copy(ins);
          return;
        }
        MarkUseful(kept.regs[r].creator);
        kept.Touch(r);
        const int scratch = lane != 0 ? kept.Take(1u << r) : r;
        m_out.IndexFromRegister(kFirstKeep + r, lane / 4, kFirstKeep + scratch);
        return;
      }
      case Kind::Other:
        Copy(ins);
        if (ins.touchesFrame) {
          kept.Clear();
        } else if (ins.writesMemory) {
          if (ins.hasSlot)
            kept.Forget(ins.slot, 16);
          else
            kept.Clear();
        }
        return;
    }
  }

  void MarkUseful(int creator) {
    if (creator >= 0) m_useful[(size_t)creator] = true;
  }

  // Four lanes into a register, then one store; the register keeps the result.
  void Gather(const TableRead& read, Kept& kept, size_t i) {
    const int creator = (int)i;
    const int source = m_options.laneIndices ? kept.Find(read.index) : -1;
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
    for (int k = 0; k < 4; ++k) {
      if (source >= 0)
        m_out.IndexFromRegister(kFirstKeep + source, k, kFirstKeep + scratch);
      else
        m_out.IndexFromMemory(read.index + 4 * k);
      m_out.LoadLane(kFirstKeep + lanes[k]);
      if (k == 1) m_out.RegReg(0, 0x14, kFirstKeep + result, kFirstKeep + second);  // unpcklps
    }
    m_out.RegReg(0, 0x14, kFirstKeep + second, kFirstKeep + third);   // unpcklps
    m_out.RegReg(0, 0x16, kFirstKeep + result, kFirstKeep + second);  // movlhps
    m_out.StoreSlot(read.dest, kFirstKeep + result);
    kept.Forget(read.dest, 16);
    if (m_options.forwarding && (!m_emit || m_useful[i]))
      kept.Set(result, read.dest, creator);
  }

  // The sample into one register's four lanes, then one 16-byte store through the
  // same index; the indexed store leaves no kept value standing, as the x87 stores did.
  void HostInput(Kept& kept, size_t i) {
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
  void HostStep(Kept& kept, size_t i) {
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
    const int32_t end = endAt < m_list.size() ? m_list[endAt].start : m_size;
    const bool inRegister = m_indexInRegister && i == m_hostSteps.front();
    m_out.Copy(m_code + m_list[i].start, m_list[i].length + m_list[i + 1].length + m_list[i + 2].length);
    JumpTo(0x84, end);  // jz end (no buffers)
    if (inRegister) {
      load(2, 8);                    // mov r10,last
      bytes("\x45\x3B\x3A", 3);      // cmp r15d,[r10]
    } else {
      load(0, 6);                    // mov r8,index
      bytes("\x45\x8B\x08", 3);      // mov r9d,[r8]
      load(2, 8);                    // mov r10,last
      bytes("\x45\x3B\x0A", 3);      // cmp r9d,[r10]
    }
    JumpTo(0x8D, end);               // jge end (the block is used up)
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
  void FixedHostStep(Kept& kept, size_t i) {
    m_out.Bytes("\x44\x3B\x7C\x24\x04", 5);  // cmp r15d,[rsp+4]
    m_out.Bytes("\x0F\x8D", 2);              // jge (the block is used up)
    m_inputSkip = m_out.Size();
    m_out.Dword(0);
    const int first = (int)i + 1;  // the channels' stores go by these instructions' places
    const int channels = (int)m_fixedOffsets.size();
    // The channels that nothing in the body reads come last, and only while a route
    // may read them (see FindUnreadChannels).
    int toRead = -1;
    for (int pass = 0; pass < 2; ++pass)
      for (int c = channels - 1; c >= 0; --c) {
        if (m_deferred[(size_t)c] != (pass == 1)) continue;
        if (pass == 1 && toRead < 0) {
          m_out.Bytes("\x80\x3C\x24\x00", 4);  // cmp byte [rsp],0 (the routes take the output's register)
          m_out.Bytes("\x0F\x85", 2);          // jne (after them)
          toRead = m_out.Size();
          m_out.Dword(0);
        }
        const int32_t slot = m_fixedOffsets[(size_t)c];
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
    m_out.Bytes("\x49\xB8", 2);  // mov r8,index
    m_out.Copy(m_code + m_list[i + kStepIndexStore].start + 2, 8);
    m_out.Bytes("\x45\x89\x38", 3);  // mov [r8],r15d
    m_inputBack = m_out.Size();
    for (int r = 0; r < kKeepCount; ++r)
      if (kept.regs[r].creator >= first && kept.regs[r].creator < first + channels)
        m_inputReloads.emplace_back(r, kept.regs[r].slot);
  }

  // ---- the code's own sample loop ----

  // Entered from the run's entry routine with the run in r12 and counter, index and
  // samples left in r13-r15 (see CGeneratedRun): the data block into rbp once, the
  // wave cache's guards and start, then per sample the counter into ecx and the block
  // into rdx as the per-sample entry has them. From the second sample on, xmm0-xmm7
  // and the general registers the code names reach each sample as the entry routine's
  // loop would leave them (the tail moves the routes as it does).
  void LoopHead() {
    m_refuseJumps.clear();
    m_out.Bytes("\x55", 1);          // push rbp
    m_out.Bytes("\x48\x83\xEC", 3);  // sub rsp,frame (the run's own bytes from [rsp])
    m_out.Byte((BYTE)m_frame);
    m_out.Bytes("\x49\x8B\x6C\x24\x10", 5);  // mov rbp,[r12+16]
    if (m_fixedInput)
      CheckLayout(m_hostSteps.front());
    else if (!m_guarded.empty())
      for (size_t step : m_hostSteps) GuardHostStep(step);
    for (const auto& [slot, reg] : m_carried) m_out.LoadSlot(kFirstKeep + reg, slot);
    if (m_wave.at != SIZE_MAX) {
      // The cache starts with the wave of the constant one's bits, worked out as the
      // code works it out, in the cache's own registers.
      m_out.Bytes("\x44\x0F\x28\xBD", 4);  // movaps xmm15,[rbp+one]
      m_out.Dword(m_wave.one);
      m_out.Bytes("\x45\x0F\x28\xF7", 4);  // movaps xmm14,xmm15
      m_out.Bytes("\x45\x0F\x5E\xF7", 4);  // divps xmm14,xmm15
      m_out.Bytes("\x44\x0F\x5D\xB5", 4);  // minps xmm14,[rbp+last]
      m_out.Dword(m_wave.last);
      m_out.Bytes("\xF3\x45\x0F\x5B\xF6", 5);  // cvttps2dq xmm14,xmm14
      m_out.Bytes("\x66\x44\x0F\xDB\xB5", 5);  // pand xmm14,[rbp+mask]
      m_out.Dword(m_wave.mask);
      m_out.Bytes("\x66\x41\x0F\x72\xF6", 5);  // pslld xmm14,shift
      m_out.Byte(m_wave.shift);
    }
    // From here on the run's count holds the index the run ends at, and r15 is free.
    m_out.Bytes("\x4D\x01\x74\x24\x20", 5);  // add [r12+32],r14
    if (m_indexInRegister) {
      m_out.Bytes("\x49\xB8", 2);  // mov r8,index
      m_out.Copy(m_code + m_list[m_hostSteps.front() + 6].start + 2, 8);
      m_out.Bytes("\x45\x8B\x38", 3);  // mov r15d,[r8]
    }
    if (m_fixedInput) {
      m_out.Bytes("\x44\x89\x7C\x24", 4);  // mov [rsp+start],r15d
      m_out.Byte((BYTE)(m_targets + 16));
      TakeChannels(m_hostSteps.front());
    }
    if (m_outSlot != kNothing) RoutesFromTheOutput();
    m_loopTop = m_out.Size();
    m_out.Bytes("\x44\x89\xE9", 3);  // mov ecx,r13d
    m_out.Bytes("\x48\x89\xEA", 3);  // mov rdx,rbp
  }

  // The host input writes each channel's slot at the offset its table holds when the
  // run starts; a run whose table reaches one of the wave cache's constants is
  // declined (the entry routine then runs it sample by sample).
  void GuardHostStep(size_t step) {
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
    for (const int32_t slot : m_guarded) {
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
  void CheckLayout(size_t step) {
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
    m_out.Dword((int32_t)m_fixedOffsets.size());
    decline();
    m_out.Bytes("\x49\xBB", 2);  // mov r11,offsets
    m_out.Copy(address(step + kStepSample + 1), 8);
    for (size_t c = 0; c < m_fixedOffsets.size(); ++c) {
      m_out.Bytes("\x41\x81\x7B", 3);  // cmp dword [r11+4c],slot
      m_out.Byte((BYTE)(4 * c));
      m_out.Dword(m_fixedOffsets[c]);
      decline();
    }
    m_out.Reach(toNone, m_out.Size());
  }

  // What the host input's step reads and nothing in the loop writes, taken once for the
  // run into the loop's frame: the block's end at [rsp+4] and each channel's buffer from
  // [rsp+8]. Without buffers, or with the block used up at the run's start, every
  // sample skips the step as the joined code would: the end is then the least index.
  void TakeChannels(size_t step) {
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
    for (size_t c = 0; c < m_fixedOffsets.size(); ++c) {
      m_out.Bytes("\x4D\x8B\x42", 3);  // mov r8,[r10+8c]
      m_out.Byte((BYTE)(8 * c));
      m_out.Bytes("\x4C\x89\x44\x24", 4);  // mov [rsp+8+8c],r8
      m_out.Byte((BYTE)(8 + 8 * c));
    }
    for (const int at : {toNone, toUsedUp}) m_out.bytes[(size_t)at] = (BYTE)(m_out.Size() - (at + 1));
  }

  // Whether this run's routes all replace their targets with the first float of the
  // slot the body stores last (the output's), into the run's byte at [rsp]: the tail
  // then takes the float from the register that still holds the slot.
  void RoutesFromTheOutput() {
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
    m_out.Dword(m_outSlot);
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
      m_out.Byte((BYTE)(m_targets + 8 * k));
    }
    m_out.Bytes("\x49\x83\x7C\x24\x30\x01", 6);  // cmp qword [r12+48],1
    const int toOne = rel8("\x74");                  // je (one)
    m_out.Bytes("\x4C\x8B\x5E\x18", 4);            // mov r11,[rsi+24] (the second target)
    m_out.Bytes("\x4C\x89\x5C\x24", 4);            // mov [rsp+target],r11
    m_out.Byte((BYTE)(m_targets + 8));
    m_out.bytes[(size_t)toOne] = (BYTE)(m_out.Size() - (toOne + 1));
    m_out.Bytes("\xC6\x04\x24\x02", 4);  // mov byte [rsp],2
    for (int at : no) m_out.bytes[(size_t)at] = (BYTE)(m_out.Size() - (at + 1));
  }

  // The routes one by one, as the entry routine moves them.
  void RoutesOneByOne() {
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

  // A jmp back to `to`, an earlier place of the loop's code.
  void JumpBack(int to) {
    m_out.Byte(0xE9);
    m_out.Dword(to - (m_out.Size() + 4));
  }

  // After each sample the routes, as the entry routine moves them, then the next
  // sample; at the end 0 in eax. A declined run returns 1 before any sample. Out of
  // line after them: the routes of a run that does not take one or two of them from
  // the output's register, the used-up block's skip and the wave cache's refill.
  void LoopTail() {
    int toNotTwo = -1;
    if (m_outRegister >= 0) {
      // One or two routes from the output's register: the targets from the frame.
      m_out.Bytes("\x80\x3C\x24\x02", 4);  // cmp byte [rsp],2
      m_out.Bytes("\x0F\x85", 2);          // jne (not so)
      toNotTwo = m_out.Size();
      m_out.Dword(0);
      for (int k = 0; k < 2; ++k) {
        m_out.Bytes("\x4C\x8B\x5C\x24", 4);  // mov r11,[rsp+target]
        m_out.Byte((BYTE)(m_targets + 8 * k));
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
    if (std::find(m_deferred.begin(), m_deferred.end(), true) != m_deferred.end()) {
      // The channels the samples left for the run's end: where the step ran, each
      // slot takes what the step's last sample would have stored.
      m_out.Bytes("\x44\x3B\x7C\x24", 4);  // cmp r15d,[rsp+start]
      m_out.Byte((BYTE)(m_targets + 16));
      m_out.Bytes("\x0F\x84", 2);  // je (the step never ran)
      const int toNone = m_out.Size();
      m_out.Dword(0);
      for (int c = (int)m_deferred.size() - 1; c >= 0; --c) {
        if (!m_deferred[(size_t)c]) continue;
        m_out.Bytes("\x4C\x8B\x44\x24", 4);  // mov r8,[rsp+8+8c]
        m_out.Byte((BYTE)(8 + 8 * c));
        m_out.Bytes("\xF3\x47\x0F\x10\x44\xB8\xFC", 7);  // movss xmm8,[r8+r15*4-4]
        m_out.Bytes("\x45\x0F\xC6\xC0\x00", 5);          // shufps xmm8,xmm8,0
        m_out.SlotForm(0x11, kFirstKeep, m_fixedOffsets[(size_t)c]);  // movups [rbp+slot],xmm8
      }
      m_out.Reach(toNone, m_out.Size());
    }
    m_out.Bytes("\x48\x83\xC4", 3);  // add rsp,frame
    m_out.Byte((BYTE)m_frame);
    m_out.Bytes("\x5D\x31\xC0\xC3", 4);  // pop rbp; xor eax,eax; ret
    for (int at : m_refuseJumps) m_out.Reach(at, m_out.Size());
    m_out.Bytes("\x48\x83\xC4", 3);  // add rsp,frame
    m_out.Byte((BYTE)m_frame);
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
      JumpBack(advance);
      m_out.bytes[(size_t)toOneByOne] = (BYTE)(m_out.Size() - (toOneByOne + 1));
      RoutesOneByOne();
      JumpBack(advance);
    }
    if (m_inputSkip >= 0) {
      // The block is used up (or the host gave no buffers): the channels' slots keep
      // what they hold, and their registers take it from them.
      m_out.Reach(m_inputSkip, m_out.Size());
      for (const auto& [reg, slot] : m_inputReloads) m_out.SlotForm(0x10, kFirstKeep + reg, slot);  // movups
      JumpBack(m_inputBack);
    }
    if (m_wave.at == SIZE_MAX || m_waveMiss < 0) return;
    // Another frequency: the wave as the code chooses it, then into the cache.
    m_out.Reach(m_waveMiss, m_out.Size());
    const Instruction& first = m_list[m_wave.at];
    const Instruction& last = m_list[m_wave.at + kWaveChoiceLength - 1];
    m_out.Copy(m_code + first.start, last.start + last.length - first.start);
    m_out.Bytes("\x44\x0F\x28\xF8", 4);  // movaps xmm15,xmm0
    m_out.Bytes("\x44\x0F\x28\xF7", 4);  // movaps xmm14,xmm7
    JumpBack(m_waveBack);
  }

  // The wave from the cache while the frequency's bits are those it was worked out
  // from. xmm4 and the flags, which the comparison changes, are not read before they
  // are written again; r8 is the rewrites' scratch.
  void WaveFromCache() {
    m_out.Bytes("\x0F\x28\xE0", 3);          // movaps xmm4,xmm0
    m_out.Bytes("\x66\x41\x0F\x76\xE7", 5);  // pcmpeqd xmm4,xmm15
    m_out.Bytes("\x44\x0F\x50\xC4", 4);      // movmskps r8d,xmm4
    m_out.Bytes("\x41\x83\xF8\x0F", 4);      // cmp r8d,15
    m_out.Bytes("\x0F\x85", 2);              // jne (another frequency)
    m_waveMiss = m_out.Size();
    m_out.Dword(0);
    m_out.Bytes("\x41\x0F\x28\xFE", 4);  // movaps xmm7,xmm14
    m_waveBack = m_out.Size();
  }

  // What the loop's body stores at slots: each store's slot, width and instruction,
  // and the host input steps, whose channel stores the loop's head checks. False when
  // the body calls out, changes rbp or the float mode, or stores where the optimiser
  // cannot tell.
  struct BodyStores {
    struct Store {
      int32_t slot;
      int width;
      size_t at;
    };
    std::vector<Store> stores;
    std::vector<size_t> steps;
  };

  bool ScanBody(BodyStores& body) const {
    const size_t end = m_list.size() - kLoopEpilogue;
    for (size_t i = kLoopBodyFrom; i < end; ++i) {
      if (MatchHostStep(m_code, m_list, i) && NoBranchFromOutsideInto(i, i + kHostStepLength)) {
        body.steps.push_back(i);
        i += kHostStepLength - 1;
        continue;
      }
      const Instruction& ins = m_list[i];
      if (ins.kind == Kind::Call || ins.touchesFrame || ins.floatMode) return false;
      if (!ins.writesMemory) continue;
      const int width = ins.hasSlot ? WriteWidth(m_code + ins.start) : 0;
      if (width == 0) return false;
      body.stores.push_back({ins.slot, width, i});
    }
    return true;
  }

  // The first wave choice of the loop's body gets the cache (xmm14 and xmm15) when no
  // store of the body reaches the constants it reads.
  void FindWaveChoice(const BodyStores& body) {
    const size_t end = m_list.size() - kLoopEpilogue;
    WaveChoice wave;
    for (size_t i = kLoopBodyFrom; i < end && wave.at == SIZE_MAX; ++i)
      if (!MatchWaveChoice(m_code, m_list, i, wave) || AnyTargetWithin(i + 1, i + kWaveChoiceLength))
        wave.at = SIZE_MAX;
    if (wave.at == SIZE_MAX) return;
    for (const int32_t c : {wave.one, wave.last, wave.mask})
      for (const BodyStores::Store& store : body.stores)
        if (store.slot < c + 16 && c < store.slot + store.width) return;
    if (!XmmWrittenBeforeRead(wave, 4) || !FlagsWrittenBeforeRead(wave)) return;
    m_wave = wave;
    for (const int32_t c : {wave.one, wave.last, wave.mask}) m_guarded.push_back(c);
  }

  // State that a sample reads before it stores it, for the next sample to read, stays
  // in a register of its own through the whole run (xmm13 down, as many as leave five
  // for the kept values): loaded once at the run's start, copied at each store. Only
  // slots that the body stores whole with one 16-byte store and nothing else reaches.
  void FindCarried(const BodyStores& body) {
    const int room = kKeepCount - kLeastKept - (m_wave.at != SIZE_MAX ? 2 : 0);
    const size_t end = m_list.size() - kLoopEpilogue;
    // The stores by slot: none is wider than 16 bytes, so those that reach a slot lie
    // within 15 bytes below it and 16 above.
    std::vector<BodyStores::Store> bySlot = body.stores;
    std::sort(bySlot.begin(), bySlot.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
    std::unordered_set<int32_t> stored;
    int looked = 0;
    for (size_t i = kLoopBodyFrom; i < end && (int)m_carried.size() < room && looked < kMostLooks; ++i) {
      const Instruction& ins = m_list[i];
      if (ins.kind == Kind::SlotStore) stored.insert(ins.slot);
      if (m_fixedInput && i == m_hostSteps.front()) stored.insert(m_fixedOffsets.begin(), m_fixedOffsets.end());
      if (ins.kind != Kind::SlotRead || stored.count(ins.slot) || CarriedRegister(ins.slot) >= 0) continue;
      ++looked;
      bool whole = false, other = false, copy = false;
      auto it = std::lower_bound(bySlot.begin(), bySlot.end(), ins.slot - 15,
                                 [](const BodyStores::Store& a, int32_t slot) { return a.slot < slot; });
      for (; it != bySlot.end() && it->slot < ins.slot + 16; ++it) {
        if (ins.slot >= it->slot + it->width) continue;
        if (it->slot == ins.slot && m_list[it->at].kind == Kind::SlotStore) {
          whole = true;
          copy = copy || StoresALoadedValue(it->at);
        } else {
          other = true;
        }
      }
      // State that is only a copy of another slot (an edge detector's last input) waits
      // on no arithmetic: its register is better spent on the kept values.
      if (!whole || other || copy) continue;
      m_carried.push_back({ins.slot, kKeepCount - 1 - (m_wave.at != SIZE_MAX ? 2 : 0) - (int)m_carried.size()});
      m_guarded.push_back(ins.slot);
    }
  }

  // Whether the slot store at `store` writes what a plain load put into its register
  // (as far back as the straight code shows).
  bool StoresALoadedValue(size_t store) const {
    const std::string name = "xmm" + std::to_string(m_list[store].xmm);
    std::string text, mnemonic;
    std::vector<std::string_view> operands;
    for (size_t k = store; k-- > kLoopBodyFrom && k + kMostLooks > store;) {
      if (m_backwardTarget[k + 1] || m_forwardTarget[k + 1] || m_list[k].kind == Kind::Branch ||
          m_list[k].kind == Kind::Call)
        return false;
      TextOf(k, text, mnemonic, operands);
      if (operands.empty() || operands[0] != name) continue;
      return m_list[k].kind == Kind::SlotRead && (mnemonic == "movaps" || mnemonic == "movups");
    }
    return false;
  }

  // The host input's channels whose slots nothing in the body reads: no instruction
  // reads within 16 bytes of them, and the body reads memory nowhere but at [rbp+d] and
  // in the built-in tables. Outside the body, the routes may read a slot each sample
  // (unless they all take the output's register: the run's byte at [rsp] is then not
  // 0) and the engine reads the block between runs, under the engine mutex; so each
  // sample stores such a channel only while the routes may read it, and the run's end
  // stores what its last step would have left.
  void FindUnreadChannels() {
    const size_t channels = m_fixedOffsets.size();
    auto near = [](int32_t a, int32_t b) { return a < b + 16 && b < a + 16; };
    std::vector<bool> read(channels, m_outSlot == kNothing || !m_options.forwarding || !m_options.routes);
    for (size_t c = 0; c < channels; ++c)
      if (m_outSlot != kNothing && near(m_fixedOffsets[c], m_outSlot)) read[c] = true;
    const size_t end = m_list.size() - kLoopEpilogue;
    for (size_t i = kLoopBodyFrom; i < end; ++i) {
      if (i == m_hostSteps.front()) {
        i += kHostStepLength - 1;
        continue;
      }
      TableRead table;
      if (m_options.gathers && MatchTableRead(m_code, m_list, i, table) && !AnyTargetWithin(i + 1, i + 15)) {
        for (size_t c = 0; c < channels; ++c)
          if (near(m_fixedOffsets[c], table.index)) read[c] = true;
        i += 14;
        continue;
      }
      const Instruction& ins = m_list[i];
      if (!ins.memory || (ins.writesMemory && ins.hasSlot)) continue;  // the body's stores are plain stores
      for (size_t c = 0; c < channels; ++c)
        if (!ins.hasSlot || near(m_fixedOffsets[c], ins.slot)) read[c] = true;
    }
    for (size_t c = 0; c < channels; ++c) m_deferred[c] = !read[c];
  }

  // The register (counted from xmm8) that carries the slot through the run, or -1.
  int CarriedRegister(int32_t slot) const {
    for (const auto& [carried, reg] : m_carried)
      if (carried == slot) return reg;
    return -1;
  }

  // The listing's text of instruction i, split.
  void TextOf(size_t i, std::string& text, std::string& mnemonic, std::vector<std::string_view>& operands) const {
    int position = m_list[i].start;
    bool failed = false;
    text = DisassembleInstruction(m_code, m_size - 1, &position, &failed).GetString();
    SplitInstruction(text, mnemonic, operands);
  }

  // Whether every way on from the wave choice writes xmm`reg` whole before it reads it,
  // within the straight code up to the sample's end and on from the next sample's
  // start (the tail leaves xmm1-xmm7 as they are) to the wave choice itself.
  bool XmmWrittenBeforeRead(const WaveChoice& wave, int reg) const {
    static const char* const kWholeWrites[] = {"movaps",    "movups",   "movapd", "movupd", "movdqa",
                                               "movdqu",    "cvtps2dq", "cvttps2dq", "cvtdq2ps", "pshufd",
                                               "rcpps",     "rsqrtps",  "sqrtps"};
    const std::string name = "xmm" + std::to_string(reg);
    const size_t end = m_list.size() - kLoopEpilogue;
    std::string text, mnemonic;
    std::vector<std::string_view> operands;
    for (size_t n = 0, i = wave.at + kWaveChoiceLength; n < (size_t)kMostLooks; ++n, ++i) {
      if (i == end) i = kLoopBodyFrom;
      if (i == wave.at) return true;  // it starts with a whole write of xmm4
      if (m_list[i].kind != Kind::Other && m_list[i].kind != Kind::SlotStore && m_list[i].kind != Kind::SlotRead &&
          m_list[i].kind != Kind::IndexRead)
        return false;
      TextOf(i, text, mnemonic, operands);
      const bool names = std::find(operands.begin(), operands.end(), name) != operands.end();
      if (!names) continue;
      const bool whole = std::find(std::begin(kWholeWrites), std::end(kWholeWrites), mnemonic) != std::end(kWholeWrites);
      return whole && operands.size() == 2 && operands[0] == name && operands[1] != name;
    }
    return false;
  }

  // Whether the flags are written whole before anything reads them, within the straight
  // code up to the sample's end (the tail sets them before it reads them).
  bool FlagsWrittenBeforeRead(const WaveChoice& wave) const {
    static const char* const kWriters[] = {"cmp", "test", "add", "sub", "and", "or", "xor", "neg",
                                           "comiss", "ucomiss", "comisd", "ucomisd"};
    static const char* const kReaders[] = {"adc", "sbb", "rcl", "rcr", "pushf", "pushfq", "lahf", "into"};
    const size_t end = m_list.size() - kLoopEpilogue;
    std::string text, mnemonic;
    std::vector<std::string_view> operands;
    for (size_t i = wave.at + kWaveChoiceLength; i < end; ++i) {
      if (i >= wave.at + kWaveChoiceLength + kMostLooks) return false;
      if (m_list[i].kind == Kind::Branch || m_list[i].kind == Kind::Call || m_list[i].kind == Kind::Return)
        return false;
      TextOf(i, text, mnemonic, operands);
      if (std::find(std::begin(kWriters), std::end(kWriters), mnemonic) != std::end(kWriters)) return true;
      if (std::find(std::begin(kReaders), std::end(kReaders), mnemonic) != std::end(kReaders) ||
          mnemonic.rfind("set", 0) == 0 || mnemonic.rfind("cmov", 0) == 0 || mnemonic.rfind("fcmov", 0) == 0)
        return false;
    }
    return true;
  }

  const BYTE* m_code;
  int m_size;
  const std::vector<Instruction>& m_list;
  Options m_options;
  bool m_valid = true;
  bool m_emit = false;
  std::vector<int> m_indexOf;
  std::vector<bool> m_backwardTarget, m_forwardTarget, m_useful;
  std::vector<int> m_newStart;
  std::vector<std::pair<int, int32_t>> m_fixups;
  Emitter m_out;
  // The sample loop: whether the walks write it, where its samples start, the jumps
  // that decline a run, the wave cache and the host input steps its head checks.
  bool m_loop = false;
  int m_loopTop = 0;
  std::vector<int> m_refuseJumps;
  WaveChoice m_wave;
  int m_waveMiss = -1, m_waveBack = -1;
  std::vector<size_t> m_hostSteps;
  std::vector<std::pair<int32_t, int>> m_carried;  // slot, register counted from xmm8
  std::vector<int32_t> m_guarded;                  // slots no host input channel may reach
  bool m_indexInRegister = false;                  // the host input's index in r15
  // The host input's channels at the slots the engine gave (see CHostInputLayout): the
  // loop's frame then holds the block's end at [rsp+4] and the channels' buffers from
  // [rsp+8] (then the routes' targets); the skip of a used-up block goes out of line
  // and comes back reloading the channels' registers.
  const CHostInputLayout* m_layout = nullptr;
  bool m_fixedInput = false;
  std::vector<int32_t> m_fixedOffsets;
  int m_frame = 32;
  int m_targets = 8;  // where in the frame one or two routes' targets go (the run's
                      // first index follows them)
  std::vector<bool> m_deferred;  // by channel: stored per sample only while routes may read it
  int m_inputSkip = -1, m_inputBack = -1;
  std::vector<std::pair<int, int32_t>> m_inputReloads;  // register counted from xmm8, slot
  uint64_t m_r9Table = 0;                          // the table r9 holds here (0: not known)
  int32_t m_outSlot = kNothing;                    // the slot the body stores last
  int m_outRegister = -1;                          // what holds it at the body's end (from xmm8)
};

}  // namespace

bool OptimiseSoundCode(const BYTE* code, int size, int kind, std::vector<BYTE>& out, int* loopEntry,
                       const CHostInputLayout* input) {
  if (!code || size <= 0 || kBuildTarget != kTargetX64 || kind == kSoundCodeAsIs) return false;
  std::vector<Instruction> list;
  if (!Decode(code, size, list)) return false;
  Options options = ReadOptions();
  if (kind != kSoundCodeVoices) options.prologue = false;
  COptimiser optimiser(code, size, list, options);
  if (!optimiser.Valid()) return false;
  optimiser.Walk(false);
  optimiser.Walk(true);
  if (!optimiser.Relocate()) return false;
  out = std::move(optimiser.Output());
  if (loopEntry) *loopEntry = -1;
  if (!loopEntry || kind != kSoundCodeProcess || !options.loop) return true;
  // The sample loop follows the per-sample code, which stays for every other entry.
  COptimiser loop(code, size, list, options, input);
  if (!loop.PrepareLoop()) return true;
  loop.Walk(false);
  loop.Walk(true);
  if (!loop.Relocate()) return true;
  *loopEntry = (int)out.size();
  out.insert(out.end(), loop.Output().begin(), loop.Output().end());
  return true;
}

bool IsSoundCodeOptimiserOn() {
  if (GetRunMode() == RUNMODE_AUTHORING || !g_optimiserOn.load(std::memory_order_relaxed)) return false;
  const char* env = std::getenv("QM_SOUND_OPTIMISER");
  return !(env && (std::strcmp(env, "0") == 0 || std::strcmp(env, "off") == 0));
}

void SetSoundCodeOptimiser(bool on) { g_optimiserOn.store(on, std::memory_order_relaxed); }
