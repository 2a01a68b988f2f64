// The optimiser's view of joined sound code: its instructions as the decoder finds them,
// the patterns the rewrites recognise, what the registers xmm8-xmm15 hold during a walk,
// and the emitter that writes the new code. Used inside asm/ only.
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

namespace qm::assembler::optimiser {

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
  // Set by FoldBlockSwaps: an xchg of rbp and rdx that the new code leaves out, and a
  // read between two of them that goes through rdx instead of rbp.
  bool dropped = false;
  bool throughRdx = false;
};

inline int32_t Read32(const BYTE* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The 64-bit immediate of mov r64,imm64.
inline uint64_t Immediate64(const BYTE* code, const Instruction& ins) {
  uint64_t v;
  std::memcpy(&v, code + ins.start + 2, 8);
  return v;
}

// Whether the instruction is `length` bytes long and starts with the bytes `head`.
inline bool HeadIs(const BYTE* code, const Instruction& ins, std::initializer_list<BYTE> head, int length) {
  return ins.length == length && std::equal(head.begin(), head.end(), code + ins.start);
}
// Whether the instruction is exactly the bytes.
inline bool BytesAre(const BYTE* code, const Instruction& ins, std::initializer_list<BYTE> bytes) {
  return HeadIs(code, ins, bytes, (int)bytes.size());
}

// Whether a listed operand names one of the registers (whole names: "dl", not the
// "dl" of another word).
bool NamesOneOf(std::string_view operand, std::initializer_list<const char*> registers);

// Whether the listed instruction uses general registers without naming them (string
// forms, multiplies and divides, and the like).
bool UsesImplicitly(const std::string& mnemonic, const std::vector<std::string_view>& operands);

// The listing's text of an instruction as its mnemonic and operands.
void SplitInstruction(const std::string& text, std::string& mnemonic, std::vector<std::string_view>& operands);

// The joined code as a list of instructions; false when it holds anything the
// optimiser does not follow.
bool Decode(const BYTE* code, int size, std::vector<Instruction>& list);

// A poly section's end point reads each voice block with rbp on it: xchg rbp,rdx;
// SSE reads of [rbp+d] and register-only SSE arithmetic; xchg rbp,rdx. The same reads
// through rdx leave rbp on the data block and both registers as the second xchg
// leaves them, three micro-operations less per xchg; and the values kept for the
// data block stay standing. Marks such pairs (nothing may jump into them) in the list:
// the xchgs are dropped, the reads go through rdx and name no slot of the data block.
void FoldBlockSwaps(const BYTE* code, int size, std::vector<Instruction>& list);

// A built-in table read per lane: push rcx; mov rcx,table; four times
// mov eax,[rbp+index+4k]; fld dword [rcx+rax*4]; fstp dword [rbp+dest+4k]; pop rcx.
// The tables hold ordinary numbers, which the x87 load and store keep bit for bit.
struct TableRead {
  int32_t index = 0;
  int32_t dest = 0;
};

constexpr size_t kTableReadLength = 15;  // its instructions

bool MatchTableRead(const BYTE* code, const std::vector<Instruction>& list, size_t i, TableRead& read);

// The host input's sample into the four lanes of its channel's slot: fld dword
// [rdx+rbx*4]; mov rdx,offsets; mov edx,[rdx+rcx*4]; fst dword [rbp+rdx+4k] for k = 0
// to 2; fstp dword [rbp+rdx+12]. The next component reads the slot as one 16-byte
// value, which four 4-byte stores cannot forward to; one 16-byte store can. The x87
// load and store keep every float bit for bit but a signalling NaN, which they quiet:
// only such an input comes through the rewrite with other bits (still a NaN).
constexpr int kHostInputLength = 7;

bool MatchHostInput(const BYTE* code, const std::vector<Instruction>& list, size_t i);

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

bool MatchHostStep(const BYTE* code, const std::vector<Instruction>& list, size_t i);

// A poly section's end point calls the section's code through the pointer it keeps:
// mov rsi,code; mov rsi,[rsi]; cmp rsi,0; jz; cmp ebx,0; jle; mov rdx,[rdi]; call rsi
// (i is the call). That code runs the voice processes on their own blocks: it writes
// none of the main data block, the host input's state or the run's frame, and leaves
// r12-r15 as the entry routine needs them; like any call, it may change xmm8-xmm15
// and r8-r11.
bool MatchVoicesCall(const BYTE* code, const std::vector<Instruction>& list, size_t i);

// mov rax,address; movaps or movups [rax],xmm0-7 (i is the mov): a 16-byte store at a
// fixed address, which is returned in `address`.
bool MatchAbsoluteStore(const BYTE* code, const std::vector<Instruction>& list, size_t i, uint64_t& address);

// How many bytes a store of the common forms writes at its memory operand; 0 for any
// other form.
int WriteWidth(const BYTE* b);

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

bool MatchWaveChoice(const BYTE* code, const std::vector<Instruction>& list, size_t i, WaveChoice& wave);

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
// The fewest instructions of a block that keeps its inputs in the voice block: its
// test takes about as many.
constexpr int kLeastHeld = 12;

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
  // movss xmm,dword [r9+index*4] for a general register `index`.
  void LoadLaneAt(int to, int index) {
    Byte(0xF3);
    Byte((BYTE)(0x41 | (to >= 8 ? 4 : 0) | (index >= 8 ? 2 : 0)));
    Byte(0x0F);
    Byte(0x10);
    Byte((BYTE)(0x04 | (to & 7) << 3));
    Byte((BYTE)(0x81 | (index & 7) << 3));
  }
  // The four lanes of xmm `from` as 32-bit values, zero-extended, in r10, r8, r11 and
  // rax (lane 0 to 3), through `scratch` for the upper two: two moves to general
  // registers instead of four.
  void LaneIndices(int from, int scratch) {
    Byte(0x66);  // movq r8,xmm
    Byte((BYTE)(0x49 | (from >= 8 ? 4 : 0)));
    Byte(0x0F);
    Byte(0x7E);
    Byte((BYTE)(0xC0 | (from & 7) << 3));
    RegReg(0x66, 0x70, scratch, from);  // pshufd scratch,from,0xEE: lanes 2 and 3 below
    Byte(0xEE);
    Byte(0x66);  // movq rax,scratch
    Byte((BYTE)(0x48 | (scratch >= 8 ? 4 : 0)));
    Byte(0x0F);
    Byte(0x7E);
    Byte((BYTE)(0xC0 | (scratch & 7) << 3));
    Bytes("\x45\x89\xC2", 3);  // mov r10d,r8d (lane 0)
    Bytes("\x49\xC1\xE8\x20", 4);  // shr r8,32 (lane 1)
    Bytes("\x41\x89\xC3", 3);  // mov r11d,eax (lane 2)
    Bytes("\x48\xC1\xE8\x20", 4);  // shr rax,32 (lane 3)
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
  bool swaps = true;        // a poly end point's reads of a voice block through rdx (see FoldBlockSwaps)
  bool across = true;       // the sample loop takes a poly section's call and stores at fixed addresses
  bool joins = true;        // a kept value loaded on the way falling through to a label (see LoadForJoin)
  bool storedIndex = true;  // a gather's lanes from the register its index was stored from, and
                            // no store that a gather overwrites (see OverwrittenByGather)
  bool sharedLanes = true;  // a gather right after one through the same register takes its lane indices
  bool held = true;         // poly voice code: a skipped block's key in the voice block (see FindHeldUpdate)
  bool headerWave = true;   // poly voice code: a wave from a header frequency without its bits' test
  bool frame = true;        // poly voice code: its loop's frame lighter (see FoldVoiceFrame)
  bool calls = true;        // the sample loop: a poly section's call from what the run keeps (see FindVoicesCalls)
  bool saves = true;        // the sample loop: no saves of rdx and rsi around a poly section's call (see FindCallSaves)
  bool index = true;        // the sample loop: the host input's index stored at the run's end (see FindIndexReaders)
  bool shuffles = true;     // a register's copy and its shuffle as one pshufd (see CopyShuffle)
  bool blocks = true;       // poly voice code: each block into rbp alone (see FindBlockLoad)
  bool counter = true;      // poly voice code: the block's counter in one instruction (see FindCounterLoad)
  bool direct = true;       // the sample loop: a bridge's store from the kept register (see StoreFromKept)
  bool broadcast = true;    // the sample loop: no shuffle of a host input channel's value (see BroadcastShuffle)
  bool voiceWave = false;   // poly voice code: the wave cache in the voice block (see VoiceWaveFromCache)
};

}  // namespace qm::assembler::optimiser
