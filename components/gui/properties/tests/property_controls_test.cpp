// The property panels' controls: each property component switched into its module's
// panel gets the control module of its kind, the control shows the component's value,
// and a change made in the control (a press, a colour chosen, a text typed) reaches the
// component and goes on through its output.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ConnectorCodes.h"
#include "components/gui/controls/CInstGuiEdit.h"
#include "components/gui/properties/CInstBitmapFile.h"
#include "components/gui/properties/CInstButtonTrigger.h"
#include "components/gui/properties/CInstColor.h"
#include "components/gui/properties/ColorChoice.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "drawing/GdiplusLibrary.h"
#include "drawing/HeldBitmaps.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorOut.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/gdiplus.h"
#include "window/CSchematicWnd.h"

namespace {

using namespace qm::test;

enum : int {
  kButtonId = 17, kBitmapFileId = 105, kPenId = 214, kFontId = 215, kFormatId = 216, kColourId = 403,
  kFontSplitId = 381, kPenSplitId = 382, kFormatSplitId = 383, kPressId = 634, kReceiverId = 798,
};

std::optional<qm::gui::ColorRef> g_answer;
bool ScriptedDialog(qm::gui::ColorRef, CSchematicWnd*, qm::gui::ColorRef& chosen) {
  if (!g_answer) return false;
  chosen = *g_answer;
  return true;
}

class PropertyControls : public ProbedModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    SetRunMode(RUNMODE_AUTHORING);
    StartupGdiplus();
    Start(kReceiverId, {CT_TRIGGER});
    qm::gui::SetColorDialogProvider(&ScriptedDialog);
    g_answer.reset();
  }
  void TearDown() override {
    qm::gui::SetColorDialogProvider(nullptr);
    window.UnbindEngine();
    ProbedModuleTest::TearDown();
  }
  // The component switched into the panel; its control module, whose label names
  // the kind of control.
  CInstCustom* Panel(CInst* owner, const char* label) {
    Connect(module, owner, 0, receiver, 0);
    owner->ToggleProperty();
    CPropertyPanelLayout* layout = owner->GetPropertyItem();
    CInstCustom* panel = layout ? layout->GetModule() : nullptr;
    EXPECT_NE(panel, nullptr);
    if (panel) {
      EXPECT_EQ(panel->GetLabel(), CString(label));
    }
    receiver->calls.clear();
    return panel;
  }
  template <class T = CInst>
  T* Inside(CInstCustom* panel, int typeId) {
    if (!panel) return nullptr;
    for (CInst* child : panel->GetContents()->m_children)
      if (child && child->GetTypeId() == typeId) return dynamic_cast<T*>(child);
    return nullptr;
  }
  // A left press as the panel's mouse area hands it on.
  void Press(CInstCustom* panel) {
    CInst* press = Inside(panel, kPressId);
    ASSERT_NE(press, nullptr) << "the control reacts to a press";
    CGuiMouseEvent down(CGuiMouseEvent::LeftDown, 1, 1, 8);
    press->L2R_Mouse(engine->NextStamp(), down, 0);
  }
  // A splitter of the owner's value; its outputs read the parts.
  CInst* Parts(CInst* owner, int splitId) {
    CInst* split = Make(splitId, module);
    Connect(module, owner, 0, split, 0);
    split->L2R_TriggerId(engine->NextStamp(), 0);
    return split;
  }
  int Sent() const { return receiver->Count("trigger"); }

  CSchematicWnd window;
  UndoHistory history;
};

