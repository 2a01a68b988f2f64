// Bus create and bus extract: member names and their pins, values by name, member
// triggers, the stored record and the code of stream members.
#include <gtest/gtest.h>

#include <memory>

#include "asm/CCompiledCode.h"
#include "asm/CodeCache.h"
#include "components/green/routing/Buses.h"
#include "components/green/routing/tests/RoutingTestKit.h"
#include "engine/root/CLoadState.h"
#include "engine/root/EngineListeners.h"
#include "platform/log.h"

namespace qm::test {
namespace {

// One source feeds the same names text to both components, and the bus runs from output 0 of
// create to input 1 of extract. Member k therefore sits on input k + 1 of create, after the names
// input, but on output k of extract.
class Buses : public RoutingTest {
 protected:
  void SetUp() override {
    RoutingTest::SetUp();
    create = Component<CInstBusCreate>(134);
    extract = Component<CInstBusExtract>(200);
    names = Probe(kValueSource);
    Link(names, kOutString, create, 0);
    Link(names, kOutString, extract, 0);
    Link(create, 0, extract, 1);
  }
  // A new names text, announced as the names input's trigger.
  void Rename(const char* text) {
    // Setting the text alone tells nobody; the trigger is what makes both components read it.
    names->stringValue = text;
    names->GetOutput(kOutString)->L2R_TriggerId(Stamp());
  }
  // Links a new source to a member's input, which must already exist, so Rename has to come first.
  // The value is set in several forms because tests pull members as different types.
  ProbeInst* Feed(int member, float value) {
    ProbeInst* source = Probe(kValueSource);
    source->floatValue = value;
    source->intValue = (int)value;
    source->stringValue = "text";
    Link(source, kOutFloat, create, member + 1);
    return source;
  }
  // Inputs start at 1 to skip the names input of create, while the outputs of extract are all
  // members.
  std::vector<CString> Labels(CInst* inst, bool inputs) {
    std::vector<CString> out;
    if (inputs)
      for (int k = 1; k < inst->GetInputCount(); ++k) out.push_back(inst->GetInput(k)->GetLabel());
    else
      for (int k = 0; k < inst->GetOutputCount(); ++k) out.push_back(inst->GetOutput(k)->GetLabel());
    return out;
  }

