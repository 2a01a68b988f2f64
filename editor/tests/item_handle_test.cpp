// The schematic item handle: what a handle answers without an item, flat pin
// addressing, rectangles in view pixels, pins under a point, the names and paths
// shown for items, and the authoring-only hit tests closed in the plug-in modes.
#include <gtest/gtest.h>

#include <memory>

#include "base/ConnectorCodes.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/gui/CGuiItemPath.h"
#include "engine/modules/CInstModuleGui.h"
#include "factory/tests/ModuleTestKit.h"

namespace {

using namespace qm::test;

// The first type has flat pins 0..4, two inputs before three outputs; the second sets an invisible
// pin against a visible one.
enum : int { kTwoInThreeOut = 770, kInvisibleFirst = 771 };

// A body whose rectangle at zoom 1 is what the test sets.
class BodyInst : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Scales the set body without rounding, so any rounding the tests see comes from the handle.
  CRectF GetRect(float zoom) override { return {body.x * zoom, body.y * zoom, body.w * zoom, body.h * zoom}; }
  CRectF body;
};

class ItemHandle : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // The 6 is the output's x offset in units: on an item at x 10, output 0 sits at x 16, as the
    // pin hit test below expects.
    MakeTypeDef(kTwoInThreeOut, {CT_FLOAT, CT_INT}, {{CT_FLOAT, 6}, {CT_INT, 6}, {CT_STRING, 6}});
    // An invisible input and an output on the same spot.
    MakeTypeDef(kInvisibleFirst, {CT_INVISIBLE}, {{CT_FLOAT, 0}});
    m_engine = std::make_unique<CSynth>();
  }
  // A template so that a test can place a BodyInst in the same way; without an argument it makes a
  // ProbeInst.
  template <class T = ProbeInst>
  T* Add(int typeId, CInstCustom* module, int x, int y) {
    const float at[2] = {(float)x, (float)y};
    auto* inst = new T(typeId, module, at);
    module->GetContents()->AddComponent(inst);
    return inst;
  }
  CInstCustom* Root() { return m_engine->GetRootModule(); }

  std::unique_ptr<CSynth> m_engine;
};

// Queries on an empty handle must not dereference the missing item. Counts are 0, indices -1,
// texts and rectangles empty, and the view scale is the default 8.
TEST_F(ItemHandle, AHandleWithoutItemAnswersEmptyResults) {
  const CSchematicItemRef none;
  EXPECT_EQ(none.PinCount(), 0);
  EXPECT_EQ(none.GetViewScale(), 8.0f);
  EXPECT_EQ(none.GetRect(8), (CRectF{}));
  EXPECT_EQ(none.GetModuleGuiRect(8), (CRectF{}));
  EXPECT_EQ(none.GetTooltip(), "");
  EXPECT_EQ(none.GetPinLabel(0), "");
  EXPECT_EQ(none.GetDisplayName(), "");
  EXPECT_EQ(none.GetModulePathText(), "");
  EXPECT_EQ(none.PinIndexAtPoint({0, 0}, 8), -1);
  EXPECT_EQ(none.HitBody({0, 0}, 8), nullptr);
  EXPECT_FALSE(none.IsModule());
  EXPECT_TRUE(none.GetParent().IsNull());
  EXPECT_EQ(IndexOfItem(none, {}), -1);
}

TEST_F(ItemHandle, FlatPinIndexAddressesInputsThenOutputs) {
  const CSchematicItemRef item(Add(kTwoInThreeOut, Root(), 10, 10));
  struct Row {
    int index;
    bool input, output;
    int type;
  };
  // With two inputs, flat index 2 is output 0 and 4 is output 2. Indices on either side of 0..4
  // name no pin and have type 0.
  const Row rows[] = {
      {-1, false, false, 0},          {0, true, false, CT_FLOAT}, {1, true, false, CT_INT},
      {2, false, true, CT_FLOAT},     {3, false, true, CT_INT},   {4, false, true, CT_STRING},
      {5, false, false, 0},
  };
  ASSERT_EQ(item.PinCount(), 5);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(item.IsValidInput(row.index), row.input);
    EXPECT_EQ(item.IsValidOutput(row.index), row.output);
    EXPECT_EQ(item.GetPin(row.index) != nullptr, row.input || row.output);
    EXPECT_EQ(item.GetPinDataType(row.index), row.type);
    // Asking for an input's type with an output's index gives 0 rather than that output's type,
    // and the other way round.
    EXPECT_EQ(item.GetInputDataType(row.index), row.input ? row.type : 0);
    EXPECT_EQ(item.GetOutputDataType(row.index), row.output ? row.type : 0);
  }
  EXPECT_EQ(item.GetPin(2), item.GetItem()->GetOutput(0));
  // Moving a pin stays inside its own list.
  EXPECT_FALSE(item.CanMovePin(0, true));
  EXPECT_TRUE(item.CanMovePin(0, false));
  EXPECT_FALSE(item.CanMovePin(1, false));
  // Pin 2 is the first output; moving it up would carry it among the inputs, although flat index 1
  // exists.
  EXPECT_FALSE(item.CanMovePin(2, true));
  EXPECT_TRUE(item.CanMovePin(3, true));
  EXPECT_FALSE(item.CanMovePin(4, false));
  // The pin has no links, so even -1, the last place, finds none.
  EXPECT_FALSE(item.HasLinkAt(0, -1));
}

