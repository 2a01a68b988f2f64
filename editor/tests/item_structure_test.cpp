// The item handle's structure edits and walks: links added in their orders and
// re-ended, items cloned with their links and deleted, link sets of a selection,
// index paths (wiring items, property panels, export mode, damaged paths), link
// descriptions taken into synchronised copies, the structural comparison of
// copies, new groups for pasted copies and the cycle through wireless partners.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "base/ConnectorCodes.h"
#include "editor/items/CSchematicItemRef.h"
#include "editor/links/CLinkRef.h"
#include "engine/EngineHooks.h"
#include "engine/gui/CPropertyPanelLayout.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "engine/wireless/WirelessPaths.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/log.h"

namespace {

using namespace qm::test;

// Two float inputs and two float outputs; made by the factory, so that it clones.
constexpr int kNode = 790;
constexpr int kSelector = 408;

// Its signature matches the factory table's entries, so cloning, which creates items through the
// table, gets a ProbeInst as well. The returned object is a bare pointer that the caller has to
// take over.
CInst* MakeNode(int typeId, CInstCustom* parent, const float* position) {
  return new ProbeInst((uint16_t)typeId, parent, position);
}

class ItemStructure : public ModuleTest {
 protected:
  // The type definitions and the factory entry are in place before the engine is made, so they
  // exist for its whole life. The table is shared beyond this fixture, which is why the old entry
  // for kNode is saved before it is overwritten.
  void SetUp() override {
    ModuleTest::SetUp();
    MakeTypeDef(kNode, {CT_FLOAT, CT_FLOAT}, {{CT_FLOAT, 6}, {CT_FLOAT, 6}});
    MakeTypeDef(kScriptComponentTypeId, {CT_FLOAT}, {{CT_FLOAT, 6}});
    m_factories = GetComponentFactoryTable();
    m_saved = m_factories[kNode];
    m_factories[kNode] = &MakeNode;
    m_engine = std::make_unique<CSynth>();
  }
  // The order mirrors SetUp. The engine goes first, while the node type and its factory entry
  // still exist. Left to the fixture's destructor, it would outlive both the entry and the base
  // class's TearDown.
  void TearDown() override {
    m_engine.reset();
    m_factories[kNode] = m_saved;
    ModuleTest::TearDown();
  }
  CInstCustom* Root() { return m_engine->GetRootModule(); }
  // A null module means the root, so the tests name a module just for nested items. Items become
  // children in the order of these calls, and the index paths below depend on that order.
  CInst* Node(int x, int y, CInstCustom* module = nullptr) { return Make(kNode, module ? module : Root(), x, y); }
  CInstCustom* Module(int x, int y, CInstCustom* parent = nullptr) {
    return Make<CInstCustom>(1, parent ? parent : Root(), (float)x, (float)y);
  }
  static CSchematicItemRef H(CInst* item) { return CSchematicItemRef(item); }
  // Static wireless ends of Int type with the label, in the module.
  CInstWirelessOutStaticInt* WirelessOut(CInstCustom* module, const char* label) {
    // Create does not put the item in the module's list, so it is added here by hand. The label is
    // set only after that, and tests that need the partners matched call Rematch once all ends and
    // labels exist.
    const float at[2] = {10, 10};
    auto* output = static_cast<CInstWirelessOutStaticInt*>(CInstWirelessOutStaticInt::Create(401, module, at));
    module->GetContents()->AddComponent(output);
    output->m_label = label;
    output->SetInputType(0, CT_INT);
    return output;
  }
  CInstWirelessInStatic* WirelessIn(CInstCustom* module, const char* label) {
    const float at[2] = {10, 10};
    auto* input = static_cast<CInstWirelessInStatic*>(CInstWirelessInStatic::Create(402, module, at));
    module->GetContents()->AddComponent(input);
    input->m_label = label;
    input->SetOutputType(0, CT_INT);
    return input;
  }
  static std::vector<CLink*> Links(const CConnectorBase* pin) { return pin->GetLinks(); }
  // A module holding a -> b (output 1 into input 0) and a -> c, the link into b bent.
  CInstCustom* Cell(int x, int y) {
    // Tests rely on the order of these calls: a, b and c are children 0, 1 and 2, m_links[0] is
    // the link into b and m_links[1] the link into c. Two cells made this way compare as equal
    // until a test changes one of them.
    CInstCustom* m = Module(x, y);
    CInst* a = Node(4, 4, m);
    CInst* b = Node(20, 4, m);
    CInst* c = Node(20, 14, m);
    CLinkRef(H(a).AddLink(3, H(b), 0, false)).SetBendPoints({{12, 6}}, 1);
    H(a).AddLink(3, H(c), 1, false);
    return m;
  }

