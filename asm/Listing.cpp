/*
 * Turns machine code back into the assembler's text, one instruction at a time. ListMachineCode
 * and DisassembleInstruction each make a fresh CDecoder per instruction, which reads the opcode,
 * finds a mnemonic and an operand form number, and lets Operands consume the ModRM, SIB,
 * displacement and immediate bytes in encoding order. Bytes it can't decode set a failed flag and
 * push the position past the end, which also stops the listing. The tables cover a chosen set of
 * instructions; anything else is rejected.
 */
#include "asm/Listing.h"

#include <cstring>

#include "asm/CAsmOperand.h"
#include "asm/CCompiledCode.h"

namespace {

// Register classes of GetRegisterName.
enum { kByte = 0, k32 = 1, k64 = 2, kXmm = 3, kFpu = 4 };

// Positions are long long so that m_last + 10 can't overflow for code near the int limit. m_last
// is the index of the last byte, not a length.
class CDecoder {
 public:
  CDecoder(const BYTE* code, long long last, long long pos) : m_code(code), m_last(last), m_pos(pos) {}

  CString Instruction();
  long long Position() const { return m_pos; }
  bool Failed() const { return m_failed; }

 private:
  // With m_last 9 and m_pos 6, four bytes are left (6 + 4 - 1 = 9) but five are not. After a
  // failure nothing is left, so later reads stop too.
  bool Left(long long n) const { return !m_failed && m_pos + n - 1 <= m_last; }
  // Peek and Take don't check the end themselves: ask Left first.
  BYTE Peek() const { return m_code[m_pos]; }
  BYTE Take() { return m_code[m_pos++]; }
  // The position lands beyond m_last, so a caller looping while bytes remain ends at once.
  void Fail() {
    m_failed = true;
    m_pos = m_last + 10;
  }

  CString Reject(long long start);
  CString TwoByte(BYTE prefix, long long start);
  CString X87(BYTE first, long long start);
  CString Operands(int form);
  CString ModRM(int cls);
  CString Reg(int cls, int reg) const;
  CString Imm8();
  CString Imm32();
  int W() const { return m_wide ? k64 : k32; }

