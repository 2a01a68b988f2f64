// The stream code component: pins that follow the code's declarations and come back
// as the same objects, the text height, data-block layout, type propagation, failed
// assemblies, values by name and the string output.
#include <gtest/gtest.h>

#include <vector>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeDefRows.h"
#include "engine/links/CLink.h"
#include "engine/root/CMonoSoundProcess.h"
#include "stream/CInstStreamCode.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

// Components are built from type ids, so the rows go in once, ahead of every test. Tests that need
// further types add them with MakeTypeDef.
class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

constexpr int kSourceId = 1198;  // one Stream out
constexpr int kArrayId = 1197;   // one FloatArray out

// The texts differ mainly in the inputs they declare. An input that is declared and never read,
// such as x in kThreeIn, still gets a pin, which the pin tests rely on.
const char* kTwoInOneOut = "streamin a; streamin b; streamout c; movaps xmm0,a; addps xmm0,b; movaps c,xmm0;";
const char* kThreeIn = "streamin a; streamin b; streamin x; streamout c; movaps xmm0,a; movaps c,xmm0;";
const char* kOneIn = "streamin a; streamout c; movaps xmm0,a; movaps c,xmm0;";

// Returns the component already compiled. Its declared pins come from the compiled code, so they
// can be linked or counted straight away.
CInstStreamCode* AddCode(Bench& bench, const char* text, int typeId = 22) {
  const float at[2] = {0, 0};
  auto* code = new CInstStreamCode(typeId, bench.module, at);
  bench.module->GetContents()->AddComponent(code);
  code->SetSourceText(CString(text));
  code->Recompile();
  return code;
}

// Detaches the link before destroying it. The component reacts to the loss of the link by itself:
// the surplus pin test sees its inputs shrink after this call without a Recompile.
void Unlink(CLink* link) {
  link->Detach(true);
  link->Destroy();
}

TEST(StreamCode, DeclaredPinsFollowOutputZeroAndComputeInTheMainProcess) {
  PluginBench b;
  MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
  b.Output(1);
  TemplateStream* half =
      AddTemplate(b.bench, kSourceId, "test.code.half", "streamout out0; float k=0.5; movaps xmm0,k; movaps out0,xmm0;");
  CInstStreamCode* code = AddCode(b.bench, kTwoInOneOut);
  // Output 0 is the string output that each of these components has, so the single streamout c
  // becomes output 1.
  ASSERT_EQ(code->GetOutputCount(), 2);
  ASSERT_EQ(code->GetInputCount(), 2);
  EXPECT_EQ(code->GetOutput(0)->GetType(), CT_STRING);
  EXPECT_EQ(code->GetOutput(1)->GetLabel(), CString("c"));
  EXPECT_EQ(code->GetInput(0)->GetLabel(), CString("a"));
  EXPECT_EQ(code->GetInput(1)->GetLabel(), CString("b"));
  EXPECT_TRUE(code->IsOutputStream(1));
  EXPECT_FALSE(code->IsOutputStream(0));
  // Only input a is linked. The unlinked b adds nothing to the sum, so the expected sample is 0.5
  // + 0 = 0.5.
  b.bench.Link(half, 0, code, 0);
  b.bench.Link(code, 1, b.output, 0);
  b.Rebuild();
  // Starting from -1 makes a frame that was never written fail the comparison.
  std::vector<float> out(4, -1.0f);
  float* outputs[] = {out.data()};
  b.Engine()->ProcessBlock(nullptr, outputs, 0, 4, 1);
  for (float v : out) EXPECT_FLOAT_EQ(v, 0.5f);
}

TEST(StreamCode, SurplusPinsGoAsideAndComeBackAsTheSameObjects) {
  Bench bench;
  MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
  ProbeInst* source = bench.Add(kSourceId);
  CInstStreamCode* code = AddCode(bench, kThreeIn);
  ASSERT_EQ(code->GetInputCount(), 3);
  CConnectorIn* second = code->GetInput(1);
  CConnectorIn* third = code->GetInput(2);
  // The offsets are copied now, to compare with the pins after they have been put aside and
  // brought back.
  const int16_t secondY = second->m_yOffset, thirdY = third->m_yOffset;
  CLink* link = bench.Link(source, 0, code, 2);

  // The new text declares only a, but x at index 2 is linked. Removing b alone would shift x to
  // another index, so b stays as well.
  code->SetSourceText(CString(kOneIn));
  code->Recompile();
  EXPECT_EQ(code->GetInputCount(), 3) << "a linked surplus input keeps those before it";
  EXPECT_TRUE(code->GetSpareInputs().empty());

  Unlink(link);
  EXPECT_EQ(code->GetInputCount(), 1);
  // Both surplus inputs are now spares, the lower index first. They are kept and not deleted, so
  // the pointers taken above remain valid.
  ASSERT_EQ(code->GetSpareInputs().size(), 2u);
  EXPECT_EQ(code->GetSpareInputs()[0], second);

  // Declaring three inputs again has to bring the spares back in their old places. Comparing
  // pointers, indexes and offsets rules out new pins that merely look alike.
  code->SetSourceText(CString(kThreeIn));
  code->Recompile();
  ASSERT_EQ(code->GetInputCount(), 3);
  EXPECT_EQ(code->GetInput(1), second);
  EXPECT_EQ(code->GetInput(2), third);
  EXPECT_EQ(second->GetIndex(), 1);
  EXPECT_EQ(third->GetIndex(), 2);
  EXPECT_EQ(second->m_yOffset, secondY);
  EXPECT_EQ(third->m_yOffset, thirdY);
}

