// Modules as components of the tree: the contains-error mark, synchronisation
// ids, the module GUI registrations and the walks over property components.
#include <gtest/gtest.h>

#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleWiring.h"
#include "engine/modules/CModuleContents.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/WirelessPaths.h"
#include "factory/tests/ModuleTestKit.h"

using namespace qm::test;

namespace {

constexpr int kPropertyProbe = 765;  // no pins

class Modules : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    MakeTypeDef(kPropertyProbe, {}, {});
  }
};

// root > a > b > c, in an engine.
struct Chain {
  Chain() {
    root = engine.GetRootModule();
    a = Make<CInstCustom>(1, root);
    b = Make<CInstCustom>(1, a);
    c = Make<CInstCustom>(1, b);
  }
  CSynth engine;
  CInstCustom* root;
  CInstCustom *a, *b, *c;
};

TEST_F(Modules, ErrorMarksGoUpOnceAndComeDownWhenNothingKeepsThem) {
  Chain t;
  t.c->MarkError();
  for (CInstCustom* m : {t.root, t.a, t.b, t.c}) EXPECT_TRUE(m->HasError());

  // A mark already set does not reach the parent again.
  t.b->m_containsError = false;
  t.c->MarkError();
  EXPECT_FALSE(t.b->HasError());
  t.b->MarkError();

  // A frozen link keeps the mark of its module and of every ancestor.
  auto* in = Make(138, t.c);
  auto* out = Make(139, t.c);
  CLink* link = Connect(t.c, in, 0, out, 0, false);
  link->m_pullFrozen = true;
  t.c->UpdateErrorState(true);
  for (CInstCustom* m : {t.root, t.a, t.b, t.c}) EXPECT_TRUE(m->HasError());
  // A child that reports an error keeps its parent's mark.
  t.b->UpdateErrorState(true);
  EXPECT_TRUE(t.b->HasError());

  link->m_pullFrozen = false;
  t.c->UpdateErrorState(true);
  for (CInstCustom* m : {t.root, t.a, t.b, t.c}) EXPECT_FALSE(m->HasError());
  // Clear marks stay clear.
  t.c->UpdateErrorState(true);
  EXPECT_FALSE(t.a->HasError());
}

TEST_F(Modules, SyncIdsAreCountedByTheEngine) {
  Chain t;
  t.a->SetSyncId(5);
  t.c->SetSyncId(5);
  EXPECT_EQ(t.engine.GetSyncCount(5), 2);
  EXPECT_EQ(t.a->GetSyncCount(), 2);
  EXPECT_TRUE(t.a->HasSyncedCopies(nullptr));
  // The search from a root skips the module and everything inside it.
  EXPECT_FALSE(t.a->HasSyncedCopies(t.root));
  EXPECT_TRUE(t.c->HasSyncedCopies(t.root));
  EXPECT_FALSE(t.c->HasSyncedCopies(t.c));
  t.c->SetSyncId(6);
  EXPECT_EQ(t.engine.GetSyncCount(5), 1);
  EXPECT_EQ(t.engine.GetSyncCount(6), 1);
  EXPECT_FALSE(t.c->HasSyncedCopies(t.root));
  t.root->ClearSyncIds();
  EXPECT_EQ(t.a->GetSyncId(), 0);
  EXPECT_EQ(t.c->GetSyncId(), 0);
  EXPECT_TRUE(t.engine.GetRegistries().m_syncRefs.empty());
  EXPECT_EQ(t.c->GetSyncCount(), 0);
  CInstCustom alone(1, nullptr, nullptr);
  alone.SetSyncId(3);
  EXPECT_EQ(alone.GetSyncCount(), 1);
}