  CInstBusCreate* create = nullptr;
  CInstBusExtract* extract = nullptr;
  ProbeInst* names = nullptr;
};

TEST_F(Buses, NamesTextGivesOneMemberPerPiece) {
  struct Row {
    const char* name;
    const char* text;
    std::vector<CString> members;
  };
  // The rows run on the same two components, so each one also checks the move from the list before
  // it. The last goes from three members to none: an empty text is no member at all, not one with
  // an empty name.
  const Row rows[] = {
      {"spaces trimmed", " a , b ,c", {"a", "b", "c"}},
      {"empty piece kept", "a,,b", {"a", "", "b"}},
      {"lines split too", "a\r\nb,c", {"a", "b", "c"}},
      {"empty text", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Rename(row.text);
    EXPECT_EQ(create->GetMemberNames(), row.members);
    EXPECT_EQ(Labels(create, true), row.members);
    EXPECT_EQ(Labels(extract, false), row.members);
  }
}

TEST_F(Buses, ValuesTravelByNameAndAMissingMemberIsEmpty) {
  Rename("a,b");
  Feed(0, 1.5f);
  Feed(1, 7.0f);
  // Adds a member after the first two are linked, so the values below also show that growing the
  // list leaves those links working.
  Rename("a,b,c");
  EXPECT_EQ(extract->R2L_GetFloat(Stamp(), 0), 1.5f);
  EXPECT_EQ(extract->R2L_GetInt(Stamp(), 1), 7);
  EXPECT_EQ(extract->R2L_GetFloat(Stamp(), 2), 0.0f) << "c has no value input linked";
  // An unknown name must give the empty answer of each type, not the value of some other member.
  EXPECT_EQ(create->R2L_BusGetFloat("zzz", Stamp(), 0), 0.0f);
  EXPECT_EQ(create->R2L_BusGetString("zzz", Stamp(), 0), CString());
  EXPECT_EQ(create->R2L_BusGetFloatArray("zzz", Stamp(), 0), nullptr);
  std::vector<CString> carried;
  create->R2L_BusGetNames(Stamp(), carried, 0);
  EXPECT_EQ(carried, (std::vector<CString>{"a", "b", "c"}));
}

TEST_F(Buses, DuplicateNamesAnswerTheFirstAndFireTogether) {
  Rename("x,x");
  Feed(0, 1.0f);
  Feed(1, 2.0f);
  EXPECT_EQ(create->R2L_BusGetFloat("x", Stamp(), 0), 1.0f);
  ProbeInst* sinks[2];
  for (int i = 0; i < 2; ++i) Link(extract, i, sinks[i] = Probe(kTriggerSink), 0);
  // Linking may itself have sent triggers, so the counts start from zero here.
  for (ProbeInst* s : sinks) s->calls.clear();
  const int stamp = Stamp();
  // Both inputs carry the name "x", so each trigger concerns both outputs. Sharing one stamp must
  // bring each sink down to a single trigger instead of two.
  create->L2R_TriggerId(stamp, 1);
  create->L2R_TriggerId(stamp, 2);
  for (ProbeInst* s : sinks) EXPECT_EQ(s->Count("trigger"), 1) << "once per stamp";
}

// Inputs are matched by position, not by name: the source linked as "b" stays on input 2 and then
// answers to "q".
TEST_F(Buses, RenamingKeepsInputKOnMemberKMinusOne) {
  Rename("a,b");
  ProbeInst* second = Feed(1, 3.0f);
  Rename("p,q");
  EXPECT_EQ(create->GetInput(2)->GetLinks()[0]->GetSource()->GetOwner(), second);
  EXPECT_EQ(create->R2L_BusGetFloat("q", Stamp(), 0), 3.0f);
}

TEST_F(Buses, ARemovedLinkedInputStaysIsParkedAndComesBack) {
  Rename("a,b");
  ProbeInst* source = Feed(1, 3.0f);
  CConnectorIn* pin = create->GetInput(2);
  Rename("a");
  // The count stays at 3, the names input and two members, because the link holds the surplus
  // input in place.
  ASSERT_EQ(create->GetInputCount(), 3);
  EXPECT_EQ(pin->GetLabel(), CString("*not applicable"));
  EXPECT_EQ(pin->GetLinkCount(), 1);
  // Cutting the link is enough to take the input away; no new names text is needed.
  Cut(pin->GetLinks()[0]);
  EXPECT_EQ(create->GetInputCount(), 2);
  EXPECT_EQ(create->GetParkedCount(), 1u);
  Rename("a,b");
  // Compares pointers, as the returning input must be the same object and not a new one with the
  // same label.
  EXPECT_EQ(create->GetInput(2), pin);
  (void)source;
}

// Even with no names left, a linked input stays beside the names input, so clearing the text does
// not cut the user's links.
TEST_F(Buses, AnEmptyNamesTextKeepsLinkedInputs) {
  Rename("a");
  Feed(0, 1.0f);
  Rename("");
  ASSERT_EQ(create->GetInputCount(), 2);
  EXPECT_EQ(create->GetInput(1)->GetLabel(), CString("*not applicable"));
  EXPECT_EQ(create->GetInput(1)->GetLinkCount(), 1);
}

// Counts sound rebuilds and whether each ran under the global engine mutex.
class RebuildCounter : public IPreCompileListener {
 public:
  explicit RebuildCounter(CSynth* engine) : IPreCompileListener(engine) { Register(); }
  ~RebuildCounter() override { Unregister(); }
  void OnPreCompile() override {
    ++count;
    // Once false it stays false, so a single rebuild without the mutex fails the test however many
    // others held it.
    locked = locked && EngineMutexHeld();
  }
  int count = 0;
  bool locked = true;
};

TEST_F(Buses, ANamesChangeRebuildsTheSoundUnderTheMutexExceptWhileLoading) {
  RebuildCounter rebuilds(Engine());
  Rename("a");
  // A lower bound, since both components receive the new names and the test does not fix how many
  // rebuilds that causes.
  EXPECT_GE(rebuilds.count, 1);
  EXPECT_TRUE(rebuilds.locked);
  rebuilds.count = 0;
  // Set by hand to imitate a load, and cleared before the check so that the rest of the test sees
  // a normal engine.
  Engine()->GetLoadState().m_loadingFlag = true;
  Rename("a,b");
  Engine()->GetLoadState().m_loadingFlag = false;
  EXPECT_EQ(rebuilds.count, 0);
}

// The stored pin count is a single byte, which ends at 255. Of 300 names all stay in the member
// list, but only 255 get pins, so create has 256 inputs with the names input.
TEST_F(Buses, AtMost255MemberPinsSoEveryPinSaves) {
  CString many;
  for (int i = 0; i < 300; ++i) many += (i ? ",m" : "m") + CString(std::to_string(i).c_str());
  LogRecorder log;
  Rename(many);
  EXPECT_EQ(create->GetMemberNames().size(), 300u);
  EXPECT_EQ(create->GetInputCount(), 1 + 255);
  EXPECT_EQ(extract->GetOutputCount(), 255);
  EXPECT_GE(log.Count("only the first 255"), 1);
  // Input 255 is the last one, so the record is saved with its highest pin in use.
  Link(Probe(kValueSource), kOutFloat, create, 255);
  const Bytes record = SaveRecord(create);
  std::unique_ptr<CInst> back = ReadRecord(record, 175, nullptr);
  EXPECT_EQ(back->GetInputCount(), 1 + 255);
}

TEST_F(Buses, RecordHoldsTheCountAndFromVersion91TheWidth) {
  Rename("a,b,c");
  create->Resize(CPointF{14.4f, 0});
  const float width = create->GetBodyWidth();
  EXPECT_EQ(width, 12.0f);
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(create), 175, nullptr);
  auto* loaded = dynamic_cast<CInstBusCreate*>(back.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetInputCount(), 4);
  EXPECT_EQ(loaded->GetBodyWidth(), width);

  const float descriptor = create->GetTypeDef()->body.w;
  // Built by hand: type id 200 first and the pin count 2 last, with nothing after it for the
  // width.
  const Bytes old = Writer().u16(200).u8(0).u8(0).str("").u8(2).bytes;  // version 90: no width
  // Starts at 1 so that the 0 expected below can only come from the read, showing that the whole
  // record was used up.
  unsigned long long left = 1;
  std::unique_ptr<CInst> older = ReadRecord(old, 90, nullptr, &left);
  auto* oldExtract = dynamic_cast<CInstBusExtract*>(older.get());
  ASSERT_NE(oldExtract, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(oldExtract->GetOutputCount(), 2);
  // Without a stored width the body falls back to the one derived from the type's descriptor.
  EXPECT_EQ(oldExtract->GetBodyWidth(), descriptor - 2);
}

// Only the first member has a stream source; the second is linked to a sink but has nothing to
// load, so it must add no code.
TEST_F(Buses, AStreamMemberCompilesOneLoadAndOneStorePerStage) {
  Rename("v,w");
  auto* stream = Probe<StreamProbe>(kStreamSource);
  stream->offset = 1024;
  Link(stream, 0, create, 1);
  Link(extract, 0, Probe<StreamProbe>(kStreamSink), 0);
  Link(extract, 1, Probe<StreamProbe>(kStreamSink), 0);
  ASSERT_TRUE(IsConnectorTypeInClass(extract->GetOutput(0)->GetType(), CC_STREAM));
  int cursor = 2048;
  extract->R2L_AllocateOffsets(1, cursor, 0);
  // The areas lie 32 bytes apart from the cursor on: the temporary one at 2048, then "v" at 2080
  // and "w" at 2112. The second member gets its place even without a source.
  EXPECT_EQ(extract->GetTemporaryArea(), 2048);
  EXPECT_EQ(extract->GetMemberArea(0), 2048 + 32);
  EXPECT_EQ(extract->GetMemberArea(1), 2048 + 64);
  EXPECT_EQ(extract->R2L_GetOffset(1, 1), 2048 + 64);

  for (int stage = 0; stage < 4; ++stage) {
    SCOPED_TRACE(stage);
    std::vector<BYTE> code(4096);
    int position = 0;
    extract->R2L_Compile(1, stage, code.data(), position, 0);
    code.resize((size_t)position);
    std::vector<BYTE> expected(4096);
    int at = 0;
    // The load reads the source's place at 1024 and the store writes the area of "v" at 2080.
    // Comparing the whole buffer, cut to its used length, also catches extra or reordered code.
    for (auto [snippet, io] : {std::pair{kSnippetLoad, 1024}, std::pair{kSnippetStore, 2048 + 32}}) {
      std::unique_ptr<CCompiledCode> c(GetSnippetCode(snippet, true));
      c->BindVariable("io", (uint32_t)io);
      c->BindVariable("tmp", 2048u);
      at += c->CopyStage(expected.data() + at, (unsigned)stage);
    }
    expected.resize((size_t)at);
    EXPECT_EQ(code, expected);
  }
}

TEST(BusLabels, FitTheBodyFromTheWholeTextDown) {
  // Counts one unit per character, so the widths in the rows are simply lengths.
  auto width = [](const CString& text, void*) { return (float)text.GetLength(); };
  struct Row {
    const char* text;
    float width;
    const char* shown;
  } rows[] = {{"gain", 4, "gain"}, {"frequency", 6, "fre..."}, {"ab", 1, ""}, {"abcde", 4, "a..."}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(CInstBusBase::FitLabel(row.text, row.width, width, nullptr), CString(row.shown));
  }
}

}  // namespace
}  // namespace qm::test
