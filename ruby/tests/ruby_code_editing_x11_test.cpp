// The Ruby component in a schematic window on a virtual X display of the test's own:
// a click into its code opens the editor over the code area with the caret on the
// clicked line, typing re-runs the code and the end of the edit is one undoable
// change; a right click into the output pane copies its text, which another X client
// reads back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drawing/DrawingHooks.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/actions/SchematicActions.h"
#include "engine/EngineHooks.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CRedrawRequests.h"
#include "engine/root/CSynth.h"
#include "platform/CEditCtrl.h"
#include "platform/keyboard.h"
#include "ruby/tests/RubyComponentKit.h"
#include "window/CSchematicWnd.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/X11HostKit.h"
#include "window/tests/SchematicWindowKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace qm::test;

CStyleValue NumberedStyle(int entry) { return {0xFF000000u | (uint32_t)entry * 0x010307u, 1}; }
// The keyword's text (598 + 3) and fill (618 + 3) in colours far from every other entry.
CStyleValue KeywordStyle(int entry) {
  if (entry == 598 + 3) return {0xFFE02020u, 1};
  if (entry == 618 + 3) return {0xFF2030A0u, 1};
  return NumberedStyle(entry);
}

class RecordingHistory : public IActionHistory {
 public:
  bool AddGroup(CActionList& group) override {
    ApplyActionGroup(group, 0);
    groups.push_back(std::move(group));
    return true;
  }
  void UndoLast() { ApplyActionGroup(groups.back(), 1); }
  std::vector<CActionList> groups;
};

class RubyEditingOnDisplay : public SchematicWindowTest {
 protected:
  void SetUp() override {
    SchematicWindowTest::SetUp();
    if (!Ready()) return;
    // The engine asks the schematic window for its visibility and redraws.
    m_bench = std::make_unique<RubyBench>();
    m_bench->module->m_zoom = 8;
    m_window = std::make_unique<CSchematicWnd>();
    m_window->BindEngine(m_bench->engine.get());
    ASSERT_TRUE(m_window->Create(600, 400));
    m_window->AttachToHost(m_host);
    m_window->SetActionHistory(&m_history);
    Pump();
  }
  void TearDown() override {
    if (m_window) {
      m_window->SetActionHistory(nullptr);
      m_window->UnbindEngine();
    }
    // The components go first: an editor still open closes its window, a child of
    // the schematic window, while that is still there.
    m_bench.reset();
    if (m_window) m_window->Destroy();
    m_window.reset();
    ResetKeyStates();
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
    Pump();
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), False, CurrentTime);
    Pump();
  }
  int Send(int kind, float x, float y) {
    CGuiMouseEvent event(kind, x, y, 8);
    m_ruby->OnMouse(event);
    Pump();
    return event.taken;
  }

  std::unique_ptr<RubyBench> m_bench;
  std::unique_ptr<CSchematicWnd> m_window;
  RecordingHistory m_history;
  CInstRubyEdit* m_ruby = nullptr;
};

TEST_F(RubyEditingOnDisplay, AClickOpensTheEditorOnTheClickedLineAndAnEditIsUndoable) {
  if (!Ready()) return;
  m_ruby = m_bench->AddRuby(2, 3);
  m_ruby->SetCode("@v = 1\r\n@w = 2\r\n@x = 3");
  // The third line: 12-pixel lines at zoom 8, 26 pixels below the code's top.
  EXPECT_EQ(Send(CGuiMouseEvent::LeftDown, 2 + 1 + 1.5f, 3 + 3.25f), 1);
  CMultiLineEditor& editor = m_ruby->GetEditor();
  ASSERT_TRUE(editor.HasWindow());
  EXPECT_EQ(editor.LineOfOffset(editor.GetCaret()), 2);
  // The window lies over the code area, a pixel inside it on every side.
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  XGetGeometry(m_x, (Window)editor.GetWindow()->GetWindowId(), &root, &x, &y, &w, &h, &border, &depth);
  const float pane = m_ruby->GetOutputPaneHeight();
  EXPECT_EQ(x, 3 * 8 + 1);
  EXPECT_EQ(y, 3 * 8 + 1);
  EXPECT_EQ((int)w, 40 * 8 - 2);
  EXPECT_EQ((int)h, (int)std::lround((25 - pane) * 8) - 2);

  // Typing at the end re-runs the code; the end of the edit is one undoable change.
  ASSERT_TRUE(FocusArrives((Window)editor.GetWindow()->GetWindowId(), [&] { Pump(); }));
  editor.SetSelection(editor.GetText().GetLength(), editor.GetText().GetLength());
  Tap(XK_9);
  EXPECT_EQ(ScriptText(m_ruby, "@x"), CString("39"));
  editor.ReleaseFocus();
  Pump();
  EXPECT_FALSE(editor.HasWindow());
  ASSERT_EQ(m_history.groups.size(), 1u);
  m_history.UndoLast();
  EXPECT_EQ(m_ruby->GetCodeState().text, CString("@v = 1\r\n@w = 2\r\n@x = 3"));
  EXPECT_EQ(ScriptText(m_ruby, "@x"), CString("3"));
}

