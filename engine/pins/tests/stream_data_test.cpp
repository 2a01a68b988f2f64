// The pins' share of building compiled sound: layout of the data block, the mixing
// code of inputs with several sources, the constants of value outputs and their
// lanes, and the poly-section context.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "asm/CCompiledCode.h"
#include "asm/CodeCache.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CInitVariableList.h"
#include "engine/pins/StreamSnippets.h"
#include "engine/tests/EngineTestKit.h"

using namespace qm::test;

namespace {

constexpr int kSourceId = 780;    // one Mono out
constexpr int kDoubleId = 781;    // one MonoDouble out
constexpr int kSinkId = 782;      // one Mono in
constexpr int kValueId = 783;     // Float in, Float out
constexpr int kBusSourceId = 784; // one Bus out
constexpr int kBusSinkId = 785;   // one Bus in
constexpr int kStart = 4800;      // where the tests start laying out

// A stream component: 16 bytes of its own for its output.
class StreamSource : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Stays -1 until a layout has run, so an offset asked for too early is easy to recognise.
  int area = -1;
  std::vector<CString> busNames;
  // A map keeps its nodes in place, so the pointers handed out by R2L_BusGetOffset stay valid when
  // further names are added.
  std::map<CString, CBusOffset> busAreas;
  // Counts both layout hooks, which lets a test see whether a repeated visit reached the source.
  int allocations = 0;
  std::vector<int> compiledStages;
  std::vector<CMonoSoundProcess*> initialised;

  void R2L_AllocateOffsets(int, int& cursor, int) override {
    ++allocations;
    // Takes the cursor as the start of its area and moves it on: from 4800 the area is 4800 and
    // the cursor becomes 4816.
    area = cursor;
    cursor += 16;
  }
  int R2L_GetOffset(int, int) override { return area; }
  // Records the stage but emits nothing and leaves the position alone, so bytes found in a test's
  // buffer come from the mixing snippets.
  void R2L_Compile(int, int stage, BYTE*, int&, int) override { compiledStages.push_back(stage); }
  void R2L_InitData(int, CMonoSoundProcess* process, int) override { initialised.push_back(process); }
  void R2L_BusAllocateOffsets(const CString&, int, int& cursor, int) override {
    ++allocations;
    // Lays out all names in one call whatever element is asked for; two names move the cursor by
    // 64.
    for (const CString& n : busNames) {
      busAreas[n].offset = cursor;
      cursor += 32;
    }
  }
  void R2L_BusGetNames(int, std::vector<CString>& names, int) override {
    names.insert(names.end(), busNames.begin(), busNames.end());
  }
  CBusOffset* R2L_BusGetOffset(const CString& name, int, int) override {
    auto it = busAreas.find(name);
    // Null tells the caller that this source does not carry the element.
    return it == busAreas.end() ? nullptr : &it->second;
  }
  void R2L_BusCompile(const CString&, int, int stage, BYTE*, int&, int) override { compiledStages.push_back(stage); }
};

class BusSink : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Reports Mono for every element, which is why the bus test expects Mono as the target of its
  // snippets.
  int L2R_BusGetInputType(const CString&, int, int) override { return CT_MONO; }
};

