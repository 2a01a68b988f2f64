// Placing and arranging items in the schematic editor: creation on the grid inside the
// schematic's square, the placement rules, "Link Selected", links through and next to
// a dropped item, moving items; then navigation: showing modules, stepping through tab
// stops, the wireless walk and the cycle through synchronised copies.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "base/ConnectorCodes.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CSchematicEditor.h"
#include "editor/core/CMeasuringGraphics.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CHostConnections.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CRootServices.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"

namespace {

using namespace qm::test;

// Type ids without a component type of their own: one float input and one output;
// two outputs of which the first is invisible; the factory-made wireless-labelled item.
enum : int { kPlain = 782, kInvisibleFirst = 783, kLabelled = 784, kNoFactory = 785 };
// Pin type code of the first output of kInvisibleFirst. The link tests expect the planner to pass
// over a pin of this type even when it is free.
constexpr int kInvisible = 41;

// A probe whose two answers to the editor are plain fields, so a test can turn a single item into
// a tab stop or a wireless item after creating it.
class Item : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  bool IsTabStop() override { return tabStop; }
  int GetWirelessFlags() override { return wireless; }
  bool tabStop = false;
  int wireless = 0;
};

// Has the signature of a ComponentFactory, because SetUp writes its address into the engine's
// factory table. CreateComponent then reaches Item through the same table lookup as for a built-in
// primitive.
CInst* MakePlain(int typeId, CInstCustom* parent, const float* position) {
  return new Item((uint16_t)typeId, parent, position);
}

CInst* MakeLabelled(int typeId, CInstCustom* parent, const float* position) {
  auto* item = new Item((uint16_t)typeId, parent, position);
  // This flag is the sole difference from MakePlain. It is set before the item is handed back, so
  // the editor already sees it when it decides whether to apply its wireless label.
  item->wireless = 0x40;
  return item;
}

// Module data whose module is a plain module at the position given in grid units;
// a damaged file makes nothing.
class FakeModuleData : public IModuleData {
 public:
  explicit FakeModuleData(bool damaged = false) : damaged(damaged) {}
  // The position arrives in pixels and g is the pixels per grid unit: at a g of 8, x = 16 puts the
  // module at 2. The request is logged before the damage check, so a failed attempt leaves a trace
  // too.
  CInst* CreateModule(CInstCustom* target, const CPointF& at, float g) override {
    asked.push_back(at);
    if (damaged) return nullptr;
    return Make<CInstCustom>(1, target, at.x / g, at.y / g);
  }
  bool damaged;
  std::vector<CPointF> asked;
};

class FakeEntry : public IToolboxEntry {
 public:
  // Hands out the address of a member, so the entry keeps ownership and must outlive whatever uses
  // the data. Tests read the positions back through entry.data.asked.
  IModuleData* GetModuleData() override { return &data; }
  int GetTypeId() const override { return -5; }
  int GetWord() const override { return 0; }
  FakeModuleData data;
};

// Plays the window around the editor. What the editor asks of it is recorded in calls, lookups and
// paths, or answered with fixed values, so a test can check both the result and the route taken.
class Owner : public ISchematicEditorOwner {
 public:
  CRectF GetEditorClientRect() override { return {0, 0, 800, 600}; }
  // Created on the first request and then reused, since measuring needs GDI+ to be running.
  // SetUpTestSuite has started it by the time a test can get here.
  Gdiplus::Graphics* GetMeasuringGraphics() override {
    if (!measuring) measuring = std::make_unique<CMeasuringGraphics>();
    return measuring->Get();
  }
  void RedrawAll() override { calls.push_back("redrawAll"); }
  void RedrawViewRect(const CRectF&) override {}
  void RebuildBackBuffer() override {}
  void ResetGuiEditLayer() override { calls.push_back("resetEditLayer"); }
  // The lookup is logged before it is answered, so misses count too. Id -5 is the one that
  // resolves; -9 gives null, which is how the tests get a toolbox entry that no longer exists.
  IToolboxEntry* FindToolboxEntry(int typeId, int word) override {
    lookups.push_back({typeId, word});
    return typeId == -5 ? &entry : nullptr;
  }
  // The caller owns the loader. One exists even for the damaged path; the failure comes later,
  // when its CreateModule returns null.
  std::unique_ptr<IModuleData> MakeModuleFileLoader(const CString& path) override {
    paths.push_back(path.GetString());
    return std::make_unique<FakeModuleData>(path == "damaged.fsm");
  }
  std::unique_ptr<CMeasuringGraphics> measuring;
  std::vector<std::string> calls;
  std::vector<std::pair<int, int>> lookups;
  std::vector<std::string> paths;
  FakeEntry entry;
};

class ZoomBar : public IZoomBar {
 public:
  void AttachEditor(CSchematicEditor*) override {}
  void SetZoom(float z) override { zooms.push_back(z); }
  std::vector<float> zooms;
};

