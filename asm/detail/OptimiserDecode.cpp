// The decoding pass of the sound code optimiser: the joined code as a list of
// instructions with their memory effects, and the patterns the rewrites take.
#include "asm/detail/OptimiserCode.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>

#include "asm/Listing.h"

namespace qm::assembler::optimiser {

namespace {

// Takes a data-block slot from the listing's text. "[rbp+128]" is 9 characters, so the 3 between
// the plus sign and the bracket are parsed as 128, and a bare "[rbp]" is slot 0. Anything else
// after the plus sign, as in "[rbp+rax*4]", leaves strtol short of the end and gives false with
// `slot` untouched.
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

// Reading rbp as an operand counts the same as changing it, so push rbp and mov rbp,rdx both mark
// the frame as touched.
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
  // cmpps and shufps carry an immediate byte after the displacement. Decode needs to know this
  // because it checks the exact length, one byte more for these two.
  imm8 = op == 0xC2 || op == 0xC6;
  switch (prefix) {
    case 0:
      // 0x5A is left out of the range because cvtps2pd reads only 8 bytes of its source.
      return op == 0x28 || op == 0x10 || op == 0x14 || op == 0x15 || op == 0x51 || op == 0x53 ||
             (op >= 0x54 && op <= 0x59) || (op >= 0x5B && op <= 0x5F) || op == 0xC2 || op == 0xC6;
    case 0x66:
      return op == 0x28 || op == 0x10 || op == 0x14 || op == 0x15 || op == 0x51 || (op >= 0x54 && op <= 0x59) ||
             (op >= 0x5B && op <= 0x5F) || op == 0xDB || op == 0xDF || op == 0xEB || op == 0xEF || op == 0xFE ||
             op == 0xFA || op == 0xF4 || op == 0x66 || op == 0x76 || op == 0xC2 || op == 0xC6;
    // With F3 most arithmetic opcodes become scalar and read 4 bytes. cvttps2dq (0x5B) still reads
    // all 16, so it is the one taken here.
    case 0xF3: return op == 0x5B;
    default: return false;
  }
}


// Whether instruction n is `length` bytes long and begins with `head`.
bool HasHead(const BYTE* code, const std::vector<Instruction>& list, size_t n, std::initializer_list<BYTE> head,
             int length) {
  return list[n].length == length && std::equal(head.begin(), head.end(), code + list[n].start);
}

}  // namespace

// Finds a register as a whole word inside an operand, so "rcx" is found in "[rax+rcx*4]" while
// "ax" is not found in "rax". A match inside a longer name does not end the search: it goes on one
// character further.
bool NamesOneOf(std::string_view operand, std::initializer_list<const char*> registers) {
  for (const char* r : registers) {
    for (size_t at = operand.find(r); at != std::string_view::npos; at = operand.find(r, at + 1)) {
      const bool before = at == 0 || !std::isalnum((unsigned char)operand[at - 1]);
      const size_t after = at + std::strlen(r);
      if (before && (after == operand.size() || !std::isalnum((unsigned char)operand[after]))) return true;
    }
  }
  return false;
}

// Instructions that use general registers without naming them.
constexpr const char* kImplicit[] = {
    "cdq",   "cwd",   "cqo",   "cbw",   "cwde",  "cdqe",   "mul",   "div",   "imul",      "idiv",
    "lodsb", "lodsw", "lodsd", "lodsq", "stosb", "stosw",  "stosd", "stosq", "scasb",     "scasw",
    "scasd", "scasq", "cmpsb", "cmpsw", "cmpsq", "movsb",  "movsw", "movsq", "cmpxchg",   "cmpxchg8b",
    "xlat",  "xlatb", "cpuid", "rdtsc", "rdtscp", "lahf", "sahf",  "in",    "out",       "enter",
    "leave", "syscall"};