  std::unique_ptr<CSynth> m_engine;
  ComponentFactory* m_factories = nullptr;
  ComponentFactory m_saved = nullptr;
};

TEST_F(ItemStructure, LinksAreAddedInTheirOrdersAndReEnded) {
  CInst* a = Node(0, 0);
  CInst* b = Node(0, 10);
  CInst* t = Node(20, 0);
  CInst* u = Node(40, 0);
  // Refused: an input as source, an output as target, a missing item.
  EXPECT_EQ(H(a).AddLink(0, H(t), 0, true), nullptr);
  // AddLink counts the source pin over inputs and outputs together: a node's inputs are 0 and 1,
  // its outputs 2 and 3. As a target, 2 is therefore the first output and is refused, just as 0 is
  // refused as a source above.
  EXPECT_EQ(H(a).AddLink(2, H(t), 2, true), nullptr);
  EXPECT_EQ(H(a).AddLink(2, CSchematicItemRef(), 0, true), nullptr);

  CLink* first = H(a).AddLink(2, H(t), 0, true);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetParent(), Root());
  EXPECT_EQ(Root()->GetContents()->m_links.back(), first);
  // Links given their places in both lists take them whatever order they come in
  // (as the copies of links do).
  CLink* second = H(b).AddLink(2, H(t), 1, false, 1, 1);
  CLink* third = H(b).AddLink(2, H(t), 1, false, 0, 0);
  // second asked for place 1 while both lists were still empty, then third came with place 0 and
  // went in front of it. Both ends must show the same result, the input's list as well as the
  // output's.
  EXPECT_EQ(Links(t->GetInput(1)), (std::vector<CLink*>{third, second}));
  EXPECT_EQ(Links(b->GetOutput(0)), (std::vector<CLink*>{third, second}));
  EXPECT_EQ(CLinkRef(second).GetTargetOrder(), 1);

  // The last link of t's input 1 moves to u's input 1 (module list and all).
  EXPECT_FALSE(H(t).MoveLinkEnd(1, H(t), 1)) << "the same input";
  EXPECT_FALSE(H(u).MoveLinkEnd(0, H(t), 0)) << "an input without links";
  // The refused moves come before the good one and must change nothing, since the lists checked
  // afterwards still hold the results of the calls above. A node has inputs 0 and 1, so 2 is the
  // first index that is not an input.
  EXPECT_FALSE(H(t).MoveLinkEnd(1, H(u), 2)) << "no such input";
  // The input held third and then second, so second is the one that moves and third stays behind.
  // The link object itself is kept: the pointer taken when it was made now ends at u.
  EXPECT_TRUE(H(t).MoveLinkEnd(1, H(u), 1));
  EXPECT_EQ(second->GetTarget(), u->GetInput(1));
  EXPECT_EQ(Links(t->GetInput(1)), std::vector<CLink*>{third});
  EXPECT_EQ(Links(u->GetInput(1)), std::vector<CLink*>{second});
  EXPECT_EQ(Links(t->GetInput(0)), std::vector<CLink*>{first});
  EXPECT_EQ(second->m_sourcePosition, 0u);
  // A re-ended link must stay in the module's list exactly once. A count of 0 would mean that the
  // move lost it, a count of 2 that it was added again.
  EXPECT_EQ(std::count(Root()->GetContents()->m_links.begin(), Root()->GetContents()->m_links.end(), second), 1);
}

