// The multi-line edit component: its Boolean and font readings, wheel scrolling of
// the drawn text, its record in every archive form (marker counts checked against
// the data before anything is read), sizes, text from input 0 (ignored while the
// author edits, on a virtual X display) and the end of an edit as one undoable change.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "cmake/MissingDependency.h"
#include "components/gui/properties/CInstMultiLineEdit.h"
#include "drawing/CFontStore.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/gdiplus.h"
#include "window/CSchematicWnd.h"

#include "tools/tests/PluginTestKit.h"

namespace {

using namespace qm::test;

// Exercises one edit component from several sides: its text read as other types, wheel scrolling,
// sizes, records, undo and a text arriving on its input. Tests set the state through SetData and
// compare it with the display editor, which draws, or the live editor, which holds the text during
// an edit. State and display editor have to agree after a scroll or an undo. Archive data is built
// byte by byte, so the order of the writes is the format being tested.
enum : int { kTextSourceId = 799 };


class MultiLineEdit : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    StartAuthoringDescriptors();
    MakeTypeDef(kTextSourceId, {}, {{CT_STRING}});
    engine = std::make_unique<CSynth>();
    module = engine->GetRootModule();
  }
  // The window is a member and outlives this call, so it lets go of the engine before the engine
  // is destroyed. The descriptors end only after the engine has gone.
  void TearDown() override {
    window.UnbindEngine();
    engine.reset();
    EndAuthoringDescriptors();
    ModuleTest::TearDown();
  }
  CInstMultiLineEdit* Edit() { return Make<CInstMultiLineEdit>(236, module); }
  // Replaces the whole state, not just the text: the new record has default markers and a default
  // first visible line.
  void SetText(CInstMultiLineEdit* edit, const char* text) {
    CMultiLineStateRecord record;
    record.state.text = text;
    edit->SetData(&record);
  }
  std::unique_ptr<CSynth> engine;
  CInstCustom* module = nullptr;
  CSchematicWnd window;
};

TEST_F(MultiLineEdit, BooleanAndFontReadingsDifferFromTheEdit) {
  CInstMultiLineEdit* edit = Edit();
  struct Row {
    const char* text;
    bool truth;
  };
  // Only words count as true, in any case shown here; the digit 1 reads as false.
  for (const Row& row : {Row{"yes", true}, Row{"On", true}, Row{"t", true}, Row{"TRUE", true}, Row{"y", true},
                         Row{"1", false}, Row{"no", false}, Row{"", false}}) {
    SCOPED_TRACE(row.text);
    SetText(edit, row.text);
    EXPECT_EQ(edit->R2L_GetBoolean(engine->NextStamp(), 0), row.truth);
  }
  struct FontRow {
    const char* text;
    const char* face;
    float size;
    int style;
  };
  // The scale of 2 is applied here, so 12 becomes 24. "Face" without a size is not taken as a font
  // and gives Arial, and italic is style 2.
  for (const FontRow& row : {FontRow{"Face", "Arial", 2, 0}, FontRow{"Face,12", "Face", 24, 0},
                             FontRow{"Face,12,italic", "Face", 24, 2}}) {
    SCOPED_TRACE(row.text);
    SetText(edit, row.text);
    CFontDesc* font = edit->R2L_GetFont(engine->NextStamp(), 2.0f, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetFace(), CString(row.face));
    EXPECT_EQ(font->GetSize(), row.size);
    EXPECT_EQ(font->GetStyle(), row.style);
  }
  SetText(edit, "1,2;3");
  PointArrayRef points = edit->R2L_GetPointArray(engine->NextStamp(), 0);
  ASSERT_NE(points, nullptr);
  // The second point has only one coordinate and still counts.
  EXPECT_EQ(points->size(), 2u);
  EXPECT_EQ(edit->R2L_GetInt(engine->NextStamp(), 0), 0) << "numbers are not answered";
}

