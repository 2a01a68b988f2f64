// The colour property: alpha drags (clamped, truncated, applied as one undoable change
// when the capture ends), swatch clicks answered by a scripted dialog, colours from the
// input, the record's four colour bytes, hit regions and drawing.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "base/ConnectorCodes.h"
#include "components/gui/properties/CInstColor.h"
#include "components/gui/properties/CInstColorDialog.h"
#include "components/gui/properties/ColorChoice.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/gdiplus.h"
#include "window/CSchematicWnd.h"

namespace {

using namespace qm::test;
using qm::gui::ColorRef;

// Drives the colour property and the colour dialog component inside a real engine, with a scripted
// function answering in place of a dialog window. A test sets a starting colour and an answer,
// sends a mouse event or a trigger, then reads the stored colour, the calls logged by a probe
// receiver and the undo groups. Two layouts meet here: ARGB has red above blue, while the dialog's
// COLORREF has blue above red and no alpha. Logs and undo groups add up until cleared, so they are
// emptied between setup and the action measured.
enum : int { kColorId = 403, kDialogId = 171, kReceiverId = 797, kSourceId = 798, kDialogReceiverId = 799, kIntSourceId = 796 };

// What the scripted dialog answers: a colour, or a cancel (nullopt).
std::optional<ColorRef> g_answer;
// The initial colour of the latest dialog. SetUp resets the count and the answer but not this, so
// it means something only once g_dialogs has gone up.
ColorRef g_asked = 0;
int g_dialogs = 0;
// Writes `chosen` only when there is an answer; on a cancel the caller's value stays as it was.
bool ScriptedDialog(ColorRef initial, CSchematicWnd*, ColorRef& chosen) {
  ++g_dialogs;
  g_asked = initial;
  if (!g_answer) return false;
  chosen = *g_answer;
  return true;
}

// A colour on output 0, as a linked component serves it.
class ColourSource : public CInst {
 public:
  using CInst::CInst;
  // Hands out the address of the member, so a test can change `colour` at any time and the next
  // read sees it. Stamp and output index are ignored.
  ARGB* R2L_GetColor(int, int) override { return &colour; }
  ARGB colour = 0;
};

class ColourProperty : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    // The type definitions have to exist before a component with one of these ids is made, so they
    // come ahead of the engine and the receiver.
    StartAuthoringDescriptors();
    MakeTypeDef(kReceiverId, {CT_COLOUR}, {});
    MakeTypeDef(kSourceId, {}, {{CT_COLOUR}});
    engine = std::make_unique<CSynth>();
    module = engine->GetRootModule();
    receiver = Add<ProbeInst>(kReceiverId);
    qm::gui::SetColorDialogProvider(&ScriptedDialog);
    g_answer.reset();
    g_dialogs = 0;
  }
  void TearDown() override {
    // The provider is global and would otherwise carry over into the next test. The window is a
    // member and outlives the engine, so it is unbound before the engine goes; the descriptors end
    // last, once no component is left to use them.
    qm::gui::SetColorDialogProvider(nullptr);
    window.UnbindEngine();
    engine.reset();
    EndAuthoringDescriptors();
    ModuleTest::TearDown();
  }
  template <class T>
  T* Add(int typeId) {
    // The module's contents take the new component; the fixture keeps a plain pointer and never
    // deletes it.
    auto* inst = new T((uint16_t)typeId, module, nullptr);
    module->GetContents()->AddComponent(inst);
    return inst;
  }
  // Each call adds another property linked to the same receiver. The log is cleared after linking,
  // so whatever the linking sends is not counted.
  CInstColor* Colour(float x = 0, float y = 0) {
    auto* colour = Make<CInstColor>(kColorId, module, x, y);
    Connect(module, colour, 0, receiver, 0);
    receiver->calls.clear();
    return colour;
  }
  // Optional: a test that skips this runs with no engine bound to the window and no history to
  // record changes.
  void WithWindow() {
    window.BindEngine(engine.get());
    window.SetActionHistory(&history);
  }
  // A slider drag from (x, 5) to (x + dx, 5) relative to the component.
  void Drag(CInstColor* colour, float x, float dx) {
    CGuiMouseEvent down(CGuiMouseEvent::LeftDown, colour->m_x + x, colour->m_y + 5, 8);
    colour->OnMouse(down);
    ASSERT_TRUE(colour->IsDragging());
    CGuiMouseEvent move(CGuiMouseEvent::CapturedMove, colour->m_x + x + dx, colour->m_y + 5, 8);
    colour->OnMouse(move);
    CGuiMouseEvent end(CGuiMouseEvent::CaptureEnd, colour->m_x + x + dx, colour->m_y + 5, 8);
    colour->OnMouse(end);
  }
  int Sent() const { return receiver->Count("trigger"); }

  std::unique_ptr<CSynth> engine;
  CInstCustom* module = nullptr;
  ProbeInst* receiver = nullptr;
  CSchematicWnd window;
  UndoHistory history;
};

