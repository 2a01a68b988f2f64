// The schematic window's focus, keys and scroll bars on a virtual X display of the
// test's own, driven through XTest: the window that takes the focus hands the
// stand-alone audio devices to its engine and runs the authoring poll timer, which
// reports a fault of generated stream code; outside the plug-ins the computer
// keyboard plays notes into the engine's "PC Keyboard" input while a component owns
// it; a key press hides a showing tool tip; the horizontal scroll bar moves the view.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asm/AsmFault.h"
#include "base/AppSettings.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/CActionHistory.h"
#include "editor/items/CSchematicItemRef.h"
#include "editor/toolbox/CGOToolboxItem.h"
#include "editor/toolbox/CToolbox.h"
#include "engine/EngineHooks.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CWindowState.h"
#include "engine/root/EngineListeners.h"
#include "engine/root/MidiDeviceHost.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"
#include "platform/menus.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;
using Bytes = std::vector<BYTE>;

constexpr float kZoom = 8;
constexpr int kPlainId = 797, kOtherPlainId = 798;

// The window with a way to send it a message as its procedure gets it.
// The menus it would show are recorded and answered with `choose`.
class SendingWnd : public CSchematicWnd {
 public:
  void Send(UINT message, WPARAM wParam, LPARAM lParam) { WindowProc(message, wParam, lParam); }
  void RightClick(LPARAM at) {
    Send(WM_RBUTTONDOWN, 0, at);
    Send(WM_RBUTTONUP, 0, at);
  }
  int ShowPopupMenu(const Gdiplus::Point&, HMENU menu) override {
    std::vector<UINT> ids, flags;
    subMenus.clear();
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
      ids.push_back(GetMenuItemID(menu, i));
      flags.push_back(GetMenuState(menu, (UINT)i, MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED));
      if (HMENU sub = GetSubMenu(menu, i)) {
        std::vector<std::string>& entries = subMenus[GetMenuItemText(menu, i)];
        for (int j = 0; j < GetMenuItemCount(sub); ++j)
          entries.push_back(std::to_string(GetMenuItemID(sub, j)) + " " + GetMenuItemText(sub, j) +
                            ((GetMenuState(sub, (UINT)j, MF_BYPOSITION) & MF_GRAYED) ? " (off)" : ""));
      }
    }
    menus.push_back(ids);
    states.push_back(flags);
    return choose;
  }
  std::vector<std::vector<UINT>> menus;
  std::vector<std::vector<UINT>> states;  // MF_GRAYED and MF_CHECKED of each entry
  // The last menu's sub-menus by title: "command text" of each entry, "(off)" when greyed.
  std::map<std::string, std::vector<std::string>> subMenus;
  int choose = 0;
};

// A component of the plain type: a box with one input and one output.
CInst* MakePlain(int typeId, CInstCustom* parent, const float* at) { return new CInst((uint16_t)typeId, parent, at); }

// A toolbox entry's prototype of a plain type, under a name of its own.
class NamedPlain : public CInst {
 public:
  NamedPlain(int typeId, const char* name) : CInst((uint16_t)typeId, nullptr, kOrigin), m_name(name) {}
  CString GetName() override { return m_name; }

 private:
  static constexpr float kOrigin[2] = {0, 0};
  CString m_name;
};

// The component that owns the keyboard's MIDI input: what it received.
struct MidiOwner : IMidiInputListener {
  using IMidiInputListener::IMidiInputListener;
  void OnMidiIn(const CMidiMessage& m) override { got.push_back(Bytes(m.GetBytes(), m.GetBytes() + m.GetLength())); }
  std::vector<Bytes> got;
};

struct KeyCount : IKeyboardListener {
  using IKeyboardListener::IKeyboardListener;
  bool OnKeyDown(int, int, int, int) override { return ++downs, false; }
  bool OnKeyUp(int, int, int, int) override { return ++ups, false; }
  int downs = 0, ups = 0;
};

