// The code editor's window and the stream code component's body on a virtual X
// display of the test's own, typed into and clicked through XTest: one change per
// command, Escape going back to the text at the start, a click into another window
// ending the edit, cut and paste through the X clipboard, a snippet undone in one
// step, undo and redo in groups (and the menu's commands for them), a dialog of the
// editor that leaves the edit open, the bookmark keys, the editor opened by a click
// into a component's text area with the caret where the user clicked, and the window
// showing it against a stored picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CInstTypeDef.h"
#include "drawing/DrawingHooks.h"
#include "drawing/GdiplusLibrary.h"
#include "drawing/PictureRecords.h"
#include "editor/CModalDialog.h"
#include "editor/CMultiLineEditor.h"
#include "editor/actions/SchematicActions.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/root/CSynth.h"
#include "platform/keyboard.h"
#include "platform/archive.h"
#include "platform/menus.h"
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

// A picture as rows of 0xRRGGBB pixels.
struct CPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[(size_t)(y * width + x)]; }
};

std::string ExpectedPicturePath(const char* name) { return std::string(QM_STREAM_EXPECTED_DIR) + "/" + name; }

bool ReadPicture(const std::string& path, CPicture& picture) {
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return false;
  // The picture record: the PNG's length, then its bytes.
  std::vector<BYTE> record(4);
  for (int i = 0; i < 4; ++i) record[(size_t)i] = (BYTE)(bytes.size() >> (8 * i));
  record.insert(record.end(), bytes.begin(), bytes.end());
  CMemFile file(record.data(), record.size());
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<Gdiplus::Bitmap> bitmap(ReadBitmap(ar));
  if (!bitmap) return false;
  picture.width = (int)bitmap->GetWidth();
  picture.height = (int)bitmap->GetHeight();
  picture.pixels.resize((size_t)(picture.width * picture.height));
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      Gdiplus::ARGB colour = 0;
      bitmap->GetPixel(x, y, &colour);
      picture.pixels[(size_t)(y * picture.width + x)] = colour & 0xFFFFFFu;
    }
  return true;
}

void WritePicture(const CPicture& picture, const std::string& path) {
  Gdiplus::Bitmap bitmap(picture.width, picture.height, Gdiplus::PixelFormat32bppARGB);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) bitmap.SetPixel(x, y, 0xFF000000u | picture.At(x, y));
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  WriteImage(ar, &bitmap, "image/png");
  ar.Close();
  const std::vector<BYTE>& bytes = file.Data();
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data() + 4, (std::streamsize)bytes.size() - 4);
}

