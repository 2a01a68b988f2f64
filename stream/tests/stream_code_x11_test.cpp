// The code editor's window and the stream code component's body on a virtual X
// display of the test's own, typed into and clicked through XTest: one change per
// command, Escape going back to the text at the start, a click into another window
// ending the edit, cut and paste through the X clipboard, a snippet undone in one
// step, and the editor opened by a click into a component's text area with the
// caret where the user clicked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CInstTypeDef.h"
#include "drawing/DrawingHooks.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/CModalDialog.h"
#include "editor/CMultiLineEditor.h"
#include "editor/actions/SchematicActions.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "stream/CInstStreamCode.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

class UndoHistoryForTest : public IActionHistory {
 public:
  bool AddGroup(CActionList& group) override {
    ApplyActionGroup(group, 0);
    groups.push_back(std::move(group));
    return true;
  }
  std::vector<CActionList> groups;
};

// Every theme entry its own opaque colour.
CStyleValue NumberedStyle(int entry) { return {0xFF000000u | (uint32_t)entry * 0x010307u, 1}; }

class CLogOwner : public IMultiLineEditorOwner {
 public:
  CString GetSnippetFolderName() override { return "Dsp"; }
  float GetEditorScale() override { return 20; }
  void OnTextChanged() override { ++changes; }
  void OnEditEnd(const CMultiLineStateData& before, const CMultiLineStateData& after) override {
    ends.push_back({before.text.str(), after.text.str()});
  }
  int changes = 0;
  std::vector<std::pair<std::string, std::string>> ends;
};

class CodeEditorX11 : public X11HostTest {
 protected:
  void SetUp() override {
    X11HostTest::SetUp();
    if (!Ready()) return;
    SetRunMode(RUNMODE_AUTHORING);
    FreeTypeDefTable();
    StartupGdiplus();
    ResetKeyStates();
    m_engine = std::make_unique<CSynth>();
    m_window = std::make_unique<CSchematicWnd>();
    m_window->BindEngine(m_engine.get());
    ASSERT_TRUE(m_window->Create(500, 400));
    m_window->AttachToHost(m_host);
    Pump();
  }
  void TearDown() override {
    m_editor.reset();
    if (m_window) {
      m_window->UnbindEngine();
      m_window->Destroy();
    }
    m_window.reset();
    m_engine.reset();
    FreeTypeDefTable();
    X11HostTest::TearDown();
  }
  void Pump() {
    for (int round = 0; round < 3; ++round) {
      XSync(m_x, False);
      m_window->DispatchEvents();
    }
  }
  void Key(KeySym sym, bool down) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, CurrentTime);
    Pump();
  }
  void Tap(KeySym sym) {
    Key(sym, true);
    Key(sym, false);
  }
  void WithCtrl(KeySym sym) {
    Key(XK_Control_L, true);
    Tap(sym);
    Key(XK_Control_L, false);
  }
  void ClickAt(int x, int y) {
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    Pump();
  }
  // An editor window at (20, 20) of 300 by 200 pixels with the text, focused.
  CMultiLineEditor* Open(const char* text) {
    m_editor = std::make_unique<CMultiLineEditor>(&m_owner);
    CMultiLineStateData state;
    state.text = text;
    m_editor->SetState(state);
    EXPECT_TRUE(m_editor->CreateWindow(Gdiplus::Rect{20, 20, 300, 200}, m_window.get(), 3));
    m_editor->ShowWindow(true);
    m_editor->Focus();
    EXPECT_TRUE(FocusArrives((Window)m_editor->GetWindow()->GetWindowId(), [&] { Pump(); }));
    m_owner.changes = 0;
    return m_editor.get();
  }

  std::unique_ptr<CSynth> m_engine;
  std::unique_ptr<CSchematicWnd> m_window;
  std::unique_ptr<CMultiLineEditor> m_editor;
  CLogOwner m_owner;
};

