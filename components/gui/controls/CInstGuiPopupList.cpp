/*
 * Draws the selected item into an area and, on a click there, opens a list window from which
 * another can be chosen. CInstGuiPopupList owns the items and the selection; it hands the window a
 * copy of the items, sets colours, rows and highlight, and then calls Open. The window follows the
 * captured pointer through OnPointer, scrolls by timer, and on release passes the highlighted
 * index to TakeChoice, which stores the item and fires the outputs. Both item lists must match
 * index for index, since only the index travels back.
 */
#include "components/gui/controls/CInstGuiPopupList.h"

#include <algorithm>

#include "base/TextHelpers.h"
#include "components/gui/ViewInputs.h"
#include "components/gui/controls/ControlText.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/gui/ISchematicControlParent.h"
#include "engine/root/CSynth.h"
#include "platform/codepage.h"
#include "platform/detail/CWidgetFont.h"
#include "platform/window_messages.h"

QM_GUI_FACTORY(CInstGuiPopupList)

using namespace qm::gui;

namespace {

constexpr Gdiplus::ARGB kDarkShadow = 0xFF696969;  // the system's 3-D dark shadow
constexpr int kScrollPixels = 50;                  // pointer distance per row of scrolling

// COLORREF has red in the low byte and ARGB has blue there, so the two are swapped: 0x00C36932
// becomes 0xFF3269C3, fully opaque.
Gdiplus::ARGB FromColorRef(DWORD c) {
  return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}
// The reverse swap; alpha is dropped, as COLORREF has no place for it.
DWORD ToColorRef(Gdiplus::ARGB c) { return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }


}  // namespace

// ---- the list window ----

CZqGuiPopupList::CZqGuiPopupList(CInstGuiPopupList* owner) : m_owner(owner) {}

// Destroyed here, while the members and the WindowProc override still exist; in the base
// destructor messages would no longer reach them.
CZqGuiPopupList::~CZqGuiPopupList() { Destroy(); }

void CZqGuiPopupList::SelectByText(const std::string& text) {
  const auto it = std::find(m_items.begin(), m_items.end(), text);
  m_highlight = it == m_items.end() ? -1 : (int)(it - m_items.begin());
  if (m_highlight < 0) return;
  const int count = (int)m_items.size(), v = m_visibleRows;
  // With 20 items and 8 rows, item 10 gives first row 6, item 19 is held at 12 so that the last
  // page stays full, and item 1 is held at 0. The row count is the one left by the last Open,
  // which works it out anew afterwards.
  m_firstVisible = std::max(std::min(m_highlight - v / 2, count - v), 0);
}

bool CZqGuiPopupList::Open(CX11Window* parent, int left, int top, int right, int bottom, const std::string& face,
                           int style) {
  if (!parent) return false;
  const Gdiplus::Point corner = parent->ClientToScreen(Gdiplus::Point{left, top});
  const Gdiplus::Point far = parent->ClientToScreen(Gdiplus::Point{right, bottom});
  // Bold for style 1, italic for 2; bold italic (3) gives a regular font.
  m_font = std::make_unique<qm::detail::CWidgetFont>(face, (float)(far.Y - corner.Y), style == 1 ? 1 : style == 2 ? 2 : 0);
  const int count = (int)m_items.size();
  m_visibleRows = std::min(count, m_maxRows);
  int widest = 0;
  for (const std::string& item : m_items) widest = std::max(widest, (int)(m_font->Width(item) + 0.5f));
  if (count > 0) m_itemHeight = (int)(m_font->GetPixelHeight() + 0.5f);
  // The two extra pixels leave room for the frame. An empty list has no rows and ends up 2 high.
  const int height = m_visibleRows * m_itemHeight + 2;
  // The 8 pixels are for the scroll marks, needed only when some items are hidden. The list is
  // never narrower than the control.
  const int width = std::max(widest + 4 + (m_visibleRows < count ? 8 : 0), far.X - corner.X);
  // The highlighted item's row lies over the control.
  unsigned row = (unsigned)m_visibleRows / 2;
  const int k = m_highlight;
  if (k >= 0) {
    if (k < (int)row) {
      row = (unsigned)k;
    } else {
      // With 20 items, 8 rows and item 10, the first visible item is 6 and the row stays 4. Item
      // 18 is too near the end: the first is held at 12 and the row becomes 18 - 20 + 8 = 6. The
      // unsigned casts are harmless here because k lies within the list.
      m_firstVisible = std::min(count - m_visibleRows, k - (int)row);
      if ((unsigned)(count - k - 1) < (unsigned)(m_visibleRows - (int)row - 1)) row = (unsigned)(k - count + m_visibleRows);
    }
  }
  // Moving the window up by that many rows brings the chosen row onto the control; without a
  // highlight the middle row lies there.
  const int x = corner.X, y = corner.Y - (int)row * m_itemHeight;
  if (!IsCreated() && !CreateEx(EX11WindowKind::Popup, 0, x, y, std::max(width, 1), std::max(height, 1))) return false;
  MoveWindow(x, y, width, height);
  // OnPointer tests against this rectangle and WindowProc adds its corner to pointer positions, so
  // it must match the window's real place.
  m_screen = Gdiplus::Rect{x, y, width, height};
  Show(true);
  // With the pointer captured, moves and the button's release arrive even outside the window,
  // which scrolling and closing depend on.
  SetCapture();
  Invalidate();
  UpdateWindow();
  return true;
}