TEST_F(ItemStructure, LinkSetsOfASelection) {
  CInst* a = Node(0, 0);
  CInst* b = Node(20, 0);
  CInst* outside = Node(40, 0);
  CLink* ab = H(a).AddLink(2, H(b), 0, false);
  // This link leaves and enters the same item, so a walk over b's pins meets it twice. The link ab
  // is likewise met from both a and b. The sets below must still list each of them once.
  CLink* self = H(b).AddLink(3, H(b), 1, false);
  CLink* out = H(b).AddLink(2, H(outside), 0, false);
  CLink* in = H(outside).AddLink(2, H(a), 1, false);
  const std::vector<CSchematicItemRef> items{H(a), H(b)};
  // The expected order is not the order of creation, which was ab, self, out, in. The comparison
  // is exact, so a change in how the links are gathered shows up here even if the same four are
  // found.
  EXPECT_EQ(LinksOfItems(items), (std::vector<CLink*>{in, ab, self, out}));
  // A link is internal when both its ends are selected, incoming when just its target is, and
  // outgoing when just its source is. The four links split into 2, 1 and 1, and the boundary set
  // joins the last two, with incoming first.
  EXPECT_EQ(CollectInternalLinks(items), (std::vector<CLink*>{ab, self}));
  EXPECT_EQ(CollectIncomingLinks(items), std::vector<CLink*>{in});
  EXPECT_EQ(CollectOutgoingLinks(items), std::vector<CLink*>{out});
  EXPECT_EQ(CollectBoundaryLinks(items), (std::vector<CLink*>{in, out}));
  EXPECT_EQ(LinkEndItems(out).first, H(b));
  EXPECT_EQ(LinkEndItems(out).second, H(outside));
}

TEST_F(ItemStructure, ClonesKeepTheirLinksBendPointsStraightnessAndOrders) {
  CInst* a = Node(4, 4);
  CInst* b = Node(20, 4);
  CInst* c = Node(20, 14);
  // The link to c is made before the one to b, so it has source order 0 and the one to b has 1.
  // That is the reverse of the places b and c take in the list cloned below, so a copy that took
  // its order from the item list would fail.
  CLink* ac = H(a).AddLink(2, H(c), 0, false);
  CLink* ab = H(a).AddLink(2, H(b), 0, false);
  CLinkRef(ab).SetBendPoints({{12, 6}, {14, 8}}, 1);
  CLinkRef(ab).SetForcedStraight(true);
  CInstCustom* target = Module(60, 60);
  // The result follows the order of the argument, not the order of the children: clones[0] copies
  // b, clones[1] copies a and clones[2] copies c. The indices used below depend on this.
  const std::vector<CSchematicItemRef> clones = CloneItemsInto({H(b), H(a), H(c)}, H(target));
  ASSERT_EQ(clones.size(), 3u);
  for (const CSchematicItemRef& clone : clones) ASSERT_FALSE(clone.IsNull());
  EXPECT_EQ(clones[0].GetParent(), H(target));
  // The copy keeps its own coordinates inside the new module: a was at 4 and stays at 4, although
  // the target module itself lies at 60.
  EXPECT_EQ(clones[1].GetItem()->GetX(), 4);
  ASSERT_EQ(target->GetContents()->m_links.size(), 2u);
  // a's output keeps its order: the link to c first, then the one to b.
  const std::vector<CLink*> fromA = Links(clones[1].GetItem()->GetOutput(0));
  ASSERT_EQ(fromA.size(), 2u);
  EXPECT_EQ(CLinkRef(fromA[0]).GetTargetItem(), clones[2]);
  EXPECT_EQ(CLinkRef(fromA[1]).GetTargetItem(), clones[0]);
  const CLinkRef copy(fromA[1]);
  std::vector<CPointF> points;
  copy.GetBendPoints(points);
  EXPECT_EQ(points, (std::vector<CPointF>{{12, 6}, {14, 8}}));
  EXPECT_TRUE(copy.IsForcedStraight());
  // Bends belong to a single link. The link to c leaves the same output but had none, so its copy
  // must not pick up those of its neighbour.
  EXPECT_FALSE(CLinkRef(fromA[0]).HasBendPoints());
  EXPECT_EQ(copy.GetSourceOrder(), CLinkRef(ab).GetSourceOrder());
  EXPECT_EQ(CLinkRef(ac).GetSourceOrder(), 0);
  // Nothing is cloned into an item that is no module.
  EXPECT_TRUE(H(a).CloneInto(H(b)).IsNull());
}

