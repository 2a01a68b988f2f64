// The stream-to-green bridge: the green value a snapshot gives for each stream type,
// mono values read from the main process, poly values read voice by voice from a
// section's voice blocks, and the end point belonging to one sound at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "catalogue/TypeDefRows.h"
#include "components/green/routing/Buses.h"
#include "engine/root/CMonoSoundProcess.h"
#include "stream/poly/CInstAllStreamToGreen.h"
#include "stream/poly/CInstVoicesToPoly.h"
#include "stream/tests/StreamTestKit.h"

using namespace qm::test;

namespace {

class WithTypeRows : public ::testing::Environment {
 public:
  void SetUp() override { InstallTypeDefRows(); }
};
// The initialiser registers the environment before main, so the rows are installed once, ahead of
// the first test. googletest owns the object from here on, so nothing may delete it.
const auto* const kTypeRows = ::testing::AddGlobalTestEnvironment(new WithTypeRows);

constexpr int kPolySourceId = 1180;        // Poly out
constexpr int kMonoDoubleSourceId = 1181;  // MonoDouble out
constexpr int kTriggerSinkId = 1182;       // Trigger in
constexpr int kPolyBooleanSourceId = 1183; // PolyBoolean out
// The byte offset of the four float lanes in a voice block. It is a multiple of 16, and bytes 8000
// to 8015 have to lie inside the kVoiceHeaderSize bytes that FakeVoices allocates.
constexpr int kPolyOffset = 8000;

// A stream source whose value lives at a place of the test's choosing.
class PlacedSource : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  int R2L_GetOffset(int, int) override { return kPolyOffset; }
};

// Voice blocks of the test's own, listed in a section's table.
struct FakeVoices {
  explicit FakeVoices(CInstVoicesToPoly* s) : section(s) {}
  // The table holds bare pointers into the blocks, so they are taken out before the member deque
  // frees the memory. The section has to outlive this object.
  ~FakeVoices() { Clear(); }
  void Clear() {
    CPolyDataTable& table = section->GetProcessList().GetTable();
    table.count = 0;
    for (BYTE*& b : table.blocks) b = nullptr;
  }
  // Both vectors need four entries. A playing lane gets a mask of all ones and an idle one gets
  // zero, but the value is written either way: for {5, 6, 7, 8} with lanes 1 and 3 idle, 6 and 8
  // are still in memory, so only the mask can keep them out of a snapshot.
  void Add(const std::vector<float>& lanes, const std::vector<bool>& used) {
    blocks.emplace_back(kVoiceHeaderSize);
    BYTE* block = blocks.back().GetData();
    for (int lane = 0; lane < 4; ++lane) {
      const uint32_t mask = used[(size_t)lane] ? 0xFFFFFFFFu : 0u;
      std::memcpy(block + kVoiceMaskOffset + 4 * lane, &mask, 4);
      std::memcpy(block + kPolyOffset + 4 * lane, &lanes[(size_t)lane], 4);
    }
    CPolyDataTable& table = section->GetProcessList().GetTable();
    table.blocks[table.count++] = block;
  }
  CInstVoicesToPoly* section;
  // A deque leaves its existing elements in place when it grows at the back, so pointers already
  // in the table stay valid as voices are added.
  std::deque<CAlignedBlock> blocks;
};