void CZqGuiPopupList::RedrawNow() {
  // UpdateWindow paints at once instead of leaving the invalid area to a later paint message, so
  // the highlight keeps up with the pointer.
  Invalidate();
  UpdateWindow();
}

void CZqGuiPopupList::Paint() {
  CPaintDC dc(this);
  Gdiplus::Graphics* g = dc.GetGraphics();
  if (!g) return;
  const Gdiplus::Rect client = GetClientRect();
  Gdiplus::SolidBrush back(FromColorRef(m_background));
  g->FillRectangle(&back, Gdiplus::RectF{0, 0, (float)client.Width, (float)client.Height});
  const int count = (int)m_items.size();
  for (int i = 0; i < m_visibleRows; ++i) {
    const int item = m_firstVisible + i;
    if (item < 0 || item >= count) continue;
    const bool lit = item == m_highlight;
    Gdiplus::SolidBrush row(FromColorRef(lit ? m_highlightBack : m_background));
    g->FillRectangle(&row, Gdiplus::RectF{0, (float)(i * m_itemHeight), (float)client.Width, (float)m_itemHeight});
    if (m_font) m_font->Draw(g, m_items[(size_t)item], 2, (float)(i * m_itemHeight), FromColorRef(lit ? m_highlightText : m_textColour));
  }
  if (m_visibleRows < count) {
    // Scroll marks: small black triangles at the right edge.
    Gdiplus::SolidBrush black(0xFF000000);
    // The marks stay within the last 8 pixels: in a window 100 wide they span 93 to 99.
    const float r = (float)client.Width - 8;
    if (m_firstVisible > 0) {
      const Gdiplus::PointF up[3] = {{r + 1, 7}, {r + 4, 2}, {r + 7, 7}};
      g->FillPolygon(&black, up, 3);
    }
    if (m_firstVisible < count - m_visibleRows) {
      const float b = (float)client.Height - 8;
      const Gdiplus::PointF down[3] = {{r + 1, b + 1}, {r + 4, b + 6}, {r + 7, b + 1}};
      g->FillPolygon(&black, down, 3);
    }
  }
  // Drawn last, since the row fills run across the full width from the very top and would cover
  // it.
  Gdiplus::Pen frame(kDarkShadow, 1);
  g->DrawRectangle(&frame, Gdiplus::RectF{0.5f, 0.5f, (float)client.Width - 1, (float)client.Height - 1});
}

void CZqGuiPopupList::OnPointer(int px, int py) {
  const Gdiplus::Rect& w = m_screen;
  const bool inside = px >= w.X && px < w.X + w.Width && py >= w.Y && py < w.Y + w.Height;
  if (inside) {
    // Scrolling stops as soon as the pointer comes back in.
    if (!m_inside && GetSafeHwnd()) KillTimer(GetSafeHwnd(), kScrollTimer);
    m_inside = true;
    if (m_itemHeight) {
      // With rows 20 high and item 6 on top, a pointer 45 pixels down is in row 2 and so on item
      // 8. A height of 0 means no row was ever measured, and the test above avoids dividing by it.
      const int row = (py - w.Y) / m_itemHeight + m_firstVisible;
      if (row != m_highlight) {
        m_highlight = row;
        RedrawNow();
      }
    }
    return;
  }
  if (m_highlight >= 0) {
    m_highlight = -1;
    RedrawNow();
  }
  if (px >= w.X && px <= w.X + w.Width) {
    // Started only on the move that leaves the window; further moves outside just change the step,
    // so the timer is not restarted each time.
    if (m_inside && GetSafeHwnd()) SetTimer(GetSafeHwnd(), kScrollTimer, kScrollMs, nullptr);
    m_scrollStep = (py - w.Y) / kScrollPixels;
    // Integer division cuts towards zero: 120 pixels above gives -2, but 30 above gives 0, which
    // is raised to one row so that scrolling begins right at the edge.
    if (py < w.Y && m_scrollStep == 0) m_scrollStep = -1;
  }
  m_inside = false;
}