TEST_F(CodeEditorX11, TypingEscapeAndAClickElsewhere) {
  if (!Ready()) return;
  CMultiLineEditor* editor = Open("start");
  editor->SetSelection(5, 5);
  Tap(XK_x);
  Tap(XK_y);
  Tap(XK_BackSpace);
  EXPECT_EQ(m_owner.changes, 3);
  EXPECT_EQ(editor->GetText(), CString("startx"));
  // Escape: the text as it was, and the end of the edit with equal states.
  Tap(XK_Escape);
  EXPECT_EQ(editor->GetText(), CString("start"));
  ASSERT_EQ(m_owner.ends.size(), 1u);
  EXPECT_EQ(m_owner.ends[0].first, m_owner.ends[0].second);

  // A click into another of our windows ends the edit with the new text.
  m_editor->DestroyWindow();
  editor = Open("again");
  editor->SetSelection(0, 0);
  Tap(XK_z);
  CX11Window other;
  ASSERT_TRUE(other.CreateEx(EX11WindowKind::TopLevel, 0, 600, 10, 30, 30));
  other.Show(true);
  Pump();
  ClickAt(610, 20);
  ASSERT_EQ(m_owner.ends.size(), 2u);
  EXPECT_EQ(m_owner.ends[1].first, "again");
  EXPECT_EQ(m_owner.ends[1].second, "zagain");
  other.Destroy();
}

TEST_F(CodeEditorX11, CutPasteThroughTheClipboardAndASnippetUndoneInOneStep) {
  if (!Ready()) return;
  CMultiLineEditor* editor = Open("one two");
  editor->SetSelection(0, 3);
  WithCtrl(XK_x);
  EXPECT_EQ(editor->GetText(), CString(" two"));
  const Window requestor = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(ReadClipboardText(m_x, requestor, [&] { m_window->DispatchEvents(); }), "one");
  editor->SetSelection(4, 4);
  WithCtrl(XK_v);
  EXPECT_EQ(editor->GetText(), CString(" twoone"));

  // A snippet replaces the selection and one undo takes it away whole.
  const std::string root = "/tmp/qm-code-editor-x11-" + std::to_string(getpid());
  std::filesystem::create_directories(root + "/Snippets/Dsp");
  std::ofstream(root + "/Snippets/Dsp/loop.txt") << "for (i = 0; i < 4; i++)";
  CMultiLineEditor::SetSnippetRoots(CString(root.c_str()), CString(root.c_str()), false);
  DestroyMenu(editor->BuildSnippetMenu());
  editor->SetSelection(0, 4);
  ASSERT_TRUE(editor->OnCommand(61200));
  EXPECT_EQ(editor->GetText(), CString("for (i = 0; i < 4; i++)one"));
  WithCtrl(XK_z);
  EXPECT_EQ(editor->GetText(), CString(" twoone"));
  CMultiLineEditor::SetSnippetRoots(CString(), CString(), false);
  std::filesystem::remove_all(root);
}

// A dialog of the editor takes the focus and the pointer's clicks while it shows; the
// edit goes on, and the focus comes back to the editor when it closes.
TEST_F(CodeEditorX11, TheEditorsDialogsKeepTheEditOpen) {
  if (!Ready()) return;
  CMultiLineEditor* editor = Open("l0\r\nl1\r\nl2\r\nl3");
  editor->SetSelection(0, 0);
  bool away = false;
  CModalDialog::SetScript([&](CModalDialog& d) {
    EXPECT_TRUE(editor->IsDialogOpen());
    // The dialog's own window, as a real one shows: focused and clicked into.
    CX11Window face;
    EXPECT_TRUE(face.CreateEx(EX11WindowKind::TopLevel, 0, 600, 10, 40, 40));
    face.Show(true);
    Pump();
    face.SetFocus();
    away = FocusArrives((Window)face.GetWindowId(), [&] { Pump(); });
    ClickAt(610, 20);
    d.Type(kGoToLineField, "3");
    face.Destroy();
    Pump();
    return IDOK;
  });
  WithCtrl(XK_g);
  CModalDialog::SetScript(nullptr);
  EXPECT_TRUE(away);
  EXPECT_FALSE(editor->IsDialogOpen());
  EXPECT_TRUE(m_owner.ends.empty());
  ASSERT_TRUE(editor->HasWindow());
  EXPECT_EQ(editor->LineOfOffset(editor->GetCaret()), 2);
  EXPECT_TRUE(FocusArrives((Window)editor->GetWindow()->GetWindowId(), [&] { Pump(); }));
  // The bookmark keys reach the editor through the window: Ctrl+Shift+1 on line 2.
  Key(XK_Control_L, true);
  Key(XK_Shift_L, true);
  Tap(XK_1);
  Key(XK_Shift_L, false);
  Key(XK_Control_L, false);
  EXPECT_EQ(editor->GetLineMarks(2), kLineMarkBookmark0 << 1);
  // Typing goes on in the same edit, and the end comes once, with the new text.
  Tap(XK_x);
  EXPECT_EQ(editor->GetText(), CString("l0\r\nl1\r\nxl2\r\nl3"));
  editor->ReleaseFocus();
  ASSERT_EQ(m_owner.ends.size(), 1u);
  EXPECT_EQ(m_owner.ends[0].first, "l0\r\nl1\r\nl2\r\nl3");
  EXPECT_EQ(m_owner.ends[0].second, "l0\r\nl1\r\nxl2\r\nl3");
}

