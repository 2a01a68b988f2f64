// Property components: their record (flag and layout), and toggling the property
// flag, which builds the control's sub-module and lets its panel join the
// properties panel of the component's module through the "Properties" wireless links.
#include <gtest/gtest.h>

#include "catalogue/PrimitiveGraphics.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/modules/CInstAllProp.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CInstProperty.h"
#include "factory/tests/ModuleTestKit.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "platform/gdiplus.h"

using namespace qm::test;

namespace {

// The fixture registers this id without pins before each test. The outline test registers it once
// more to get hold of the descriptor.
constexpr int kTestPropertyId = 756;

// A control whose sub-module holds one panel: a module inside it whose properties
// GUI is reached through a "Properties" wireless input.
class TestProperty : public CInstProperty {
 public:
  using CInstProperty::CInstProperty;
  void CreatePropertyControl() override {
    // Without a layout there is no place for the sub-module, and a layout that already holds one
    // keeps it. Repeated calls therefore leave built at 1.
    if (!m_layout || m_layout->GetModule()) return;
    // The sub-module has no parent, so the engine has to be passed in by hand.
    auto* sub = new CInstCustom(1, nullptr, nullptr, m_engine);
    CInstCustom* inner = Make<CInstCustom>(1, sub, 2, 2);
    auto* input = Make<CInstWirelessIn>(402, inner, 1, 1);
    input->m_label = "Properties";
    input->SetOutputType(0, CT_VIEW);
    panelGui = Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, inner, 4, 1);
    Connect(inner, input, 0, panelGui, 0);
    ++built;
    // Handed over last, with label, type and link in place, because a layout with nothing stored
    // captures the GUIs behind the "Properties" inputs as it takes the module. From here on the
    // layout owns the sub-module.
    m_layout->SetModule(sub);
  }
  // Points into the sub-module, so it is borrowed. Null until the control is first built.
  CInstModuleGui* panelGui = nullptr;
  // Counts real builds, not calls: the early return leaves it alone.
  int built = 0;
};

class PropertyComponents : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    MakeTypeDef(kTestPropertyId, {}, {});
    engine = std::make_unique<CSynth>();
  }
  void TearDown() override {
    // The engine goes first, with the components in its tree, before the base class takes down
    // what its own SetUp prepared.
    engine.reset();
    ModuleTest::TearDown();
  }
  // Makes the component and puts it among the module's children. Callers keep a borrowed pointer
  // and never delete it.
  TestProperty* Property(CInstCustom* module) {
    auto* p = new TestProperty(kTestPropertyId, module, nullptr);
    module->GetContents()->AddComponent(p);
    return p;
  }
  std::unique_ptr<CSynth> engine;
};

}  // namespace

// Loads each record, checks what it switched on, then saves it and compares byte by byte, so both
// directions must agree on the format.
TEST_F(PropertyComponents, TheRecordKeepsTheFlagAndTheLayout) {
  struct Row {
    const char* name;
    Bytes blob;
    bool isProperty, hasLayout;
  };
  Writer none, withLayout;
  none.u8(7).u8(0);  // any non-zero flag reads as set
  // After the flag byte comes a byte telling whether a layout follows. This one holds one item of
  // 29 bytes (six 32-bit values and five single bytes) and one order, 3, so the record is 2 + 4 +
  // 29 + 4 + 2 = 41 bytes long.
  withLayout.u8(0).u8(1).i32(1).f32(1).f32(2).i32(8).i32(4).f32(5).f32(2).u8(0).u8(0).u8(0).u8(0).u8(0).i32(1).u16(3);
  const Row rows[] = {{"no layout", none.bytes, true, false}, {"a layout", withLayout.bytes, false, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TestProperty* p = Property(engine->GetRootModule());
    {
      CMemFile file(row.blob.data(), row.blob.size());
      CArchive ar(&file, CArchive::load);
      p->LoadData(ar, 175);
      // A reader that misjudged the layout byte or the item size would leave bytes over or run out
      // of them.
      EXPECT_EQ(ar.Remaining(), 0u);
    }
    EXPECT_EQ(p->IsPropertyEnabled(), row.isProperty);
    EXPECT_EQ(p->GetPropertyItem() != nullptr, row.hasLayout);
    CMemFile out;
    {
      CArchive ar(&out, CArchive::store);
      p->SaveData(ar);
    }
    Bytes expected = row.blob;
    // The flag is kept as a bool, so the 7 of the first row comes back as 1. The other bytes must
    // return unchanged.
    expected[0] = row.isProperty ? 1 : 0;
    EXPECT_EQ(out.Data(), expected);
  }
}

// The module's properties GUI is linked to a wireless output labelled "Properties", and the
// control's panel sits behind an input with the same label inside the sub-module. Collecting the
// GUI's items must cross that wireless step once the flag is set.
TEST_F(PropertyComponents, ToggleAddsTheSubModulesPanelToTheModulesPropertiesItems) {
  CInstCustom* module = Make<CInstCustom>(1, engine->GetRootModule(), 10, 4);
  auto* properties = Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, module);
  auto* out = Make<CInstWirelessOut>(401, module, 20, 2);
  out->m_label = "Properties";
  out->SetInputType(0, CT_VIEW);
  Connect(module, properties, 0, out, 0);
  TestProperty* control = Property(module);

  // Shows that the item found later comes from the toggle and not from the module's own wiring.
  CGuiItemList before;
  properties->CollectGuiItems(before);
  EXPECT_TRUE(before.empty());
  control->ToggleProperty();
  EXPECT_TRUE(control->IsPropertyEnabled());
  // CreatePropertyControl returns early without a layout, so a count of 1 also shows that the
  // toggle provides the layout first.
  EXPECT_EQ(control->built, 1);
  CGuiItemList items;
  ASSERT_TRUE(properties->CollectGuiItems(items));
  EXPECT_EQ(items[0].gui, control->panelGui);

  // Off again: the panel leaves the properties panel; the sub-module stays built.
  control->ToggleProperty();
  EXPECT_FALSE(control->IsPropertyEnabled());
  CGuiItemList after;
  properties->CollectGuiItems(after);
  EXPECT_TRUE(after.empty());
  control->DestroyPropertyControl();
  // The layout itself survives and can be asked; it has just let go of its module.
  EXPECT_EQ(control->GetPropertyItem()->GetModule(), nullptr);
}