class StreamToGreen : public ::testing::Test {
 protected:
  // The type definitions come first because the components are created by these ids. The sink
  // hangs on the bridge's output from the start, so that Fire can count what leaves it.
  void SetUp() override {
    MakeTypeDef(kPolySourceId, {}, {{CT_POLY, 4}});
    MakeTypeDef(kMonoDoubleSourceId, {}, {{CT_MONODOUBLE, 4}});
    MakeTypeDef(kTriggerSinkId, {CT_TRIGGER}, {});
    MakeTypeDef(kPolyBooleanSourceId, {}, {{CT_POLYBOOLEAN, 4}});
    bridge = Make<CInstAllStreamToGreen>(1104);
    sink = b.bench.Add(kTriggerSinkId);
    b.bench.Link(bridge, 0, sink, 0);
  }
  template <class T>
  T* Make(int id) {
    const float at[2] = {0, 0};
    auto* inst = static_cast<T*>(T::Create(id, b.bench.module, at));
    b.bench.module->GetContents()->AddComponent(inst);
    return inst;
  }
  // A poly bridge joined to a section whose voice blocks the test fills.
  CInstVoicesToPoly* JoinSection(int sourceId = kPolySourceId, int type = CT_POLY) {
    // The link gives the bridge its stream type, the allocation pass gives it the source's offset,
    // and AttachSection gives it the blocks to read.
    auto* source = b.bench.Add<PlacedSource>(sourceId);
    b.bench.Link(source, 0, bridge, 0);
    EXPECT_EQ(bridge->GetStreamType(), type);
    auto* section = Make<CInstVoicesToPoly>(704);
    int cursor = 0;
    bridge->AllocatePolyOffsets(1, cursor);
    bridge->AttachSection(section);
    EXPECT_EQ(bridge->GetDataOffset(), kPolyOffset);
    return section;
  }
  int Fire() {
    // Earlier calls are dropped, so the result counts this trigger alone: 1 when a snapshot went
    // out, 0 when there was no sound to read.
    sink->calls.clear();
    bridge->L2R_TriggerId(b.Engine()->NextStamp(), 1);
    return sink->Count("trigger");
  }
  std::vector<float> Array() {
    FloatArrayRef a = bridge->R2L_GetFloatArray(0, 0);
    return a ? *a : std::vector<float>{};
  }

  PluginBench b;
  CInstAllStreamToGreen* bridge = nullptr;
  ProbeInst* sink = nullptr;
};

TEST_F(StreamToGreen, OutputTypeFollowsTheStreamType) {
  struct Row {
    int stream, output;
    size_t values;
  };
  // A mono type has its full size at once, 1 or 4 values. A poly type starts at 0, because no
  // section is attached to supply voices.
  const Row rows[] = {{CT_MONO, CT_FLOAT, 1},          {CT_MONODOUBLE, CT_FLOAT, 1},
                      {CT_MONOBOOLEAN, CT_BOOLEAN, 1},  {CT_MONO4, CT_FLOATARRAY, 4},
                      {CT_MONO4DOUBLE, CT_FLOATARRAY, 4}, {CT_POLY, CT_FLOATARRAY, 0},
                      {CT_POLYBOOLEAN, CT_FLOATARRAY, 0}, {CT_POLYDOUBLE, CT_FLOATARRAY, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.stream);
    bridge->SetInputType(0, row.stream);
    EXPECT_EQ(bridge->GetInput(0)->GetType(), row.stream);
    EXPECT_EQ(bridge->GetOutput(0)->GetType(), row.output);
    EXPECT_EQ(bridge->GetValues().size(), row.values);
  }
  EXPECT_EQ(bridge->GetInputTypeChoices(0).size(), 9u);
  EXPECT_TRUE(bridge->GetInputTypeChoices(1).empty());
}

TEST_F(StreamToGreen, AMonoDoubleSourceGivesAFloatAndNothingFiresBeforeTheSound) {
  b.bench.Link(b.bench.Add(kMonoDoubleSourceId), 0, bridge, 0);
  EXPECT_EQ(bridge->GetStreamType(), CT_MONODOUBLE);
  EXPECT_EQ(bridge->GetOutput(0)->GetType(), CT_FLOAT);
  EXPECT_EQ(Fire(), 0);
}

TEST_F(StreamToGreen, AMonoStreamIsReadFromTheMainProcess) {
  b.Input(1);
  b.Output(1);
  b.bench.Link(b.input, 0, bridge, 0);
  b.Rebuild();
  ASSERT_NE(bridge->GetMonoProcess(), nullptr);
  ASSERT_GE(bridge->GetDataOffset(), 0);
  std::vector<std::vector<float>> in(1, std::vector<float>(64, 0.0f)), out(1, std::vector<float>(64));
  // Multiples of 0.25 are exact in a float, so the last sample, 0.25 * 63 = 15.75, can be compared
  // for equality. The rising ramp also shows that the block's last sample is read, not its first.
  for (int i = 0; i < 64; ++i) in[0][(size_t)i] = 0.25f * (float)i;
  b.Block(in, out, 0, 64, 1);
  EXPECT_EQ(Fire(), 1);
  EXPECT_EQ(bridge->R2L_GetFloat(0, 0), 0.25f * 63);
}

