// Module records in the schematic archive: whole trees round-trip at the current
// version, older forms read as they were written, the built-in modules load, and
// truncated or garbage records raise the archive's errors instead of crashing.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <stdexcept>

#include "engine/gui/CProgressTracker.h"
#include "engine/modules/BuiltInModules.h"
#include "components/green/legacy/CInstDeprecated.h"
#include "engine/modules/CModuleContents.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleWiring.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "factory/tests/ModuleTestKit.h"

using namespace qm::test;

namespace {

class ModuleRecords : public ModuleTest {};

struct ModuleRecordSpec {
  int version = 175;
  int x = 3, y = 4;
  Bytes contents = {0, 0, 0};  // no children, no links
  int flags = 0;
  int syncId = 0;
  int guiMode = 0;
  Bytes frontPanelWiring;  // empty: off
  Bytes propertiesWiring;
  int panelFlags = 0;
  int width = 6, height = 3;
};

Bytes ModuleRecord(const ModuleRecordSpec& s) {
  Writer w;
  w.u16(1).f32(8).f32(0).f32(0).str("m");
  if (s.version < 121)
    w.u8(s.x).u8(s.y);
  else
    w.u16(s.x).u16(s.y);
  w.raw(s.contents).i32(s.width).i32(s.height).u8(s.flags);
  if (s.flags & 1) w.u16(s.syncId);
  w.u8(s.guiMode);
  w.u8(s.frontPanelWiring.empty() ? 0 : 1).raw(s.frontPanelWiring);
  w.u8(s.propertiesWiring.empty() ? 0 : 1).raw(s.propertiesWiring);
  w.u8(s.panelFlags);
  if (s.version >= 101) w.u8(0);
  return w.bytes;
}

// A front-panel wiring record of the current form: GUI, order, wireless output.
Bytes FrontPanelWiringRecord() {
  Writer w;
  w.f32(1).f32(2).f32(10).f32(6).u8(0x10 | 4).f32(-3).f32(-4).f32(5).f32(2);  // relative area follows
  w.u8(0x3).f32(1).f32(1).f32(5).f32(3).u8(1);  // two anchors: inner area stored
  w.u16(7);                                      // the wireless input's order
  w.i32(CT_VIEW).u8(1).i32(2).i32(2).i32(0).i32(3).i32(0);  // two paths: one kept, one empty
  return w.bytes;
}

// A tree: a module holding a module input, a nested module and a module output,
// linked through; the nested module carries a sync id, the error mark and its
// front panel.
struct Tree {
  explicit Tree(CSynth& engine) {
    root = engine.GetRootModule();
    outer = Make<CInstCustom>(1, root, 40, 12);
    outer->SetLabel("outer");
    auto* in = Make<CInstAllIn>(3, outer, 2, 4);
    in->SetLabel("level\\nhow loud");
    inner = Make<CInstCustom>(1, outer, 12, 4);
    auto* innerIn = Make<CInstAllIn>(3, inner, 2, 2);
    gui = Make(1191, inner, 8, 2);
    auto* innerOut = Make<CInstAllOut>(5, inner, 20, 2);
    auto* out = Make<CInstAllOut>(5, outer, 30, 4);
    Connect(inner, innerIn, 0, innerOut, 0);
    Connect(outer, in, 0, inner, 0);
    Connect(outer, inner, 0, out, 0);
    inner->SetSyncId(7);
    inner->MarkError();
    inner->m_minimised = true;
    // The editor settles the pins after placing the partners.
    inner->UpdatePinOrder();
    outer->UpdatePinOrder();
  }
  CInstCustom* root;
  CInstCustom* outer;
  CInstCustom* inner;
  CInst* gui;
};

TEST_F(ModuleRecords, NestedTreeRoundTripsAtTheCurrentVersion) {
  CSynth engine;
  Tree tree(engine);
  ASSERT_EQ(tree.inner->GetCurrentGui(), tree.gui);
  const Bytes saved = SaveRecord(tree.outer);

  CSynth other;
  unsigned long long left = 1;
  std::unique_ptr<CInst> loaded = ReadRecord(saved, 175, other.GetRootModule(), &left);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(SaveRecord(loaded.get()), saved);

  auto* outer = dynamic_cast<CInstCustom*>(loaded.get());
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(outer->GetLabel(), CString("outer"));
  EXPECT_EQ(outer->GetX(), 40);
  ASSERT_EQ(outer->GetContents()->GetChildCount(), 3);
  EXPECT_EQ(outer->GetContents()->m_links.size(), 2u);
  EXPECT_EQ(outer->GetInputCount(), 1);
  EXPECT_EQ(outer->GetOutputCount(), 1);
  EXPECT_EQ(outer->m_inputList[0]->m_description, CString("how loud"));
  auto* inner = dynamic_cast<CInstCustom*>(outer->GetContents()->GetChild(1));
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetSyncId(), 7);
  EXPECT_EQ(other.GetSyncCount(7), engine.GetSyncCount(7));
  EXPECT_EQ(other.GetSyncCount(7), 1);
  EXPECT_TRUE(inner->HasError());
  EXPECT_TRUE(outer->HasError());
  EXPECT_TRUE(inner->m_minimised);
  EXPECT_EQ(inner->GetCurrentGui(), inner->GetContents()->GetChild(1));
  EXPECT_EQ(inner->GetContents()->GetChild(1)->GetTypeId(), 1191);
  // Values pass through the loaded tree.
  EXPECT_EQ(inner->GetOutput(0)->GetLinkCount(), 1);
  EXPECT_EQ(inner->GetInput(0)->GetType(), CT_FLOAT);
}

