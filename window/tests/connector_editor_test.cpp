// The connector editor popup on a virtual X display of the test's own, the pointer
// driven through XTest: its buttons for a pin, a click on a type button performing one
// undoable type change and closing the popup, a press released elsewhere keeping it
// open, and the hover's tip and status text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/ConnectorTypes.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"
#include "window/CIOModifierWnd.h"
#include "window/CSchematicWnd.h"
#include "window/StatusText.h"
#include "window/ThemeTables.h"
#include "base/RunMode.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "tools/tests/StoredPicture.h"
#include <X11/extensions/XTest.h>

namespace {

using namespace qm::test;

enum : int { kRetypable = 764 };

// A component whose only input may be a float, an int or a string.
class Retypable : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  bool CanChangeInputType(int) override { return true; }
  std::vector<int> GetInputTypeChoices(int) override { return {CT_FLOAT, CT_INT, CT_STRING}; }
};

// A history that keeps its groups (run when recorded).
class History : public IActionHistory {
 public:
  bool AddGroup(CActionList& group) override {
    ApplyActionGroup(group, 0);
    groups.push_back(std::move(group));
    return true;
  }
  void UndoLast() { ApplyActionGroup(groups.back(), 1); }
  std::vector<CActionList> groups;
};

// The main window that hears the status texts.
class MainFrame : public CX11Window {
 public:
  CString title, description;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY && wParam == kNotifyStatusText) {
      auto* record = reinterpret_cast<CStatusTextNotify*>(lParam);
      title = record->title;
      description = record->description;
      if (record->ownedByReceiver) delete record;
      return 1;
    }
    return CX11Window::WindowProc(message, wParam, lParam);
  }
};

class ConnectorEditor : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    SetRunMode(0);
    ReloadThemeTables();
    StartupGdiplus();
    InstallSchematicWindow();
    ResetKeyStates();
    MakeTypeDef(kRetypable, {CT_FLOAT}, {});
    m_engine = std::make_unique<CSynth>();
    m_window.BindEngine(m_engine.get());
    m_window.SetActionHistory(&m_history);
    ASSERT_TRUE(m_window.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 400, 300));
    m_window.Show(true);
    ASSERT_TRUE(m_frame.CreateEx(EX11WindowKind::TopLevel, 0, 500, 0, 100, 100));
    SetThreadMainWnd(m_frame.GetSafeHwnd());
    m_item = new Retypable(kRetypable, m_engine->GetRootModule(), nullptr);
    m_engine->GetRootModule()->GetContents()->AddComponent(m_item);
    Pump();
  }
  void TearDown() override {
    if (Ready()) {
      SetThreadMainWnd(nullptr);
      m_frame.Destroy();
      m_window.Destroy();
      m_window.UnbindEngine();
    }
    SetRunMode(3);
    ReloadThemeTables();
    X11HostTest::TearDown();
  }
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_window.DispatchEvents();
    }
  }
  // The status texts are posted to the main window.
  void PumpPosted() {
    Pump();
    MSG message;
    while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
  }
  // The screen point of a button's centre.
  void MoveTo(CIOModifierWnd* popup, const CGOIOModifierBtn* button) {
    const Gdiplus::Rect screen = popup->GetClientScreenRect();
    const CRectF r = button->GetRect();
    MoveToScreen(screen.X + 1 + (int)(r.x + r.w / 2), screen.Y + 1 + (int)(r.y + r.h / 2));
  }
  void MoveToScreen(int x, int y) {
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    Pump();
  }
  void Button(bool down) {
    XTestFakeButtonEvent(m_x, 1, down ? True : False, CurrentTime);
    Pump();
  }
  CGOIOModifierBtn* TypeButton(CIOModifierWnd* popup, int type) {
    for (const auto& b : popup->GetButtons())
      if (b->GetTypeId() == kConnectorTypeButton && b->GetConnectorType() == type) return b.get();
    return nullptr;
  }
  CIOModifierWnd* Open() {
    return CIOModifierWnd::Open(&m_window, &m_window.GetConnectorEditorHost(), {100, 100}, CSchematicItemRef(m_item), 0);
  }

  std::unique_ptr<CSynth> m_engine;
  CSchematicWnd m_window;
  MainFrame m_frame;
  History m_history;
  Retypable* m_item = nullptr;
};

TEST_F(ConnectorEditor, ThePinsTypesAreButtonsWithTheCurrentOneToggled) {
  if (!Ready()) return;
  CIOModifierWnd* popup = Open();
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->HasCommandColumn()) << "no dynamic pins, no renaming";
  EXPECT_EQ(popup->GetCurrentType(), CT_FLOAT);
  ASSERT_EQ(popup->GetButtons().size(), 3u);
  for (const auto& b : popup->GetButtons()) {
    EXPECT_EQ(b->GetRect().x >= 3, true);
    EXPECT_EQ(b->IsChecked(), b->GetConnectorType() == CT_FLOAT) << b->GetConnectorType();
  }
  EXPECT_FALSE(m_window.IsWindowEnabled()) << "the owner waits while the popup is open";
  EXPECT_TRUE(popup->IsVisible());
  XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Escape), True, CurrentTime);
  XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Escape), False, CurrentTime);
  Pump();
  EXPECT_TRUE(m_window.IsWindowEnabled());
}