  const BYTE* m_code;
  long long m_last;
  long long m_pos;
  bool m_failed = false;
  int m_wide = 0;  // a REX.W prefix shows general registers by their 64-bit names
};

// Only k32 is widened, so callers may pass k32 for any general register and leave the REX.W choice
// to this place; byte, xmm and x87 names are unaffected.
CString CDecoder::Reg(int cls, int reg) const {
  if (cls == k32 && m_wide) cls = k64;
  return GetRegisterName(reg, cls);
}

// Goes back to the start of the instruction and dumps at most 5 * 10 = 50 bytes in hex, then fails
// the decoder. After a REX prefix, the inner Instruction call has its own start, so the dump
// begins behind the prefix.
CString CDecoder::Reject(long long start) {
  m_pos = start;
  CString s = "\r\n<-ERROR->\r\n";
  for (int row = 0; row < 5; ++row) {
    for (int i = 0; i < 10 && m_pos <= m_last; ++i) s.AppendFormat("%02x ", m_code[m_pos++]);
    s += "\r\n";
  }
  Fail();
  return s;
}

// Shown unsigned: byte FF is listed as 255.
CString CDecoder::Imm8() {
  if (!Left(1)) {
    Fail();
    return "<-ERROR->";
  }
  return FormatString("%u", (unsigned)Take());
}

// Shown signed. For calls and jumps this is the raw displacement from the end of the instruction,
// not the target's position.
CString CDecoder::Imm32() {
  if (!Left(4)) {
    Fail();
    return "<-ERROR->";
  }
  int32_t v;
  std::memcpy(&v, m_code + m_pos, 4);
  m_pos += 4;
  return FormatString("%d", v);
}

// Decodes a register or a memory operand; cls matters only for a register. Bytes 84 05 10 00 00 00
// give mod 2 and rm 4, so a SIB byte follows: base 5, index 0, scale 0, then displacement 16.
CString CDecoder::ModRM(int cls) {
  if (!Left(1)) {
    Fail();
    return "<-ERROR->";
  }
  const BYTE modrm = Take();
  const int mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return Reg(cls, rm);
  // An rm of 4 in a memory form announces a SIB byte instead of naming a register.
  bool hasSib = rm == 4;
  BYTE sib = 0;
  if (hasSib) {
    if (!Left(1)) {
      Fail();
      return "<-ERROR->";
    }
    sib = Take();
  }
  const int sibBase = sib & 7;
  // The encoder writes mods 0, 2 and 3 only; mod 1 reads no displacement here.
  const bool hasDisp = mod == 2 || (mod == 0 && !hasSib && rm == 5) || (mod == 0 && hasSib && sibBase == 5);
  int32_t disp = 0;
  if (hasDisp) {
    if (!Left(4)) {
      Fail();
      return "<-ERROR->";
    }
    // Copied bytewise because operands in machine code have no alignment.
    std::memcpy(&disp, m_code + m_pos, 4);
    m_pos += 4;
  }
  CAsmOperand op;
  if (hasSib) {
    // With mod 0, base 5 stands for "no base, displacement only", so the operand keeps its default
    // base.
    if (!(mod == 0 && sibBase == 5)) op.m_base = (BYTE)sibBase;
    const int index = (sib >> 3) & 7;
    // Index 4 is the encoding for "no index".
    if (index != 4) op.m_index = (BYTE)index;
    // The two-bit field is passed on as it stands, 0 to 3, not as the factor 1, 2, 4 or 8.
    op.SetScale((BYTE)(sib >> 6));
  } else if (!(mod == 0 && rm == 5)) {
    op.m_base = (BYTE)rm;
  }
  op.m_displacement = disp;
  return op.Format();
}

// Prints the operands of one form and ends the text with a semicolon. The form fixes the operand
// order, the register classes and whether an immediate follows; the numbers must agree with those
// in the opcode tables below.
CString CDecoder::Operands(int form) {
  if (!Left(1)) {
    Fail();
    return "<-ERROR->";
  }
  const int reg = (Peek() >> 3) & 7;  // read before the ModRM byte is consumed
  switch (form) {
    case 0: return Imm32() + ";";
    case 1: return ModRM(k32) + ";";
    case 3: return Reg(W(), reg) + "," + ModRM(k32) + ";";
    case 4: return ModRM(k32) + "," + Reg(W(), reg) + ";";
    case 5: return ModRM(k32) + ",cl;";
    case 6: return "cl," + ModRM(k32) + ";";
    case 7: {
      // ModRM has to run in its own statement: C++ doesn't fix the order in which the two sides of
      // + are evaluated, and Imm8 run first would take the ModRM byte as the immediate.
      CString rm = ModRM(k32);
      return rm + "," + Imm8() + ";";
    }
    case 8: {
      CString rm = ModRM(k32);
      return rm + "," + Imm32() + ";";
    }
    case 10: {
      CString r = Reg(W(), reg), rm = ModRM(k32);
      return r + "," + rm + "," + Imm32() + ";";
    }
    case 11: return Reg(W(), reg) + "," + ModRM(kXmm) + ";";
    // These three print alike; the tables use 12 for register pairs, 14 for loads from memory and
    // 13 where either may occur.
    case 12:
    case 13:
    case 14: return Reg(kXmm, reg) + "," + ModRM(kXmm) + ";";
    case 15:
    case 16: return ModRM(kXmm) + "," + Reg(kXmm, reg) + ";";
    case 17:
    case 18: {
      CString r = Reg(kXmm, reg), rm = ModRM(kXmm);
      return r + "," + rm + "," + Imm8() + ";";
    }
    case 19: {
      CString rm = ModRM(kXmm);
      return rm + "," + Imm8() + ";";
    }
    case 20: return Reg(kXmm, reg) + "," + ModRM(k32) + ";";
    case 21: return ModRM(k32) + "," + Reg(kXmm, reg) + ";";
    case 22: return ModRM(kFpu) + ";";
    case 23: return ModRM(kFpu) + ",st(0);";
    default: return "<-ERROR->";
  }
}

// A negative form marks a text that is already complete, semicolon included.
struct Entry {
  const char* text;
  int form;
};

// 0F xx. The loads (10, 28) show the register first; the stores (11, 29) the memory.
bool TwoByteEntry(BYTE prefix, BYTE op, BYTE modrm, Entry& e) {
  static const char* const kCmov[] = {"cmovo", "cmovno", "cmovb", "cmovae", "cmove", "cmovne", "cmovna", "cmova",
                                      "cmovs", "cmovns", "cmovp", "cmovpo", "cmovl", "cmovnl", "cmovle", "cmovg"};
  // Indexed by the condition in the opcode's low four bits: 0F 84 gives index 4, "je". kCmov is
  // laid out the same way.
  static const char* const kJcc[] = {"jo", "jno", "jc", "jae", "je", "jne", "jbe", "ja",
                                     "js", "jns", "jp", "jnp", "jl", "jge", "jle", "jg"};
  // Starts at opcode 54, so 0F 58 is entry 4, "addps". kPd must keep the same order, since the 66
  // prefix selects it with the same index.
  static const char* const kPs[] = {"andps", "andnps", "orps", "xorps", "addps", "mulps",
                                    "cvtps2pd", "cvtdq2ps", "subps", "minps", "divps", "maxps"};
  static const char* const kPd[] = {"andpd", "andnpd", "orpd", "xorpd", "addpd", "mulpd",
                                    "cvtpd2ps", "cvtps2dq", "subpd", "minpd", "divpd", "maxpd"};
  // Opcodes 12 and 16 without a prefix are different instructions for a register and for a memory
  // operand.
  const bool regForm = (modrm >> 6) == 3;
  auto set = [&](const char* t, int f) {
    e = Entry{t, f};
    return true;
  };
  // The prefix is part of the opcode here: 0F 10 is movups, but with 66 it is movupd, with F2
  // movsd and with F3 movss.
  switch (prefix) {
    case 0:
      if (op >= 0x40 && op <= 0x4F) return set(kCmov[op - 0x40], 3);
      if (op >= 0x80 && op <= 0x8F) return set(kJcc[op - 0x80], 0);
      if (op >= 0x54 && op <= 0x5F) return set(kPs[op - 0x54], 13);
      switch (op) {
        case 0x10: return set("movups", 13);
        case 0x11: return set("movups", 15);
        case 0x12: return regForm ? set("movhlps", 12) : set("movlps", 14);
        case 0x13: return set("movlps", 16);
        case 0x14: return set("unpcklps", 13);
        case 0x15: return set("unpckhps", 13);
        case 0x16: return regForm ? set("movlhps", 12) : set("movhps", 14);
        case 0x17: return set("movhps", 16);
        case 0x28: return set("movaps", 13);
        case 0x29: return set("movaps", 15);
        case 0x2E: return set("ucomiss", 13);
        case 0x2F: return set("comiss", 13);
        case 0x31: return set("rdtsc;", -1);
        case 0x51: return set("sqrtps", 13);
        case 0x53: return set("rcpps", 13);
        case 0xAF: return set("imul", 3);
        case 0xC2: return set("cmpps", 17);
        case 0xC6: return set("shufps", 18);
      }
      return false;
    case 0x66:
      if (op >= 0x54 && op <= 0x5F) return set(kPd[op - 0x54], 13);
      switch (op) {
        case 0x10: return set("movupd", 13);
        case 0x11: return set("movupd", 15);
        case 0x12: return set("movlpd", 14);
        case 0x13: return set("movlpd", 16);
        case 0x16: return set("movhpd", 14);
        case 0x17: return set("movhpd", 16);
        case 0x28: return set("movapd", 13);
        case 0x29: return set("movapd", 15);
        case 0x2E: return set("ucomisd", 13);
        case 0x2F: return set("comisd", 13);
        case 0x51: return set("sqrtpd", 13);
        case 0x66: return set("pcmpgtd", 13);
        case 0x76: return set("pcmpeqd", 13);
        case 0x6E: return set("movd", 20);
        case 0x7E: return set("movd", 21);
        case 0x72:
          // The opcode is shared, and the ModRM reg field picks the shift: in 66 0F 72 D0 05, D0
          // holds reg 2 and rm 0, so it is psrld of register 0 by 5.
          switch ((modrm >> 3) & 7) {
            case 2: return set("psrld", 19);
            case 4: return set("psrad", 19);
            case 6: return set("pslld", 19);
          }
          return false;
        case 0xC2: return set("cmppd", 17);
        case 0xC6: return set("shufpd", 18);
        case 0xD2: return set("psrld", 13);
        case 0xE2: return set("psrad", 13);
        case 0xF2: return set("pslld", 13);
        case 0xDB: return set("pand", 13);
        case 0xDF: return set("pandn", 13);
        case 0xEB: return set("por", 13);
        case 0xEF: return set("pxor", 13);
        case 0xE6: return set("cvttpd2dq", 13);
        case 0xF4: return set("pmuludq", 13);
        case 0xFA: return set("psubd", 13);
        case 0xFE: return set("paddd", 13);
      }
      return false;
    case 0xF2:
      switch (op) {
        case 0x10: return set("movsd", 13);
        case 0x11: return set("movsd", 15);
        case 0x2A: return set("cvtsi2sd", 20);
        case 0x2C: return set("cvttsd2si", 11);
        case 0x2D: return set("cvtsd2si", 11);
        case 0x5A: return set("cvtsd2ss", 13);
        case 0xE6: return set("cvtpd2dq", 13);
      }
      return false;
    case 0xF3:
      switch (op) {
        case 0x10: return set("movss", 13);
        case 0x11: return set("movss", 15);
        case 0x2A: return set("cvtsi2ss", 20);
        case 0x2C: return set("cvttss2si", 11);
        case 0x2D: return set("cvtss2si", 11);
        case 0x5A: return set("cvtss2sd", 13);
        case 0x5B: return set("cvttps2dq", 13);
        case 0xE6: return set("cvtdq2pd", 13);
      }
      return false;
  }
  return false;
}

CString CDecoder::TwoByte(BYTE prefix, long long start) {
  // The escape byte is consumed; the opcode byte follows.
  if (!Left(1)) return Reject(start);
  const BYTE op = Take();
  // Only peeked, as Operands consumes it. At the end of the code 0 stands in and Operands then
  // reports the error; for the conditional jumps this is really a displacement byte, which their
  // lookup ignores.
  const BYTE modrm = Left(1) ? Peek() : 0;
  Entry e;
  if (!TwoByteEntry(prefix, op, modrm, e)) return Reject(start);
  if (e.form < 0) return e.text;
  return CString(e.text) + " " + Operands(e.form);
}

// Decodes D8 to DF. Second bytes that are whole instructions are matched first; the rest are
// looked up by the reg field, where a null slot leads to Reject.
CString CDecoder::X87(BYTE first, long long start) {
  if (!Left(1)) return Reject(start);
  const BYTE b = Peek();
  const int n = (b >> 3) & 7;
  const bool reg = b >= 0xC0;
  // Consumes the second byte, which these instructions use up entirely; withForm leaves it for
  // ModRM to read.
  auto fixed = [&](const char* t) {
    Take();
    return CString(t);
  };
  auto withForm = [&](const char* t, int form) { return CString(t) + " " + Operands(form); };
  switch (first) {
    case 0xD8: {
      static const char* const k[] = {"fadd", "fmul", nullptr, nullptr, "fsub", "fsubr", "fdiv", "fdivr"};
      if (k[n]) return withForm(k[n], 22);
      break;
    }
    case 0xD9: {
      // The exchange with st(1) is listed without an operand, the other seven with theirs.
      if (b == 0xC9) return fixed("fxch;");
      if (b == 0xC8 || (b >= 0xCA && b <= 0xCF)) return withForm("fxch", 22);
      switch (b) {
        case 0xE8: return fixed("fld1;");
        case 0xE9: return fixed("fldl2t;");
        case 0xEA: return fixed("fldl2e;");
        case 0xEB: return fixed("fldpi;");
        case 0xEC: return fixed("fldlg2;");
        case 0xED: return fixed("fldln2;");
        case 0xEE: return fixed("fldz;");
        case 0xF0: return fixed("f2xm1;");
        case 0xF1: return fixed("fyl2x;");
        case 0xF2: return fixed("fptan;");
        case 0xF4: return fixed("fxtract;");
        case 0xF5: return fixed("fprem1;");
        case 0xF8: return fixed("fprem;");
        case 0xF9: return fixed("fyl2xp1;");
        case 0xFA: return fixed("fsqrt;");
        case 0xFB: return fixed("fsincos;");
        case 0xFC: return fixed("frndint;");
        case 0xFD: return fixed("fscale;");
        case 0xFE: return fixed("fsin;");
        case 0xFF: return fixed("fcos;");
      }
      static const char* const k[] = {"fld", nullptr, "fst", "fstp", nullptr, nullptr, nullptr, nullptr};
      if (k[n]) return withForm(k[n], 22);
      break;
    }
    case 0xDA: {
      static const char* const k[] = {"fiadd", "fimul", nullptr, nullptr, "fisub", "fisubr", "fidiv", "fidivr"};
      if (k[n]) return withForm(k[n], 22);
      break;
    }
    case 0xDB: {
      if (b >= 0xF0 && b <= 0xF7) return withForm("fcomi", 22);
      if (b >= 0xE8 && b <= 0xEF) return withForm("fucomi", 22);
      static const char* const k[] = {"fild", "fisttp", "fist", "fistp", nullptr, nullptr, nullptr, nullptr};
      if (k[n]) return withForm(k[n], 22);
      break;
    }
    case 0xDC: {
      // The register forms need their own table: they write to st(n), and the plain and reversed
      // subtract and divide swap places. Reg field 4 is fsubr here but dfsub for memory. The
      // leading "d" marks a 64-bit memory operand.
      if (reg) {
        static const char* const k[] = {"fadd", "fmul", nullptr, nullptr, "fsubr", "fsub", "fdivr", "fdiv"};
        if (k[n]) return withForm(k[n], 23);
      }
      static const char* const k[] = {"dfadd", "dfmul", nullptr, nullptr, "dfsub", "dfsubr", "dfdiv", "dfdivr"};
      if (k[n]) return withForm(k[n], 22);
      break;
    }
    case 0xDD: {
      // Tested before the table, whose reg fields 2 and 3 would otherwise name these register
      // forms as 64-bit stores.
      if (b >= 0xD0 && b <= 0xD7) return withForm("fst", 22);
      if (b >= 0xD8 && b <= 0xDF) return withForm("fstp", 22);
      static const char* const k[] = {"dfld", nullptr, "dfst", "dfstp", nullptr, nullptr, nullptr, nullptr};
      if (k[n]) return withForm(k[n], 22);
      break;
    }
    case 0xDE: {
      // The usual st(1) forms get the bare mnemonic; other registers are listed with both operands
      // by the table below.
      switch (b) {
        case 0xC1: return fixed("faddp;");
        case 0xC9: return fixed("fmulp;");
        case 0xE1: return fixed("fsubrp;");
        case 0xE9: return fixed("fsubp;");
        case 0xF1: return fixed("fdivrp;");
        case 0xF9: return fixed("fdivp;");
      }
      if (reg) {
        static const char* const k[] = {"faddp", "fmulp", nullptr, nullptr, "fsubrp", "fsubp", "fdivrp", "fdivp"};
        if (k[n]) return withForm(k[n], 23);
      }
      break;
    }
    case 0xDF:
      if (b >= 0xF0 && b <= 0xF7) return withForm("fcomip", 22);
      if (b >= 0xE8 && b <= 0xEF) return withForm("fucomip", 22);
      break;
  }
  return Reject(start);
}

// Decodes one instruction at m_pos, which must not lie past m_last because the opcode is taken
// unchecked.
CString CDecoder::Instruction() {
  const long long start = m_pos;
  const BYTE op = Take();
  auto withForm = [&](const char* t, int form) { return CString(t) + " " + Operands(form); };
  // Opcodes that choose their mnemonic by the ModRM reg field need that byte.
  auto regField = [&](int& n) {
    if (!Left(1)) return false;
    n = (Peek() >> 3) & 7;
    return true;
  };
  int n = 0;
  if (op >= 0x48 && op <= 0x4F) {
    if (!Left(1)) return Reject(start);
    // The prefix holds for one instruction: the rest is decoded by a nested call with m_wide set,
    // then the old value returns.
    const int saved = m_wide;
    m_wide = 1;
    CString text = Instruction();
    m_wide = saved;
    return text;
  }
  if (op >= 0x50 && op <= 0x5F) {
    // In the x86-64 build the processor pushes and pops 64-bit registers.
    const int cls = kBuildTarget == kTargetX64 ? k64 : W();
    return CString(op < 0x58 ? "push " : "pop ") + GetRegisterName(op & 7, cls) + ";";
  }
  if (op >= 0xB8 && op <= 0xBF) {
    CString s = "mov " + GetRegisterName(op & 7, k64) + ",";
    if (!Left(8)) {
      // Fails without Reject, so the listing keeps the mnemonic and register read so far instead
      // of a byte dump.
      Fail();
      return s + "<-ERROR->;";
    }
    long long v;
    std::memcpy(&v, m_code + m_pos, 8);
    m_pos += 8;
    return s + FormatString("%lld", v) + ";";
  }
  if (op >= 0xD8 && op <= 0xDF) return X87(op, start);
  switch (op) {
    // The paired opcodes differ in direction: 01 writes to the ModRM operand (form 4), 03 to the
    // reg field's register (form 3).
    case 0x01: return withForm("add", 4);
    case 0x09: return withForm("or", 4);
    case 0x21: return withForm("and", 4);
    case 0x29: return withForm("sub", 4);
    case 0x31: return withForm("xor", 4);
    case 0x39: return withForm("cmp", 4);
    case 0x03: return withForm("add", 3);
    case 0x0B: return withForm("or", 3);
    case 0x23: return withForm("and", 3);
    case 0x2B: return withForm("sub", 3);
    case 0x33: return withForm("xor", 3);
    case 0x3B: return withForm("cmp", 3);
    case 0x63: return withForm("movsxd", 3);
    case 0x68: return withForm("push", 0);
    case 0x69: return withForm("imul", 10);
    case 0x81: {
      static const char* const k[] = {"add", "or", nullptr, nullptr, "and", "sub", "xor", "cmp"};
      // regField comes first so that a missing ModRM byte never indexes the table. In 81 EC 20 00
      // 00 00, EC holds reg 5 and rm 4: a sub of 32 from register 4.
      if (regField(n) && k[n]) return withForm(k[n], 8);
      break;
    }
    case 0x85: return withForm("test", 4);
    case 0x87: return withForm("xchg", 3);
    case 0x88: return withForm("mov", 5);
    case 0x89: return withForm("mov", 4);
    case 0x8A: return withForm("mov", 6);
    case 0x8B: return withForm("mov", 3);
    case 0x8F:
      if (regField(n) && n == 0) return withForm("pop", 1);
      break;
    case 0x99: return "cdq;";
    case 0xC1: {
      static const char* const k[] = {nullptr, nullptr, nullptr, nullptr, "shl", "shr", nullptr, "sar"};
      if (regField(n) && k[n]) return withForm(k[n], 7);
      break;
    }
    case 0xC3: return "ret;";
    case 0xC7:
      if (regField(n) && n == 0) return withForm("mov", 8);
      break;
    case 0xD3: {
      static const char* const k[] = {nullptr, nullptr, nullptr, nullptr, "shl", "shr", nullptr, "sar"};
      if (regField(n) && k[n]) return withForm(k[n], 5);
      break;
    }
    case 0xE8: return withForm("call", 0);
    case 0xE9: return withForm("jmp", 0);
    case 0xF7:
      if (!regField(n)) break;
      // Of this group only test carries an immediate, hence form 8 instead of 1.
      if (n == 0) return withForm("test", 8);
      if (n == 4) return withForm("mul", 1);
      if (n == 5) return withForm("imul", 1);
      if (n == 7) return withForm("idiv", 1);
      break;
    case 0xFF: {
      static const char* const k[] = {"inc", "dec", "call", nullptr, "jmp", nullptr, "push", nullptr};
      if (regField(n) && k[n]) return withForm(k[n], 1);
      break;
    }
    case 0x0F: return TwoByte(0, start);
    case 0x66:
    case 0xF2:
    case 0xF3:
      // These prefixes are accepted only in front of 0F; otherwise the instruction is rejected
      // from its prefix on.
      if (Left(1) && Peek() == 0x0F) {
        Take();
        return TwoByte(op, start);
      }
      break;
  }
  return Reject(start);
}

}  // namespace

