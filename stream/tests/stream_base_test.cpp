// The stream component base: where the layout pass puts outputs, shared producers
// and private variables, the code pass's once-per-stage copies, initial values,
// the resolution of polymorphic pins and the passing of requests.
#include <gtest/gtest.h>

#include <vector>

#include "asm/CVar.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CMonoSoundProcess.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

// Calls the passes of the stream component base by hand, as a main output would, and compares what
// they leave behind with worked values. Template components are linked into small graphs; layout
// moves one cursor upward from kHeader, compiling appends bytes at a running position, and
// initialisation fills a data block of the size that layout found. The calls carry a pass number
// or stamp, and a component that has already answered to it does nothing more, so a second effect
// needs a new number.
constexpr int kHeader = 12864;
constexpr int kSourceId = 1190;  // one Stream out
constexpr int kFilterId = 1191;  // one Stream in, one Stream out
constexpr int kSinkId = 1192;    // two Mono ins
constexpr int kTypedId = 1193;   // StreamDouble in; StreamBoolean, Mono, Stream outs

// Each template's stage buffers carry distinct bytes: cdq (99) for A, fld1 (D9 E8)
// for B, so a copy shows whose code it is.
const char* kSourceText = "streamout out0; float a = 1; stage1; cdq; stage2; cdq; cdq;";
// Two private floats in one declaration, so that the tests can see them placed one after the
// other, 16 bytes each.
const char* kFilterText = "streamin in0; streamout out0; float b = 5, c = 6; stage1; fld1; stage2; fld1;";

// Defines its three types afresh for each test, because the definitions are shared and a test may
// replace one, as the request test does with kSinkId. They must be in place before a component is
// added.
struct LayoutBench {
  LayoutBench() {
    MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
    MakeTypeDef(kFilterId, {CT_STREAM}, {{CT_STREAM}});
    MakeTypeDef(kSinkId, {CT_MONO, CT_MONO}, {});
  }
  Bench bench;
  TemplateStream* Source() { return AddTemplate(bench, kSourceId, "test.source", kSourceText); }
  TemplateStream* Filter() { return AddTemplate(bench, kFilterId, "test.filter", kFilterText); }
  ProbeInst* Sink() { return bench.Add(kSinkId); }
  // The main output's layout pass through the sink's inputs; the final offset.
  int Layout(ProbeInst* sink, int pass) {
    int cursor = kHeader;
    // One cursor runs through the inputs in order, so everything that input 0 reaches is placed
    // before input 1 gets its turn. An unlinked input still takes room of its own.
    for (int i = 0; i < sink->GetInputCount(); ++i) sink->GetInput(i)->AllocateOffsets(pass, cursor);
    return cursor;
  }
};

// The name must be one that the code declares, because the result of the lookup is used without a
// check.
int VarOffset(TemplateStream* s, const char* name) { return s->GetCode()->FindVariable(name)->GetOffset(); }

TEST(StreamBase, ChainLaysOutConsumerOutputsThenProducersThenPrivates) {
  LayoutBench b;
  TemplateStream* a = b.Source();
  TemplateStream* f = b.Filter();
  ProbeInst* sink = b.Sink();
  b.bench.Link(a, 0, f, 0);
  b.bench.Link(f, 0, sink, 0);
  const int end = b.Layout(sink, 7);
  // B's output, A's output, A's private, B's private; the unlinked second sink
  // input takes its zero area last.
  EXPECT_EQ(f->GetOutputOffsets(), std::vector<int>{kHeader});
  EXPECT_EQ(a->GetOutputOffsets(), std::vector<int>{kHeader + 16});
  EXPECT_EQ(VarOffset(a, "a"), kHeader + 32);
  EXPECT_EQ(VarOffset(f, "b"), kHeader + 48);
  // b starts at 48 past the header, b and c take 32, and the zero area of the unlinked input takes
  // 64, so the layout ends 144 past the header, at 13008.
  EXPECT_EQ(end, kHeader + 48 + 32 + 64);
  // An input reads its producer's slot in place.
  EXPECT_EQ(f->GetInputOffsets(), std::vector<int>{kHeader + 16});
  EXPECT_EQ(VarOffset(f, "in0"), kHeader + 16);
  EXPECT_EQ(VarOffset(f, "out0"), kHeader);
  EXPECT_EQ(sink->GetInput(0)->R2L_GetOffset(7), kHeader);
  // The same pass again lays out nothing.
  EXPECT_EQ(b.Layout(sink, 7), kHeader);
}

