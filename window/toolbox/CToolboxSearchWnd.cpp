// The toolbox's search box and kind filter buttons.
#include "window/toolbox/CToolboxSearchWnd.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>

#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "editor/core/CMeasuringGraphics.h"
#include "editor/EditorHooks.h"
#include "platform/window_messages.h"
#include "window/GuiFonts.h"

namespace {
// Carries what the user types and clicks into the toolbox's filter and has the toolbox apply it.
// Text goes to searchText; a press on the button window is hit-tested, flips one button, and
// rebuilds kindMask or selectedTags from the checked buttons before ApplyFilter runs. The kind
// buttons have fixed places, while the tag buttons exist only once Refresh has made them, and it
// has to run again when the entries' tags or the window's size change.
constexpr float kButtonWidth = 22, kButtonHeight = 18, kButtonGap = 3;
// Same order as m_buttons and kKinds: one index picks the letter, the button and the kind bit, so
// reorder the three together.
constexpr const char* kButtonTexts[] = {"P", "M", "F"};
enum : int { kButtonFont = 26, kTagFont = 23 };
constexpr float kTagTextSize = 9, kTagCorner = 10;
}  // namespace

void CToolboxSearchWnd::Clear() {
  // SetWindowText can lead to OnTextChanged, which returns at once while the flag is up; that is
  // why the search text is emptied by hand below.
  m_clearing = true;
  SetWindowText(std::string());
  m_clearing = false;
  if (m_toolbox) m_toolbox->GetFilter().searchText.Empty();
  Invalidate();
}

void CToolboxSearchWnd::Focus() {
  Show(true);
  // Asked before SetFocus, since afterwards the answer would no longer tell whether the user was
  // already typing here.
  if (!HasFocus()) SetSel(0, -1);
  SetFocus();
  Invalidate();
}

void CToolboxSearchWnd::OnTextChanged() {
  if (m_clearing || !m_toolbox) return;
  m_toolbox->GetFilter().searchText = CString(GetWindowText().c_str());
  m_toolbox->ApplyFilter(true);
}

// The left edges come to 3, 2 * 3 + 22 = 28 and 3 * 3 + 2 * 22 = 53, so the last button ends at
// 75.
CToolboxFilterWnd::CToolboxFilterWnd(CToolbox* toolbox)
    : m_toolbox(toolbox),
      m_buttons{CToolboxFilterBtn(CRectF{kButtonGap, kButtonGap, kButtonWidth, kButtonHeight}),
                CToolboxFilterBtn(CRectF{2 * kButtonGap + kButtonWidth, kButtonGap, kButtonWidth, kButtonHeight}),
                CToolboxFilterBtn(CRectF{3 * kButtonGap + 2 * kButtonWidth, kButtonGap, kButtonWidth, kButtonHeight})} {}

// Unchecks the buttons but leaves kindMask and selectedTags alone and ranks nothing; unless the
// caller empties the filter too, the next Refresh checks the selected tags again.
void CToolboxFilterWnd::ClearButtons(bool repaint) {
  for (CToolboxFilterBtn& button : m_buttons) button.SetChecked(false);
  for (const auto& tag : m_tags) tag->SetChecked(false);
  if (repaint) RebuildAndRedraw();
}

void CToolboxFilterWnd::ToggleButton(int index) {
  if (index < 0 || index >= (int)m_buttons.size()) return;
  CToolboxFilterBtn& button = m_buttons[(size_t)index];
  button.SetChecked(!button.IsChecked());
  if (m_toolbox) {
    int mask = 0;
    for (size_t i = 0; i < m_buttons.size(); ++i)
      if (m_buttons[i].IsChecked()) mask |= kKinds[i];
    m_toolbox->GetFilter().kindMask = mask;
    m_toolbox->ApplyFilter(true);
  }
  RebuildAndRedraw();
}

void CToolboxFilterWnd::Refresh() {
  // Destroys the old buttons: pointers taken from GetTagButtons earlier are dead after this.
  m_tags.clear();
  if (m_toolbox) {
    std::set<CString> tags;
    for (const auto& item : m_toolbox->GetItems())
      for (const CString& tag : item->GetTags())
        if (!tag.IsEmpty()) tags.insert(tag);
    const std::vector<CString>& selected = m_toolbox->GetFilter().selectedTags;
    for (const CString& tag : tags) {
      m_tags.push_back(std::make_unique<CToolboxTagBtn>(tag));
      m_tags.back()->SetChecked(std::find(selected.begin(), selected.end(), tag) != selected.end());
    }
  }
  LayoutTags();
  RebuildAndRedraw();
}

void CToolboxFilterWnd::LayoutTags() {
  const Gdiplus::Rect inner = GetInnerRect();
  CMeasuringGraphics measure;
  std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kTagFont, kTagTextSize));
  float x = 4 * kButtonGap + 3 * kButtonWidth, y = kButtonGap;
  for (const auto& button : m_tags) {
    const float text = measure.Get() && font ? MeasureText(measure.Get(), button->GetTag(), font.get(), 0).Width : 30;
    const float w = std::ceil(text) + 8;
    // The first test keeps a tag wider than the window on the row it starts; without it that row
    // would be left empty.
    if (x > kButtonGap && x + w > (float)inner.Width) {  // the next row
      x = kButtonGap;
      y += kButtonHeight + kButtonGap;
    }
    button->SetRect(CRectF{x, y, w, kButtonHeight});
    // A button cut by the lower edge is hidden too: the first row needs a height of 21, the second
    // 42. Hidden buttons keep their checked state and still count in ToggleTag.
    button->SetVisible(y + kButtonHeight <= (float)inner.Height);
    x += w + kButtonGap;
  }
}