// The stand-alone driver host: which engine each device was handed to last.
struct DeviceOwners : IAudioDriverHost {
  CSynth* asio = nullptr;
  CSynth* directSound = nullptr;
  void AsioActivateSynth(CSynth* engine) override { asio = engine; }
  void DirectSoundActivateSynth(CSynth* engine) override { directSound = engine; }
  int GetDriverState() override { return AUDIO_DRIVER_NONE; }
  void AsioSuspend() override {}
  void AsioResume() override {}
  void DirectSoundSuspend() override {}
  void DirectSoundResume() override {}
  bool AsioSetSampleRate(float) override { return false; }
  float AsioGetSampleRate() override { return 0; }
  float DirectSoundGetSampleRate() override { return 0; }
  void AsioReleaseSynth(CSynth* engine) override {
    if (asio == engine) asio = nullptr;
  }
  void DirectSoundReleaseSynth(CSynth* engine) override {
    if (directSound == engine) directSound = nullptr;
  }
  IAsioOutput* GetRecordedAsioOutput() override { return nullptr; }
  IAsioInput* GetRecordedAsioInput() override { return nullptr; }
  void StartAsio(CSynth*, bool) override {}
  void StopAsio(CSynth*, bool) override {}
  void StartDirectSound(CSynth*) override {}
  void StopDirectSound(CSynth*, bool) override {}
};

// An engine with its window, shown in the host window.
struct Shown {
  std::unique_ptr<CSynth> engine;
  std::unique_ptr<SendingWnd> window;
};

class WindowFocusKeys : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    m_factories = GetComponentFactoryTable();
    for (int i = 0; i < 2; ++i) {
      MakeTypeDef(kPlainIds[i], {CT_FLOAT}, {{CT_FLOAT}});
      m_savedFactories[i] = m_factories[kPlainIds[i]];
      m_factories[kPlainIds[i]] = &MakePlain;
    }
  }
  void TearDown() override {
    Close();
    SetAudioDriverHost(nullptr);
    for (int i = 0; m_factories && i < 2; ++i) m_factories[kPlainIds[i]] = m_savedFactories[i];
    ClearAssemblerFaultInfo();
    X11HostTest::TearDown();
  }
  void Close() {
    for (Shown& s : m_shown) {
      s.window->Destroy();
      s.window->UnbindEngine();
      s.window.reset();
      s.engine.reset();
    }
    m_shown.clear();
  }
  // A new engine in the run mode and its window, shown in the host window.
  Shown& Open(int mode) {
    SetRunMode(mode);
    Shown s;
    s.engine = std::make_unique<CSynth>();
    s.engine->GetRootModule()->m_zoom = kZoom;
    s.window = std::make_unique<SendingWnd>();
    s.window->BindEngine(s.engine.get());
    EXPECT_TRUE(s.window->Create(400, 160));
    s.window->AttachToHost(m_host);
    m_shown.push_back(std::move(s));
    Pump();
    return m_shown.back();
  }
  void Pump() {
    for (int round = 0; round < 2; ++round) {
      XSync(m_x, False);
      for (Shown& s : m_shown) s.window->DispatchEvents();
    }
  }
  // The server gives the focus before the window has read its focus event: pumped
  // until the window itself has it.
  bool Focus(SendingWnd& window) {
    window.SetFocus();
    if (!FocusArrives(window.GetWindowId(), [this] { Pump(); })) return false;
    for (int round = 0; round < 500 && !window.HasFocus(); ++round) Pump();
    return window.HasFocus();
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, CurrentTime);
    Pump();
  }
  // The repeat of a held key as the server sends it.
  void Repeat(SendingWnd& window, KeySym sym) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = m_x;
    e.xkey.window = window.GetWindowId();
    e.xkey.root = DefaultRootWindow(m_x);
    e.xkey.keycode = XKeysymToKeycode(m_x, sym);
    e.xkey.same_screen = True;
    XSendEvent(m_x, window.GetWindowId(), False, KeyPressMask, &e);
    Pump();
  }

  static constexpr int kPlainIds[2] = {kPlainId, kOtherPlainId};
  ComponentFactory* m_factories = nullptr;
  ComponentFactory m_savedFactories[2] = {};
  DeviceOwners m_devices;     // outlives the engines, which release the devices as they go
  std::deque<Shown> m_shown;  // references stay good as windows are added
};