// In-index 0 stands for the owner's label and index n for value n - 1. A value with an output of
// that number is read through the pin; one beyond the outputs is asked of the owner itself.
TEST_F(PropertyComponents, PropPinsReadTheOwnersLabelAndValues) {
  constexpr int kOwnerId = 757;
  // Two outputs: values 0 and 1 have a pin, value 2 has none.
  MakeTypeDef(kOwnerId, {}, {PinSpec{CT_STRING, 6}, PinSpec{CT_FLOAT, 6}});
  auto* owner = new ProbeInst(kOwnerId, engine->GetRootModule(), nullptr);
  engine->GetRootModule()->GetContents()->AddComponent(owner);
  owner->m_label = "Cutoff";
  owner->stringValue = "12.5";
  std::vector<int> askedDirectly;
  // Answers 7 so that a direct question can be told from the 12.5 converted out of the text.
  owner->onGetFloat = [&](int, int out) {
    askedDirectly.push_back(out);
    return 7.0f;
  };
  // Declared before the pin component, which points to it, and so destroyed after it.
  CPropertyPanelLayout layout(owner);
  CInstAllInProp in(3, nullptr, nullptr, &layout);
  struct Row {
    const char* name;
    int inIndex;
    CString text;
    float number;
  };
  const Row rows[] = {
      {"index 0: the owner's label", 0, "Cutoff", 0},
      // The String pin converts the owner's text when a number is asked for.
      {"value 0 through the owner's first output", 1, "12.5", 12.5f},
      {"value 2 asked of the owner directly", 3, "12.5", 7},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    in.SetInIndex(row.inIndex);
    EXPECT_EQ(in.R2L_GetString(1, 0), row.text);
    EXPECT_EQ(in.R2L_GetFloat(2, 0), row.number);
  }
  // Index 3 minus 1 gives the 2. Text reads do not enter this list, as the float handler alone
  // writes to it.
  EXPECT_EQ(askedDirectly, std::vector<int>{2}) << "only value 2 went past the owner's pins";
  EXPECT_TRUE(in.IsPropertyPin());
}

// Answers the drawing values with addresses of its own and records the value numbers asked.
class DrawingValuesOwner : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  // Notes the scale as well, so the test can see that it arrives unchanged.
  CFontDesc* R2L_GetFont(int, float scale, int out) override {
    asked.push_back(out);
    scales.push_back(scale);
    return reinterpret_cast<CFontDesc*>(&font);
  }
  CPaintTool* R2L_GetPaintTool(int, int out) override {
    asked.push_back(out);
    return reinterpret_cast<CPaintTool*>(&tool);
  }
  GpStringFormat* R2L_GetStringFormat(int, int out) override {
    asked.push_back(out);
    return reinterpret_cast<GpStringFormat*>(&format);
  }
  // Their addresses serve as the answers and are never read through. Three members give three
  // different pointers, so a mixed-up call would show.
  int font = 0, tool = 0, format = 0;
  std::vector<int> asked;
  std::vector<float> scales;
};