// SplitInstruction cuts at the first space, so "rep movsb" arrives as mnemonic "rep" with "movsb"
// as an operand. The prefix test therefore covers repe and repne as well.
bool UsesImplicitly(const std::string& mnemonic, const std::vector<std::string_view>& operands) {
  for (const char* implicit : kImplicit)
    if (mnemonic == implicit) return true;
  // The string forms, and movsd and cmpsd without operands (theirs, not SSE's).
  return mnemonic.rfind("rep", 0) == 0 || ((mnemonic == "movsd" || mnemonic == "cmpsd") && operands.empty());
}

// The listing's text of an instruction as its mnemonic and operands.
void SplitInstruction(const std::string& text, std::string& mnemonic, std::vector<std::string_view>& operands) {
  // "mov eax,[rbp+16];" becomes "mov" with "eax" and "[rbp+16]", and "ret;" becomes "ret" with no
  // operands. The operands are views into `text`, so the string must outlive them; a temporary
  // must not be passed.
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

// Walks the code from front to back and appends one Instruction for each one decoded. The first
// instruction that the passes could not follow ends the walk with false, and `list` then holds
// just the part before it, so it is of use only after true.
bool Decode(const BYTE* code, int size, std::vector<Instruction>& list) {
  int position = 0;
  while (position < size) {
    Instruction ins;
    ins.start = position;
    bool failed = false;
    const std::string text(DisassembleInstruction(code, size - 1, &position, &failed).GetString());
    // An instruction that does not advance would keep the loop running for ever, and one that ends
    // past `size` would take in bytes that are not code.
    if (failed || position <= ins.start || position > size) return false;
    ins.length = position - ins.start;
    const BYTE* b = code + ins.start;
    // A REX prefix other than the bare 64-bit operand size (0x48) reaches xmm8-xmm15 or
    // r8-r15, or the byte registers it renames: not ours to touch, since the rewrites
    // keep values in xmm8-xmm15 and use r8-r11 as scratch.
    const int rexAt = (b[0] == 0x66 || b[0] == 0xF2 || b[0] == 0xF3) && ins.length > 1 ? 1 : 0;
    // For example 48 8B EA (mov rbp,rdx) passes, while 41 53 (push r11) refuses the whole code.
    // After a 66, F2 or F3 prefix the REX byte is the second one, hence rexAt.
    if ((b[rexAt] & 0xF0) == 0x40 && b[rexAt] != 0x48) return false;

    std::string mnemonic;
    std::vector<std::string_view> operands;
    SplitInstruction(text, mnemonic, operands);
    // The index matters as well as the presence: in the listing's order operand 0 is the
    // destination, so `memory` equal to 0 suggests a store and 1 a load.
    int memory = -1;
    for (size_t i = 0; i < operands.size(); ++i)
      if (operands[i].find('[') != std::string_view::npos) memory = (int)i;
    if (memory >= 0) ins.hasSlot = SlotOperand(operands[(size_t)memory], ins.slot);
    ins.touchesFrame = NamesFrame(mnemonic, operands);

    // The memory operand as a destination.
    static const char* const kX87Stores[] = {"fst", "fstp", "dfst", "dfstp", "fist", "fistp", "fisttp"};
    const bool x87Store = std::find(std::begin(kX87Stores), std::end(kX87Stores), mnemonic) != std::end(kX87Stores);
    // These name memory first but only read it. A reader that is not listed, such as mul with a
    // memory operand, counts as a write, which errs on the careful side: FindHeaderWave, for one,
    // gives up on a store it cannot place.
    const bool readOnlyFirst = mnemonic == "cmp" || mnemonic == "test" || mnemonic == "push" ||
                               mnemonic.rfind("ucomis", 0) == 0 || mnemonic.rfind("comis", 0) == 0 ||
                               (b[0] >= 0xD8 && b[0] <= 0xDF && !x87Store);
    if (memory >= 0) ins.writesMemory = (memory == 0 && !readOnlyFirst) || mnemonic == "xchg" || x87Store;
    // The string instructions write through rdi without a written operand.
    static const char* const kStringStores[] = {"rep", "repe", "repne", "repz", "repnz", "stosb", "stosw",
                                                "stosd", "stosq", "movsb", "movsw", "movsq"};
    // A repeat prefix counts as a store whichever string instruction follows it, so repe cmpsb is
    // marked too although it just compares.
    if (std::find(std::begin(kStringStores), std::end(kStringStores), mnemonic) != std::end(kStringStores) ||
        (mnemonic == "movsd" && operands.empty()))
      ins.writesMemory = true;
    // These reload MXCSR, which holds the rounding and denormal modes, so the same SSE arithmetic
    // can give other results after them.
    ins.floatMode = mnemonic == "ldmxcsr" || mnemonic == "fxrstor" || mnemonic == "xrstor";
    // Compared as prefixes, so "lods" covers each operand size. The test for no operands keeps out
    // movss, movsx and the SSE movsd, which also begin with "movs".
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
      // Short jumps with an 8-bit displacement are refused here too, so a Branch in the list has
      // its 32-bit displacement in its last four bytes, where the target is read from.
      if (!direct) return false;
      ins.kind = Kind::Branch;
      // The displacement counts from the end of the jump: a 5-byte jmp at 100 with displacement 20
      // goes to 125. A target equal to `size`, just past the last instruction, is allowed.
      ins.target = ins.start + ins.length + Read32(b + ins.length - 4);
      if (ins.target < 0 || ins.target > size) return false;
    }
    // An indirect call such as call rsi (FF D6) passes and keeps Kind::Call; MatchVoicesCall looks
    // for that one.
    if (b[0] == 0xE8) {
      // A call relative to this buffer would have been copied from elsewhere.
      return false;
    }

    // The forms the rewrites use, recognised by their bytes.
    int p = 0;
    BYTE prefix = 0;
    if (b[0] == 0x66 || b[0] == 0xF3 || b[0] == 0xF2) prefix = b[p++];
    // `p` is now at the opcode. A REX byte is not skipped, so an instruction with one stays
    // Kind::Other here. The length test makes sure that an opcode and a ModRM byte follow.
    const bool twoByte = ins.length > p + 2 && b[p] == 0x0F;
    if (twoByte && ins.hasSlot && memory >= 0) {
      const BYTE op = b[p + 1], modrm = b[p + 2];
      // The mask drops the register bits, which are read apart: 0x85 is xmm0 and 0xBD is xmm7. The
      // form with an 8-bit displacement does not match and stays Kind::Other, though its slot and
      // memory flags are set all the same.
      const bool slotForm = (modrm & 0xC7) == 0x85;  // mod 2, rm rbp: [rbp+disp32]
      bool imm8 = false;
      // Whole-vector stores only: movaps, movups and their double forms. With F3 or F2, opcode
      // 0x11 is movss or movsd, which writes part of the slot and so must not pass for a
      // SlotStore. The 7 bytes are 0F, opcode, ModRM and the 4-byte displacement.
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
    // mov eax,[rbp+disp32]. Users of this kind, such as MatchTableRead, read the displacement at
    // byte 2 without checking the form again.
    if (ins.length == 6 && b[0] == 0x8B && b[1] == 0x85) ins.kind = Kind::IndexRead;
    list.push_back(ins);
  }
  return true;
}

namespace {

// xchg rbp,rdx in either operand order.
bool IsBlockSwap(const BYTE* code, const Instruction& ins) {
  const BYTE* b = code + ins.start;
  return ins.length == 3 && b[0] == 0x48 && b[1] == 0x87 && (b[2] == 0xEA || b[2] == 0xD5);
}

// Register-only SSE arithmetic (no memory, no general register), which the swap
// leaves alone.
bool XmmOnly(const BYTE* code, int size, const Instruction& ins) {
  // The list keeps no text, so the instruction is disassembled again. One general register among
  // the operands is enough to refuse, since it might be rbp or rdx. An immediate as second
  // operand, as in pslld xmm1,4, is refused as well.
  if (ins.memory || ins.touchesFrame || ins.kind != Kind::Other) return false;
  int position = ins.start;
  bool failed = false;
  const std::string text(DisassembleInstruction(code, size - 1, &position, &failed).GetString());
  std::string mnemonic;
  std::vector<std::string_view> operands;
  SplitInstruction(text, mnemonic, operands);
  if (failed || operands.empty()) return false;
  for (size_t k = 0; k < operands.size(); ++k) {
    const std::string_view op = operands[k];
    const bool xmm = op.size() == 4 && op.substr(0, 3) == "xmm" && op[3] >= '0' && op[3] <= '7';
    // An imm8 (cmpps, shufps) may follow the registers.
    const bool imm = k == 2 && !op.empty() && op.find_first_not_of("0123456789abcdefxh") == std::string_view::npos;
    if (!xmm && !imm) return false;
  }
  return true;
}

}  // namespace

// Between two swaps rbp holds what rdx held before, so a read of [rbp+16] there is a read of
// [rdx+16] without the swaps. The second swap puts both registers back, so the pair can go once
// the reads between are marked to address through rdx.
void FoldBlockSwaps(const BYTE* code, int size, std::vector<Instruction>& list) {
  constexpr size_t kMostBetween = 8;
  // A branch landing between the swaps or on the second one would arrive counting on a swap that
  // is gone. Landing on the first is harmless, as both then run or both are left out.
  std::vector<bool> target(list.size() + 1, false);
  for (const Instruction& ins : list)
    if (ins.kind == Kind::Branch)
      for (size_t n = 0; n < list.size(); ++n)
        if (list[n].start == ins.target) target[n] = true;
  for (size_t i = 0; i < list.size(); ++i) {
    if (!IsBlockSwap(code, list[i])) continue;
    size_t j = i + 1, reads = 0;
    for (; j < list.size() && j <= i + kMostBetween + 1 && !IsBlockSwap(code, list[j]); ++j) {
      if (target[j]) break;
      if (list[j].kind == Kind::SlotRead) {
        ++reads;
        continue;
      }
      if (!XmmOnly(code, size, list[j])) break;
    }
    // A pair around no slot read is left as it is. After a failure the search goes on at the next
    // instruction, so the swap that closed this attempt may still open another pair.
    if (j >= list.size() || !IsBlockSwap(code, list[j]) || target[j] || reads == 0) continue;
    // The swaps stay in the list, marked as dropped, so that the indices of the other instructions
    // hold. Without them rbp no longer changes, so the frame flag goes too.
    for (const size_t at : {i, j}) {
      list[at].dropped = true;
      list[at].touchesFrame = false;
    }
    // These slots belong to the block in rdx. Leaving hasSlot set would let them be taken for
    // slots of the block in rbp with the same offset.
    for (size_t k = i + 1; k < j; ++k) {
      if (list[k].kind != Kind::SlotRead) continue;
      list[k].kind = Kind::Other;
      list[k].hasSlot = false;
      list[k].throughRdx = true;
    }
    // Goes on after the closing swap, so that it is not taken for the opening of another pair.
    i = j;
  }
}

// Matches 15 instructions: push rcx; mov rcx,table; four times mov eax,[rbp+index], fld dword
// [rcx+rax*4] and fstp dword [rbp+dest]; pop rcx. That is a table lookup for each of four lanes.
// `read` may be partly filled when the result is false.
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
    // Taking 4 bytes off for each lane brings all four back to the vector's start: index
    // displacements 64, 68, 72 and 76 each give 64. A lane that gives another start is out of
    // order or from another vector.
    const int32_t index = Read32(mov + 2) - 4 * k, dest = Read32(fstp + 2) - 4 * k;
    if (k == 0) {
      read.index = index;
      read.dest = dest;
    } else if (index != read.index || dest != read.dest) {
      return false;
    }
  }
  // With the index vector at 64, a destination of 64 or 80 is accepted. One of 72 is refused: the
  // first lane's store would overwrite the third lane's index before the code reads it.
  if (list[i + 14].length != 1 || bytes(i + 14)[0] != 0x59) return false;
  // Lanes read one after another: the destination is the index vector itself or
  // apart from it, so reading every index first changes nothing.
  return read.dest == read.index || read.dest >= read.index + 16 || read.index >= read.dest + 16;
}