TEST_F(PropertyControls, AColourChosenInThePanelKeepsTheAlphaAndReachesTheComponent) {
  auto* colour = Make<CInstColor>(kColourId, module);
  CColorEditStateData start(0x80112233u);
  colour->SetData(&start);
  CInstCustom* panel = Panel(colour, "colourcontrol");
  g_answer.reset();
  Press(panel);
  EXPECT_EQ(colour->GetColor(), 0x80112233u) << "a cancelled dialog changes nothing";
  EXPECT_EQ(Sent(), 0);
  g_answer = 0x0000FFu;  // red
  Press(panel);
  EXPECT_EQ(colour->GetColor(), 0x80FF0000u);
  EXPECT_EQ(Sent(), 1);
  // With a window the choice is still applied at once: an undo step must not name a
  // component of the panel's control, which the panel may rebuild.
  window.BindEngine(engine.get());
  window.SetActionHistory(&history);
  g_answer = 0x00FF00u;  // green
  Press(panel);
  EXPECT_EQ(colour->GetColor(), 0x8000FF00u);
  EXPECT_TRUE(history.groups.empty());
}

TEST_F(PropertyControls, APressOnThePanelsButtonFiresTheComponent) {
  auto* button = Make<CInstButtonTrigger>(kButtonId, module);
  CInstCustom* panel = Panel(button, "pushbutton");
  Press(panel);
  Press(panel);
  EXPECT_EQ(Sent(), 2);
}

TEST_F(PropertyControls, TextTypedIntoTheFontPenAndFormatControlsRebuildsTheValue) {
  struct Row {
    int typeId, splitId;
    const char* label;
    int part;            // the part the control shows and edits
    const char* shown;   // what it shows of the default value
    const char* typed;
    const char* after;   // that part of the component's value afterwards
  };
  for (const Row& row : {Row{kFontId, kFontSplitId, "fontcontrol", 0, "Arial", "Courier New", "Courier New"},
                         Row{kPenId, kPenSplitId, "pencontrol", 1, "0.2", "3", "3"},
                         Row{kFormatId, kFormatSplitId, "stringformatcontrol", 1, "left", "center", "center"}}) {
    SCOPED_TRACE(row.label);
    CInst* owner = Make(row.typeId, module);
    owner->L2R_TriggerId(engine->NextStamp(), 0);  // built from the unlinked inputs
    CInst* parts = Parts(owner, row.splitId);
    CInstCustom* panel = Panel(owner, row.label);
    auto* edit = Inside<CInstGuiEdit>(panel, 193);
    ASSERT_NE(edit, nullptr) << "the control is an edit box";
    EXPECT_EQ(edit->GetText(), CString(row.shown));
    edit->OnEditTextChanged(row.typed);
    EXPECT_EQ(Sent(), 1);
    // Read as text through the pin, as the control reads it.
    EXPECT_EQ(parts->GetOutput(row.part)->R2L_GetString(engine->NextStamp()), CString(row.after));
    // The parts the control does not edit are kept.
    if (row.typeId == kPenId) {
      EXPECT_EQ(parts->GetOutput(2)->R2L_GetString(engine->NextStamp()), CString("solid"));
    }
  }
}

TEST_F(PropertyControls, AFileNamedInTheBitmapControlIsLoadedIntoTheComponent) {
  const std::string path = testing::TempDir() + "qm_bitmap_control.png";
  {
    Gdiplus::Bitmap picture(4, 3, Gdiplus::PixelFormat32bppARGB);
    std::vector<BYTE> png;
    ASSERT_TRUE(EncodeImage(&picture, "image/png", png));
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), (std::streamsize)png.size());
  }
  auto* file = Make<CInstBitmapFile>(kBitmapFileId, module);
  CInstCustom* panel = Panel(file, "bitmapcontrol");
  auto* edit = Inside<CInstGuiEdit>(panel, 193);
  ASSERT_NE(edit, nullptr);
  edit->OnEditTextChanged(path.substr(0, path.size() - 1));  // not a file yet
  EXPECT_EQ(file->GetEntry(), nullptr);
  edit->OnEditTextChanged(path);
  ASSERT_NE(file->GetEntry(), nullptr);
  EXPECT_EQ(file->R2L_GetInt(0, 1), 4);
  EXPECT_EQ(file->R2L_GetInt(0, 2), 3);
  EXPECT_EQ(engine->GetBitmapPool().GetCount(), 1) << "the control's picture and the component's are one entry";
  EXPECT_GE(Sent(), 1);
  std::remove(path.c_str());
}

}  // namespace
