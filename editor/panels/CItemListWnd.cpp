/*
 * Shows an entry list as a horizontal strip whose scroll offset runs from 0 at its start down to a
 * negative range at its end. Wheel turns, smooth steps and the jump to the current entry all move
 * it through ScrollBy, which clamps the offset and sets the thumb to match. WindowProc hands mouse
 * and size messages to the handlers. A press only records a module, and the release acts if it
 * lands on the same module and the same kind of target.
 */
#include "editor/panels/CItemListWnd.h"

#include <algorithm>
#include <cmath>

#include "editor/CSchematicEditor.h"
#include "editor/panels/ItemLists.h"
#include "engine/modules/CInstCustom.h"
#include "platform/clock.h"
#include "platform/window_messages.h"

namespace {
constexpr int kBookmarkCount = 24;
// Pixels a wheel notch scrolls the strip.
constexpr float kWheelStep = 40;

CRectF ToRectF(const Gdiplus::Rect& r) { return {(float)r.X, (float)r.Y, (float)r.Width, (float)r.Height}; }
}  // namespace

// Draws nothing when the whole strip fits. The thumb travels over the track width it leaves free:
// on a 400 pixel track with size 0.25 it is 100 wide, and position 0.5 puts it 150 from the left.
void CGOItemListScrollBar::Draw(GpGraphics* native, float, const CPointF&) {
  if (!native || !m_visible || m_thumbSize >= 1) return;
  Gdiplus::Graphics g(native);
  Gdiplus::SolidBrush track(m_track), handle(m_handle);
  g.FillRectangle(&track, m_rect.x, m_rect.y, m_rect.w, m_rect.h);
  const float width = m_rect.w * m_thumbSize;
  g.FillRectangle(&handle, m_rect.x + (m_rect.w - width) * m_position, m_rect.y, width, m_rect.h);
}

CItemListWnd::~CItemListWnd() {
  StopSmooth();
  Destroy();
}

bool CItemListWnd::IsNavigator() const { return dynamic_cast<CGONavigatorItemList*>(m_list) != nullptr; }

// ---- the list ----

void CItemListWnd::AttachList(CGOViewportItemList* list) {
  // Stopped before the list changes, so a step still queued cannot move the new list.
  StopSmooth();
  m_list = list;
  m_count = -1;
  RebuildList();
  ScrollToCurrent(false);
  RedrawNow();
}

void CItemListWnd::RebuildList() {
  // A call that arrives while a rebuild is running returns at once instead of nesting.
  if (m_rebuilding) return;
  m_rebuilding = true;
  const int count = m_list ? m_list->GetCount() : 0;
  if (count != m_count) m_count = count;
  const CRectF client = ToRectF(GetClientRect());
  if (m_list && !m_list->SetRect(client)) m_list->Relayout();
  // The visible share of the strip.
  float thumb = 1;
  // The scroll range is zero or negative, so subtracting it gives the strip's full length: a
  // client 400 wide with range -1200 gives 400 / 1600 = 0.25.
  if (m_list && m_list->GetCount() > 0 && client.w > 0) thumb = client.w / (client.w - m_list->GetScrollRange());
  m_scrollBar.m_thumbSize = std::clamp(thumb, 0.0f, 1.0f);
  m_scrollBar.SetRect({0, client.h - kScrollBarHeight, client.w, kScrollBarHeight});
  // A move by nothing still clamps the old offset to the new range and refreshes the thumb's
  // position.
  ScrollBy(0);
  m_rebuilding = false;
}

void CItemListWnd::ScrollBy(float distance) {
  if (!m_list) return;
  const float range = m_list->GetScrollRange();
  // The range is the lower bound and so must not be above 0. With range -1200, offset -1180 and
  // distance -40 the result is -1200, thumb position 1.
  const float scroll = std::clamp(m_list->GetScroll() + distance, range, 0.0f);
  m_list->SetScroll(scroll);
  m_scrollBar.m_position = range < 0 ? std::clamp(scroll / range, 0.0f, 1.0f) : 0;
}

void CItemListWnd::ScrollSmoothly(float distance) {
  StopSmooth();
  m_smoothLeft = distance;
  m_smoothStart = qm::MonotonicNs();
  m_smoothActive = true;
  ++m_smoothRun;
  SmoothStep();
}

