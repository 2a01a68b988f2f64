// Append: joining two arrays once per stamp, its older ids and stored forms.
#include <gtest/gtest.h>

#include "components/green/arrays/CInstAllArrayAppend.h"
#include "components/green/arrays/tests/ArrayTestKit.h"

namespace qm::test {
namespace {

class Append : public ArrayTest {};

// The append keeps its joined array for the stamp it was built on: a repeated read with the same
// stamp returns that array, and a new stamp asks the sources again. Elements follow pin order, so
// input 0 gives 1, 2 and input 1 adds 3.
TEST_F(Append, JoinsOncePerStamp) {
  auto* append = MakeComponent<CInstAllArrayAppend>(1171);
  ValueSource* a = Source(CT_INTARRAY);
  MakeTypeDef(752, {}, {{CT_INTARRAY}});
  auto* b = bench->Add<ValueSource>(752);
  bench->Link(a, 0, append, 0);
  bench->Link(b, 0, append, 1);
  EXPECT_EQ(append->GetOutput(0)->GetType(), CT_INTARRAY);
  a->ints = std::vector<int>{1, 2};
  b->ints = std::vector<int>{3};
  const int s = Stamp();
  EXPECT_EQ(Elements(append->R2L_GetIntArray(s, 0)), (std::vector<int>{1, 2, 3}));
  // Changing the source between two reads at stamp s makes a second pull visible: it would give 9,
  // 3 instead of 1, 2, 3.
  a->ints = std::vector<int>{9};
  EXPECT_EQ(Elements(append->R2L_GetIntArray(s, 0)), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a->asked.load(), 1);
  // A source without an array adds nothing, so the join is just the 3 from input 1.
  a->ints.reset();
  EXPECT_EQ(Elements(append->R2L_GetIntArray(Stamp(), 0)), (std::vector<int>{3}));
  EXPECT_EQ(append->R2L_GetFloatArray(Stamp(), 0), nullptr);
  ProbeInst* r = Recorder(append);
  append->L2R_TriggerId(s, 1);
  EXPECT_EQ(Stamps(r), (std::vector<int>{s}));
}

// The result feeds the second input, so the old result must stay readable while the new one is
// built. If before is 2, the next wave gives x, the long text, x, the long text.
TEST_F(Append, LinkedBackToItselfStaysIntact) {
  auto* append = MakeComponent<CInstAllArrayAppend>(1011);
  ValueSource* a = Source(CT_STRINGARRAY);
  a->strings = std::vector<CString>{"x", "a string long enough to live on the heap"};
  bench->Link(a, 0, append, 0);
  bench->Link(append, 0, append, 1);
  EXPECT_EQ(append->GetOutput(0)->GetType(), CT_STRINGARRAY);
  // Each new wave joins the source with the previous result, read in place.
  const size_t before = Elements(append->R2L_GetStringArray(Stamp(), 0)).size();
  std::vector<CString> after = Elements(append->R2L_GetStringArray(Stamp(), 0));
  ASSERT_EQ(after.size(), before + 2);
  EXPECT_EQ(after[1], "a string long enough to live on the heap");
  EXPECT_EQ(after.back(), "a string long enough to live on the heap");
}

TEST_F(Append, OlderIdsFixTheFirstInput) {
  struct Row {
    int id, type;
  } rows[] = {{1010, CT_FLOATARRAY}, {1011, CT_STRINGARRAY}, {1012, CT_INTARRAY}};
  for (const Row& r : rows) {
    auto* append = MakeComponent<CInstAllArrayAppend>(r.id);
    EXPECT_EQ(append->GetTypeId(), 1171) << r.id;
    EXPECT_EQ(append->GetInput(0)->GetType(), r.type) << r.id;
    EXPECT_EQ(append->GetFixedInputs(), (std::vector<int>{0})) << r.id;
  }
  // Stored before 152: no data; the preset pin decides the others.
  unsigned long long left = 9;
  // left starts at 9, so the 0 expected below must have been written by the read. The record is a
  // bare head, and nothing of it may remain.
  std::unique_ptr<CInst> old = ReadRecord(RecordHead(1011, 151).bytes, 151, bench->module, &left);
  EXPECT_EQ(left, 0u);
  for (CConnectorBase* pin : {(CConnectorBase*)old->GetInput(0), (CConnectorBase*)old->GetInput(1),
                              (CConnectorBase*)old->GetOutput(0)})
    EXPECT_EQ(pin->GetType(), CT_STRINGARRAY);
  // From 152 the type block.
  std::unique_ptr<CInst> back = ReadRecord(SaveRecord(old.get()), 175, bench->module, &left);
  // Zero bytes left means the load consumes exactly what the save wrote.
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(back->GetOutput(0)->GetType(), CT_STRINGARRAY);
}

}  // namespace
}  // namespace qm::test