void CZqGuiPopupList::OnRelease() {
  ReleaseCapture();
  m_font.reset();
  // The result is copied and the window destroyed before the owner hears of it. TakeChoice fires
  // outputs, and OpenList refuses to open while the window still exists.
  const bool chosen = m_inside;
  const int highlight = m_highlight;
  Destroy();
  if (chosen && m_owner) m_owner->TakeChoice(highlight);
}

LRESULT CZqGuiPopupList::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      // Paint fills the whole client area itself, so erasing first would only add flicker.
      return 0;
    case WM_PAINT:
      Paint();
      return 0;
    case WM_MOUSEMOVE:
      // The window holds the pointer: points arrive relative to it.
      OnPointer(m_screen.X + PointParamX(lParam), m_screen.Y + PointParamY(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnRelease();
      return 0;
    case WM_TIMER:
      if (wParam == kScrollTimer) {
        // Kept at 0 or more because std::clamp needs its lower bound not to exceed the upper. With
        // 20 items and 8 rows the limit is 12, so a step of 3 from 11 stops at 12.
        const int limit = std::max((int)m_items.size() - m_visibleRows, 0);
        m_firstVisible = std::clamp(m_firstVisible + m_scrollStep, 0, limit);
        if (m_scrollStep != 0) RedrawNow();
      }
      return 0;
    default:
      return CX11Window::WindowProc(message, wParam, lParam);
  }
}

// ---- the component ----

CInstGuiPopupList::CInstGuiPopupList(uint16_t typeId, CInstCustom* parent, const float* position)
    : CInstViewBase(typeId, parent, position) {
  AddToInitAfterLoad();
}

CInstGuiPopupList::~CInstGuiPopupList() = default;

void CInstGuiPopupList::LoadData(CArchive& ar, int version) {
  CInst::LoadData(ar, version);
  // Read in the order SaveData writes; the selection is stored as text, not as an index.
  ReadArchiveString(ar, m_selection);
}

void CInstGuiPopupList::SaveData(CArchive& ar) {
  CInst::SaveData(ar);
  WriteArchiveString(ar, m_selection);
}

// Takes the same path as a later change of the items, so a loaded selection survives only if the
// item text still contains it.
void CInstGuiPopupList::Initialise() { L2R_TriggerId(1, IN_ITEMS); }

int CInstGuiPopupList::R2L_GetInt(int, int out) {
  if (out != OUT_INDEX) return 0;
  const auto it = std::find(m_items.begin(), m_items.end(), m_selection);
  // Looked up by text, so with equal items the first one's index is given: choosing the last of a,
  // b, a reports 0. A selection not in the list also gives 0.
  return it == m_items.end() ? 0 : (int)(it - m_items.begin());
}

CString CInstGuiPopupList::R2L_GetString(int, int out) { return out == OUT_TEXT ? m_selection : CString(); }

void CInstGuiPopupList::Reparse(int stamp) {
  const CString text = StringIn(this, IN_ITEMS, stamp);
  m_items.clear();
  if (!text.IsEmpty()) SplitString(text, m_items, ",", true, true);
  std::vector<std::string> copy;
  for (const CString& item : m_items) copy.push_back(item.str());
  m_list.SetItems(copy);
  // A selection that is still among the items is kept even if its index has changed; otherwise the
  // first item replaces it, or an empty text when there are none. No output is triggered.
  if (std::find(m_items.begin(), m_items.end(), m_selection) == m_items.end())
    m_selection = m_items.empty() ? CString() : m_items.front();
}

void CInstGuiPopupList::L2R_TriggerId(int stamp, int in) {
  if (in == IN_ITEMS) {
    Reparse(stamp);
  } else if (in == IN_SELECT && IsLinked(this, IN_SELECT)) {
    const int index = GetInput(IN_SELECT)->R2L_GetInt(stamp);
    // An index out of range is ignored and the previous selection stays.
    if (index >= 0 && index < (int)m_items.size()) {
      m_list.SetHighlight(index);
      m_selection = m_items[(size_t)index];
    }
  }
}