// Each step covers half of what is left until at most one pixel remains, which goes whole: 12
// pixels run as 6, 3, 1.5, 0.75 and 0.75 if the time limit is not reached first.
void CItemListWnd::SmoothStep() {
  if (!m_smoothActive) return;
  float step = m_smoothLeft;
  bool last = std::fabs(step) <= 1;
  if (!last) {
    if (qm::MonotonicNs() - m_smoothStart > kSmoothLimitNs)
      last = true;  // the rest at once: the scroll never lasts much longer than 50 ms
    else
      step /= 2;
  }
  ScrollBy(step);
  // Counted down by the step asked for, even where ScrollBy clamped it, so the scroll also
  // finishes at the strip's end.
  m_smoothLeft -= step;
  if (m_redrawEnabled) RedrawNow();
  if (last)
    StopSmooth();
  else if (!GetSafeHwnd() || !PostMessage(GetSafeHwnd(), kSmoothStepMessage, m_smoothRun, 0))
    SmoothStep();  // without a queue the rest goes at once
}

void CItemListWnd::StopSmooth() {
  // A step message still queued finds nothing to do.
  m_smoothActive = false;
  // The remaining distance is dropped, not made up: the strip stays where the last step left it.
  m_smoothLeft = 0;
}

void CItemListWnd::ScrollToCurrent(bool smooth) {
  // A scroll still under way would carry the strip past the entry.
  StopSmooth();
  const int current = m_list ? m_list->GetCurrentIndex() : -1;
  if (!m_list || current < 0) {
    if (m_redrawEnabled) RedrawNow();
    return;
  }
  const CRectF entry = m_list->GetEntry(current)->GetRect();
  const float width = (float)GetClientRect().Width;
  float shift = 0;
  // The right edge is tested first. In a 400 pixel window an entry at 380 and 100 wide gives -80;
  // one at -30 that ends inside gives 30.
  if (entry.x + entry.w > width)
    shift = width - (entry.x + entry.w);
  else if (entry.x < 0)
    shift = -entry.x;
  if (smooth && std::fabs(shift) > kSmoothMinimum) {
    ScrollSmoothly(shift);
    SendSyntheticMouseMove();
    return;
  }
  if (std::fabs(shift) > 0.5f) {
    ScrollBy(shift);
    SendSyntheticMouseMove();
  }
  RedrawNow();
}

// While redrawing is off the whole request is ignored, so the thumbnails are kept too.
void CItemListWnd::Repaint(bool onlyCurrent, bool dropThumbnails) {
  if (!m_redrawEnabled) return;
  if (dropThumbnails && m_list) m_list->DropThumbnails(onlyCurrent);
  RedrawNow();
}

// ---- painting ----

void CItemListWnd::Render(Gdiplus::Graphics* g) {
  if (!g) return;
  if (m_list) {
    m_list->Draw(g->Native(), 1, CPointF{});
  } else {
    g->Clear(GetUiColour(IsNavigator() ? "ColorNavigatorInactiveBackground" : "ColorBookmarkInactiveBackground"));
  }
  const bool navigator = IsNavigator();
  m_scrollBar.m_track = GetUiColour(navigator ? "ColorNavigatorScrollbarTrack" : "ColorBookmarkScrollbarTrack");
  m_scrollBar.m_handle = GetUiColour(navigator ? "ColorNavigatorScrollbarHandle" : "ColorBookmarkScrollbarHandle");
  // Drawn after the list, so that it lies on top of the entries.
  m_scrollBar.Draw(g->Native(), 1, CPointF{});
}

// ---- input ----

void CItemListWnd::SendSyntheticMouseMove() {
  if (!IsCreated()) return;
  const Gdiplus::Point at = GetCursorPos();
  WindowProc(WM_MOUSEMOVE, 0, PointParam(at.X, at.Y));
}

bool CItemListWnd::UpdateHover(CGraphicsObj* hit) {
  if (!m_list) return false;
  bool changed = false;
  for (CGOViewportItem* entry : m_list->Entries()) {
    CGOViewportItemBookmarkBtn* button = entry->GetBookmarkButton();
    // The entry stays hovered while the pointer is on its button. The |= keeps the loop going
    // through all entries, so old marks are cleared; a null hit clears every one.
    changed |= entry->SetHover(hit == entry || hit == button);
    changed |= button->SetHover(hit == button);
  }
  return changed;
}

void CItemListWnd::OnMouseMove(int x, int y) {
  // Leave tracking is armed once per visit; the leave message disarms it and the next move arms it
  // again.
  if (!m_leaveArmed) {
    TrackMouseLeave();
    m_leaveArmed = true;
  }
  CGraphicsObj* hit = m_list ? m_list->HitTest(CPointF{(float)x, (float)y}) : nullptr;
  if (UpdateHover(hit) && m_redrawEnabled) RedrawNow();
}

