// The module contents stream and the contents object: child counts in one byte or
// three, file-version forms, empty slots, export skipping, and the searches and
// orders the editor uses.
#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/modules/CModuleContents.h"
#include "factory/tests/ModuleTestKit.h"

using namespace qm::test;

namespace {

// The id lies in the range 708 to 799, which has no factory, so the test supplies the descriptor
// itself.
constexpr int kBox = 764;  // no pins, a 6 x 8 body

// A module input record of the current form.
Writer& InputRecord(Writer& w, int x = 0, int y = 0) {
  // The order is type id, x, y, label, pin type, one byte and a string. Positions are words here,
  // the form used from version 121 on.
  return w.u16(138).u16(x).u16(y).str("in").i32(CT_FLOAT).u8(1).str("");
}
Writer& OutputRecord(Writer& w) { return w.u16(139).u16(0).u16(0).str("out").i32(CT_FLOAT).u8(1).str(""); }
// Both ends are named by the slot number in the stream, counting empty slots, and not by the child
// index after loading. A record is 12 bytes long.
Writer& LinkRecord(Writer& w, int from, int to) {
  return w.u8(0).u16(from).u8(0).u16(to).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
}

// Reads a bare contents stream, without the module's own record around it. What is left unread
// goes to left, which callers start at 1 so that a 0 afterwards must have come from the archive.
void LoadContents(CInstCustom& module, const Bytes& bytes, int version, unsigned long long* left = nullptr) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  module.GetContents()->Load(ar, version);
  if (left) *left = ar.Remaining();
}

Bytes SaveContents(CInstCustom& module) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  module.GetContents()->Save(ar);
  return file.Data();
}

class ModuleContents : public ModuleTest {};

TEST_F(ModuleContents, ChildCountTakesOneByteBelow255AndThreeFrom255) {
  // 254 is the largest count that fits in one byte, 255 is the first that needs the long form, and
  // 300 uses its high byte as well.
  for (int n : {254, 255, 300}) {
    SCOPED_TRACE(n);
    CInstCustom module(1, nullptr, nullptr);
    for (int i = 0; i < n; ++i) Make(138, &module, 2, (float)i);
    const Bytes bytes = SaveContents(module);
    if (n < 255) {
      EXPECT_EQ(bytes[0], n);
    } else {
      // 0xFF announces a count in the next two bytes, low byte first: 255 is FF FF 00 and 300 is
      // FF 2C 01.
      EXPECT_EQ((Bytes{bytes[0], bytes[1], bytes[2]}), (Bytes{0xFF, (BYTE)(n & 0xFF), (BYTE)(n >> 8)}));
    }
    CInstCustom copy(1, nullptr, nullptr);
    unsigned long long left = 1;
    LoadContents(copy, bytes, 175, &left);
    EXPECT_EQ(copy.GetContents()->GetChildCount(), n);
    EXPECT_EQ(copy.GetInputCount(), n);
    EXPECT_EQ(left, 0u);
  }
}

