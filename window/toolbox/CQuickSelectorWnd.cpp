// The quick selector's window.
#include "window/toolbox/CQuickSelectorWnd.h"

#include "editor/EditorHooks.h"
#include "editor/core/CMeasuringGraphics.h"
#include "platform/keyboard.h"
#include "platform/timers.h"
#include "platform/window_messages.h"
#include "window/ThemeTables.h"

namespace {
// Shows a popup of toolbox rows and gives the key of the chosen one to the host. The constructor
// copies the candidates into rows and hands their rectangles to the model; Open then shows the
// window, starts the timer and records it as this thread's selector. Timer ticks, keys, the wheel
// and clicks go to the model, and the window copies the highlight it reports into the rows before
// repainting. Every choice ends in Accept, which deletes the window, so its callers return without
// touching a member again.
constexpr float kRowPictureScale = 8;
thread_local CQuickSelectorWnd* t_open = nullptr;
}  // namespace

CQuickSelectorWnd::CQuickSelectorWnd(IQuickSelectorHost* host, const std::vector<CGOToolboxItem*>& candidates,
                                     const CToolboxShortcut& shortcut)
    : m_host(host) {
  CMeasuringGraphics measure;
  std::vector<CRectF> rects;
  float y = 0;
  for (CGOToolboxItem* candidate : candidates) {
    // The window owns these copies, so the checked and hover states set later stay off the
    // toolbox's own entries.
    std::unique_ptr<CGOToolboxItem> row = CGOToolboxItem::MakeBorrowedCopy(*candidate);
    row->HideParts(true);
    row->Layout(measure.Get(), 0, y, CQuickSelectorModel::kRowWidth, kRowPictureScale);
    rects.push_back(row->GetRect());
    // Rows stack by their laid-out height: heights of 30 and 50 put the third row at y = 80.
    y += row->GetRect().h;
    m_rows.push_back(std::move(row));
  }
  // The rectangles are in the same order as m_rows, so a row index from the model can index m_rows
  // directly. ShowHighlight reads the model and has to come after this.
  m_model = std::make_unique<CQuickSelectorModel>(std::move(rects), shortcut);
  ShowHighlight();
}

CQuickSelectorWnd::~CQuickSelectorWnd() {
  // A window whose popup failed to show is deleted before it is recorded, and must not clear
  // another window's entry.
  if (t_open == this) t_open = nullptr;
}

CQuickSelectorWnd* CQuickSelectorWnd::GetOpen() { return t_open; }

CQuickSelectorWnd* CQuickSelectorWnd::Open(CX11Window* parent, IQuickSelectorHost* host, const Gdiplus::Point& screen,
                                           const std::vector<CGOToolboxItem*>& candidates,
                                           const CToolboxShortcut& shortcut) {
  if (candidates.empty()) return nullptr;
  auto* window = new CQuickSelectorWnd(host, candidates, shortcut);
  const CRectF r = window->m_model->GetWindowRect((float)screen.X, (float)screen.Y);
  // Until the popup is shown nothing else will delete the window, so a failure is cleaned up here.
  // The timer and t_open are set only after success: the timer needs the window's handle.
  if (!window->ShowPopup(parent, Gdiplus::Rect{(int)r.x, (int)r.y, (int)r.w, (int)r.h})) {
    delete window;
    return nullptr;
  }
  SetTimer(window->GetSafeHwnd(), kTimerId, CQuickSelectorModel::kTickMs, nullptr);
  t_open = window;
  return window;
}

void CQuickSelectorWnd::ShowHighlight() {
  for (size_t i = 0; i < m_rows.size(); ++i) m_rows[i]->SetChecked((int)i == m_model->GetHighlighted());
}

void CQuickSelectorWnd::Accept(int row) {
  // An index outside the list leaves the popup open and its timer running.
  if (row < 0 || row >= (int)m_rows.size()) return;
  KillTimer(GetSafeHwnd(), kTimerId);
  // The key and the host are taken into locals first, because closing destroys m_rows and m_host
  // with the window. Without an owner window the popup closes and nothing is placed.
  const CToolboxItemKey key = m_rows[(size_t)row]->GetKey();
  IQuickSelectorHost* host = GetOwnerWnd() ? m_host : nullptr;
  ClosePopup();  // deletes this window
  if (host) host->PlaceQuickSelectorItem(key);
}

