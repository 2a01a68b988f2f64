// The authoring window's key commands and clippings, on a virtual X display of the
// test's own with keys pressed through XTest: clipping names, sizes and the size cap,
// the files written and the picture another client reads from the clipboard; Escape,
// the arrows, Ctrl+Shift+S and the component shortcut keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "base/FolderTree.h"
#include "base/Paths.h"
#include "base/SystemFolders.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "editor/toolbox/ToolboxShortcuts.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "factory/tests/ModuleTestKit.h"
#include "platform/keyboard.h"
#include "platform/menus.h"
#include "platform/msgbox.h"
#include "platform/window_messages.h"
#include "window/CSchematicWnd.h"
#include "window/StatusText.h"
#include "window/authoring/Clippings.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "window/tests/AuthoringWindowKit.h"
#include <X11/Xatom.h>

namespace {

using namespace qm::test;
namespace fs = std::filesystem;

// The name is taken from the part after the last slash or backslash, so a Windows path works too.
// Just the last extension goes: "x.y.qms" keeps "x.y". A name that is empty or blank once the
// extension is gone leaves plain "clip.png", and the colon and question mark in "a:b?c" each
// become an underscore.
TEST(ClippingNames, TheDocumentsNameWithoutExtensionAndClipMadeSafe) {
  const struct {
    const char* document;
    const char* name;
  } cases[] = {
      {"", "clip.png"},
      {"/home/me/Bass Synth 2.qms", "Bass Synth 2 clip.png"},
      {"C:\\Music\\Bass Synth 2.qms", "Bass Synth 2 clip.png"},
      {"/home/me/x.y.qms", "x.y clip.png"},
      {"/home/me/plain", "plain clip.png"},
      {"/home/me/  .qms", "clip.png"},
      {"/home/me/a:b?c.qms", "a_b_c clip.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(ClippingFileName(c.document), CString(c.name)) << c.document;
}

TEST(ClippingNames, TheFolderIsClippingsInTheProductsDocumentsFolder) {
  EXPECT_EQ(GetClippingsFolder(), GetDocumentsFolder() + "\\Quillmere\\Clippings");
}

// Position and size are first rounded to whole grid squares, then the margin is added on each
// side. At zoom 8 the rectangle 83, 77, 30, 26 is 10.375, 9.625, 3.75 and 3.25 squares, which
// round to 10, 10, 4 and 3. That is 80, 80, 32, 24 in pixels, and a margin of 4 * 8 = 32 gives 48,
// 48, 96, 88. At zoom 2.5 the margin uses 2 pixels a square, so 10 - 8 = 2 and 10 + 16 = 26.
TEST(ClippingGeometry, WholeGridSquaresWithAFourSquareMarginOfWholePixels) {
  const struct {
    CRectF rect;
    float zoom;
    Gdiplus::Rect picture;
  } cases[] = {
      {{80, 80, 32, 24}, 8, {48, 48, 96, 88}},
      {{83, 77, 30, 26}, 8, {48, 48, 96, 88}},  // rounded to whole squares
      {{10, 10, 10, 10}, 2.5f, {2, 2, 26, 26}},  // the margin counts whole pixels of the zoom
      {{0, 0, 200, 100}, 200, {-800, -800, 1800, 1800}},  // half a square rounds up
  };
  for (const auto& c : cases) {
    const Gdiplus::Rect p = ClippingPictureRect(c.rect, c.zoom);
    EXPECT_EQ(p.X, c.picture.X) << c.rect.x << " at " << c.zoom;
    EXPECT_EQ(p.Y, c.picture.Y) << c.rect.y << " at " << c.zoom;
    EXPECT_EQ(p.Width, c.picture.Width) << c.rect.w << " at " << c.zoom;
    EXPECT_EQ(p.Height, c.picture.Height) << c.rect.h << " at " << c.zoom;
  }
  // Two separate limits are probed. A side of 32767 passes and 32768 fails, while 8193 by 8193 is
  // far below the side limit and fails on its 67,125,249 pixels alone. A picture without width
  // does not fit either.
  EXPECT_TRUE(ClippingFits({0, 0, 32767, 100}));
  EXPECT_FALSE(ClippingFits({0, 0, 32768, 100}));
  EXPECT_FALSE(ClippingFits({0, 0, 8193, 8193})) << "more pixels than the drawing layer makes";
  EXPECT_FALSE(ClippingFits({0, 0, 0, 10}));
}

// The folder is made first because an output stream creates no directories. The stream is a
// temporary, so the file is flushed and closed when the statement ends and can be read straight
// afterwards.
void WriteTextFile(const CString& path, const char* text) {
  CreateFolderPath(GetFolderPart(path));
  std::ofstream(OsPathOf(path)) << text;
}

enum : int { kTabStopId = 793 };

// A component the Tab key stops at.
class TabStop : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  bool IsTabStop() override { return true; }
};

// A main window that keeps the status texts it is told.
class MainFrame : public CX11Window {
 public:
  std::vector<std::string> texts;

 protected:
  // The status text comes as a pointer in lParam. It is copied into texts before the record is
  // freed, and the record is deleted only when its flag hands ownership to the receiver. Other
  // messages go on to the base class.
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY && wParam == kNotifyStatusText) {
      auto* record = reinterpret_cast<CStatusTextNotify*>(lParam);
      texts.push_back(record->description.GetString());
      if (record->ownedByReceiver) delete record;
      return 1;
    }
    return CX11Window::WindowProc(message, wParam, lParam);
  }
};