TEST_F(WindowFocusKeys, TheFocusedWindowsEngineOwnsTheStandaloneDevices) {
  if (!Ready()) return;
  DeviceOwners& devices = m_devices;
  SetAudioDriverHost(&devices);
  Open(RUNMODE_AUTHORING);
  Open(RUNMODE_AUTHORING);
  struct Row {
    size_t focused;
    bool closing;
    int owner;  // the engine that owns both devices after, -1 none
  };
  const Row rows[] = {
      {0, false, 0},  // the first window in front: its engine plays
      {1, false, 1},
      {0, true, 1},  // an engine going away takes nothing
      {1, false, 1},
      {0, false, 0},
  };
  for (const Row& row : rows) {
    Shown& s = m_shown[row.focused];
    s.engine->GetLoadState().m_closing.store(row.closing);
    ASSERT_TRUE(Focus(*s.window)) << row.focused;
    s.engine->GetLoadState().m_closing.store(false);
    CSynth* owner = row.owner < 0 ? nullptr : m_shown[(size_t)row.owner].engine.get();
    EXPECT_EQ(devices.asio, owner) << row.focused << row.closing;
    EXPECT_EQ(devices.directSound, owner) << row.focused << row.closing;
    EXPECT_EQ(CSchematicWnd::GetCurrentWindow(), s.window.get());
  }
  Close();
  EXPECT_EQ(CSchematicWnd::GetCurrentWindow(), nullptr);
  // The plug-ins never hand the devices on, and a program's one window leaves them
  // as its export options started them (a program without "start audio" must not
  // open its devices, and fail with a box, when its window takes the focus).
  for (int mode : {RUNMODE_VST3, RUNMODE_PROGRAM}) {
    devices.asio = devices.directSound = nullptr;
    Shown& other = Open(mode);
    ASSERT_TRUE(Focus(*other.window)) << mode;
    EXPECT_EQ(devices.asio, nullptr) << mode;
    EXPECT_EQ(devices.directSound, nullptr) << mode;
    Close();
  }
}

TEST_F(WindowFocusKeys, KeysPlayTheComputerKeyboardMidiInputOutsideThePlugins) {
  if (!Ready()) return;
  struct Row {
    int mode;
    bool owned;
    KeySym key;
    std::vector<Bytes> midi;  // for a press, two repeats and the release
    int listenerKeys;         // presses and releases the keyboard listeners saw
  };
  const Row rows[] = {
      {RUNMODE_PROGRAM, true, XK_z, {{0x90, 48, 127}, {0x80, 48, 127}}, 0},
      {RUNMODE_PROGRAM, true, XK_i, {{0x90, 72, 127}, {0x80, 72, 127}}, 0},
      {RUNMODE_PROGRAM, true, XK_a, {}, 0},  // no note: not the listeners' either
      {RUNMODE_PROGRAM, false, XK_z, {}, 4},
      {RUNMODE_AUTHORING, true, XK_z, {{0x90, 48, 127}, {0x80, 48, 127}}, 0},
      {RUNMODE_VST3, true, XK_z, {}, 4},  // the plug-ins have no computer keyboard input
  };
  for (const Row& row : rows) {
    Shown& s = Open(row.mode);
    MidiOwner owner(s.engine.get());
    KeyCount keys(s.engine.get());
    s.engine->AddKeyboardListener(&keys);
    if (row.owned) s.engine->GetMidiDevices().ClaimMidiIn(0, &owner);
    ASSERT_TRUE(Focus(*s.window));
    Key(row.key, true);
    Repeat(*s.window, row.key);
    Repeat(*s.window, row.key);
    Key(row.key, false);
    EXPECT_EQ(owner.got, row.midi) << row.mode << " " << row.key;
    EXPECT_EQ(keys.downs + keys.ups, row.listenerKeys) << row.mode << " " << row.key;
    s.engine->GetMidiDevices().ReleaseAllMidiIn(&owner);
    s.engine->RemoveKeyboardListener(&keys);
    Close();
  }
}