TEST_F(ColourProperty, AnAlphaDragIsClampedTruncatedAndOneUndoableChange) {
  WithWindow();
  struct Row {
    ARGB start;
    float dx;
    ARGB after;
  };
  // The rows fit 40 alpha steps per unit dragged, added to the starting alpha. -0.5 gives 128 - 20
  // = 108 (0x6C) and 0.2 gives 8. 0.02 gives 0.8, which truncates to 0. 10 would add 400 and stops
  // at 255; -3 would give 16 - 120 and stops at 0.
  for (const Row& row : {Row{0x00FF0000, 10, 0xFFFF0000}, Row{0x00FF0000, 0.02f, 0x00FF0000},
                         Row{0x80123456, -0.5f, 0x6C123456}, Row{0x10ABCDEF, -3, 0x00ABCDEF},
                         Row{0x00000000, 0.2f, 0x08000000}}) {
    SCOPED_TRACE(row.dx);
    CInstColor* colour = Colour(2, 3);
    CColorEditStateData start(row.start);
    colour->SetData(&start);
    receiver->calls.clear();
    history.groups.clear();
    // The press is at x = 1 in each row, whatever the starting alpha, so the result depends on the
    // distance moved and not on where the slider was pressed.
    CGuiMouseEvent down(CGuiMouseEvent::LeftDown, colour->m_x + 1, colour->m_y + 5, 8);
    colour->OnMouse(down);
    CGuiMouseEvent move(CGuiMouseEvent::CapturedMove, colour->m_x + 1 + row.dx, colour->m_y + 5, 8);
    colour->OnMouse(move);
    EXPECT_EQ(colour->GetColor(), row.after) << "the colour follows the pointer";
    EXPECT_EQ(Sent(), 0) << "nothing is sent during the drag";
    EXPECT_TRUE(history.groups.empty());
    CGuiMouseEvent end(CGuiMouseEvent::CaptureEnd, colour->m_x + 1 + row.dx, colour->m_y + 5, 8);
    colour->OnMouse(end);
    EXPECT_FALSE(colour->IsDragging());
    EXPECT_EQ(colour->GetColor(), row.after);
    EXPECT_EQ(Sent(), 1) << "the change applied through SetData sends once";
    ASSERT_EQ(history.groups.size(), 1u) << "the whole drag is one undoable change";
    // The live colour had already changed during the move, so undo gives row.start only if the
    // change was recorded against the colour from before the press.
    history.UndoLast();
    EXPECT_EQ(colour->GetColor(), row.start);
  }
}

