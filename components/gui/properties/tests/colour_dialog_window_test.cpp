// The colour dialog component with our real dialog window on a virtual X display: the
// dialog opens over the schematic window, above its frame, with the hexadecimal entry
// focused; typing "FF8000" and Return gives opaque orange, and Escape cancels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sched.h>
#include <thread>
#include <vector>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "components/gui/properties/CInstColorDialog.h"
#include "components/gui/properties/ColorChoice.h"
#include "components/gui/properties/tests/PropertyTestKit.h"
#include "platform/CColourDialog.h"
#include "platform/modal_loop.h"
#include "platform/timers.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

enum : int { kDialogId = 171, kReceiverId = 798 };

class ColourDialogWindow : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    StartAuthoringDescriptors();
    InstallSchematicWindow();
    MakeTypeDef(kReceiverId, {CT_COLOUR, CT_TRIGGER, CT_TRIGGER}, {});
    qm::gui::InstallColourDialogWindow();
  }
  void TearDown() override {
    qm::gui::SetColorDialogProvider(nullptr);
    if (Ready()) EndAuthoringDescriptors();
    X11HostTest::TearDown();
  }

  struct Outcome {
    ARGB colour = 0;
    int ok = 0, cancel = 0;
  };
  // On a user-interface thread of its own: an engine, its schematic window in the
  // host's window and a colour dialog component, whose trigger runs the dialog; the
  // test's thread meanwhile acts as the user through `user`.
  template <class User>
  Outcome Run(User user) {
    Outcome outcome;
    std::atomic<Window> schematic{0};
    std::atomic<bool> ready{false};
    std::thread ui([&] {
      auto engine = std::make_unique<CSynth>();
      auto window = std::make_unique<CSchematicWnd>();
      window->BindEngine(engine.get());
      if (window->Create(400, 300)) {
        window->AttachToHost(m_host);
        window->DispatchEvents();
        schematic = window->GetWindowId();
        CInstCustom* root = engine->GetRootModule();
        auto* dialog = Make<CInstColorDialog>(kDialogId, root);
        auto* receiver = new ProbeInst((uint16_t)kReceiverId, root, nullptr);
        root->GetContents()->AddComponent(receiver);
        for (int pin = 0; pin < 3; ++pin) Connect(root, dialog, pin, receiver, pin);
        receiver->calls.clear();
        ready = true;
        dialog->L2R_TriggerId(engine->NextStamp(), 0);
        outcome.colour = *dialog->R2L_GetColor(engine->NextStamp(), 0);
        for (const auto& call : receiver->calls) {
          if (std::string(call.what) != "trigger") continue;
          outcome.ok += call.pin == 1;
          outcome.cancel += call.pin == 2;
        }
      }
      ready = true;
      window->UnbindEngine();
      engine.reset();
      window->Destroy();
    });
    while (!ready) sched_yield();
    if (schematic) user(schematic.load());
    ui.join();
    return outcome;
  }

  // The dialog showing with its hexadecimal entry focused (bounded waits). A dialog
  // whose entry never gets the focus is cancelled with a press on its Cancel button,
  // so that the user-interface thread never waits for ever.
  CColourDialog* WaitForDialog() {
    CColourDialog* dialog = nullptr;
    for (int i = 0; i < 2000000 && !(dialog = CColourDialog::Showing()); ++i) sched_yield();
    if (!dialog) return nullptr;
    if (FocusArrives(dialog->GetHexFieldId(), [&] { XSync(m_x, False); sched_yield(); })) return dialog;
    const Gdiplus::Rect box = ScreenRect(dialog->GetWindowId());
    XTestFakeMotionEvent(m_x, 0, box.X + 320, box.Y + 238, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    XSync(m_x, False);
    return nullptr;
  }
  void Tap(KeySym sym, bool shift = false) {
    const KeyCode shiftCode = XKeysymToKeycode(m_x, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(m_x, shiftCode, True, CurrentTime);
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), True, CurrentTime);
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), False, CurrentTime);
    if (shift) XTestFakeKeyEvent(m_x, shiftCode, False, CurrentTime);
    XSync(m_x, False);
  }
  // The window's rectangle on the screen.
  Gdiplus::Rect ScreenRect(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(m_x, w, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(m_x, w, DefaultRootWindow(m_x), 0, 0, &x, &y, &child);
    return Gdiplus::Rect{x, y, a.width, a.height};
  }
};