TEST_F(WindowFocusKeys, AKeyPressHidesAShowingToolTip) {
  if (!Ready()) return;
  for (int mode : {RUNMODE_VST3, RUNMODE_AUTHORING}) {
    Shown& s = Open(mode);
    ASSERT_TRUE(Focus(*s.window));
    // The tip shows only while the pointer rests over its owner.
    XTestFakeMotionEvent(m_x, 0, 100, 50, CurrentTime);
    Pump();
    CToolTip& tip = s.window->GetToolTip();
    const auto show = [&] {
      tip.ShowFor("Gain", Gdiplus::Rect(80, 30, 40, 40));
      SendMessage(tip.GetSafeHwnd(), WM_TIMER, CToolTip::kShowTimer, 0);
      return tip.IsVisible();
    };
    ASSERT_TRUE(show()) << mode;
    Key(XK_Up, true);
    EXPECT_FALSE(tip.IsVisible()) << mode;
    EXPECT_FALSE(tip.IsShowing()) << mode;
    // The held key's repeat leaves the hover alone: the press itself hides the tip.
    ASSERT_TRUE(show()) << mode;
    Repeat(*s.window, XK_Up);
    EXPECT_FALSE(tip.IsVisible()) << mode;
    EXPECT_FALSE(tip.IsShowing()) << mode;
    Key(XK_Up, false);
    Close();
  }
}

TEST_F(WindowFocusKeys, ThePollTimerOfTheFocusedAuthoringWindowReportsAStreamCrash) {
  if (!Ready()) return;
  Shown& first = Open(RUNMODE_AUTHORING);
  Shown& second = Open(RUNMODE_AUTHORING);
  EXPECT_TRUE(first.window->IsPollTimerRunning());
  ASSERT_TRUE(Focus(*first.window));
  ASSERT_TRUE(Focus(*second.window));
  EXPECT_FALSE(first.window->IsPollTimerRunning());  // only the window in front polls
  EXPECT_TRUE(second.window->IsPollTimerRunning());
  // Nothing recorded: no report (a report would stop the drivers).
  second.window->Send(WM_TIMER, CSchematicWnd::kPollTimer, 0);
  EXPECT_TRUE(second.engine->GetCrashText().IsEmpty());
  static const BYTE code[] = {0x90, 0x90, 0xC3};
  AssemblerFaultInfo* fault = GetAssemblerFaultInfo();
  fault->codeStart = code;
  fault->codeEnd = code + sizeof code;
  fault->faultAddress = code + 1;
  second.window->Send(WM_TIMER, CSchematicWnd::kPollTimer, 0);
  EXPECT_EQ(second.engine->GetCrashText().str().rfind("Stream assmembler code caused a crash\r\n", 0), 0u);
  EXPECT_TRUE(second.window->IsPollTimerRunning());  // and it goes on
  EXPECT_TRUE(first.engine->GetCrashText().IsEmpty());
  // The plug-ins have no poll timer.
  Shown& plugin = Open(RUNMODE_VST3);
  ASSERT_TRUE(Focus(*plugin.window));
  EXPECT_FALSE(plugin.window->IsPollTimerRunning());
}

TEST_F(WindowFocusKeys, TheHorizontalScrollBarMovesTheAuthoringView) {
  if (!Ready()) return;
  struct Row {
    int code, pos;
    float x;  // the view's left edge after, in pixels (from 800, at 8 pixels a square)
  };
  const Row rows[] = {
      {SB_LINELEFT, 0, 792},      {SB_LINERIGHT, 0, 808},     {SB_PAGELEFT, 0, 400},   {SB_PAGERIGHT, 0, 1200},
      {SB_THUMBTRACK, 1000, 1000}, {SB_THUMBPOSITION, 96, 96}, {8 /* end scroll */, 0, 800},
  };
  Shown& s = Open(RUNMODE_AUTHORING);
  CSchematicEditor& editor = s.window->GetEditor();
  for (const Row& row : rows) {
    editor.ScrollTo(800, 0, false);
    s.window->Send(WM_HSCROLL, (WPARAM)((row.pos << 16) | row.code), 0);
    EXPECT_FLOAT_EQ(editor.GetViewOrigin().x, row.x) << row.code;
    EXPECT_FLOAT_EQ(editor.GetViewOrigin().y, 0) << row.code;
  }
  // The plug-ins' view does not scroll.
  Shown& plugin = Open(RUNMODE_VST3);
  plugin.window->GetEditor().ScrollTo(800, 0, false);
  plugin.window->Send(WM_HSCROLL, SB_LINERIGHT, 0);
  EXPECT_FLOAT_EQ(plugin.window->GetEditor().GetViewOrigin().x, 800);
}