TEST_F(PropertyComponents, PropPinsReadTheOwnersFontPaintToolAndStringFormat) {
  constexpr int kOwnerId = 759;
  // No outputs, so each value has to be asked of the owner directly.
  MakeTypeDef(kOwnerId, {}, {});
  auto* owner = new DrawingValuesOwner(kOwnerId, engine->GetRootModule(), nullptr);
  engine->GetRootModule()->GetContents()->AddComponent(owner);
  CPropertyPanelLayout layout(owner);
  CInstAllInProp in(3, nullptr, nullptr, &layout);

  in.SetInIndex(0);
  EXPECT_EQ(in.R2L_GetFont(1, 2.0f, 0), nullptr) << "index 0 gives only the label";
  EXPECT_EQ(in.R2L_GetPaintTool(1, 0), nullptr);
  EXPECT_EQ(in.R2L_GetStringFormat(1, 0), nullptr);
  // The nulls above came without a question to the owner.
  EXPECT_TRUE(owner->asked.empty());

  // Index 5 asks for value 4 in all three kinds.
  in.SetInIndex(5);
  EXPECT_EQ(in.R2L_GetFont(2, 2.5f, 0), reinterpret_cast<CFontDesc*>(&owner->font));
  EXPECT_EQ(in.R2L_GetPaintTool(3, 0), reinterpret_cast<CPaintTool*>(&owner->tool));
  EXPECT_EQ(in.R2L_GetStringFormat(4, 0), reinterpret_cast<GpStringFormat*>(&owner->format));
  EXPECT_EQ(owner->asked, (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(owner->scales, std::vector<float>{2.5f}) << "the font keeps the scale asked";

  CPropertyPanelLayout ownerless(nullptr);
  CInstAllInProp loose(3, nullptr, nullptr, &ownerless);
  // Index 1, because index 0 would give null even with an owner.
  loose.SetInIndex(1);
  EXPECT_EQ(loose.R2L_GetFont(5, 1.0f, 0), nullptr);
  EXPECT_EQ(loose.R2L_GetPaintTool(5, 0), nullptr);
  EXPECT_EQ(loose.R2L_GetStringFormat(5, 0), nullptr);
}

// Records the outline flag it holds when it is drawn.
class RecordingBackground : public CGOStdPrimitiveBackground {
 public:
  using CGOStdPrimitiveBackground::CGOStdPrimitiveBackground;
  // The descriptor's one background serves each component of the type, so the flag is noted at the
  // moment of drawing, before the next component can change it.
  void Draw(GpGraphics*, float, const CPointF&) override { drawnWithOutline.push_back(m_badge); }
  std::vector<bool> drawnWithOutline;
};

TEST_F(PropertyComponents, TheBodyCarriesAnOutlineWhileTheComponentIsAProperty) {
  CInstTypeDef* def = MakeTypeDef(kTestPropertyId, {}, {});
  auto* background = new RecordingBackground(CRectF{0, 0, 4, 3});
  def->guiElements.push_back(background);  // the descriptor owns it
  StartupGdiplus();
  Gdiplus::Bitmap canvas(64, 64, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  TestProperty* shown = Property(engine->GetRootModule());
  TestProperty* plain = Property(engine->GetRootModule());
  // Set directly rather than toggled, so no control is built.
  shown->m_isProperty = true;
  // The plain component comes between two draws of the other, so a flag left over from the draw
  // before would show in the list.
  for (TestProperty* p : {shown, plain, shown}) p->DrawAt(graphics.Native(), CPointF{0, 0}, 8, nullptr, 0);
  EXPECT_EQ(background->drawnWithOutline, (std::vector<bool>{true, false, true}));
}

// When the layout takes the sub-module, the plain input component inside it is replaced by one
// that reads from the layout's owner, and the existing link has to move to the replacement.
TEST_F(PropertyComponents, TheSubModulesPinsBecomePropPinsThatReachTheOwner) {
  TestProperty* owner = Property(engine->GetRootModule());
  owner->m_label = "Level";
  auto* sub = new CInstCustom(1, nullptr, nullptr, engine.get());
  auto* in = Make<CInstAllIn>(3, sub, 2, 2);
  in->SetOutputType(0, CT_STRING);
  constexpr int kReaderId = 758;
  MakeTypeDef(kReaderId, {CT_STRING}, {});
  auto* reader = new ProbeInst(kReaderId, sub, nullptr);
  sub->GetContents()->AddComponent(reader);
  Connect(sub, in, 0, reader, 0);
  ASSERT_EQ(sub->m_inputList.size(), 1u);
  // The next line uses m_layout, so it has to exist first.
  owner->CreateLayout();
  owner->m_layout->SetModule(sub);
  ASSERT_EQ(sub->m_inputList.size(), 1u);
  auto* prop = dynamic_cast<CInstAllInProp*>(sub->m_inputList[0]);
  ASSERT_NE(prop, nullptr);
  EXPECT_EQ(sub->GetInputCount(), 1) << "the outer pin stays";
  EXPECT_EQ(prop->GetInIndex(), 0);
  // Read from the far end of the link made before the exchange. In-index 0 gives the owner's
  // label.
  EXPECT_EQ(reader->GetInput(0)->R2L_GetString(owner->NextStamp()), CString("Level"));
  // The reader and the replacement; the component it replaced is no longer a child.
  EXPECT_EQ(sub->GetContents()->GetChildCount(), 2);
}