// Gives each test a new engine with an authoring-mode editor bound to it. The settings, run mode,
// key states and factory table live outside the fixture, so whatever SetUp changes there TearDown
// has to put back, or later tests would see it.
class ItemPlacement : public ModuleTest {
 protected:
  // Runs once per suite, before the first fixture object is built. The suites derived from this
  // one inherit it, so GDI+ is started for them as well.
  static void SetUpTestSuite() { StartupGdiplus(); }
  void SetUp() override {
    ModuleTest::SetUp();
    // Starts from default settings, so a value changed by an earlier test, such as
    // m_autoCloseProperties, cannot alter the result.
    GetAppSettings() = CAppSettings();
    SetRunMode(RUNMODE_AUTHORING);
    ResetKeyStates();
    MakeTypeDef(kPlain, {CT_FLOAT}, {PinSpec{CT_FLOAT, 6}});
    // Output 0 is the invisible one and output 1 the visible one, so a correct link from such an
    // item has output index 1.
    MakeTypeDef(kInvisibleFirst, {CT_FLOAT}, {PinSpec{kInvisible, 6}, PinSpec{CT_FLOAT, 6}});
    MakeTypeDef(kLabelled, {CT_FLOAT}, {PinSpec{CT_FLOAT, 6}});
    m_factories = GetComponentFactoryTable();
    // Saves the four entries 782 to 785; the end pointer is one past kNoFactory. m_saved has room
    // for exactly these four, so a new type id in the enum needs a larger array here and a larger
    // count in TearDown.
    std::copy(m_factories + kPlain, m_factories + kNoFactory + 1, m_saved);
    // kInvisibleFirst keeps its old entry, because the tests build those items with Add and do not
    // go through the factory table.
    m_factories[kPlain] = &MakePlain;
    m_factories[kLabelled] = &MakeLabelled;
    // Cleared explicitly so that the "primitive without factory" case does not depend on what the
    // table holds at this id.
    m_factories[kNoFactory] = nullptr;
    m_engine = std::make_unique<CSynth>();
    m_editor.SetEngine(m_engine.get());
  }
  void TearDown() override {
    std::copy(m_saved, m_saved + 4, m_factories + kPlain);
    // The editor was given a raw pointer to the engine, so it is unbound before the engine is
    // destroyed. Swapping these two lines would leave it pointing at a dead engine.
    m_editor.SetEngine(nullptr);
    m_engine.reset();
    ResetKeyStates();
    SetRunMode(RUNMODE_VST3);
    GetAppSettings() = CAppSettings();
    ModuleTest::TearDown();
  }
  CInstCustom* Root() { return m_engine->GetRootModule(); }
  // Puts an item straight into a module at grid coordinates. It bypasses CreateComponent, so there
  // is no clamping, rounding or factory lookup. Passing another type id, such as 190, gives an
  // Item that answers to that id, which is enough for the placement rules.
  Item* Add(int x, int y, CInstCustom* module = nullptr, int type = kPlain) {
    module = module ? module : Root();
    const float at[2] = {(float)x, (float)y};
    auto* item = new Item((uint16_t)type, module, at);
    module->GetContents()->AddComponent(item);
    return item;
  }
  CInstCustom* Module(int x, int y, CInstCustom* parent = nullptr) {
    return Make<CInstCustom>(1, parent ? parent : Root(), (float)x, (float)y);
  }
  static CSchematicItemRef H(CInst* item) { return CSchematicItemRef(item); }
  // The input must already have a link: front() on an empty list is undefined behaviour.
  static CLink* LinkInto(CInst* item, int input = 0) { return item->GetInput(input)->GetLinks().front(); }
  std::vector<CInst*> Selected() const { return m_editor.GetSelectedPointers(); }
  // Adds to the selection without clearing it first, so a test that selects a second group calls
  // ClearSelection in between. The order of the list is the order of selecting, which the link
  // tests scramble on purpose.
  void SelectAll(std::initializer_list<CInst*> items) {
    for (CInst* item : items) m_editor.SetSelected(H(item), true);
  }
  // Writes a link as "source.output>target.input", with items numbered from 1 by their place in
  // names and pins from 0. With names {a, b}, a link from a's first output to b's first input
  // reads "1.0>2.0". An item that is not in names shows as "?".
  static std::string Spec(const CLinkSpec& s, const std::vector<CInst*>& names) {
    const auto name = [&](const CSchematicItemRef& r) {
      for (size_t k = 0; k < names.size(); ++k)
        if (names[k] == r.GetItem()) return std::to_string(k + 1);
      return std::string("?");
    };
    return name(s.source) + "." + std::to_string(s.outputIndex) + ">" + name(s.target) + "." +
           std::to_string(s.inputIndex);
  }
  static std::vector<std::string> Specs(const std::vector<CLinkSpec>& specs, const std::vector<CInst*>& names) {
    std::vector<std::string> out;
    for (const CLinkSpec& s : specs) out.push_back(Spec(s, names));
    return out;
  }

  // The engine's own table, not a copy, so writes through this pointer stay in effect until
  // TearDown restores them.
  ComponentFactory* m_factories = nullptr;
  ComponentFactory m_saved[4] = {};
  std::unique_ptr<CSynth> m_engine;
  Owner m_owner;
  CSchematicEditor m_editor{&m_owner};
};

// ---- creation ----

TEST_F(ItemPlacement, ComponentsLandOnTheGridInsideTheSchematicSquare) {
  // The pixel positions below are worked out for 8 pixels per grid unit, so another default zoom
  // should stop the test here and not fail in the arithmetic.
  ASSERT_EQ(m_editor.GetViewScale(), 8);
  const int before = Root()->GetContents()->GetChildCount();
  // At least one grid step from the left, never above the top.
  CSchematicItemRef item = m_editor.CreateComponent({-20, -20}, {kPlain, 0, {}}, {});
  ASSERT_FALSE(item.IsNull());
  EXPECT_EQ(item.GetItem()->GetX(), 1);
  EXPECT_EQ(item.GetItem()->GetY(), 0);
  EXPECT_EQ(item.GetParent().GetItem(), Root());
  EXPECT_EQ(Root()->GetContents()->GetChildCount(), before + 1);
  // Far right at zoom 8: the item's right edge comes back to the square's 1024 units.
  CSchematicItemRef far = m_editor.CreateComponent({9000, 50}, {kPlain, 0, {}}, {});
  ASSERT_FALSE(far.IsNull());
  // At scale 1 the rectangle is in grid units, so it can be compared directly with the 1024 units
  // of the square.
  const CRectF r = far.GetRect(1);
  EXPECT_FLOAT_EQ(r.x + r.w, 1024);
  EXPECT_EQ(far.GetItem()->GetY(), 6) << "50 / 8 rounded";
  // An explicit target takes the item instead of the module shown.
  CInstCustom* inner = Module(40, 40);
  // The position lies inside the root's square as well, so it is the parent, not the coordinates,
  // that shows the explicit target was used.
  CSchematicItemRef placed = m_editor.CreateComponent({80, 80}, {kPlain, 0, {}}, H(inner));
  EXPECT_EQ(placed.GetParent().GetItem(), inner);
}

