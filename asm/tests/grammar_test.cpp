// Which texts the assembler language accepts, for each target.
#include <gtest/gtest.h>

#include "asm/tests/asm_helpers.h"
#include "platform/log.h"

namespace {

using qm::test::Compile;

// Compiles each text of a table for both targets and checks whether it is accepted, through
// m_error and the one error line in the log. The values are bits that match the target numbers 1
// and 2, so Valid is both together and a row's mask can be tested against the current target. The
// second test goes past acceptance and checks what sections for one target emit, declare and leave
// as fix-ups.
enum : int { Invalid = 0, ValidX86 = 1, ValidX64 = 2, Valid = 3 };

struct Row {
  const char* text;
  int valid;             // the targets it is valid for
  // Also needed for a row valid on just one target, since the other target reports the error.
  const char* nearText;  // the rest of the text that an invalid text reports (null: valid on both targets)
};

// The reported rest starts at the statement that failed, not at the bad operand, and runs to the
// end of the text: "mov eax, 1;\n  and rax, rbx;\nret;" reports "and rax, rbx;\nret;", without the
// spaces before it. Several rows come in pairs that mark a limit. As an immediate, 4294967295 is
// refused because decimal must fit a signed 32-bit value, while 0xFFFFFFFF is taken as a bit
// pattern.
const Row kRows[] = {
    {"mov eax, 5;", Valid, nullptr},
    {"mov rax, 5;", Valid, nullptr},
    {"and rax, rbx;", Invalid, "and rax, rbx;"},
    {"mov eax, 1;\n  and rax, rbx;\nret;", Invalid, "and rax, rbx;\nret;"},
    {"x86_64; mov rax, rbx;", Valid, nullptr},
    {"x86_64; mov rax, ;", Invalid, "mov rax, ;"},
    {"x86_32; mov eax, [sine+ecx*4];", Valid, nullptr},
    {"mov eax, [ebx+ecx*4+16];", Valid, nullptr},
    {"mov eax, [4*ecx+ebx];", Valid, nullptr},
    {"mov eax, [16+ebx+ecx];", Valid, nullptr},
    {"mov eax, [ecx+4*ebx];", Valid, nullptr},
    {"mov eax, [ecx*4+ebx+ecx];", Invalid, "mov eax, [ecx*4+ebx+ecx];"},
    {"mov eax, [eax+0x10];", Invalid, "mov eax, [eax+0x10];"},
    {"mov eax, [0x10+eax];", Valid, nullptr},
    {"mov eax, [rsp];", Invalid, "mov eax, [rsp];"},
    {"mov eax, [esp*2];", Invalid, "mov eax, [esp*2];"},
    {"mov eax, [esp];", Valid, nullptr},
    {"mov eax, [eax+esp];", Invalid, "mov eax, [eax+esp];"},
    {"mov eax, [eax + 16];", Invalid, "mov eax, [eax + 16];"},
    {"mov eax, [sine+ecx*4];", ValidX86, "mov eax, [sine+ecx*4];"},
    {"mov eax, sine;", ValidX86, "mov eax, sine;"},
    {"mov rax, 0x112233445;", Invalid, "mov rax, 0x112233445;"},
    {"mov rax, 4600387192;", ValidX64, "mov rax, 4600387192;"},
    {"mov rax, sine;", Valid, nullptr},
    {"mov eax, 4294967295;", Invalid, "mov eax, 4294967295;"},
    {"mov eax, -2147483648;", Valid, nullptr},
    {"mov eax, 0xFFFFFFFF;", Valid, nullptr},
    {"mov eax, 0x123456789;", Invalid, "mov eax, 0x123456789;"},
    {"mov eax, [ecx*3];", Invalid, "mov eax, [ecx*3];"},
    {"mov eax, [ebx+0x10 byte];", Invalid, "mov eax, [ebx+0x10 byte];"},
    {"mov eax, [ebx+16 byte];", Valid, nullptr},
    {"float a[0];", Invalid, "float a[0];"},
    {"float a[-1];", Invalid, "float a[-1];"},
    {"float a[0x10];", Valid, nullptr},
    {"float a = 1, b[4] = {1, 2, 3, 4}, c[8] = rand(0, 2);", Valid, nullptr},
    {"float a; float a;", Invalid, "float a;"},
    {"float a, a;", Invalid, "float a, a;"},
    {"bool m[4] = rand();", Invalid, "bool m[4] = rand();"},
    {"float d[2] = rand();", Valid, nullptr},
    {"float b = {1, 2, 3};", Invalid, "float b = {1, 2, 3};"},
    {"double d = 0x3FF0000000000000, e = -1.5e-3, f = .5, g = 5.;", Valid, nullptr},
    {"int i = true, j = {0x10, -1, false, 7};", Valid, nullptr},
    {"int i = 1.5;", Invalid, "int i = 1.5;"},
    {"float _PI;", Invalid, "float _PI;"},
    {"#COMPATIBILITY_3_0_8\nfloat _PI;", Valid, nullptr},
    {"# /* marker */ COMPATIBILITY_3_0_8 #COMPATIBILITY_3_0_8 float sine; movaps xmm0, sine;", Valid, nullptr},
    {"float sine;", Invalid, "float sine;"},
    {"mov eax,1; #COMPATIBILITY_3_0_8", Invalid, "#COMPATIBILITY_3_0_8"},
    {"stage3;", Valid, nullptr},
    {"stage 1 ;", Valid, nullptr},
    {"stage4;", Invalid, "stage4;"},
    {"loop: dec ecx; jnz loop;", Valid, nullptr},
    {"eax:", Invalid, "eax:"},
    {"add: ret;", Valid, nullptr},
    {"MOV eax, 1;", Invalid, "MOV eax, 1;"},
    {"mov eax,1;//x", Valid, nullptr},
    {"mov/*c*/eax,1;", Valid, nullptr},
    {"mov eax, 1", Invalid, "mov eax, 1"},
    {"mov eax, 1; /* open", Invalid, "/* open"},
    {"movaps xmm8, xmm0;", Valid, nullptr},
    {"movaps xmm0a, xmm0;", Valid, nullptr},
    {"float st;", Valid, nullptr},
    {"float eax;", Invalid, "float eax;"},
    {"fld st ( 3 );", Valid, nullptr},
    {"fld st(8);", Invalid, "fld st(8);"},
    {"", Valid, nullptr},
    {"  // only a comment\n/* and\n another */  ", Valid, nullptr},
    {"shl eax, 256;", Invalid, "shl eax, 256;"},
    {"shl eax, cl;", Valid, nullptr},
    {"jpe l; l:", Invalid, "jpe l; l:"},
    {"mov cl, 5;", Valid, nullptr},
    {"mov al, 5;", Valid, nullptr},
    {"mov eax, r8;", Valid, nullptr},
    {"xchg rax, rbx;", Valid, nullptr},
    {"push rbp; pop rbp;", Valid, nullptr},
    {"streamin a; polyintout b; memrefin m; memarrayrefin n; intarrayin k[3];", Valid, nullptr},
    {"streamin a[2];", Invalid, "streamin a[2];"},
    {"memin m;", Invalid, "memin m;"},
    {"__const p; mov eax, [ecx+p];", ValidX86, "mov eax, [ecx+p];"},
    {"__const p; __const p;", Invalid, "__const p;"},
    {"float v; jmp v;", Valid, nullptr},
    {"x86; x86_32_64; x86_64_32; x86_32; x86_64;", Valid, nullptr},
    {"x86_65;", Invalid, "x86_65;"},
    {"cmpps xmm0, xmm1, 8;", Invalid, "cmpps xmm0, xmm1, 8;"},
    {"cmpps xmm0, xmm1, 0x7;", Valid, nullptr},
};

TEST(AsmLanguage, ValidityByTarget) {
  for (const Row& r : kRows) {
    for (int target : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "'" << r.text << "' target " << target);
      // Made anew for each compile and before it, so the count below covers this text and target
      // alone.
      qm::LogRecorder log;
      auto code = Compile(r.text, target);
      // For a ValidX86 row, 1 & 1 accepts target 1 and 1 & 2 = 0 expects an error from target 2.
      const bool expectValid = (r.valid & target) != 0;
      EXPECT_EQ(code->m_error, expectValid ? 0 : 1);
      EXPECT_EQ(log.Count("ASM Code Error near: "), expectValid ? 0 : 1);
      if (!expectValid) {
        // A rejected text must leave nothing behind, even from statements before the error: in
        // "float a; float a;" the first declaration was good, yet no variable may remain.
        EXPECT_TRUE(code->m_variables.empty());
        EXPECT_EQ(code->GetStageSize(1), 0);
        ASSERT_NE(r.nearText, nullptr) << "an invalid row names the error text it expects";
        // Guards back() on the next line, which must not be called on an empty list.
        ASSERT_FALSE(log.Lines().empty());
        EXPECT_EQ(log.Lines().back(), std::string("ASM Code Error near: ") + r.nearText + "\r\n");
      }
    }
  }
}

