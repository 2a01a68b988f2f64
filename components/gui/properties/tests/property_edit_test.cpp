// The edit component: typed values (expressions, Int truncation, Boolean words) in
// any host locale, its text conversions, value drags, toggles and the notifications
// they send the schematic window (undone through a history double), form switches,
// its record and its property panel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/RunMode.h"
#include "base/tests/CommaLocale.h"
#include "catalogue/CInstTypeDef.h"
#include "cmake/MissingDependency.h"
#include "components/gui/controls/CInstGuiEdit.h"
#include "components/gui/properties/CInstAllEdit.h"
#include "drawing/CFontStore.h"
#include "engine/modules/CModuleContents.h"
#include "drawing/CPaintTool.h"
#include "drawing/GdiplusLibrary.h"
#include "drawing/GraphicsKeywords.h"
#include "editor/actions/SchematicActions.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/gdiplus.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"

namespace {

using namespace qm::test;

// The first four ids each make the edit component in one of its forms. The last two belong to the
// probes at its output and input, and they mean nothing until SetUp has described them.
enum : int { kFloatId = 11, kIntId = 29, kStringId = 88, kBoolId = 406, kReceiverId = 797, kSourceId = 798 };


class PropertyEdit : public ModuleTest {
 protected:
  // Both probe types are described before a probe is made. The receiver has four inputs, one for
  // each value form; the source has no inputs, a Float output 0 and a String output 1.
  void SetUp() override {
    ModuleTest::SetUp();
    StartAuthoringDescriptors();
    ResetKeyStates();
    MakeTypeDef(kReceiverId, {CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN}, {});
    MakeTypeDef(kSourceId, {}, {{CT_FLOAT}, {CT_STRING}});
    engine = std::make_unique<CSynth>();
    module = engine->GetRootModule();
    receiver = Add<ProbeInst>(kReceiverId);
  }
  // The window holds a bare pointer to the engine, so it is unbound before the engine goes. This
  // runs for tests that never called WithWindow too. The root module goes with the engine, so
  // module and receiver must not be used after the reset.
  void TearDown() override {
    window.UnbindEngine();
    engine.reset();
    ResetKeyStates();
    EndAuthoringDescriptors();
    ModuleTest::TearDown();
  }
  // The new component is handed to the module's contents and the test never deletes it; the
  // returned pointer is only for looking at it.
  template <class T>
  T* Add(int typeId) {
    auto* inst = new T((uint16_t)typeId, module, nullptr);
    module->GetContents()->AddComponent(inst);
    return inst;
  }
  // Wires output 0 to the receiver's input 0, then clears the record so that nothing sent while
  // connecting is counted. Loops over rows call this once per row with the same receiver, so a
  // count is good only from the latest clear.
  CInstAllEdit* Edit(int typeId, float x = 0, float y = 0) {
    auto* edit = Make<CInstAllEdit>(typeId, module, x, y);
    Connect(module, edit, 0, receiver, 0);
    receiver->calls.clear();
    return edit;
  }
  // Hands over the whole text as it stands after a keystroke, not the key itself: typing 5+2 takes
  // three calls, with "5", "5+" and "5+2".
  void Type(CInstAllEdit* edit, const char* text) { edit->OnEditTextChanged(text); }
  // Counts the triggers since the calls were last cleared, so a test clears them just before the
  // step it measures.
  int Sent() const { return receiver->Count("trigger"); }
  // Binds a window with a history double: committed edits become undoable steps.
  void WithWindow() {
    // Tests that skip this run with an unbound window, and their history stays empty.
    window.BindEngine(engine.get());
    window.SetActionHistory(&history);
  }