TEST_F(Modules, GuiRegistrationsDecideTheFaceShown) {
  CInstCustom module(1, nullptr, nullptr);
  module.EnableFrontPanelWiring();
  EXPECT_TRUE(module.IsFrontPanelWiringOn());
  // The wiring's own GUI shows the built-in front panel.
  CInst* builtIn = module.GetFrontPanelGuiInst();
  ASSERT_NE(builtIn, nullptr);
  EXPECT_EQ(module.GetCurrentGui(), builtIn);
  EXPECT_FALSE(module.HasOwnGuiOfKind(false));
  CInst* properties = Make(1192, &module);
  EXPECT_EQ(module.GetCurrentGui(), builtIn);  // a properties GUI does not change the face
  CInst* front = Make(1191, &module);
  EXPECT_EQ(module.GetCurrentGui(), front);
  EXPECT_EQ(module.m_frontPanelGui, front);
  EXPECT_FALSE(module.IsFrontPanelWiringOn());
  EXPECT_TRUE(module.GetFrontPanelWiring()->m_displaced);
  EXPECT_EQ(module.GetFrontPanelGui(), front);
  EXPECT_EQ(module.GetPropertiesGui(), properties);
  CInst* second = Make(1191, &module);
  EXPECT_EQ(module.GetCurrentGui(), second);
  EXPECT_EQ(module.CountFrontPanelGuis(), 2);

  module.m_currentGui = properties;
  EXPECT_TRUE(module.IsCurrentGuiProperties());
  module.RemoveModuleGui(properties);
  EXPECT_EQ(module.GetCurrentGui(), second);  // back to the front-panel state
  module.RemoveModuleGui(second);
  EXPECT_EQ(module.GetCurrentGui(), nullptr);
  // The first front-panel GUI still shows the face: the wiring stays displaced.
  EXPECT_FALSE(module.IsFrontPanelWiringOn());
  module.RemoveModuleGui(front);
  EXPECT_TRUE(module.IsFrontPanelWiringOn());
  EXPECT_TRUE(module.UsesBuiltInFrontPanel());
  EXPECT_EQ(module.GetCurrentGui(), builtIn);
  module.DisableFrontPanelWiring();
  EXPECT_FALSE(module.IsFrontPanelWiringOn());
  EXPECT_EQ(module.GetCurrentGui(), nullptr);
  EXPECT_EQ(module.GetBoxHeight(), 3);
}