TEST_F(WindowFocusKeys, TheWheelZoomsAboutThePointerOrScrollsTheAuthoringView) {
  if (!Ready()) return;
  struct Row {
    bool wheelScrolls;  // the setting "Mouse-Wheel Scroll"
    UINT flags;
    int delta;
    float startZoom;
    float zoom, x, y;  // the view after, from (800, 400) with the pointer at (100, 48)
  };
  const Row rows[] = {
      // The point under the pointer comes to the middle (200, 80) of the window.
      {false, 0, 120, 8, 10, 925, 480},
      {false, 0, -120, 8, 6, 475, 256},
      {true, MK_CONTROL, 120, 8, 10, 925, 480},
      {false, 0, 120, 200, 200, 800, 400},  // the largest zoom stays
      // Scrolling: two squares a notch, sideways with Shift.
      {true, 0, 120, 8, 8, 800, 384},
      {true, 0, -240, 8, 8, 800, 432},
      {false, MK_CONTROL | MK_SHIFT, 120, 8, 8, 784, 400},
  };
  Shown& s = Open(RUNMODE_AUTHORING);
  CSchematicEditor& editor = s.window->GetEditor();
  for (const Row& row : rows) {
    GetAppSettings().m_mouseWheelScroll = row.wheelScrolls;
    editor.ZoomAt({800, 400}, row.startZoom);
    s.window->Send(WM_MOUSEWHEEL, (WPARAM)(((row.delta & 0xFFFF) << 16) | row.flags), (LPARAM)((48 << 16) | 100));
    EXPECT_FLOAT_EQ(editor.GetViewScale(), row.zoom) << row.delta << " " << row.flags;
    EXPECT_FLOAT_EQ(editor.GetViewOrigin().x, row.x) << row.delta << " " << row.flags;
    EXPECT_FLOAT_EQ(editor.GetViewOrigin().y, row.y) << row.delta << " " << row.flags;
  }
  GetAppSettings().m_mouseWheelScroll = false;
  // The plug-ins' view neither zooms nor scrolls.
  Shown& plugin = Open(RUNMODE_VST3);
  plugin.window->GetEditor().ScrollTo(800, 400, false);
  plugin.window->Send(WM_MOUSEWHEEL, (WPARAM)(120 << 16), (LPARAM)((48 << 16) | 100));
  EXPECT_FLOAT_EQ(plugin.window->GetEditor().GetViewOrigin().y, 400);
  EXPECT_FLOAT_EQ(plugin.window->GetEditor().GetViewScale(), kZoom);
}

TEST_F(WindowFocusKeys, ARightPressNothingTakesOpensTheGeneralMenuOfTheSelectionsActions) {
  if (!Ready()) return;
  Shown& s = Open(RUNMODE_AUTHORING);
  CInstCustom* root = s.engine->GetRootModule();
  CInst* item = Make(kPlainId, root, 10, 10);
  s.window->GetEditor().SetSelected(CSchematicItemRef(item), true);
  const LPARAM empty = (LPARAM)((120 << 16) | 300);
  s.window->Send(WM_RBUTTONDOWN, 0, empty);
  ASSERT_EQ(s.window->menus.size(), 1u);
  // Delete, Set Name and Make Module for one component.
  EXPECT_EQ(s.window->menus[0], (std::vector<UINT>{10059, 10064, 10060}));
  EXPECT_EQ(root->GetContents()->m_children.size(), 1u);  // dismissed: nothing done
  s.window->Send(WM_RBUTTONUP, 0, empty);
  // The chosen entry is the action bar's.
  s.window->choose = 10059;
  s.window->RightClick(empty);
  EXPECT_TRUE(root->GetContents()->m_children.empty());
  // The plug-ins have no context menu.
  Shown& plugin = Open(RUNMODE_VST3);
  plugin.window->Send(WM_RBUTTONDOWN, 0, empty);
  EXPECT_TRUE(plugin.window->menus.empty());
}

