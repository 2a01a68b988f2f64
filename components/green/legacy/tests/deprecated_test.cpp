// Obsolete component types: replacements found through the extra-module hook, the
// drag position restored from stored values, old module pins rebuilt, re-sends after
// loading, and the empty module that stands in when no replacement is carried.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "components/green/legacy/CInstDeprecated.h"
#include "components/green/routing/tests/RoutingTestKit.h"
#include "components/gui/mouse/MouseDrags.h"
#include "engine/modules/BuiltInModules.h"
#include "engine/modules/CModuleContents.h"
#include "platform/log.h"

namespace qm::test {
namespace {

// Replacement modules of the test, served through the extra-module hook.
std::map<int, std::pair<Bytes, BuiltInModuleData>>& TestModules() {
  // A map leaves its entries in place when others are added, so the pointers that FindTestModule
  // hands out stay valid until TearDown clears it.
  static std::map<int, std::pair<Bytes, BuiltInModuleData>> modules;
  return modules;
}
const BuiltInModuleData* FindTestModule(int id) {
  auto found = TestModules().find(id);
  return found == TestModules().end() ? nullptr : &found->second.second;
}

class Obsolete : public RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    SetExtraBuiltInModules(&FindTestModule);
  }
  void TearDown() override {
    // The hook is taken out before the modules are cleared, so no lookup can reach them while they
    // are being destroyed.
    SetExtraBuiltInModules(nullptr);
    TestModules().clear();
    RoutingTest::TearDown();
  }
  // A replacement module with `inputs` Float module inputs, holding a drag accumulator.
  static void AddReplacement(int resource, int inputs) {
    const float at[2] = {0, 0};
    CInstCustom module(1, nullptr, at);
    for (int i = 0; i < inputs; ++i) {
      // Every input gets its own height, 4 apart, so no two share a position.
      CInst* in = Make(138, &module, 2, 4.0f * i);
      in->SetOutputType(0, CT_FLOAT);
    }
    Make(397, &module, 20, 4);
    const Bytes record = SaveRecord(&module);
    // The record is framed by a length that includes the two version bytes: a record of 100 bytes
    // is announced as 102, followed by version 175 and the record.
    Bytes bytes = Writer().i32((int)record.size() + 2).u16(175).raw(record).bytes;
    auto& entry = TestModules()[resource];
    entry.first = std::move(bytes);
    // The data pointer is taken after the bytes have moved into the map entry, and it stays valid
    // only as long as entry.first is left unchanged.
    entry.second = BuiltInModuleData{resource, entry.first.data(), entry.first.size()};
  }
  // An old component's record as a schematic of the given version holds it.
  CInstDeprecated* LoadOld(int id, const Bytes& data, int version = 175) {
    // The common part comes first: type id, x, y and an empty label. The old component's own data
    // follows directly.
    Bytes record = Writer().u16(id).u16(10).u16(12).str("").raw(data).bytes;
    CMemFile file(record.data(), record.size());
    CArchive ar(&file, CArchive::load);
    CInst* inst = ReadComponent(ar, version, Root());
    Root()->GetContents()->AddComponent(inst);
    // Nothing may be left over: a remainder would mean that the old layout was read too short.
    EXPECT_EQ(ar.Remaining(), 0u);
    return dynamic_cast<CInstDeprecated*>(inst);
  }
  ProbeInst* FloatSource(float value) {
    ProbeInst* p = Probe(kValueSource);
    p->floatValue = value;
    return p;
  }
  static CPointF DragPosition(CInstDeprecated* old) {
    auto* accumulator = dynamic_cast<CInstMouseDragAccu*>(old->FindInstByType(397));
    EXPECT_NE(accumulator, nullptr);
    // If the accumulator is missing, the test goes on with a position that no test expects,
    // instead of using a null pointer.
    return accumulator ? accumulator->GetValue() : CPointF{-1, -1};
  }
};

