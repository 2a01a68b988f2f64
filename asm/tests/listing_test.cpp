#include <gtest/gtest.h>

#include <vector>

#include "asm/Listing.h"
#include "asm/tests/asm_helpers.h"

namespace {

CString List(std::vector<BYTE> bytes, int first = 0, int count = 100) {
  return ListMachineCode(bytes.data(), (int)bytes.size(), first, count);
}

TEST(Listing, LinesBytesAndClosingLine) {
  EXPECT_EQ(List({}), CString(""));
  EXPECT_EQ(List({0x99, 0xC3}, 0, 0), CString("// there are 2 more machine codes\r\n"));
  EXPECT_EQ(List({0x0F, 0x58, 0xC1}), CString("addps xmm0,xmm1;              \t// 0f 58 c1\r\n"));
  EXPECT_EQ(List({0x48, 0x8B, 0xC3}), CString("mov rax,rbx;                  \t// 48 8b c3\r\n"));
  EXPECT_EQ(List({0x8B, 0x85, 0xF8, 0xFF, 0xFF, 0xFF}),
            CString("mov eax,[ebp+-8];             \t// 8b 85 f8 ff ff ff\r\n"));
  // From an offset: earlier instructions are decoded but not shown or counted.
  EXPECT_EQ(List({0x99, 0x0F, 0x31, 0xC3, 0x99}, 1, 1),
            CString("rdtsc;                        \t// 0f 31\r\n// there are 2 more machine codes\r\n"));
  EXPECT_EQ(List({0x99, 0x99, 0x99}, 0, 2), CString("cdq;                          \t// 99\r\n"
                                                   "cdq;                          \t// 99\r\n"
                                                   "// there are 1 more machine codes\r\n"));
}

TEST(Listing, ErrorsEndTheListing) {
  // A reg field that the opcode does not take: the rejected block with the bytes.
  EXPECT_EQ(List({0x99, 0x81, 0xD0, 1, 2, 3, 4}),
            CString("cdq;                          \t// 99\r\n\r\n<-ERROR->\r\n81 d0 01 02 03 04 \r\n\r\n\r\n\r\n\r\n\r\n"));
  // REX without W.
  EXPECT_EQ(List({0x40, 0x99}), CString("\r\n<-ERROR->\r\n40 99 \r\n\r\n\r\n\r\n\r\n\r\n"));
  // After REX.W the rejected block starts behind the prefix.
  EXPECT_EQ(List({0x48, 0x40}), CString("\r\n<-ERROR->\r\n40 \r\n\r\n\r\n\r\n\r\n\r\n"));
  // A truncated immediate.
  EXPECT_EQ(List({0xE8, 0x01, 0x02}), CString("call <-ERROR->;\r\n"));
  EXPECT_EQ(List({0x81, 0xC0, 0x01}), CString("add eax,<-ERROR->;\r\n"));
  // A prefix or escape at the end, and a prefix without its escape, are rejected.
  EXPECT_EQ(List({0x0F}), CString("\r\n<-ERROR->\r\n0f \r\n\r\n\r\n\r\n\r\n\r\n"));
  EXPECT_EQ(List({0x66, 0x99}), CString("\r\n<-ERROR->\r\n66 99 \r\n\r\n\r\n\r\n\r\n\r\n"));
  // Ten bytes a row, five rows at most.
  std::vector<BYTE> junk(60, 0x06);
  CString text = List(junk);
  EXPECT_EQ(text.Left(13), CString("\r\n<-ERROR->\r\n"));
  EXPECT_EQ(text.GetLength(), 13 + 5 * (30 + 2) + 2);
  // The decoder reports failure and leaves the position beyond the last byte.
  const BYTE call[] = {0xE8, 0x00};
  int pos = 0;
  bool failed = false;
  EXPECT_EQ(DisassembleInstruction(call, 1, &pos, &failed), CString("call <-ERROR->;"));
  EXPECT_TRUE(failed);
  EXPECT_GE(pos, 1 + 5);
}

TEST(Listing, Forms) {
  struct Row {
    std::vector<BYTE> bytes;
    const char* text;
  } rows[] = {
      {{0x0F, 0x28, 0xCA}, "movaps xmm1,xmm2;"},  // loads show the register first
      {{0x0F, 0x29, 0x08}, "movaps [eax],xmm1;"},
      {{0x66, 0x0F, 0x10, 0x04, 0x8D, 0x10, 0, 0, 0}, "movupd xmm0,[ecx*4+16];"},
      {{0x0F, 0x12, 0xC1}, "movhlps xmm0,xmm1;"},
      {{0x0F, 0x12, 0x08}, "movlps xmm1,[eax];"},
      {{0xF3, 0x0F, 0x2D, 0xC8}, "cvtss2si ecx,xmm0;"},
      {{0x66, 0x0F, 0x72, 0xF3, 0x04}, "pslld xmm3,4;"},
      {{0x0F, 0xC2, 0xC1, 0x01}, "cmpps xmm0,xmm1,1;"},
      {{0x69, 0xC3, 0x0A, 0, 0, 0}, "imul eax,ebx,10;"},
      {{0x8A, 0xCC}, "mov cl,esp;"},
      {{0xD3, 0xE0}, "shl eax,cl;"},
      {{0xF7, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF}, "test eax,-1;"},
      {{0x48, 0xB8, 0xEF, 0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01}, "mov rax,81985529216486895;"},
      {{0x8B, 0x04, 0x24}, "mov eax,[esp];"},
      {{0xDE, 0xC1}, "faddp;"},
      {{0xDC, 0xC2}, "fadd st(2),st(0);"},
      {{0xDD, 0x00}, "dfld [eax];"},
      {{0xD9, 0xC9}, "fxch;"},
      {{0xDF, 0xF1}, "fcomip st(1);"},
      {{0x0F, 0x8F, 0xF0, 0xFF, 0xFF, 0xFF}, "jg -16;"},
      {{0x55}, kBuildTarget == kTargetX64 ? "push rbp;" : "push ebp;"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    CString line = List(r.bytes);
    ASSERT_NE(line.Find('\t'), -1) << line.GetString();
    line = line.Left(line.Find('\t'));
    line.TrimRight();
    EXPECT_EQ(line, CString(r.text));
  }
}

// Lists the code and assembles the listing again.
std::string ReassembledHex(const CCompiledCode& code, int target, std::string* listing) {
  CString text = ListMachineCode(code.GetStageData(1), code.GetStageSize(1), 0, 10000);
  *listing = text.GetString();
  CString source;
  int start = 0;
  for (CString line = text.Tokenize("\r\n", start); start >= 0 || !line.IsEmpty(); line = text.Tokenize("\r\n", start)) {
    if (line.IsEmpty()) break;
    const int tab = line.Find('\t');
    source += tab >= 0 ? line.Left(tab) : line;
    source += "\n";
  }
  // The listing writes a negative displacement after its "+"; the language reads it
  // with its own sign.
  source.Replace("+-", "-");
  auto again = qm::test::Compile(source.GetString(), target);
  if (again->m_error) return "error";
  return qm::test::Hex(*again);
}

TEST(Listing, ListingAndEncoderAgree) {
  const auto& forms = qm::assembler::detail::InstructionForms();
  int checked = 0;
  for (const auto& f : forms) {
    for (int target : {1, 2}) {
      if (!qm::test::Offers(f, target)) continue;
      // The 64-bit movsxd lists its source by the 64-bit name, which the language
      // does not take there.
      if (std::string(f.mnemonic) == "movsxd" && f.rexW) continue;
      const std::string text = qm::test::SampleText(f);
      SCOPED_TRACE(testing::Message() << "'" << text << "' target " << target);
      auto code = qm::test::Compile(text, target);
      ASSERT_EQ(code->m_error, 0);
      std::string listing;
      EXPECT_EQ(ReassembledHex(*code, target, &listing), qm::test::Hex(*code)) << listing;
      ++checked;
    }
  }
  EXPECT_GT(checked, 700);
  // Longer code: the snippets' own kinds of text.
  for (const char* text : {"float v[4]; l: movaps xmm0, v[ecx*4+2]; mov eax, [ebp+rax+4672]; dec ecx; jnz l;",
                           "mov eax, [esp+ecx*8-12]; and eax, 0xFFFFFFFF; fld st ( 3 ); fstp [ebx*2];"}) {
    for (int target : {1, 2}) {
      auto code = qm::test::Compile(text, target);
      ASSERT_EQ(code->m_error, 0) << text;
      code->BindVariable("v", 4000);
      std::string listing;
      EXPECT_EQ(ReassembledHex(*code, target, &listing), qm::test::Hex(*code)) << listing;
    }
  }
}

}  // namespace
