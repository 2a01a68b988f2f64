// The connector editor popup: its buttons built from the pin, painted in the theme's
// colours, hovered with a tip and a status text, pressed and released.
#include "window/CIOModifierWnd.h"

#include <algorithm>
#include <cmath>

#include "editor/EditorHooks.h"
#include "platform/window_messages.h"
#include "window/StatusText.h"
#include "window/ThemeTables.h"

namespace {

// A state's fade of the type icons; a theme without the entries (they read 0) shows
// the icons plainly: an icon faded out entirely is never meant.
CIconFade ReadIconFade(const char* state) {
  // The names are put together here, so a search for a whole one finds nothing: "Hov" reads
  // ColorIOModifierModifierTypeHovAlpha and ColorIOModifierModifierTypeHovDesat.
  const CString prefix = CString("ColorIOModifierModifierType") + state;
  CIconFade fade;
  fade.opacity = GetUiStyleByName((prefix + "Alpha").GetString()).m_number;
  fade.greyness = std::clamp(GetUiStyleByName((prefix + "Desat").GetString()).m_number, 0.0f, 1.0f);
  // Opacity 0 or below becomes 1, 0.4 stays and 1.5 is cut to 1. Written as a negated test, it
  // catches a NaN as well.
  if (!(fade.opacity > 0)) fade.opacity = 1;
  fade.opacity = std::min(fade.opacity, 1.0f);
  return fade;
}

CTypeIconFades ReadTypeIconFades() {
  return {ReadIconFade(""), ReadIconFade("Hov"), ReadIconFade("Down"), ReadIconFade("Sel"), ReadIconFade("SelHov")};
}

// A command button's side where the theme gives none: a zero-sized button could never
// be clicked.
constexpr int kDefaultCommandSize = 16;
constexpr int kArrowCursor = 32512;

Gdiplus::Rect Grown(const CRectF& r) {
  // Rounds outwards with a pixel to spare, so that no edge of the button stays stale: x 10.4 and
  // width 20.2 give 9 and 23, covering 9 to 32 where the button ends at 30.6.
  return Gdiplus::Rect{(int)std::floor(r.x) - 1, (int)std::floor(r.y) - 1, (int)std::ceil(r.w) + 2,
                       (int)std::ceil(r.h) + 2};
}

bool Contains(const CRectF& r, const Gdiplus::PointF& p) {
  // Right and bottom edges are excluded: of two buttons meeting at x 16, only the right one
  // contains 16. A button without size contains nothing.
  return p.X >= r.x && p.X < r.x + r.w && p.Y >= r.y && p.Y < r.y + r.h;
}

}  // namespace

// The owner is a bare pointer that must outlive the popup. It may be null; the callbacks are then
// left out.
CIOModifierWnd::CIOModifierWnd(IConnectorEditorOwner* owner, const CSchematicItemRef& item, int pin)
    : m_owner(owner), m_item(item), m_pin(pin) {}

CIOModifierWnd::~CIOModifierWnd() = default;

CIOModifierWnd* CIOModifierWnd::Open(CX11Window* ownerWindow, IConnectorEditorOwner* owner,
                                     const Gdiplus::Point& screen, const CSchematicItemRef& item, int pin) {
  auto* popup = new CIOModifierWnd(owner, item, pin);
  // The buttons come first because the window's size follows from them.
  const Gdiplus::Rect size = popup->BuildButtons();
  if (!popup->ShowPopup(ownerWindow, Gdiplus::Rect{screen.X, screen.Y, size.Width, size.Height})) {
    // ShowPopup failed before the object became a self-deleting popup, so it has to be deleted
    // here.
    delete popup;
    return nullptr;
  }
  return popup;
}

Gdiplus::Rect CIOModifierWnd::BuildButtons() {
  int size = (int)GetUiStyleByName("IntIOModifierModifierBtnSize").m_number;
  // DrawBackground repeats this fallback; the two must agree, or the painted column no longer fits
  // its buttons.
  if (size <= 0) size = kDefaultCommandSize;
  const CConnectorEditorLayout layout =
      BuildConnectorEditorLayout(m_item.CanEditPin(m_pin), m_item.HasDynamicPins(), m_item.GetPinTypeChoices(m_pin), size);
  m_hasColumn = layout.hasCommandColumn;
  m_separators = layout.separators;
  // This deletes the old buttons. m_pressed and m_hovered point into the list, so rebuild it only
  // while both are null.
  m_buttons.clear();
  const CTypeIconFades fades = ReadTypeIconFades();
  for (const CConnectorEditorButtonSpec& spec : layout.buttons) {
    m_buttons.push_back(std::make_unique<CGOIOModifierBtn>(spec));
    m_buttons.back()->SetIconFades(fades);
  }
  // If the pin's type is not among the choices offered, no button is toggled.
  m_currentType = m_item.GetPinDataType(m_pin);
  for (const auto& button : m_buttons)
    if (button->GetTypeId() == kConnectorTypeButton && button->GetConnectorType() == m_currentType)
      button->SetChecked(true);
  // The size is that of the whole window, margins included: a layout ending at 100.2 gives 101 + 5
  // = 106, of which 104 lie inside the margins.
  return Gdiplus::Rect{0, 0, (int)std::ceil(layout.right) + 5, (int)std::ceil(layout.bottom) + 5};
}