// Both filters read the same source. Layout reaches it through the first filter, and the second
// finds it already placed in this pass, so both inputs name one slot.
TEST(StreamBase, SharedProducerGetsOneSlotAndOneCopyPerStage) {
  LayoutBench b;
  TemplateStream* a = b.Source();
  TemplateStream* f1 = b.Filter();
  TemplateStream* f2 = b.Filter();
  ProbeInst* sink = b.Sink();
  b.bench.Link(a, 0, f1, 0);
  b.bench.Link(a, 0, f2, 0);
  b.bench.Link(f1, 0, sink, 0);
  b.bench.Link(f2, 0, sink, 1);
  b.Layout(sink, 3);
  EXPECT_EQ(f1->GetInputOffsets(), a->GetOutputOffsets());
  EXPECT_EQ(f2->GetInputOffsets(), a->GetOutputOffsets());

  std::vector<BYTE> buffer(256, 0);
  int position = 0;
  // A producer's code comes before its consumer's, since the consumer reads the finished output.
  // The second input reaches the source again in the same pass and stage, and adds only its own
  // filter's code.
  for (int i = 0; i < 2; ++i) sink->GetInput(i)->Compile(3, 1, buffer.data(), position);
  // Stage 2 (buffer 1): A's two bytes once, then each filter's fld1.
  const std::vector<BYTE> expected{0x99, 0x99, 0xD9, 0xE8, 0xD9, 0xE8};
  EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + position), expected);
}

TEST(StreamBase, RepeatedCompileOfAStageAppendsNothing) {
  LayoutBench b;
  TemplateStream* a = b.Source();
  std::vector<BYTE> buffer(64, 0);
  int position = 0;
  // A component remembers what it has compiled by pass and stage together. Stage 2 adds two bytes,
  // its repeat none, stage 1 one byte, and stage 2 under the new pass 6 two more, so the position
  // goes 2, 2, 3, 5.
  a->R2L_Compile(5, 1, buffer.data(), position, 0);
  EXPECT_EQ(position, 2);
  a->R2L_Compile(5, 1, buffer.data(), position, 0);
  EXPECT_EQ(position, 2);
  a->R2L_Compile(5, 2, buffer.data(), position, 0);  // stage 1's buffer
  EXPECT_EQ(position, 3);
  a->R2L_Compile(6, 1, buffer.data(), position, 0);
  EXPECT_EQ(position, 5);
}

TEST(StreamBase, SlotSizeByConnectorType) {
  struct Row {
    int type;
    int size;
  };
  // A slot holds four lanes: doubles need 4 times 8 bytes, while floats, booleans and integers
  // need 4 times 4. Types that carry no stream take no slot at all.
  const Row rows[] = {{CT_STREAMDOUBLE, 32}, {CT_POLYDOUBLE, 32}, {CT_MONODOUBLE, 32}, {CT_MONO4DOUBLE, 32},
                      {CT_POLY, 16},         {CT_MONO, 16},       {CT_POLYBOOLEAN, 16}, {CT_MONO4, 16},
                      {CT_MONOBOOLEAN, 16},  {CT_MONOINT, 16},    {CT_STREAM, 16},      {CT_STREAMBOOLEAN, 16},
                      {CT_FLOAT, 0},         {CT_STRING, 0},      {CT_INT, 0},          {CT_MIDI, 0}};
  for (const Row& r : rows) EXPECT_EQ(CInstStreamBase::GetStreamOutputSize(r.type), r.size) << r.type;
}

TEST(StreamBase, OutputsAdvanceTheLayoutByTheirSlotSize) {
  MakeTypeDef(1194, {}, {{CT_STREAMDOUBLE}, {CT_FLOAT}, {CT_STREAMBOOLEAN}, {CT_MONO}});
  Bench bench;
  TemplateStream* s = AddTemplate(bench, 1194, "test.sizes", "streamdoubleout out0; cdq;");
  int cursor = kHeader;
  s->R2L_AllocateOffsets(1, cursor, 0);
  // The float output has size 0, so it reports the same offset as the boolean output after it. The
  // sizes 32, 0, 16 and 16 add up to the 64 checked below.
  EXPECT_EQ(s->GetOutputOffsets(), (std::vector<int>{kHeader, kHeader + 32, kHeader + 32, kHeader + 48}));
  EXPECT_EQ(cursor, kHeader + 64);
}

