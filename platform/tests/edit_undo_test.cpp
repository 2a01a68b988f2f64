// The edit control's undo without a window: the system control's single step by
// default, and the history an owner switches on: typing runs as one step, the levels
// and the memory budget that bound it (edits kept as what changed, not whole texts),
// an edit that cannot be undone, and one change call per step taken.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/CEditCtrl.h"
#include "platform/keyboard.h"

namespace {

class CTypingEdit : public CEditCtrl {
 public:
  void Type(const std::string& text) {
    for (char c : text) WindowProc(WM_CHAR, (WPARAM)(unsigned char)c, 0);
  }
  int changes = 0;

 protected:
  void OnTextChanged() override { ++changes; }
};

// Bigger than half the history's budget.
const std::string kBig(5u << 20, 'a');

std::string BigWith(size_t at, char c) {
  std::string text = kBig;
  text[at] = c;
  return text;
}

TEST(EditUndo, HistoriesByLevelsAndBudget) {
  struct Row {
    const char* name;
    int levels;
    std::function<void(CTypingEdit&)> edit;
    int undos, redos;
    std::string text;
    int steps;  // undos and redos that did something
  } rows[] = {
      {"one level: a second undo takes the first back, no redo", 1,
       [](CTypingEdit& e) {
         e.SetWindowText("abc");
         e.SetSel(3, 3);
         e.Type("de");
       },
       2, 1, "abcde", 2},
      {"a typing run is one step, a moved caret ends it", 10,
       [](CTypingEdit& e) {
         e.Type("ab");
         e.SetSel(0, 0);
         e.Type("cd");
       },
       1, 0, "ab", 1},
      {"the levels keep the newest edits", 3,
       [](CTypingEdit& e) {
         for (const char* step : {"1", "2", "3", "4", "5"}) e.ReplaceSel(step);
       },
       5, 0, "12", 3},
      {"redo goes as far as undo went", 3,
       [](CTypingEdit& e) {
         for (const char* step : {"1", "2", "3", "4", "5"}) e.ReplaceSel(step);
       },
       5, 5, "12345", 6},
      {"past the budget the oldest edits go", 100,
       [](CTypingEdit& e) {
         e.ReplaceSel(kBig);
         e.ReplaceSel(std::string(kBig.size(), 'b'));
         e.ReplaceSel("x");
       },
       3, 0, kBig, 2},
      {"a whole text given anew costs what changed", 100,
       [](CTypingEdit& e) {
         e.SetWindowText(kBig);
         for (size_t at : {10u, 20u, 30u}) e.ReplaceRange(0, (int)kBig.size(), BigWith(at, 'b'), 0, 0);
       },
       3, 0, kBig, 3},
      {"an edit that cannot be undone empties the history", 10,
       [](CTypingEdit& e) {
         e.ReplaceSel("a");
         e.ReplaceSel("b", false);
       },
       1, 1, "ab", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CTypingEdit edit;
    edit.SetUndoLevels(row.levels);
    row.edit(edit);
    edit.changes = 0;
    for (int i = 0; i < row.undos; ++i) edit.Undo();
    for (int i = 0; i < row.redos; ++i) edit.Redo();
    const std::string text = edit.GetWindowText();
    EXPECT_TRUE(text == row.text) << "text of " << text.size() << " bytes starting \"" << text.substr(0, 16) << "\"";
    EXPECT_EQ(edit.changes, row.steps);
  }
}

}  // namespace