// One sample of one channel: fld dword [rdx+rbx*4] loads it, edx then becomes the channel's offset
// from a table indexed by rcx, and the value goes to the four lanes at [rbp+rdx]. The first three
// stores are fst, which keeps the value on the x87 stack, and the last is fstp, which pops it.
bool MatchHostInput(const BYTE* code, const std::vector<Instruction>& list, size_t i) {
  if (i + kHostInputLength > list.size()) return false;
  auto is = [&](size_t n, std::initializer_list<BYTE> head, int length) { return HasHead(code, list, n, head, length); };
  return is(i, {0xD9, 0x04, 0x9A}, 3) && is(i + 1, {0x48, 0xBA}, 10) && is(i + 2, {0x8B, 0x14, 0x8A}, 3) &&
         is(i + 3, {0xD9, 0x94, 0x15, 0, 0, 0, 0}, 7) && is(i + 4, {0xD9, 0x94, 0x15, 4, 0, 0, 0}, 7) &&
         is(i + 5, {0xD9, 0x94, 0x15, 8, 0, 0, 0}, 7) && is(i + 6, {0xD9, 0x9C, 0x15, 12, 0, 0, 0}, 7);
}

// The step leaves early if the buffer pointer is null or the index in ebx has reached its end.
// Otherwise it counts ecx down over the channels, loads each one's buffer into rdx for the sample
// copy, and at the end stores the index plus one.
bool MatchHostStep(const BYTE* code, const std::vector<Instruction>& list, size_t i) {
  if (i + kHostStepLength > list.size()) return false;
  // Each instruction's place, length and first bytes (up to an address or a displacement).
  struct Head {
    // `count` may be larger than the number of bytes written out, as the rest of the array is
    // zero. Place 2 lists 3 bytes but compares 7, so its cmp rax must have an immediate of 0.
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
  // The step may be the last thing in the list; the place after it is then the end of the code,
  // which has no entry of its own.
  auto startOf = [&](size_t n) { return n < list.size() ? list[n].start : list.back().start + list.back().length; };
  auto goesTo = [&](int from, int to) { return list[i + (size_t)from].target == startOf(i + (size_t)to); };
  // The table stops short of the jumps' displacements and skips places 18 to 24, so the sample
  // copy and the four targets are checked here. Without the targets, code with the same
  // instructions but another flow would match.
  return MatchHostInput(code, list, i + kStepSample) && goesTo(kStepBuffersCheck, kHostStepLength) &&
         goesTo(kStepLastCheck, kStepComplete) && goesTo(kStepChannelsDone, kStepDone) &&
         goesTo(kStepJumpNext, kStepNext);
}

// `i` is the call rsi itself and the match looks back from it: mov rsi,imm64 and mov rsi,[rsi]
// seven and six places before, mov rdx,[rdi] right before. The four instructions between are not
// compared.
bool MatchVoicesCall(const BYTE* code, const std::vector<Instruction>& list, size_t i) {
  if (i < 7 || i >= list.size()) return false;
  auto is = [&](size_t n, std::initializer_list<BYTE> head, int length) { return HasHead(code, list, n, head, length); };
  return is(i, {0xFF, 0xD6}, 2) && is(i - 7, {0x48, 0xBE}, 10) && is(i - 6, {0x48, 0x8B, 0x36}, 3) &&
         is(i - 1, {0x48, 0x8B, 0x17}, 3);
}

// mov rax,imm64 followed by movaps or movups [rax],xmm. The ModRM mask leaves the xmm register
// open but demands plain [rax] without displacement, so the immediate is the exact address of the
// 16 bytes written.
bool MatchAbsoluteStore(const BYTE* code, const std::vector<Instruction>& list, size_t i, uint64_t& address) {
  if (i + 1 >= list.size() || !HasHead(code, list, i, {0x48, 0xB8}, 10)) return false;
  const BYTE* b = code + list[i + 1].start;
  if (list[i + 1].length != 3 || b[0] != 0x0F || (b[1] != 0x29 && b[1] != 0x11) || (b[2] & 0xC7) != 0x00) return false;
  std::memcpy(&address, code + list[i].start + 2, 8);
  return true;
}

// Bytes written by a store, or 0 for a form not known here, which a caller must not take for an
// empty write. Whether the operand is memory is not checked: mov eax,ecx (89 C8) gives 4 too, so
// the answer holds just for instructions that write memory.
int WriteWidth(const BYTE* b) {
  int p = 0;
  const BYTE prefix = b[0] == 0x66 || b[0] == 0xF3 || b[0] == 0xF2 ? b[p++] : 0;
  const bool wide = b[p] == 0x48;
  if (wide) ++p;
  const BYTE op = b[p], reg = (BYTE)((b[p + 1] >> 3) & 7);
  if (op == 0x0F && (b[p + 1] == 0x29 || b[p + 1] == 0x11))
    return prefix == 0xF3 ? 4 : prefix == 0xF2 ? 8 : 16;  // movaps/movups, movss, movsd
  // A 66 prefix makes 0x89 and 0xC7 write 2 bytes, so the widths below would be wrong for them.
  if (prefix) return 0;
  if (op == 0xD9 && (reg == 2 || reg == 3)) return 4;   // fst, fstp dword
  if (op == 0xDD && (reg == 2 || reg == 3)) return 8;   // fst, fstp qword
  if (op == 0xDB && (reg == 2 || reg == 3)) return 4;   // fist, fistp dword
  if (op == 0x89) return wide ? 8 : 4;                  // mov from a general register
  if (op == 0xC7 && reg == 0) return wide ? 8 : 4;      // mov of an immediate
  return 0;
}

// The six instructions work out xmm7 = (int(min(one / xmm0, last)) & mask) << shift in each lane.
// With 1 in `one`, 0.3 in xmm0 and 10 in `last`, the quotient 3.33 is cut to 3; with 0 in xmm0 it
// is infinite and the minimum gives 10. LoopHead writes the same steps for its cache, so the two
// must stay alike.
bool MatchWaveChoice(const BYTE* code, const std::vector<Instruction>& list, size_t i, WaveChoice& wave) {
  if (i + kWaveChoiceLength > list.size()) return false;
  auto is = [&](size_t n, std::initializer_list<BYTE> head, int length) { return HasHead(code, list, n, head, length); };
  if (!is(i, {0x0F, 0x28, 0xA5}, 7) || !is(i + 1, {0x0F, 0x5E, 0xE0}, 3) || !is(i + 2, {0x0F, 0x5D, 0xA5}, 7) ||
      !is(i + 3, {0xF3, 0x0F, 0x5B, 0xFC}, 4) || !is(i + 4, {0x66, 0x0F, 0xDB, 0xBD}, 8) ||
      !is(i + 5, {0x66, 0x0F, 0x72, 0xF7}, 5))
    return false;
  // Filled in only after the whole match, so a failed try leaves `wave` as it was. The
  // displacements start at byte 3, or at byte 4 in pand because of its 66 prefix; the shift count
  // is the last byte of pslld.
  wave.at = i;
  wave.one = Read32(code + list[i].start + 3);
  wave.last = Read32(code + list[i + 2].start + 3);
  wave.mask = Read32(code + list[i + 4].start + 4);
  wave.shift = code[list[i + 5].start + 4];
  return true;
}

}  // namespace qm::assembler::optimiser