// With a toolbox the general menu also lists the toolbox's recently used entries and
// its favourites by label; the chosen one is placed at the pointer in one step.
TEST_F(WindowFocusKeys, TheGeneralMenuListsTheToolboxsRecentEntriesAndFavouritesAndPlacesTheChosenOne) {
  if (!Ready()) return;
  Shown& s = Open(RUNMODE_AUTHORING);
  CSchematicEditor& editor = s.window->GetEditor();
  const auto& children = s.engine->GetRootModule()->GetContents()->m_children;
  CToolbox toolbox;
  CGOToolboxItem* alpha = toolbox.AddItem(std::make_unique<CGOToolboxItem>(&toolbox, new NamedPlain(kPlainId, "Alpha")));
  CGOToolboxItem* beta = toolbox.AddItem(std::make_unique<CGOToolboxItem>(&toolbox, new NamedPlain(kOtherPlainId, "Beta")));
  toolbox.AttachSchematicWnd(&s.window->GetToolboxHost());
  const int x = 304, y = 120;
  const CPointF pointer = editor.PointFromViewInt(x, y);
  const std::vector<std::string> none{"0 (empty) (off)"};
  struct Row {
    const char* name;
    std::vector<CGOToolboxItem*> used, favourites;  // recorded before the press
    int choose;
    std::vector<std::string> recent, favouriteEntries;
    int placed;  // the type placed; 0 for none
  };
  const Row rows[] = {
      {"both empty", {}, {}, 0, none, none, 0},
      {"one used", {alpha}, {}, 10200, {"10200 Alpha"}, none, kPlainId},
      {"two favourites", {}, {beta, alpha}, 10301, {"10200 Alpha"}, {"10300 Alpha", "10301 Beta"}, kOtherPlainId},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    toolbox.RecordInsertion(row.used);
    for (CGOToolboxItem* item : row.favourites) item->SetFavourite(true);
    editor.ClearSelection(true);
    s.window->menus.clear();
    s.window->choose = row.choose;
    s.window->RightClick((LPARAM)((y << 16) | x));
    ASSERT_EQ(s.window->menus.size(), 1u);
    const std::vector<UINT>& shown = s.window->menus[0];
    ASSERT_GE(shown.size(), 3u);
    EXPECT_EQ(std::vector<UINT>(shown.end() - 3, shown.end()), (std::vector<UINT>{0, (UINT)-1, (UINT)-1}))
        << "after the actions, the two sub-menus";
    EXPECT_EQ(s.window->subMenus["Recently Used"], row.recent);
    EXPECT_EQ(s.window->subMenus["Favourites"], row.favouriteEntries);
    if (!row.placed) {
      EXPECT_TRUE(children.empty());
      continue;
    }
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0]->GetTypeId(), row.placed);
    EXPECT_EQ(children[0]->m_x, std::lround(pointer.x / kZoom));
    EXPECT_EQ(children[0]->m_y, std::lround(pointer.y / kZoom));
    CActionHistory* history = s.window->GetOwnHistory();
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->GetDoneCount(), 1u);
    EXPECT_STREQ(history->GetUndoName(), "Add Items");
    history->Undo();
    EXPECT_TRUE(children.empty()) << "one step";
  }
  // The selection's actions come first.
  CInst* item = Make(kPlainId, s.engine->GetRootModule(), 10, 10);
  editor.SetSelected(CSchematicItemRef(item), true);
  s.window->choose = 0;
  s.window->RightClick((LPARAM)((y << 16) | x));
  EXPECT_EQ(s.window->menus.back(), (std::vector<UINT>{10059, 10064, 10060, 0, (UINT)-1, (UINT)-1}));
}