  std::unique_ptr<CSynth> engine;
  CInstCustom* module = nullptr;
  ProbeInst* receiver = nullptr;
  CSchematicWnd window;
  UndoHistory history;
};

// The control inside a panel: the sub-module's GUI edit box.
CInstGuiEdit* PanelBox(CInstCustom* panel) {
  // Looks only at the panel's direct children and takes the first edit box. The panel itself must
  // not be null, so callers check it or have just toggled the property on.
  for (CInst* child : panel->GetContents()->m_children)
    if (auto* box = dynamic_cast<CInstGuiEdit*>(child)) return box;
  return nullptr;
}

TEST_F(PropertyEdit, TypedTextsBecomeValuesInAnyLocale) {
  struct Row {
    int typeId;
    const char* typed;
    const char* shown;
    float number;
    bool truth;
  };
  // An Int drops its fraction toward zero, so -3.9 gives -3 and not -4. Boolean words are matched
  // by case: "true" reads as False, "True" as True. A String keeps its text as typed, with no
  // evaluation. The number column is compared for Float and Int rows only, and the truth column
  // for Boolean rows only.
  const Row rows[] = {
      {kFloatId, "(3+4)*2", "14", 14, false},
      {kFloatId, "abc", "0", 0, false},
      {kFloatId, "", "0", 0, false},
      {kFloatId, "2.5", "2.5", 2.5f, false},
      {kFloatId, "1e3", "1000", 1000, false},
      {kIntId, "3.9", "3", 3, false},
      {kIntId, "-3.9", "-3", -3, false},
      {kBoolId, "true", "False", 0, false},
      {kBoolId, "True", "True", 0, true},
      {kStringId, "1.5,2", "1.5,2", 0, false},
  };
  // Set before the first edit is made, so parsing and printing both happen under the decimal
  // comma. Where no such locale exists the rows still run, and the last line reports it.
  CommaLocale comma;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.typed);
    CInstAllEdit* edit = Edit(row.typeId);
    Type(edit, row.typed);
    EXPECT_EQ(edit->GetText(), CString(row.shown));
    if (row.typeId == kFloatId) { EXPECT_EQ(edit->GetFloatValue(), row.number); }
    if (row.typeId == kIntId) { EXPECT_EQ(edit->GetIntValue(), (int)row.number); }
    if (row.typeId == kBoolId) { EXPECT_EQ(edit->GetBoolValue(), row.truth); }
    EXPECT_EQ(Sent(), 1) << "each keystroke sends the value once";
  }
  if (!comma.Active()) std::printf("no locale with a decimal comma: checked in the C locale only\n");
}

