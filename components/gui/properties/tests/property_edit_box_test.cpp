// The edit component's box on a virtual X display: a press opens it over the text
// with everything selected, keys typed through XTest follow into the value, Enter
// commits one undoable change and Tab commits and opens the next component's box.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "components/gui/properties/CInstAllEdit.h"
#include "components/gui/properties/CInstMultiLineEdit.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "editor/items/CSchematicItemRef.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "platform/keyboard.h"
#include "window/CSchematicWnd.h"
#include "components/gui/properties/tests/PropertyTestKit.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

constexpr float kZoom = 8;


class EditBox : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    StartAuthoringDescriptors();
    InstallSchematicWindow();
    ResetKeyStates();
    m_engine = std::make_unique<CSynth>();
    m_engine->GetRootModule()->m_zoom = kZoom;
    m_window = std::make_unique<CSchematicWnd>();
    m_window->BindEngine(m_engine.get());
    ASSERT_TRUE(m_window->Create(400, 160));
    m_window->AttachToHost(m_host);
    m_window->SetActionHistory(&m_history);
    Pump();
  }
  void TearDown() override {
    // The components go first: a box still open is a child of the window.
    if (m_window) m_window->UnbindEngine();
    m_engine.reset();
    if (m_window) m_window->Destroy();
    m_window.reset();
    ResetKeyStates();
    EndAuthoringDescriptors();
    X11HostTest::TearDown();
  }
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
    }
  }
  void Tap(KeySym sym) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), True, CurrentTime);
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), False, CurrentTime);
    Pump();
  }
  CInstAllEdit* Edit(int typeId, float x, float y) {
    return Make<CInstAllEdit>(typeId, m_engine->GetRootModule(), x, y);
  }
  // A press on the component's text, as the window hands it over.
  void PressText(CInstAllEdit* edit) {
    const CRectF box = edit->GetTextBoxRect();
    CGuiMouseEvent down(CGuiMouseEvent::LeftDown, edit->m_x + box.x + 1, edit->m_y + box.y + 1, kZoom);
    edit->OnMouse(down);
    Pump();
  }

  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  UndoHistory m_history;
};

TEST_F(EditBox, APressOpensTheBoxOverTheTextWithEverythingSelected) {
  if (!Ready()) return;
  CInstAllEdit* edit = Edit(11, 5, 5);
  CEditStateData start("12.5");
  edit->SetData(&start);
  PressText(edit);
  CEditAutoClose* box = edit->GetEditBox();
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->IsCreated());
  // The text box (1.25, 0, 8.25, 2) of the component at (5, 5), zoom 8: pixels
  // (50, 40, 66, 16), inset by a pixel on every side.
  const Gdiplus::Point corner = box->ClientToScreen(Gdiplus::Point{0, 0});
  const Gdiplus::Point origin = m_window->ClientToScreen(Gdiplus::Point{0, 0});
  EXPECT_EQ(corner.X - origin.X, 51);
  EXPECT_EQ(corner.Y - origin.Y, 41);
  EXPECT_EQ(box->GetClientRect().Width, 64);
  EXPECT_EQ(box->GetClientRect().Height, 14);
  EXPECT_EQ(box->GetWindowText(), "12.5");
  int from = -1, to = -1;
  box->GetSel(from, to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, 4);
}

TEST_F(EditBox, EnterCommitsOneUndoableChange) {
  if (!Ready()) return;
  CInstAllEdit* edit = Edit(11, 5, 5);
  PressText(edit);
  ASSERT_NE(edit->GetEditBox(), nullptr);
  Tap(XK_7);
  Tap(XK_KP_Multiply);
  Tap(XK_3);
  EXPECT_EQ(edit->GetFloatValue(), 21) << "the value follows the keys";
  Tap(XK_Return);
  EXPECT_FALSE(edit->GetEditBox()->IsCreated());
  ASSERT_EQ(m_history.groups.size(), 1u);
  EXPECT_EQ(edit->GetFloatValue(), 21);
  m_history.UndoLast();
  EXPECT_EQ(edit->GetFloatValue(), 0);
  EXPECT_EQ(edit->GetText(), CString("0"));
}

TEST_F(EditBox, TabCommitsAndOpensTheNextComponentsBox) {
  if (!Ready()) return;
  CInstAllEdit* first = Edit(88, 5, 5);
  CInstAllEdit* second = Edit(88, 5, 12);
  m_window->GetEditor().SetSelected(CSchematicItemRef(first), true);
  PressText(first);
  Tap(XK_a);
  Tap(XK_Tab);
  EXPECT_EQ(first->GetStringValue(), CString("a"));
  EXPECT_EQ(m_history.groups.size(), 1u);
  ASSERT_NE(second->GetEditBox(), nullptr);
  EXPECT_TRUE(second->GetEditBox()->IsCreated()) << "keyboard navigation moved on";
}

TEST_F(EditBox, AMultiLineEditIsEditedInItsOwnWindowAndCommittedWhenTheFocusLeaves) {
  if (!Ready()) return;
  auto* text = Make<CInstMultiLineEdit>(236, m_engine->GetRootModule(), 2, 2);
  CMultiLineStateRecord start;
  start.state.text = "ab";
  text->SetData(&start);
  CGuiMouseEvent down(CGuiMouseEvent::LeftDown, 3.1f, 2.5f, kZoom);
  text->OnMouse(down);
  Pump();
  ASSERT_TRUE(text->GetLiveEditor().HasWindow());
  Tap(XK_x);
  EXPECT_EQ(text->GetState().text, CString("xab")) << "the caret went where the press was";
  m_window->SetFocus();
  Pump();
  EXPECT_FALSE(text->GetLiveEditor().HasWindow()) << "the window goes when the focus leaves";
  ASSERT_EQ(m_history.groups.size(), 1u);
  m_history.UndoLast();
  EXPECT_EQ(text->GetState().text, CString("ab"));
  // A second edit gets a window again.
  text->OnMouse(down);
  Pump();
  EXPECT_TRUE(text->GetLiveEditor().HasWindow());
}

}  // namespace
