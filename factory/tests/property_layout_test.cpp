// The property panel layout: its record (bounded counts, the older colour layout,
// records before edge flags existed) and what it captures from and applies to the
// GUIs that a sub-module shows through its "Properties" wireless inputs.
#include <gtest/gtest.h>

#include "engine/gui/CPropertyPanelLayout.h"
#include "engine/modules/CInstModuleGui.h"
#include "factory/tests/ModuleTestKit.h"
#include "engine/wireless/CInstWirelessIn.h"

using namespace qm::test;

namespace {

class PropertyLayout : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    owned = std::make_unique<CSynth>();
  }
  void TearDown() override {
    owned.reset();
    ModuleTest::TearDown();
  }
  // Loads the bytes into the layout; the archive's exception escapes.
  static void Load(CPropertyPanelLayout& layout, const Bytes& bytes, int version) {
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    layout.Load(ar, version);
  }
  static Bytes Save(CPropertyPanelLayout& layout) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    layout.Save(ar);
    return file.Data();
  }
  std::unique_ptr<CSynth> owned;
};

// One item at the given place and inner width, with the edge bytes of version 157.
void Item(Writer& w, float x, float innerWidth, bool withFlags = true) {
  w.f32(x).f32(2).i32(8).i32(4).f32(innerWidth).f32(2);
  if (withFlags) w.u8(0).u8(0).u8(1).u8(0).u8(0);
}

}  // namespace

TEST_F(PropertyLayout, AColourLayoutOfTwoItemsBecomesThree) {
  CInst* colour = Make(403, owned->GetRootModule());
  ASSERT_EQ(colour->GetTypeId(), 403);
  CPropertyPanelLayout layout(colour);
  Writer w;
  w.i32(2);
  Item(w, 1, 6);
  Item(w, 20, 3);
  w.i32(1).u16(5);
  Load(layout, w.bytes, 175);
  ASSERT_EQ(layout.m_items.size(), 3u);
  EXPECT_EQ(layout.m_items[0].x, 7);
  EXPECT_EQ(layout.m_items[0].innerWidth, 1);
  EXPECT_EQ(layout.m_items[1].x, 1);
  EXPECT_EQ(layout.m_items[1].innerWidth, 6);
  EXPECT_EQ(layout.m_items[2].x, 20);
  EXPECT_EQ(layout.m_orders, std::vector<int16_t>{5});
  const Bytes saved = Save(layout);
  EXPECT_EQ(saved.size(), 4 + 3 * 29 + 4 + 2u);

  // Another owner keeps its two items.
  CPropertyPanelLayout plain(nullptr);
  Load(plain, w.bytes, 175);
  EXPECT_EQ(plain.m_items.size(), 2u);
}

TEST_F(PropertyLayout, RecordsBeforeEdgeFlagsLoadWithoutThemAndSaveThem) {
  CPropertyPanelLayout layout(nullptr);
  Writer w;
  w.i32(1);
  Item(w, 1, 6, false);
  w.i32(0);
  Load(layout, w.bytes, 156);
  ASSERT_EQ(layout.m_items.size(), 1u);
  EXPECT_EQ(layout.m_items[0].edges[2], 0);
  EXPECT_EQ(layout.m_items[0].hasRelativeArea, 0);
  EXPECT_EQ(Save(layout).size(), 4 + 29 + 4u);
}

TEST_F(PropertyLayout, CountsTheDataCannotHoldRaiseEndOfFileBeforeAllocating) {
  struct Row {
    const char* name;
    Bytes bytes;
  };
  Writer hugeItems, hugeOrders, negative;
  hugeItems.i32(0x7FFFFFFF).f32(1);
  hugeOrders.i32(0).i32(0x7FFFFFFF).u16(1);
  negative.i32(-1);
  const Row rows[] = {{"items", hugeItems.bytes}, {"orders", hugeOrders.bytes}, {"negative", negative.bytes}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CPropertyPanelLayout layout(nullptr);
    try {
      Load(layout, row.bytes, 175);
      ADD_FAILURE() << "no exception";
    } catch (CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    EXPECT_LT(layout.m_items.capacity(), 1000u);
  }
}

TEST_F(PropertyLayout, CapturesAndAppliesTheGuisOfTheSubModulesPropertiesInputs) {
  // The sub-module: a module inside it shows a properties GUI reached through a
  // "Properties" wireless input.
  auto* sub = new CInstCustom(1, nullptr, nullptr, owned.get());
  CInstCustom* inner = Make<CInstCustom>(1, sub, 2, 2);
  auto* input = Make<CInstWirelessIn>(402, inner, 1, 1);
  input->m_label = "Properties";
  input->SetOutputType(0, CT_VIEW);
  auto* gui = Make<CInstModuleGui>(CInstModuleGui::kPropertiesId, inner, 4, 1);
  Connect(inner, input, 0, gui, 0);
  gui->SetArea(true, CRectF{3, 4, 6, 2});
  gui->SetEdgeFlags(false, 4, true);
  input->m_order = 9;

  CInst* owner = Make(403, owned->GetRootModule());
  CPropertyPanelLayout layout(owner);
  layout.SetModule(sub);  // nothing stored yet: captures
  ASSERT_EQ(layout.m_items.size(), 1u);
  const CPropertyPanelItem captured = layout.m_items[0];
  EXPECT_EQ(captured.x, 3);
  EXPECT_EQ(captured.y, 4);
  EXPECT_EQ(captured.width, 1 + 6 + 3);
  EXPECT_EQ(captured.innerWidth, 6);
  EXPECT_EQ(captured.edges[2], 1);
  EXPECT_EQ(layout.m_orders.size(), 1u);

  // The sub-module goes and comes back with another layout: the stored one returns.
  layout.SetModule(nullptr);
  gui->SetArea(true, CRectF{0, 0, 2, 1});
  gui->SetEdgeFlags(false, 4, false);
  layout.SetModule(sub);
  EXPECT_EQ(gui->GetArea(), (CRectF{3, 4, 6, 2}));
  EXPECT_TRUE(gui->HasEdgeFlag(4));
  const Bytes saved = Save(layout);
  CPropertyPanelLayout reloaded(owner);
  Load(reloaded, saved, 175);
  EXPECT_EQ(reloaded.m_items, layout.m_items);
  EXPECT_EQ(reloaded.m_orders, layout.m_orders);
  // The layout deletes the sub-module it holds.
}