TEST_F(ItemHandle, RectanglesRoundToWholeUnitsBeforeTheZoom) {
  auto* body = Add<BodyInst>(kTwoInThreeOut, Root(), 0, 0);
  const CSchematicItemRef item(body);
  // Position and size are rounded each for itself to {3, 3, 7, 3} and then multiplied by 8. With
  // the zoom applied first, x would be 20 and not 24.
  body->body = {2.5f, 3.4f, 6.5f, 3};
  EXPECT_EQ(item.GetRect(8), (CRectF{24, 24, 56, 24}));
  body->body = {-2.5f, 0.5f, 1.49f, 2};  // halves go away from zero
  // Rounded to {-3, 1, 1, 2}, then doubled. The width 1.49 goes down to 1.
  EXPECT_EQ(item.GetRect(2), (CRectF{-6, 2, 2, 4}));

  auto* other = Add<BodyInst>(kTwoInThreeOut, Root(), 0, 0);
  // Has the same x as the first body, so y decides the order: 0.5 comes before 1.5.
  other->body = {-2.5f, 1.5f, 1, 1};
  EXPECT_TRUE(LessByItemPosition(item, CSchematicItemRef(other)));
  EXPECT_FALSE(LessByItemPosition(CSchematicItemRef(other), item));
  // With the item twice in the list, the first place is returned. Separately made handles are
  // equal when they refer to the same item.
  EXPECT_EQ(IndexOfItem(CSchematicItemRef(other), {item, CSchematicItemRef(other), CSchematicItemRef(other)}), 1);
}

TEST_F(ItemHandle, ViewScaleBelowOneStoresOne) {
  const CSchematicItemRef module(Make<CInstCustom>(1, Root()));
  // Values below 1, negative ones included, are raised to 1 instead of being refused; 2.5 is kept
  // as it is.
  for (const auto& [given, stored] : {std::pair{0.5f, 1.0f}, {2.5f, 2.5f}, {-3.0f, 1.0f}}) {
    module.SetViewScale(given);
    EXPECT_EQ(module.GetViewScale(), stored) << given;
  }
  // Only a module keeps a scale.
  const CSchematicItemRef plain(Add(kTwoInThreeOut, Root(), 0, 0));
  plain.SetViewScale(3);
  // The set is ignored without an error and the default of 8 is still answered.
  EXPECT_EQ(plain.GetViewScale(), 8.0f);
}

