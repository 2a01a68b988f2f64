// Comparison and change detection: the rule of every type under the five operators,
// triggers passed by Compare and fired by CompareTrigger, and Changed's copy, its
// triggers and its stored forms.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "components/green/logic/Compare.h"
#include "components/green/logic/tests/LogicTestKit.h"

namespace qm::logictest {
namespace {

using qm::test::Bytes;
using qm::test::Writer;

// Hands the bytes straight to the component's LoadData, with no record around them. Through left a
// test can check that the component read its data to the end.
void LoadData(CInst* inst, const Bytes& bytes, int version, unsigned long long* left = nullptr) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  inst->LoadData(ar, version);
  if (left) *left = ar.Remaining();
}

Bytes SaveData(CInst* inst) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  inst->SaveData(ar);
  return file.Data();
}

class Compare : public LogicBench {};

// Equal, less, less or equal, greater, greater or equal.
using Answers = std::array<bool, 5>;
// The position in each set is the operator's offset from the first type id, so the order here must
// match that of the components: position 1 is "less", ids 1049 and 623.
constexpr Answers kLess = {false, true, true, false, false};
constexpr Answers kSame = {true, false, true, false, true};
// Also the answer for pairs with no order between them, such as a NaN operand, where even "equal"
// is false.
constexpr Answers kNone = {false, false, false, false, false};
// Expected of two empty arrays: a rule asked of each pair holds when there are no pairs.
constexpr Answers kAll = {true, true, true, true, true};
// For types without an order, "less or equal" and "greater or equal" stay false even when the
// values are equal.
constexpr Answers kEqualOnly = {true, false, false, false, false};

struct Row {
  const char* name;
  int type;
  std::function<void(Source&)> a;
  std::function<void(Source&)> b;  // null: input B unlinked
  Answers expected;
};