// The index in last is inclusive, and *position must lie between 0 and last on entry. It is moved
// to the next instruction, or to last + 10 on failure. A null failed pointer is allowed.
CString DisassembleInstruction(const BYTE* code, int last, int* position, bool* failed) {
  CDecoder d(code, last, *position);
  CString text = d.Instruction();
  *position = (int)d.Position();
  if (failed) *failed = d.Failed();
  return text;
}

// Lists up to maxCount instructions starting at or after firstOffset. For 55 48 8B EA C3 with
// firstOffset 1 and maxCount 1, the push is skipped, the three-byte mov is shown, and the last
// line reports 1 more machine code.
CString ListMachineCode(const BYTE* code, int length, int firstOffset, int maxCount) {
  CString result;
  const long long last = (long long)length - 1;
  long long cursor = 0;
  long long limit = maxCount;
  for (long long handled = 0; handled < limit; ++handled) {
    // Also covers a length of 0, where last is -1 and the result stays empty.
    if (cursor > last) return result;
    const long long start = cursor;
    CDecoder d(code, last, cursor);
    CString text = d.Instruction();
    cursor = d.Position();
    // Checked before the offset test, so a decoding error ahead of firstOffset still shows.
    if (d.Failed()) {
      result += text;
      result += "\r\n";
    } else if (start < firstOffset) {
      // Instruction lengths vary, so the only way to find a boundary at firstOffset is to decode
      // from the beginning.
      ++limit;  // decoded to stay in step, neither shown nor counted
    } else {
      CString bytes;
      for (long long i = start; i < cursor; ++i) bytes.AppendFormat(" %02x", code[i]);
      result.AppendFormat("%-30s\t//%s\r\n", text.GetString(), bytes.GetString());
    }
  }
  // Counts bytes, not instructions. After a failure the cursor is past last, so no remainder is
  // reported.
  if (cursor <= last) result.AppendFormat("// there are %d more machine codes\r\n", (int)(last - cursor + 1));
  return result;
}