TEST_F(ModuleRecords, PositionsFoldBackIntoTheGrid) {
  struct Row {
    int x, expected;
  };
  for (Row r : {Row{1500, 480}, Row{1020, 1020}, Row{1021, 1}, Row{2041, 1}, Row{0, 0}}) {
    SCOPED_TRACE(r.x);
    ModuleRecordSpec spec;
    spec.x = r.x;
    std::unique_ptr<CInst> m = ReadRecord(ModuleRecord(spec), 175, nullptr);
    EXPECT_EQ(m->GetX(), r.expected);
    EXPECT_EQ(m->GetY(), 4);
  }
}

// Issue 16: a damaged box size reached the pin layout before any clamp.
TEST_F(ModuleRecords, BoxSizesOfAnyValueLoadWithPinsInsideTheBox) {
  Writer contents;
  contents.u8(2);
  contents.u16(138).u16(2).u16(2).str("in").i32(CT_FLOAT).u8(1).str("");
  contents.u16(139).u16(9).u16(2).str("out").i32(CT_FLOAT).u8(1).str("");
  contents.u16(0);
  for (int size : {INT_MIN, -1, 0, 1, 2, 7, 32767, 32768, INT_MAX}) {
    for (bool asWidth : {true, false}) {
      SCOPED_TRACE(testing::Message() << (asWidth ? "width " : "height ") << size);
      ModuleRecordSpec spec;
      spec.contents = contents.bytes;
      (asWidth ? spec.width : spec.height) = size;
      unsigned long long left = 1;
      std::unique_ptr<CInst> m = ReadRecord(ModuleRecord(spec), 175, nullptr, &left);
      EXPECT_EQ(left, 0u);
      auto* module = dynamic_cast<CInstCustom*>(m.get());
      ASSERT_NE(module, nullptr);
      ASSERT_EQ(module->GetOutputCount(), 1);
      const float width = module->GetBoxWidth(), height = module->GetBoxHeight();
      EXPECT_GE(width, 2);
      EXPECT_LE(width, 32767);
      EXPECT_LE(height, 32767);
      if (asWidth && size >= 2 && size <= 32767) {
        EXPECT_EQ(width, size);
      }
      // The output sits on the right edge, the input left of the position; both
      // within the box's rows.
      const CConnectorOut* out = module->GetOutput(0);
      EXPECT_EQ(out->m_xOffset, (int)width - 1);
      EXPECT_GE(out->m_xOffset, 0);
      EXPECT_EQ(module->GetInput(0)->m_xOffset, -1);
      EXPECT_LT(out->m_yOffset, height);
      // What was loaded saves again as a size the editor can make.
      const Bytes saved = SaveRecord(module);
      std::unique_ptr<CInst> again = ReadRecord(saved, 175, nullptr);
      EXPECT_EQ(SaveRecord(again.get()), saved);
    }
  }
}