TEST_F(Obsolete, StoredValuesBecomeTheDragPosition) {
  // The module must be registered under the id that the table gives for 110, or HasReplacement
  // would be false.
  AddReplacement(4604, 3);
  CInstDeprecated* old = LoadOld(110, Writer().f32(0.75f).bytes);
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(old->HasReplacement());
  ASSERT_EQ(old->GetInputCount(), 3);
  // The range inputs are linked before Initialise, because it reads them there. With 0.75 stored
  // and a range of 0.5 to 1, x becomes 0.25 / 0.5 = 0.5, and y stays 0.
  Link(FloatSource(0.5f), kOutFloat, old, 1);
  Link(FloatSource(1.0f), kOutFloat, old, 2);
  old->Initialise();
  EXPECT_EQ(DragPosition(old), (CPointF{0.5f, 0.0f}));
}

TEST_F(Obsolete, TheTwoAxisFormUsesInputsOneTwoFiveAndSix) {
  AddReplacement(4603, 7);
  CInstDeprecated* old = LoadOld(111, Writer().f32(3.0f).f32(30.0f).bytes);
  ASSERT_NE(old, nullptr);
  // The index is the input number. x is (3 - 2) / (6 - 2) = 0.25 and y is (30 - 10) / (50 - 10) =
  // 0.5.
  const float values[7] = {0, 2, 6, 0, 0, 10, 50};
  for (int i : {1, 2, 5, 6}) Link(FloatSource(values[i]), kOutFloat, old, i);
  old->Initialise();
  EXPECT_EQ(DragPosition(old), (CPointF{0.25f, 0.5f}));
}