// The built-in wirings are components of the wireless tree: a module's front-panel
// output reaches the front-panel input of the modules inside it, its properties
// output the "Properties" inputs; switched off, their items leave the matches.
TEST_F(Modules, BuiltInWiringsTakePartInWirelessMatching) {
  CSynth engine;
  auto* outer = Make<CInstCustom>(1, engine.GetRootModule(), 10, 10);
  auto* inner = Make<CInstCustom>(1, outer, 4, 4);
  auto* property = Make<CInstWirelessIn>(402, inner, 2, 2);
  ASSERT_NE(property, nullptr);
  property->SetLabel("Properties");
  property->GetOutput(0)->SetType(CT_VIEW);
  outer->EnableFrontPanelWiring();
  outer->EnablePropertiesWiring();
  inner->EnableFrontPanelWiring();

  // The wiring's links are on the pins but not in the module's list.
  ASSERT_NE(inner->GetFrontPanelGuiInst(), nullptr);
  EXPECT_EQ(inner->GetFrontPanelGuiInst()->GetInput(0)->GetLinkCount(), 1);
  EXPECT_TRUE(inner->GetContents()->m_links.empty());
  EXPECT_EQ(inner->GetPropertiesWirelessOut(), nullptr);
  EXPECT_EQ(outer->GetPropertiesWirelessOut()->GetWirelessLabel(), CString("Properties"));

  CInstWirelessOut* panelOut = outer->GetFrontPanelWirelessOut();
  CInstWirelessIn* panelIn = inner->GetFrontPanelWirelessIn();
  panelOut->Rematch();
  EXPECT_EQ(std::vector<CInstWirelessIn*>(panelOut->GetMatchedInputs()->begin(), panelOut->GetMatchedInputs()->end()),
            std::vector<CInstWirelessIn*>{panelIn});
  outer->GetPropertiesWirelessOut()->Rematch();
  auto properties = outer->GetPropertiesWirelessOut()->GetMatchedInputs();
  EXPECT_EQ(std::vector<CInstWirelessIn*>(properties->begin(), properties->end()),
            std::vector<CInstWirelessIn*>{property});

  // Paths name wiring items past the children.
  std::vector<int> path;
  ASSERT_TRUE(MakeWirelessIndexPath(outer, panelIn, path));
  EXPECT_EQ(path, (std::vector<int>{1 + 2, 0}));
  EXPECT_EQ(FollowWirelessIndexPath(outer, path), panelIn);

  // Saved and read back, the output finds its input again by the stored path.
  const Bytes saved = SaveRecord(outer);
  CSynth other;
  other.GetLoadState().m_initAfterLoadFlag = true;  // as the shell loads a schematic
  std::unique_ptr<CInst> loaded = ReadRecord(saved, 175, other.GetRootModule());
  other.GetLoadState().m_initAfterLoadFlag = false;
  auto* loadedOuter = static_cast<CInstCustom*>(loaded.get());
  ASSERT_TRUE(loadedOuter->IsFrontPanelWiringOn());
  EXPECT_EQ(SaveRecord(loadedOuter), saved);
  other.RelinkWirelessOutputs();
  auto* loadedInner = static_cast<CInstCustom*>(loadedOuter->GetContents()->GetChild(0));
  auto relinked = loadedOuter->GetFrontPanelWirelessOut()->GetMatchedInputs();
  ASSERT_EQ(relinked->size(), 1u);
  EXPECT_EQ((*relinked)[0], loadedInner->GetFrontPanelWirelessIn());

  // Switched off, the wiring's input leaves the match; switched on, it comes back.
  inner->DisableFrontPanelWiring();
  EXPECT_TRUE(panelOut->GetMatchedInputs()->empty());
  EXPECT_EQ(GetBuiltInWiringItem(inner, 2), nullptr);
  EXPECT_FALSE(MakeWirelessIndexPath(outer, panelIn, path));
  inner->EnableFrontPanelWiring();
  EXPECT_EQ(panelOut->GetMatchedInputs()->size(), 1u);
  EXPECT_EQ(inner->GetCurrentGui(), inner->GetFrontPanelGuiInst());
}

// A property component: records whether the engine's property flag was set when
// its control was built.
struct PropertyProbe : ProbeInst {
  using ProbeInst::ProbeInst;
  bool IsPropertyEnabled() override { return true; }
  void CreatePropertyControl() override {
    ++created;
    flagWhileCreating = m_engine && m_engine->GetLoadState().m_propertyEditorFlag;
  }
  void DestroyPropertyControl() override { ++destroyed; }
  int created = 0;
  int destroyed = 0;
  bool flagWhileCreating = false;
};

// A module that is also a property component.
struct PropertyModule : CInstCustom {
  using CInstCustom::CInstCustom;
  bool IsPropertyEnabled() override { return true; }
  void CreatePropertyControl() override { ++created; }
  int created = 0;
};

PropertyProbe* AddProbe(CInstCustom* module) {
  auto* p = new PropertyProbe(kPropertyProbe, module, nullptr);
  module->GetContents()->AddComponent(p);
  return p;
}

TEST_F(Modules, PropertyEditorWalkSkipsModulesWithTheirOwnPropertiesPanel) {
  CSynth engine;
  CInstCustom* root = engine.GetRootModule();
  auto* plain = Make<CInstCustom>(1, root);
  PropertyProbe* reached = AddProbe(plain);
  auto* paneled = Make<CInstCustom>(1, root);
  Make(1192, paneled);
  PropertyProbe* skipped = AddProbe(paneled);
  auto* both = new PropertyModule(1, root, nullptr);
  root->GetContents()->AddComponent(both);
  PropertyProbe* inside = AddProbe(both);
  PropertyProbe* last = AddProbe(root);

  root->CreatePropertyEditors();
  EXPECT_EQ(reached->created, 1);
  EXPECT_EQ(skipped->created, 0);
  EXPECT_EQ(both->created, 1);
  EXPECT_EQ(inside->created, 0);
  EXPECT_EQ(last->created, 1);
  // The flag holds for the whole walk, also after a nested walk, and is clear after.
  EXPECT_TRUE(reached->flagWhileCreating);
  EXPECT_TRUE(last->flagWhileCreating);
  EXPECT_FALSE(engine.GetLoadState().m_propertyEditorFlag);

  root->DestroyPropertyEditors();
  EXPECT_EQ(reached->destroyed, 1);
  EXPECT_EQ(skipped->destroyed, 0);
  EXPECT_EQ(inside->destroyed, 0);
  EXPECT_EQ(last->destroyed, 1);

  CInstCustom empty(1, nullptr, nullptr, &engine);
  empty.CreatePropertyEditors();
  EXPECT_FALSE(engine.GetLoadState().m_propertyEditorFlag);
}