TEST_F(WindowFocusKeys, ARightPressOnAPanelOpenForEditingOpensThePanelMenu) {
  if (!Ready()) return;
  Shown& s = Open(RUNMODE_AUTHORING);
  CSchematicEditor& editor = s.window->GetEditor();
  CInstCustom* root = s.engine->GetRootModule();
  // A module whose 30 x 20 panel holds a nested module's panel (the knob), open for
  // editing and selected.
  auto* target = Make<CInstCustom>(1, root, 5, 2);
  auto* panel = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, target);
  panel->SetArea(false, {0, 0, 30, 20});
  auto* knob = Make<CInstModuleGui>(CInstModuleGui::kFrontPanelId, Make<CInstCustom>(1, target, 2, 2));
  knob->SetArea(false, {4, 4, 6, 5});
  Connect(target, panel, 0, knob, 0);
  const CSchematicItemRef ref(target);
  ref.FlipEditPanel();
  editor.SetSelected(ref, true);
  s.window->RedrawAll(0);
  const CRectF area = s.window->GetPanelLayer().GetPanelRect(ref, kZoom, true);
  const auto at = [&](float x, float y) {
    const CPointF p = editor.PointToView({area.x + x * kZoom, area.y + y * kZoom});
    return (LPARAM)(((int)p.y << 16) | (int)p.x);
  };
  const std::vector<UINT> entries{10601, 10602, 10603, 10604, 0, 10605, 0, 10606};
  struct Row {
    const char* name;
    float x, y;                // where, in panel squares
    int choose;
    std::vector<UINT> states;  // of the entries
    bool right;                // the knob aligned to the right edge after
  };
  const UINT grey = MF_GRAYED, tick = MF_CHECKED;
  const Row rows[] = {
      // On the knob: it becomes the selection, and the right edge is switched on.
      {"knob", 6, 6, 10603, {0, 0, 0, 0, 0, tick, 0, grey}, true},
      {"knob again", 6, 6, 10603, {0, 0, tick, 0, 0, tick, 0, grey}, false},
      // Elsewhere on the panel nothing is selected: no alignment to change.
      {"empty panel", 20, 15, 0, {grey, grey, grey, grey, 0, tick, 0, grey}, false},
  };
  GetAppSettings().m_showMeasurementsInPixels = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    s.window->menus.clear();
    s.window->states.clear();
    s.window->choose = row.choose;
    s.window->RightClick(at(row.x, row.y));
    ASSERT_EQ(s.window->menus.size(), 1u);
    EXPECT_EQ(s.window->menus[0], entries);
    EXPECT_EQ(s.window->states[0], row.states);
    EXPECT_EQ(knob->HasEdgeFlag(CInstModuleGui::kRight), row.right);
    EXPECT_EQ(s.window->GetAuthoringView().GetState(), kStateIdle);
  }
  ASSERT_NE(s.window->GetOwnHistory(), nullptr);
  EXPECT_EQ(s.window->GetOwnHistory()->GetDoneCount(), 2u);
  EXPECT_STREQ(s.window->GetOwnHistory()->GetUndoName(), "Change GUI-Item Alignment");
  // The units entry flips the setting.
  s.window->choose = 10605;
  s.window->RightClick(at(20, 15));
  EXPECT_FALSE(GetAppSettings().m_showMeasurementsInPixels);
  GetAppSettings().m_showMeasurementsInPixels = true;
  // In the knob's module, entered from the panel, the way back is offered.
  CGuiEditLayer& layer = s.window->GetPanelLayer();
  layer.SetModule(CSchematicItemRef(knob->GetParent()));
  s.window->choose = 10606;
  s.window->states.clear();
  s.window->RightClick(at(20, 15));
  ASSERT_EQ(s.window->states.size(), 1u);
  EXPECT_EQ(s.window->states[0].back(), 0u);
  EXPECT_EQ(layer.GetCurrent(), ref);
  // Without its edit panel the module's panel is no longer the layer's: the general menu.
  ref.FlipEditPanel();
  s.window->menus.clear();
  s.window->choose = 0;
  s.window->Send(WM_RBUTTONDOWN, 0, at(20, 15));
  ASSERT_EQ(s.window->menus.size(), 1u);
  EXPECT_EQ(s.window->menus[0].front(), 10059u);
}

TEST_F(WindowFocusKeys, ADoubleClickOnEmptySpaceGoesUpToTheParentModule) {
  if (!Ready()) return;
  Shown& s = Open(RUNMODE_AUTHORING);
  CSchematicEditor& editor = s.window->GetEditor();
  CInstCustom* root = s.engine->GetRootModule();
  auto* outer = Make<CInstCustom>(1, root, 10, 10);
  auto* inner = Make<CInstCustom>(1, outer, 4, 4);
  const LPARAM empty = (LPARAM)((120 << 16) | 300);
  for (UINT message : {(UINT)WM_LBUTTONDBLCLK, (UINT)WM_RBUTTONDBLCLK}) {
    ASSERT_TRUE(editor.ShowModule(CSchematicItemRef(inner), false));
    s.window->Send(message, 0, empty);
    EXPECT_EQ(editor.GetCurrentModule().GetItem(), outer) << message;
    ASSERT_EQ(editor.GetSelection().size(), 1u) << message;
    EXPECT_EQ(editor.GetSelection().front().GetItem(), inner) << message;
    s.window->Send(message, 0, empty);
    EXPECT_EQ(editor.GetCurrentModule().GetItem(), root) << message;
    // At the top there is nowhere to go.
    s.window->Send(message, 0, empty);
    EXPECT_EQ(editor.GetCurrentModule().GetItem(), root) << message;
    s.window->Send(message == WM_LBUTTONDBLCLK ? WM_LBUTTONUP : WM_RBUTTONUP, 0, empty);
  }
  EXPECT_TRUE(s.window->menus.size() <= 2u);  // at the top a right double-click is a right press
}