TEST_F(ConnectorEditor, ClickingATypeChangesThePinAsOneUndoableStepAndCloses) {
  if (!Ready()) return;
  CIOModifierWnd* popup = Open();
  ASSERT_NE(popup, nullptr);
  Pump();
  CGOIOModifierBtn* intButton = TypeButton(popup, CT_INT);
  ASSERT_NE(intButton, nullptr);

  // Hovering shows the type's tip and status text.
  MoveTo(popup, intButton);
  EXPECT_EQ(popup->GetHovered(), intButton);
  EXPECT_TRUE(intButton->IsHover());
  Pump();
  EXPECT_EQ(m_frame.title, GetConnectorTypeName(CT_INT));
  EXPECT_EQ(m_frame.description, CString("Change connector to \"") + GetConnectorTypeName(CT_INT) + "\"");

  // A press released outside the button lets it go and keeps the popup.
  Button(true);
  EXPECT_EQ(popup->GetPressed(), intButton);
  EXPECT_TRUE(intButton->IsPressed());
  const Gdiplus::Rect screen = popup->GetClientScreenRect();
  MoveToScreen(screen.X + screen.Width - 2, screen.Y + screen.Height - 2);
  Button(false);
  EXPECT_EQ(popup->GetPressed(), nullptr);
  EXPECT_FALSE(intButton->IsPressed());
  EXPECT_TRUE(m_history.groups.empty());
  EXPECT_EQ(m_item->GetInput(0)->GetType(), CT_FLOAT);

  // Pressed and released on it: the pin becomes an int, once, and the popup closes.
  MoveTo(popup, intButton);
  Button(true);
  Button(false);
  EXPECT_EQ(m_item->GetInput(0)->GetType(), CT_INT);
  ASSERT_EQ(m_history.groups.size(), 1u);
  EXPECT_TRUE(m_window.IsWindowEnabled()) << "closed, the owner is free again";
  m_history.UndoLast();
  EXPECT_EQ(m_item->GetInput(0)->GetType(), CT_FLOAT) << "undo gives the float back";
}

TEST_F(ConnectorEditor, ASpotsHoverTextsAndAClickRepeatedAtThePointer) {
  if (!Ready()) return;
  CIOModifierWnd* popup = Open();
  ASSERT_NE(popup, nullptr);
  Pump();
  constexpr int kIBeam = 32513;
  // A row at fractional pixels: tip over the rounded rectangle, the status under the tip.
  popup->HoverRow(kIBeam, CRectF{2.4f, 3.6f, 20.2f, 10.5f}, "Tip", "Status");
  PumpPosted();
  EXPECT_TRUE(popup->GetToolTip().IsActive());
  EXPECT_EQ(m_frame.title, CString("Tip"));
  EXPECT_EQ(m_frame.description, CString("Status"));
  EXPECT_EQ(popup->GetCursor(), kIBeam);
  // No rectangle: the tip hides and stands alone on the status line; no cursor id, no change.
  popup->ShowHover(0, Gdiplus::Rect{}, "Only", "");
  PumpPosted();
  EXPECT_FALSE(popup->GetToolTip().IsActive());
  EXPECT_EQ(m_frame.title, CString());
  EXPECT_EQ(m_frame.description, CString("Only"));
  EXPECT_EQ(popup->GetCursor(), kIBeam);

  // A click repeated where the pointer rests chooses the button there.
  CGOIOModifierBtn* intButton = TypeButton(popup, CT_INT);
  ASSERT_NE(intButton, nullptr);
  MoveTo(popup, intButton);
  EXPECT_TRUE(popup->ClickAtCursor()) << "the popup closed";
  EXPECT_EQ(m_item->GetInput(0)->GetType(), CT_INT);
  EXPECT_EQ(m_history.groups.size(), 1u);
}

TEST_F(ConnectorEditor, AFloatPinsPopupMatchesTheStoredPicture) {
  if (!Ready()) return;
  MoveToScreen(700, 500);  // the pointer away from the popup: nothing hovered
  CIOModifierWnd* popup = Open();
  ASSERT_NE(popup, nullptr);
  Pump();
  const Gdiplus::Rect r = popup->GetClientRect();
  std::unique_ptr<Gdiplus::Bitmap> shot = ShootWindow(m_x, popup->GetWindowId(), 0, 0, r.Width, r.Height);
  ASSERT_NE(shot, nullptr);
  ExpectStoredPicture(*shot, std::string(QM_WINDOW_TEST_DATA) + "/connector_popup.png", {});
  XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Escape), True, CurrentTime);
  XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_Escape), False, CurrentTime);
  Pump();
}

}  // namespace