TEST_F(ModuleRecords, OlderFormsReadAsTheyWereWritten) {
  // Version 120: one-byte positions; a module input keeps its description where
  // the label goes now.
  Writer contents;
  contents.u8(2);
  contents.u16(138).u8(5).u8(6).str("B").u8(CT_FLOAT).u8(3).str("A");
  contents.u16(9).u8(7).u8(8).str("out{$ss$}about");  // an older Mono module output
  contents.u16(0);
  ModuleRecordSpec spec;
  spec.version = 120;
  spec.contents = contents.bytes;
  unsigned long long left = 1;
  std::unique_ptr<CInst> m = ReadRecord(ModuleRecord(spec), 120, nullptr, &left);
  EXPECT_EQ(left, 0u);
  auto* module = dynamic_cast<CInstCustom*>(m.get());
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->GetX(), 3);
  auto* in = dynamic_cast<CInstAllIn*>(module->GetContents()->GetChild(0));
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->GetLabel(), CString("A"));
  EXPECT_EQ(in->m_description, CString("B"));
  EXPECT_EQ(in->m_typeFlags, 3);  // reduced below version 60 only
  auto* out = dynamic_cast<CInstAllOut*>(module->GetContents()->GetChild(1));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->m_typeId, 9);
  EXPECT_EQ(out->GetInput(0)->GetType(), CT_MONO);
  EXPECT_EQ(out->m_typeFlags, 1);
  EXPECT_EQ(out->GetLabel(), CString("out"));
  EXPECT_EQ(out->m_description, CString("about"));
  const Bytes saved = SaveRecord(out);
  EXPECT_EQ(saved[0] | saved[1] << 8, 139);
}