TEST_F(ItemPlacement, WirelessLabelledComponentsTakeTheEditorsLabelAndPinType) {
  m_editor.SetWirelessLabel("bus");
  CSchematicItemRef item = m_editor.CreateComponent({40, 40}, {kLabelled, 0, {}}, {});
  ASSERT_FALSE(item.IsNull());
  EXPECT_EQ(item.GetLabel(), CString("bus"));
  EXPECT_EQ(item.GetPinDataType(0), 20);
  // The control case: its type definition has the same pins as kLabelled but its factory sets no
  // wireless flag, so it must keep CT_FLOAT and an empty label although the editor still holds
  // "bus".
  CSchematicItemRef plain = m_editor.CreateComponent({40, 140}, {kPlain, 0, {}}, {});
  EXPECT_EQ(plain.GetPinDataType(0), CT_FLOAT);
  EXPECT_TRUE(plain.GetLabel().IsEmpty());
}

TEST_F(ItemPlacement, DescriptorsThatNameNothingPlaceNothing) {
  const int before = Root()->GetContents()->GetChildCount();
  // Each case fails at a different stage: the id range, the factory table, the toolbox lookup and
  // the making of the module. The unchanged child count shows that none of them leaves a partly
  // placed item behind.
  struct Case {
    const char* name;
    CComponentDescriptor descriptor;
  } cases[] = {
      {"id past the primitives", {1300, 0, {}}},
      {"primitive without factory", {kNoFactory, 0, {}}},
      {"toolbox entry gone", {-9, 0, {}}},
      {"damaged module file", {-9, 1, "damaged.fsm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(m_editor.CreateComponent({40, 40}, c.descriptor, {}).IsNull());
    EXPECT_EQ(Root()->GetContents()->GetChildCount(), before);
  }
  // Without a module shown or a window, nothing either.
  CSchematicEditor ownerless;
  // A default-constructed editor has no owner, so there is nobody to look up toolbox id -5, even
  // though an engine is bound and a module is shown.
  ownerless.SetEngine(m_engine.get());
  EXPECT_TRUE(ownerless.CreateComponent({40, 40}, {-5, 0, {}}, {}).IsNull());
  // With an empty target the item would go into the module shown. Taking that away leaves nowhere
  // to put it, even for a valid primitive.
  m_engine->SetCurrentModule(nullptr);
  EXPECT_TRUE(m_editor.CreateComponent({40, 40}, {kPlain, 0, {}}, {}).IsNull());
}

TEST_F(ItemPlacement, NegativeIdsPlaceToolboxEntriesAndModuleFiles) {
  // Word 0: the toolbox's entry, its module at the clamped pixel position.
  CSchematicItemRef entry = m_editor.CreateComponent({-30, 2000}, {-5, 0, {}}, {});
  ASSERT_FALSE(entry.IsNull());
  EXPECT_TRUE(entry.IsModule());
  EXPECT_EQ(m_owner.lookups, (std::vector<std::pair<int, int>>{{-5, 0}}));
  ASSERT_EQ(m_owner.entry.data.asked.size(), 1u);
  // At zoom 8 two grid steps are 16 pixels, so x = -30 becomes 16, while a primitive may go as far
  // left as one step. The y of 2000 is passed on unchanged.
  EXPECT_EQ(m_owner.entry.data.asked[0], (CPointF{16, 2000})) << "x at least two grid steps";
  // Word 1: the module file the path names; the toolbox is not asked.
  CSchematicItemRef file = m_editor.CreateComponent({80, 80}, {-7, 1, "strings.fsm"}, {});
  ASSERT_FALSE(file.IsNull());
  EXPECT_EQ(file.GetParent().GetItem(), Root());
  EXPECT_EQ(m_owner.paths, (std::vector<std::string>{"strings.fsm"}));
  // Still the one lookup made for -5, which shows that word 1 went to the file loader alone.
  EXPECT_EQ(m_owner.lookups.size(), 1u);
  // A toolbox entry with module data places that; the entry's own component otherwise.
  CSchematicItemRef again = m_editor.CreateFromToolboxEntry({80, 160}, &m_owner.entry, {});
  EXPECT_TRUE(again.IsModule());
  EXPECT_TRUE(m_editor.CreateFromToolboxEntry({80, 160}, nullptr, {}).IsNull());
}

// ---- placement rules ----

TEST_F(ItemPlacement, PlacementRulesReadTheModuleShownAndTheEngine) {
  // Each module is prepared for one kind of rule: one holds a preset manager, one a tool tip, one
  // a front-panel GUI, and outer holds a delay compensation one level down. The plain module
  // serves as the counterpart where the same type is still allowed.
  CInstCustom* plain = Module(10, 10);
  CInstCustom* withPresets = Module(30, 10);
  Add(2, 2, withPresets, 190);
  CInstCustom* outer = Module(50, 10);
  CInstCustom* sub = Module(4, 4, outer);
  Add(2, 2, sub, 453);
  CInstCustom* withTip = Module(70, 10);
  Add(2, 2, withTip, 170);
  CInstCustom* withGui = Module(90, 10);
  Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, withGui);
  ASSERT_FALSE(withGui->IsFrontPanelWiringOn());
  CHostConnections& host = m_engine->GetHostConnections();
  // Its address is used below as a non-null IAsioInput and IGoalProgress. An int is neither, so
  // nothing may be called through those pointers, and the loop resets them after each case.
  int dummy = 0;
  struct Case {
    const char* name;
    int typeId;
    CInstCustom* shown;
    std::function<void()> setup;
    // What CanPlaceComponent must return: 0 forbids the component, 1 means a rule was checked and
    // permits it, and -1 means no rule applies here.
    int answer;
  } cases[] = {
      {"module input in the root", 138, Root(), {}, 0},
      {"module input with no module shown", 138, nullptr, {}, 0},
      {"module input inside a module", 138, plain, {}, -1},
      {"wireless output ext in the root", 702, Root(), {}, 0},
      {"MIDI input while none", 6, Root(), {}, 1},
      {"MIDI input while one exists", 6, Root(),
       [&] { m_engine->GetMidiDevices().CreateMidiInPin(nullptr, "MIDI"); }, 0},
      {"ASIO input while none", 158, plain, {}, 1},
      {"second ASIO input", 158, plain, [&] { host.m_asioInput = reinterpret_cast<IAsioInput*>(&dummy); }, 0},
      {"DirectSound output slot free", 169, Root(), {}, 1},
      {"preset manager in the root", 190, Root(), {}, 0},
      {"second preset manager", 190, withPresets, {}, 0},
      {"first preset manager", 190, plain, {}, 1},
      {"delay compensation below in a sub-module", 453, outer, {}, 0},
      {"delay compensation elsewhere", 453, plain, {}, 1},
      {"second tool tip", 170, withTip, {}, 0},
      {"tool tip", 170, plain, {}, 1},
      {"tool tip in the root", 170, Root(), {}, 0},
      {"front-panel GUI while one exists, wiring off", 1191, withGui, {}, 0},
      {"front-panel GUI", 1191, plain, {}, 1},
      {"properties GUI in the root", 400, Root(), {}, 0},
      {"goal progress while none", 1072, Root(), {}, 1},
      {"goal progress while one exists", 1072, Root(),
       [&] { m_engine->GetServices().m_goalProgress = reinterpret_cast<IGoalProgress*>(&dummy); }, 0},
      {"no rule", 300, Root(), {}, -1},
      {"no rule inside a module", 1, plain, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Shown before the setup runs, so a case's setup works on the state its question will be asked
    // in.
    m_engine->SetCurrentModule(c.shown);
    if (c.setup) c.setup();
    EXPECT_EQ(m_editor.CanPlaceComponent({c.typeId, 0, {}}), c.answer);
    // Only 0 forbids. A component without a rule answers -1 and is allowed just as one that
    // answers 1.
    EXPECT_EQ(m_editor.IsComponentAllowed({c.typeId, 0, {}}), c.answer != 0);
    CMidiDeviceTables& midi = m_engine->GetMidiDevices();
    // Undoes the MIDI case. The tables want the registered input itself to clear it, so it is
    // fetched first, and cases that registered none skip this. With the two resets below, no case
    // depends on those before it.
    if (CInst* in = midi.GetMidiVstInput()) midi.ClearMidiVstInput(in);
    host.m_asioInput = nullptr;
    m_engine->GetServices().m_goalProgress = nullptr;
  }
  CSchematicEditor unbound;
  // The same type 300 gave -1 in the table above; without an engine the answer turns into a
  // refusal.
  EXPECT_EQ(unbound.CanPlaceComponent({300, 0, {}}), 0) << "no engine";
}

// ---- planned and automatic links ----

TEST_F(ItemPlacement, LinkSelectedFollowsRowsAndColumnsThroughFreePins) {
  // A row: each to the next.
  Item *a = Add(2, 2), *b = Add(20, 2), *c = Add(40, 2);
  // Selected as c, a, b, yet the links must run from left to right: the plan goes by position, not
  // by the order of selecting.
  SelectAll({c, a, b});
  EXPECT_EQ(Specs(m_editor.PlanSelectionLinks(), {a, b, c}), (std::vector<std::string>{"1.0>2.0", "2.0>3.0"}));

  // A column right of an item: all from it.
  m_editor.ClearSelection(false);
  // All three targets share x = 20 while s stands at x = 2. They form a column, so they are not
  // chained to each other but each is fed from s, whose one output is used three times.
  Item *s = Add(2, 40), *t1 = Add(20, 40), *t2 = Add(20, 52), *t3 = Add(20, 64);
  SelectAll({t3, s, t1, t2});
  EXPECT_EQ(Specs(m_editor.PlanSelectionLinks(), {s, t1, t2, t3}),
            (std::vector<std::string>{"1.0>2.0", "1.0>3.0", "1.0>4.0"}));

  // Invisible outputs and linked pins are skipped.
  m_editor.ClearSelection(false);
  Item* v = Add(2, 100, nullptr, kInvisibleFirst);
  Item *w = Add(20, 100), *x = Add(40, 100), *y = Add(60, 100);
  Root()->LinkPins(v, 1, y, 0);  // v's visible output is taken now... only for y
  Root()->LinkPins(w, 0, y, 0);  // w's output is taken
  // y is left out of the selection and serves just to occupy pins. v has nothing but its invisible
  // output free, w has no free output, and x has no selected item to its right, so no pair
  // remains.
  SelectAll({v, w, x});
  EXPECT_EQ(Specs(m_editor.PlanSelectionLinks(), {v, w, x}), (std::vector<std::string>{}))
      << "v's only visible output and w's output are linked";
}

TEST_F(ItemPlacement, FreePinPairsSkipPlannedPinsOnlyWhereThereIsAChoice) {
  Item* two = Add(2, 2, nullptr, kInvisibleFirst);
  // Redefines the type with two visible outputs. The item made before this line keeps the
  // invisible first output it was built with, so the order of the two Add calls around it matters.
  MakeTypeDef(kInvisibleFirst, {CT_FLOAT}, {PinSpec{CT_FLOAT, 6}, PinSpec{CT_FLOAT, 6}});
  Item* twoVisible = Add(2, 20, nullptr, kInvisibleFirst);
  Item* target = Add(20, 2);
  CLinkSpec spec;
  ASSERT_TRUE(m_editor.FindFreePinPair(H(two), H(target), {}, spec));
  EXPECT_EQ(spec.outputIndex, 1) << "the invisible output is skipped";
  ASSERT_TRUE(m_editor.FindFreePinPair(H(twoVisible), H(target), {}, spec));
  EXPECT_EQ(spec.outputIndex, 0);
  // A copy is needed because spec is the output parameter of the next call, which also reads the
  // planned links.
  const CLinkSpec planned = spec;
  ASSERT_TRUE(m_editor.FindFreePinPair(H(twoVisible), H(target), {planned}, spec));
  EXPECT_EQ(spec.outputIndex, 1) << "a planned output is passed over when there is another";
  // Skipping planned pins is a preference, not a ban: the source has a second output to turn to,
  // but the target has a single input, so that one is offered again.
  EXPECT_EQ(spec.inputIndex, 0) << "the target's only input is used again";
  EXPECT_FALSE(m_editor.FindFreePinPair(H(target), H(Root()), {}, spec)) << "the root has no inputs";
}

TEST_F(ItemPlacement, AnItemDroppedOnALinkRoutesItThroughItsFreePins) {
  Item *from = Add(2, 2), *to = Add(60, 2);
  Root()->LinkPins(from, 0, to, 0);
  CLink* link = LinkInto(to);
  // Two units higher than the ends of the link and between them, so that the link passes through
  // the item's box.
  Item* middle = Add(30, 0);
  CLinkRef found;
  CLinkSpec into, out;
  ASSERT_TRUE(m_editor.FindInsertIntoLink(H(middle), found, into, out));
  EXPECT_EQ(found.GetLink(), link);
  // One link becomes two, from the old source to the item and from the item to the old target. The
  // items here have one input and one output, so the 1 given for the source is the same pin that
  // LinkPins calls output 0.
  EXPECT_EQ(into, CLinkSpec(H(from), 1, H(middle), 0));
  EXPECT_EQ(out, CLinkSpec(H(middle), 1, H(to), 0));

  // A link that starts at the item itself is not routed through it.
  Item* far = Add(80, 30);
  Item* self = Add(30, 30);
  Root()->LinkPins(self, 0, far, 0);
  Item* other = Add(50, 28);
  // The link to far begins at self, and the first link runs near y = 2, far from this item, so
  // nothing is left to insert into. The next check uses the same link with another item and
  // succeeds, so the refusal is due to self being its source.
  EXPECT_FALSE(m_editor.FindInsertIntoLink(H(self), found, into, out));
  ASSERT_TRUE(m_editor.FindInsertIntoLink(H(other), found, into, out));
  EXPECT_EQ(into.source.GetItem(), self);
}

TEST_F(ItemPlacement, AutoLinksJoinNeighboursWithinTheProximityAtTheSameHeight) {
  Item* item = Add(10, 10);  // right edge at 16
  Item* near = Add(22, 10);  // 6 units right
  std::vector<CLinkSpec> links = m_editor.FindAutoLinks(H(item), 8);
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0], CLinkSpec(H(item), 1, H(near), 0));
  // From the neighbour's side the same pair is its left-side answer.
  links = m_editor.FindAutoLinks(H(near), 8);
  ASSERT_EQ(links.size(), 1u);
  // The answer has the same direction whichever of the two is asked: the left item is the source
  // and the right one the target.
  EXPECT_EQ(links[0], CLinkSpec(H(item), 1, H(near), 0));
  // Once linked, the pair is not offered again.
  Root()->LinkPins(item, 0, near, 0);
  // The gap of 6 is still within 8, so it is the existing link that removes the pair.
  EXPECT_TRUE(m_editor.FindAutoLinks(H(item), 8).empty());

  Item* lone = Add(10, 60);
  Add(26, 60);  // 10 units right
  EXPECT_TRUE(m_editor.FindAutoLinks(H(lone), 8).empty());
  Add(22, 61);  // in range, but its input lies one unit lower
  EXPECT_TRUE(m_editor.FindAutoLinks(H(lone), 8).empty());
}

