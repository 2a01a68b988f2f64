// The toolbox's search box and kind filter buttons.
#include "editor/toolbox/CToolboxSearchWnd.h"

#include <memory>

#include "drawing/DrawText.h"
#include "editor/EditorHooks.h"
#include "platform/window_messages.h"
#include "window/GuiFonts.h"

namespace {
// Turns typing and button clicks into filter settings: each writes into the object from the
// toolbox's GetFilter and then calls ApplyFilter. Clear also empties the filter's text but does
// not apply it. The button window keeps checked and hover states in m_buttons, which mouse input
// changes and DrawBackground turns into colours.
constexpr float kButtonWidth = 22, kButtonHeight = 18, kButtonGap = 3;
constexpr const char* kButtonTexts[] = {"P", "M", "F"};
enum : int { kButtonFont = 26 };
}  // namespace

void CToolboxSearchWnd::Clear() {
  // While this is set OnTextChanged returns early, so a change notice from SetWindowText does not
  // run the filter.
  m_clearing = true;
  SetWindowText(std::string());
  m_clearing = false;
  if (m_toolbox) m_toolbox->GetFilter().searchText.Empty();
  Invalidate();
}

void CToolboxSearchWnd::Focus() {
  Show(true);
  // Selects the whole text only when focus arrives from elsewhere; a call while the user is typing
  // keeps the caret and selection.
  if (!HasFocus()) SetSel(0, -1);
  SetFocus();
  Invalidate();
}

void CToolboxSearchWnd::OnTextChanged() {
  if (m_clearing || !m_toolbox) return;
  m_toolbox->GetFilter().searchText = CString(GetWindowText().c_str());
  m_toolbox->ApplyFilter(true);
}

// The left edges come out at 3, 28 and 53: each button adds its width of 22 and a gap of 3.
CToolboxFilterWnd::CToolboxFilterWnd(CToolbox* toolbox)
    : m_toolbox(toolbox),
      m_buttons{CToolboxFilterBtn(CRectF{kButtonGap, kButtonGap, kButtonWidth, kButtonHeight}),
                CToolboxFilterBtn(CRectF{2 * kButtonGap + kButtonWidth, kButtonGap, kButtonWidth, kButtonHeight}),
                CToolboxFilterBtn(CRectF{3 * kButtonGap + 2 * kButtonWidth, kButtonGap, kButtonWidth, kButtonHeight})} {}

// Changes the buttons only; the filter's kindMask is left as it is.
void CToolboxFilterWnd::ClearButtons(bool repaint) {
  for (CToolboxFilterBtn& button : m_buttons) button.SetChecked(false);
  if (repaint) RebuildAndRedraw();
}

void CToolboxFilterWnd::ToggleButton(int index) {
  // ButtonAt answers -1 for a click beside the buttons, which ends here.
  if (index < 0 || index >= (int)m_buttons.size()) return;
  CToolboxFilterBtn& button = m_buttons[(size_t)index];
  button.SetChecked(!button.IsChecked());
  if (m_toolbox) {
    // The mask is rebuilt from all buttons, so several kinds combine and none checked gives 0.
    // kKinds must keep the order of m_buttons.
    int mask = 0;
    for (size_t i = 0; i < m_buttons.size(); ++i)
      if (m_buttons[i].IsChecked()) mask |= kKinds[i];
    m_toolbox->GetFilter().kindMask = mask;
    m_toolbox->ApplyFilter(true);
  }
  RebuildAndRedraw();
}

int CToolboxFilterWnd::ButtonAt(const Gdiplus::PointF& p) const {
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    const CRectF r = m_buttons[i].GetRect();
    // Right and bottom edges are exclusive: the first button covers X from 3 up to but not
    // including 25.
    if (p.X >= r.x && p.X < r.x + r.w && p.Y >= r.y && p.Y < r.y + r.h) return (int)i;
  }
  return -1;
}

void CToolboxFilterWnd::OnHoverMove(const Gdiplus::PointF& point, UINT) {
  const int hovered = ButtonAt(point);
  bool changed = false;
  // The |= makes SetHover run for each button; a short-circuiting || would leave the previously
  // hovered one lit.
  for (size_t i = 0; i < m_buttons.size(); ++i) changed |= m_buttons[i].SetHover((int)i == hovered);
  if (changed) RebuildAndRedraw();
}

LRESULT CToolboxFilterWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN) {
    const Gdiplus::Rect inner = GetInnerRect();
    // Button rectangles are relative to the inner area, so its origin is subtracted from the mouse
    // position.
    ToggleButton(ButtonAt({(float)(PointParamX(lParam) - inner.X), (float)(PointParamY(lParam) - inner.Y)}));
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
    // The state becomes part of the colour name: checked and hovered looks up
    // "ColorToolboxFilterBtnTypeSelHovBackground".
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
}
