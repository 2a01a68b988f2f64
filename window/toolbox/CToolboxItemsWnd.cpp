// The toolbox's list window.
#include "window/toolbox/CToolboxItemsWnd.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "drawing/DrawShapes.h"
#include "drawing/DrawText.h"
#include "editor/core/CMeasuringGraphics.h"
#include "editor/EditorHooks.h"
#include "editor/toolbox/CToolbox.h"
#include "editor/toolbox/CToolboxModule.h"
#include "platform/window_messages.h"
#include "window/GuiFonts.h"
#include "window/StatusText.h"
#include "window/ThemeTables.h"

namespace {
// Draws the toolbox's entries as one scrolling column and turns mouse input into hover, selection
// and scrolling. The items are borrowed pointers; Layout stacks them from y = 0, and a single
// offset, zero at the top and negative further down, is added when painting and subtracted when
// hit-testing. Layout must run before item rectangles are read, so SetItems and WM_SIZE both call
// it. The offset changes through SetScrollOffset, after which the wheel, the thumb and
// ScrollToItem update the pictures and then repaint, so that items coming into view have theirs.
enum : int { kEmptyTextFont = 29, kBadgeFont = 27 };
constexpr float kEmptyTextSize = 11;
constexpr float kBadgeTextSize = 10, kBadgeTop = 3, kBadgeHeight = 14, kBadgePadding = 10, kBadgeRight = 25;
constexpr float kMinThumb = 12, kThumbWidth = 6;
constexpr float kScrollBarWidth = 10;
constexpr float kWheelStep = 40;
}  // namespace

CString CToolboxItemsWnd::GetEmptyText() const {
  return m_items.empty() ? CString(GetToolboxEmptyText(m_progress)) : CString();
}

float CToolboxItemsWnd::ContentBottom() const {
  if (m_items.empty()) return 0;
  // Layout stacks the items in list order, so the last one's lower edge is the height of the whole
  // list.
  const CRectF r = m_items.back()->GetRect();
  return r.y + r.h;
}

void CToolboxItemsWnd::Layout() {
  const Gdiplus::Rect inner = GetInnerRect();
  m_width = (float)inner.Width;
  m_height = (float)inner.Height;
  // A selection that has left the list is forgotten by comparing pointers alone; the item itself
  // is not touched here.
  if (m_selected && std::find(m_items.begin(), m_items.end(), m_selected) == m_items.end()) {
    m_selected = nullptr;
    m_selectionState = 1;
  }
  CMeasuringGraphics measure;
  float y = 0;
  for (CGOToolboxItem* item : m_items) {
    item->Layout(measure.Get(), 0, y, m_width, m_pictureScale);
    y += item->GetRect().h;
  }
  // Clamping needs the new item heights, so it follows the stacking. A list that became shorter
  // pulls the offset back into range here.
  SetScrollOffset(m_offset);
  // The count badge where there is room for it.
  m_badgeText = FormatString("%d", (int)m_items.size());
  std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kBadgeFont, kBadgeTextSize));
  const float textWidth = measure.Get() && font ? MeasureText(measure.Get(), m_badgeText, font.get(), 0).Width : 8;
  // A text 13.2 wide gives a badge of 14 + 10 = 24; in a view 200 wide it starts at 200 - 24 - 25
  // = 151. At 10 or less it is hidden.
  const float pw = std::ceil(textWidth) + kBadgePadding;
  const float x = m_width - pw - kBadgeRight;
  m_badgeShown = x > 10;
  m_badgeRect = {x, kBadgeTop, pw, kBadgeHeight};
  // The scroll bar: what part of the list the view shows.
  const float total = ContentBottom();
  m_scrollBarRect = {m_width - kScrollBarWidth, 0, kScrollBarWidth, m_height};
  m_thumbFraction = total > 0 ? std::clamp(m_height / total, 0.0f, 1.0f) : 1;
  // The page size is the view's height in average items: a view of 300 over 24 items totalling
  // 1200 gives 300 / 50 = 6, and a thumb fraction of 0.25.
  m_pageSize = m_items.empty() || total <= 0 ? 0 : m_height / (total / (float)m_items.size());
}