TEST_F(Compare, EveryTypeUnderEveryOperator) {
  const float nan = std::nanf("");
  // Several rows pin down a rule by a close choice of values. 1.0000001f is the next float above
  // 1, so any tolerance would turn "less" into "equal". "B" sorts before "a" only when case
  // counts. {1, 3} against {2, 2} is less in one pair and greater in the other, so no operator
  // holds for the whole array. The rows without a B setter show what an unlinked input counts as:
  // opaque black for a colour, an all-zero rectangle for an area.
  const Row rows[] = {
      {"Float exact", CT_FLOAT, [](Source& s) { s.f = 1.0f; }, [](Source& s) { s.f = 1.0000001f; }, kLess},
      {"Float same", CT_FLOAT, [](Source& s) { s.f = 2.0f; }, [](Source& s) { s.f = 2.0f; }, kSame},
      {"Float NaN left", CT_FLOAT, [=](Source& s) { s.f = nan; }, [](Source& s) { s.f = 1.0f; }, kNone},
      {"Float NaN right", CT_FLOAT, [](Source& s) { s.f = 1.0f; }, [=](Source& s) { s.f = nan; }, kNone},
      {"Int signed", CT_INT, [](Source& s) { s.i = -1; }, [](Source& s) { s.i = 1; }, kLess},
      {"String case", CT_STRING, [](Source& s) { s.text = "B"; }, [](Source& s) { s.text = "a"; }, kLess},
      {"String same", CT_STRING, [](Source& s) { s.text = "a"; }, [](Source& s) { s.text = "a"; }, kSame},
      {"Boolean", CT_BOOLEAN, [](Source& s) { s.b = false; }, [](Source& s) { s.b = true; }, kLess},
      {"FloatArray pairs", CT_FLOATARRAY, [](Source& s) { s.floats = {1, 2}; }, [](Source& s) { s.floats = {2, 3}; }, kLess},
      {"FloatArray mixed", CT_FLOATARRAY, [](Source& s) { s.floats = {1, 3}; }, [](Source& s) { s.floats = {2, 2}; }, kNone},
      {"FloatArray lengths", CT_FLOATARRAY, [](Source& s) { s.floats = {1, 2}; },
       [](Source& s) { s.floats = {1, 2, 3}; }, kNone},
      {"FloatArray empty", CT_FLOATARRAY, [](Source& s) { s.floats = {}; }, [](Source& s) { s.floats = {}; }, kAll},
      {"FloatArray missing", CT_FLOATARRAY, [](Source& s) { s.hasArrays = false; },
       [](Source& s) { s.hasArrays = false; }, kNone},
      {"IntArray same", CT_INTARRAY, [](Source& s) { s.ints = {1, 5}; }, [](Source& s) { s.ints = {1, 5}; }, kSame},
      {"StringArray case", CT_STRINGARRAY, [](Source& s) { s.strings = {"B"}; }, [](Source& s) { s.strings = {"a"}; },
       kLess},
      {"Colour unlinked", CT_COLOUR, [](Source& s) { s.colour = 0xFF000000; }, nullptr, kEqualOnly},
      {"Colour other", CT_COLOUR, [](Source& s) { s.colour = 0xFF112233; }, nullptr, kNone},
      {"Colour missing", CT_COLOUR, [](Source& s) { s.hasColour = false; }, nullptr, kEqualOnly},
      {"Area unlinked", CT_AREA, [](Source& s) { s.area = {0, 0, 0, 0}; }, nullptr, kEqualOnly},
      {"Area other", CT_AREA, [](Source& s) { s.area = {0, 0, 1, 0}; }, nullptr, kNone},
      {"Point", CT_POINT, [](Source& s) { s.point = {1, 2}; }, [](Source& s) { s.point = {1, 2}; }, kEqualOnly},
      {"Point other", CT_POINT, [](Source& s) { s.point = {1, 2}; }, [](Source& s) { s.point = {1, 3}; }, kNone},
      {"PointArray", CT_POINTARRAY, [](Source& s) { s.points = {{1, 2}}; }, [](Source& s) { s.points = {{1, 2}}; },
       kEqualOnly},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own sources, so values and flags set by an earlier row can't leak into it.
    Source* a = AddSource();
    Source* b = AddSource();
    row.a(*a);
    if (row.b) row.b(*b);
    for (int op = 0; op < 5; ++op) {
      // The five ids from 1048 answer a pull, the five from 622 fire on a trigger; both must agree
      // with the same expected answer.
      auto* compare = Make<CInstAllCompare>(1048 + op);
      Link(a, OutputOf(row.type), compare, 0);
      if (row.b) Link(b, OutputOf(row.type), compare, 1);
      EXPECT_EQ(compare->R2L_GetBoolean(compare->NextStamp(), 0), row.expected[(size_t)op]) << "operator " << op;
      auto* fires = Make<CInstAllCompareTrigger>(622 + op);
      Link(a, OutputOf(row.type), fires, 0);
      if (row.b) Link(b, OutputOf(row.type), fires, 1);
      Sink* sink = AddSink();
      Link(fires, 0, sink, 0);
      // Link sends no trigger, so the sink's record is empty up to here. Comparing the whole stamp
      // list then checks both that the trigger came once and that it kept its stamp, 77.
      fires->L2R_TriggerId(77, 1);
      EXPECT_EQ(sink->stamps, row.expected[(size_t)op] ? std::vector<int>{77} : std::vector<int>{}) << "trigger " << op;
    }
  }
}