TEST_F(PropertyEdit, TheStringFormAnswersEveryTypedPull) {
  CInstAllEdit* edit = Edit(kStringId);
  const int stamp = engine->NextStamp();
  // One text answers pulls of several types. Blanks around the pieces are dropped, and an area
  // takes its missing width and height as 0, giving (10, 20, 0, 0).
  Type(edit, " 10 , 20 ");
  CPointF point = edit->R2L_GetPoint(stamp, 0);
  EXPECT_EQ(point.x, 10);
  EXPECT_EQ(point.y, 20);
  const CRectF* area = edit->R2L_GetArea(stamp, 0);
  ASSERT_NE(area, nullptr);
  EXPECT_EQ((std::vector<float>{area->x, area->y, area->w, area->h}), (std::vector<float>{10, 20, 0, 0}));

  // Semicolons part the points and commas the coordinates. The last piece has no comma, so its y
  // is 0 and it becomes the point (5, 0).
  Type(edit, "1,2;3,4;5");
  PointArrayRef points = edit->R2L_GetPointArray(stamp, 0);
  ASSERT_NE(points, nullptr);
  ASSERT_EQ(points->size(), 3u);
  EXPECT_EQ((*points)[0].x, 1);
  EXPECT_EQ((*points)[1].y, 4);
  EXPECT_EQ((*points)[2].x, 5);
  EXPECT_EQ((*points)[2].y, 0);

  struct FontRow {
    const char* text;
    const char* face;
    float size;
    int style;
  };
  // The size is multiplied by the 2.0 passed with the pull: 12 gives 24, and a text without a size
  // counts as 1 and gives 2. The style is either words that add up, bold 1 and italic 2 making 3,
  // or the number itself, as with 5.
  for (const FontRow& row : {FontRow{"Face,12,bold italic", "Face", 24, 3}, FontRow{"Face,12,5", "Face", 24, 5},
                             FontRow{"Face", "Face", 2, 0}, FontRow{"", "Arial", 2, 0}}) {
    SCOPED_TRACE(row.text);
    Type(edit, row.text);
    CFontDesc* font = edit->R2L_GetFont(engine->NextStamp(), 2.0f, 0);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetFace(), CString(row.face));
    EXPECT_EQ(font->GetSize(), row.size);
    EXPECT_EQ(font->GetStyle(), row.style);
  }

  // The pieces are flags, horizontal alignment and vertical alignment, in that order.
  Type(edit, "0,center,bottom");
  GpStringFormat* format = edit->R2L_GetStringFormat(engine->NextStamp(), 0);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(Gdiplus::StringFormat::GetFormatFlags(format), 0);
  EXPECT_EQ(Gdiplus::StringFormat::GetAlignment(format), Gdiplus::StringAlignmentCenter);
  EXPECT_EQ(Gdiplus::StringFormat::GetLineAlignment(format), Gdiplus::StringAlignmentFar);
  int flags = 0, alignment = 0, line = 0;
  // Flag words parted by a blank add up: nowrap is the GDI+ flag 4096 and vert is 2. Both "far"
  // and "down" read as 2, the GDI+ far alignment.
  qm::gui::CTextValues::ReadStringFormat("nowrap vert,far,down", flags, alignment, line);
  EXPECT_EQ(flags, 4096 + 2);
  EXPECT_EQ(alignment, 2);
  EXPECT_EQ(line, 2);

  // The expected value comes from ParseColorName itself, so these rows hold the pull to the
  // parser's answer for a name, a list of numbers and a hex form. They do not pin the colours as
  // such.
  for (const char* colour : {"red", "255,0,0,255", "#FF00FF00"}) {
    SCOPED_TRACE(colour);
    Type(edit, colour);
    ARGB* argb = edit->R2L_GetColor(engine->NextStamp(), 0);
    ASSERT_NE(argb, nullptr);
    EXPECT_EQ(*argb, ParseColorName(colour));
  }
  Type(edit, "pen,red,2");
  CPaintTool* tool = edit->R2L_GetPaintTool(engine->NextStamp(), 0);
  // Parsed from the same text for comparison, and owned by this test; the pulled tool is not
  // deleted here. The two must agree on being null before their kinds are compared.
  std::unique_ptr<CPaintTool> expected(ParsePaintTool("pen,red,2"));
  ASSERT_EQ(tool == nullptr, expected == nullptr);
  if (tool) { EXPECT_EQ(tool->GetKind(), expected->GetKind()); }

  // Three pieces always give three elements. As Int, 2.5 is cut to 2; a piece that is no number,
  // such as x, becomes 0 and is not left out; as strings, the pieces lose their blanks.
  Type(edit, "1, 2.5 ,x");
  IntArrayRef ints = edit->R2L_GetIntArray(stamp, 0);
  FloatArrayRef floats = edit->R2L_GetFloatArray(stamp, 0);
  StringArrayRef strings = edit->R2L_GetStringArray(stamp, 0);
  ASSERT_TRUE(ints && floats && strings);
  EXPECT_EQ(*ints, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(*floats, (std::vector<float>{1, 2.5f, 0}));
  EXPECT_EQ(*strings, (std::vector<CString>{"1", "2.5", "x"}));
  Type(edit, "  ");
  EXPECT_EQ(edit->R2L_GetIntArray(stamp, 0), nullptr) << "a text of no pieces gives no array";
  EXPECT_EQ(edit->R2L_GetPointArray(stamp, 0), nullptr);
}

// The comma parts the coordinates and the point marks decimals, whatever the locale. A conversion
// that followed a decimal comma locale would stop at the point and read 1.5 as 1. The second half
// checks printing as well: 1.5*3 must show as 4.5, not 4,5.
TEST_F(PropertyEdit, ConversionsIgnoreADecimalCommaLocale) {
  CommaLocale comma;
  if (!comma.Active()) QM_MISSING << "no locale with a decimal comma could be made";
  CInstAllEdit* edit = Edit(kStringId);
  Type(edit, "1.5,2.25");
  const CPointF p = edit->R2L_GetPoint(engine->NextStamp(), 0);
  EXPECT_EQ(p.x, 1.5f);
  EXPECT_EQ(p.y, 2.25f);
  CInstAllEdit* number = Edit(kFloatId);
  Type(number, "1.5*3");
  EXPECT_EQ(number->GetText(), CString("4.5"));
}