CRectF CToolboxItemsWnd::GetThumbRect() const {
  // Painting, dragging and the press test all take a zero height to mean that there is no thumb.
  if (m_thumbFraction >= 1 || m_height <= 0) return {};
  // The thumb keeps at least 12 pixels so that a long list leaves something to grab, but does not
  // outgrow a very low view.
  const float h = std::min(m_height, std::max(kMinThumb, m_thumbFraction * m_height));
  const CRectF& bar = m_scrollBarRect;
  return {bar.x + (bar.w - kThumbWidth) / 2, m_scrollFraction * (m_height - h), kThumbWidth, h};
}

void CToolboxItemsWnd::ScrollThumbTo(float y) {
  const CRectF thumb = GetThumbRect();
  if (thumb.h <= 0) return;
  const float room = m_height - thumb.h;
  // Reverses the placing in GetThumbRect. With a view of 300, a list of 1200 and a thumb of 75, y
  // = 150 gives (150 - 37.5) / 225 = 0.5, and the offset becomes half of -900, which is -450.
  const float fraction = room > 0 ? std::clamp((y - thumb.h / 2) / room, 0.0f, 1.0f) : 0;
  const float lowest = std::min(0.0f, m_height - ContentBottom());
  SetScrollOffset(lowest * fraction);
  UpdatePictures();
  Refresh(false);
}

// During a drag the pointer may leave the bar: x is ignored, and a y beyond either end is clamped
// by ScrollThumbTo.
void CToolboxItemsWnd::OnCapturedMove(const Gdiplus::PointF& point, UINT) { ScrollThumbTo(point.Y); }

void CToolboxItemsWnd::SetScrollOffset(float offset) {
  // Sets the offset and the scroll fraction together, so the thumb matches the list. Pictures and
  // repainting are left to the caller.
  m_offset = ClampToolboxScroll(offset, m_height, ContentBottom(), &m_scrollFraction);
}

void CToolboxItemsWnd::UpdatePictures() {
  for (CGOToolboxItem* item : m_items) {
    CToolboxModule* module = item->GetModule();
    if (!module) continue;
    const CRectF r = item->GetRect();
    // Items outside the band around the view release their module. Those inside render at the
    // picture size from the last Layout, which is why this runs after it.
    if (IsOutsideToolboxBand(r.y, r.y + r.h, m_offset, m_height)) {
      module->Unload();
    } else if (item->GetParts().picture.shown) {
      const CRectF& p = item->GetParts().pictureRect;
      module->RenderPicture(p.w, p.h);
    }
  }
}

void CToolboxItemsWnd::SetItems(const std::vector<CGOToolboxItem*>& items) {
  // The hovered item may not be in the new list, so its hover state is cleared before the list is
  // replaced.
  ClearHover();
  // The old list is kept until the end so that modules of dropped items can be unloaded; those
  // items must still exist during this call. Items in both lists keep their modules. Nothing here
  // repaints.
  const std::vector<CGOToolboxItem*> old = std::move(m_items);
  m_items = items;
  Layout();
  UpdatePictures();
  for (CGOToolboxItem* item : old)
    if (item->GetModule() && std::find(m_items.begin(), m_items.end(), item) == m_items.end()) item->GetModule()->Unload();
}

void CToolboxItemsWnd::SelectItem(CGOToolboxItem* item, bool animate) {
  // Selecting the same item again just brings it back into view, leaving its states alone.
  if (item && item == m_selected) {
    ScrollToItem(item, animate);
    return;
  }
  for (CGOToolboxItem* shown : m_items) shown->SetPressed(false);
  if (m_selected) m_selected->SetSelectionState(0);
  m_selectionState = 1;
  // Null or an item not in the list clears the selection. For a listed item the state is set
  // before scrolling, since ScrollToItem does the repainting.
  if (item && std::find(m_items.begin(), m_items.end(), item) != m_items.end()) {
    m_selected = item;
    item->SetSelectionState(m_selectionState);
    ScrollToItem(item, animate);
  } else {
    m_selected = nullptr;
    Refresh(false);
  }
}

void CToolboxItemsWnd::ScrollToItem(CGOToolboxItem* item, bool animate) {
  const CRectF r = item->GetRect();
  // A plan of several offsets is an animation, and each step is clamped, given its pictures and
  // repainted in turn. The plan is kept for GetLastScrollSteps.
  m_lastSteps = PlanToolboxScroll(m_offset, r.y, r.y + r.h, m_height, animate);
  const bool stepped = m_lastSteps.size() > 1;
  for (float step : m_lastSteps) {
    const float before = m_offset;
    // Items slide under a resting pointer during an animation, so the old hover would mark the
    // wrong one.
    if (stepped) ClearHover();
    SetScrollOffset(step);
    UpdatePictures();
    Refresh(false);
    // A step that no longer moves the list has reached its end: at a lowest offset of -900, a step
    // to -950 stays at -900 and the rest is dropped.
    if (stepped && std::fabs(m_offset - before) < 0.00001f) break;
  }
}

