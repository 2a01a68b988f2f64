// The connector editor's buttons: the command column, the type buttons in their grouped
// order with the separators, and the texts the buttons show and hand on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "catalogue/ConnectorTypes.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/panels/ConnectorEditorButtons.h"
#include "editor/panels/ConnectorEditorLayout.h"

namespace {

// One type button cut down to what the tables compare: its connector type and the top left corner
// of its rectangle. The defaulted operator== lets whole vectors be compared at once, so a missing,
// extra or misplaced button fails the same check.
struct Placed {
  int type;
  float x, y;
  friend bool operator==(const Placed&, const Placed&) = default;
};

// Leaves out the command buttons and keeps the layout's own order, so a comparison checks the
// sequence of the type buttons as well as their places.
std::vector<Placed> TypeButtons(const CConnectorEditorLayout& layout) {
  std::vector<Placed> placed;
  for (const CConnectorEditorButtonSpec& b : layout.buttons)
    if (b.kind == kConnectorTypeButton) placed.push_back({b.connectorType, b.rect.x, b.rect.y});
  return placed;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of
// Placed. Without it a failed comparison would show the raw bytes of each entry.
void PrintTo(const Placed& p, std::ostream* os) { *os << p.type << "@(" << p.x << "," << p.y << ")"; }

TEST(ConnectorEditorLayout, TypeButtonsFollowTheGroupedOrderWithSeparators) {
  // At size 16 a button is 22 wide and the next starts 23 further on: x is 3, 26, 49, and a plain
  // wrap goes from y 3 to 26. At a group boundary the line lies 3 below the buttons and the next
  // row 4 below the line: 3 + 22 + 3 = 28, then 32; after a second row 26 + 22 + 3 = 51, then 55.
  const struct {
    const char* name;
    std::vector<int> allowed;
    std::vector<Placed> buttons;
    std::vector<float> separators;
  } rows[] = {
      {"one row, no separator", {3, 2}, {{2, 3, 3}, {3, 26, 3}}, {}},
      {"a group boundary between them", {1, 9, 20}, {{20, 3, 3}, {9, 3, 32}, {1, 26, 32}}, {28}},
      // Three to a row; a boundary after a full row draws its line just below it.
      {"wrapping rows", {9, 15, 2, 3, 5}, {{9, 3, 3}, {15, 26, 3}, {2, 49, 3}, {3, 3, 26}, {5, 3, 55}}, {51}},
      {"a full row ends the group", {9, 15, 2, 5}, {{9, 3, 3}, {15, 26, 3}, {2, 49, 3}, {5, 3, 32}}, {28}},
      {"types outside the order get no button", {2, 999}, {{2, 3, 3}}, {28}},
  };
  for (const auto& row : rows) {
    // The order of row.allowed does not count: {3, 2} still gives type 2 before type 3.
    const CConnectorEditorLayout layout = BuildConnectorEditorLayout(false, false, row.allowed, 16);
    EXPECT_FALSE(layout.hasCommandColumn) << row.name;
    EXPECT_EQ(layout.typeAreaLeft, 3) << row.name;
    EXPECT_EQ(TypeButtons(layout), row.buttons) << row.name;
    EXPECT_EQ(layout.separators, row.separators) << row.name;
  }
}

TEST(ConnectorEditorLayout, CommandButtonsFillTheColumnAndMoveTheTypeArea) {
  const struct {
    bool edit, add;
    std::vector<int> kinds;
  } rows[] = {
      {true, false, {kConnectorRenameButton}},
      {false, true, {kConnectorAddButton, kConnectorRemoveButton, kConnectorMoveUpButton, kConnectorMoveDownButton}},
      {true, true,
       {kConnectorRenameButton, kConnectorAddButton, kConnectorRemoveButton, kConnectorMoveUpButton,
        kConnectorMoveDownButton}},
  };
  constexpr int s = 16;
  for (const auto& row : rows) {
    const CConnectorEditorLayout layout = BuildConnectorEditorLayout(row.edit, row.add, {2}, s);
    ASSERT_TRUE(layout.hasCommandColumn);
    // The single allowed type adds one button behind the commands, so buttons[i] can be compared
    // with kinds[i] and back() is the type button.
    ASSERT_EQ(layout.buttons.size(), row.kinds.size() + 1);
    for (size_t i = 0; i < row.kinds.size(); ++i) {
      EXPECT_EQ(layout.buttons[i].kind, row.kinds[i]);
      EXPECT_EQ(layout.buttons[i].rect.x, 3);
      EXPECT_EQ(layout.buttons[i].rect.y, 3 + (float)i * (s + 4)) << "one below the other";
      EXPECT_EQ(layout.buttons[i].rect.w, s);
    }
    EXPECT_EQ(layout.typeAreaLeft, 3 + s + 7);
    EXPECT_EQ(layout.buttons.back().rect.x, 3 + s + 7) << "the type buttons start after the column";
    // The lower of two ends counts. One command ends at 3 + 16 = 19, so the type button's 25 wins;
    // four commands end at 3 + 3 * 20 + 16 = 79 and five at 99.
    EXPECT_EQ(layout.bottom, std::max(3 + (float)(row.kinds.size() - 1) * (s + 4) + s, 3.0f + 22));
    EXPECT_EQ(layout.right, 3 + s + 7 + 22);
  }
}

TEST(ConnectorEditorLayout, ButtonsSayWhatTheyDo) {
  const struct {
    int kind;
    const char* command;
    const char* hover;
  } rows[] = {
      {kConnectorAddButton, "*Add", "Add connector"},
      {kConnectorRemoveButton, "*Delete", "Delete connector"},
      {kConnectorRenameButton, "*Name", "Rename connector"},
      {kConnectorMoveUpButton, "*MoveUp", "Move connector up"},
      {kConnectorMoveDownButton, "*MoveDn", "Move connector down"},
  };
  for (const auto& row : rows) {
    EXPECT_STREQ(GetConnectorEditorCommand(row.kind), row.command);
    const CConnectorEditorHoverText text = GetConnectorEditorHoverText(row.kind, 0);
    EXPECT_EQ(text.toolTip, CString(row.hover));
    EXPECT_EQ(text.status, CString(row.hover));
    EXPECT_TRUE(text.heading.IsEmpty());
  }
  const CConnectorEditorHoverText type = GetConnectorEditorHoverText(kConnectorTypeButton, CT_INT);
  EXPECT_EQ(type.toolTip, GetConnectorTypeName(CT_INT));
  EXPECT_EQ(type.heading, GetConnectorTypeName(CT_INT));
  EXPECT_EQ(type.status, CString("Change connector to \"") + GetConnectorTypeName(CT_INT) + "\"");
  EXPECT_STREQ(GetConnectorEditorCommand(kConnectorTypeButton), "");
}

// A type button's icon as its state fades it: the most opaque pixel's alpha and the
// largest difference between a pixel's colour channels (0: grey).
struct IconLook {
  int alpha = 0;
  int chroma = 0;
};

IconLook DrawTypeIcon(CGOIOModifierBtn& button) {
  // The bitmap has the size of the button's rectangle and starts fully transparent, so whatever
  // alpha is read back comes from the icon alone.
  Gdiplus::Bitmap bitmap(22, 22, Gdiplus::PixelFormat32bppARGB);
  Gdiplus::Graphics graphics(&bitmap);
  graphics.Clear(0);
  button.DrawIcon(&graphics);
  IconLook look;
  for (int y = 0; y < 22; ++y)
    for (int x = 0; x < 22; ++x) {
      Gdiplus::ARGB c = 0;
      bitmap.GetPixel(x, y, &c);
      const int a = (int)(c >> 24), r = (int)(c >> 16 & 0xFF), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
      look.alpha = std::max(look.alpha, a);
      // Faint edge pixels are left out, since their colour channels say little about the icon's
      // colour.
      if (a > 32) look.chroma = std::max(look.chroma, std::max({r, g, b}) - std::min({r, g, b}));
    }
  return look;
}

TEST(ConnectorEditorButtons, TypeIconsFadeByState) {
  StartupGdiplus();
  CGOIOModifierBtn button(CConnectorEditorButtonSpec{kConnectorTypeButton, CT_FLOAT, CRectF{0, 0, 22, 22}});
  CTypeIconFades fades;
  // Each fade is an opacity followed by a colour setting: the plain state is half opaque and grey,
  // the toggled one whole and coloured. With a toggled alpha of 255 the plain one may lie between
  // 124 and 130.
  fades.plain = {0.5f, 1};
  fades.toggled = {1, 0};
  button.SetIconFades(fades);
  const IconLook plain = DrawTypeIcon(button);
  button.SetChecked(true);
  const IconLook toggled = DrawTypeIcon(button);
  ASSERT_GT(toggled.alpha, 200) << "the symbol drawn whole";
  EXPECT_NEAR(plain.alpha, toggled.alpha / 2, 3) << "half as opaque";
  EXPECT_LE(plain.chroma, 2) << "all grey";
  EXPECT_EQ(button.GetIconFade().opacity, 1);
  button.SetChecked(false);
  button.SetPressed(true);
  EXPECT_EQ(button.GetIconFade().opacity, 1) << "pressed: its own fade (unset here)";
}

}  // namespace