// Drags at the default zoom: positions in schematic units, pressed in the drag area.
class PropertyDrag : public PropertyEdit {
 protected:
  // Presses half a unit inside the corner of the drag area and keeps that position, from which
  // MoveBy and the end of the drag are measured. No component position is added, which fits edits
  // left at Edit's default of (0, 0).
  void Press(CInstAllEdit* edit) {
    const CRectF drag = edit->GetDragAreaRect();
    ASSERT_GT(drag.w, 0);
    start = CPointF{drag.x + 0.5f, drag.y + 0.5f};
    CGuiMouseEvent down(CGuiMouseEvent::LeftDown, start.x, start.y, 8);
    edit->OnMouse(down);
    ASSERT_TRUE(edit->IsDragging());
  }
  // The offsets count from the press, not from the last move: (8, -2) followed by (0, -3) ends 3
  // units above the press, not 5.
  void MoveBy(CInstAllEdit* edit, float dx, float dy) {
    CGuiMouseEvent move(CGuiMouseEvent::CapturedMove, start.x + dx, start.y + dy, 8);
    edit->OnMouse(move);
  }
  CPointF start;
};

// The value becomes the start value minus dy times the step, so moving up raises it; dx and Ctrl
// choose the step. With Ctrl each 4 units across are a factor of ten: 8 right gives 100, so 3 down
// from 1000 makes 700, and 8 left gives 1/100, so 2 down makes 999.98. The factor is capped, which
// keeps infinite moves finite.
TEST_F(PropertyDrag, StepsFollowTheTable) {
  struct Row {
    const char* name;
    int typeId;
    float dx, dy;
    bool ctrl;
    float expected;  // from a start value of 1000
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // For the Int row with 3 down at step 100, 300 - 0.5 is cut to 299, leaving 701. With 2 up at
  // step 10, -20 - 0.5 is cut to -20, giving 1020. At the smallest step the change of 0.000002 is
  // finer than a float can hold near 1000, so that row in effect expects 1000 again.
  const Row rows[] = {
      {"a vertical move of one unit is a dead zone", kFloatId, 50, 1, false, 1000},
      {"up one unit either way: dead", kFloatId, -50, -1, true, 1000},
      {"Ctrl, 8 right, 3 down: 3 x 100 lower", kFloatId, 8, 3, true, 700},
      {"Ctrl, no horizontal: steps of 1", kFloatId, 0, -2, true, 1002},
      {"Ctrl, 8 left: steps of 1/100", kFloatId, -8, 2, true, 999.98f},
      {"no Ctrl, 3 right: steps of 3", kFloatId, 3, 2, false, 994},
      {"no Ctrl, 10 left: steps of 1/10", kFloatId, -10, -2, false, 1000.2f},
      {"Ctrl, far right: capped at 100000", kFloatId, 1e6f, -2, true, 201000},
      {"Ctrl, infinitely right: capped", kFloatId, inf, -2, true, 201000},
      {"Ctrl, infinitely left: 1/1000000", kFloatId, -inf, -2, true, 1000.000002f},
      {"not a number across: dead", kFloatId, nan, nan, true, 1000},
      // An Int moves by trunc(dy x step - 0.5): half a step less downwards.
      {"Int, Ctrl, 8 right, 3 down", kIntId, 8, 3, true, 701},
      {"Int, no Ctrl, 4 right, 2 up", kIntId, 4, -2, false, 1020},
      {"Int, left: steps of 1", kIntId, -4, 2, false, 999},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CInstAllEdit* edit = Edit(row.typeId);
    Type(edit, "1000");
    receiver->calls.clear();
    // Set before the press and let go after the row. The key state lies outside the component, so
    // a key left down would reach later moves.
    SetKeyDown(VK_CONTROL, row.ctrl);
    Press(edit);
    MoveBy(edit, row.dx, row.dy);
    const float value = row.typeId == kIntId ? (float)edit->GetIntValue() : edit->GetFloatValue();
    EXPECT_FLOAT_EQ(value, row.expected);
    EXPECT_FALSE(std::isnan(value));
    // Counted from before the press, so press and move together send once. Rows in the dead zone
    // are no exception: their value stays 1000, and the move still sends it.
    EXPECT_EQ(Sent(), 1) << "each step sends output 0 once";
    CGuiMouseEvent end(CGuiMouseEvent::CaptureEnd, start.x + row.dx, start.y + row.dy, 8);
    edit->OnMouse(end);
    EXPECT_FALSE(edit->IsDragging());
    SetKeyDown(VK_CONTROL, false);
  }
}

// The step is worked out anew on each move unless Shift is down, which keeps the last one. Every
// result is taken from the value at the press, here 0: with the kept step of 100, 3 up gives 300,
// not 200 + 300.
TEST_F(PropertyDrag, ShiftKeepsThePreviousStep) {
  CInstAllEdit* edit = Edit(kFloatId);
  Type(edit, "0");
  SetKeyDown(VK_CONTROL, true);
  Press(edit);
  MoveBy(edit, 8, -2);  // step 100
  EXPECT_EQ(edit->GetFloatValue(), 200);
  SetKeyDown(VK_CONTROL, false);
  SetKeyDown(VK_SHIFT, true);
  MoveBy(edit, 0, -3);  // without Shift a step of 0
  EXPECT_EQ(edit->GetFloatValue(), 300);
  SetKeyDown(VK_SHIFT, false);
  // With neither key down and no way across, the step is 0, so the same 3 units up bring the value
  // back to where the drag began.
  MoveBy(edit, 0, -3);
  EXPECT_EQ(edit->GetFloatValue(), 0);
  EXPECT_EQ(edit->GetText(), CString("0"));
}

TEST_F(PropertyEdit, ABooleanClickTogglesSendsAndCommitsOneUndoableChange) {
  WithWindow();
  CInstAllEdit* edit = Edit(kBoolId);
  // Switched on first, so that the click has a panel to update. Anything this step sends is
  // cleared below and does not count for the click.
  edit->ToggleProperty();
  ASSERT_FALSE(edit->GetBoolValue());
  receiver->calls.clear();
  CGuiMouseEvent down(CGuiMouseEvent::LeftDown, 1, 1, 8);
  edit->OnMouse(down);
  EXPECT_TRUE(edit->GetBoolValue());
  EXPECT_EQ(edit->GetText(), CString("True"));
  EXPECT_EQ(Sent(), 1) << "output 0 once; the window's change sends nothing more";
  EXPECT_EQ(PanelBox(edit->GetPropertyItem()->GetModule())->GetText(), CString("True"))
      << "the panel's input 1 was triggered";
  ASSERT_EQ(history.groups.size(), 1u);
  history.UndoLast();
  EXPECT_FALSE(edit->GetBoolValue());
  EXPECT_EQ(edit->GetText(), CString("False"));
}

TEST_F(PropertyEdit, TheEndOfAnEditIsOneUndoableChange) {
  WithWindow();
  CInstAllEdit* edit = Edit(kFloatId);
  Type(edit, "5");
  Type(edit, "5+");
  Type(edit, "5+2");
  // Takes the text before the edit and the text after it. The keystrokes already changed the value
  // but recorded no step of their own, so one undo goes back to "0" and not to the 5 in between.
  edit->OnEditEnd("0", "5+2", false, false);
  EXPECT_EQ(edit->GetFloatValue(), 7);
  ASSERT_EQ(history.groups.size(), 1u);
  history.UndoLast();
  EXPECT_EQ(edit->GetFloatValue(), 0);
  EXPECT_EQ(edit->GetText(), CString("0"));
  // The one group still counted is that of the first edit, as UndoLast leaves it in the list; a
  // second would mean that equal old and new texts were recorded.
  edit->OnEditEnd("0", "0", false, false);
  EXPECT_EQ(history.groups.size(), 1u) << "an unchanged text records nothing";
}

TEST_F(PropertyEdit, SwitchingFormsKeepsTheValueAndSendsNothing) {
  CInstAllEdit* edit = Edit(kStringId);
  Type(edit, "1e3");
  receiver->calls.clear();
  // Changing the type at either pin changes the whole component: edit type, both pins and stored
  // type id. The value is converted through the text, so "1e3" becomes 1000 and is shown in the
  // Float form.
  edit->SetInputType(0, CT_FLOAT);
  EXPECT_EQ(edit->GetEditType(), CT_FLOAT);
  EXPECT_EQ(edit->GetFloatValue(), 1000);
  EXPECT_EQ(edit->GetText(), CString("1000"));
  EXPECT_EQ(Sent(), 0);
  EXPECT_EQ(edit->GetTypeId(), kFloatId) << "it stores itself as the new form";
  EXPECT_EQ(edit->GetInput(0)->GetType(), CT_FLOAT);
  EXPECT_EQ(edit->GetOutput(0)->GetType(), CT_FLOAT);
  // The text "1000" is not the word True, so the Boolean form starts as False.
  edit->SetOutputType(0, CT_BOOLEAN);
  EXPECT_EQ(edit->GetText(), CString("False"));
  edit->SetOutputType(0, CT_FLOATARRAY);
  EXPECT_EQ(edit->GetEditType(), CT_BOOLEAN) << "only the four forms";
  // Id 118 also makes a String edit, but the component reports 88 from then on, so that is the id
  // it is stored under.
  auto* legacy = Make<CInstAllEdit>(118, module);
  EXPECT_EQ(legacy->GetEditType(), CT_STRING);
  EXPECT_EQ(legacy->GetTypeId(), kStringId);
}

// The trigger carries no value: the edit pulls 2.5 from the source through its input while
// handling it, then triggers its own output. Passing on the same stamp keeps the whole chain one
// event for the components behind it.
TEST_F(PropertyEdit, AnInputValuePassesThroughAndPullsReadTheInputInsideASend) {
  auto* source = Add<ProbeInst>(kSourceId);
  CInstAllEdit* edit = Edit(kFloatId);
  Connect(module, source, 0, edit, 0);
  source->floatValue = 2.5f;
  receiver->calls.clear();
  const int stamp = engine->NextStamp();
  edit->L2R_TriggerId(stamp, 0);
  EXPECT_EQ(edit->GetFloatValue(), 2.5f);
  EXPECT_EQ(edit->GetText(), CString("2.5"));
  ASSERT_EQ(Sent(), 1);
  EXPECT_EQ(receiver->calls[0].stamp, stamp) << "the arriving stamp goes on";
}

TEST_F(PropertyEdit, TheRecordKeepsWidthFlagsLayoutAndValue) {
  struct Row {
    int typeId;
    const char* text;
  };
  for (const Row& row : {Row{kFloatId, "2.5"}, Row{kIntId, "-7"}, Row{kStringId, "a,b"}, Row{kBoolId, "True"}}) {
    SCOPED_TRACE(row.text);
    CInstAllEdit* edit = Edit(row.typeId);
    Type(edit, row.text);
    ASSERT_TRUE(edit->Resize(CPointF{20.4f, 4}));
    EXPECT_EQ(edit->GetEditWidth(), 16);
    // Switched on before saving, so that the record holds the flag and the panel layout as well as
    // the width and the value.
    edit->ToggleProperty();
    ASSERT_NE(edit->GetPropertyItem(), nullptr);
    const Bytes saved = SaveRecord(edit);
    // Starts at 1, so that the 0 expected below can only come from ReadRecord and shows that the
    // record was read to its end.
    unsigned long long left = 1;
    std::unique_ptr<CInst> back = ReadRecord(saved, 158, module, &left);
    auto* copy = dynamic_cast<CInstAllEdit*>(back.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(copy->GetEditWidth(), 16);
    EXPECT_TRUE(copy->IsPropertyEnabled());
    EXPECT_NE(copy->GetPropertyItem(), nullptr);
    EXPECT_EQ(copy->GetText(), CString(row.text));
    // The output pin moves with the width, 16 + 2, so the position must be worked out again on
    // loading.
    EXPECT_EQ(copy->GetOutput(0)->m_xOffset, 18);
  }
}

TEST_F(PropertyEdit, AnEditWidthLoadsRoundedToAtLeastOne) {
  // Halves round up, 2.5 to 3, and anything that would end below 1, negative widths included,
  // becomes 1.
  for (const auto& [stored, loaded] : {std::pair{0.3f, 1.0f}, {2.5f, 3.0f}, {-5.0f, 1.0f}, {7.49f, 7.0f}}) {
    SCOPED_TRACE(stored);
    Writer w;
    // The stored width stands between zeroed fields and the Float value comes last. Reading 1.5
    // back shows that the fields before it were taken at their right sizes.
    w.u16(kFloatId).u16(0).u16(0).u8(0).f32(stored).u8(0).u8(0).f32(1.5f);
    unsigned long long left = 1;
    std::unique_ptr<CInst> back = ReadRecord(w.bytes, 158, module, &left);
    auto* edit = dynamic_cast<CInstAllEdit*>(back.get());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->GetEditWidth(), loaded);
    EXPECT_EQ(edit->GetText(), CString("1.5"));
  }
  Writer cut;
  // The same record without its closing value, so reading runs out of bytes at the very last
  // field.
  cut.u16(kFloatId).u16(0).u16(0).u8(0).f32(4).u8(0).u8(0);
  EXPECT_ANY_THROW(ReadRecord(cut.bytes, 158, module)) << "a short record raises the archive error";
}

TEST_F(PropertyEdit, ThePropertyPanelShowsTheValueAndSendsItsChangesBack) {
  struct Row {
    int typeId;
    const char* value;
    const char* typed;
    const char* after;
  };
  for (const Row& row : {Row{kFloatId, "2.5", "8.25", "8.25"}, Row{kIntId, "7", "-3.9", "-3"},
                         Row{kStringId, "a,b", "c", "c"}, Row{kBoolId, "True", "false", "False"}}) {
    SCOPED_TRACE(row.value);
    CInstAllEdit* edit = Edit(row.typeId);
    // The panel is built here, before the value is typed, so the value has to reach it as a change
    // and not as its starting content.
    edit->ToggleProperty();
    CPropertyPanelLayout* layout = edit->GetPropertyItem();
    ASSERT_NE(layout, nullptr);
    CInstCustom* panel = layout->GetModule();
    ASSERT_NE(panel, nullptr) << "the control module is built";
    CInstGuiEdit* box = PanelBox(panel);
    ASSERT_NE(box, nullptr) << "the control is a GUI edit box";
    Type(edit, row.value);
    EXPECT_EQ(box->GetText(), CString(row.value)) << "the control shows the value";
    // From here only the change typed into the panel counts. A single send then also shows that
    // the component's answer to the panel does not come back as a second change.
    receiver->calls.clear();
    // The author types into the panel's box: the change reaches the component.
    box->OnEditTextChanged(row.typed);
    // The component applies its own form to what the panel sends: -3.9 arrives in an Int edit as
    // -3, and "false" in a Boolean one as False.
    EXPECT_EQ(edit->GetText(), CString(row.after));
    EXPECT_EQ(Sent(), 1) << "and goes on through output 0";
  }
}

TEST_F(PropertyEdit, SwitchingTheFormRebuildsThePanelsControl) {
  CInstAllEdit* edit = Edit(kStringId);
  edit->ToggleProperty();
  CInstCustom* before = edit->GetPropertyItem()->GetModule();
  ASSERT_NE(before, nullptr);
  edit->SetOutputType(0, CT_BOOLEAN);
  // Fetched again because the switch builds a new control module; the earlier pointer serves only
  // to show that there was one and must not be used after the switch.
  CInstCustom* after = edit->GetPropertyItem()->GetModule();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->GetLabel(), CString("checkbox"));
  Type(edit, "True");
  // The checkbox control also contains a GUI edit box, which holds the Boolean as its word.
  EXPECT_EQ(PanelBox(after)->GetText(), CString("True"));
}

}  // namespace