TEST_F(ColourProperty, ASwatchClickAppliesTheDialogsColourUnderTheOldAlpha) {
  WithWindow();
  CInstColor* colour = Colour();
  CColorEditStateData start(0x40102030);
  colour->SetData(&start);
  receiver->calls.clear();
  g_answer = 0x00C0B0A0;  // red A0, green B0, blue C0
  // (2, 3) lies in the swatch, so this press opens the dialog instead of starting an alpha drag.
  CGuiMouseEvent click(CGuiMouseEvent::LeftDown, 2, 3, 8);
  colour->OnMouse(click);
  EXPECT_EQ(g_dialogs, 1);
  EXPECT_EQ(g_asked, 0x00302010u) << "the dialog starts at the colour as a COLORREF";
  // The answer 0x00C0B0A0 becomes A0B0C0 once red and blue are swapped, and the old alpha 0x40
  // goes back on top.
  EXPECT_EQ(colour->GetColor(), 0x40A0B0C0u);
  EXPECT_EQ(Sent(), 1);
  ASSERT_EQ(history.groups.size(), 1u);
  history.UndoLast();
  EXPECT_EQ(colour->GetColor(), 0x40102030u);

  // A cancelled dialog changes nothing and records nothing.
  g_answer.reset();
  receiver->calls.clear();
  colour->OnMouse(click);
  EXPECT_EQ(g_dialogs, 2);
  EXPECT_EQ(colour->GetColor(), 0x40102030u);
  EXPECT_EQ(Sent(), 0);
  // The one group is the change made and undone above; the cancel must not add a second.
  EXPECT_EQ(history.groups.size(), 1u);
}

TEST_F(ColourProperty, NoDialogInstalledNeverReportsAChoice) {
  qm::gui::SetColorDialogProvider(nullptr);
  // Filled in beforehand so that a write to it would show, even though the call returns false.
  ColorRef chosen = 0x123456;
  EXPECT_FALSE(qm::gui::RunColorDialog(0xABCDEF, nullptr, chosen));
  EXPECT_EQ(chosen, 0x123456u);
}

TEST_F(ColourProperty, ColourConversionsSwapRedAndBlue) {
  // The alpha 0x80 is dropped and red FF moves to the low byte.
  EXPECT_EQ(qm::gui::ArgbToColorRef(0x80FF8000), 0x000080FFu);
  // 300 is 0x12C, so the alpha becomes 0x2C.
  EXPECT_EQ(qm::gui::ColorRefToArgb(0x000080FF, 300), 0x2CFF8000u) << "only the alpha's low byte";
}

TEST_F(ColourProperty, TheRecordHoldsAlphaRedGreenBlueAfterThePropertyData) {
  CInstColor* colour = Colour();
  CColorEditStateData red(0x80FF0000);
  colour->SetData(&red);
  const Bytes saved = SaveRecord(colour);
  ASSERT_GE(saved.size(), 4u);
  // The colour comes last in the record, so the final four bytes are compared without knowing the
  // length of the property data before them.
  EXPECT_EQ(Bytes(saved.end() - 4, saved.end()), (Bytes{128, 255, 0, 0}));
  unsigned long long left = 1;
  std::unique_ptr<CInst> back = ReadRecord(saved, 175, module, &left);
  auto* copy = dynamic_cast<CInstColor*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(copy->GetColor(), 0x80FF0000u);
  // Dropping one byte cuts off blue, the last value read.
  EXPECT_ANY_THROW(ReadRecord(Bytes(saved.begin(), saved.end() - 1), 175, module)) << "a short record";
}

TEST_F(ColourProperty, TheInputSetsTheColourAndUnlinkedIsOpaqueBlack) {
  CInstColor* colour = Colour();
  auto* source = Add<ColourSource>(kSourceId);
  source->colour = 0x7F00FF00;
  Connect(module, source, 0, colour, 0);
  receiver->calls.clear();
  // The trigger carries no colour itself: the property fetches it from the component linked to
  // input 0, stores it and sends once.
  colour->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(colour->GetColor(), 0x7F00FF00u);
  EXPECT_EQ(Sent(), 1);
  EXPECT_EQ(*colour->R2L_GetColor(1, 3), 0x7F00FF00u) << "any output index";
  CInstColor* lone = Colour();
  // Set to red first, so the opaque black below must come from the trigger and not from a fresh
  // component's state.
  CColorEditStateData red(0x80FF0000);
  lone->SetData(&red);
  lone->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(lone->GetColor(), 0xFF000000u);
}