void CToolboxFilterWnd::ToggleTag(int index) {
  if (index < 0 || index >= (int)m_tags.size()) return;
  CToolboxTagBtn& button = *m_tags[(size_t)index];
  button.SetChecked(!button.IsChecked());
  if (m_toolbox) {
    std::vector<CString>& selected = m_toolbox->GetFilter().selectedTags;
    // Refilled in button order, which is sorted order, not in the order of the clicks: Drums, then
    // Bass gives Bass, Drums.
    selected.clear();
    for (const auto& tag : m_tags)
      if (tag->IsChecked()) selected.push_back(tag->GetTag());
    m_toolbox->ApplyFilter(true);
  }
  RebuildAndRedraw();
}

int CToolboxFilterWnd::TagAt(const Gdiplus::PointF& p) const {
  for (size_t i = 0; i < m_tags.size(); ++i) {
    const CRectF r = m_tags[i]->GetRect();
    // Hidden buttons still have a rectangle, so visibility is tested as well. The right and lower
    // edges lie outside.
    if (m_tags[i]->IsVisible() && p.X >= r.x && p.X < r.x + r.w && p.Y >= r.y && p.Y < r.y + r.h) return (int)i;
  }
  return -1;
}

int CToolboxFilterWnd::ButtonAt(const Gdiplus::PointF& p) const {
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    const CRectF r = m_buttons[i].GetRect();
    if (p.X >= r.x && p.X < r.x + r.w && p.Y >= r.y && p.Y < r.y + r.h) return (int)i;
  }
  return -1;
}

void CToolboxFilterWnd::OnHoverMove(const Gdiplus::PointF& point, UINT) {
  const int hovered = ButtonAt(point), tag = TagAt(point);
  bool changed = false;
  // SetHover runs for each button even after one has changed, so the button left behind loses its
  // mark as the new one gains it; a hit of -1 clears them.
  for (size_t i = 0; i < m_buttons.size(); ++i) changed |= m_buttons[i].SetHover((int)i == hovered);
  for (size_t i = 0; i < m_tags.size(); ++i) changed |= m_tags[i]->SetHover((int)i == tag);
  if (changed) RebuildAndRedraw();
}

LRESULT CToolboxFilterWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    const Gdiplus::Rect inner = GetInnerRect();
    // Button rectangles count from the inner rectangle's corner, so the message's point is shifted
    // to match.
    const Gdiplus::PointF p{(float)(PointParamX(lParam) - inner.X), (float)(PointParamY(lParam) - inner.Y)};
    if (const int tag = TagAt(p); tag >= 0)
      ToggleTag(tag);
    else
      ToggleButton(ButtonAt(p));
    return 0;
  }
  return CGraphicsControlWnd::WindowProc(message, wParam, lParam);
}

void CToolboxFilterWnd::DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect&) {
  if (!graphics) return;
  graphics->Clear(GetUiColour("ColorToolboxFilterBackground"));
  std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kButtonFont, 9));
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    const CToolboxFilterBtn& b = m_buttons[i];
    // The state is part of the colour's name: checked and hovered gives
    // ColorToolboxFilterBtnTypeSelHovBackground.
    const char* state = b.IsChecked() ? (b.IsHover() ? "SelHov" : "Sel") : (b.IsHover() ? "Hov" : "");
    const std::string prefix = "ColorToolboxFilterBtnType";
    const CRectF r = b.GetRect();
    const Gdiplus::RectF box{r.x, r.y, r.w, r.h};
    Gdiplus::SolidBrush fill(GetUiColour((prefix + state + "Background").c_str()));
    graphics->FillRectangle(&fill, box);
    Gdiplus::Pen border(GetUiColour((prefix + state + "Border").c_str()), 1.0f);
    graphics->DrawRectangle(&border, box);
    DrawTextInRect(graphics, box, kButtonTexts[i], font.get(), GetUiColour("ColorToolboxItemText"), 1, 1, false);
  }
  std::unique_ptr<Gdiplus::Font> tagFont(GetGuiFont(kTagFont, kTagTextSize));
  for (const auto& tag : m_tags) {
    if (!tag->IsVisible()) continue;
    const char* state = tag->IsChecked() ? (tag->IsHover() ? "SelHov" : "Sel") : (tag->IsHover() ? "Hov" : "");
    const std::string prefix = std::string("ColorToolboxItem") + state + "Tag";
    const CRectF r = tag->GetRect();
    const Gdiplus::RectF box{r.x, r.y, r.w, r.h};
    Gdiplus::SolidBrush fill(GetUiColour((prefix + "Background").c_str()));
    Gdiplus::Pen border(GetUiColour((prefix + "Border").c_str()), 1.0f);
    FillRoundRect(graphics, &fill, box, kTagCorner, kTagCorner, kTagCorner, kTagCorner);
    DrawRoundRect(graphics, &border, box, kTagCorner, kTagCorner, kTagCorner, kTagCorner);
    DrawTextInRect(graphics, box, tag->GetTag(), tagFont.get(), GetUiColour((prefix + "Text").c_str()), 1, 1, false);
  }
}