TEST(StreamBase, OnlyInAndOutWithDigitsArePinVariables) {
  struct Row {
    const char* name;
    bool input, output;
  };
  // The match is case-sensitive and needs at least one digit after the prefix and nothing after
  // the digits. Leading zeros still count as digits, so in007 passes for an input.
  const Row rows[] = {{"in0", true, false},   {"in12", true, false},  {"in007", true, false}, {"in", false, false},
                      {"inx", false, false},  {"in1a", false, false}, {"In0", false, false},  {"out0", false, true},
                      {"out", false, false},  {"outx", false, false}, {"out10", false, true}, {"ou1", false, false}};
  Bench bench;
  MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
  TemplateStream* s = AddTemplate(bench, kSourceId, "test.source", kSourceText);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(s->IsInputVariable(r.name), r.input);
    EXPECT_EQ(s->IsOutputVariable(r.name), r.output);
  }
}

TEST(StreamBase, InWithLeadingZerosStaysUnboundWhileOddNamesArePrivate) {
  MakeTypeDef(kFilterId, {CT_STREAM}, {{CT_STREAM}});
  Bench bench;
  TemplateStream* s = AddTemplate(bench, kFilterId, "test.names",
                                  "streamin in0; streamout out0; float in = 1, out = 2, inx = 3, in007 = 4; cdq;");
  ASSERT_EQ(s->GetCode()->m_error, 0);
  int cursor = kHeader;
  s->R2L_AllocateOffsets(1, cursor, 0);
  // out0 at the header; the unlinked input's zero area; then the privates.
  EXPECT_EQ(VarOffset(s, "in"), kHeader + 16 + 64);
  EXPECT_EQ(VarOffset(s, "out"), kHeader + 16 + 64 + 16);
  EXPECT_EQ(VarOffset(s, "inx"), kHeader + 16 + 64 + 32);
  // in007 has the form of an input name, so it gets no private slot, yet it matches no pin and its
  // offset stays 0. The three real privates take 48 bytes between them.
  EXPECT_EQ(VarOffset(s, "in007"), 0);
  EXPECT_EQ(VarOffset(s, "in0"), kHeader + 16);
  EXPECT_EQ(cursor, kHeader + 16 + 64 + 48);
}

// Stored code can hold a name twice (the assembler refuses it): its first variable is
// bound at the later place, as a lookup by name finds it; the second never gets one,
// though its room is kept.
TEST(StreamBase, ANameHeldTwiceBindsItsFirstVariableOnly) {
  MakeTypeDef(kFilterId, {CT_STREAM}, {{CT_STREAM}});
  Bench bench;
  TemplateStream* s =
      AddTemplate(bench, kFilterId, "test.twice", "streamin in0; streamout out0; float x = 1, y = 2; cdq;");
  CCompiledCode* code = s->GetCode();
  ASSERT_EQ(code->m_variables.size(), 4u);
  // Added after assembly, so the list becomes in0, out0, x, y, x, out0, with each repeated name
  // behind its first holder.
  code->AddVariable(new CVarFloat(code, "x", 3, 3, 3, 3));
  code->AddVariable(new CVarFloat(code, "out0", 0, 0, 0, 0));
  int cursor = kHeader;
  s->R2L_AllocateOffsets(1, cursor, 0);
  std::vector<int> offsets;
  for (const CVar* v : code->m_variables) offsets.push_back(v->GetOffset());
  // in0, out0, x, y, x, out0: the privates from after the input's zero area.
  const int privates = kHeader + 16 + 64;
  // The first x gets the first private place, y the second, 16 further on. The repeated x then
  // claims the third, but the lookup by name finds the first x and moves it there, to 32. The
  // second x stays at 0, and three places remain counted in the cursor.
  EXPECT_EQ(offsets, (std::vector<int>{kHeader + 16, kHeader, privates + 32, privates + 16, 0, 0}));
  EXPECT_EQ(cursor, privates + 48);
}