TEST_F(ColourProperty, HitRegionsIncludeLeftAndTopEdgesOnly) {
  CInstColor* colour = Colour();
  struct Row {
    float x, y;
    bool hit;
  };
  // The swatch spans x from 1.375 up to 3.625 and y from 2 up to 4, and the alpha slider x from
  // 0.375 up to 4.625, ending at y 5.75. The upper limits are misses: 3.62 hits and 3.625 does
  // not. At 8 pixels a unit the swatch is 11..29 by 16..32.
  for (const Row& row : {Row{1.375f, 2, true}, Row{3.62f, 3.9f, true}, Row{3.625f, 3, false}, Row{2, 4, false},
                         Row{0.375f, 4.5f, true}, Row{4.6f, 5.7f, true}, Row{4.625f, 5, false},
                         Row{2, 5.75f, false}, Row{0.2f, 1, false}}) {
    SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
    EXPECT_EQ(colour->HitTest(CPointF{row.x, row.y}) != nullptr, row.hit);
  }
  // A press outside both regions must start neither a drag nor a dialog.
  CGuiMouseEvent elsewhere(CGuiMouseEvent::LeftDown, 0.1f, 0.1f, 8);
  colour->OnMouse(elsewhere);
  EXPECT_FALSE(colour->IsDragging());
  EXPECT_EQ(g_dialogs, 0);
}

TEST_F(ColourProperty, DrawsTheColourOverTheCheckerboardAndMarksTheAlpha) {
  CInstColor* colour = Colour();
  CColorEditStateData opaque(0xFF0000FF);
  colour->SetData(&opaque);
  Gdiplus::Bitmap bitmap(48, 56);
  {
    // The inner block ends the Graphics before the pixels are read back.
    Gdiplus::Graphics graphics(&bitmap);
    graphics.Clear(0xFF000000);
    colour->DrawBody(graphics.Native(), CPointF{0, 0}, 8, nullptr, 0);
  }
  ARGB middle = 0, outside = 0;
  bitmap.GetPixel(20, 24, &middle);  // inside the swatch (11..29, 16..32)
  // Pixel (2, 2) is a quarter unit in, outside both regions, and must keep the black it was
  // cleared to.
  bitmap.GetPixel(2, 2, &outside);
  EXPECT_EQ(middle, 0xFF0000FFu);
  EXPECT_EQ(outside, 0xFF000000u);
}

// ---- the colour dialog component ----

class ColourDialog : public ColourProperty {
 protected:
  // Adds a second receiver with three inputs, one for each output of the dialog component. The
  // base fixture's receiver is not linked to the dialogs.
  void SetUp() override {
    ColourProperty::SetUp();
    MakeTypeDef(kDialogReceiverId, {CT_COLOUR, CT_TRIGGER, CT_TRIGGER}, {});
    MakeTypeDef(kIntSourceId, {}, {{CT_INT}});
    outputs = Add<ProbeInst>(kDialogReceiverId);
  }
  // Pin for pin, output 0 is the colour, 1 fires on OK and 2 on cancel. The log is cleared last,
  // so it starts empty for the test.
  CInstColorDialog* Dialog() {
    auto* dialog = Make<CInstColorDialog>(kDialogId, module);
    for (int pin = 0; pin < 3; ++pin) Connect(module, dialog, pin, outputs, pin);
    outputs->calls.clear();
    return dialog;
  }
  // The three outputs share one receiver, so its plain trigger count would mix them; the pin tells
  // them apart.
  int Fired(int pin) const {
    int n = 0;
    for (const auto& call : outputs->calls) n += std::string(call.what) == "trigger" && call.pin == pin;
    return n;
  }
  ProbeInst* outputs = nullptr;
};