// Files below version 132 counted a module with its children; later ones count each
// module once, and not at all while the property editor loads.
TEST_F(ModuleRecords, LoadingAdvancesTheTrackerByTheFormOfItsVersion) {
  Writer twoChildren;
  twoChildren.u8(2);
  twoChildren.u16(138).u8(5).u8(6).str("B").u8(CT_FLOAT).u8(3).str("A");
  twoChildren.u16(9).u8(7).u8(8).str("out");
  twoChildren.u16(0);
  ModuleRecordSpec older;
  older.version = 120;
  older.contents = twoChildren.bytes;
  const ModuleRecordSpec current;  // no children
  struct Row {
    const char* name;
    const ModuleRecordSpec& spec;
    bool propertyEditor;
    int steps;
  };
  const Row rows[] = {
      {"below 132: the children and the module", older, false, 3},
      {"below 132 also for the property editor", older, true, 3},
      {"from 132: the module once", current, false, 1},
      {"from 132 for the property editor: none", current, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CSynth engine;
    engine.GetLoadState().m_propertyEditorFlag = row.propertyEditor;
    CProgressTracker tracker(&engine, 100);
    unsigned long long left = 1;
    std::unique_ptr<CInst> m = ReadRecord(ModuleRecord(row.spec), row.spec.version, engine.GetRootModule(), &left);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(tracker.GetCurrent(), row.steps);
  }
}

// Issue 16: a code with no meaning left a pin of no type that saved differently
// on its second save.
TEST_F(ModuleRecords, PinRecordsWithConnectorCodesWithoutMeaningAreCorrupt) {
  struct Row {
    const char* name;
    Bytes record;
    int version;
    int expectedType;  // -1: refused
  };
  auto pin = [](int id, int code) { return Writer().u16(id).u16(0).u16(0).str("x").i32(code).u8(1).str("").bytes; };
  const Row rows[] = {
      {"module input 1000", pin(138, 1000), 175, -1},
      {"module output 1000", pin(139, 1000), 175, -1},
      {"module input 11", pin(138, 11), 175, -1},
      {"module output -5", pin(139, -5), 175, -1},
      {"module input of old form 40", Writer().u16(138).u8(0).u8(0).str("x").u8(40).u8(1).str("").bytes, 120, -1},
      {"module output of old form 22", Writer().u16(139).u8(0).u8(0).str("x").i32(22).u8(1).bytes, 120, -1},
      {"wireless input 200", Writer().u16(402).u16(0).u16(0).str("x").u8(200).u8(0).u16(0).bytes, 175, -1},
      {"wireless output 1000", Writer().u16(401).u16(0).u16(0).str("x").i32(1000).u8(0).i32(0).bytes, 175, -1},
      {"legacy 26 is Poly", pin(138, 26), 175, CT_POLY},
      {"legacy 10 is FloatArray", pin(139, 10), 175, CT_FLOATARRAY},
      {"legacy 19 is no type", pin(138, 19), 175, CT_NONE},
      {"Notes", pin(139, 53), 175, 53},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    if (r.expectedType < 0) {
      try {
        ReadRecord(r.record, r.version, nullptr);
        ADD_FAILURE() << "loaded";
      } catch (const CArchiveException& e) {
        EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
      }
      continue;
    }
    std::unique_ptr<CInst> c = ReadRecord(r.record, r.version, nullptr);
    ASSERT_NE(c, nullptr);
    const int type = c->GetOutputCount() ? c->GetOutput(0)->GetType() : c->GetInput(0)->GetType();
    EXPECT_EQ(type, r.expectedType);
  }
}

TEST_F(ModuleRecords, TypeFlagsOfVersionsBelow60AreReducedToFixed) {
  Writer w;
  w.u16(138).u8(0).u8(0).str("x").u8(CT_MONO).u8(3).str("");
  std::unique_ptr<CInst> in = ReadRecord(w.bytes, 59, nullptr);
  EXPECT_EQ(dynamic_cast<CInstAllIn*>(in.get())->m_typeFlags, 1);
  std::unique_ptr<CInst> later = ReadRecord(w.bytes, 60, nullptr);
  EXPECT_EQ(dynamic_cast<CInstAllIn*>(later.get())->m_typeFlags, 3);
}

TEST_F(ModuleRecords, WiringRecordsAreReadAlsoWhenTheModuleHasItsOwnGui) {
  // With the wiring on, the record comes back as it was.
  ModuleRecordSpec spec;
  spec.frontPanelWiring = FrontPanelWiringRecord();
  spec.guiMode = 254;
  const Bytes plain = ModuleRecord(spec);
  std::unique_ptr<CInst> m = ReadRecord(plain, 175, nullptr);
  auto* module = static_cast<CInstCustom*>(m.get());
  ASSERT_TRUE(module->IsFrontPanelWiringOn());
  const CFrontPanelWiring& wiring = *module->GetFrontPanelWiring();
  EXPECT_EQ(wiring.m_wirelessIn->m_order, 7);
  EXPECT_EQ(wiring.m_gui->m_innerWidth, 5);
  EXPECT_NE(wiring.m_gui->m_relativeArea, nullptr);
  EXPECT_EQ(wiring.m_wirelessOut->m_savedPaths, (std::vector<std::vector<int>>{{0, 3}}));
  // The empty path is not kept, so the count written is one.
  Bytes expected = plain;
  const Bytes saved = SaveRecord(m.get());
  EXPECT_EQ(saved.size(), expected.size() - 4);

  // A module that holds a front-panel GUI of its own: the wiring's record still
  // has to be read for the rest of the stream to line up.
  Writer contents;
  contents.u8(1).u16(1191).u16(0).u16(0).str("gui");
  // The GUI's own record: view (0, 0), outer 6 x 3, no stretch, anchored, shown in parent.
  contents.f32(0).f32(0).f32(6).f32(3).u8(0).u8(0xF).u8(1);
  contents.u16(0);  // no links
  spec.contents = contents.bytes;
  spec.panelFlags = 1;
  Writer two;
  two.u8(2).raw(ModuleRecord(spec)).raw(ModuleRecord(ModuleRecordSpec{})).u16(0);
  CInstCustom holder(1, nullptr, nullptr);
  unsigned long long left = 1;
  {
    CMemFile file(two.bytes.data(), two.bytes.size());
    CArchive ar(&file, CArchive::load);
    holder.GetContents()->Load(ar, 175);
    left = ar.Remaining();
  }
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(holder.GetContents()->GetChildCount(), 2);
  auto* withGui = static_cast<CInstCustom*>(holder.GetContents()->GetChild(0));
  EXPECT_TRUE(withGui->m_minimised);
  EXPECT_FALSE(withGui->IsFrontPanelWiringOn());
  ASSERT_NE(withGui->GetFrontPanelWiring(), nullptr);
  EXPECT_TRUE(withGui->GetFrontPanelWiring()->m_displaced);
  EXPECT_EQ(withGui->GetFrontPanelWiring()->m_wirelessIn->m_order, 7);
  EXPECT_EQ(withGui->GetCurrentGui(), withGui->GetContents()->GetChild(0));
  // Removing the module's own GUI brings the wiring back.
  withGui->RemoveModuleGui(withGui->GetContents()->GetChild(0));
  EXPECT_TRUE(withGui->IsFrontPanelWiringOn());
  EXPECT_EQ(withGui->GetCurrentGui(), withGui->GetFrontPanelGuiInst());
}

TEST_F(ModuleRecords, WiringOrderMovesBehindWhileEditing) {
  CSynth engine;
  ModuleRecordSpec spec;
  spec.frontPanelWiring = FrontPanelWiringRecord();
  std::unique_ptr<CInst> m = ReadRecord(ModuleRecord(spec), 175, engine.GetRootModule());
  EXPECT_EQ(static_cast<CInstCustom*>(m.get())->GetFrontPanelWiring()->m_wirelessIn->m_order, 10007);
  engine.GetLoadState().m_initAfterLoadFlag = true;
  std::unique_ptr<CInst> loading = ReadRecord(ModuleRecord(spec), 175, engine.GetRootModule());
  EXPECT_EQ(static_cast<CInstCustom*>(loading.get())->GetFrontPanelWiring()->m_wirelessIn->m_order, 7);
  engine.GetLoadState().m_initAfterLoadFlag = false;
}

TEST_F(ModuleRecords, BuiltInModulesLoadWithoutSyncIdAndInitialiseAtOnce) {
  // The property controls are made of real components: the label and value inputs,
  // the chosen value's output, a "Properties" wireless input, the panel GUI and its
  // area, and the control itself. The drop list (4004) also takes the selected text
  // and the options, and sends the index chosen in its popup list.
  const struct {
    int id;
    const char* label;
    int type;  // of the value input, the last one
    int children = 2, links = 1, inputs = 1;
    int outType = 0;  // of the output; 0: the value input's
  } rows[] = {{4000, "editcontrol", CT_STRING, 7, 6, 2},      {4001, "colourcontrol", CT_COLOUR, 12, 14, 2},
              {4002, "pushbutton", CT_TRIGGER, 8, 6, 2},      {4003, "checkbox", CT_STRING, 7, 6, 2},
              {4004, "droplist", CT_STRING, 9, 7, 4, CT_INT}, {4005, "fontcontrol", CT_FONT, 9, 10, 2},
              {4006, "pencontrol", CT_PAINTTOOL, 9, 10, 2},   {4007, "stringformatcontrol", CT_STRINGFORMAT, 9, 10, 2},
              {4008, "bitmapcontrol", CT_BITMAP, 9, 10, 2}};
  CSynth engine;
  engine.GetLoadState().m_initAfterLoadFlag = true;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    ASSERT_NE(FindBuiltInModule(r.id), nullptr);
    CInstCustom module(1, nullptr, nullptr, &engine);
    module.LoadBuiltInModule(r.id);
    EXPECT_EQ(module.GetLabel(), CString(r.label));
    EXPECT_EQ(module.GetSyncId(), 0);
    EXPECT_EQ(module.GetContents()->GetChildCount(), r.children);
    EXPECT_EQ(module.GetContents()->m_links.size(), (size_t)r.links);
    ASSERT_EQ(module.GetInputCount(), r.inputs);
    EXPECT_EQ(module.GetInput(r.inputs - 1)->GetType(), r.type);
    ASSERT_EQ(module.GetOutputCount(), 1);
    EXPECT_EQ(module.GetOutput(0)->GetType(), r.outType ? r.outType : r.type);
    // Nothing was left for the end of a load, and the flag is back.
    EXPECT_TRUE(engine.GetLoadState().m_initAfterLoad.empty());
    EXPECT_TRUE(engine.GetLoadState().m_initAfterLoadFlag);
  }
  EXPECT_TRUE(engine.GetRegistries().m_syncRefs.empty());
  CInstCustom module(1, nullptr, nullptr, &engine);
  EXPECT_THROW(module.LoadBuiltInModule(4009), std::runtime_error);
  EXPECT_TRUE(engine.GetLoadState().m_initAfterLoadFlag);
}