TEST_F(StreamToGreen, Mono4GivesItsFourLanes) {
  b.Input(1);
  b.Output(1);
  b.bench.Link(b.input, 0, bridge, 0);
  bridge->SetInputType(0, CT_MONO4);
  b.Rebuild();
  ASSERT_NE(bridge->GetMonoProcess(), nullptr);
  // The lanes are written straight into the data block, and no audio block is rendered afterwards
  // that could overwrite them before the snapshot.
  BYTE* block = bridge->GetMonoProcess()->GetData();
  const float lanes[4] = {1, 2, 3, 4};
  std::memcpy(block + bridge->GetDataOffset(), lanes, 16);
  EXPECT_EQ(Fire(), 1);
  EXPECT_EQ(Array(), (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(StreamToGreen, PolyVoicesAreReadInBlockAndLaneOrder) {
  CInstVoicesToPoly* section = JoinSection();
  FakeVoices voices(section);
  voices.Add({1, 2, 3, 4}, {true, true, true, true});
  voices.Add({5, 6, 7, 8}, {true, false, true, false});
  // A block without a playing lane adds nothing, so the result has 4 + 2 + 0 = 6 values.
  voices.Add({9, 9, 9, 9}, {false, false, false, false});
  EXPECT_EQ(Fire(), 1);
  EXPECT_EQ(Array(), (std::vector<float>{1, 2, 3, 4, 5, 7}));
  voices.Clear();
  EXPECT_EQ(Fire(), 1) << "no voice playing still fires";
  EXPECT_TRUE(Array().empty());
}

TEST_F(StreamToGreen, BooleansGiveOneOrZeroAndNaNCountsAsSet) {
  CInstVoicesToPoly* section = JoinSection(kPolyBooleanSourceId, CT_POLYBOOLEAN);
  FakeVoices voices(section);
  // Set means not equal to zero, which holds for NaN too. A test for greater than zero would lose
  // both NaN and -0.5.
  voices.Add({0.0f, NAN, 2.0f, -0.5f}, {true, true, true, true});
  EXPECT_EQ(Fire(), 1);
  EXPECT_EQ(Array(), (std::vector<float>{0, 1, 1, 1}));
}

TEST_F(StreamToGreen, ARetypeReadsZerosUntilTheNextSnapshot) {
  b.Input(1);
  b.Output(1);
  b.bench.Link(b.input, 0, bridge, 0);
  b.Rebuild();
  std::vector<std::vector<float>> in(1, std::vector<float>(8, 3.0f)), out(1, std::vector<float>(8));
  b.Block(in, out, 0, 8, 1);
  Fire();
  ASSERT_EQ(bridge->R2L_GetFloat(0, 0), 3.0f);
  // No trigger follows, so the retype alone has to replace the old 3 with four zeros.
  bridge->SetInputType(0, CT_MONO4);
  EXPECT_EQ(Array(), (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(StreamToGreen, AnOldPolyCodeLoadsAsPoly) {
  CMemFile file;
  {
    // The inner scope destroys the storing archive before the bytes are read, since an archive may
    // hold data back until then.
    CArchive ar(&file, CArchive::store);
    ar << 26;
  }
  CMemFile back(file.Data().data(), file.Data().size());
  CArchive ar(&back, CArchive::load);
  bridge->LoadData(ar, 175);
  EXPECT_EQ(bridge->GetStreamType(), CT_POLY);
}

TEST_F(StreamToGreen, AfterAFamilyChangeTheEndPointIsInOneSound) {
  b.Input(1);
  b.Output(1);
  b.bench.Link(b.input, 0, bridge, 0);
  b.Rebuild();
  ASSERT_NE(bridge->GetMonoProcess(), nullptr);
  auto* section = Make<CInstVoicesToPoly>(704);
  bridge->SetInputType(0, CT_POLY);
  EXPECT_EQ(bridge->GetMonoProcess(), nullptr) << "a poly stream leaves the main sound";
  bridge->AttachSection(section);
  bridge->SetInputType(0, CT_MONO);
  EXPECT_EQ(bridge->GetSection(), nullptr) << "a mono stream leaves the section";
  EXPECT_NE(bridge->GetMonoProcess(), nullptr) << "and joins the rebuilt main sound";
  // The section's list has to drop the bridge as well, otherwise the section would go on treating
  // it as one of its end points after the move.
  EXPECT_TRUE(std::find(section->GetEndPoints().begin(), section->GetEndPoints().end(),
                        static_cast<IPolyStreamEndPoint*>(bridge)) == section->GetEndPoints().end());
}

TEST_F(StreamToGreen, ManyVoicesSnapshotWhileAnotherThreadReads) {
  CInstVoicesToPoly* section = JoinSection();
  FakeVoices voices(section);
  // 250 blocks of four playing lanes give the 1000 values that the reader's limit and the final
  // size check rely on.
  for (int i = 0; i < 250; ++i) voices.Add({1, 2, 3, 4}, {true, true, true, true});
  Fire();
  // The address is taken once the first snapshot has filled the array, so the last check covers
  // the fifty that run beside the reader.
  const float* buffer = bridge->GetValues().data();
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    double sum = 0;
    while (!stop.load()) {
      FloatArrayRef a = bridge->R2L_GetFloatArray(0, 0);
      for (size_t i = 0; a && i < std::min(a->size(), (size_t)1000); ++i) sum += (*a)[i];
    }
    EXPECT_GE(sum, 0.0);
  });
  for (int i = 0; i < 50; ++i) Fire();
  stop = true;
  reader.join();
  EXPECT_EQ(bridge->GetValues().size(), 1000u);
  EXPECT_EQ(bridge->GetValues().data(), buffer) << "the buffer never moves";
}

// A stream carried by a bus from bus create to bus extract plays as its source.
TEST(BusStreams, ARenderedMemberEqualsItsSource) {
  PluginBench b;
  b.Input(1);
  b.Output(1);
  const float at[2] = {0, 0};
  auto* create = static_cast<CInstBusCreate*>(CInstBusCreate::Create(134, b.bench.module, at));
  auto* extract = static_cast<CInstBusExtract*>(CInstBusExtract::Create(200, b.bench.module, at));
  b.bench.module->GetContents()->AddComponent(create);
  b.bench.module->GetContents()->AddComponent(extract);
  MakeTypeDef(1184, {}, {{CT_STRING, 4}});
  auto* names = b.bench.Add(1184);
  names->stringValue = "wave";
  b.bench.Link(names, 0, create, 0);
  b.bench.Link(names, 0, extract, 0);
  // The name string is linked before Initialise and the stream and bus pins after it, so that both
  // ends know the member "wave" by the time its pins are joined.
  create->Initialise();
  extract->Initialise();
  b.bench.Link(b.input, 0, create, 1);
  b.bench.Link(create, 0, extract, 1);
  b.bench.Link(extract, 0, b.output, 0);
  b.Rebuild();
  ASSERT_TRUE(b.output->IsCodeBuilt());
  // The output starts at -1, so a buffer left unwritten fails at sample 0, where the input is
  // sin(0) = 0.
  std::vector<std::vector<float>> in(1, std::vector<float>(128)), out(1, std::vector<float>(128, -1.0f));
  for (int i = 0; i < 128; ++i) in[0][(size_t)i] = std::sin(0.1f * (float)i);
  b.Block(in, out, 0, 128, 1);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(out[0][(size_t)i], in[0][(size_t)i]) << "sample " << i;
}

// The modulation matrix loads its unrouted outputs from offset 4096 of the data block.
TEST(MainProcess, KeepsTheZeroVectorAt4096) {
  PluginBench b;
  b.Input(1);
  b.Output(1);
  b.bench.Link(b.input, 0, b.output, 0);
  b.Rebuild();
  std::vector<std::vector<float>> in(1, std::vector<float>(256, 1.0f)), out(1, std::vector<float>(256));
  b.Block(in, out, 0, 256, 1);
  // Rendering a block of ones first shows that running the code leaves these 16 bytes, one
  // four-lane vector, at zero.
  const BYTE* block = b.output->GetSoundProcess()->GetData();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(block[4096 + i], 0) << i;
}

}  // namespace