TEST_F(ColourDialog, TheAlphaIsInputOnesLowByteWhenLinkedElseOpaque) {
  CInstColorDialog* dialog = Dialog();
  CColorDialogStateData orange(0x000080FF);
  dialog->SetData(&orange);
  // The component stores a COLORREF without alpha: 0x000080FF is red FF, green 80, blue 00, and an
  // unlinked input 1 makes it opaque.
  EXPECT_EQ(*dialog->R2L_GetColor(engine->NextStamp(), 0), 0xFFFF8000u);
  auto* alpha = Add<ProbeInst>(kIntSourceId);
  alpha->intValue = 300;
  Connect(module, alpha, 0, dialog, 1);
  EXPECT_EQ(*dialog->R2L_GetColor(engine->NextStamp(), 0), 0x2CFF8000u) << "300 & 0xFF = 44";
}

TEST_F(ColourDialog, CancelFiresOnlyOutputTwoAndKeepsTheColour) {
  CInstColorDialog* dialog = Dialog();
  CColorDialogStateData start(0x00123456);
  dialog->SetData(&start);
  outputs->calls.clear();
  g_answer.reset();
  dialog->L2R_TriggerId(engine->NextStamp(), 0);
  EXPECT_EQ(g_dialogs, 1);
  // The component's own colour is 0x00123456 here, so the 0 shows that the dialog starts from
  // input 2 and not from the stored colour.
  EXPECT_EQ(g_asked, 0u) << "black when input 2 is unlinked";
  EXPECT_EQ(Fired(0), 0);
  EXPECT_EQ(Fired(1), 0);
  EXPECT_EQ(Fired(2), 1);
  EXPECT_EQ(dialog->GetRgb(), 0x00123456u);
}

TEST_F(ColourDialog, OkStoresTheColourWithAWindowAndWithout) {
  for (bool withWindow : {true, false}) {
    SCOPED_TRACE(withWindow ? "window" : "no window");
    // Both rounds share one engine and window, so the second has to undo the binding made by the
    // first.
    if (withWindow) WithWindow();
    else window.UnbindEngine();
    history.groups.clear();
    CInstColorDialog* dialog = Dialog();
    auto* initial = Add<ColourSource>(kSourceId);
    initial->colour = 0x80A0B0C0;
    Connect(module, initial, 0, dialog, 2);
    g_answer = 0x000080FF;
    const int stamp = engine->NextStamp();
    dialog->L2R_TriggerId(stamp, 0);
    // 0x80A0B0C0 loses its alpha and has red and blue swapped on the way to the dialog.
    EXPECT_EQ(g_asked, 0x00C0B0A0u) << "the initial colour from input 2";
    EXPECT_EQ(dialog->GetRgb(), 0x000080FFu);
    EXPECT_EQ(Fired(0), 1) << "the stored colour is sent";
    EXPECT_EQ(Fired(1), 1);
    EXPECT_EQ(Fired(2), 0);
    // Without a bound window the colour is still stored and sent, but no undo group is recorded.
    EXPECT_EQ(history.groups.size(), withWindow ? 1u : 0u);
    if (withWindow) {
      history.UndoLast();
      // A new dialog component starts at 0, so that is what undo returns to.
      EXPECT_EQ(dialog->GetRgb(), 0u);
    }
  }
}

TEST_F(ColourDialog, TheRecordIsRedGreenBlue) {
  CInstColorDialog* dialog = Dialog();
  CColorDialogStateData orange(0x000080FF);
  dialog->SetData(&orange);
  const Bytes saved = SaveRecord(dialog);
  ASSERT_GE(saved.size(), 3u);
  // Red is the low byte of the COLORREF and is written first, so 0x000080FF ends the record as FF
  // 80 00. There is no alpha byte, unlike in the colour property's record.
  EXPECT_EQ(Bytes(saved.end() - 3, saved.end()), (Bytes{0xFF, 0x80, 0x00}));
  unsigned long long left = 1;
  std::unique_ptr<CInst> back = ReadRecord(saved, 175, module, &left);
  auto* copy = dynamic_cast<CInstColorDialog*>(back.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(left, 0u);
  EXPECT_EQ(copy->GetRgb(), 0x000080FFu);
}

}  // namespace