TEST_F(ColourDialogWindow, TypingAHexColourAndReturnGivesItOverTheSchematicWindow) {
  if (!Ready()) return;
  bool shown = false;
  const Outcome outcome = Run([&](Window schematic) {
    CColourDialog* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr) << "the dialog shows with its hexadecimal entry focused";
    shown = true;
    // Over the schematic window: the dialog's middle lies inside it.
    const Gdiplus::Rect over = ScreenRect(schematic), box = ScreenRect(dialog->GetWindowId());
    const int midX = box.X + box.Width / 2, midY = box.Y + box.Height / 2;
    EXPECT_TRUE(midX >= over.X && midX < over.X + over.Width && midY >= over.Y && midY < over.Y + over.Height);
    // Above the host's frame, which holds the schematic window.
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(m_x, dialog->GetWindowId(), XA_WM_TRANSIENT_FOR, 0, 1, False, XA_WINDOW, &type, &format,
                       &count, &after, &data);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(*reinterpret_cast<Window*>(data), m_host);
    XFree(data);
    for (KeySym key : {XK_F, XK_F}) Tap(key, true);
    for (KeySym key : {XK_8, XK_0, XK_0, XK_0}) Tap(key);
    Tap(XK_Return);
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(outcome.colour, 0xFFFF8000u);
  EXPECT_EQ(outcome.ok, 1);
  EXPECT_EQ(outcome.cancel, 0);
}

TEST_F(ColourDialogWindow, EscapeCancelsAndLeavesTheColour) {
  if (!Ready()) return;
  bool shown = false;
  const Outcome outcome = Run([&](Window) {
    CColourDialog* dialog = WaitForDialog();
    ASSERT_NE(dialog, nullptr);
    shown = true;
    for (KeySym key : {XK_1, XK_2, XK_3, XK_4, XK_5, XK_6}) Tap(key);
    Tap(XK_Escape);
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(outcome.colour, 0xFF000000u) << "black, as before";
  EXPECT_EQ(outcome.ok, 0);
  EXPECT_EQ(outcome.cancel, 1);
}

TEST_F(ColourDialogWindow, ATimerOfTheDialogsThreadKeepsFiringWhileItIsOpen) {
  if (!Ready()) return;
  static std::atomic<int> ticks{0};
  ticks = 0;
  std::thread ui([&] {
    qm::CUiLoop loop;
    CX11Window owner;
    if (owner.Create(200, 100) && owner.Attach(m_host)) {
      const UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
      CColourDialog dialog(0x123456);
      dialog.DoModal(&owner);
      KillTimer(nullptr, timer);
    }
    owner.Destroy();
  });
  CColourDialog* dialog = WaitForDialog();
  bool kept = false;
  if (dialog) {
    // Five more ticks while the dialog waits for the user (a bounded wait).
    const int before = ticks.load();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(kept = ticks.load() >= before + 5) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Tap(XK_Escape);
  }
  ui.join();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(kept) << "the timer stopped while the dialog was open";
}

// A program ending (SIGINT) while a dialog or box is open on its window's thread: the
// dialog goes unanswered so that the thread can finish and the window close.
TEST_F(ColourDialogWindow, EndingTheModalLoopsClosesAnOpenDialogAsCancelled) {
  if (!Ready()) return;
  std::atomic<int> answer{-1};
  std::thread ui([&] {
    CX11Window owner;
    if (owner.Create(200, 100) && owner.Attach(m_host)) {
      CColourDialog dialog(0x123456);
      answer = dialog.DoModal(&owner) ? 1 : 0;
    }
    owner.Destroy();
  });
  CColourDialog* dialog = WaitForDialog();
  qm::EndModalLoops();
  ui.join();
  qm::EndModalLoops(false);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(answer.load(), 0) << "no colour chosen";
}

TEST_F(ColourDialogWindow, NoDialogHoldsAThreadDeliveringMidiOrAnotherThreadThanItsWindows) {
  if (!Ready()) return;
  // Delivering MIDI without a window (a plug-in's audio thread): a cancel at once.
  std::atomic<bool> done{false}, answered{true};
  std::thread audio([&] {
    CMidiInProgress midi;
    qm::gui::ColorRef chosen = 0;
    answered = qm::gui::RunColourDialogWindow(0x123456, nullptr, chosen);
    done = true;
  });
  bool shown = false;
  while (!done && !(shown = CColourDialog::Showing() != nullptr)) sched_yield();
  if (shown && WaitForDialog()) Tap(XK_Escape);  // never left open
  audio.join();
  EXPECT_FALSE(shown);
  EXPECT_FALSE(answered.load());

  // A window of another thread: a cancel at once too.
  CSchematicWnd window;
  ASSERT_TRUE(window.Create(100, 80));
  done = false;
  answered = true;
  std::thread other([&] {
    qm::gui::ColorRef chosen = 0;
    answered = qm::gui::RunColourDialogWindow(0x123456, &window, chosen);
    done = true;
  });
  while (!done && !(shown = CColourDialog::Showing() != nullptr)) sched_yield();
  if (shown && WaitForDialog()) Tap(XK_Escape);
  other.join();
  EXPECT_FALSE(shown);
  EXPECT_FALSE(answered.load());
  window.Destroy();
}

}  // namespace