void CToolboxItemsWnd::Refresh(bool refreshPictures) {
  if (refreshPictures)
    for (CGOToolboxItem* item : m_items)
      if (item->GetModule()) item->GetModule()->DropPicture();
  // Pictures are dropped before this test, so a hidden window also discards its outdated ones.
  if (!IsVisible()) return;
  const Gdiplus::Rect inner = GetInnerRect();
  AddBackgroundDirty(Gdiplus::Rect{0, 0, inner.Width, inner.Height});
  RedrawNow();
}

void CToolboxItemsWnd::SendSyntheticMouseMove() { SendHoverRefresh(this); }

bool CToolboxItemsWnd::ClearHover() {
  const bool had = m_hovered != nullptr;
  if (m_hovered) m_hovered->SetHover(false);
  m_hovered = nullptr;
  return had;
}

CGOToolboxItem* CToolboxItemsWnd::ItemAt(const Gdiplus::PointF& point) const {
  // The offset is cut to whole pixels just as in PaintItems, so the hit matches what is drawn: at
  // -40.6 the list is drawn 40 higher, and y = 10 means 50 in the list.
  const CPointF at{point.X, point.Y - std::trunc(m_offset)};
  for (CGOToolboxItem* item : m_items) {
    const CRectF r = item->GetRect();
    // The lower and right edges are excluded, so a point on the border of two items belongs to the
    // lower one alone.
    if (at.x >= r.x && at.x < r.x + r.w && at.y >= r.y && at.y < r.y + r.h) return item;
  }
  return nullptr;
}

void CToolboxItemsWnd::OnHoverMove(const Gdiplus::PointF& point, UINT) {
  CGOToolboxItem* hovered = ItemAt(point);
  if (hovered == m_hovered) return;
  // Has to precede the assignment below, because it resets the item m_hovered still points to.
  ClearHover();
  m_hovered = hovered;
  if (hovered) hovered->SetHover(true);
  Refresh(false);
}

void CToolboxItemsWnd::OnWheel(const Gdiplus::PointF& point, int delta, UINT) {
  // One wheel notch is 120 and moves the list 40 pixels. Turning down is negative: -240 lowers the
  // offset by 80.
  SetScrollOffset(m_offset + (float)delta / 120 * kWheelStep);
  UpdatePictures();
  Refresh(false);
  // The list moved under a pointer that did not, so the hovered item is looked up again with the
  // new offset.
  OnHoverMove(point, 0);
}

LRESULT CToolboxItemsWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    const Gdiplus::Rect inner = GetInnerRect();
    const Gdiplus::PointF p{(float)(PointParamX(lParam) - inner.X), (float)(PointParamY(lParam) - inner.Y)};
    const CRectF& bar = m_scrollBarRect;
    // The bar is tested before the items because they are laid out across the full width beneath
    // it. When the list fits there is no thumb, and a press here reaches the item.
    if (GetThumbRect().h > 0 && p.X >= bar.x && p.X < bar.x + bar.w) {
      // The bar: the thumb follows the pointer until the release.
      m_thumbDrag = true;
      // Capturing the mouse keeps the drag going when the pointer leaves the window. The press
      // itself already centres the thumb on the pointer.
      SetCapture();
      ScrollThumbTo(p.Y);
      return 0;
    }
    CGOToolboxItem* item = ItemAt(p);
    // The add-tag button asks for a new tag of its item.
    if (item && item->GetToolbox() &&
        item->HitTest(CPointF{p.X, p.Y - std::trunc(m_offset)}) == &item->GetAddTagButton()) {
      // The button's press ends here, so it does not change the selection.
      if (item->GetToolbox()->EditTags(item)) Refresh(false);
      return 0;
    }
    // A press below the last item passes null, which clears the selection.
    SelectItem(item, true);
    return 0;
  }
  // A release that ends no drag goes on to the base class.
  if (message == WM_LBUTTONUP && m_thumbDrag) {
    m_thumbDrag = false;
    ReleaseCapture();
    return 0;
  }
  if (message == WM_SIZE) {
    // The base class handles the new size first; Layout then measures the items against the inner
    // rectangle.
    const LRESULT result = CGraphicsControlWnd::WindowProc(message, wParam, lParam);
    Layout();
    return result;
  }
  return CGraphicsControlWnd::WindowProc(message, wParam, lParam);
}