// A script host that takes over the components handed to it. Returning true from RetireComponent
// tells the caller that the host now owns the component, so it must not be deleted a second time.
// The kept pointers free the components when the host itself goes, which happens at the end of the
// test body, before TearDown destroys the engine.
class RetiringHost : public IScriptHost {
 public:
  void SetInterpreterOff(CInst*, bool, bool) override {}
  void PostSetOutValue(CInst*, VALUE, int, int) override {}
  void ReleaseKeptValue(CInst*, int) override {}
  bool PostDeleteEvent(CTimedEventBase*) override { return false; }
  bool RetireComponent(CInst* component) override {
    retired.push_back(component);
    kept.emplace_back(component);
    return true;
  }
  std::vector<CInst*> retired;
  std::vector<std::unique_ptr<CInst>> kept;
};

TEST_F(ItemStructure, DeletingAScriptComponentRetiresItThroughTheScriptHost) {
  RetiringHost host;
  IScriptHost* previous = GetScriptHost();
  SetScriptHost(&host);
  CInst* script = Make(kScriptComponentTypeId, Root());
  ASSERT_NE(script, nullptr);
  // Both items are taken out of the module before DeleteItem, so the module's list holds no
  // pointer to an item that is gone. After its own DeleteItem, plain must not be used again, while
  // script lives on in the host.
  Root()->GetContents()->RemoveComponent(script);
  H(script).DeleteItem();
  EXPECT_EQ(host.retired, std::vector<CInst*>{script});
  CInst* plain = Node(0, 0);
  Root()->GetContents()->RemoveComponent(plain);
  H(plain).DeleteItem();
  EXPECT_EQ(host.retired.size(), 1u) << "other items are deleted at once";
  // The host is a local object, so the global pointer has to be set back before the test returns,
  // or later tests would call into a destroyed host.
  SetScriptHost(previous);
}