TEST_F(ModuleContents, OlderVersionsReadTheirOwnCountForms) {
  // 255 in one byte is the count itself before version 107.
  Writer w;
  // The stream is 1 + 2 * 255 + 2 = 513 bytes: the count, 255 empty slots and a link count of
  // zero.
  w.u8(0xFF);
  for (int i = 0; i < 255; ++i) w.u16(0xFFFF);
  w.u16(0);
  {
    CInstCustom module(1, nullptr, nullptr);
    unsigned long long left = 1;
    LoadContents(module, w.bytes, 106, &left);
    // Empty slots use up their place in the stream but leave no child behind.
    EXPECT_EQ(module.GetContents()->GetChildCount(), 0);
    EXPECT_EQ(left, 0u);
  }
  {
    // From 107 the same bytes announce 65535 children that the data cannot hold.
    CInstCustom module(1, nullptr, nullptr);
    try {
      // Now the first three bytes FF FF FF form the count. That leaves 510 bytes, where 65535 ids
      // alone would need 131070.
      LoadContents(module, w.bytes, 107);
      FAIL() << "loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
  }
  {
    // Version 77: the link count is one byte; records of that age.
    Writer old;
    // Here the position and the pin type take one byte each, and the last byte is the link count
    // of zero.
    old.u8(1).u16(138).u8(3).u8(4).str("label").u8(CT_FLOAT).u8(1).str("").u8(0);
    CInstCustom module(1, nullptr, nullptr);
    unsigned long long left = 1;
    LoadContents(module, old.bytes, 77, &left);
    ASSERT_EQ(module.GetContents()->GetChildCount(), 1);
    EXPECT_EQ(module.GetContents()->GetChild(0)->GetX(), 3);
    EXPECT_EQ(left, 0u);
  }
}

TEST_F(ModuleContents, LinksToEmptySlotsAreDroppedAndTheRestRenumbered) {
  Writer w;
  // The count covers the empty slot too.
  w.u8(3);
  InputRecord(w);
  w.u16(0xFFFF);
  OutputRecord(w);
  w.u16(2);
  LinkRecord(w, 0, 2);  // input to output
  LinkRecord(w, 0, 1);  // input to the empty slot
  CInstCustom module(1, nullptr, nullptr);
  unsigned long long left = 1;
  LoadContents(module, w.bytes, 175, &left);
  EXPECT_EQ(left, 0u);
  CModuleContents& c = *module.GetContents();
  // The output was in slot 2 and becomes child 1. The stored link 0 to 2 must therefore be
  // resolved by slot before the children are renumbered, or it would miss its target.
  ASSERT_EQ(c.GetChildCount(), 2);
  EXPECT_EQ(c.GetChild(0)->GetIndexInModule(), 0);
  EXPECT_EQ(c.GetChild(1)->GetIndexInModule(), 1);
  ASSERT_EQ(c.m_links.size(), 1u);
  EXPECT_EQ(c.m_links[0]->GetSource(), c.GetChild(0)->GetOutput(0));
  EXPECT_EQ(c.m_links[0]->GetTarget(), c.GetChild(1)->GetInput(0));
  // The dropped link must not stay attached to the input's pin either.
  EXPECT_EQ(c.GetChild(0)->GetOutput(0)->GetLinkCount(), 1);
}

// Issue 16: records hold one byte of a link's place, and an end with more than 256
// links came back in another order.
TEST_F(ModuleContents, WideEndsKeepTheirLinkOrderThroughSaveAndLoad) {
  struct Row {
    const char* name;
    bool fanOut;  // one module input feeding many outputs, else many inputs into one output
    int links;
  };
  // 256 links is the most that one byte can number, from 0 to 255. With 300 the numbers wrap once
  // and with 600 twice, so places 0, 256 and 512 share the byte 0.
  for (const Row& r : {Row{"fan-out 300", true, 300}, Row{"fan-in 300", false, 300}, Row{"fan-out 256", true, 256},
                       Row{"fan-out 600", true, 600}}) {
    SCOPED_TRACE(r.name);
    CInstCustom module(1, nullptr, nullptr);
    // The hub is made first and so is child 0, which is how the loaded copy finds it again.
    CInst* hub = Make(r.fanOut ? 138 : 139, &module);
    for (int i = 0; i < r.links; ++i) {
      CInst* leaf = Make(r.fanOut ? 139 : 138, &module, 10, (float)i);
      if (r.fanOut)
        Connect(&module, hub, 0, leaf, 0, false);
      else
        Connect(&module, leaf, 0, hub, 0, false);
    }
    // Lists the far ends of the hub's links in order, as child indices. Indices can be compared
    // between the module and its copy, where pointers could not.
    auto order = [fanOut = r.fanOut](CInst* hubPin) {
      std::vector<int> indices;
      const std::vector<CLink*>& links = fanOut ? hubPin->GetOutput(0)->GetLinks() : hubPin->GetInput(0)->GetLinks();
      for (CLink* link : links) {
        CConnectorBase* other = fanOut ? (CConnectorBase*)link->GetTarget() : (CConnectorBase*)link->GetSource();
        indices.push_back(other->GetOwner()->GetIndexInModule());
      }
      return indices;
    };
    const std::vector<int> before = order(hub);
    ASSERT_EQ(before.size(), (size_t)r.links);
    const Bytes saved = SaveContents(module);

    CInstCustom copy(1, nullptr, nullptr);
    LoadContents(copy, saved, 175);
    EXPECT_EQ(order(copy.GetContents()->GetChild(0)), before);
    // Saving the copy again must give the same bytes, so the order is stable over further saves
    // and not just right once.
    EXPECT_EQ(SaveContents(copy), saved);
  }
}

TEST_F(ModuleContents, UnknownTypeIdsNameTheId) {
  // 14 is an empty slot of the factory table and 1200 is beyond its end. -2 is stored as 0xFFFE,
  // and the message has to show it as a signed number again; -1 would not do, because 0xFFFF marks
  // an empty slot.
  for (int id : {14, 1200, -2}) {
    SCOPED_TRACE(id);
    Writer w;
    w.u8(2);
    InputRecord(w);
    w.u16(id & 0xFFFF);
    CInstCustom module(1, nullptr, nullptr);
    try {
      LoadContents(module, w.bytes, 175);
      FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Schematic Load: Type (" + std::to_string(id) + ") not found");
    }
    // What was read before belongs to the module.
    EXPECT_EQ(module.GetContents()->GetChildCount(), 1);
  }
}

TEST_F(ModuleContents, ExportLeavesSkippedModulesAndTheirLinksOut) {
  CSynth engine;
  CInstCustom* root = engine.GetRootModule();
  auto* in = Make(138, root);
  auto* skipped = Make<CInstCustom>(1, root);
  Make(138, skipped);
  auto* out = Make(139, root);
  Connect(root, in, 0, out, 0, false);
  Connect(root, in, 0, skipped, 0, false);
  // The mark alone changes nothing: the normal save below still contains the module, and only the
  // save with the export flag set leaves it out.
  skipped->m_skipOnSave = true;

  const Bytes normal = SaveContents(*root);
  engine.GetLoadState().m_exportSaveFlag = true;
  const Bytes exported = SaveContents(*root);
  // The flag belongs to the engine and not to one save, so it is cleared again by hand.
  engine.GetLoadState().m_exportSaveFlag = false;
  EXPECT_LT(exported.size(), normal.size());
  // The skipped module's place holds an empty slot, so the others keep their places.
  const size_t slot = 1 + SaveRecord(in).size();
  // slot is the offset behind the one-byte count and the record of the first child, where the
  // skipped module's id would stand.
  ASSERT_GT(exported.size(), slot + 1);
  EXPECT_EQ((Bytes{exported[slot], exported[slot + 1]}), (Bytes{0xFF, 0xFF}));

  CSynth other;
  CInstCustom module(1, nullptr, nullptr, &other);
  LoadContents(module, exported, 175);
  ASSERT_EQ(module.GetContents()->GetChildCount(), 2);
  // The output is written in slot 2 and becomes child 1 once the empty slot is dropped on loading.
  // Its link follows it, and the link to the skipped module is gone.
  EXPECT_EQ(module.GetContents()->GetChild(1)->GetTypeId(), 139);
  ASSERT_EQ(module.GetContents()->m_links.size(), 1u);
  EXPECT_EQ(module.GetContents()->m_links[0]->GetTarget(), module.GetContents()->GetChild(1)->GetInput(0));

  CInstCustom full(1, nullptr, nullptr, &other);
  LoadContents(full, normal, 175);
  // The normal save is the counter-check: three children and both links come back from the same
  // module.
  EXPECT_EQ(full.GetContents()->GetChildCount(), 3);
  EXPECT_EQ(full.GetContents()->m_links.size(), 2u);
}

TEST_F(ModuleContents, FindsByTypeDepthFirstUpToTheMaximum) {
  CInstCustom module(1, nullptr, nullptr);
  auto* sub = Make<CInstCustom>(1, &module);
  auto* deep = Make(139, sub);
  auto* direct = Make(139, &module);
  std::vector<CInst*> found;
  module.FindComponentsByType(found, 139, 0);
  // The search enters sub, which is child 0, before it reaches direct. A maximum of 0 sets no
  // limit, while 1 below stops at the first hit.
  EXPECT_EQ(found, (std::vector<CInst*>{deep, direct}));
  found.clear();
  module.FindComponentsByType(found, 139, 1);
  EXPECT_EQ(found, std::vector<CInst*>{deep});
  EXPECT_EQ(module.FindInstByType(139), deep);
  // A module that matches is listed and not entered.
  found.clear();
  module.FindComponentsByType(found, 1, 0);
  EXPECT_EQ(found, std::vector<CInst*>{sub});
  EXPECT_EQ(module.FindInstByType(138), nullptr);
}

TEST_F(ModuleContents, ReadingOrderGoesDownColumnsLeftToRight) {
  MakeTypeDef(kBox, {}, {});
  Bench bench(false);
  // The boxes are added out of reading order, so an answer that merely followed the child list
  // would fail.
  ProbeInst* c = bench.Add(kBox, 0, 20);
  ProbeInst* right = bench.Add(kBox, 10, 5);
  ProbeInst* a = bench.Add(kBox, 0, 0);
  ProbeInst* b = bench.Add(kBox, 1, 10);
  CModuleContents& contents = *bench.module->GetContents();
  std::vector<CInst*> order;
  contents.CollectInReadingOrder(order, false);
  // b starts at x = 1 but is still read in one column with a and c at x = 0, between them by its
  // height; right, at x = 10, comes last although its y is 5.
  EXPECT_EQ(order, (std::vector<CInst*>{a, b, c, right}));
  // Null starts at the first component, and the order is a ring: after right comes a, and before a
  // comes right.
  EXPECT_EQ(contents.GetNextInOrder(nullptr, false), a);
  EXPECT_EQ(contents.GetNextInOrder(c, false), right);
  EXPECT_EQ(contents.GetNextInOrder(right, false), a);
  EXPECT_EQ(contents.GetPreviousInOrder(a, false), right);
  // None of them is a tab stop.
  EXPECT_EQ(contents.GetNextInOrder(a, true), nullptr);

  std::vector<CInst*> left;
  EXPECT_TRUE(contents.FindLeftNeighbours(right, left, 10));
  // right covers y 5 to 13, which meets a (0 to 8) and b (10 to 18) but not c (20 to 28). b ends
  // at x = 7 and is nearer than a, which ends at 6, so it is listed first.
  EXPECT_EQ(left, (std::vector<CInst*>{b, a}));
  std::vector<CInst*> rightOf;
  EXPECT_TRUE(contents.FindRightNeighbours(a, rightOf, 10));
  EXPECT_EQ(rightOf, std::vector<CInst*>{right});
  rightOf.clear();
  // The gap from a to right is 10 - 6 = 4: a limit of 10 finds the neighbour, a limit of 4 does
  // not.
  EXPECT_FALSE(contents.FindRightNeighbours(a, rightOf, 4));
  EXPECT_FALSE(contents.FindLeftNeighbours(nullptr, left, 10));
  // The extent is the far edge of the bodies: 10 + 6 = 16 from right, and 20 + 8 = 28 from c.
  EXPECT_EQ(contents.GetExtent(), (CPointF{16, 28}));
}

TEST_F(ModuleContents, RemovedChildrenComeBackAtTheirIndex) {
  CInstCustom module(1, nullptr, nullptr);
  CInst* a = Make(139, &module);
  CInst* b = Make(139, &module);
  CInst* c = Make(139, &module);
  CModuleContents& contents = *module.GetContents();
  contents.RemoveComponent(b);
  EXPECT_EQ(contents.m_children, (std::vector<CInst*>{a, c}));
  // Removing a child renumbers those behind it, so c moves from index 2 to 1.
  EXPECT_EQ(c->GetIndexInModule(), 1);
  // InsertComponent takes the place from the component's own index, so the index has to be set
  // before the call.
  b->SetIndexInModule(1);
  contents.InsertComponent(b);
  EXPECT_EQ(contents.m_children, (std::vector<CInst*>{a, b, c}));
  contents.RemoveComponent(a);
  // An index past the end appends: with two children left, 7 becomes 2, and the component's index
  // is corrected to match.
  a->SetIndexInModule(7);
  contents.InsertComponent(a);
  EXPECT_EQ(contents.m_children, (std::vector<CInst*>{b, c, a}));
  EXPECT_EQ(a->GetIndexInModule(), 2);
}

TEST_F(ModuleContents, StatisticsCountTheTree) {
  CInstCustom module(1, nullptr, nullptr);
  auto* sub = Make<CInstCustom>(1, &module);
  auto* in = Make(138, sub);
  auto* out = Make(139, sub);
  Connect(sub, in, 0, out, 0, false);
  Make(139, &module);
  ModuleStatistics s;
  module.GetContents()->CountStatistics(s, true);
  // The module that is asked does not count itself, so sub is the one module. The three primitives
  // are the two pins inside sub and the output beside it, and the one link is inside sub as well.
  EXPECT_EQ(s.modules, 1);
  EXPECT_EQ(s.primitives, 3);
  EXPECT_EQ(s.links, 1);
  EXPECT_EQ(s.syncedModules, 0);
}

}  // namespace