// ---- moving ----

TEST_F(ItemPlacement, MovingShiftsItemsAndTheBendPointsOfTheirLinks) {
  Item *a = Add(10, 10), *b = Add(30, 10), *c = Add(60, 40);
  Root()->LinkPins(a, 0, b, 0);
  Root()->LinkPins(b, 0, c, 0);
  const CLinkRef inner(LinkInto(b)), outer(LinkInto(c));
  // Bend points are given in pixels at scale 8 and read back in grid units: {160, 200} is stored
  // as {20, 25}, and {400, 200} as {50, 25}.
  inner.SetBendPoints({{160, 200}}, 8);
  outer.SetBendPoints({{400, 200}}, 8);
  // At zoom 8 three pixels are 0.375 units, which rounds to 0 on both axes. The false return tells
  // the caller that nothing moved.
  EXPECT_FALSE(m_editor.MoveItems({H(a), H(b)}, {3, -3})) << "less than half a grid unit";
  ASSERT_TRUE(m_editor.MoveItems({H(a), H(b)}, {16, 12}));
  EXPECT_EQ(a->GetX(), 12);
  EXPECT_EQ(a->GetY(), 12) << "1.5 rounds away from zero";
  EXPECT_EQ(b->GetX(), 32);
  std::vector<CPointF> points;
  inner.GetBendPoints(points);
  // The move is 16 / 8 = 2 units across and 1.5, rounded to 2, down. Both ends of this link move,
  // so its bend point goes from {20, 25} to {22, 27}.
  EXPECT_EQ(points, (std::vector<CPointF>{{22, 27}}));
  points.clear();
  outer.GetBendPoints(points);
  EXPECT_EQ(points, (std::vector<CPointF>{{50, 25}})) << "a link leaving the items stays";
  const CRectF r = H(b).GetRect(1);
  // The next item would go 4 units to the right of b, level with its top; b is both the last item
  // in the list and the rightmost.
  EXPECT_EQ(m_editor.GetPlacementPoint(), (CPointF{r.x + r.w + 4, 12}));

  m_editor.MoveSelection({80, 0}, true);  // nothing selected: nothing moves
  EXPECT_EQ(a->GetX(), 12);
  m_editor.SetSelected(H(c), true);
  m_editor.MoveSelection({80, 0}, true);
  // 80 pixels at zoom 8 are 10 units, so c goes from 60 to 70.
  EXPECT_EQ(c->GetX(), 70);
}