TEST(StreamBase, InitDataWritesPrivatesAndRegistersTheProcess) {
  LayoutBench b;
  TemplateStream* a = b.Source();
  TemplateStream* f = b.Filter();
  ProbeInst* sink = b.Sink();
  b.bench.Link(a, 0, f, 0);
  b.bench.Link(f, 0, sink, 0);
  const int end = b.Layout(sink, 2);
  // The block must be as large as the layout's final offset, or the initial values would be
  // written past its end.
  auto process = std::make_unique<CMonoSoundProcess>(b.bench.engine.get(), end);
  // Enters at the sink's input and follows the links upstream, so one call initialises both the
  // filter and the source behind it.
  sink->GetInput(0)->R2L_InitData(9, process.get());
  const BYTE* block = process->GetData();
  // An initial value fills all four lanes, so it holds for each of the four samples that the code
  // handles together.
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(LaneOf(block, VarOffset(a, "a"), lane), 1.0f);
  EXPECT_EQ(LaneOf(block, VarOffset(f, "b"), 0), 5.0f);
  EXPECT_EQ(LaneOf(block, VarOffset(f, "c"), 3), 6.0f);
  EXPECT_EQ(VarOffset(f, "c"), VarOffset(f, "b") + 16);
  EXPECT_EQ(a->m_initialisedProcess, process.get());
  EXPECT_EQ(process->GetCodeObjects().count(a->GetCode()), 1u);
  // Going away, the process leaves no trace in the code objects.
  process.reset();
  EXPECT_TRUE(a->GetCode()->SoundProcesses().empty());
}

TEST(StreamBase, InitSoundListsEveryVariableButTheInputs) {
  LayoutBench b;
  TemplateStream* f = b.Filter();
  CInitVariableList list;
  f->R2L_InitSound(4, &list, 0);
  // The repeat under the same pass number must add nothing; otherwise the names below would appear
  // twice.
  f->R2L_InitSound(4, &list, 0);
  std::vector<CString> names;
  for (CVar* v : list.m_variables) names.push_back(v->GetName());
  // in0 is left out because an input has no storage of its own: it names its producer's slot, and
  // clearing that is the producer's business.
  EXPECT_EQ(names, (std::vector<CString>{"out0", "b", "c"}));
}

// Each pin keeps its kind of data and takes the matching member of the resolved family. With
// Mono4Double, the double input becomes Mono4Double, the boolean output MonoBoolean and the stream
// output plain Mono4, while the output declared Mono stays Mono in all rows.
TEST(StreamBase, PolymorphicPinsResolveByFamily) {
  struct Row {
    const char* name;
    int resolved;
    int in, boolOut, monoOut, streamOut;
  };
  const Row rows[] = {
      {"poly", CT_POLY, CT_POLYDOUBLE, CT_POLYBOOLEAN, CT_MONO, CT_POLY},
      {"mono4", CT_MONO4, CT_MONO4DOUBLE, CT_MONOBOOLEAN, CT_MONO, CT_MONO4},
      {"mono4 double", CT_MONO4DOUBLE, CT_MONO4DOUBLE, CT_MONOBOOLEAN, CT_MONO, CT_MONO4},
      {"mono", CT_MONO, CT_MONODOUBLE, CT_MONOBOOLEAN, CT_MONO, CT_MONO},
      {"mono double", CT_MONODOUBLE, CT_MONODOUBLE, CT_MONOBOOLEAN, CT_MONO, CT_MONO},
      {"poly boolean", CT_POLYBOOLEAN, CT_POLYDOUBLE, CT_POLYBOOLEAN, CT_MONO, CT_POLY},
      {"neither", CT_STREAM, CT_STREAMDOUBLE, CT_STREAMBOOLEAN, CT_MONO, CT_STREAM},
  };
  MakeTypeDef(kTypedId, {CT_STREAMDOUBLE}, {{CT_STREAMBOOLEAN}, {CT_MONO}, {CT_STREAM}});
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Bench bench;
    TemplateStream* s = AddTemplate(bench, kTypedId, "test.typed", "cdq;");
    // A fresh stamp is needed, because a component ignores a type request that carries a stamp it
    // has already answered.
    s->R2L_SetInOutType(bench.engine->NextStamp(), r.resolved, 0);
    EXPECT_EQ(s->GetInput(0)->GetType(), r.in);
    EXPECT_EQ(s->GetOutput(0)->GetType(), r.boolOut);
    EXPECT_EQ(s->GetOutput(1)->GetType(), r.monoOut);
    EXPECT_EQ(s->GetOutput(2)->GetType(), r.streamOut);
  }
}