// A statement in a section for the other target must still parse, but it gives no bytes, labels or
// fix-ups. Each half therefore mixes such statements with active ones and compares the whole
// output.
TEST(AsmLanguage, SectionsDecideWhatEmits) {
  // Target 1: x86_64 statements parse with the wide forms but emit and define nothing;
  // declarations still declare.
  auto c = Compile("mov eax, 1; x86_64; mov rax, rbx; lab: float a; x86; ret;", 1);
  ASSERT_EQ(c->m_error, 0);
  // Six bytes for "mov eax, 1" and C3 for ret; the 48 8B C3 of "mov rax, rbx" must not appear
  // between them.
  EXPECT_EQ(qm::test::Hex(*c), "C7 C0 01 00 00 00 C3");
  EXPECT_NE(c->FindVariable("a"), nullptr);
  // A jump to a label that only an inactive section defines finds none.
  EXPECT_EQ(Compile("x86_64; l: x86; jmp l;", 1)->m_error, 1);
  // Target 2: the x86_32 section is the inactive one, and its statements are parsed
  // without the wide forms.
  auto w = Compile("x86_32; mov eax, [sine]; x86_32_64; mov rax, rbx;", 2);
  ASSERT_EQ(w->m_error, 0);
  // Only the move after "x86_32_64;" is left, as that section is active for both targets.
  EXPECT_EQ(qm::test::Hex(*w), "48 8B C3");
  // For target 2 a 32-bit use of sine is an error outside such a section, as the table shows. Here
  // it is accepted, and must not leave a fix-up for code that was never emitted.
  EXPECT_TRUE(w->m_fixups.empty());
}

}  // namespace