void CItemListWnd::OnMouseLeave() {
  m_leaveArmed = false;
  if (UpdateHover(nullptr) && m_redrawEnabled) RedrawNow();
}

void CItemListWnd::OnLButtonDown(int x, int y) {
  m_pressedModule = nullptr;
  CGraphicsObj* hit = m_list ? m_list->HitTest(CPointF{(float)x, (float)y}) : nullptr;
  if (!hit || hit == m_list) return;
  if (auto* button = dynamic_cast<CGOViewportItemBookmarkBtn*>(hit)) {
    m_pressedModule = button->GetOwner()->GetModule();
    m_pressedButton = true;
    button->SetPressed(true);
    if (m_redrawEnabled) RedrawNow();
  } else if (auto* entry = dynamic_cast<CGOViewportItem*>(hit)) {
    m_pressedModule = entry->GetModule();
    m_pressedButton = false;
  }
  // With the mouse captured, the release reaches this window even when the pointer has left it.
  SetCapture();
}

void CItemListWnd::OnLButtonUp(int x, int y) {
  const void* pressed = m_pressedModule;
  m_pressedModule = nullptr;
  if (HasCapture()) ReleaseCapture();
  if (!m_list) return;
  // Cleared on all buttons, because the release may come over another entry than the press.
  for (CGOViewportItem* entry : m_list->Entries()) entry->GetBookmarkButton()->SetPressed(false);
  CGraphicsObj* hit = m_list->HitTest(CPointF{(float)x, (float)y});
  if (!pressed || !hit) return;
  if (auto* button = dynamic_cast<CGOViewportItemBookmarkBtn*>(hit)) {
    // Modules are compared, not buttons, so a rebuild between press and release does not lose the
    // click.
    if (m_pressedButton && button->GetOwner()->GetModule() == pressed) ClickButton(button);
  } else if (auto* entry = dynamic_cast<CGOViewportItem*>(hit)) {
    if (!m_pressedButton && entry->GetModule() == pressed) {
      CSchematicEditor* editor = entry->GetEditor();
      if (editor->ShowModule(CSchematicItemRef(entry->GetModule()), true)) editor->RedrawAllViews();
    }
  }
  if (m_redrawEnabled) RedrawNow();
}

// With numbers 0, 1 and 3 taken, a module without a bookmark gets 2; with all 24 taken the click
// does nothing.
void CItemListWnd::ClickButton(CGOViewportItemBookmarkBtn* button) {
  CGOViewportItem* entry = button->GetOwner();
  CSchematicEditor* editor = entry->GetEditor();
  const CSchematicItemRef module(entry->GetModule());
  CGOBookmarkItemList& marks = editor->GetBookmarkList();
  if (const CGOBookmarkItem* mark = marks.FindByModule(module)) {
    if (editor->GoToBookmark(mark->GetNumber())) editor->RedrawAllViews();
    return;
  }
  // The add look: the first number no module has.
  for (int number = 0; number < kBookmarkCount; ++number)
    if (!marks.FindByNumber(number)) {
      editor->SetBookmark(module, number);
      return;
    }
}

LRESULT CItemListWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  const int x = PointParamX(lParam), y = PointParamY(lParam);
  switch (message) {
    case WM_SIZE:
      RebuildList();
      return 0;
    case kSmoothStepMessage:
      // The run number keeps a message left over from an earlier scroll from adding extra steps to
      // the current one.
      if (wParam == m_smoothRun) SmoothStep();
      return 0;
    case WM_DESTROY:
      StopSmooth();
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(x, y);
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
      OnLButtonDown(x, y);
      return 0;
    case WM_LBUTTONUP:
      OnLButtonUp(x, y);
      return 0;
    case WM_MOUSEWHEEL:
      StopSmooth();
      // The wheel delta is the signed high word, hence the cast to short: a notch of 120 scrolls
      // by 40 towards the start, -120 by 40 towards the end, and partial notches in proportion.
      ScrollBy(kWheelStep * (float)(short)((wParam >> 16) & 0xFFFF) / (float)WHEEL_DELTA);
      if (m_redrawEnabled) RedrawNow();
      return 0;
    default:
      return CBufferedPanelWnd::WindowProc(message, wParam, lParam);
  }
}