TEST_F(MultiLineEdit, OneWheelNotchTowardsTheUserStopsAtTheLastPage) {
  CInstMultiLineEdit* edit = Edit();
  const float lineHeight = edit->GetDisplayEditor().GetLineHeight() / module->m_zoom;
  // The line height was divided by the zoom to get the units Resize takes. The extra 2 is what the
  // height loses to the frame, which leaves room for exactly four lines.
  edit->Resize(CPointF{20, 4 * lineHeight + 2});
  SetText(edit, "0\n1\n2\n3\n4\n5\n6\n7\n8\n9");
  CMultiLineStateRecord record(edit->GetState());
  record.state.firstVisibleLine = 5;
  edit->SetData(&record);
  Gdiplus::Bitmap canvas(400, 400, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&canvas);
  edit->DrawAt(graphics.Native(), CPointF{0, 0}, module->m_zoom, nullptr, 0);
  ASSERT_EQ(edit->GetDisplayEditor().GetVisibleLineCount(), 4);
  EXPECT_TRUE(edit->GetDisplayEditor().HasMoreBelow());
  CGuiMouseEvent wheel(CGuiMouseEvent::WheelDown, 2, 2, module->m_zoom);
  wheel.wheelDelta = -1;
  edit->OnMouse(wheel);
  EXPECT_TRUE(wheel.taken);
  EXPECT_EQ(edit->GetDisplayEditor().GetFirstVisibleLine(), 6);
  // The component's state must follow the display editor's scroll position.
  EXPECT_EQ(edit->GetState().firstVisibleLine, 6);
  edit->DrawAt(graphics.Native(), CPointF{0, 0}, module->m_zoom, nullptr, 0);
  EXPECT_FALSE(edit->GetDisplayEditor().HasMoreBelow());
  CGuiMouseEvent up(CGuiMouseEvent::WheelUp, 2, 2, module->m_zoom);
  up.wheelDelta = 3;
  edit->OnMouse(up);
  EXPECT_EQ(edit->GetState().firstVisibleLine, 0);
}

TEST_F(MultiLineEdit, SizesRoundAndKeepTheirMinimum) {
  CInstMultiLineEdit* edit = Edit();
  EXPECT_EQ(edit->GetTextWidth(), 24);
  EXPECT_EQ(edit->GetTextHeight(), 18);
  // The text area is 4 narrower and 2 lower than the size asked for, as 12 by 9 gives 8 by 7 in
  // the record test. Here that would be -1 by 1, so the minimum of 1 by 2 applies.
  EXPECT_TRUE(edit->Resize(CPointF{3, 3}));
  EXPECT_EQ(edit->GetTextWidth(), 1);
  EXPECT_EQ(edit->GetTextHeight(), 2);
  EXPECT_EQ(edit->GetOutput(0)->m_xOffset, 3);
}