// A component deleted while its code is being edited closes the editor's window
// at once and records nothing: the window must not outlive the schematic window it
// lies in while the component waits for its script object to go.
TEST_F(RubyEditingOnDisplay, DeletingTheComponentWhileEditingClosesTheEditor) {
  if (!Ready()) return;
  m_ruby = m_bench->AddRuby(2, 3);
  m_ruby->SetCode("@v = 1");
  EXPECT_EQ(Send(CGuiMouseEvent::LeftDown, 2 + 1 + 1.5f, 3 + 1), 1);
  CMultiLineEditor& editor = m_ruby->GetEditor();
  ASSERT_TRUE(editor.HasWindow());
  const Window id = (Window)editor.GetWindow()->GetWindowId();
  ASSERT_TRUE(FocusArrives(id, [&] { Pump(); }));
  editor.SetSelection(editor.GetText().GetLength(), editor.GetText().GetLength());
  Tap(XK_9);
  m_bench->module->GetContents()->RemoveComponent(m_ruby);
  DeleteComponent(m_ruby);
  ASSERT_TRUE(m_ruby->IsRetired());
  Pump();
  EXPECT_FALSE(editor.HasWindow());
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  XQueryTree(m_x, (Window)m_window->GetWindowId(), &root, &parent, &children, &count);
  const bool stillThere = std::find(children, children + count, id) != children + count;
  if (children) XFree(children);
  EXPECT_FALSE(stillThere);
  EXPECT_TRUE(m_history.groups.empty());
  m_ruby = nullptr;
}

TEST_F(RubyEditingOnDisplay, ARightClickCopiesTheOutputPaneForAnotherClient) {
  if (!Ready()) return;
  m_ruby = m_bench->AddRuby(2, 3);
  m_ruby->SetCode("watch 'level', 7\nraise 'broken here'");
  const std::string error = m_ruby->GetErrorText().str();
  ASSERT_FALSE(error.empty());
  // The pane: the lower 5.5 units of the body, left of the switch.
  EXPECT_EQ(Send(CGuiMouseEvent::RightDown, 10, 3 + 25 - 2), 1);
  const Window requestor = XCreateSimpleWindow(m_x, DefaultRootWindow(m_x), 0, 0, 1, 1, 0, 0, 0);
  // The error text alone stands for the pane while it stands.
  EXPECT_EQ(ReadClipboardText(m_x, requestor, [&] { m_window->DispatchEvents(); }), error);

  // An empty pane copies nothing, and the click is still taken.
  m_ruby->SetCode("");
  m_ruby->ClearErrors();
  ASSERT_TRUE(m_ruby->GetOutputPaneText().IsEmpty()) << m_ruby->GetOutputPaneText().str();
  EXPECT_EQ(Send(CGuiMouseEvent::RightDown, 10, 3 + 25 - 2), 1);
  EXPECT_EQ(ReadClipboardText(m_x, requestor, [&] { m_window->DispatchEvents(); }), error);
}