// ---- navigation ----

TEST_F(ItemPlacement, ShowingAModuleRestoresItsZoomAndOriginAndEmptiesTheSelection) {
  // Lives on this test's stack while the editor holds its address, so it is detached again in the
  // last line of the test.
  ZoomBar bar;
  m_editor.SetZoomBar(&bar);
  CInstCustom* module = Module(10, 10);
  module->m_zoom = 12;
  module->m_scrollX = 40;
  module->m_scrollY = 24;
  Item* item = Add(2, 2);
  m_editor.SetSelected(H(item), true);
  GetAppSettings().m_autoCloseProperties = true;
  m_owner.calls.clear();
  // An ordinary item cannot be shown as a module. The refusal must come before anything is
  // changed, so the selection is still there afterwards.
  EXPECT_FALSE(m_editor.ShowModule(H(item), false));
  EXPECT_EQ(Selected(), (std::vector<CInst*>{item}));
  ASSERT_TRUE(m_editor.ShowModule(H(module), false));
  EXPECT_EQ(m_engine->GetCurrentModule(), module);
  EXPECT_EQ(m_editor.GetViewScale(), 12);
  // The zoom and scroll position are stored per module, and the editor takes them over on entering
  // it.
  EXPECT_EQ(m_editor.GetViewOrigin(), (CPointF{40, 24}));
  EXPECT_EQ(bar.zooms.back(), 12);
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"resetEditLayer"}));
  // Showing an item shows its module and selects it.
  Item* inside = Add(3, 3, module);
  ASSERT_TRUE(m_editor.ShowItem(H(item), true));
  EXPECT_EQ(m_engine->GetCurrentModule(), Root());
  EXPECT_EQ(Selected(), (std::vector<CInst*>{item}));
  ASSERT_TRUE(m_editor.ShowItem(H(inside), false));
  // With false the item's module is shown without selecting the item. The selection is empty
  // because changing the module cleared it.
  EXPECT_TRUE(Selected().empty());
  m_editor.SetZoomBar(nullptr);
}