// Records which snippet is asked for with which types and offsets; each snippet's
// code is one byte per stage naming its place in the record.
struct SnippetRecorder : IStreamSnippets {
  struct Row {
    char kind;  // 'L'oad, 'M'erge, 'S'tore
    int source, target, offset, scratch;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> rows;
  // The recorder is installed for exactly its own lifetime. Two recorders alive at once would not
  // nest, since the end of either one puts the assembler's snippets back.
  SnippetRecorder() { SetStreamSnippets(this); }
  ~SnippetRecorder() override { SetStreamSnippets(nullptr); }
  CCompiledCode* Make(Row row) {
    // The row is stored before the code is made, so the size is already its place counted from
    // one: the first snippet emits 0x41, the second 0x42, the third 0x43.
    rows.push_back(row);
    auto* code = new CCompiledCode();
    // All four stages carry the same byte, so the check on order works for whichever stage a test
    // compiles.
    for (int stage = 0; stage < 4; ++stage) {
      code->SetStage(stage);
      code->EmitByte((BYTE)(0x40 + rows.size()));
    }
    return code;
  }
  CCompiledCode* Load(int s, int t, int o, int w) override { return Make({'L', s, t, o, w}); }
  CCompiledCode* Merge(int s, int t, int o, int w) override { return Make({'M', s, t, o, w}); }
  // A store has one type and no scratch area, so the type fills both type fields and -1 marks the
  // missing scratch; the expected rows are written the same way.
  CCompiledCode* Store(int t, int o) override { return Make({'S', t, t, o, -1}); }
};

struct StreamBench : Bench {
  StreamBench() {
    // The definitions must exist before a test adds its first instance, so they are registered
    // while the bench is being built.
    MakeTypeDef(kSourceId, {}, {{CT_MONO}});
    MakeTypeDef(kDoubleId, {}, {{CT_MONODOUBLE}});
    MakeTypeDef(kSinkId, {CT_MONO}, {});
    MakeTypeDef(kValueId, {CT_FLOAT}, {{CT_FLOAT}});
    MakeTypeDef(kBusSourceId, {}, {{CT_BUS}});
    MakeTypeDef(kBusSinkId, {CT_BUS}, {});
  }
  // A Mono sink whose input is fed by sources of the given type ids, linked in order.
  ProbeInst* SinkFedBy(const std::vector<int>& sourceIds, std::vector<StreamSource*>& sources) {
    ProbeInst* sink = Add(kSinkId);
    for (int id : sourceIds) {
      // The caller's vector keeps the link order, so sources[0] is the first source to be loaded.
      sources.push_back(Add<StreamSource>(id));
      Link(sources.back(), 0, sink, 0);
    }
    return sink;
  }
  // Returns the cursor after the layout; the result minus start is the number of bytes taken.
  int Layout(CConnectorIn* in, int pass, int start = kStart) {
    int cursor = start;
    in->AllocateOffsets(pass, cursor);
    return cursor;
  }
};

TEST(StreamData, InputLayoutReadsDirectlyOrMixesIntoItsOwnArea) {
  struct Row {
    const char* name;
    std::vector<int> sources;  // type ids linked in order
    int expectedCursor;        // after the layout
    bool readsSourceDirectly;
  };
  // A direct read costs only the source's 16 bytes. Mixing reserves 64 bytes for the input first
  // and then 16 for each source, so two sources end at 4800 + 64 + 32 = 4896.
  const Row rows[] = {
      {"unlinked input gets 64 bytes", {}, kStart + 64, false},
      {"mono from mono reads the source", {kSourceId}, kStart + 16, true},
      {"mono from mono double mixes", {kDoubleId}, kStart + 64 + 16, false},
      {"two mono sources mix", {kSourceId, kSourceId}, kStart + 64 + 32, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StreamBench bench;
    std::vector<StreamSource*> sources;
    ProbeInst* sink = bench.SinkFedBy(row.sources, sources);
    CConnectorIn* in = sink->GetInput(0);
    // An unlinked input neither reads a source nor mixes, hence the second condition.
    EXPECT_EQ(in->NeedsMixing(), !row.readsSourceDirectly && !row.sources.empty());
    const int end = bench.Layout(in, 1);
    EXPECT_EQ(end, row.expectedCursor);
    if (row.readsSourceDirectly)
      EXPECT_EQ(in->R2L_GetOffset(1), sources[0]->area);
    else
      EXPECT_EQ(in->R2L_GetOffset(1), kStart);

    // A second visit in the same pass lays out nothing; a new pass does it again.
    int cursor = 100;
    in->AllocateOffsets(1, cursor);
    EXPECT_EQ(cursor, 100);
    for (StreamSource* s : sources) EXPECT_EQ(s->allocations, 1);
    // Pass 2 differs from the pass already laid out, so the layout runs again from kStart and must
    // end at the same cursor.
    EXPECT_EQ(bench.Layout(in, 2), row.expectedCursor);

    // The unlinked input's area reads zeros in a new process.
    if (row.sources.empty()) {
      // The process is sized to the end of the layout, so the 64 bytes compared are the last ones
      // of its data.
      CMonoSoundProcess process(bench.engine.get(), end);
      static const BYTE zeros[64] = {};
      EXPECT_EQ(std::memcmp(process.GetData() + kStart, zeros, 64), 0);
    }
  }
}

TEST(StreamData, MixingCompilesLoadMergeStoreAfterTheSources) {
  struct Row {
    const char* name;
    std::vector<int> sources;
    std::vector<SnippetRecorder::Row> expected;  // offsets relative to kStart
  };
  // Both places lie in the input's own 64 bytes: the mixed result at its start and the scratch 32
  // bytes further on. The sources follow behind it, the first at kStart + 64 and the second at
  // kStart + 80.
  const int area = kStart, scratch = kStart + 32;
  const Row rows[] = {
      {"one mono source compiles no snippet", {kSourceId}, {}},
      {"a mono double source converts",
       {kDoubleId},
       {{'L', CT_MONODOUBLE, CT_MONO, kStart + 64, scratch}, {'S', CT_MONO, CT_MONO, area, -1}}},
      {"two mono sources add",
       {kSourceId, kSourceId},
       {{'L', CT_MONO, CT_MONO, kStart + 64, scratch},
        {'M', CT_MONO, CT_MONO, kStart + 80, scratch},
        {'S', CT_MONO, CT_MONO, area, -1}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StreamBench bench;
    SnippetRecorder recorder;
    std::vector<StreamSource*> sources;
    ProbeInst* sink = bench.SinkFedBy(row.sources, sources);
    CConnectorIn* in = sink->GetInput(0);
    // The layout has to come before Compile, because the snippets are requested with the offsets
    // it gives out.
    bench.Layout(in, 7);
    BYTE buffer[16] = {};
    int position = 0;
    in->Compile(7, 2, buffer, position);
    EXPECT_EQ(recorder.rows, row.expected);
    // One byte per snippet, so the position equals the number of snippets, and the rising values
    // from 0x41 show that they were written in the order they were requested.
    ASSERT_EQ(position, (int)row.expected.size());
    for (int i = 0; i < position; ++i) EXPECT_EQ(buffer[i], 0x41 + i);
    // The source is compiled in every row, also where the input reads it directly and no snippet
    // is needed.
    for (StreamSource* s : sources) EXPECT_EQ(s->compiledStages, std::vector<int>{2});

    // Once per section and stage.
    in->Compile(7, 2, buffer, position);
    EXPECT_EQ(position, (int)row.expected.size());
    for (StreamSource* s : sources) EXPECT_EQ(s->compiledStages.size(), 1u);
  }
}

TEST(StreamData, MixingUsesTheAssemblersSnippetsByDefault) {
  StreamBench bench;
  ProbeInst* sink = bench.Add(kSinkId);
  StreamSource* a = bench.Add<StreamSource>(kSourceId);
  StreamSource* b = bench.Add<StreamSource>(kDoubleId);
  // Link order decides the snippet: the Mono source comes first and is loaded, the MonoDouble
  // source comes second and is merged into it.
  bench.Link(a, 0, sink, 0);
  bench.Link(b, 0, sink, 0);
  CConnectorIn* in = sink->GetInput(0);
  bench.Layout(in, 3);
  for (int stage = 0; stage < 4; ++stage) {
    SCOPED_TRACE(stage);
    std::vector<BYTE> expected(4096), actual(4096);
    int want = 0;
    // Fetched anew for each stage and held in unique_ptr, because the code objects belong to the
    // caller.
    std::unique_ptr<CCompiledCode> parts[] = {
        std::unique_ptr<CCompiledCode>(GetConversionLoadCode(CT_MONO, CT_MONO, a->area, kStart + 32)),
        std::unique_ptr<CCompiledCode>(GetConversionMergeCode(CT_MONODOUBLE, CT_MONO, b->area, kStart + 32)),
        std::unique_ptr<CCompiledCode>(GetConversionStoreCode(CT_MONO, kStart)),
    };
    // CopyStage returns the stage's length, so want is both the next place to write and, at the
    // end, the total the input has to match.
    for (auto& p : parts) want += p->CopyStage(expected.data() + want, (unsigned)stage);
    int position = 0;
    // The section number stays 3 while the stage changes, so every stage must produce its code;
    // the rule against repeats applies to the pair of both.
    in->Compile(3, stage, actual.data(), position);
    ASSERT_EQ(position, want);
    EXPECT_EQ(std::memcmp(actual.data(), expected.data(), (size_t)want), 0);
  }
}

TEST(StreamData, MixingInputInitialisesItsSourcesOncePerStamp) {
  StreamBench bench;
  ProbeInst* sink = bench.Add(kSinkId);
  StreamSource* a = bench.Add<StreamSource>(kSourceId);
  StreamSource* b = bench.Add<StreamSource>(kSourceId);
  bench.Link(a, 0, sink, 0);
  bench.Link(b, 0, sink, 0);
  CMonoSoundProcess process(bench.engine.get(), 8192);
  sink->GetInput(0)->R2L_InitData(5, &process);
  // The repeated stamp 5 must not reach the sources again; stamp 6 below does.
  sink->GetInput(0)->R2L_InitData(5, &process);
  EXPECT_EQ(a->initialised.size(), 1u);
  EXPECT_EQ(b->initialised.size(), 1u);
  sink->GetInput(0)->R2L_InitData(6, &process);
  EXPECT_EQ(a->initialised.size(), 2u);
}

TEST(StreamData, BusInputGivesEveryDistinctElementItsArea) {
  StreamBench bench;
  SnippetRecorder recorder;
  ProbeInst* sink = bench.Add<BusSink>(kBusSinkId);
  StreamSource* first = bench.Add<StreamSource>(kBusSourceId);
  StreamSource* second = bench.Add<StreamSource>(kBusSourceId);
  // Both sources carry b, so the sources lay out four elements between them while the input gives
  // out areas for only three names.
  first->busNames = {"a", "b"};
  second->busNames = {"b", "c"};
  bench.Link(first, 0, sink, 0);
  bench.Link(second, 0, sink, 0);
  CConnectorIn* in = sink->GetInput(0);
  int cursor = kStart;
  // Neither source carries x, yet the call lays out every element the sources name.
  in->BusAllocateOffsets("x", 9, cursor);
  // The sources' own elements: 4 x 32 bytes; then the base and a, b, c.
  const int base = kStart + 128;
  // The sources end at 4800 + 128 = 4928, which becomes the base. The input then takes 32 bytes
  // there and 32 for each of the three names, ending at 5056.
  EXPECT_EQ(cursor, base + 32 + 3 * 32);
  EXPECT_EQ(in->m_busRecord->base, base);
  const char* names[] = {"a", "b", "c"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(names[i]);
    CBusOffset* o = in->GetBusElementOffset(names[i], 9);
    ASSERT_NE(o, nullptr);
    // The elements start one slot after the base, in the order a, b, c: 4960, 4992 and 5024.
    EXPECT_EQ(o->offset, base + 32 * (i + 1));
  }
  // An element only one source carries is loaded from it alone.
  BYTE buffer[16];
  int position = 0;
  // The 32 bytes at the base serve as scratch, which is why the elements begin behind them. With
  // one source there is a load and a store but no merge, and c, the third element, is stored at
  // base + 96.
  in->BusCompile("c", 9, 1, buffer, position);
  const std::vector<SnippetRecorder::Row> expected = {
      {'L', CT_MONO, CT_MONO, second->busAreas["c"].offset, base}, {'S', CT_MONO, CT_MONO, base + 96, -1}};
  EXPECT_EQ(recorder.rows, expected);
  // An element no source carries mixes nothing and stores nowhere.
  recorder.rows.clear();
  in->BusCompile("zz", 9, 1, buffer, position);
  EXPECT_TRUE(recorder.rows.empty());
  EXPECT_EQ(in->GetBusElementOffset("zz", 9), nullptr);
}

// ---- constants of value outputs ----

float Lane(const CMonoSoundProcess& p, int offset, int lane) {
  // Copies the bytes of one of the four floats that start at offset, as the process's data is
  // plain bytes.
  float v;
  std::memcpy(&v, p.GetData() + offset + 4 * lane, 4);
  return v;
}

struct ConstantBench : StreamBench {
  ConstantBench() {
    value = Add(kValueId);
    sink = Add(kSinkId);
    // A Float output feeding a Mono input has to supply a stream itself, so it gets a constant of
    // four equal floats, 16 bytes.
    Link(value, 0, sink, 0);
    out = value->GetOutput(0);
  }
  ProbeInst* value;
  ProbeInst* sink;
  CConnectorOut* out;
};

TEST(StreamData, FloatConstantFollowsEveryTriggerInAllFourLanes) {
  ConstantBench bench;
  bench.value->floatValue = 1.5f;
  CConnectorIn* in = bench.sink->GetInput(0);
  EXPECT_EQ(bench.Layout(in, 1), kStart + 16);
  EXPECT_EQ(in->R2L_GetOffset(1), kStart);  // reads the constant directly
  // The data ends exactly where the constant does, the smallest size that still takes all four
  // lanes.
  auto process = std::make_unique<CMonoSoundProcess>(bench.engine.get(), kStart + 16);
  in->R2L_InitData(2, process.get());
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(Lane(*process, kStart, lane), 1.5f);

  for (float v : {2.0f, -7.25f}) {
    bench.value->floatValue = v;
    // The trigger alone carries the new value into the process; no second initialisation is
    // needed.
    bench.out->L2R_TriggerId(bench.engine->NextStamp());
    for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(Lane(*process, kStart, lane), v) << lane;
  }

  // Without its process the output writes nowhere until the next initialisation,
  // which writes into the new process.
  process.reset();
  // Destroying the process clears the pointer the output kept to it. The next trigger therefore
  // has no freed data to write to, and 4.0 arrives only with the following R2L_InitData.
  EXPECT_EQ(bench.out->m_constant->process, nullptr);
  bench.value->floatValue = 4.0f;
  bench.out->L2R_TriggerId(bench.engine->NextStamp());
  auto next = std::make_unique<CMonoSoundProcess>(bench.engine.get(), kStart + 16);
  in->R2L_InitData(3, next.get());
  for (int lane = 0; lane < 4; ++lane) EXPECT_EQ(Lane(*next, kStart, lane), 4.0f);
}

TEST(StreamData, ConstantLeavesAProcessItMovedAwayFrom) {
  ConstantBench bench;
  bench.Layout(bench.sink->GetInput(0), 1);
  CMonoSoundProcess first(bench.engine.get(), 8192);
  auto second = std::make_unique<CMonoSoundProcess>(bench.engine.get(), 8192);
  bench.out->R2L_InitData(2, &first);
  // A new stamp and another process: the output must leave the first one's set when it enters the
  // second's, so that it is registered with one process at a time.
  bench.out->R2L_InitData(3, second.get());
  EXPECT_EQ(first.GetInitialised().count(bench.out), 0u);
  EXPECT_EQ(second->GetInitialised().count(bench.out), 1u);
  // Unlinking drops the record and its registration.
  bench.module->GetContents()->m_links[0]->Destroy();
  // The bench made just this one link, so without it the output feeds nothing and its constant
  // record goes away.
  EXPECT_EQ(bench.out->m_constant, nullptr);
  EXPECT_EQ(second->GetInitialised().count(bench.out), 0u);
}

TEST(StreamData, ConstantOutsideTheProcessIsNotWritten) {
  ConstantBench bench;
  bench.value->floatValue = 9.0f;
  // The constant would fill bytes 1000 to 1015 of a block that ends at 1008. Two of its four lanes
  // would fit, but neither the initialisation nor the trigger may write even those.
  bench.Layout(bench.sink->GetInput(0), 1, 1000);
  CMonoSoundProcess small(bench.engine.get(), 1008);  // ends inside the constant
  bench.out->R2L_InitData(2, &small);
  bench.out->L2R_TriggerId(bench.engine->NextStamp());
  for (int i = 1000; i < 1008; ++i) EXPECT_EQ(small.GetData()[i], 0) << i;
}

TEST(StreamData, OutputLaysOutOncePerPassWhateverReachesIt) {
  ConstantBench bench;
  ProbeInst* other = bench.Add(kSinkId);
  bench.Link(bench.value, 0, other, 0);
  int cursor = kStart;
  bench.sink->GetInput(0)->AllocateOffsets(1, cursor);
  // The second input reaches the same output in the same pass, so the cursor stays at 4816 and
  // both inputs read one shared constant.
  other->GetInput(0)->AllocateOffsets(1, cursor);
  EXPECT_EQ(cursor, kStart + 16);
  EXPECT_EQ(other->GetInput(0)->R2L_GetOffset(1), kStart);
}

// ---- poly sections ----

struct PolyStandIn : IPolySectionCode {
  struct Write {
    int offset;
    float value;
  };
  std::vector<Write> writes;
  void RefreshProcessList() override {}
  void Recompile(int) override {}
  void Rebuild(int) override {}
  void ReleaseFinishedVoices() override {}
  // Only records the call, so a test can count the writes and check the offset and value of each.
  void SetValueInAllProcesses(int offset, float value) override { writes.push_back({offset, value}); }
};

TEST(StreamData, ConstantInsideAPolySectionWritesEveryVoice) {
  ConstantBench bench;
  bench.value->floatValue = 0.5f;
  PolyStandIn section;
  // The section must be known to the engine before a trigger can reach it; the end of the test
  // takes it away again.
  bench.engine->AddVoicesToPoly(&section);
  CConnectorIn* in = bench.sink->GetInput(0);

  // The flag is needed only around the layout and the offset query. What lasts is initOffset, 256,
  // the constant's place inside a voice's data.
  bench.engine->GetSoundState().m_polyCompileFlag = true;
  EXPECT_EQ(bench.Layout(in, 1, 256), 272);
  EXPECT_EQ(in->R2L_GetOffset(11), 256);
  bench.engine->GetSoundState().m_polyCompileFlag = false;
  EXPECT_EQ(bench.out->m_constant->initOffset, 256);

  CInitVariableList context(&section, 40);
  in->R2L_InitSound(41, &context);
  // The repeated pass number 41 must not enrol the output a second time.
  in->R2L_InitSound(41, &context);
  ASSERT_EQ(context.m_constantOutputs, std::vector<CConnectorOut*>{bench.out});
  EXPECT_EQ(bench.out->m_constant->polySection, &section);
  // Enrolled in the section's first pass: not enrolled again.
  CInitVariableList again(&section, 41);
  in->R2L_InitSound(42, &again);
  EXPECT_TRUE(again.m_constantOutputs.empty());

  alignas(16) BYTE voice[512] = {};
  // Writes the four lanes at the remembered initOffset, bytes 256 to 271 of the voice's data.
  bench.out->WriteConstantLanes(voice, true);
  float lanes[4];
  std::memcpy(lanes, voice + 256, 16);
  for (float f : lanes) EXPECT_EQ(f, 0.5f);

  bench.value->floatValue = 3.0f;
  bench.out->L2R_TriggerId(bench.engine->NextStamp());
  // One trigger makes one call with one value; spreading it over the voices is the section's part.
  ASSERT_EQ(section.writes.size(), 1u);
  EXPECT_EQ(section.writes[0].offset, 256);
  EXPECT_EQ(section.writes[0].value, 3.0f);

  // A section the engine no longer holds is not written.
  bench.engine->RemoveVoicesToPoly(&section);
  bench.out->L2R_TriggerId(bench.engine->NextStamp());
  EXPECT_EQ(section.writes.size(), 1u);
}

// The audio thread reads the lanes while triggers rewrite them; each lane read is
// one whole value, old or new (also run under ThreadSanitizer).
TEST(StreamData, LaneWritesRaceReadsSafely) {
  ConstantBench bench;
  CConnectorIn* in = bench.sink->GetInput(0);
  bench.Layout(in, 1);
  CMonoSoundProcess process(bench.engine.get(), kStart + 16);
  // Layout and initialisation are finished before the thread starts, so the reader begins with
  // lanes that already belong to the constant.
  in->R2L_InitData(2, &process);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread audio([&] {
    auto* lanes = reinterpret_cast<uint32_t*>(process.GetData() + kStart);
    while (!done.load()) {
      for (int i = 0; i < 4; ++i) {
        // Each lane is loaded atomically on its own. Relaxed order is enough because the test asks
        // only for whole lanes, not for four lanes from the same trigger.
        uint32_t bits = std::atomic_ref<uint32_t>(lanes[i]).load(std::memory_order_relaxed);
        float v;
        std::memcpy(&v, &bits, 4);
        // 0 is allowed as a starting value, and the loop below alternates 1 and 2. Any other
        // number would be made of bits from two different writes.
        if (v != 0.0f && v != 1.0f && v != 2.0f) ++torn;
      }
    }
  });
  for (int i = 0; i < 2000; ++i) {
    bench.value->floatValue = (float)(1 + i % 2);
    bench.out->L2R_TriggerId(bench.engine->NextStamp());
  }
  // The thread holds references to the locals of this test, so it has to be stopped and joined
  // before they go out of scope and before the final count is read.
  done = true;
  audio.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