// An error line that changes while the editor is open scrolls the editor to it, and
// the body's code view and code state follow; the error's end redraws the strips
// around the editor that showed the error when it opened.
TEST_F(RubyEditingOnDisplay, AnErrorLineScrollsTheOpenEditorAndItsEndRedrawsTheStrips) {
  if (!Ready()) return;
  m_ruby = m_bench->AddRuby(2, 3);
  const auto codeFailingAt = [](int line) {
    CString code;
    for (int i = 0; i < 40; ++i) code += i == line ? "raise 'here'\n" : "@v = 1\n";
    return code;
  };
  CSynth& engine = *m_bench->engine;
  m_ruby->SetCode(codeFailingAt(30));
  m_ruby->RefreshEditor();
  ASSERT_EQ(m_ruby->GetErrorLine(), 30);
  EXPECT_EQ(Send(CGuiMouseEvent::LeftDown, 2 + 1 + 1.5f, 3 + 1), 1);
  CMultiLineEditor& editor = m_ruby->GetEditor();
  ASSERT_TRUE(editor.HasWindow());
  EXPECT_TRUE(m_ruby->IsEditorRedrawRequested());
  const auto* window = dynamic_cast<const CEditCtrl*>(editor.GetWindow());
  ASSERT_NE(window, nullptr);

  m_ruby->SetCode(codeFailingAt(10));
  m_ruby->RefreshEditor();
  ASSERT_EQ(m_ruby->GetErrorLine(), 10);
  EXPECT_EQ(editor.GetFirstVisibleLine(), 10);
  EXPECT_EQ(window->GetFirstVisibleLine(), 10);
  EXPECT_EQ(m_ruby->GetCodeState().firstVisibleLine, 10);
  EXPECT_EQ(m_ruby->GetCodeView().GetFirstVisibleLine(), 10);
  // The error still stands: the request waits for its end.
  EXPECT_TRUE(m_ruby->IsEditorRedrawRequested());

  m_ruby->SetCode(codeFailingAt(-1));
  engine.GetRedrawRequests().TakeAll();
  m_ruby->RefreshEditor();
  ASSERT_TRUE(m_ruby->GetErrorText().IsEmpty());
  EXPECT_FALSE(m_ruby->IsEditorRedrawRequested());
  EXPECT_EQ(window->GetFirstVisibleLine(), 0);
  const CRedrawRequests::Pending pending = engine.GetRedrawRequests().TakeAll();
  EXPECT_EQ(pending.items.count(m_ruby), 0u) << "the strips, not the whole component";
  const float w = m_ruby->GetWidth(), h = m_ruby->GetHeight();
  const CRectF strips[] = {{-1, -1, w + 4, 1}, {-1, -1, 2, h + 2}, {w + 1, -1, 2, h + 2}};
  const auto found = pending.areas.find(m_ruby);
  ASSERT_NE(found, pending.areas.end());
  for (const CRectF& strip : strips) {
    const bool covered = std::any_of(found->second.begin(), found->second.end(), [&](const CRectF& a) {
      return a.x <= strip.x && a.y <= strip.y && a.x + a.w >= strip.x + strip.w && a.y + a.h >= strip.y + strip.h;
    });
    EXPECT_TRUE(covered) << strip.x << "," << strip.y << " " << strip.w << "x" << strip.h;
  }
}

TEST_F(RubyEditingOnDisplay, TheInPlaceEditorShowsTheScriptsColours) {
  if (!Ready()) return;
  SetSchematicStyleHook(&NumberedStyle);
  m_ruby = m_bench->AddRuby(2, 3);
  m_ruby->SetCode(
      "def parse(t, f)\r\n"
      "  t.each_line { |l| f.newLine; f.addSection(0, 2, :keyword); f.endLine(l.chomp.length) }\r\n"
      "end");
  EXPECT_EQ(Send(CGuiMouseEvent::LeftDown, 2 + 30, 3 + 5), 1);
  CMultiLineEditor& editor = m_ruby->GetEditor();
  ASSERT_TRUE(editor.HasWindow());
  ASSERT_TRUE(FocusArrives((Window)editor.GetWindow()->GetWindowId(), [&] { Pump(); }));
  Pump();
  const Window id = (Window)editor.GetWindow()->GetWindowId();
  // 12-pixel rows at zoom 8: the first three characters of each line on the keyword's
  // fill (style 618 + 3), the rest of the line without it.
  const uint32_t keyword = NumberedStyle(618 + 3).colour;
  for (int row = 0; row < 2; ++row) {
    bool found = false;
    for (int x = 0; x < 40 && !found; ++x) found = PixelOf(id, x, 12 * row + 6) == keyword;
    EXPECT_TRUE(found) << row;
    EXPECT_NE(PixelOf(id, 200, 12 * row + 6), keyword) << row;
  }
  SetSchematicStyleHook(nullptr);
}