TEST_F(CodeEditorX11, AClickIntoTheTextAreaOpensTheEditorWithTheCaretThere) {
  if (!Ready()) return;
  CInstCustom* module = m_engine->GetRootModule();
  module->m_zoom = 10;
  auto* code = Make<CInstStreamCode>(154, module, 4, 6);
  ASSERT_NE(code, nullptr);
  CMultiLineStateRecord record;
  record.state.text = "streamin a;\r\nstreamout b;\r\nb = a;\r\n";
  code->SetData(&record);
  CGuiMouseEvent press(CGuiMouseEvent::LeftDown, 4 + 3.5f, 6 + 2, 10);
  code->OnMouse(press);
  CMultiLineEditor& editor = code->GetEditor();
  ASSERT_TRUE(editor.HasWindow());
  // Over the text area: one unit right of the component, its width and height.
  const Gdiplus::Rect rect = code->GetTextRect(CPointF{4, 6}, 10, CPointF{0, 0});
  const Gdiplus::Rect client = GetClientRectOf(editor.GetWindow());
  EXPECT_EQ(client.Width, rect.Width);
  EXPECT_EQ(client.Height, rect.Height);
  // Pixel (25, 20) of the window: the second line (15 pixels each), a few columns in.
  const int caret = editor.GetCaret();
  EXPECT_EQ(editor.LineOfOffset(caret), 1);
  EXPECT_GT(caret, 13 + 1);
  EXPECT_LT(caret, 13 + 6);
  // Typing changes the text; the end of the edit is one undoable change.
  UndoHistoryForTest history;
  m_window->SetActionHistory(&history);
  ASSERT_TRUE(FocusArrives((Window)editor.GetWindow()->GetWindowId(), [&] { Pump(); }));
  Tap(XK_space);
  EXPECT_NE(code->GetState().text, record.state.text);
  editor.ReleaseFocus();
  Pump();
  EXPECT_FALSE(editor.HasWindow());
  EXPECT_EQ(history.groups.size(), 1u);
  m_window->SetActionHistory(nullptr);
}

TEST_F(CodeEditorX11, TheEditorWindowShowsTheErrorLineAndTheCursorLine) {
  if (!Ready()) return;
  SetSchematicStyleHook(&NumberedStyle);
  CInstCustom* module = m_engine->GetRootModule();
  module->m_zoom = 10;
  auto* code = Make<CInstStreamCode>(154, module, 4, 6);
  ASSERT_NE(code, nullptr);
  CMultiLineStateRecord record;
  record.state.text = "streamin a;\r\nstreamout b;\r\nb = = a;\r\nb = a;";
  code->SetData(&record);
  CGuiMouseEvent press(CGuiMouseEvent::LeftDown, 4 + 1.5f, 6 + 0.5f, 10);
  code->OnMouse(press);
  CMultiLineEditor& editor = code->GetEditor();
  ASSERT_TRUE(editor.HasWindow());
  EXPECT_EQ(editor.GetErrorLine(), 2);
  ASSERT_TRUE(FocusArrives((Window)editor.GetWindow()->GetWindowId(), [&] { Pump(); }));
  editor.SetSelection(0, 8);
  Pump();
  const Window id = (Window)editor.GetWindow()->GetWindowId();
  const int right = code->GetTextRect(CPointF{4, 6}, 10, CPointF{0, 0}).Width - 3;
  // 15-pixel rows: the cursor line in UI colour 10, a plain line in 0, the error line in 11.
  struct Row {
    int row, entry;
  } rows[] = {{0, 380 + 16 + 10}, {1, 380 + 16}, {2, 380 + 16 + 11}, {3, 380 + 16}};
  for (const Row& r : rows) EXPECT_EQ(PixelOf(id, right, 15 * r.row + 8), NumberedStyle(r.entry).colour) << r.row;
  // The selection ("streamin") in the window's selection colour, not past it.
  auto selected = [&](int from, int to) {
    int count = 0;
    for (int x = from; x < to; ++x) count += PixelOf(id, x, 2) == 0xFF3399FFu;
    return count;
  };
  EXPECT_GT(selected(2, 40), 20);
  EXPECT_EQ(selected(120, 200), 0);
  SetSchematicStyleHook(nullptr);
}

}  // namespace