// The colour most pixels within two of (x, y) have: over text, the fill behind the
// glyphs, whose shapes differ between font builds.
uint32_t FillAround(const CPicture& p, int x, int y) {
  uint32_t colours[25];
  int counts[25] = {}, n = 0;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      const int nx = std::clamp(x + dx, 0, p.width - 1), ny = std::clamp(y + dy, 0, p.height - 1);
      const uint32_t c = p.At(nx, ny);
      int i = 0;
      while (i < n && colours[i] != c) ++i;
      if (i == n) colours[n++] = c;
      ++counts[i];
    }
  int best = 0;
  for (int i = 1; i < n; ++i)
    if (counts[i] > counts[best]) best = i;
  return colours[best];
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs((int)(a >> shift & 0xFF) - (int)(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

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
    SetSchematicStyleHook(nullptr);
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
  void WithCtrlShift(KeySym sym) {
    Key(XK_Shift_L, true);
    WithCtrl(sym);
    Key(XK_Shift_L, false);
  }
  // Lower-case letters and spaces.
  void Type(const char* text) {
    for (; *text; ++text) Tap((KeySym)(unsigned char)*text);
  }
  // What the X server shows of the window (with the windows inside it).
  CPicture Grab(Window w, int width, int height) {
    CPicture picture;
    XImage* image = XGetImage(m_x, w, 0, 0, (unsigned)width, (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) picture.pixels.push_back((uint32_t)(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
    return picture;
  }
  void ClickAt(int x, int y) {
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    Pump();
  }
  // A DSP code component at (4, 6) with zoom 10 whose third line fails, every theme
  // entry its own colour, its editor open and focused with "streamin" selected; null
  // when that failed.
  CInstStreamCode* OpenOnAnErrorLine() {
    SetSchematicStyleHook(&NumberedStyle);
    CInstCustom* module = m_engine->GetRootModule();
    module->m_zoom = 10;
    auto* code = Make<CInstStreamCode>(154, module, 4, 6);
    if (!code) return nullptr;
    CMultiLineStateRecord record;
    record.state.text = "streamin a;\r\nstreamout b;\r\nb = = a;\r\nb = a;";
    code->SetData(&record);
    m_window->RedrawAll(0);
    Pump();
    CGuiMouseEvent press(CGuiMouseEvent::LeftDown, 4 + 1.5f, 6 + 0.5f, 10);
    code->OnMouse(press);
    CMultiLineEditor& editor = code->GetEditor();
    if (!editor.HasWindow() || !FocusArrives((Window)editor.GetWindow()->GetWindowId(), [&] { Pump(); })) return nullptr;
    EXPECT_EQ(editor.GetErrorLine(), 2);
    editor.SetSelection(0, 8);
    Pump();
    return code;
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

// Each edit sequence from "one two", then undos and redos by key: the text, the
// selection and one change call per step taken.
TEST_F(CodeEditorX11, UndoAndRedoStepThroughTheEditsInGroups) {
  if (!Ready()) return;
  const std::string root = "/tmp/qm-code-editor-redo-" + std::to_string(getpid());
  std::filesystem::create_directories(root + "/Snippets/Dsp");
  std::ofstream(root + "/Snippets/Dsp/loop.txt") << "loop()";
  std::ofstream(root + "/loaded.txt") << "new\r\ntext";
  CMultiLineEditor::SetSnippetRoots(CString(root.c_str()), CString(root.c_str()), false);
  SetTextFileChooser([&](const CTextFileChoice&, CString& chosen) {
    chosen = CString((root + "/loaded.txt").c_str());
    return true;
  });
  using Edit = std::function<void(CMultiLineEditor&)>;
  auto typeAt = [&](int at, const char* text) {
    return [=, this](CMultiLineEditor& editor) {
      editor.SetSelection(at, at);
      Type(text);
    };
  };
  const Edit cutAndPaste = [&](CMultiLineEditor& editor) {
    editor.SetSelection(0, 4);
    WithCtrl(XK_x);
    editor.SetSelection(3, 3);
    WithCtrl(XK_v);
    ASSERT_EQ(editor.GetText(), CString("twoone "));
  };
  const Edit snippet = [&](CMultiLineEditor& editor) {
    DestroyMenu(editor.BuildSnippetMenu());
    editor.SetSelection(0, 3);
    ASSERT_TRUE(editor.OnCommand(kEditorFirstSnippet));
    ASSERT_EQ(editor.GetText(), CString("loop() two"));
  };
  const Edit replaceAll = [&](CMultiLineEditor& editor) {
    editor.SetSelection(5, 5);
    ASSERT_EQ(editor.ReplaceAll(CTextSearch{"o", true, false, false}, "0"), 2);
    ASSERT_EQ(editor.GetText(), CString("0ne tw0"));
  };
  struct Row {
    const char* name;
    Edit edit;
    int undos, redos;
    bool shiftZ;  // redo with Ctrl+Shift+Z, not Ctrl+Y
    const char* text;
    int selStart, selEnd;
    int changes;
  } rows[] = {
      {"a typing run is one step", typeAt(7, "abc"), 1, 0, false, "one two", 7, 7, 1},
      {"a moved caret starts another step",
       [&](CMultiLineEditor& e) {
         typeAt(7, "ab")(e);
         typeAt(0, "x")(e);
       },
       1, 0, false, "one twoab", 0, 0, 1},
      {"each backspace is a step",
       [&](CMultiLineEditor& e) {
         typeAt(7, "")(e);
         Tap(XK_BackSpace);
         Tap(XK_BackSpace);
       },
       1, 0, false, "one tw", 6, 6, 1},
      {"a typing run redone", typeAt(7, "ab"), 1, 1, false, "one twoab", 9, 9, 2},
      {"cut and paste undone", cutAndPaste, 2, 0, false, "one two", 0, 4, 2},
      {"cut and paste redone", cutAndPaste, 2, 2, true, "twoone ", 7, 7, 4},
      {"a snippet undone", snippet, 1, 0, false, "one two", 0, 3, 1},
      {"a snippet redone and selected", snippet, 1, 1, false, "loop() two", 0, 6, 2},
      {"Replace All undone", replaceAll, 1, 0, false, "one two", 5, 5, 1},
      {"Replace All redone", replaceAll, 1, 1, true, "0ne tw0", 5, 5, 2},
      {"a loaded file undone",
       [&](CMultiLineEditor& e) {
         e.SetSelection(2, 2);
         ASSERT_TRUE(e.OnCommand(kEditorLoadFile));
         ASSERT_EQ(e.GetText(), CString("new\r\ntext"));
       },
       1, 0, false, "one two", 2, 2, 1},
      {"undo past the beginning does nothing", typeAt(0, "a"), 3, 0, false, "one two", 0, 0, 1},
      {"redo after a new edit does nothing",
       [&](CMultiLineEditor& e) {
         typeAt(0, "a")(e);
         WithCtrl(XK_z);
         typeAt(7, "b")(e);
       },
       0, 2, false, "one twob", 8, 8, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (m_editor) m_editor->DestroyWindow();
    CMultiLineEditor* editor = Open("one two");
    row.edit(*editor);
    m_owner.changes = 0;
    for (int i = 0; i < row.undos; ++i) WithCtrl(XK_z);
    for (int i = 0; i < row.redos; ++i) row.shiftZ ? WithCtrlShift(XK_z) : WithCtrl(XK_y);
    EXPECT_EQ(editor->GetText(), CString(row.text));
    int start = -1, end = -1;
    editor->GetSelection(start, end);
    EXPECT_EQ(start, row.selStart);
    EXPECT_EQ(end, row.selEnd);
    EXPECT_EQ(m_owner.changes, row.changes);
  }
  SetTextFileChooser(nullptr);
  CMultiLineEditor::SetSnippetRoots(CString(), CString(), false);
  std::filesystem::remove_all(root);
}

// The context menu's Undo and Redo are greyed when they cannot act; after undoing and
// redoing, Escape still goes back to the text at the start and ends the edit unchanged.
TEST_F(CodeEditorX11, TheMenusUndoAndRedoAndEscapeAfterThem) {
  if (!Ready()) return;
  const std::string root = "/tmp/qm-code-editor-menu-" + std::to_string(getpid());
  CMultiLineEditor::SetSnippetRoots(CString(root.c_str()), CString(root.c_str()), false);
  CMultiLineEditor* editor = Open("start");
  // Greyed: (undo, redo); Redo follows Undo.
  auto greyed = [&] {
    HMENU menu = editor->BuildContextMenu();
    HMENU edit = GetSubMenu(menu, 0);
    int at = 0;
    while (at < GetMenuItemCount(edit) && GetMenuItemText(edit, at) != "&Undo") ++at;
    EXPECT_EQ(GetMenuItemText(edit, at + 1), "&Redo");
    const std::pair<bool, bool> states{(GetMenuState(edit, (UINT)at, MF_BYPOSITION) & MF_GRAYED) != 0,
                                       (GetMenuState(edit, (UINT)at + 1, MF_BYPOSITION) & MF_GRAYED) != 0};
    DestroyMenu(menu);
    return states;
  };
  using States = std::pair<bool, bool>;
  EXPECT_EQ(greyed(), States(true, true));
  editor->SetSelection(5, 5);
  Type("ab");
  EXPECT_EQ(greyed(), States(false, true));
  WithCtrl(XK_z);
  EXPECT_EQ(editor->GetText(), CString("start"));
  EXPECT_EQ(greyed(), States(true, false));
  WithCtrl(XK_y);
  EXPECT_EQ(editor->GetText(), CString("startab"));
  EXPECT_EQ(greyed(), States(false, true));
  Tap(XK_Escape);
  EXPECT_EQ(editor->GetText(), CString("start"));
  ASSERT_EQ(m_owner.ends.size(), 1u);
  EXPECT_EQ(m_owner.ends[0].first, m_owner.ends[0].second);
  EXPECT_EQ(greyed(), States(true, true));
  CMultiLineEditor::SetSnippetRoots(CString(), CString(), false);
  std::filesystem::remove_all(root);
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
  // Typing goes on in the same edit; a line break above the bookmark takes it along,
  // and the end comes once, with the new text.
  Tap(XK_x);
  EXPECT_EQ(editor->GetText(), CString("l0\r\nl1\r\nxl2\r\nl3"));
  editor->SetSelection(2, 2);
  Tap(XK_Return);
  EXPECT_EQ(editor->GetLineMarks(2), 0u);
  EXPECT_EQ(editor->GetLineMarks(3), kLineMarkBookmark0 << 1);
  Tap(XK_BackSpace);
  EXPECT_EQ(editor->GetLineMarks(2), kLineMarkBookmark0 << 1);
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
  // The press reaches the window at ((3.5 - 1) x 10, 2 x 10) = (25, 20): the caret
  // stands on the line under y = 20 (the second, 15 pixels each) at the character
  // boundary nearest x = 25, less than half a character from it.
  const auto* window = dynamic_cast<const CEditCtrl*>(editor.GetWindow());
  ASSERT_NE(window, nullptr);
  const int caret = editor.GetCaret();
  EXPECT_EQ(editor.LineOfOffset(caret), 1);
  const Gdiplus::Point at = window->PosFromChar(caret);
  EXPECT_LE(at.Y, 20);
  EXPECT_GT(at.Y + (int)editor.GetLineHeight(), 20);
  const int before = window->PosFromChar(caret - 1).X, after = window->PosFromChar(caret + 1).X;
  EXPECT_LE(2 * std::abs(at.X - 25), after - at.X);
  EXPECT_LE(std::abs(at.X - 25), std::abs(before - 25));
  EXPECT_LE(std::abs(at.X - 25), std::abs(after - 25));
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
  CInstStreamCode* code = OpenOnAnErrorLine();
  ASSERT_NE(code, nullptr);
  CMultiLineEditor& editor = code->GetEditor();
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

// The schematic window as the X server shows it (every theme entry its own colour): the
// DSP code component at zoom 10 with its editor open over the code, a selection on the
// first line and the error line marked, against the picture stored when it last
// changed on purpose (QM_WRITE_EXPECTED=1 writes it anew). Over the text the fills
// behind the glyphs are compared, not the glyphs: their shapes differ between font builds.
TEST_F(CodeEditorX11, TheWindowShowingAComponentBeingEditedMatchesItsPicture) {
  if (!Ready()) return;
  CInstStreamCode* code = OpenOnAnErrorLine();
  ASSERT_NE(code, nullptr);
  const CPicture shown = Grab((Window)m_window->GetWindowId(), 500, 400);
  ASSERT_EQ(shown.pixels.size(), 500u * 400u);
  const std::string path = ExpectedPicturePath("code_component_editing.png");
  SetSchematicStyleHook(nullptr);
  if (std::getenv("QM_WRITE_EXPECTED")) {
    WritePicture(shown, path);
    return;
  }
  CPicture expected;
  ASSERT_TRUE(ReadPicture(path, expected)) << path;
  ASSERT_EQ(expected.width, 500);
  ASSERT_EQ(expected.height, 400);
  // The text lies inside the editor's window: there the fills behind the glyphs count.
  const Gdiplus::Rect text = code->GetTextRect(CPointF{4, 6}, 10, CPointF{0, 0});
  int far = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 500; ++x) {
      const bool inText = x >= text.X && y >= text.Y && x < text.X + text.Width && y < text.Y + text.Height;
      if (inText)
        far += !Near(FillAround(shown, x, y), FillAround(expected, x, y), 16);
      else
        far += !Near(shown.At(x, y), expected.At(x, y), 16);
    }
  // The blinking caret may stand or not.
  EXPECT_LE(far, 60);
}

}  // namespace