// The in-place editor over a component with two lines of code as the X server shows
// the schematic window: the editor's rectangle at the code area's pixel bounds for zoom
// 8 (its fill inside, none of it just outside), and on each line the keyword's cells
// (the script's section 0-2) filled in style 618 + 3 with glyph pixels that are blends
// of that fill and the keyword's text colour 598 + 3 alone, while the plain characters
// after them are drawn in another colour.
TEST_F(RubyEditingOnDisplay, TheEditorOverTwoLinesOfColouredCodeAsShown) {
  if (!Ready()) return;
  SetSchematicStyleHook(&KeywordStyle);
  m_ruby = m_bench->AddRuby(2, 3);
  m_ruby->SetCode(
      "def parse(t, f); t.each_line { |l| f.newLine; f.addSection(0, 2, :keyword); f.endLine(l.chomp.length) }; end\r\n"
      "@x = 1");
  EXPECT_EQ(Send(CGuiMouseEvent::LeftDown, 2 + 30, 3 + 5), 1);
  CMultiLineEditor& editor = m_ruby->GetEditor();
  ASSERT_TRUE(editor.HasWindow());
  ASSERT_EQ(editor.GetLineCount(), 2);
  ASSERT_TRUE(FocusArrives((Window)editor.GetWindow()->GetWindowId(), [&] { Pump(); }));
  editor.SetSelection(editor.GetText().GetLength(), editor.GetText().GetLength());
  Pump();
  const int width = 600, height = 400;
  XImage* image = XGetImage(m_x, (Window)m_window->GetWindowId(), 0, 0, width, height, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  auto at = [&](int x, int y) { return 0xFF000000u | (uint32_t)(XGetPixel(image, x, y) & 0xFFFFFF); };
  // The code area of a component at (2, 3), 40 by 25 units: from (3, 3) units, one pixel
  // inside on every side, above the output pane.
  const int left = 3 * 8 + 1, top = 3 * 8 + 1, right = left + 40 * 8 - 2;
  const int bottom = top + (int)std::lround((25 - m_ruby->GetOutputPaneHeight()) * 8) - 2;
  const uint32_t fill = NumberedStyle(566 + 16).colour;
  const int midY = (top + bottom) / 2, midX = (left + right) / 2;
  struct Edge {
    int x, y;
    bool inside;
  } edges[] = {{left, midY, true},      {left - 1, midY, false}, {right - 1, midY, true}, {right, midY, false},
               {midX, bottom - 1, true}, {midX, bottom, false}};
  for (const Edge& e : edges) EXPECT_EQ(at(e.x, e.y) == fill, e.inside) << e.x << "," << e.y;
  // Each line: the run of the keyword's fill, and the glyph pixels over it.
  const uint32_t keywordFill = KeywordStyle(618 + 3).colour, keywordText = KeywordStyle(598 + 3).colour;
  auto channel = [](uint32_t c, int i) { return (double)(c >> (8 * i) & 0xFF); };
  // How far along fill -> text a pixel lies, and how far off that line.
  auto blend = [&](uint32_t pixel, uint32_t from, uint32_t to, double& off) {
    double dot = 0, length = 0;
    for (int i = 0; i < 3; ++i) {
      dot += (channel(pixel, i) - channel(from, i)) * (channel(to, i) - channel(from, i));
      length += (channel(to, i) - channel(from, i)) * (channel(to, i) - channel(from, i));
    }
    const double a = length > 0 ? dot / length : 0;
    off = 0;
    for (int i = 0; i < 3; ++i)
      off = std::max(off, std::fabs(channel(pixel, i) - channel(from, i) - a * (channel(to, i) - channel(from, i))));
    return a;
  };
  // The lines' rows: where the keyword's fill shows near the left edge, both lines
  // one after the other.
  int firstRow = -1, lastRow = -1;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < left + 30; ++x)
      if (at(x, y) == keywordFill) {
        if (firstRow < 0) firstRow = y;
        lastRow = y;
        break;
      }
  ASSERT_GE(firstRow, 0);
  const int lineHeight = (lastRow + 1 - firstRow) / 2;
  EXPECT_NEAR(lineHeight, editor.GetLineHeight(), 1.0);
  const std::pair<int, int> bands[2] = {{firstRow, firstRow + lineHeight}, {firstRow + lineHeight, lastRow + 1}};
  for (int row = 0; row < 2; ++row) {
    const auto [y0, y1] = bands[row];
    int first = -1, last = -1;
    for (int y = y0; y < y1; ++y)
      for (int x = left; x < right; ++x)
        if (at(x, y) == keywordFill) {
          if (first < 0 || x < first) first = x;
          last = std::max(last, x);
        }
    EXPECT_LT(first, left + 8) << row;
    int strong = 0, otherColour = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = first; x <= last; ++x) {
        double off = 0;
        const double a = blend(at(x, y), keywordFill, keywordText, off);
        otherColour += off > 24;
        strong += a > 0.5 && off <= 24;
      }
    EXPECT_EQ(otherColour, 0) << "row " << row;
    EXPECT_GT(strong, 4) << "the keyword's glyphs, row " << row;
    // The characters after it: drawn, and not in the keyword's colour.
    std::map<uint32_t, int> counts;
    for (int y = y0; y < y1; ++y)
      for (int x = last + 1; x < std::min(right, last + 40); ++x) ++counts[at(x, y)];
    const uint32_t back =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    int glyphs = 0, keywordAfter = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = last + 1; x < std::min(right, last + 40); ++x) {
        if (at(x, y) == back) continue;
        ++glyphs;
        double off = 0;
        if (blend(at(x, y), back, keywordText, off) > 0.5 && off <= 8) ++keywordAfter;
      }
    EXPECT_GT(glyphs, 10) << row;
    EXPECT_EQ(keywordAfter, 0) << row;
  }
  XDestroyImage(image);
  SetSchematicStyleHook(nullptr);
}

}  // namespace