// Another client asks for the clipboard in a form and gets its bytes.
std::vector<unsigned char> ReadClipboard(Display* d, const char* form, const std::function<void()>& serve) {
  // A tiny window that is not mapped. It exists to be named as the requestor, so that the owner
  // has somewhere to put the converted bytes.
  const Window requestor = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), target = XInternAtom(d, form, False);
  const Atom property = XInternAtom(d, "TEST_PASTE", False);
  XConvertSelection(d, clipboard, target, property, requestor, CurrentTime);
  XSync(d, False);
  XEvent e{};
  // The clipboard's owner lives on this same thread, so it can answer only while serve() runs its
  // event loop; a blocking wait here would hang. If no answer comes within 100 rounds, e keeps its
  // zeroed type and the result is empty.
  for (int tries = 0; tries < 100; ++tries) {
    serve();
    XSync(d, False);
    if (XCheckTypedWindowEvent(d, requestor, SelectionNotify, &e)) break;
  }
  std::vector<unsigned char> bytes;
  // A property of None is how the owner refuses a form. An empty result therefore means a refusal,
  // no answer or no data, and the caller sees no difference.
  if (e.type == SelectionNotify && e.xselection.property != None) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so up to 64 MB is read at once, and True deletes the
    // property after a complete read. The count is in items of the returned format, which equals
    // bytes for format 8, as the copy below assumes.
    XGetWindowProperty(d, requestor, property, 0, 1 << 24, True, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    if (data) {
      bytes.assign(data, data + count);
      XFree(data);
    }
  }
  XDestroyWindow(d, requestor);
  return bytes;
}

