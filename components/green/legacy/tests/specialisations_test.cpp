// The small classes on bases of other families: the wireless outputs' flags and
// scopes, and clean deletion of every such class through each of its bases.
#include <gtest/gtest.h>

#include "components/green/routing/tests/RoutingTestKit.h"
#include "components/media/midi/CInstNotesFilter.h"
#include "components/media/midi/CQmNoteList.h"
#include "engine/wireless/CInstWirelessOut.h"

namespace qm::test {
namespace {

class Specialisations : public RoutingTest {};

TEST_F(Specialisations, WirelessOutputFlagsAndScopes) {
  struct Row {
    int typeId;
    int flags;
    bool enclosing;
  };
  const Row rows[] = {{401, 86, false}, {419, 90, true}, {701, 150, false}, {702, 154, true}};
  const float at[2] = {0, 0};
  auto* inner = new CInstCustom(1, Root(), at);
  Root()->GetContents()->AddComponent(inner);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typeId);
    auto* out = dynamic_cast<CInstWirelessOut*>(Make<CInst>(row.typeId, inner));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetWirelessFlags(), row.flags);
    EXPECT_EQ(out->GetScopeModule(), row.enclosing ? Root() : inner);
  }
}

TEST_F(Specialisations, EveryClassDeletesCleanlyThroughEachBase) {
  const float at[2] = {0, 0};
  for (int id : {705, 706, 707}) {
    SCOPED_TRACE(id);
    CInst* viaInst = Make<CInst>(id, nullptr);
    delete viaInst;
    auto* filter = dynamic_cast<CInstNotesFilter*>(Make<CInst>(id, nullptr));
    ASSERT_NE(filter, nullptr);
    // Through a pointer whose origin the optimiser cannot see, as a caller holding only
    // the owner interface has it (GCC otherwise devirtualises the delete and warns).
    INoteListOwner* viaOwner = filter;
    asm volatile("" : "+r"(viaOwner));
    delete viaOwner;
  }
  for (int id : {693, 697, 698, 699, 701, 702, 419, 401}) {
    SCOPED_TRACE(id);
    CInst* viaInst = CreateComponent((unsigned)id, Root(), at);
    ASSERT_NE(viaInst, nullptr);
    delete viaInst;
  }
}

}  // namespace
}  // namespace qm::test