TEST_F(WindowFocusKeys, TheSyncPainterAddsAClickedModuleToTheSourcesGroupAndTakesItOutAgain) {
  if (!Ready()) return;
  Shown& s = Open(RUNMODE_AUTHORING);
  CInstCustom* root = s.engine->GetRootModule();
  auto* source = Make<CInstCustom>(1, root, 2, 2);
  auto* target = Make<CInstCustom>(1, root, 20, 2);
  const CRectF box = CSchematicItemRef(target).GetRect(kZoom);
  const LPARAM onTarget = (LPARAM)(((int)(box.y + 2) << 16) | (int)(box.x + box.w / 2));
  const auto click = [&](WPARAM flags) {
    s.window->Send(WM_LBUTTONDOWN, flags | MK_LBUTTON, onTarget);
    s.window->Send(WM_LBUTTONUP, flags, onTarget);
  };
  s.window->StartSyncPainter(CSchematicItemRef(source));
  ASSERT_EQ(s.window->GetAuthoringView().GetState(), kStateSyncPainter);
  click(MK_CONTROL);  // with Ctrl: not the painter's
  EXPECT_EQ(target->GetSyncId(), 0);
  click(0);
  EXPECT_GT(source->GetSyncId(), 0);
  EXPECT_EQ(target->GetSyncId(), source->GetSyncId());
  EXPECT_EQ(s.window->GetAuthoringView().GetState(), kStateSyncPainter);
  click(0);  // in the group already: out again
  EXPECT_EQ(target->GetSyncId(), 0);
  EXPECT_GT(source->GetSyncId(), 0);
  // Each click is one undoable step.
  ASSERT_NE(s.window->GetOwnHistory(), nullptr);
  EXPECT_EQ(s.window->GetOwnHistory()->GetDoneCount(), 2u);
  EXPECT_STREQ(s.window->GetOwnHistory()->GetUndoName(), "Change Sync");
  s.window->Send(WM_KEYDOWN, VK_ESCAPE, 1);
  EXPECT_EQ(s.window->GetAuthoringView().GetState(), kStateIdle);
  EXPECT_TRUE(s.window->GetSyncSource().IsNull());
}

TEST_F(WindowFocusKeys, TheRenameHighlightOutlinesANamedCaption) {
  if (!Ready()) return;
  Shown& s = Open(RUNMODE_AUTHORING);
  CInst* named = Make(kPlainId, s.engine->GetRootModule(), 10, 6);
  named->SetLabel("Named");
  CInst* unnamed = Make(kPlainId, s.engine->GetRootModule(), 30, 6);
  // What the window draws, as ARGB pixels.
  const auto render = [&] {
    Gdiplus::Bitmap bitmap(400, 160, Gdiplus::PixelFormat32bppARGB);
    {
      Gdiplus::Graphics g(&bitmap);
      s.window->Render(&g, nullptr, 0);
    }
    std::vector<Gdiplus::ARGB> pixels;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 400; ++x) {
        Gdiplus::ARGB c = 0;
        bitmap.GetPixel(x, y, &c);
        pixels.push_back(c);
      }
    return pixels;
  };
  s.window->RedrawAll(0);  // the view's picture, as every later render draws it
  const std::vector<Gdiplus::ARGB> plain = render();
  struct Row {
    CInst* item;
    bool drawn;
  };
  for (const Row& row : {Row{named, true}, Row{unnamed, false}}) {
    s.window->SetHighlight(CSchematicItemRef(row.item), -1);
    const std::vector<Gdiplus::ARGB> lit = render();
    EXPECT_EQ(lit != plain, row.drawn) << row.item->GetLabel().GetString();
    s.window->OnRenameEnd(row.item->GetLabel(), false, false);  // the highlight off again
    EXPECT_EQ(render(), plain);
  }
}

}  // namespace