TEST_F(Compare, TypesAndTriggers) {
  auto* less = Make<CInstAllCompare>(1049);
  EXPECT_EQ(less->GetInput(0)->GetType(), CT_TEMPLATE);
  EXPECT_FALSE(less->R2L_GetBoolean(1, 0)) << "unresolved";
  Source* a = AddSource();
  Link(a, kOutInt, less, 0);
  // One link settles the type of both inputs, though input 1 has none itself.
  EXPECT_EQ(less->GetInput(1)->GetType(), CT_INT);
  EXPECT_TRUE(less->CanChangeInputType(1));
  // The request is refused without an error, and the type from the link stays.
  less->SetInputType(0, CT_COLOUR);
  EXPECT_EQ(less->GetInput(0)->GetType(), CT_INT) << "ordered operators take no colours";
  Sink* sink = AddSink();
  Link(less, 0, sink, 0);
  // Triggers from either input are passed on with their own stamps, and no pull is needed in
  // between.
  less->L2R_TriggerId(31, 0);
  less->L2R_TriggerId(32, 1);
  EXPECT_EQ(sink->stamps, (std::vector<int>{31, 32}));
  // "Equal" accepts a type that has no order, and input 1 follows input 0 without any link.
  auto* equal = Make<CInstAllCompare>(1048);
  equal->SetInputType(0, CT_POINTARRAY);
  EXPECT_EQ(equal->GetInput(1)->GetType(), CT_POINTARRAY);
}

TEST_F(Compare, PullsEvaluateEveryTime) {
  auto* equal = Make<CInstAllCompare>(1048);
  Source* a = AddSource();
  Source* b = AddSource();
  Link(a, kOutInt, equal, 0);
  Link(b, kOutInt, equal, 1);
  // Both sources start at 0. The second pull repeats stamp 5 on purpose: an answer kept for that
  // stamp would still be true after the change to 3.
  EXPECT_TRUE(equal->R2L_GetBoolean(5, 0));
  a->i = 3;
  EXPECT_FALSE(equal->R2L_GetBoolean(5, 0)) << "nothing cached, not even per stamp";
}

// ---- Changed ----

class Changed : public LogicBench {
 protected:
  // The source is left unlinked: the link fixes the type and takes the first copy, so each test
  // must set its value before linking.
  void SetUp() override {
    changed = Make<CInstAllChanged>(1058);
    source = AddSource();
    sink = AddSink();
    Link(changed, 0, sink, 0);
  }
  // Triggers the component directly and returns how many triggers came out. The sink is cleared
  // first, so its stamps afterwards belong to this call alone.
  int Passes(int stamp) {
    sink->Clear();
    changed->L2R_TriggerId(stamp, 0);
    return sink->Count(0);
  }
  CInstAllChanged* changed = nullptr;
  Source* source = nullptr;
  Sink* sink = nullptr;
};

TEST_F(Changed, PassesOnlyChangedValues) {
  source->f = 1.0f;
  CLink* link = Link(source, kOutFloat, changed, 0);
  EXPECT_EQ(changed->GetOutput(0)->GetType(), CT_FLOAT);
  EXPECT_EQ(changed->R2L_GetFloat(0, 0), 1.0f) << "the new type took a copy";
  EXPECT_EQ(Passes(1), 0) << "nothing changed since the copy";
  source->f = 2.0f;
  EXPECT_EQ(Passes(2), 1);
  EXPECT_EQ(sink->stamps, (std::vector<int>{2}));
  // The pass before this one replaced the copy with 2, so the same value no longer counts as a
  // change.
  EXPECT_EQ(Passes(3), 0);
  source->f = std::nanf("");
  EXPECT_EQ(Passes(4), 1);
  EXPECT_EQ(Passes(5), 1) << "NaN never equals its copy";

  // A retype refreshes the copy without a trigger.
  sink->Clear();
  Unlink(link);
  source->i = 7;
  // Link holds back its own trigger, so anything in the sink after this would come from the
  // retype.
  Link(source, kOutInt, changed, 0);
  EXPECT_EQ(changed->GetOutput(0)->GetType(), CT_INT);
  EXPECT_TRUE(sink->triggers.empty());
  EXPECT_EQ(Passes(6), 0);
  source->i = 8;
  EXPECT_EQ(Passes(7), 1);
}