TEST_F(MultiLineEdit, EveryArchiveFormLoads) {
  struct Row {
    const char* name;
    int typeId, version;
    Bytes data;
    std::map<int, int> markers;
  };
  Writer v150, v153, v143, legacy;
  v150.f32(10).f32(5).u8(3).u8('a').u8('\n').u8('b').i32(4).i32(0).i32(3).i32(0).i32(7);
  // The count of 2 is followed by pairs of line and value. The pair 2, 0 is kept, unlike a zero in
  // the form above.
  v153.f32(10).f32(5).u8(1).u8('a').i32(2).i32(4).i32(9).i32(2).i32(0);
  v143.f32(10).f32(5).u8(1).u8('a');
  // The legacy form starts with the text and has no size.
  legacy.u8(1).u8('a');
  Row rows[] = {
      {"version 150: zero markers are dropped", 236, 150, v150.bytes, {{1, 3}, {3, 7}}},
      {"version 153: pairs", 236, 153, v153.bytes, {{4, 9}, {2, 0}}},
      {"before 144: no markers", 236, 143, v143.bytes, {}},
      {"legacy 25: the text only", 25, 158, legacy.bytes, {}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    Writer record;
    record.u16(row.typeId).u16(0).u16(0).u8(0);
    record.bytes.insert(record.bytes.end(), row.data.begin(), row.data.end());
    unsigned long long left = 1;
    std::unique_ptr<CInst> back = ReadRecord(record.bytes, row.version, module, &left);
    auto* edit = dynamic_cast<CInstMultiLineEdit*>(back.get());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(edit->GetState().lineFlags, row.markers);
    EXPECT_EQ(edit->GetTypeId(), 236);
    // A legacy record becomes an ordinary edit of type 236 but remembers the type id 25 it was
    // created from.
    EXPECT_EQ(edit->GetCreatedTypeId(), row.typeId);
    if (row.typeId == 236) { EXPECT_EQ(edit->GetTextWidth(), 10); }
  }
}

TEST_F(MultiLineEdit, AMarkerCountBeyondTheDataRaisesTheArchiveError) {
  for (int version : {150, 153}) {
    SCOPED_TRACE(version);
    Writer w;
    // The count claims 0x7FFFFFFF markers while a single value follows. It has to be compared with
    // the remaining data before it is used for reading or reserving.
    w.u16(236).u16(0).u16(0).u8(0).f32(10).f32(5).u8(0).i32(0x7FFFFFFF).i32(1);
    // Caught by hand because the cause is checked as well as the type.
    try {
      ReadRecord(w.bytes, version, module);
      ADD_FAILURE() << "no error";
    } catch (const CArchiveException& e) {
      EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
    }
    // A negative count must be refused too; it would pass a check that only looks for too large a
    // number.
    Writer negative;
    negative.u16(236).u16(0).u16(0).u8(0).f32(10).f32(5).u8(0).i32(-1);
    EXPECT_THROW(ReadRecord(negative.bytes, version, module), CArchiveException);
  }
}

TEST_F(MultiLineEdit, TheRecordKeepsSizeTextAndMarkers) {
  CInstMultiLineEdit* edit = Edit();
  edit->Resize(CPointF{12, 9});
  CMultiLineStateRecord record;
  record.state.text = "x\ny\nz";
  record.state.lineFlags = {{2, 5}, {0, 1}};
  edit->SetData(&record);
  const Bytes saved = SaveRecord(edit);
  unsigned long long left = 1;
  std::unique_ptr<CInst> back = ReadRecord(saved, 158, module, &left);
  auto* copy = dynamic_cast<CInstMultiLineEdit*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(copy->GetTextWidth(), 8);
  EXPECT_EQ(copy->GetTextHeight(), 7);
  EXPECT_EQ(copy->GetState().text, CString("x\ny\nz"));
  EXPECT_EQ(copy->GetState().lineFlags, record.state.lineFlags);
}

TEST_F(MultiLineEdit, TheEndOfAnEditIsOneUndoableChange) {
  UndoHistory history;
  window.BindEngine(engine.get());
  window.SetActionHistory(&history);
  CInstMultiLineEdit* edit = Edit();
  SetText(edit, "old");
  CMultiLineStateData before = edit->GetState(), after = before;
  after.text = "new";
  // OnTextChanged takes no argument and fetches the text from the live editor, so the editor is
  // given the new state first.
  edit->GetLiveEditor().SetState(after);
  edit->OnTextChanged();
  EXPECT_EQ(edit->GetState().text, CString("new"));
  // The change is already in the state; this call adds the one history group, using the state
  // before the edit for the undo.
  edit->OnEditEnd(before, after);
  ASSERT_EQ(history.groups.size(), 1u);
  history.UndoLast();
  EXPECT_EQ(edit->GetState().text, CString("old"));
  EXPECT_EQ(edit->GetDisplayEditor().GetText(), CString("old"));
  // The history is local to this test and the window is not, so the pointer is taken back before
  // it dangles.
  window.SetActionHistory(nullptr);
}

TEST_F(MultiLineEdit, ANewTextOnInput0ChangesNothingWhileTheAuthorEdits) {
  CVirtualDisplay display;
  if (!display.Started()) QM_MISSING << "Xvfb is not installed";
  // Set before a window is created, so that the windows open on the virtual display.
  setenv("DISPLAY", display.Name().c_str(), 1);
  auto* source = new ProbeInst(kTextSourceId, module, nullptr);
  module->GetContents()->AddComponent(source);
  CInstMultiLineEdit* edit = Edit();
  Connect(module, source, 0, edit, 0);
  source->stringValue = "first";
  edit->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(edit->GetState().text, CString("first"));
  CX11Window parent;
  ASSERT_TRUE(parent.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 300, 200));
  // An existing live editor window is what counts as editing; nothing has to be typed.
  ASSERT_TRUE(edit->GetLiveEditor().CreateWindow(Gdiplus::Rect{8, 0, 160, 96}, &parent, 3));
  source->stringValue = "second";
  edit->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(edit->GetState().text, CString("first"));
  edit->GetLiveEditor().DestroyWindow();
  // The source still serves "second", and a new trigger makes the component read it now that the
  // window is gone.
  edit->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(edit->GetState().text, CString("second"));
  parent.Destroy();
}

}  // namespace