class AuthoringKeys : public AuthoringWindowTest {
 protected:
  void SetUp() override {
    AuthoringWindowTest::SetUp();
    if (!Ready()) return;
    // Folders of this process's own: test programs run side by side, and these tests
    // write the shortcut bindings and count the clippings.
    const std::string own = std::string(getenv("HOME")) + "/authoring-keys-" + std::to_string(getpid());
    // Both variables must be set before anything asks for the product's folders. The assertion
    // below checks that the data folder really carries this process's id, and stops the setup
    // before any file is removed if it does not.
    setenv("XDG_DATA_HOME", (own + "/data").c_str(), 1);
    setenv("XDG_DOCUMENTS_DIR", (own + "/Documents").c_str(), 1);
    ASSERT_EQ(GetProductDataFolder().Find(("authoring-keys-" + std::to_string(getpid())).c_str()) >= 0, true)
        << "the data folder was fixed before this test's own";
    // Each test starts without loaded bindings, clippings or a bindings file. The removals ignore
    // errors because on a first run there is nothing to remove.
    UnloadQuickSettings();
    std::error_code ignored;
    fs::remove_all(OsPathOf(GetClippingsFolder()), ignored);
    fs::remove(OsPathOf(GetQuickSettingsPath()), ignored);
  }
  void TearDown() override {
    // The thread's main window is cleared before the frame is destroyed, so that no status text is
    // sent to a window that is gone. Most tests create no frame, and resetting the empty pointer
    // does nothing.
    SetThreadMainWnd(nullptr);
    m_frame.reset();
    UnloadQuickSettings();
    std::error_code ignored;
    fs::remove(OsPathOf(GetQuickSettingsPath()), ignored);
    AuthoringWindowTest::TearDown();
  }
  // Makes the item the whole selection, whatever was selected before, and redraws at once.
  void Select(CInst* item) {
    Editor().ClearSelection(true);
    Editor().SetSelected(CSchematicItemRef(item), true);
    m_window->RedrawAll(0);
  }
  // A missing folder gives an empty list instead of an exception, which lets tests check that
  // nothing was written. The names are sorted because a directory is listed in no fixed order.
  std::vector<std::string> ClippingFiles() {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(OsPathOf(GetClippingsFolder()), ignored))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A file that cannot be decoded gives 0 by 0, so the caller's comparison fails with the sizes
  // shown.
  std::pair<int, int> PngSize(const std::string& name) {
    std::ifstream in(OsPathOf(GetClippingsFolder()) + "/" + name, std::ios::binary);
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Gdiplus::Bitmap picture(bytes.data(), bytes.size());
    if (picture.GetLastStatus() != Gdiplus::Ok) return {0, 0};
    return {(int)picture.GetWidth(), (int)picture.GetHeight()};
  }
  // Needed only by a test that reads status texts. The assertion leaves just this helper when the
  // window cannot be created, so m_frame's handle is registered only after it exists.
  void WithMainFrame() {
    m_frame = std::make_unique<MainFrame>();
    ASSERT_TRUE(m_frame->CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 10, 10));
    SetThreadMainWnd(m_frame->GetSafeHwnd());
  }

  std::unique_ptr<MainFrame> m_frame;
};

TEST_F(AuthoringKeys, ShiftFTwiceWritesTwoClippingsNamedAfterTheDocumentEachWithAFourSquareMargin) {
  if (!Ready()) return;
  CInstCustom* module = AddModule(10, 10);
  m_engine->GetLoadState().m_schematicPath = "/work/songs/Bass Synth 2.qms";
  Open();
  const CRectF item = CSchematicItemRef(module).GetRect(kZoom);
  // Shift+F clears the selection, so each round has to select the module again. The second round
  // finds the first file's name taken and gets "-1".
  for (int round = 0; round < 2; ++round) {
    Select(module);
    Chord({XK_Shift_L}, XK_f);
    EXPECT_TRUE(Editor().GetSelection().empty()) << "Shift+F takes the picture without the selection";
  }
  // The numbered file sorts first because '-' comes before '.' in ASCII.
  ASSERT_EQ(ClippingFiles(), (std::vector<std::string>{"Bass Synth 2 clip-1.png", "Bass Synth 2 clip.png"}));
  // The item's size is turned into whole squares of 8 pixels, and 64 is the margin of 4 * 8 = 32
  // on two sides. An item of 4 by 3 squares gives 96 by 88.
  const std::pair<int, int> expected{(int)std::lround(item.w / kZoom) * 8 + 64,
                                     (int)std::lround(item.h / kZoom) * 8 + 64};
  EXPECT_EQ(PngSize("Bass Synth 2 clip.png"), expected) << "32 pixels of margin on every side";
  EXPECT_EQ(PngSize("Bass Synth 2 clip-1.png"), expected);
}

