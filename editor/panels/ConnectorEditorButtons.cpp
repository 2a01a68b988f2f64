// The connector editor's buttons: frames in the theme's colours and their icons.
#include "editor/panels/ConnectorEditorButtons.h"

#include "drawing/DrawShapes.h"

#include <algorithm>
#include <cmath>

#include "catalogue/looks/CGOIconConnector.h"
#include "drawing/DrawGuards.h"
#include "editor/EditorHooks.h"

namespace {

// Position and size are rounded separately, so the result can lie half a pixel off the true
// centre: a side of 6 in a width of 21 starts at 7.5, rounded to 8.
CRectF Centred(const CRectF& r, float w, float h) {
  return CRectF{std::round(r.x + (r.w - w) / 2), std::round(r.y + (r.h - h) / 2), std::round(w), std::round(h)};
}

// The top byte is the alpha, so 0x00FFFFFF counts as invisible whatever its other bytes say.
bool Visible(Gdiplus::ARGB colour) { return (colour >> 24) != 0; }

}  // namespace

CGOIOModifierBtn::CGOIOModifierBtn(const CConnectorEditorButtonSpec& spec)
    : CGOButton(spec.rect, true), m_kind(spec.kind), m_connectorType(spec.connectorType) {
  // Only type buttons own a symbol, and SetRect and DrawIcon test the pointer to tell them apart.
  // GetIconRect reads m_kind and m_rect, which the initialisers have set by now.
  if (m_kind == kConnectorTypeButton)
    m_typeIcon = std::make_unique<CGOIconConnector>(m_connectorType, GetIconRect(), true);
}

// Defined here because the header only declares CGOIconConnector, and unique_ptr needs the
// complete type to delete it.
CGOIOModifierBtn::~CGOIOModifierBtn() = default;

bool CGOIOModifierBtn::SetRect(const CRectF& rect) {
  const bool changed = CGOButton::SetRect(rect);
  // The symbol keeps a rectangle of its own that has to follow the button's. A type button reports
  // true even if its rectangle did not change.
  if (m_typeIcon) {
    m_typeIcon->SetRect(GetIconRect());
    return true;
  }
  return changed;
}