TEST_F(Obsolete, StoredModulePinsBecomeInputsAndOutputs) {
  const int types[3] = {CT_FLOAT, CT_STRING, CT_MONO};
  const char* names[3] = {"gain", "title", "wave"};
  // The second pin's flag announces a block of its own.
  Writer fixed;
  // Two strings and the pin count open the data. No replacement is registered here, so the module
  // starts empty and the pins counted below come from this list alone.
  fixed.str("a").str("b").i32(3);
  for (int i = 0; i < 3; ++i) {
    fixed.u16(types[i]).str(names[i]).u8(i == 1 ? 1 : 0);
    // The block holds a count of 2 and two bytes. If the loader missed it, the third pin's type
    // and name would be read from the wrong place.
    if (i == 1) fixed.i32(2).u8(7).u8(8);
  }
  CInstDeprecated* old = LoadOld(1070, fixed.bytes);
  ASSERT_NE(old, nullptr);
  ASSERT_EQ(old->GetInputCount(), 3);
  ASSERT_EQ(old->GetOutputCount(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(old->GetInput(i)->GetType(), types[i]);
    EXPECT_EQ(old->GetOutput(i)->GetType(), types[i]);
    EXPECT_EQ(old->m_inputList[(size_t)i]->GetLabel(), CString(names[i]));
    EXPECT_EQ(old->m_outputList[(size_t)i]->GetLabel(), CString(names[i]));
  }
}

// Records the triggers that reach its own inputs.
class RecordingOld : public CInstDeprecated {
 public:
  using CInstDeprecated::CInstDeprecated;
  std::vector<int> resent;
  void L2R_TriggerId(int stamp, int in) override {
    // The trigger is noted first and then passed on, so the component behaves as it would without
    // the recording.
    resent.push_back(in);
    CInstDeprecated::L2R_TriggerId(stamp, in);
  }
};

TEST_F(Obsolete, AfterLoadingTheOldSequencerInputsAreSentAgain) {
  AddReplacement(4619, 5);
  const float at[2] = {3, 4};
  // Made directly, not read from a record, because only the overriding class can record. No old
  // data is needed, as OnAfterLoad looks at the type id alone.
  auto* old = new RecordingOld(492, Root(), at);
  Root()->GetContents()->AddComponent(old);
  old->OnAfterLoad();
  EXPECT_EQ(old->resent, (std::vector<int>{2, 4})) << "input 1 only when linked";
  Link(FloatSource(1), kOutFloat, old, 1);
  old->resent.clear();
  old->OnAfterLoad();
  EXPECT_EQ(old->resent, (std::vector<int>{1, 2, 4}));
}

TEST_F(Obsolete, ASavedReplacementIsAModule) {
  AddReplacement(4604, 3);
  CInstDeprecated* old = LoadOld(110, Writer().f32(0.25f).bytes);
  const Bytes saved = SaveRecord(old);
  // The record starts with the type id, low byte first; 1 is the module type, where the old record
  // held 110.
  EXPECT_EQ(saved[0] | saved[1] << 8, 1);
  std::unique_ptr<CInst> back = ReadRecord(saved, 175, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(dynamic_cast<CInstDeprecated*>(back.get()), nullptr);
  EXPECT_EQ(back->GetInputCount(), 3);
}

TEST_F(Obsolete, WithoutReplacementsAnEmptyModuleStandsInAndTheRestLoads) {
  LogRecorder log;
  // What an array component stores, read for 87 by an array made for the purpose.
  Bytes arrayData;
  {
    std::unique_ptr<CInst> array(CreateComponent(391, nullptr, nullptr));
    ASSERT_NE(array, nullptr);
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    array->SaveData(ar);
    arrayData = file.Data();
  }
  // Three records share one stream. The last is an ordinary component whose label comes out right
  // only if the two obsolete ones consumed exactly their own bytes.
  Bytes stream = Writer()
                     .u16(87).u16(1).u16(2).str("").raw(arrayData)
                     .u16(26).u16(3).u16(4).str("").raw(Bytes(8, 5))  // 8 bytes skipped
                     .u16(149).u16(5).u16(6).str("mux").i32(0).i32(CT_TEMPLATE)
                     .bytes;
  CMemFile file(stream.data(), stream.size());
  CArchive ar(&file, CArchive::load);
  std::vector<std::unique_ptr<CInst>> loaded;
  for (int i = 0; i < 3; ++i) loaded.emplace_back(ReadComponent(ar, 175, nullptr));
  EXPECT_EQ(ar.Remaining(), 0u);
  for (int i = 0; i < 2; ++i) {
    auto* old = dynamic_cast<CInstDeprecated*>(loaded[(size_t)i].get());
    ASSERT_NE(old, nullptr);
    EXPECT_FALSE(old->HasReplacement());
    // Even without a replacement the component reports the module type.
    EXPECT_EQ(old->GetTypeId(), 1);
  }
  EXPECT_EQ(loaded[2]->GetLabel(), CString("mux"));
  EXPECT_EQ(log.Count("Obsolete component type 87"), 1);
  EXPECT_EQ(log.Count("Obsolete component type 26"), 1);
}

TEST_F(Obsolete, CountsBeyondTheArchiveFailBeforeAllocating) {
  struct Row {
    const char* name;
    int id;
    Bytes data;
  };
  // In "120 second count" the first count of 0 passes, and 0x40000000 elements of 4 bytes make
  // 0x100000000, which 32 bits would cut to 0. In "1070 pin size" the pin count itself is
  // plausible, so the failure has to come from the flagged block's count.
  const Row rows[] = {
      {"156 huge count", 156, Writer().i32(0x7FFFFFFF).raw(Bytes(8, 0)).bytes},
      {"120 second count", 120, Writer().i32(0).i32(0x40000000).bytes},
      {"1069 count", 1069, Writer().str("").str("").i32(1000).bytes},
      {"1070 pins", 1070, Writer().str("").str("").i32(0x7FFFFFFF).bytes},
      {"1070 pin size", 1070, Writer().str("").str("").i32(1).u16(2).str("p").u8(1).i32(0x7FFFFFF0).bytes},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes record = Writer().u16(row.id).u16(0).u16(0).str("").raw(row.data).bytes;
    // The exception has to pass through ReadRecord; a component returned with part of its data
    // would fail the test.
    EXPECT_THROW(ReadRecord(record, 175, nullptr), CArchiveException);
  }
}

}  // namespace
}  // namespace qm::test