TEST_F(ItemStructure, IndexPathsRoundTripThroughChildrenAndWiringItems) {
  CInstCustom* outer = Module(10, 10);
  Node(0, 0, outer);
  CInstCustom* inner = Module(4, 4, outer);
  CInst* deep = Node(8, 8, inner);
  Node(9, 9, inner);
  inner->EnableFrontPanelWiring();
  inner->EnablePropertiesWiring();
  // Here n is 2, for deep and the node beside it. The built-in wiring items are not among these
  // children. Paths name them with the numbers from n to n + 4, so the same index can mean another
  // item once a child is added.
  const int n = inner->GetContents()->GetChildCount();

  // The leftover 7 shows that MakeIndexPath starts from an empty path and does not append. The
  // path from an item to itself has no elements, and resolving an empty path gives the starting
  // item back.
  std::vector<int> path{7};
  EXPECT_TRUE(H(outer).MakeIndexPath(H(outer), path));
  EXPECT_TRUE(path.empty());
  CSchematicItemRef found;
  EXPECT_TRUE(found.ResolveIndexPath(H(outer), {}, false));
  EXPECT_EQ(found, H(outer));

  // Paths are written leaf first. From outer, inner is {1} and deep is {0, 1}: child 0 of inner,
  // which is child 1 of outer. The five wiring items are added to the list so that each goes
  // through the same round trip.
  std::vector<CInst*> items{inner, deep};
  for (int k = 0; k <= 4; ++k) items.push_back(GetBuiltInWiringItem(inner, k));
  for (size_t k = 0; k < items.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(items[k], nullptr);
    ASSERT_TRUE(H(items[k]).MakeIndexPath(H(outer), path));
    CSchematicItemRef back;
    ASSERT_TRUE(back.ResolveIndexPath(H(outer), path, false));
    EXPECT_EQ(back.GetItem(), items[k]);
  }
  ASSERT_TRUE(H(inner->GetFrontPanelGuiInst()).MakeIndexPath(H(outer), path));
  EXPECT_EQ(path, (std::vector<int>{n, 1})) << "leaf first; n names the front-panel GUI";
  EXPECT_FALSE(H(deep).MakeIndexPath(H(inner->GetFrontPanelGuiInst()), path)) << "not below it";

  // Damaged paths name nothing and leave the handle alone.
  struct Row {
    const char* name;
    std::vector<int> path;
  } rows[] = {{"negative", {-1, 1}},
              {"past n + 4", {n + 5, 1}},
              {"deeper than the modules", {0, 0, 1}},
              {"past the children", {2, 1, 0}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The handle starts out on a real item, so a failed resolve that cleared it, or left it on
    // some module halfway down, would be noticed. In the third row the walk reaches deep, which is
    // no module, with one element still to go.
    CSchematicItemRef kept(deep);
    EXPECT_FALSE(kept.ResolveIndexPath(H(outer), row.path, false));
    EXPECT_EQ(kept.GetItem(), deep);
  }
  // While the front-panel wiring is off, n names nothing.
  inner->DisableFrontPanelWiring();
  CSchematicItemRef none;
  EXPECT_FALSE(none.ResolveIndexPath(H(outer), {n, 1}, false));
}

TEST_F(ItemStructure, ExportModeLeavesExcludedModulesUncounted) {
  CInstCustom* skipped = Module(0, 0);
  CInst* inside = Node(1, 1, skipped);
  CInst* after = Node(20, 0);
  skipped->m_skipOnSave = true;
  std::vector<int> path;
  // skipped is child 0 and after is child 1 of the root. With the export flag set, skipped takes
  // no number and after moves up to 0. A path made in one mode therefore names another item when
  // it is read in the other.
  ASSERT_TRUE(H(after).MakeIndexPath(H(Root()), path));
  EXPECT_EQ(path, std::vector<int>{1});
  m_engine->GetLoadState().m_exportSaveFlag = true;
  ASSERT_TRUE(H(after).MakeIndexPath(H(Root()), path));
  EXPECT_EQ(path, std::vector<int>{0});
  // An item inside an excluded module has no path either, because one step on its way up has no
  // number.
  EXPECT_FALSE(H(inside).MakeIndexPath(H(Root()), path));
  EXPECT_FALSE(H(skipped).MakeIndexPath(H(Root()), path));
  m_engine->GetLoadState().m_exportSaveFlag = false;
  // The counterpart walk never leaves modules out.
  EXPECT_EQ(H(inside).FindCounterpart(H(Root()), H(Root())), H(inside));
}

TEST_F(ItemStructure, PathsCrossPropertyPanels) {
  CInstCustom* module = Module(10, 10);
  Node(0, 0, module);
  // The index selector: a property component whose panel is a built-in drop-list module.
  CInst* selector = Make(kSelector, module, 4, 4);
  ASSERT_NE(selector, nullptr);
  selector->ToggleProperty();
  CPropertyPanelLayout* panel = selector->GetPropertyItem();
  ASSERT_NE(panel, nullptr);
  ASSERT_NE(panel->GetModule(), nullptr);
  CInstCustom* panelRoot = panel->GetModule();
  ASSERT_GT(panelRoot->GetContents()->GetChildCount(), 0);
  CInst* control = panelRoot->GetContents()->GetChild(0);
  EXPECT_FALSE(panel->m_keepModule);

  std::vector<int> path;
  ASSERT_TRUE(H(control).MakeIndexPath(H(Root()), path));
  // Read from the end, this is module as child 0 of the root, selector as child 1 of module, and
  // control as child 0 of the panel's module. The step from the selector into its panel shows only
  // by there being one more element.
  EXPECT_EQ(path, (std::vector<int>{0, 1, 0})) << "the panel takes no element of its own";
  EXPECT_TRUE(panel->m_keepModule) << "a path through a panel keeps it";
  CSchematicItemRef back;
  ASSERT_TRUE(back.ResolveIndexPath(H(Root()), path, false));
  EXPECT_EQ(back.GetItem(), control);
  EXPECT_TRUE(H(control).KeepPropertyPanel());
  // The selector owns the panel but does not lie inside it, so there is no panel around it to
  // keep.
  EXPECT_FALSE(H(selector).KeepPropertyPanel());

  // Without its panel the path is broken unless panels may be made.
  panel->m_keepModule = false;
  selector->DestroyPropertyControl();
  ASSERT_EQ(panel->GetModule(), nullptr);
  EXPECT_FALSE(back.ResolveIndexPath(H(Root()), path, false));
  ASSERT_TRUE(back.ResolveIndexPath(H(Root()), path, true));
  ASSERT_NE(panel->GetModule(), nullptr);
  EXPECT_TRUE(panel->m_keepModule);
  // The panel was built anew, so its control is another object than before. The check therefore
  // goes by the parent and not by the old pointer.
  EXPECT_EQ(back.GetItem()->GetParent(), panel->GetModule());
}

TEST_F(ItemStructure, LinkSpecsAndItemsFindTheirCounterpartsInACopy) {
  CInstCustom* first = Cell(10, 10);
  CInstCustom* second = Cell(40, 10);
  CLink* original = first->GetContents()->m_links[1];
  const CLinkSpec spec = CLinkSpec::FromLink(original);
  // The link is found again by its place in the structure, not by its address: the second cell's
  // own link from a to c must come out. It is compared with m_links[1] because both cells were
  // filled in the same order.
  const CLinkSpec copy = spec.TranslateTo(H(first), H(second));
  EXPECT_EQ(copy.FindLink(), second->GetContents()->m_links[1]);
  EXPECT_EQ(copy.outputIndex, spec.outputIndex);
  EXPECT_EQ(H(first).FindCounterpart(H(first), H(second)), H(second));
  EXPECT_TRUE(H(Node(0, 0)).FindCounterpart(H(first), H(second)).IsNull()) << "not inside the module";
  // The colour is the output's link colour; without output the theme's default.
  EXPECT_EQ(spec.GetColor(0.5f), original->GetSource()->GetLinkColor(0.5f));
  EXPECT_EQ(CLinkSpec().GetColor(0.5f), CLinkRef().GetColor(0.5f));
}

TEST_F(ItemStructure, CopiesDifferingInLinkOrderOrPlaceDoNotSynchronise) {
  CInstCustom* a = Cell(10, 10);
  CInstCustom* b = Cell(40, 10);
  EXPECT_TRUE(H(a).CanSyncWith(H(b)));
  EXPECT_FALSE(H(a).CanSyncWith(H(a->GetContents()->GetChild(0))));
  // The same two links, listed the other way round.
  std::swap(b->GetContents()->m_links[0], b->GetContents()->m_links[1]);
  EXPECT_FALSE(H(a).CanSyncWith(H(b)));
  std::swap(b->GetContents()->m_links[0], b->GetContents()->m_links[1]);
  ASSERT_TRUE(H(a).CanSyncWith(H(b)));
  // The arguments act as an offset here: {1, 0} moves c from 20 to 21 and {-1, 0} moves it back.
  // With absolute positions the cells would still differ at the end of the test.
  b->GetContents()->GetChild(2)->SetPosition({1, 0});
  EXPECT_FALSE(H(a).CanSyncWith(H(b)));
  b->GetContents()->GetChild(2)->SetPosition({-1, 0});
  b->GetContents()->GetChild(1)->SetLabel("renamed");
  EXPECT_FALSE(H(a).CanSyncWith(H(b)));
  b->GetContents()->GetChild(1)->SetLabel(a->GetContents()->GetChild(1)->GetLabel());
  b->GetContents()->m_links[0]->m_triggersBlocked = true;
  EXPECT_FALSE(H(a).CanSyncWith(H(b)));
  b->GetContents()->m_links[0]->m_triggersBlocked = false;
  EXPECT_TRUE(H(a).CanSyncWith(H(b)));
}

TEST_F(ItemStructure, ALinkEndOutsideTheModuleIsLoggedAndCountsPastTheChildren) {
  CInstCustom* a = Cell(10, 10);
  CInstCustom* b = Cell(40, 10);
  CInst* outside = Node(0, 40);
  // The same extra link in both, but b's comes from a component that is no child of b.
  H(a->GetContents()->GetChild(1)).AddLink(2, H(a->GetContents()->GetChild(2)), 0, false);
  // The link is built by hand because its source lies in the root while the link is listed in b.
  // Both modules then have three links, so the comparison cannot stop at a differing count and has
  // to look at the ends.
  auto* stray = new CLink(b);
  stray->SetSource(outside->GetOutput(0));
  stray->SetTarget(b->GetContents()->GetChild(2)->GetInput(0));
  b->GetContents()->AddLink(stray);
  // The recorder has to exist before the comparison, as it can count only what is logged while it
  // is alive.
  qm::LogRecorder log;
  EXPECT_FALSE(H(a).CanSyncWith(H(b)));
  EXPECT_EQ(log.Count("=============== CanSyncWith failed when comparing links"), 1);
  Cut(stray);
}

TEST_F(ItemStructure, PastedCopiesGetANewCommonGroupAndThePastedModuleNone) {
  CInstCustom* pasted = Module(10, 10);
  CInstCustom* one = Module(4, 4, pasted);
  CInstCustom* two = Module(20, 4, pasted);
  CInstCustom* lone = Module(30, 4, pasted);
  pasted->SetSyncId(9);
  one->SetSyncId(7);
  two->SetSyncId(7);
  lone->SetSyncId(8);
  // Groups are looked at within the pasted tree alone. one and two share 7, so they get a new
  // number in common, while pasted and lone have no partner there and drop to 0. With the old 7
  // the copies would still be tied to modules elsewhere that carry that number.
  ResyncModules({H(pasted)});
  EXPECT_EQ(H(pasted).GetSyncGroup(), 0) << "its own tree holds no copy of it";
  EXPECT_GT(H(one).GetSyncGroup(), 0);
  EXPECT_NE(H(one).GetSyncGroup(), 7);
  EXPECT_EQ(H(two).GetSyncGroup(), H(one).GetSyncGroup());
  EXPECT_EQ(H(lone).GetSyncGroup(), 0) << "no copy of it came along";
  EXPECT_EQ(H(one).EnclosingSyncedModule(), H(one));
  EXPECT_EQ(H(one->GetContents()->GetChildCount() ? one->GetContents()->GetChild(0) : one).EnclosingSyncedModule(),
            H(one));
  // lone has no group after the call and neither has pasted around it, so the search upwards ends
  // without a result. EnsureSyncGroup then gives lone a group in which it is the only member,
  // hence the count of 1.
  EXPECT_TRUE(H(lone).EnclosingSyncedModule().IsNull());
  H(lone).EnsureSyncGroup();
  EXPECT_GT(H(lone).GetSyncGroup(), 0);
  EXPECT_EQ(H(lone).GetSyncCount(), 1);
  EXPECT_EQ(H(Node(0, 0)).GetSyncGroup(), 0);
}

TEST_F(ItemStructure, WirelessPartnersCycleBackToTheOutput) {
  CInstWirelessOutStaticInt* output = WirelessOut(Root(), "A");
  std::vector<CInst*> inputs;
  for (int k = 0; k < 2; ++k) inputs.push_back(WirelessIn(Module(20 + 10 * k, 10), "A"));
  // The walk below goes through the list that Rematch fills, so it runs after both inputs have
  // been added and labelled.
  output->Rematch();
  ASSERT_EQ(output->GetMatchedInputs()->size(), 2u);
  const CSchematicItemRef end(output);
  // The handle called on fixes the ring and the first argument is the present place in it.
  // Forwards this gives output, inputs[0], inputs[1] and the output again. Backwards from the
  // output, the first stop is the last input.
  CSchematicItemRef at1 = end.NextWirelessPartner(end, true);
  EXPECT_EQ(at1.GetItem(), inputs[0]);
  CSchematicItemRef at2 = end.NextWirelessPartner(at1, true);
  EXPECT_EQ(at2.GetItem(), inputs[1]);
  EXPECT_EQ(end.NextWirelessPartner(at2, true), end);
  EXPECT_EQ(end.NextWirelessPartner(end, false).GetItem(), inputs[1]);
  EXPECT_EQ(end.NextWirelessPartner(H(Root()), true), end) << "not a partner";
  EXPECT_TRUE(H(Node(0, 0)).NextWirelessPartner(end, true).IsNull()) << "no wireless end";
}

TEST_F(ItemStructure, DeletedOrAddedOutputsFindTheInputsTheyFeed) {
  CInstWirelessOutStaticInt* output = WirelessOut(Root(), "A");
  CInstCustom* module = Module(20, 10);
  CInstWirelessInStatic* input = WirelessIn(module, "A");
  std::vector<CInst*> found;
  // A selection may mix kinds of item: the plain node adds nothing, and alone it gives an empty
  // result. No Rematch is called beforehand here, unlike in the other wireless tests.
  CollectMatchedWirelessInputs(H(Root()), {H(output), H(Node(0, 0))}, found);
  EXPECT_EQ(found, std::vector<CInst*>{input});
  found.clear();
  CollectMatchedWirelessInputs(H(Root()), {H(Node(0, 0))}, found);
  EXPECT_TRUE(found.empty());
  // Showing a module makes it the engine's current one; an item that is none is refused.
  EXPECT_TRUE(H(module).ShowInWindow());
  EXPECT_EQ(m_engine->GetCurrentModule(), module);
  EXPECT_FALSE(H(input).ShowInWindow());
}

TEST_F(ItemStructure, WirelessEndsSendAgainThroughTheirLinks) {
  CInstWirelessOutStaticInt* output = WirelessOut(Root(), "A");
  CInstWirelessInStatic* input = WirelessIn(Module(20, 10), "A");
  output->Rematch();
  // The cast holds because MakeNode builds a ProbeInst for kNode. The sink sits in the same module
  // as the wireless input, so that the two can be linked there.
  auto* sink = static_cast<ProbeInst*>(Node(10, 0, input->GetParent()));
  H(input).RefireWirelessOutput();
  H(output).RefireWirelessInput();
  EXPECT_EQ(sink->Count("trigger"), 0) << "the wrong kinds of end, and nothing linked";
  // LinkPins counts outputs from 0 on their own, unlike AddLink, where a node's first output is 2.
  input->GetParent()->LinkPins(input, 0, sink, 0);
  H(input).RefireWirelessInput();
  EXPECT_EQ(sink->Count("trigger"), 1);
  H(output).RefireWirelessOutput();
  EXPECT_EQ(sink->Count("trigger"), 1) << "the output's input has no link";
  // With this link the resend has a source. It runs from the new node through the output to the
  // matched input and on to the sink, which raises the count from 1 to 2.
  Root()->LinkPins(Node(0, 0), 0, output, 0);
  H(output).RefireWirelessOutput();
  EXPECT_EQ(sink->Count("trigger"), 2) << "through the output to its matched input";
  EXPECT_TRUE(H(sink).Reinitialise());
  // Reinitialising must not leave the engine marked as loading, since the mark applies to the
  // whole engine and not just to this item.
  EXPECT_FALSE(m_engine->IsLoading()) << "the loading mark is restored";
  EXPECT_FALSE(CSchematicItemRef().Reinitialise());
}

}  // namespace
