/*
 * Compiles short assembler texts and checks the resulting bytes, variables, pins and error state.
 * Compile takes a text and a target number, and Hex turns a stage buffer into text, by default
 * stage 1, so expected code can be written as hex strings. Failures are checked from two sides:
 * the object must come back emptied with m_error set, and qm::LogRecorder shows what was logged
 * meanwhile. Two tests go through the instruction tables instead, and the last one compiles from
 * two threads at once.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "asm/CVar.h"
#include "asm/CodeUsers.h"
#include "asm/detail/InstructionSet.h"
#include "asm/tests/asm_helpers.h"
#include "platform/log.h"

namespace {

using qm::test::Compile;
using qm::test::Hex;

// Signed, so that backward jumps compare as negative distances.
int32_t Dword(const CCompiledCode& c, unsigned stage, int pos) {
  int32_t v;
  std::memcpy(&v, c.GetStageData(stage) + pos, 4);
  return v;
}

// The digit in the text is not the buffer number: stage1 fills buffer 2 and stage2 fills buffer 1.
// Code before any stage directive also goes to buffer 1, which is why the two ret bytes meet
// there, and returning to a stage appends to it.
TEST(AsmDriver, StageDigitsFillBuffersZeroTwoOneThree) {
  auto c = Compile("ret; stage0; cdq; stage1; rdtsc; stage2; ret; stage3; fld1; stage 0 ; cdq;", 1);
  ASSERT_EQ(c->m_error, 0);
  EXPECT_EQ(Hex(*c, 0), "99 99");
  EXPECT_EQ(Hex(*c, 2), "0F 31");
  EXPECT_EQ(Hex(*c, 1), "C3 C3");
  EXPECT_EQ(Hex(*c, 3), "D9 E8");
}

TEST(AsmDriver, LabelsResolveWithinTheirStage) {
  auto c = Compile("jmp done; cdq; cdq; done: ret; back: jnz back;", 1);
  ASSERT_EQ(c->m_error, 0);
  // A distance counts from the end of its four-byte field: done is at 7 and the field at 1, so 7 -
  // 5 = 2. back is at 8 and its jump ends at 14, giving -6, or FA FF FF FF.
  EXPECT_EQ(Hex(*c), "E9 02 00 00 00 99 99 C3 0F 85 FA FF FF FF");
  EXPECT_EQ(Dword(*c, 1, 1), 7 - 1 - 4);
  // The same name may be defined once per stage; a second definition is ignored.
  auto d = Compile("l: cdq; l: cdq; jmp l; stage0; l: ret; call l;", 1);
  ASSERT_EQ(d->m_error, 0);
  // The first l, at 0, wins: the field at 3 holds 0 - 7 = -7, where the second one, at 1, would
  // have given -6.
  EXPECT_EQ(Dword(*d, 1, 3), 0 - 3 - 4);
  EXPECT_EQ(Dword(*d, 0, 2), 0 - 2 - 4);
}

TEST(AsmDriver, LabelFromAnotherStageEmptiesTheObject) {
  qm::LogRecorder log;
  auto c = Compile("float v; stage1; there: ret; stage2; jmp there;", 1);
  EXPECT_EQ(c->m_error, 1);
  EXPECT_TRUE(c->m_variables.empty());
  EXPECT_EQ(c->GetStageSize(2), 0);
  EXPECT_EQ(log.Count("ASM Code Error near"), 0);  // the text itself is valid
}

// issue 11: an undefined label used to leave an empty object with no error and no report.
TEST(AsmDriver, UndefinedLabelIsReported) {
  qm::LogRecorder log;
  auto c = Compile("mov eax, 1; jz nowhere;", 1);
  EXPECT_EQ(c->m_error, 1);
  EXPECT_EQ(c->GetStageSize(1), 0);
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_EQ(log.Lines()[0], "ASM Code Error: undefined label nowhere\r\n");
}

TEST(AsmDriver, FailedCompileLogsOnceAndClearsEverything) {
  qm::LogRecorder log;
  // The last address adds three registers, which x86 cannot encode, so the failure comes after a
  // pin, a variable and some code have been collected, all of which must go.
  auto c = Compile("streamin a; float x = 2; mov eax, x; movaps xmm0, [eax+ebx+ecx];", 1);
  EXPECT_EQ(c->m_error, 1);
  EXPECT_TRUE(c->m_inputs.empty());
  EXPECT_TRUE(c->m_variables.empty());
  EXPECT_EQ(c->GetStageSize(1), 0);
  EXPECT_EQ(log.Lines().size(), 1u);
  // The requested target 1 is not taken over when compiling fails; a successful compile does take
  // it.
  EXPECT_EQ(c->m_target, kBuildTarget);
}

TEST(AsmDriver, DeclarationsMakeVariablesAndPins) {
  auto c = Compile("float a = 1, b[4] = {1,2,3,4}, c[8] = rand(0,2);", 1);
  ASSERT_EQ(c->m_error, 0);
  ASSERT_EQ(c->m_variables.size(), 3u);
  auto* a = dynamic_cast<CVarFloat*>(c->m_variables[0]);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->m_values[3], 1.0f);
  auto* b = dynamic_cast<CVarFloatArray*>(c->m_variables[1]);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_count, 4);
  EXPECT_EQ(b->m_mode, kInitValues);
  EXPECT_EQ(b->m_values[2], 3.0f);
  auto* cc = dynamic_cast<CVarFloatArray*>(c->m_variables[2]);
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->m_mode, kInitRandom);
  EXPECT_EQ(cc->m_randomMin, 0.0f);
  EXPECT_EQ(cc->m_randomMax, 2.0f);

  auto pins = Compile("monoin x; streamout y;", 1);
  ASSERT_EQ(pins->m_inputs.size(), 1u);
  EXPECT_EQ(pins->m_inputs[0].name, CString("x"));
  EXPECT_EQ(pins->m_inputs[0].type, 6);
  ASSERT_EQ(pins->m_outputs.size(), 1u);
  EXPECT_EQ(pins->m_outputs[0].name, CString("y"));
  EXPECT_EQ(pins->m_outputs[0].type, 39);
  // A pin declaration also creates a variable with the pin's name.
  EXPECT_EQ(pins->m_variables[0]->GetName(), CString("x"));
  EXPECT_EQ(pins->m_variables[1]->GetName(), CString("y"));

  auto mem = Compile("memin m[16]; memrefin r; streamdoublein d; memarrayrefin q; intarrayin k[2]; floatarrayin f[3];", 1);
  ASSERT_EQ(mem->m_error, 0);
  auto* m = dynamic_cast<CVarFloatArray*>(mem->m_variables[0]);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_count, 16);
  EXPECT_EQ(m->m_mode, kInitInput);
  // m_inputIndex is the position in the input list and links the variable to its pin: r is
  // declared second and gets 1, q is fourth and gets 3.
  EXPECT_EQ(m->m_inputIndex, 0);
  const int types[] = {35, 35, 45, 36, 24, 23};
  ASSERT_EQ(mem->m_inputs.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mem->m_inputs[(size_t)i].type, types[i]) << i;
  EXPECT_EQ(dynamic_cast<CVarMemRef*>(mem->m_variables[1])->m_inputIndex, 1);
  EXPECT_NE(dynamic_cast<CVarDouble*>(mem->m_variables[2]), nullptr);
  EXPECT_EQ(dynamic_cast<CVarMemArrayRef*>(mem->m_variables[3])->m_inputIndex, 3);
  EXPECT_EQ(dynamic_cast<CVarIntArray*>(mem->m_variables[4])->m_inputIndex, 4);
}

TEST(AsmDriver, DeclarationValuesByType) {
  auto c = Compile(
      "bool t = 2, z = 0, m[3] = {1, 0, 5, 0}; int i = {0x10, -1, true, 7}; double d = 0.25;"
      "float r1[2] = rand(), r2[2] = rand(3), h = 0x3F800000; int ir[2] = rand(-4, 4); float q[2];",
      1);
  ASSERT_EQ(c->m_error, 0);
  auto* t = dynamic_cast<CVarInt*>(c->FindVariable("t"));
  ASSERT_NE(t, nullptr);
  // Bool values become whole-word masks: a non-zero number turns into -1, with all bits set, so
  // the 2 here and the 5 in m both give -1.
  for (int v : t->m_values) EXPECT_EQ(v, -1);
  for (int v : dynamic_cast<CVarInt*>(c->FindVariable("z"))->m_values) EXPECT_EQ(v, 0);
  auto* m = dynamic_cast<CVarIntArray*>(c->FindVariable("m"));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->m_values[0], -1);
  EXPECT_EQ(m->m_values[1], 0);
  EXPECT_EQ(m->m_values[2], -1);
  EXPECT_EQ(m->m_randomMin, INT32_MIN);  // bool arrays keep the variable's range
  auto* i = dynamic_cast<CVarInt*>(c->FindVariable("i"));
  EXPECT_EQ(i->m_values[0], 16);
  EXPECT_EQ(i->m_values[1], -1);
  EXPECT_EQ(i->m_values[2], -1);
  EXPECT_EQ(dynamic_cast<CVarDouble*>(c->FindVariable("d"))->m_values[3], 0.25);
  auto* r1 = dynamic_cast<CVarFloatArray*>(c->FindVariable("r1"));
  EXPECT_EQ(r1->m_randomMin, 0.0f);
  EXPECT_EQ(r1->m_randomMax, 1.0f);
  auto* r2 = dynamic_cast<CVarFloatArray*>(c->FindVariable("r2"));
  EXPECT_EQ(r2->m_randomMin, 0.0f);
  EXPECT_EQ(r2->m_randomMax, 3.0f);
  // A hex number given to a float is taken as its bit pattern, and 0x3F800000 is 1.0f.
  EXPECT_EQ(dynamic_cast<CVarFloat*>(c->FindVariable("h"))->m_values[1], 1.0f);
  auto* ir = dynamic_cast<CVarIntArray*>(c->FindVariable("ir"));
  EXPECT_EQ(ir->m_randomMin, -4);
  EXPECT_EQ(ir->m_randomMax, 4);
  EXPECT_EQ(ir->m_mode, kInitRandom);
  EXPECT_EQ(dynamic_cast<CVarFloatArray*>(c->FindVariable("q"))->m_mode, kInitZero);
}

TEST(AsmDriver, NamesDoNotOutliveTheirText) {
  EXPECT_EQ(Compile("float keep; __const sym;", 1)->m_error, 0);
  // A second text may declare the same names again.
  EXPECT_EQ(Compile("float keep; float sym;", 1)->m_error, 0);
}

TEST(AsmDriver, TargetsChooseTheWideForms) {
  EXPECT_EQ(Hex(*Compile("mov rax, 5;", 1)), "C7 C0 05 00 00 00");
  EXPECT_EQ(Hex(*Compile("mov rbp,rdx;", 2)), "48 8B EA");
  auto c = Compile("x86_64; mov rax, 5; mov rbp, rdx;", 1);
  EXPECT_EQ(c->m_error, 0);
  // A section for the other target is skipped without an error, so the code stays empty.
  EXPECT_EQ(c->GetStageSize(1), 0);
  EXPECT_EQ(Compile("x", 1)->m_target, kBuildTarget);
  EXPECT_EQ(Compile("ret;", 1)->m_target, 1);
  EXPECT_EQ(Compile("ret;", 2)->m_target, 2);
}

TEST(AsmInstructionSet, EveryMnemonicAssemblesForEachTarget) {
  const auto& mnemonics = qm::assembler::detail::Mnemonics();
  // The count is fixed here, so adding a mnemonic to the table means changing this number.
  ASSERT_EQ(mnemonics.size(), 243u);
  const auto& forms = qm::assembler::detail::InstructionForms();
  for (const auto& m : mnemonics) {
    for (int target : {1, 2}) {
      // A mnemonic's forms lie side by side in the table, so firstForm and formCount bound the
      // search, which stops at the first form the target offers.
      const qm::assembler::detail::AsmForm* form = nullptr;
      for (int i = m.firstForm; i < m.firstForm + m.formCount && !form; ++i)
        if (qm::test::Offers(forms[(size_t)i], target)) form = &forms[(size_t)i];
      ASSERT_NE(form, nullptr) << m.name;
      const std::string text = qm::test::SampleText(*form);
      SCOPED_TRACE(testing::Message() << "'" << text << "' target " << target);
      auto c = Compile(text, target);
      EXPECT_EQ(c->m_error, 0);
      EXPECT_GT(c->GetStageSize(1), 1);
    }
  }
}

TEST(AsmInstructionSet, TableInvariants) {
  for (const auto& f : qm::assembler::detail::InstructionForms()) {
    SCOPED_TRACE(testing::Message() << f.mnemonic << " " << f.operandText);
    EXPECT_GT(f.opcodeLength, 0);
    for (int i = 0; i < f.operandCount; ++i) EXPECT_NE(f.operands[i], qm::assembler::detail::AsmOperandKind::None);
    // Only the guarded forms of add, cmp, sub and mov depend on the section.
    if (f.section != qm::assembler::detail::AsmSection::Any) {
      const std::string m = f.mnemonic;
      EXPECT_TRUE(m == "add" || m == "cmp" || m == "sub" || m == "mov");
    }
  }
}

TEST(AsmDriver, CompilesFromTwoThreadsTakeTurns) {
  auto work = [](const char* text, const char* expected, bool* ok) {
    for (int i = 0; i < 200; ++i) {
      auto c = Compile(text, 1);
      if (c->m_error != 0 || Hex(*c) != expected) *ok = false;
    }
  };
  // Each thread writes its own flag, and both are read after the joins, so the flags need no lock.
  bool ok1 = true, ok2 = true;
  // The jump ends at 12 and goes back to 0, so the distance is -12, or F4 FF FF FF.
  std::thread t1(work, "float a; l: movaps xmm0, a; jmp l;", "0F 28 85 00 00 00 00 E9 F4 FF FF FF", &ok1);
  // This code goes to stage 0, so stage 1 stays empty and an empty string is expected.
  std::thread t2(work, "int b; stage0; mov eax, b; ret;", "", &ok2);
  t1.join();
  t2.join();
  EXPECT_TRUE(ok1);
  EXPECT_TRUE(ok2);
}

}  // namespace