void CToolboxItemsWnd::DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect&) {
  if (graphics) PaintList(graphics);
}

void CToolboxItemsWnd::PaintList(Gdiplus::Graphics* graphics) {
  const Gdiplus::Rect inner = GetInnerRect();
  const Gdiplus::RectF client{0, 0, (float)inner.Width, (float)inner.Height};
  Gdiplus::SolidBrush background(GetUiColour("ColorToolboxListBackground"));
  graphics->FillRectangle(&background, client);
  if (m_items.empty()) {
    std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kEmptyTextFont, kEmptyTextSize));
    DrawTextInRect(graphics, client, GetEmptyText(), font.get(), GetUiColour("ColorToolboxListText"), 1, 1, true);
  } else {
    PaintItems(graphics);
  }
  // The badge, thumb and progress strip are painted last so that they lie over the items, and they
  // do not scroll with them.
  PaintCountBadge(graphics);
  PaintScrollBar(graphics);
  PaintProgress(graphics);
}

void CToolboxItemsWnd::PaintItems(Gdiplus::Graphics* graphics) {
  const float dy = std::trunc(m_offset);
  bool seen = false;
  for (CGOToolboxItem* item : m_items) {
    const CRectF r = item->GetRect();
    const bool visible = r.y + r.h + dy > 0 && r.y + dy < m_height;
    if (!visible) {
      // Items run from top to bottom, so the first hidden one after a visible one means that the
      // rest lie below the view.
      if (seen) break;
      continue;
    }
    seen = true;
    if (item != m_selected) item->Draw(graphics->Native(), 1, CPointF{0, dy});
  }
  // The selected item is drawn after its neighbours, so anything it paints past its own edges
  // stays on top.
  if (m_selected) m_selected->Draw(graphics->Native(), 1, CPointF{0, dy});
}

void CToolboxItemsWnd::PaintProgress(Gdiplus::Graphics* graphics) {
  const float width = GetToolboxProgressWidth(m_width, m_progress);
  // No width means no strip at all, even though the height below has a fallback of 2 pixels.
  if (width <= 0) return;
  float height = GetUiStyleByName("FloatToolboxListProgress").m_number;
  if (height <= 0) height = 2;
  Gdiplus::SolidBrush strip(GetUiColour("ColorToolboxListProgress"));
  graphics->FillRectangle(&strip, 0.0f, 0.0f, width, height);
}

void CToolboxItemsWnd::PaintCountBadge(Gdiplus::Graphics* graphics) {
  // Layout computes the badge for an empty list too, with the text "0", so the empty case is ruled
  // out here.
  if (!m_badgeShown || m_items.empty()) return;
  const CRectF& r = m_badgeRect;
  const Gdiplus::RectF box{r.x, r.y, r.w, r.h};
  Gdiplus::SolidBrush fill(GetUiColour("ColorToolboxItemShortcutBackground"));
  Gdiplus::Pen border(GetUiColour("ColorToolboxItemShortcutBorder"), 1.0f);
  FillRoundRect(graphics, &fill, box, r.h, r.h, r.h, r.h);
  DrawRoundRect(graphics, &border, box, r.h, r.h, r.h, r.h);
  std::unique_ptr<Gdiplus::Font> font(GetGuiFont(kBadgeFont, kBadgeTextSize));
  DrawTextInRect(graphics, box, m_badgeText, font.get(), GetUiColour("ColorToolboxItemShortcutText"), 1, 1, false);
}

void CToolboxItemsWnd::PaintScrollBar(Gdiplus::Graphics* graphics) {
  const CRectF thumb = GetThumbRect();
  if (thumb.h <= 0) return;
  Gdiplus::SolidBrush fill(GetUiColour("ColorToolboxItemSelBorder"));
  FillRoundRect(graphics, &fill, Gdiplus::RectF{thumb.x, thumb.y, thumb.w, thumb.h}, thumb.w, thumb.w, thumb.w, thumb.w);
}