TEST(StreamBase, ResolvedTypeTravelsUpTheLinksOncePerStamp) {
  LayoutBench b;
  TemplateStream* a = b.Source();
  TemplateStream* f = b.Filter();
  b.bench.Link(a, 0, f, 0);
  // Setting the type on the filter also changes the source's output, since both ends of a link
  // must carry the same type.
  f->R2L_SetInOutType(40, CT_POLY, 0);
  EXPECT_EQ(a->GetOutput(0)->GetType(), CT_POLY);
  EXPECT_EQ(f->GetInput(0)->GetType(), CT_POLY);
  // The same stamp again changes nothing; a green type is ignored.
  f->R2L_SetInOutType(40, CT_MONO, 0);
  EXPECT_EQ(f->GetOutput(0)->GetType(), CT_POLY);
  f->R2L_SetInOutType(41, CT_FLOAT, 0);
  EXPECT_EQ(f->GetOutput(0)->GetType(), CT_POLY);
  f->R2L_SetInOutType(42, CT_MONO, 0);
  EXPECT_EQ(a->GetOutput(0)->GetType(), CT_MONO);
}

TEST(StreamBase, OnlyRequestsOfKindZeroPassThrough) {
  LayoutBench b;
  // A probe stands in for the source because it records the calls that reach it, which a template
  // component isn't used for here.
  ProbeInst* before = b.bench.Add(kSourceId);  // a Stream output
  // Replaces the sink's two Mono inputs with one Stream input, and must come before b.Sink()
  // creates the component.
  MakeTypeDef(kSinkId, {CT_STREAM}, {});
  TemplateStream* f = b.Filter();
  ProbeInst* after = b.Sink();
  b.bench.Link(before, 0, f, 0);
  b.bench.Link(f, 0, after, 0);
  for (int kind : {0, 5}) {
    SCOPED_TRACE(kind);
    CRequestList list;
    // Each kind gets a new stamp, so the counts that stay at 1 for kind 5 show that the kind was
    // refused and not merely a repeated stamp. The second call with the same stamp covers the
    // repeat.
    const int stamp = b.bench.engine->NextStamp();
    f->L2R_Request(stamp, kind, list, 0);
    f->L2R_Request(stamp, kind, list, 0);
    // Once for the kind-0 request, then never again.
    EXPECT_EQ(after->Count("request"), 1);
    EXPECT_EQ(before->Count("requestBack"), 1);
  }
}

TEST(StreamBase, CodeErrorMarksTheModuleUntilCleared) {
  LayoutBench b;
  const float at[2] = {0, 0};
  // A module of its own inside the bench's module, so that its error state depends on the one
  // component placed in it.
  auto* module = new CInstCustom(1, b.bench.module, at);
  b.bench.module->GetContents()->AddComponent(module);
  auto* s = new TemplateStream(kSourceId, module, at, "test.source", kSourceText);
  module->GetContents()->AddComponent(s);
  EXPECT_FALSE(module->HasError());
  // The mark travels from the component to the module that holds it, and clearing it on the
  // component clears both again.
  s->SetCodeError();
  EXPECT_TRUE(s->HasError());
  EXPECT_TRUE(module->HasError());
  s->ClearCodeError();
  EXPECT_FALSE(s->HasError());
  EXPECT_FALSE(module->HasError());
}

TEST(StreamBase, WithoutAnEngineThereIsNoCode) {
  MakeTypeDef(kSourceId, {}, {{CT_STREAM}});
  // Passing false makes a bench without an engine, so the template gets no code and has no
  // variables to place.
  Bench bench(false);
  TemplateStream* s = AddTemplate(bench, kSourceId, "test.source", kSourceText);
  EXPECT_EQ(s->GetCode(), nullptr);
  int cursor = kHeader;
  s->R2L_AllocateOffsets(1, cursor, 0);
  // The output slot is sized from the pin's type and not from the code, so it still takes its 16
  // bytes.
  EXPECT_EQ(cursor, kHeader + 16);
  EXPECT_EQ(s->R2L_GetOffset(1, 0), kHeader);
  // The component has a single output, and asking for an index beyond it gives 0 instead of
  // reading past the list.
  EXPECT_EQ(s->R2L_GetOffset(1, 3), 0);
}

}  // namespace