TEST_F(AuthoringKeys, ShiftXKeepsTheSelectionShiftCClearsItAndAnotherClientPastesThePicture) {
  if (!Ready()) return;
  CInstCustom* module = AddModule(10, 10);
  Open();
  Select(module);
  // Shift+X comes first because it leaves the selection in place for Shift+C to use.
  Chord({XK_Shift_L}, XK_x);
  EXPECT_EQ(Editor().GetSelection().size(), 1u) << "Shift+X keeps the selection";
  EXPECT_TRUE(ClippingFiles().empty()) << "only the clipboard";
  Chord({XK_Shift_L}, XK_c);
  EXPECT_TRUE(Editor().GetSelection().empty());
  EXPECT_TRUE(ClippingFiles().empty());

  // The window owns the clipboard, so its events must be dispatched while the other client waits;
  // the lambda does that.
  const std::vector<unsigned char> png = ReadClipboard(m_x, "image/png", [&] { m_window->DispatchEvents(); });
  ASSERT_FALSE(png.empty());
  Gdiplus::Bitmap pasted(png.data(), png.size());
  ASSERT_EQ(pasted.GetLastStatus(), Gdiplus::Ok);
  const CRectF item = CSchematicItemRef(module).GetRect(kZoom);
  EXPECT_EQ((int)pasted.GetWidth(), (int)std::lround(item.w / kZoom) * 8 + 64);
  EXPECT_EQ((int)pasted.GetHeight(), (int)std::lround(item.h / kZoom) * 8 + 64);
  // The picture is what the window showed there: the module's box, not an empty page.
  ARGB centre = 0;
  pasted.GetPixel((int)pasted.GetWidth() / 2, (int)pasted.GetHeight() / 2, &centre);
  // The top byte of an ARGB value is its alpha. The variable starts at 0, so a pixel that could
  // not be read fails here as well.
  EXPECT_NE(centre >> 24, 0u);
  EXPECT_TRUE(ReadClipboard(m_x, "UTF8_STRING", [&] { m_window->DispatchEvents(); }).empty())
      << "the picture took the text's place";
}

TEST_F(AuthoringKeys, AClippingBeyondTheSizeCapWritesNothingAndSaysSo) {
  if (!Ready()) return;
  // At 200 pixels a square, items 600 squares apart span about 120,000 pixels, far over the 32,767
  // a side may have.
  m_engine->GetRootModule()->m_zoom = 200;
  CInstCustom* first = AddModule(0, 0);
  CInstCustom* far = AddModule(600, 600);
  Open();
  WithMainFrame();
  Editor().ClearSelection(true);
  Editor().SetSelected(CSchematicItemRef(first), true);
  Editor().SetSelected(CSchematicItemRef(far), true);
  // ExportClipping is called directly, with no key event, so the held Shift+F is set up by hand.
  // The states are reset right after, before any assertion can leave the test with keys still
  // down.
  SetKeyDown('F', true);
  SetKeyDown(VK_SHIFT, true);
  const CClippingResult result = m_window->ExportClipping();
  ResetKeyStates();
  EXPECT_EQ(result.outcome, CClippingResult::kTooLarge);
  EXPECT_GT(result.picture.Width, 100000);
  EXPECT_TRUE(ClippingFiles().empty());
  // The test pumps no messages after the export, so the text has to reach the frame during the
  // call.
  ASSERT_EQ(m_frame->texts.size(), 1u);
  EXPECT_NE(m_frame->texts[0].find("too large"), std::string::npos) << m_frame->texts[0];
}