// Every shorter prefix of a record raises the archive's end-of-file error; a record
// with a byte changed loads or raises a clear error, and never crashes.
void CheckTruncatedAndGarbage(const Bytes& record, int version, CInstCustom* parent) {
  for (size_t n = 0; n < record.size(); ++n) {
    SCOPED_TRACE(n);
    Bytes cut(record.begin(), record.begin() + (ptrdiff_t)n);
    try {
      ReadRecord(cut, version, parent);
      ADD_FAILURE() << "a prefix of " << n << " bytes loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
  }
  std::mt19937 random(1234);
  for (int round = 0; round < 400; ++round) {
    Bytes bad = record;
    for (int k = 0; k < 3; ++k) bad[random() % bad.size()] = (BYTE)random();
    try {
      ReadRecord(bad, version, parent);
    } catch (const CArchiveException&) {
    } catch (const std::runtime_error&) {
    } catch (const CString&) {
    }
  }
}

TEST_F(ModuleRecords, TruncatedAndGarbageRecordsRaiseArchiveErrors) {
  CSynth engine;
  Tree tree(engine);
  struct Row {
    const char* name;
    Bytes record;
  };
  ModuleRecordSpec withWiring;
  withWiring.frontPanelWiring = FrontPanelWiringRecord();
  withWiring.propertiesWiring = Bytes(FrontPanelWiringRecord());
  // The GUI record is 51 bytes; the order follows it.
  withWiring.propertiesWiring.erase(withWiring.propertiesWiring.begin() + 51,
                                    withWiring.propertiesWiring.begin() + 53);  // no order
  const Row rows[] = {
      {"module tree", SaveRecord(tree.outer)},
      {"module input", SaveRecord(tree.outer->GetContents()->GetChild(0))},
      {"module output", SaveRecord(tree.outer->GetContents()->GetChild(2))},
      {"wirings", ModuleRecord(withWiring)},
      {"obsolete component",
       Writer().u16(1070).u16(0).u16(0).str("").str("a").str("b").i32(2).u16(CT_FLOAT).str("x").u8(1).i32(2).u16(7)
           .u16(CT_MONO).str("y").u8(0).bytes},
  };
  CSynth other;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CheckTruncatedAndGarbage(r.record, 175, other.GetRootModule());
  }
}