CRectF CGOIOModifierBtn::GetIconRect() const {
  const CRectF& r = m_rect;
  switch (m_kind) {
    case kConnectorAddButton: {
      // A square of 22 gives 22 x 0.6 - 2 = 11.2, which Centred rounds to 11.
      const float k = std::min(r.w, r.h) * 0.6f - 2;
      return Centred(r, k, k);
    }
    case kConnectorRemoveButton: {
      const float k = std::min(r.w, r.h) * 0.5f - 2;
      return Centred(r, k, k);
    }
    case kConnectorMoveUpButton:
    case kConnectorMoveDownButton: {
      // Keeps the triangle's width at 0.9 of its height: a square of 22 gives 19.8 x 0.6 - 2 =
      // 9.88 by 10.98, so 10 by 11 once rounded.
      const float k = std::min(0.9f * r.h, r.w) * 0.6f - 2;
      return Centred(r, k, k / 0.9f);
    }
    case kConnectorRenameButton: {
      const float k = std::min(0.75f * r.h, r.w) * 0.6f - 2;
      return Centred(r, k, k / 0.75f);
    }
    default: return CRectF{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
  }
}

CGOIOModifierBtn::Colours CGOIOModifierBtn::GetColours() const {
  const char* background = "ColorIOModifierModifierBtnBackground";
  const char* border = "ColorIOModifierModifierBtnBorder";
  const char* icon = "ColorIOModifierModifierBtnIcon";
  // Toggled outranks pressed and pressed outranks hover, and a toggled button keeps the plain icon
  // colour. GetIconFade ranks differently: there pressed comes first.
  if (m_toggled && !m_hover) {
    background = "ColorIOModifierModifierBtnSelBackground";
    border = "ColorIOModifierModifierBtnSelBorder";
  } else if (m_toggled) {
    background = "ColorIOModifierModifierBtnSelHovBackground";
    border = "ColorIOModifierModifierBtnSelHovBorder";
  } else if (m_pressed) {
    background = "ColorIOModifierModifierBtnDownBackground";
    border = "ColorIOModifierModifierBtnDownBorder";
    icon = "ColorIOModifierModifierBtnDownIcon";
  } else if (m_hover) {
    background = "ColorIOModifierModifierBtnHovBackground";
    border = "ColorIOModifierModifierBtnHovBorder";
    icon = "ColorIOModifierModifierBtnHovIcon";
  }
  return {GetUiColour(background), GetUiColour(border), GetUiColour(icon)};
}

void CGOIOModifierBtn::Draw(GpGraphics* native, float, const CPointF&) {
  if (!m_visible || !native) return;
  Gdiplus::Graphics graphics(native);
  DrawFrame(&graphics);
  DrawIcon(&graphics);
}

void CGOIOModifierBtn::DrawFrame(Gdiplus::Graphics* graphics) {
  const Colours colours = GetColours();
  CRenderHintGuard sharp;
  sharp.SetSharp(graphics, false);
  const Gdiplus::RectF r{m_rect.x, m_rect.y, m_rect.w, m_rect.h};
  if (Visible(colours.background)) {
    Gdiplus::SolidBrush brush(colours.background);
    graphics->FillRectangle(&brush, r);
  }
  if (Visible(colours.border)) {
    // The border grows with the button: a height of 22 gives 1.1 pixels, 40 gives 2, and anything
    // under 20 stays at 1.
    Gdiplus::Pen pen(colours.border, std::max(1.0f, m_rect.h / 20));
    graphics->DrawRectangle(&pen, r);
  }
  // Puts the drawing mode back before DrawIcon uses the same graphics.
  sharp.Restore();
}

CIconFade CGOIOModifierBtn::GetIconFade() const {
  if (m_pressed) return m_fades.pressed;
  if (m_toggled) return m_hover ? m_fades.toggledHovered : m_fades.toggled;
  return m_hover ? m_fades.hovered : m_fades.plain;
}

void CGOIOModifierBtn::DrawIcon(Gdiplus::Graphics* graphics) {
  if (m_typeIcon) {
    // The symbol is drawn once at the icon's pixel size, then faded by state.
    const CRectF r = GetIconRect();
    const float x = std::round(r.x), y = std::round(r.y);
    const int w = (int)std::lround(r.w), h = (int)std::lround(r.h);
    // The icon is 2 pixels smaller than the button each way, so a tiny button leaves no area for a
    // bitmap.
    if (w <= 0 || h <= 0) return;
    // The picture depends on the size alone. Hover, press and toggle only change the fade applied
    // below, so they reuse it.
    if (!m_iconPicture || (int)m_iconPicture->GetWidth() != w || (int)m_iconPicture->GetHeight() != h) {
      m_iconPicture = std::make_unique<Gdiplus::Bitmap>(w, h, Gdiplus::PixelFormat32bppPARGB);
      Gdiplus::Graphics picture(m_iconPicture.get());
      picture.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
      // The symbol draws at its place in the window; the shift brings that place to the bitmap's
      // corner.
      picture.TranslateTransform(-x, -y);
      m_typeIcon->Draw(picture.Native(), 1, CPointF{0, 0});
    }
    const CIconFade fade = GetIconFade();
    DrawImageFaded(graphics, m_iconPicture.get(), Gdiplus::PointF{x, y}, fade.opacity, fade.greyness);
    return;
  }
  const CRectF r = GetIconRect();
  const Gdiplus::ARGB colour = GetColours().icon;
  Gdiplus::Pen pen(colour, std::max(1.0f, r.h / (m_kind == kConnectorAddButton ? 12 : 16)));
  pen.SetLineJoin(Gdiplus::LineJoinBevel);
  auto line = [&](float x1, float y1, float x2, float y2) { graphics->DrawLine(&pen, x1, y1, x2, y2); };
  const float x = r.x, y = r.y, w = r.w, h = r.h;
  switch (m_kind) {
    case kConnectorMoveUpButton:
      line(x + w / 2, y, x, y + h);
      line(x, y + h, x + w, y + h);
      line(x + w, y + h, x + w / 2, y);
      break;
    case kConnectorMoveDownButton:
      line(x + w / 2, y + h, x, y);
      line(x, y, x + w, y);
      line(x + w, y, x + w / 2, y + h);
      break;
    case kConnectorRenameButton:  // a letter N
      line(x, y + h, x, y);
      line(x, y, x + w, y + h);
      line(x + w, y + h, x + w, y);
      break;
    case kConnectorRemoveButton: {
      CRenderHintGuard sharp;
      sharp.SetSharp(graphics, false);
      // Even extents let the diagonals cross on a whole pixel: a width of 9 becomes 8, with the
      // crossing at x + 4.
      const float ew = std::floor(w / 2) * 2, eh = std::floor(h / 2) * 2;
      line(x, y, x + ew, y + eh);
      line(x, y + eh, x + ew, y);
      sharp.Restore();
      break;
    }
    case kConnectorAddButton: {
      const float cx = std::round(x + w / 2), cy = std::round(y + h / 2);
      // One arm length serves both axes, so the plus stays symmetrical where rounding or an oblong
      // rectangle makes the two distances differ.
      const float a = std::round(std::min(cx - x, cy - y));
      line(cx - a, cy, cx + a, cy);
      line(cx, cy - a, cx, cy + a);
      break;
    }
    default: break;
  }
}