TEST_F(AuthoringKeys, EscapeIsPassedOnWithoutASelectionAndDeselectsWithOne) {
  if (!Ready()) return;
  CInstCustom* module = AddModule(10, 10);
  Open();
  EXPECT_FALSE(m_window->OnEditorKey(VK_ESCAPE)) << "nothing selected: not handled";
  Select(module);
  Press(XK_Escape);
  EXPECT_TRUE(Editor().GetSelection().empty());
  // Outside the authoring mode no key is the editor's.
  Select(module);
  // The mode is switched with the module still selected. Escape must be refused and also leave the
  // selection alone, which is checked once the authoring mode is back.
  SetRunMode(RUNMODE_VST3);
  EXPECT_FALSE(m_window->OnEditorKey(VK_ESCAPE));
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_EQ(Editor().GetSelection().size(), 1u);
}

TEST_F(AuthoringKeys, TabSelectsTheNextItemInReadingOrderAndShiftTabTheOneBefore) {
  if (!Ready()) return;
  // The type has to be defined before a component of it is made.
  MakeTypeDef(kTabStopId, {}, {});
  // Both components get the same y, so their reading order is decided by x: 10 comes before 30.
  const auto add = [&](float x) {
    const float at[2] = {x, 10};
    auto* inst = new TabStop(kTabStopId, m_engine->GetRootModule(), at);
    m_engine->GetRootModule()->GetContents()->AddComponent(inst);
    return inst;
  };
  TabStop* left = add(10);
  TabStop* right = add(30);
  Open();
  Select(left);
  Press(XK_Tab);
  ASSERT_EQ(Editor().GetSelection().size(), 1u);
  EXPECT_EQ(Editor().GetSelection().front().GetItem(), right);
  Chord({XK_Shift_L}, XK_Tab);
  ASSERT_EQ(Editor().GetSelection().size(), 1u);
  EXPECT_EQ(Editor().GetSelection().front().GetItem(), left);
}

TEST_F(AuthoringKeys, EachArrowNudgesByOneSquareAsOneUndoStepAndStopsAtTheEdge) {
  if (!Ready()) return;
  CInstCustom* module = AddModule(10, 10);
  CInstCustom* corner = AddModule(0, 20);
  Open();
  Select(module);
  // At zoom 1 a pixel is a square, so the differences below are counted in squares.
  const CRectF start = CSchematicItemRef(module).GetRect(1);
  Press(XK_Right);
  Press(XK_Right);
  Press(XK_Down);
  EXPECT_EQ(m_history.steps, (std::vector<std::string>{"Move Items", "Move Items", "Move Items"}));
  CRectF now = CSchematicItemRef(module).GetRect(1);
  EXPECT_FLOAT_EQ(now.x, start.x + 2);
  EXPECT_FLOAT_EQ(now.y, start.y + 1);
  // This takes back the Down press alone: y returns to its start while x keeps the two squares
  // from the Right presses.
  m_history.UndoLast();
  now = CSchematicItemRef(module).GetRect(1);
  EXPECT_FLOAT_EQ(now.y, start.y) << "one step undone, one square back";
  EXPECT_FLOAT_EQ(now.x, start.x + 2);

  Select(corner);
  // The edge is measured, not assumed to be 0, because a module's box does not start at the
  // module's own x.
  const float edge = CSchematicItemRef(corner).GetRect(1).x;
  Press(XK_Left);
  // Three groups were recorded and one undone, which leaves two. A recorded Left press would make
  // it three.
  EXPECT_EQ(m_history.groups.size(), 2u) << "at the left edge nothing moves and nothing is recorded";
  EXPECT_FLOAT_EQ(CSchematicItemRef(corner).GetRect(1).x, edge);
}