TEST(StreamCode, HeightGrowsWithPinsAndNeverShrinks) {
  Bench bench;
  CInstStreamCode* code = AddCode(bench, "");
  const float start = code->GetTextHeight();
  EXPECT_EQ(code->GetTextWidth(), 20.0f);
  // With only output 0 the pins would need 2 * max(1, 0 + 1) = 2 units, so 18 is the starting
  // height and not a result of the pin count.
  EXPECT_EQ(start, 18.0f);
  std::string text;
  for (int i = 0; i < 12; ++i) text += "streamout o" + std::to_string(i) + ";";
  code->SetSourceText(CString(text.c_str()));
  code->Recompile();
  EXPECT_EQ(code->GetOutputCount(), 13);
  EXPECT_EQ(code->GetTextHeight(), 26.0f);  // 2 * max(13 outputs, 0 inputs + 1)
  code->SetSourceText(CString(kOneIn));
  code->Recompile();
  // One input and two outputs would need only 4 units; the height stays at the largest value
  // reached.
  EXPECT_EQ(code->GetTextHeight(), 26.0f);
}

TEST(StreamCode, LayoutGivesDoubleOutputsThirtyTwoBytesAndOutputZeroNone) {
  Bench bench;
  CInstStreamCode* code = AddCode(bench, "streamdoubleout d; streamout f; streamout g;");
  // The cursor is the first free byte of the data block. d takes 32 bytes from 12864, f takes 16
  // from 12896, and g starts at 12912. Both sizes are multiples of 16, which keeps the alignment
  // that movaps demands.
  int cursor = 12864;
  code->R2L_AllocateOffsets(1, cursor, 0);
  EXPECT_EQ(code->R2L_GetOffset(1, 0), 0);
  EXPECT_EQ(code->R2L_GetOffset(1, 1), 12864);
  EXPECT_EQ(code->R2L_GetOffset(1, 2), 12864 + 32);
  EXPECT_EQ(code->R2L_GetOffset(1, 3), 12864 + 48);
  // The offset is also written to the compiled code's variable, so the pin and the code refer to
  // the same place.
  EXPECT_EQ(code->GetCode()->FindVariable("f")->GetOffset(), 12864 + 32);
}

TEST(StreamCode, TwoTypeRequestsWithOneStampRetypeOnce) {
  Bench bench;
  CInstStreamCode* code = AddCode(bench, kOneIn);
  // A request on output 1 also retypes input 0, so the whole component changes type together.
  code->R2L_SetInOutType(500, CT_POLY, 1);
  EXPECT_EQ(code->GetOutput(1)->GetType(), CT_POLY);
  EXPECT_EQ(code->GetInput(0)->GetType(), CT_POLY);
  // Asks for a different type with the used stamp, since repeating CT_POLY would not show whether
  // the request was ignored.
  code->R2L_SetInOutType(500, CT_MONO, 1);
  EXPECT_EQ(code->GetOutput(1)->GetType(), CT_POLY) << "the same stamp is served once";
  code->R2L_SetInOutType(501, CT_MONO, 1);
  EXPECT_EQ(code->GetOutput(1)->GetType(), CT_MONO);
}

TEST(StreamCode, FailedAssemblyKeepsLinkedPinsAndRemovesTheOthers) {
  Bench bench;
  MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
  ProbeInst* source = bench.Add(kSourceId);
  CInstStreamCode* code = AddCode(bench, kTwoInOneOut);
  bench.Link(source, 0, code, 0);
  code->SetSourceText(CString("streamin a; this is not assembler"));
  code->Recompile();
  // A failed assembly still leaves a code object, which carries the error mark. Callers have to
  // check m_error and not only the pointer.
  ASSERT_NE(code->GetCode(), nullptr);
  EXPECT_TRUE(code->GetCode()->m_error);
  EXPECT_TRUE(code->HasError());
  // Input a survives because it is linked. The unlinked b and c go, and output 0 always remains.
  EXPECT_EQ(code->GetInputCount(), 1);
  EXPECT_EQ(code->GetOutputCount(), 1);
  EXPECT_EQ(code->GetInput(0)->GetType(), CT_STREAM);
}