TEST_F(ModuleRecords, CountsBeyondTheDataAreRejectedBeforeAllocating) {
  struct Row {
    const char* name;
    Bytes record;
  };
  auto contentsWith = [](std::function<void(Writer&)> fill) {
    ModuleRecordSpec spec;
    Writer w;
    fill(w);
    spec.contents = w.bytes;
    return ModuleRecord(spec);
  };
  ModuleRecordSpec paths;
  {
    Writer w;
    w.raw(FrontPanelWiringRecord());
    w.bytes.resize(w.bytes.size() - 20);
    w.i32(0x7FFFFFFF);
    paths.frontPanelWiring = w.bytes;
  }
  const Row rows[] = {
      {"children", contentsWith([](Writer& w) { w.u8(0xFF).u16(0xFFFF); })},
      {"links", contentsWith([](Writer& w) { w.u8(0).u16(0xFFFF); })},
      {"wireless paths", ModuleRecord(paths)},
      {"obsolete counts", Writer().u16(120).u16(0).u16(0).str("").i32(0x40000000).bytes},
      {"obsolete pins", Writer().u16(1070).u16(0).u16(0).str("").str("").str("").i32(0x40000000).bytes},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    try {
      ReadRecord(r.record, 175, nullptr);
      ADD_FAILURE() << "loaded";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
  }
}

TEST_F(ModuleRecords, NestingBeyondAnyRealSchematicIsRejected) {
  Writer w;
  for (int level = 0; level < 20000; ++level) w.u16(1).f32(8).f32(0).f32(0).str("").u16(0).u16(0).u8(1);
  try {
    ReadRecord(w.bytes, 175, nullptr);
    FAIL() << "loaded";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
  }
  // A tree of a depth that schematics have loads.
  Writer ok;
  for (int level = 0; level < 40; ++level) ok.u16(1).f32(8).f32(0).f32(0).str("").u16(0).u16(0).u8(1);
  ok.u16(139).u16(0).u16(0).str("").i32(CT_FLOAT).u8(1).str("");
  for (int level = 0; level < 40; ++level) ok.u16(0).i32(6).i32(3).u8(0).u8(0).u8(0).u8(0).u8(0).u8(0);
  unsigned long long left = 1;
  EXPECT_NE(ReadRecord(ok.bytes, 175, nullptr, &left), nullptr);
  EXPECT_EQ(left, 0u);
}

TEST_F(ModuleRecords, ObsoleteComponentsKeepTheirDataAndSaveAsModules) {
  struct Row {
    int id, version;
    Bytes data;
    size_t kept;
  };
  const Row rows[] = {
      {492, 150, {1, 2, 3, 4}, 4},
      {492, 175, {}, 0},
      {526, 114, {}, 0},
      {526, 115, {9}, 1},
      {50, 175, Bytes(24, 7), 24},
      {156, 175, Writer().i32(2).raw(Bytes(16, 1)).bytes, 20},
      {7, 175, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id * 1000 + r.version);
    Writer w;
    w.u16(r.id);
    if (r.version < 121)
      w.u8(12).u8(14);
    else
      w.u16(12).u16(14);
    w.str("old").raw(r.data);
    unsigned long long left = 1;
    std::unique_ptr<CInst> c = ReadRecord(w.bytes, r.version, nullptr, &left);
    auto* old = dynamic_cast<CInstDeprecated*>(c.get());
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(old->m_oldTypeId, r.id);
    EXPECT_EQ(old->m_oldData.size(), r.kept);
    EXPECT_EQ(old->GetX(), 12);
    EXPECT_EQ(old->GetLabel(), CString("old"));
    const Bytes saved = SaveRecord(old);
    EXPECT_EQ(saved[0] | saved[1] << 8, 1);
    EXPECT_NE(ReadRecord(saved, 175, nullptr), nullptr);
  }
  // 110 keeps its stored position value.
  std::unique_ptr<CInst> drag = ReadRecord(Writer().u16(110).u16(0).u16(0).str("").f32(0.75f).bytes, 175, nullptr);
  EXPECT_FLOAT_EQ(static_cast<CInstDeprecated*>(drag.get())->m_storedX, 0.75f);
  // Data that an inner component of the replacement reads as its own: missing data
  // is the archive's read error.
  EXPECT_THROW(ReadRecord(Writer().u16(146).u16(0).u16(0).str("").bytes, 175, nullptr), CArchiveException);
}

}  // namespace