TEST_F(AuthoringKeys, CtrlShiftSAnsweredNoKeepsTheSyncIdsAndYesClearsThemAll) {
  if (!Ready()) return;
  CInstCustom* a = AddModule(10, 10);
  CInstCustom* b = AddModule(30, 10);
  // This module sits inside b, so clearing the ids has to reach nested modules as well as those in
  // the root.
  CInstCustom* inner = Make<CInstCustom>(1, b, 5, 5);
  for (CInstCustom* m : {a, b, inner}) CSchematicItemRef(m).SetSyncGroup(7);
  Open();
  // The recorder answers the question box in place of a user, so the key chord returns without
  // waiting for one.
  qm::MessageBoxRecorder boxes;
  const struct {
    int answer;
    int idLeft;
  } cases[] = {{IDNO, 7}, {IDYES, 0}};
  // No is tried before Yes, since Yes clears the ids that the No case expects to find.
  for (const auto& c : cases) {
    boxes.Clear();
    boxes.Answer([&](const qm::MessageBoxRecord&) { return c.answer; });
    Chord({XK_Control_L, XK_Shift_L}, XK_s);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    // The low four bits of a message box type hold its set of buttons; icon and default button
    // flags lie above them.
    EXPECT_EQ(boxes.Boxes()[0].type & 0xF, (UINT)MB_YESNO);
    for (CInstCustom* m : {a, b, inner}) EXPECT_EQ(CSchematicItemRef(m).GetSyncGroup(), c.idLeft) << c.answer;
  }
}

TEST_F(AuthoringKeys, ALetterBoundToOneComponentStacksThemWhileThePointerRests) {
  if (!Ready()) return;
  // Binds the letter Q to type id 1, a module. The file is written before the window opens and the
  // key is pressed.
  WriteTextFile(GetQuickSettingsPath(), "1 = Q\n");
  Open();
  // Screen -1 means the one the pointer is already on. The pointer then stays put for both
  // presses, which is what makes the second module stack under the first.
  XTestFakeMotionEvent(m_x, -1, 80, 80, CurrentTime);
  Pump();
  Press(XK_q);
  ASSERT_EQ(Editor().GetSelection().size(), 1u);
  const CRectF first = Editor().GetSelection().front().GetRect(kZoom);
  Press(XK_q);
  ASSERT_EQ(Editor().GetSelection().size(), 1u);
  const CRectF second = Editor().GetSelection().front().GetRect(kZoom);
  // For example, a box that starts at square 10 and is 3 squares high puts the next one at square
  // 14, leaving one square free.
  EXPECT_FLOAT_EQ(second.y, first.y + first.h + kZoom) << "one square below the last";
  EXPECT_FLOAT_EQ(second.x, first.x) << "a module's box starts two squares left of its place: aligned";
  EXPECT_EQ(m_history.groups.size(), 2u) << "one Add Items step each";
  EXPECT_EQ(m_engine->GetRootModule()->GetContents()->m_children.size(), 2u);
}

TEST_F(AuthoringKeys, ALetterBoundToSeveralOffersOnlyThoseTheModuleShownTakes) {
  if (!Ready()) return;
  // A module input (2) cannot stand in the root module; a module can.
  WriteTextFile(GetQuickSettingsPath(), "2 = Q\n1 = Q\n");
  Open();
  // Taken before the key press, so that the helper thread can tell when this menu has opened by
  // the count changing.
  const int before = qm::MenuWindowsShown();
  const std::string name = m_display.Name();
  // The open menu holds the test's thread inside Pump() until it is dismissed, so Escape must come
  // from another thread. That thread opens its own display connection and does not share m_x.
  std::thread user([&] {
    while (qm::MenuWindowsShown() == before) std::this_thread::yield();
    Display* d = XOpenDisplay(name.c_str());
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Escape), False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
  });
  // Only the press is sent before pumping, since Pump() returns after the menu has closed. The
  // release follows once the helper thread has been joined.
  XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, XK_q), True, CurrentTime);
  Pump();
  user.join();
  Key(XK_q, false);
  // Of the two bound types only the module is left. Even with a single entry the menu opens and
  // waits for a choice, so Escape leaves the root module empty.
  ASSERT_EQ(m_window->GetQuickSelectorEntries().size(), 1u);
  EXPECT_EQ(m_window->GetQuickSelectorEntries()[0].descriptor.typeId, 1);
  EXPECT_TRUE(m_engine->GetRootModule()->GetContents()->m_children.empty()) << "dismissed: nothing placed";
}

}  // namespace