TEST_F(ItemPlacement, TabStepsThroughTabStopsInReadingOrderAndWraps) {
  Item *a = Add(2, 2), *b = Add(20, 2), *skip = Add(30, 2), *c = Add(40, 2);
  // The item called skip stays out of this loop. It stands between b and c, so Tab has to step
  // over it, while the order over all children further down includes it.
  for (Item* item : {a, b, c}) item->tabStop = true;
  m_editor.SelectNext({});
  EXPECT_EQ(Selected(), (std::vector<CInst*>{a}));
  m_editor.SelectNext({});
  EXPECT_EQ(Selected(), (std::vector<CInst*>{b}));
  m_editor.SelectNext({});
  EXPECT_EQ(Selected(), (std::vector<CInst*>{c}));
  m_editor.SelectNext({});
  EXPECT_EQ(Selected(), (std::vector<CInst*>{a})) << "wraps";
  // Wraps the other way: before the first tab stop comes the last.
  m_editor.SelectPrevious({});
  EXPECT_EQ(Selected(), (std::vector<CInst*>{c}));
  // In order over all children, not only tab stops.
  EXPECT_EQ(m_editor.GetNextItemInOrder(H(b)).GetItem(), skip);
  EXPECT_EQ(m_editor.GetPreviousItemInOrder(H(skip)).GetItem(), b);
  EXPECT_TRUE(m_editor.GetNextItemInOrder({}).IsNull());

  // A module with no tab stops: the selection stays.
  CInstCustom* module = Module(60, 2);
  // Not a tab stop itself, so SelectNext finds no candidate in this module and must not clear the
  // selection either.
  Item* still = Add(2, 2, module);
  ASSERT_TRUE(m_editor.ShowModule(H(module), false));
  m_editor.SetSelected(H(still), true);
  m_editor.SelectNext({});
  EXPECT_EQ(Selected(), (std::vector<CInst*>{still}));
}

class ItemWalks : public ItemPlacement {
 protected:
  // Builds a wireless item without going through the editor. The label is written straight to the
  // field after the item has joined its module, which connects nothing by itself; the test calls
  // Rematch once all the items exist.
  template <class T>
  T* Wireless(int id, CInstCustom* parent, const char* label) {
    const float at[2] = {10, 10};
    T* w = static_cast<T*>(T::Create(id, parent, at));
    parent->GetContents()->AddComponent(w);
    w->m_label = label;
    return w;
  }
};

TEST_F(ItemWalks, TheWirelessWalkVisitsEachPartnersModuleAndWrapsToTheSource) {
  CInstCustom* modules[3];
  CInstWirelessIn* inputs[3];
  for (int k = 0; k < 3; ++k) {
    modules[k] = Module(10 + 12 * k, 30);
    inputs[k] = Wireless<CInstWirelessInStatic>(402, modules[k], "A");
    inputs[k]->SetOutputType(0, CT_INT);
  }
  // Made after its three partners and given the same label and data type as they have. Rematch
  // runs last, because it needs those settings in place to pair the source with the inputs.
  auto* source = Wireless<CInstWirelessOutStaticInt>(401, Root(), "A");
  source->SetInputType(0, CT_INT);
  source->Rematch();
  EXPECT_FALSE(m_editor.IsFollowingWireless());
  int total = 0;
  bool output = false;
  EXPECT_EQ(m_editor.GetWirelessIndex(&total, &output), -1);
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    // The first call names the source and starts the walk. The later ones pass an empty reference
    // and continue from the state kept in the engine's window state.
    m_editor.FollowWirelessNext(step == 0 ? H(source) : CSchematicItemRef());
    EXPECT_EQ(m_engine->GetCurrentModule(), modules[step]);
    EXPECT_EQ(Selected(), (std::vector<CInst*>{inputs[step]}));
    // Partners count from 1, so step 0 reads 1 of 3. Index 0 is kept for the source and -1 means
    // no walk is running.
    EXPECT_EQ(m_editor.GetWirelessIndex(&total, &output), step + 1);
    EXPECT_EQ(total, 3);
    EXPECT_TRUE(output);
  }
  m_editor.FollowWirelessNext({});
  EXPECT_EQ(m_engine->GetCurrentModule(), Root());
  ASSERT_EQ(m_engine->GetWindowState().m_walkPartner, source);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{source}));
  EXPECT_EQ(m_editor.GetWirelessIndex(&total, &output), 0) << "the marker reads SOURCE";
  // Backwards from the source: the last partner.
  m_editor.FollowWirelessPrevious({});
  // One step back from index 0 wraps to partner 3, which lives in modules[2].
  EXPECT_EQ(m_engine->GetCurrentModule(), modules[2]);
  EXPECT_TRUE(m_editor.IsFollowingWireless());
  m_editor.StopFollowingWireless();
  EXPECT_FALSE(m_editor.IsFollowingWireless());
  EXPECT_EQ(m_engine->GetWindowState().m_walkPartner, nullptr);
}