CMousePositionInfo* CInstGuiPopupList::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  if (CMousePositionInfo* below = CInstViewBase::L2R_GetMousePositionInfo(stamp, point, in)) return below;
  const CRectF* area = AreaIn(this, IN_AREA, stamp);
  if (!area || !InControlArea(*area, point)) return nullptr;
  m_hover.m_cursor = 0;
  return &m_hover;
}

bool CInstGuiPopupList::OpenList(int stamp) {
  CSynth* engine = GetEngine();
  const CRectF* area = engine ? AreaIn(this, IN_AREA, stamp) : nullptr;
  if (!area || m_list.IsCreated()) return false;
  CSchematicControlArea* wndArea = nullptr;
  CX11Window* window = ControlWindowFor(this, stamp, *area, &wndArea);
  if (!window) return false;
  CConnectorIn* fontIn = GetInput(IN_FONT);
  const CFontDesc* font = IsLinked(this, IN_FONT) && fontIn ? fontIn->R2L_GetFont(stamp, 1.0f) : nullptr;
  m_list.SetColours(ToColorRef(ColourOr(this, IN_BACK_COLOUR, stamp, 0xFFFFFFFFu)),
                    ToColorRef(ColourOr(this, IN_TEXT_COLOUR, stamp, 0xFF000000u)));
  // Eight rows unless the input is linked; a linked value below 1 counts as 1.
  m_list.SetMaxRows(IsLinked(this, IN_ROWS) ? std::max(GetInput(IN_ROWS)->R2L_GetInt(stamp), 1) : 8);
  const CRectF r = wndArea->GetRect();
  // The rectangle is drawn in by a pixel at top and bottom: y 20 and height 24 give 21 and 43, so
  // Open gets a font height of 22 if client and screen pixels match.
  const int left = (int)r.x, top = (int)(r.y + 0.5f) + 1;
  const int right = (int)(r.x + r.w) + 1, bottom = (int)(r.y + r.h + 0.5f) - 1;
  // Must come before Open, which places the window by the highlight.
  m_list.SelectByText(m_selection.str());
  return m_list.Open(window, left, top, right, bottom, font ? font->GetFace().str() : std::string("Arial"),
                     font ? font->GetStyle() : 0);
}

void CInstGuiPopupList::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  if (event.kind == CGuiMouseEvent::LeftDown && GetEngine() && !IsMouseHeld(GetEngine())) {
    const CRectF* area = AreaIn(this, IN_AREA, stamp);
    if (area && InControlArea(*area, CPointF{event.x, event.y})) {
      // Taken even when OpenList returns false, so the click does not go on to the base class.
      event.taken = 1;
      OpenList(stamp);
      if (CConnectorIn* view = GetInput(IN_VIEW)) view->R2L_AttachView(stamp);
      return;
    }
  }
  CInstViewBase::L2R_Mouse(stamp, event, in);
}

void CInstGuiPopupList::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                                 DWORD flags, int in) {
  const CRectF* area = AreaIn(this, IN_AREA, stamp);
  // Without an area the base class's drawing is skipped too.
  if (!area) return;
  CControlText text;
  text.rect = ControlTextRect(*area, origin, scale);
  CConnectorIn* fontIn = GetInput(IN_FONT);
  // The face and style only: the size comes from the area at the view's scale.
  text.font = ControlFont(fontIn ? fontIn->R2L_GetFont(stamp, 1.0f) : nullptr, ControlFontSize(*area, scale));
  text.lineAlignment = Gdiplus::StringAlignmentCenter;
  text.colour = ColourOr(this, IN_TEXT_COLOUR, stamp, 0xFF000000u);
  text.text = qm::Cp1252ToUtf16(m_selection.str());
  DrawControlText(g, text, GetEngine() ? &GetEngine()->GetFontStore() : nullptr);
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
}

void CInstGuiPopupList::TakeChoice(int highlight) {
  // An index outside the items, -1 included, leaves an empty selection. It is stored before the
  // triggers because both outputs are answered from it.
  m_selection = highlight >= 0 && highlight < (int)m_items.size() ? m_items[(size_t)highlight] : CString();
  GetOutput(OUT_TEXT)->L2R_TriggerId(NextStamp());
  GetOutput(OUT_INDEX)->L2R_TriggerId(NextStamp());
  if (CSynth* engine = GetEngine()) engine->InvalidateInst(nullptr, nullptr, 1);
}