void CQuickSelectorWnd::OnTimerTick() {
  // True means the waiting time is used up. Otherwise the repaint moves the progress strip on.
  if (m_model->OnTick()) {
    Accept(m_model->GetHighlighted());
    return;
  }
  RebuildAndRedraw();
}

std::array<Gdiplus::ARGB, 4> CQuickSelectorWnd::GetMarginColors() {
  const Gdiplus::ARGB border = GetUiColour("ColorQuickSelectorBorder");
  return {border, border, border, border};
}

void CQuickSelectorWnd::DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect&) {
  if (!graphics) return;
  graphics->Clear(GetUiColour("ColorQuickSelectorBackground"));
  const Gdiplus::Rect inner = GetInnerRect();
  const float scroll = m_model->GetScroll();
  for (const auto& row : m_rows) {
    const CRectF r = row->GetRect();
    // Rows are kept in unscrolled coordinates. With a scroll of 140, a row at 100 of height 30
    // ends at -10 and is skipped.
    if (r.y + r.h - scroll < 0 || r.y - scroll > (float)inner.Height) continue;
    row->Draw(graphics->Native(), 1, CPointF{0, -scroll});
  }
  float height = GetUiStyleByName("FloatQuickSelectorProgress").m_number;
  // A theme that gives no positive height gets a strip of 2 pixels. It is painted after the rows
  // and so lies over them.
  if (height <= 0) height = 2;
  Gdiplus::SolidBrush strip(GetUiColour("ColorQuickSelectorProgress"));
  graphics->FillRectangle(&strip, 0.0f, 0.0f, m_model->GetProgressWidth((float)inner.Width),
                          std::min((float)inner.Height, height));
}

void CQuickSelectorWnd::OnHoverMove(const Gdiplus::PointF& point, UINT) {
  const int row = m_model->RowAt(point.X, point.Y);
  // Moves within one row cost no repaint. Hover is kept apart from the highlight, so pointing at a
  // row does not choose it.
  if (row == m_hovered) return;
  if (m_hovered >= 0) m_rows[(size_t)m_hovered]->SetHover(false);
  m_hovered = row;
  if (row >= 0) m_rows[(size_t)row]->SetHover(true);
  RebuildAndRedraw();
}

void CQuickSelectorWnd::OnWheel(const Gdiplus::PointF&, int delta, UINT) {
  m_model->OnWheel(delta);
  ShowHighlight();
  RebuildAndRedraw();
}

LRESULT CQuickSelectorWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam == kTimerId) {
        OnTimerTick();  // may close the window: nothing may follow
        return 0;
      }
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // Bit 30 of lParam is set when the key was already down, which lets the model tell a held
      // key from a new press: 0x40000001 is a repeat, 0x00000001 is not.
      const bool repeat = ((lParam >> 30) & 1) != 0;
      const auto answer = m_model->OnKey((int)wParam, IsKeyDown(VK_SHIFT), IsKeyDown(VK_CONTROL), IsKeyDown(VK_MENU),
                                         repeat);
      if (answer == CQuickSelectorModel::EKey::kAccept) {
        Accept(m_model->GetHighlighted());
        return 0;
      }
      if (answer == CQuickSelectorModel::EKey::kHandled) {
        ShowHighlight();
        RebuildAndRedraw();
        return 0;
      }
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP: {
      const Gdiplus::Rect inner = GetInnerRect();
      // Mouse messages carry client coordinates, while the model's rows start at the inner
      // rectangle's corner.
      const int row = m_model->RowAt((float)(PointParamX(lParam) - inner.X), (float)(PointParamY(lParam) - inner.Y));
      // A press moves the highlight and the release takes the row, provided it is still over the
      // highlighted one. Dragging off before letting go therefore takes nothing.
      if (message != WM_LBUTTONUP) {
        if (m_model->Select(row)) {
          ShowHighlight();
          RebuildAndRedraw();
        }
      } else if (row >= 0 && row == m_model->GetHighlighted()) {
        Accept(row);
      }
      return 0;
    }
    default:
      break;
  }
  return CGraphicsControlWnd::WindowProc(message, wParam, lParam);
}