TEST_F(ItemWalks, TheSyncCycleStepsThroughTheCopiesAndFlagsChangedOnes) {
  CInstCustom* copies[3];
  for (int k = 0; k < 3; ++k) {
    copies[k] = Module(10 + 16 * k, 10);
    Add(2, 2, copies[k]);
    // Copies belong together by their sync id alone; each has one child at the same place, so they
    // start out equal.
    copies[k]->SetSyncId(7);
  }
  CInstCustom* holder = Module(10, 40);
  CInstCustom* nested = Module(4, 4, holder);
  // The last argument decides whether the module asked about is counted. With true the three are
  // copies[0] to copies[2]; with false, below, they are copies[1], copies[2] and the nested one.
  EXPECT_EQ(m_editor.CollectSyncCopies(H(Root()), H(copies[0]), true).size(), 3u);
  nested->SetSyncId(7);
  Add(2, 2, nested);
  const auto found = m_editor.CollectSyncCopies(H(Root()), H(copies[0]), false);
  ASSERT_EQ(found.size(), 3u) << "copies below other modules count, the module itself not";
  EXPECT_EQ(found[2].GetItem(), nested);
  // Takes the nested module out of the group again, so the cycle that follows counts three copies
  // and not four.
  nested->SetSyncId(8);

  CWindowState& cycle = m_engine->GetWindowState();
  m_editor.SetSelected(H(copies[0]), true);
  // With a synchronised module selected, SelectNext walks through its copies and not through tab
  // stops. The start stays on copies[0] while the current copy moves on.
  m_editor.SelectNext({});
  EXPECT_EQ(cycle.m_syncStart, copies[0]);
  EXPECT_EQ(cycle.m_syncCurrent, copies[1]);
  EXPECT_EQ(cycle.m_syncIndex, 1) << "the marker reads 2 OF 3";
  EXPECT_EQ(cycle.m_syncCount, 3);
  EXPECT_FALSE(cycle.m_syncOutOfSync);
  EXPECT_EQ(Selected(), (std::vector<CInst*>{copies[1]}));
  // The third copy gains a child: out of sync.
  Add(8, 8, copies[2]);
  m_editor.SelectNext({});
  EXPECT_EQ(cycle.m_syncCurrent, copies[2]);
  EXPECT_EQ(cycle.m_syncIndex, 2);
  EXPECT_TRUE(cycle.m_syncOutOfSync);
  m_editor.SelectPrevious({});
  EXPECT_EQ(cycle.m_syncCurrent, copies[1]);
  EXPECT_EQ(cycle.m_syncIndex, 1);
  // The flag describes the current copy, not the whole cycle: stepping back to the unchanged
  // copies[1] clears it, although copies[2] still differs.
  EXPECT_FALSE(cycle.m_syncOutOfSync);
  m_editor.ResetFindCycle();
  EXPECT_EQ(cycle.m_syncStart, nullptr);
  EXPECT_EQ(cycle.m_syncCurrent, nullptr);
}

}  // namespace