std::array<Gdiplus::ARGB, 4> CIOModifierWnd::GetMarginColors() {
  const Gdiplus::ARGB border = GetUiColour("ColorIOModifierBorder");
  return {border, border, border, border};
}

// Paints the whole inner area whatever the dirty rectangle says; Render still presents only the
// dirty part. The buttons are drawn here too and not in the foreground, which is why AddDirty
// marks the background.
void CIOModifierWnd::DrawBackground(Gdiplus::Graphics* graphics, const Gdiplus::Rect&) {
  if (!graphics) return;
  const Gdiplus::Rect inner = GetInnerRect();
  const float width = (float)inner.Width, height = (float)inner.Height;
  Gdiplus::SolidBrush background(GetUiColour("ColorIOModifierBackground"));
  graphics->FillRectangle(&background, 0.0f, 0.0f, width, height);
  float typeLeft = 0;
  if (m_hasColumn) {
    int size = (int)GetUiStyleByName("IntIOModifierModifierBtnSize").m_number;
    if (size <= 0) size = kDefaultCommandSize;
    // With a size of 16 the column is 22 wide, its border line covers 22 to 23 and the type area
    // starts at 23. In a window only 22 wide the line is dropped and the type area starts at 22,
    // so nothing gets a negative width.
    const float column = std::min((float)(size + 6), width);
    Gdiplus::SolidBrush fill(GetUiColour("ColorIOModifierModifierBackground"));
    graphics->FillRectangle(&fill, 0.0f, 0.0f, column, height);
    const float line = std::min(1.0f, width - column);
    Gdiplus::SolidBrush border(GetUiColour("ColorIOModifierModifierBorder"));
    if (line > 0) graphics->FillRectangle(&border, column, 0.0f, line, height);
    typeLeft = column + std::max(line, 0.0f);
  }
  Gdiplus::SolidBrush separator(GetUiColour("ColorIOModifierSeparator"));
  for (float y : m_separators) graphics->FillRectangle(&separator, typeLeft, y, width - typeLeft, 1.0f);
  CRenderHintGuard smooth;
  smooth.SetSmooth(graphics, false);
  for (const auto& button : m_buttons)
    if (button->IsVisible()) button->Draw(graphics->Native(), 1, CPointF{0, 0});
  smooth.Restore();
}

// The first visible button in list order wins. The pointer is borrowed from m_buttons.
CGOIOModifierBtn* CIOModifierWnd::HitButton(const Gdiplus::PointF& point) const {
  for (const auto& button : m_buttons)
    if (button->IsVisible() && Contains(button->GetRect(), point)) return button.get();
  return nullptr;
}

void CIOModifierWnd::AddDirty(const CGOIOModifierBtn* button) { AddBackgroundDirty(Grown(button->GetRect())); }

void CIOModifierWnd::OnHoverMove(const Gdiplus::PointF& point, UINT) {
  CGOIOModifierBtn* hovered = HitButton(point);
  // Only a button whose SetHover answers true is marked, so a move within one button need not
  // repaint any.
  for (const auto& button : m_buttons)
    if (button->SetHover(button.get() == hovered)) AddDirty(button.get());
  m_hovered = hovered;
  ShowHoverTexts();
  SetCursor(kArrowCursor);
  RedrawNow();
}

void CIOModifierWnd::ShowHoverTexts() {
  // Also the way out when the pointer leaves the window: the base class then sends a point far
  // outside, no button is hit, and the tip and both status texts are cleared.
  if (!m_hovered) {
    GetToolTip().Hide();
    if (m_owner) m_owner->ShowConnectorStatus(CString(), CString());
    return;
  }
  const CConnectorEditorHoverText text =
      GetConnectorEditorHoverText(m_hovered->GetTypeId(), m_hovered->GetConnectorType());
  const CRectF r = m_hovered->GetRect();
  GetToolTip().ShowFor(text.toolTip, Gdiplus::Rect{(int)r.x, (int)r.y, (int)r.w, (int)r.h});
  if (m_owner) m_owner->ShowConnectorStatus(text.heading, text.status);
}