TEST_F(Modules, LinkPinsJoinsChildrenOnlyWithinRange) {
  CInstCustom module(1, nullptr, nullptr);
  CInst* in = Make(138, &module);
  CInst* out = Make(139, &module);
  module.LinkPins(in, 1, out, 0);
  module.LinkPins(in, 0, out, 1);
  EXPECT_TRUE(module.GetContents()->m_links.empty());
  module.LinkPins(in, 0, out, 0);
  ASSERT_EQ(module.GetContents()->m_links.size(), 1u);
  EXPECT_EQ(out->GetInput(0)->GetLinkCount(), 1);
}

TEST_F(Modules, ShapesOfInstrumentsAndEffects) {
  CInstCustom module(1, nullptr, nullptr);
  Make(73, &module, 0, 0);   // Midi in
  Make(76, &module, 0, 0);   // Mono out
  Make(76, &module, 0, 2);   // Mono out
  module.UpdatePinOrder();
  EXPECT_TRUE(module.IsInstrumentShape());
  EXPECT_FALSE(module.HasOnlyAudioAndMidiPins());  // no front panel
  Make(1191, &module);
  EXPECT_TRUE(module.HasOnlyAudioAndMidiPins());
  Make(5, &module, 0, 4);    // Float out
  EXPECT_FALSE(module.IsInstrumentShape());
  EXPECT_FALSE(module.HasOnlyAudioAndMidiPins());
}

}  // namespace

TEST_F(Modules, ToolTipIsTheFirstHelpChildsTextWithItsLineBreaks) {
  constexpr int kTextSource = 766;
  MakeTypeDef(kTextSource, {}, {PinSpec{CT_STRING, 6}});
  CSynth engine;
  CInstCustom* module = Make<CInstCustom>(1, engine.GetRootModule());
  EXPECT_EQ(module->FindToolTipInst(), nullptr);
  EXPECT_EQ(module->GetToolTipText(), CString()) << "no help component";

  CInstCustom* inner = Make<CInstCustom>(1, module);
  CInst* deepHelp = Make(kModuleHelpTypeId, inner);
  EXPECT_EQ(module->FindToolTipInst(), nullptr) << "children of children are not searched";

  CInst* help = Make(kModuleHelpTypeId, module);
  CInst* second = Make(kModuleHelpTypeId, module);
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(module->FindToolTipInst(), help);
  EXPECT_EQ(inner->FindToolTipInst(), deepHelp);
  EXPECT_EQ(module->GetToolTipText(), CString()) << "an unlinked help text is empty";

  auto* text = new ProbeInst(kTextSource, module, nullptr);
  module->GetContents()->AddComponent(text);
  text->stringValue = "Cutoff\\nin Hz\\\\n";
  Connect(module, text, 0, help, 0);
  auto* other = new ProbeInst(kTextSource, module, nullptr);
  module->GetContents()->AddComponent(other);
  other->stringValue = "second";
  Connect(module, other, 0, second, 0);
  EXPECT_EQ(module->GetToolTipText(), CString("Cutoff\nin Hz\\\n"));
  EXPECT_EQ(text->asked.load(), 1) << "read afresh";
  module->GetToolTipText();
  EXPECT_EQ(text->asked.load(), 2);
}