TEST_F(ItemHandle, PinUnderAPointExcludesRightAndBottomEdgesAndInvisiblePins) {
  // Input 0 sits at (10, 13) in units: its hit rectangle is (9, 12) to (11, 14).
  const CSchematicItemRef item(Add(kTwoInThreeOut, Root(), 10, 10));
  const float z = 8;
  struct Row {
    const char* name;
    CPointF point;  // pixels
    int pin;
  };
  // A pin's rectangle reaches one unit to each side of its centre. Input 1 lies two units below
  // input 0, at y 15, so its rectangle starts at 14, exactly where that of input 0 stops; leaving
  // out the bottom edge keeps a point there from hitting both.
  const Row rows[] = {
      {"centre", {10 * z, 13 * z}, 0},
      {"left and top edge", {9 * z, 12 * z}, 0},
      {"right edge", {11 * z, 13 * z}, -1},
      {"bottom edge of input 0 is input 1's top", {10 * z, 14 * z}, 1},
      {"output 0", {16 * z, 13 * z}, 2},
      {"nowhere", {0, 0}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(item.PinIndexAtPoint(row.point, z), row.pin);
  }
  // In pixels this is {72, 96, 16, 16}.
  EXPECT_EQ(item.GetPinRect(0, z), (CRectF{9 * z, 12 * z, 2 * z, 2 * z}));
  // Pin 2 is output 0 at (16, 13) in units, doubled by the zoom.
  EXPECT_EQ(item.GetPinPosition(2, 2), (CPointF{32, 26}));

  const CSchematicItemRef hidden(Add(kInvisibleFirst, Root(), 0, 0));
  // The invisible input is met first and ends the search, so the visible output on the same spot
  // isn't reported either.
  EXPECT_EQ(hidden.PinIndexAtPoint({0, 3 * z}, z), -1);
  EXPECT_EQ(hidden.GetPinAtPoint({0, 3 * z}, z), nullptr);
}

TEST_F(ItemHandle, DisplayNamesJoinTheModulePinNames) {
  CInstCustom* module = Make<CInstCustom>(1, Root());
  auto* in = Make<CInstAllIn>(138, module);
  auto* out = Make<CInstAllOut>(139, module);
  struct Row {
    const char* label;
    const char* pinName;
    const char* shown;
  };
  // The separator is a backslash followed by the letter n, not a line break. The name "<0>" leaves
  // the part after it empty, while an empty name drops the separator too.
  const Row rows[] = {{"Gain", "<0>", "Gain\\n"}, {"Gain", "dB", "Gain\\ndB"}, {"Gain", "", "Gain"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    for (CInst* partner : {static_cast<CInst*>(in), static_cast<CInst*>(out)}) {
      partner->m_label = row.label;
      // The pin name is a field of each concrete class and not of CInst, hence the two casts; for
      // each partner one of them succeeds.
      if (auto* i = dynamic_cast<CInstAllIn*>(partner)) i->m_description = row.pinName;
      if (auto* o = dynamic_cast<CInstAllOut*>(partner)) o->m_description = row.pinName;
      EXPECT_EQ(CSchematicItemRef(partner).GetDisplayName(), row.shown);
    }
  }
  // The module's own pins are labelled by their partners.
  in->m_description = "";
  EXPECT_EQ(CSchematicItemRef(module).GetPinLabel(0), "Gain");
}

TEST_F(ItemHandle, ModulePathNamesUnnamedAncestors) {
  CInstCustom* synth = Make<CInstCustom>(1, Root());
  synth->m_label = "Synth";
  ProbeInst* knob = Add(kTwoInThreeOut, synth, 0, 0);
  knob->m_label = "Knob";
  // The root module has no label and shows as [noname]; parts are joined by single backslashes.
  EXPECT_EQ(CSchematicItemRef(knob).GetModulePathText(), "[noname]\\Synth\\Knob");
  knob->m_label = "";
  // The placeholder is for ancestors: an unnamed item itself leaves an empty last part, so the
  // path ends with the separator.
  EXPECT_EQ(CSchematicItemRef(knob).GetModulePathText(), "[noname]\\Synth\\");
  EXPECT_EQ(CSchematicItemRef(knob).GetParent(), CSchematicItemRef(synth));
}

TEST_F(ItemHandle, TooltipsOfModules) {
  CInstCustom* module = Make<CInstCustom>(1, Root());
  module->m_label = "Filter";
  // A module without contents shows just its label; the explanation is added once it holds a
  // component, as the next step shows.
  EXPECT_EQ(CSchematicItemRef(module).GetTooltip(), "Filter");
  Add(kTwoInThreeOut, module, 0, 0);
  EXPECT_EQ(CSchematicItemRef(module).GetTooltip(),
            "Filter\nModule component - these are built from low-level primitives and other modules. Double-click to "
            "go inside");
}

TEST_F(ItemHandle, AuthoringHitTestsAreClosedInThePluginModes) {
  CInstCustom* module = Make<CInstCustom>(1, Root(), 4, 4);
  auto* front = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, module);
  Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, module);
  // The front panel is the module's current GUI although the properties GUI was made after it; the
  // points below are computed from this one.
  ASSERT_EQ(module->GetCurrentGui(), front);
  const CSchematicItemRef item(module);
  const float z = 8;
  const CRectF r = item.GetRect(z);
  // Two units in from the right edge and one up from the bottom edge of the item, in pixels.
  const CPointF toggle{r.x + r.w - 2 * z, r.y + r.h - z};
  const CRectF gui = front->GetInnerArea();
  // The centre of the GUI's inner area, which is relative to the module: the module's position of
  // 4 is added before the zoom.
  const CPointF inGui{(4 + gui.x + gui.w / 2) * z, (4 + gui.y + gui.h / 2) * z};
  Gdiplus::Graphics* noGraphics = nullptr;
  // The same two points are tried in each mode. Since they hit in authoring mode, a false answer
  // in the plug-in modes is due to the mode and not to a badly placed point.
  for (int mode : {RUNMODE_VST3, RUNMODE_VST2, RUNMODE_AUTHORING}) {
    SCOPED_TRACE(mode);
    SetRunMode(mode);
    const bool open = mode == RUNMODE_AUTHORING;
    EXPECT_EQ(item.HitPanelToggle(toggle, z), open);
    EXPECT_EQ(item.IsPointInGui(inGui, z), open);
    // Without a graphics object to measure the caption, this answers false in authoring mode as
    // well.
    EXPECT_FALSE(item.HitCaption(noGraphics, CPointF{r.x + 1, r.y - 2}, z));
  }
}

}  // namespace