TEST(StreamCode, ArrayInputsReachTheirVariablesByNameAndStreamTriggersDoNothing) {
  PluginBench b;
  MakeTypeDef(kArrayId, {}, {{CT_FLOATARRAY}});
  b.Output(1);
  ProbeInst* values = b.bench.Add(kArrayId);
  values->floatArray = {2.0f};
  values->hasFloatArray = true;
  // Pins follow the order of declaration across types: table is input 0 and s is input 1.
  CInstStreamCode* code = AddCode(b.bench, "floatarrayin table[1]; streamin s; streamout o; movaps xmm0,table[0]; movaps o,xmm0;");
  ASSERT_EQ(code->GetInputCount(), 2);
  EXPECT_EQ(code->GetInput(0)->GetType(), CT_FLOATARRAY);
  b.bench.Link(values, 0, code, 0);
  b.bench.Link(code, 1, b.output, 0);
  // The offset and the process data read below exist only after the rebuild, which also brings the
  // first array value, 2, into the data.
  b.Rebuild();
  CMonoSoundProcess* process = b.output->GetSoundProcess();
  ASSERT_NE(process, nullptr);
  const int offset = code->GetCode()->FindVariable("table")->GetOffset();
  EXPECT_FLOAT_EQ(LaneOf(process->GetData(), offset, 0), 2.0f);

  values->floatArray = {3.0f};
  // The source already holds 3, so reading 2 afterwards shows that a trigger on the stream input
  // copies nothing.
  code->L2R_TriggerId(77, 1);  // the stream input: nothing
  EXPECT_FLOAT_EQ(LaneOf(process->GetData(), offset, 0), 2.0f);
  // A new id keeps this trigger from counting as a repeat of the last one. The single array
  // element is written to all four lanes.
  code->L2R_TriggerId(78, 0);
  for (int lane = 0; lane < 4; ++lane) EXPECT_FLOAT_EQ(LaneOf(process->GetData(), offset, lane), 3.0f);
}

TEST(StreamCode, OutputZeroOfAssemblerCodeIsItsDebugText) {
  Bench bench;
  CInstStreamCode* code = AddCode(bench, kOneIn);
  EXPECT_EQ(code->R2L_GetString(1, 0), code->GetCode()->Dump());
  // This component is neither added to the contents nor compiled, so output 0 has no code to
  // describe and must answer with an empty string. As a local declared after the bench, it is
  // destroyed before it.
  Bench bare(false);
  const float at[2] = {0, 0};
  CInstStreamCode loose(22, bare.module, at);
  EXPECT_EQ(loose.R2L_GetString(1, 0), CString(""));
}

TEST(StreamCode, DspCodeReadsAsGeneratedAssemblerAndARefusedTextIsASyntaxError) {
  Bench bench;
  CInstStreamCode* code = AddCode(bench, "streamin x; streamout y; y = x * 2;", 154);
  EXPECT_EQ(code->GetKind(), 1);
  EXPECT_EQ(code->GetInputCount(), 1);
  // These are output 0 and y.
  EXPECT_EQ(code->GetOutputCount(), 2);
  const CString text = code->R2L_GetString(1, 0);
  EXPECT_EQ(text, code->GetWorkText());
  EXPECT_EQ(std::string(text.GetString()).find("y = x"), std::string::npos) << "never the source";

  code->SetSourceText(CString("streamin x; streamout y; y = = ;"));
  code->Recompile();
  ASSERT_NE(code->GetCode(), nullptr);
  // A refused dsp text leaves a code object without any pins. Nothing is linked here, so x and y
  // both go and only output 0 is left.
  EXPECT_TRUE(code->GetCode()->m_inputs.empty());
  EXPECT_TRUE(code->GetCode()->m_outputs.empty());
  EXPECT_EQ(code->GetOutputCount(), 1);
}

TEST(StreamCode, NewDspComponentHasOnlyOutputZeroAndTriggersItOnce) {
  Bench bench;
  MakeTypeDef(1196, {CT_STRING}, {});
  ProbeInst* reader = bench.Add(1196);
  const float at[2] = {0, 0};
  auto* code = new CInstStreamCode(154, bench.module, at);
  bench.module->GetContents()->AddComponent(code);
  // The link has to exist before Initialise, or the trigger would find no reader. The count of one
  // at the end also means that making the link with false sends no trigger of its own.
  bench.Link(code, 0, reader, 0, false);
  code->Initialise();
  EXPECT_EQ(code->GetInputCount(), 0);
  EXPECT_EQ(code->GetOutputCount(), 1);
  EXPECT_EQ(code->GetTextWidth(), 20.0f);
  EXPECT_EQ(code->GetTextHeight(), 18.0f);
  EXPECT_EQ(reader->Count("trigger"), 1);
}

}  // namespace