TEST_F(Changed, GettersNeverPullTheInput) {
  source->strings = {"x", "y"};
  Link(source, kOutStringArray, changed, 0);
  // Counted after the link, since taking the first copy pulls the source too.
  const int pulls = source->Pulls(kOutStringArray);
  source->strings = {"z"};
  // The source now has one string but no trigger was sent, so the two held strings must come back.
  // A new stamp each time would expose a refresh tied to the stamp.
  for (int k = 0; k < 3; ++k) {
    StringArrayRef held = changed->R2L_GetStringArray(100 + k, 0);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->size(), 2u);
  }
  EXPECT_EQ(changed->R2L_GetFloat(0, 0), 0.0f) << "another type's getter answers empty";
  EXPECT_EQ(source->Pulls(kOutStringArray), pulls);
}

// The type block of a fixed Float input and output, as version 148 on writes it.
Bytes FloatTypeBlock() { return Writer().i32(1).i32(CT_FLOAT).i32(1).i32(CT_FLOAT).i32(1).i32(0).i32(0).bytes; }

TEST_F(Changed, StoredForms) {
  struct Row {
    const char* name;
    int version;
    Bytes data;
    bool held;  // the first trigger with 2.5 at the input passes when nothing is held
  };
  // Versions 132 to 149 share a short block, a byte and the type, followed by the value; 150 has
  // the longer type block, and 131 ends after the type.
  const Row rows[] = {
      {"150", 150, Writer().raw(FloatTypeBlock()).f32(2.5f).bytes, true},
      {"149 reads the older block", 149, Writer().u8(1).i32(CT_FLOAT).f32(2.5f).bytes, true},
      {"148 reads the older block", 148, Writer().u8(1).i32(CT_FLOAT).f32(2.5f).bytes, true},
      {"132", 132, Writer().u8(1).i32(CT_FLOAT).f32(2.5f).bytes, true},
      {"131 holds no value", 131, Writer().u8(1).i32(CT_FLOAT).bytes, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* loaded = Make<CInstAllChanged>(1058);
    // Starts at a value other than 0, so the check below can't pass unless LoadData sets it.
    unsigned long long left = 99;
    LoadData(loaded, row.data, row.version, &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(loaded->GetInput(0)->GetType(), CT_FLOAT);
    Source* s = AddSource();
    // Equal to the stored value, so the trigger is stopped if the value was loaded. The type is
    // already Float from the data, so the link takes no new copy; otherwise the 131 row would pass
    // nothing either.
    s->f = 2.5f;
    test::Connect(Root(), s, kOutFloat, loaded, 0, false);
    Sink* out = AddSink();
    test::Connect(Root(), loaded, 0, out, 0, false);
    loaded->L2R_TriggerId(9, 0);
    EXPECT_EQ(out->Count(0), row.held ? 0 : 1);
  }
  source->f = 4.5f;
  Link(source, kOutFloat, changed, 0);
  // No trigger was sent to this component, so the 4.5 at the end is the copy taken when the link
  // set its type.
  EXPECT_EQ(SaveData(changed), Writer().i32(1).i32(CT_FLOAT).i32(1).i32(CT_FLOAT).i32(0).i32(0).f32(4.5f).bytes);
}

TEST_F(Changed, ACorruptArrayCountEndsTheRead) {
  const Bytes block = Writer().i32(1).i32(CT_FLOATARRAY).i32(1).i32(CT_FLOATARRAY).i32(0).i32(0).bytes;
  try {
    // The count promises 2,147,483,647 elements but only two numbers follow, so the read has to
    // stop at the end of the data.
    LoadData(changed, Writer().raw(block).i32(0x7FFFFFFF).i32(0).i32(0).bytes, 175);
    // Reached only if LoadData returns normally, which would mean the count was accepted.
    ADD_FAILURE() << "no error";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

}  // namespace
}  // namespace qm::logictest
