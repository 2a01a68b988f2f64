// The encoder's bytes, as a table of (text, target, bytes of the main stage buffer).
#include <gtest/gtest.h>

#include <cstring>

#include "asm/CVar.h"
#include "asm/tests/asm_helpers.h"
#include "platform/log.h"

namespace {

using qm::test::Compile;
using qm::test::Hex;

// Compiles short assembler texts for target 1 or 2 and compares the machine code they give with
// expected bytes, written as hex text. The table drives the first test, where a text and a target
// settle the bytes on their own. The later tests cover code that is finished after compiling:
// variable displacements are filled in by BindVariable and symbol fields by PatchSymbol, so the
// order there is compile, check m_error, bind or patch, then read the bytes. Sections in the text
// also matter, because statements of a section for the other target leave neither bytes nor
// fix-ups.
struct Row {
  const char* text;
  // Read as a bit mask: bit 1 asks for a run with target 1, bit 2 for a run with target 2.
  int target;  // 1 x86, 2 x86-64, 3 the same bytes for both
  // Compared as text, so a new row needs upper-case digit pairs with one space between them and
  // none at the end.
  const char* bytes;
};

// To read a row, split the byte after the opcode into mod, reg and rm. In "81 C0" it is 3, 0, 0: a
// register operand, operation 0 (add), eax; the four bytes after it are the immediate, lowest byte
// first. Operand direction differs by mnemonic: "add eax, ecx" is 01 C8 with ecx in reg, but "mov
// eax, ecx" is 8B C1 with eax in reg. A text whose bytes depend on the target has two rows, as
// "add rax, 1" does: only target 2 gets the 48 prefix.
const Row kRows[] = {
    // Arithmetic: the 32-bit immediate form always; two registers take the r/m opcode.
    {"add eax, 5;", 3, "81 C0 05 00 00 00"},
    {"add eax, ecx;", 3, "01 C8"},
    {"add [ebx], ecx;", 3, "01 0B"},
    {"add ecx, [ebx];", 3, "03 0B"},
    {"and edx, ebx;", 3, "21 DA"},
    {"or esi, [eax];", 3, "0B 30"},
    {"xor eax, eax;", 3, "31 C0"},
    {"sub esp, 16;", 3, "81 EC 10 00 00 00"},
    {"cmp eax, -1;", 3, "81 F8 FF FF FF FF"},
    {"cmp ecx, edx;", 3, "39 D1"},
    {"and eax, 0xFFFFFFFF;", 3, "81 E0 FF FF FF FF"},
    {"add rax, 1;", 1, "81 C0 01 00 00 00"},
    {"add rax, rcx;", 2, "48 01 C8"},
    {"sub rsp, [rbx];", 2, "48 2B 23"},
    {"cmp [rbx], rax;", 2, "48 39 03"},
    {"add rax, 1;", 2, "48 81 C0 01 00 00 00"},
    // Memory operands: ModRM, SIB and 32-bit displacements only.
    {"mov eax, [eax];", 3, "8B 00"},
    {"mov eax, [ebp];", 3, "8B 85 00 00 00 00"},
    {"mov eax, [esp];", 3, "8B 04 24"},
    {"mov eax, [esp+8];", 3, "8B 84 24 08 00 00 00"},
    {"mov eax, [eax+ecx*4];", 3, "8B 04 88"},
    {"mov eax, [ecx*4];", 3, "8B 04 8D 00 00 00 00"},
    {"mov eax, [ebx+ecx*4+16];", 3, "8B 84 8B 10 00 00 00"},
    {"mov eax, [4*ecx+ebx];", 3, "8B 04 8B"},
    {"mov eax, [16+ebx+ecx];", 3, "8B 84 0B 10 00 00 00"},
    {"mov eax, [ecx+4*ebx];", 3, "8B 04 99"},
    {"mov eax, [0x10+eax];", 3, "8B 80 10 00 00 00"},
    {"mov eax, [eax-16];", 3, "8B 80 F0 FF FF FF"},
    {"mov eax, [ebp+ecx*0x8];", 3, "8B 84 CD 00 00 00 00"},
    {"mov eax, [100];", 3, "8B 05 64 00 00 00"},
    {"mov eax, [ebx+16 byte];", 3, "8B 83 10 00 00 00"},
    {"mov eax, [rbp+rcx*2+4];", 3, "8B 84 4D 04 00 00 00"},
    {"mov eax, [0xFFFFFFFF];", 3, "8B 05 FF FF FF 7F"},
    // mov forms.
    {"mov eax, 5;", 3, "C7 C0 05 00 00 00"},
    {"mov rax, 5;", 1, "C7 C0 05 00 00 00"},
    {"mov rbp,rdx;", 1, "8B EA"},
    {"mov rbp,rdx;", 2, "48 8B EA"},
    {"mov eax, ecx;", 3, "8B C1"},
    {"mov [ebx], ecx;", 3, "89 0B"},
    {"mov [rsi], rdi;", 2, "48 89 3E"},
    {"mov rax, 0x12345678;", 2, "48 B8 78 56 34 12 00 00 00 00"},
    {"mov rcx, -2;", 2, "48 B9 FE FF FF FF FF FF FF FF"},
    {"mov rdx, 81985529216486895;", 2, "48 BA EF CD AB 89 67 45 23 01"},
    {"mov cl, eax;", 3, "8A C8"},
    {"mov cl, esp;", 3, "8A CC"},
    {"mov cl, [ebx];", 3, "8A 0B"},
    {"mov [ebx], cl;", 3, "88 0B"},
    {"mov eax, true;", 3, "C7 C0 FF FF FF FF"},
    {"mov eax, false;", 3, "C7 C0 00 00 00 00"},
    // Other general-purpose forms.
    {"test eax, 1;", 3, "F7 C0 01 00 00 00"},
    {"test [ecx], edx;", 3, "85 11"},
    {"xchg eax, ebx;", 3, "87 C3"},
    {"xchg [eax], ebx;", 3, "87 18"},
    {"xchg rax, rbx;", 3, "48 87 C3"},
    {"movsxd eax, ecx;", 3, "63 C1"},
    {"movsxd rax, [ebx];", 3, "48 63 03"},
    {"inc ecx;", 3, "FF C1"},
    {"dec [eax];", 3, "FF 08"},
    {"mul ebx;", 3, "F7 E3"},
    {"idiv ecx;", 3, "F7 F9"},
    {"imul ebx;", 3, "F7 EB"},
    {"imul eax, 10;", 3, "69 C0 0A 00 00 00"},
    {"imul eax, ebx;", 3, "0F AF C3"},
    {"imul eax, ebx, 10;", 3, "69 C3 0A 00 00 00"},
    {"shl eax, 3;", 3, "C1 E0 03"},
    {"sal eax, 3;", 3, "C1 E0 03"},
    {"shr edx, 0x1F;", 3, "C1 EA 1F"},
    {"sar [eax], 1;", 3, "C1 38 01"},
    {"shl eax, cl;", 3, "D3 E0"},
    {"sar ebx, cl;", 3, "D3 FB"},
    {"push ebp;", 3, "55"},
    {"push rbp;", 3, "55"},
    {"pop rbp;", 3, "5D"},
    {"push 1000;", 3, "68 E8 03 00 00"},
    {"push [eax];", 3, "FF 30"},
    {"pop [ebx+4];", 3, "8F 83 04 00 00 00"},
    {"call 0;", 3, "E8 00 00 00 00"},
    {"call eax;", 3, "FF D0"},
    {"call rax;", 3, "FF D0"},
    {"jmp ecx;", 3, "FF E1"},
    {"jmp 16;", 3, "E9 10 00 00 00"},
    {"jz 16;", 3, "0F 84 10 00 00 00"},
    {"jnle 0;", 3, "0F 8F 00 00 00 00"},
    {"cmovge eax, ebx;", 3, "0F 4D C3"},
    {"cmovpo ecx, [eax];", 3, "0F 4B 08"},
    {"cdq;", 3, "99"},
    {"rdtsc;", 3, "0F 31"},
    {"ret;", 3, "C3"},
    // SSE.
    {"movaps xmm1, xmm2;", 3, "0F 28 CA"},
    {"movaps [eax], xmm1;", 3, "0F 29 08"},
    {"movaps xmm0, [eax];", 3, "0F 28 00"},
    {"movapd xmm3, [esp+16];", 3, "66 0F 28 9C 24 10 00 00 00"},
    {"movups [ecx], xmm7;", 3, "0F 11 39"},
    {"movss xmm0, xmm1;", 3, "F3 0F 10 C1"},
    {"movsd xmm0, xmm1;", 3, "F2 0F 10 C1"},
    {"movsd [eax], xmm0;", 3, "F2 0F 11 00"},
    {"movlps xmm1, [eax];", 3, "0F 12 08"},
    {"movhps [eax], xmm1;", 3, "0F 17 08"},
    {"movlpd [eax], xmm2;", 3, "66 0F 13 10"},
    {"movhpd xmm2, [eax];", 3, "66 0F 16 10"},
    {"movhlps xmm0, xmm1;", 3, "0F 12 C1"},
    {"movlhps xmm0, xmm1;", 3, "0F 16 C1"},
    {"movd xmm0, eax;", 3, "66 0F 6E C0"},
    {"movd [ebx], xmm1;", 3, "66 0F 7E 0B"},
    {"addps xmm0, xmm1;", 3, "0F 58 C1"},
    {"mulpd xmm2, [ebx];", 3, "66 0F 59 13"},
    {"cvtdq2pd xmm0, xmm1;", 3, "F3 0F E6 C1"},
    {"cvttps2dq xmm0, xmm1;", 3, "F3 0F 5B C1"},
    {"pxor xmm5, xmm5;", 3, "66 0F EF ED"},
    {"cmpltps xmm0, xmm1;", 3, "0F C2 C1 01"},
    {"cmpltps xmm0, xmm1; cmpeqps xmm0, xmm1;", 3, "0F C2 C1 01 0F C2 C1 00"},
    {"cmpgtps xmm0, xmm1;", 3, "0F C2 C1 06"},
    {"cmpnleps xmm0, xmm1;", 3, "0F C2 C1 06"},
    {"cmpgtepd xmm2, xmm3;", 3, "66 0F C2 D3 05"},
    {"cmpps xmm0, [eax], 4;", 3, "0F C2 00 04"},
    {"cmppd xmm1, xmm2, 0x7;", 3, "66 0F C2 CA 07"},
    {"shufps xmm0, xmm1, 136;", 3, "0F C6 C1 88"},
    {"shufpd xmm0, xmm1, 0x1;", 3, "66 0F C6 C1 01"},
    {"pslld xmm3, 4;", 3, "66 0F 72 F3 04"},
    {"psrad xmm1, 31;", 3, "66 0F 72 E1 1F"},
    {"psrld xmm1, xmm2;", 3, "66 0F D2 CA"},
    {"cvtsi2ss xmm0, eax;", 3, "F3 0F 2A C0"},
    {"cvtsi2sd xmm1, [eax];", 3, "F2 0F 2A 08"},
    {"cvttss2si eax, xmm0;", 3, "F3 0F 2C C0"},
    {"cvtsd2si ecx, [eax];", 3, "F2 0F 2D 08"},
    // x87.
    {"fld st(2);", 3, "D9 C2"},
    {"fld st ( 3 );", 3, "D9 C3"},
    {"fadd;", 3, "DE C1"},
    {"faddp;", 3, "DE C1"},
    {"fadd st(2);", 3, "D8 C2"},
    {"fadd st(0), st(2);", 3, "D8 C2"},
    {"fadd st(2), st(0);", 3, "DC C2"},
    {"fsub st(2), st(0);", 3, "DC EA"},
    {"fdivr st(0), st(1);", 3, "D8 F9"},
    {"fsubrp st(3), st(0);", 3, "DE E3"},
    {"dfadd st(1);", 3, "D8 C1"},
    {"dfadd [eax];", 3, "DC 00"},
    {"dfld [eax];", 3, "DD 00"},
    {"fld [eax];", 3, "D9 00"},
    {"fstp [eax];", 3, "D9 18"},
    {"dfstp [eax];", 3, "DD 18"},
    {"fstp st(1);", 3, "DD D9"},
    {"fxch;", 3, "D9 C9"},
    {"fxch st(3);", 3, "D9 CB"},
    {"fcomi st(1);", 3, "DB F1"},
    {"fucomip st(1);", 3, "DF E9"},
    {"fild [eax];", 3, "DB 00"},
    {"fisttp [eax];", 3, "DB 08"},
    {"fistp [eax];", 3, "DB 18"},
    {"fsincos;", 3, "D9 FB"},
    {"fld1;", 3, "D9 E8"},
};

// Runs each row once for every target in its mask, so a row marked 3 compiles twice and must give
// identical bytes both times. The checks are EXPECTs, so one wrong row does not hide the rows
// after it.
TEST(Encoder, BytesByTextAndTarget) {
  for (const Row& r : kRows) {
    for (int target : {1, 2}) {
      // A row marked 2 gives 2 & 1 = 0 and is skipped for target 1; a row marked 3 passes for
      // both.
      if (!(r.target & target)) continue;
      // The rows share the same check lines, so the trace is what tells which text and target
      // failed.
      SCOPED_TRACE(testing::Message() << "'" << r.text << "' target " << target);
      auto code = Compile(r.text, target);
      EXPECT_EQ(code->m_error, 0);
      EXPECT_EQ(Hex(*code), r.bytes);
    }
  }
}

// issue 11: kept on purpose, stored code may rely on them.
TEST(Encoder, DeliberateQuirksStayAsTheyAre) {
  // fcomi with two registers takes the popping encoding.
  EXPECT_EQ(Hex(*Compile("fcomi st(0), st(1);", 1)), "DF F1");
  // DF E9 is also what the table expects for "fucomip st(1)", so the two texts cannot be told
  // apart by their bytes. With one operand, "fcomi st(1)" keeps the form that does not pop, DB F1.
  EXPECT_EQ(Hex(*Compile("fucomi st(0), st(1);", 1)), "DF E9");
  // "cl" with an immediate is no byte move: it names a variable.
  auto c = Compile("mov cl, 5;", 1);
  // C7 85 is a 32-bit store to [ebp+disp32]: mod 2, reg 0, rm 5. The first four zero bytes are the
  // displacement of a variable that is not bound yet, and 05 00 00 00 is the value.
  EXPECT_EQ(Hex(*c), "C7 85 00 00 00 00 05 00 00 00");
  ASSERT_NE(c->FindVariable("cl"), nullptr);
  // The text declares nothing, so using the name is enough to make the variable, and it comes out
  // as a float although an integer is stored in it.
  EXPECT_NE(dynamic_cast<CVarFloat*>(c->FindVariable("cl")), nullptr);
  // The 64-bit forms of xchg and movsxd carry REX.W in 32-bit code too (read there as
  // dec eax + the instruction), and movsxd r32 is ARPL in 32-bit code.
  EXPECT_EQ(Hex(*Compile("xchg rax, rbx;", 1)), "48 87 C3");
  EXPECT_EQ(Hex(*Compile("movsxd rax, ecx;", 1)), "48 63 C1");
  EXPECT_EQ(Hex(*Compile("movsxd eax, ecx;", 1)), "63 C1");
}

// The number in brackets counts elements, not bytes, unless "byte" follows it. Bound at 1000, f[2]
// of a float gives 1000 + 2 * 4 = 1008, d[2] of a double gives 1000 + 2 * 8 = 1016, f[2 byte]
// gives 1002, and f[-1] gives 996. The scaled offset must survive until binding, which adds the
// variable's position to it.
TEST(Encoder, NamedOperandsScaleDisplacementsByElement) {
  struct NamedRow {
    const char* text;
    const char* var;
    int expectedDword;  // after binding the variable at 1000
  } rows[] = {
      {"float f; movss xmm0, f[2];", "f", 1008},
      {"double d; movsd xmm0, d[2];", "d", 1016},
      {"float f; movss xmm0, f[2 byte];", "f", 1002},
      {"float f[4]; movaps xmm0, f[-1];", "f", 996},
      {"int n; mov eax, n;", "n", 1000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto c = Compile(r.text, 1);
    ASSERT_EQ(c->m_error, 0);
    c->BindVariable(r.var, 1000);
    // None of these instructions has an immediate, so the displacement is the last four bytes of
    // the stage whatever the length of the opcode. A row that ends in an immediate would need
    // another way to find it.
    const int size = c->GetStageSize(1);
    int32_t v;
    // Copied with memcpy because the displacement can start at an unaligned address.
    std::memcpy(&v, c->GetStageData(1) + size - 4, 4);
    EXPECT_EQ(v, r.expectedDword);
  }
  // A built-in name that is no variable yet scales by 4; its variable comes later.
  auto c = Compile("movsd xmm0, _DPI[1];", 1);
  // The variable can be bound although the text never declared it. The expected value is 100 + 1 *
  // 4 = 104: the scale stays 4 even though movsd moves eight bytes.
  c->BindVariable("_DPI", 100);
  int32_t v;
  // The displacement follows F2 0F 10 and one ModRM byte, so it starts at offset 4.
  std::memcpy(&v, c->GetStageData(1) + 4, 4);
  EXPECT_EQ(v, 104);
  // Header names are offsets, not variables.
  EXPECT_EQ(Hex(*Compile("mov eax, _SAMPLE_POS_OFFSET;", 1)), "8B 85 30 10 00 00");
  // With an index register the base is ebp all the same.
  EXPECT_EQ(Hex(*Compile("float v[8]; movaps xmm0, v[ecx*4+2];", 1)), "0F 28 84 8D 00 00 00 00");
}

// A declared variable is a place in memory at [ebp+disp32], so push must take FF with reg 6 (ModRM
// B5) and pop 8F with reg 0 (ModRM 85). The immediate push, opcode 68, would push the variable's
// position instead of its value; that form is right for a __const symbol, as the next test shows.
// Both targets give the same bytes, with no REX prefix.
TEST(Encoder, PushAndPopOfNamedOperandsTakeTheMemoryForm) {
  for (int target : {1, 2}) {
    EXPECT_EQ(Hex(*Compile("float x; push x;", target)), "FF B5 00 00 00 00");
    EXPECT_EQ(Hex(*Compile("float x; pop x;", target)), "8F 85 00 00 00 00");
  }
}

// A symbol's field holds just the constant part until PatchSymbol adds the address. The three uses
// here start as 0, 8 and 4 and become 0x1000, 0x1008 and 0x1004 after one call, which therefore
// has to reach every use of the name. The constant may stand before or after the symbol.
TEST(Encoder, SymbolsInImmediatesAndAddresses) {
  auto c = Compile("__const p_buffer; mov eax, [ecx*4+p_buffer]; push p_buffer+8; mov eax, 4+p_buffer;", 1);
  ASSERT_EQ(c->m_error, 0);
  EXPECT_EQ(Hex(*c), "8B 04 8D 00 00 00 00 68 08 00 00 00 C7 C0 04 00 00 00");
  // One fix-up for each use, not one for each symbol.
  ASSERT_EQ(c->m_fixups.size(), 3u);
  c->PatchSymbol("p_buffer", 0x1000);
  EXPECT_EQ(Hex(*c), "8B 04 8D 00 10 00 00 68 08 10 00 00 C7 C0 04 10 00 00");
  // The 64-bit move takes a symbol in every section, as a 64-bit fix-up.
  auto w = Compile("__const p; mov rax, p-8;", 2);
  ASSERT_EQ(w->m_error, 0);
  // An ASSERT, because the lines below index the first fix-up.
  ASSERT_EQ(w->m_fixups.size(), 1u);
  EXPECT_EQ(w->m_fixups[0].is64, 1);
  EXPECT_EQ(w->m_fixups[0].addend, -8);
  w->PatchSymbol("p", 0x2000);
  // 0x2000 - 8 = 0x1FF8, stored lowest byte first over all eight bytes of the field.
  EXPECT_EQ(Hex(*w), "48 B8 F8 1F 00 00 00 00 00 00");
}

// issue 10: 32-bit symbol fields hold only the low half of a 64-bit address, so code
// for the x86-64 target must never get one.
TEST(Encoder, SymbolFieldsMatchTheTarget) {
  // Five statements use a symbol, but the two between "x86_32;" and "x86;" belong to the 32-bit
  // section. For target 2 they leave no fix-up, so the three that remain are the moves to rax, rcx
  // and rdx, each with a 64-bit field.
  const char* text =
      "__const p; mov rax, p; mov rcx, sine+8; x86_32; mov eax, [sine+ecx*4]; push p; x86; mov rdx, dsine;";
  auto wide = Compile(text, 2);
  ASSERT_EQ(wide->m_error, 0);
  ASSERT_EQ(wide->m_fixups.size(), 3u);
  for (const CodeFixup& f : wide->m_fixups) EXPECT_EQ(f.is64, 1) << f.symbol.GetString();
  auto narrow = Compile("__const p; mov eax, [sine+ecx*4]; push p; call p+4;", 1);
  ASSERT_EQ(narrow->m_error, 0);
  ASSERT_EQ(narrow->m_fixups.size(), 3u);
  for (const CodeFixup& f : narrow->m_fixups) EXPECT_EQ(f.is64, 0) << f.symbol.GetString();
  // Fix-ups are kept in code order, so the third one belongs to "call p+4".
  EXPECT_EQ(narrow->m_fixups[2].addend, 4);
}

}  // namespace