void CIOModifierWnd::ShowHover(int cursorId, const Gdiplus::Rect& rect, const CString& tip, const CString& status) {
  if (!tip.IsEmpty() && rect.Width > 0 && rect.Height > 0)
    GetToolTip().ShowFor(tip, rect);
  else
    GetToolTip().Hide();
  if (status.IsEmpty())
    NotifyStatusText(this, tip, CString(), false);
  else
    NotifyStatusText(this, status, tip, false);
  if (cursorId != 0) SetCursor(cursorId);
}

void CIOModifierWnd::HoverRow(int cursorId, const CRectF& row, const CString& tip, const CString& status) {
  // The edges are rounded, not the size, so that neighbouring rows meet without gap or overlap: a
  // row at 10.4 with height 10.4 ends at 20.8, rounded to 21, and the next row starts at that same
  // 21.
  const int left = (int)std::lround(row.x), top = (int)std::lround(row.y);
  const int right = (int)std::lround(row.x + row.w), bottom = (int)std::lround(row.y + row.h);
  ShowHover(cursorId, Gdiplus::Rect{left, top, right - left, bottom - top}, tip, status);
}

bool CIOModifierWnd::ClickAtCursor() {
  const Gdiplus::Point at = GetCursorPos();
  const Gdiplus::PointF point{(float)at.X, (float)at.Y};
  // Press and release share one point, so a button there carries out its action; on an empty spot
  // only the hover state is refreshed.
  OnButtonDown(point);
  return OnButtonUp(point);
}

void CIOModifierWnd::OnButtonDown(const Gdiplus::PointF& point) {
  m_pressPoint = point;
  const bool hadPressed = m_pressed != nullptr;
  bool changed = false;
  // A press can still be held when the next one comes, as no release need have arrived; its button
  // is let go first.
  if (m_pressed) changed |= m_pressed->SetPressed(false);
  m_pressed = HitButton(point);
  if (m_pressed) changed |= m_pressed->SetPressed(true);
  // The redraw is left out only when a press was already held and no button reported a change.
  if (changed || !hadPressed) {
    for (const auto& button : m_buttons) AddDirty(button.get());
    RedrawNow();
  }
}

bool CIOModifierWnd::OnButtonUp(const Gdiplus::PointF& point) {
  m_pressPoint = Gdiplus::PointF{-999, -999};
  if (m_pressed && HitButton(point) == m_pressed) {
    CGOIOModifierBtn* chosen = m_pressed;
    // ShowPopup disabled this window; it takes input again before the callbacks run, not just when
    // the popup is destroyed.
    if (m_ownerWnd) m_ownerWnd->EnableWindow(true);
    if (chosen->GetTypeId() == kConnectorTypeButton) {
      const int type = chosen->GetConnectorType();
      // Works as a radio group: the chosen type is checked and the other type buttons are cleared.
      // Command buttons are left alone.
      for (const auto& button : m_buttons)
        if (button->GetTypeId() == kConnectorTypeButton) button->SetChecked(button->GetConnectorType() == type);
      m_currentType = type;
      if (m_owner) {
        // The pin changes before the redraw, so that the redraw shows the new type.
        m_owner->ChangeConnectorType(m_item, m_pin, type);
        m_owner->RedrawEverything();
      }
    } else if (m_owner) {
      const CString command = GetConnectorEditorCommand(chosen->GetTypeId());
      m_owner->OnConnectorEditButton(m_item, m_pin, command);
      // A rename is handed on without a redraw from here.
      if (command != "*Name") m_owner->RedrawEverything();
    }
    if (IsPopup()) {
      // The object is gone after this call, so only a constant may be returned. A window that is
      // not a popup is merely destroyed and its object stays with whoever made it.
      ClosePopup();
    } else {
      Destroy();
    }
    return true;
  }
  // Released off the pressed button: it is only marked dirty here, and the redraw comes from
  // OnHoverMove below.
  if (m_pressed) {
    m_pressed->SetPressed(false);
    AddDirty(m_pressed);
    m_pressed = nullptr;
  }
  OnHoverMove(point, 0);
  return false;
}

LRESULT CIOModifierWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a second press soon after the first is a press all the same
    case WM_LBUTTONUP: {
      // The margins are taken off, so the point is in the same coordinates as the buttons'
      // rectangles.
      const Gdiplus::Rect inner = GetInnerRect();
      const Gdiplus::PointF p{(float)(PointParamX(lParam) - inner.X), (float)(PointParamY(lParam) - inner.Y)};
      if (message != WM_LBUTTONUP)
        OnButtonDown(p);
      else
        OnButtonUp(p);  // may delete this window: nothing may follow
      return 0;
    }
    default:
      return CGraphicsControlWnd::WindowProc(message, wParam, lParam);
  }
}