namespace {

// ---- making modules, detaching and attaching ----

class ModuleMaking : public ItemPlacement {
 protected:
  // Replaces the definition of kPlain with one of known geometry, 6 units wide with pins at height
  // 3, so the tests can state exact positions. It has to follow the base SetUp, which defines
  // kPlain itself and would otherwise overwrite this one.
  void SetUp() override {
    ItemPlacement::SetUp();
    CInstTypeDef* def = NewTypeDef(GetTypeDefTable(), kPlain);
    def->body = CRectF{0, 0, 6, 8};
    def->AddInputPin(3, CT_FLOAT, "In", "In");
    def->AddOutputPin(3, CT_FLOAT, "Out", "Out");
    // Moves the output pin to the right edge of the body, which is 6 units wide.
    def->outputs.back()->x = 6;
  }
  // Keeps the child order of the module, so the tests can match a clone to its original by index.
  static std::vector<CInst*> ChildrenOfType(CInstCustom* module, int typeId) {
    std::vector<CInst*> found;
    for (CInst* child : module->GetContents()->m_children)
      if (child->GetTypeId() == typeId) found.push_back(child);
    return found;
  }
};

TEST_F(ModuleMaking, EachEnteringLinkGetsAModuleInputAndEachLeavingLinkAnOutput) {
  Item* source = Add(2, 10);
  Item *a = Add(30, 6), *b = Add(30, 20);
  Item* sink = Add(60, 6);
  Root()->LinkPins(source, 0, a, 0);
  // Both links leave the same output of source. They still give two module inputs, because inputs
  // are counted per entering link and not per source pin.
  Root()->LinkPins(source, 0, b, 0);
  Root()->LinkPins(a, 0, sink, 0);
  const int children = Root()->GetContents()->GetChildCount();
  // Passed as b, a, against the child order, to show that the order of the argument does not
  // decide the order of the clones.
  CSchematicItemRef made = m_editor.MakeModule({H(b), H(a)});
  ASSERT_TRUE(made.IsModule());
  auto* module = static_cast<CInstCustom*>(made.GetItem());
  EXPECT_EQ(made.GetParent().GetItem(), Root());
  EXPECT_EQ(Root()->GetContents()->GetChildCount(), children + 1) << "the caller removes the items";

  // The clones, in child order, start 20 units from the left and 3 from the top.
  const std::vector<CInst*> clones = ChildrenOfType(module, kPlain);
  ASSERT_EQ(clones.size(), 2u);
  EXPECT_EQ(clones[0]->GetX(), 20);
  EXPECT_EQ(clones[0]->GetY(), 3);
  // The block moves by one common offset: a goes from (30, 6) to (20, 3), so b goes from y = 20 to
  // 20 - 3 = 17.
  EXPECT_EQ(clones[1]->GetY(), 17) << "the clones keep their distance";

  // One module input per entering link, labelled with the pin's hint, 4 units apart.
  const std::vector<CInst*> inputs = ChildrenOfType(module, 138);
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0]->GetLabel(), H(clones[0]).GetPinHint(0));
  EXPECT_FALSE(inputs[0]->GetLabel().IsEmpty());
  EXPECT_GE(inputs[1]->GetY() - inputs[0]->GetY(), 4);
  EXPECT_EQ(inputs[0]->GetX(), 4) << "16 units left of the clones";
  ASSERT_EQ(module->GetInputCount(), 2);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(module->GetInput(i)->GetLinks().size(), 1u);
    EXPECT_EQ(CLinkRef(module->GetInput(i)->GetLinks()[0]).GetSourceItem().GetItem(), source);
    ASSERT_EQ(inputs[i]->GetOutput(0)->GetLinks().size(), 1u);
  }
  // The leaving link: a module output right of the clones, its outer pin to the sink.
  const std::vector<CInst*> outputs = ChildrenOfType(module, 139);
  ASSERT_EQ(outputs.size(), 1u);
  // The clones' left edge at 20, plus their width of 6, plus a gap of 10 gives 36.
  EXPECT_EQ(outputs[0]->GetX(), 20 + 6 + 10);
  ASSERT_EQ(module->GetOutputCount(), 1);
  ASSERT_EQ(module->GetOutput(0)->GetLinks().size(), 1u);
  EXPECT_EQ(CLinkRef(module->GetOutput(0)->GetLinks()[0]).GetTargetItem().GetItem(), sink);
  // One link still comes from a and the other from the new module's output. Removing a afterwards
  // leaves the second.
  EXPECT_EQ(sink->GetInput(0)->GetLinks().size(), 2u) << "the item's own link stays until it is removed";

  // The box keeps its width (the resize counts the two units left of the position) and
  // grows to hold its pins.
  EXPECT_EQ(module->GetBoxWidth(), 6);
  EXPECT_GE(module->GetBoxHeight(), 2 * 2 + 2);
  EXPECT_TRUE(m_editor.MakeModule({}).IsNull());
}

TEST_F(ModuleMaking, InternalLinksAreClonedWithTheirBendPoints) {
  Item *a = Add(10, 10), *b = Add(30, 10);
  Root()->LinkPins(a, 0, b, 0);
  // In grid units this is {20, 10}: 10 to the right of a and level with its top, which are the two
  // distances checked at the end.
  CLinkRef(LinkInto(b)).SetBendPoints({{160, 80}}, 8);
  CSchematicItemRef made = m_editor.MakeModule({H(a), H(b)});
  ASSERT_FALSE(made.IsNull());
  auto* module = static_cast<CInstCustom*>(made.GetItem());
  ASSERT_EQ(module->GetContents()->m_links.size(), 1u);
  const CLinkRef copy(module->GetContents()->m_links[0]);
  const std::vector<CInst*> clones = ChildrenOfType(module, kPlain);
  ASSERT_EQ(clones.size(), 2u);
  EXPECT_EQ(copy.GetSourceItem().GetItem(), clones[0]);
  EXPECT_EQ(copy.GetTargetItem().GetItem(), clones[1]);
  std::vector<CPointF> points;
  copy.GetBendPoints(points);
  ASSERT_EQ(points.size(), 1u);
  // The bend point moved with the clones: it stays as far from the first clone.
  EXPECT_EQ(points[0].x - (float)clones[0]->GetX(), 20 - 10);
  EXPECT_EQ(points[0].y - (float)clones[0]->GetY(), 10 - 10);
  // Both ends of the only link are inside the new module, so nothing enters it and no module input
  // is made.
  EXPECT_TRUE(ChildrenOfType(module, 138).empty());
}

TEST_F(ModuleMaking, DetachedItemsComeBackExactlyAsSaved) {
  CInstCustom* module = Module(10, 10);
  Item* a = Add(4, 4, module);
  Item* b = Add(20, 4, module);
  Item* c = Add(40, 4, module);
  module->LinkPins(a, 0, b, 0);
  module->LinkPins(b, 0, c, 0);
  // A byte snapshot of the whole module, taken before detaching. Comparing it at the end covers
  // links, positions and child order at once, without checking each one.
  const Bytes saved = SaveRecord(module);
  m_editor.SetSelected(H(b), true);
  // Given in reverse child order. The links of the detached items go with them, including the one
  // from b to c, which stays behind; the items themselves remain alive, since b is used again
  // right after.
  m_editor.DetachItems({H(b), H(a)});
  EXPECT_TRUE(Selected().empty());
  EXPECT_EQ(module->GetContents()->GetChildCount(), 1);
  EXPECT_TRUE(c->GetInput(0)->GetLinks().empty());
  EXPECT_TRUE(b->IsRemoved(false));
  m_editor.AttachItems({H(b), H(a)});
  EXPECT_EQ(module->GetContents()->GetChildCount(), 3);
  // c was the only child left, so simply appending would put b after it. Attaching has to return
  // each item to its former index, and b belongs at 1.
  EXPECT_EQ(module->GetContents()->GetChild(1), b);
  EXPECT_EQ(SaveRecord(module), saved);
}

}  // namespace
