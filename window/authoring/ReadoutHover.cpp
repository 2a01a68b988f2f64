// The hovered connector and its value readout: found at every pointer move in the
// authoring mode, timed by the 20 ms timer and drawn over the picture by every paint
// once the pointer rested 0.3 s on the pin, fading in over 0.1 s.
#include <algorithm>
#include <cmath>

#include "engine/CInst.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorBase.h"
#include "platform/keyboard.h"
#include "drawing/RectMath.h"
#include "window/CSchematicWnd.h"
#include "window/authoring/ValueReadouts.h"
#include "window/detail/WindowLock.h"

namespace {

constexpr float kTickSeconds = 0.02f;
constexpr float kShowAfter = 0.3f, kFadeSeconds = 0.1f;

// Rounds the edges outward rather than the size: x = 10.9 and w = 5.2 end at 16.1, so the result
// spans 10 to 17, seven pixels, where rounding the width alone would give six and lose a column.
Gdiplus::Rect Enclosing(const CRectF& r) {
  const int left = (int)std::floor(r.x), top = (int)std::floor(r.y);
  return {left, top, (int)std::ceil(r.x + r.w) - left, (int)std::ceil(r.y + r.h) - top};
}

}  // namespace

// Resolves the stored hover again at each call. The child search compares only pointers and comes
// before PinCount and GetPin, so an item that has gone is never asked for its pins. The final
// comparison rejects an index that now names a different connector than the one the pointer
// reached.
CConnectorBase* CSchematicWnd::GetHoveredConnector() const {
  const CAuthoringCommandState& c = m_commands;
  if (c.hoverPin < 0 || c.hoverItem.IsNull()) return nullptr;
  // The component may have gone since the pointer arrived (deleted by an edit, a
  // script or an undo): only a child of the module shown is read.
  const CSchematicItemRef module = m_editor.GetCurrentModule();
  auto* shown = dynamic_cast<CInstCustom*>(module.GetItem());
  if (!shown) return nullptr;
  const auto& children = shown->GetContents()->m_children;
  if (std::find(children.begin(), children.end(), c.hoverItem.GetItem()) == children.end()) return nullptr;
  if (c.hoverPin >= c.hoverItem.PinCount()) return nullptr;
  CConnectorBase* pin = c.hoverItem.GetPin(c.hoverPin);
  return pin == c.hoverConnector ? pin : nullptr;
}

CRectF CSchematicWnd::GetConnectorHitRect() const {
  if (!GetHoveredConnector()) return {};
  return m_editor.RectToView(m_commands.hoverItem.GetPinRect(m_commands.hoverPin, m_editor.GetViewScale()));
}

// The area starts 4 units from the pin and is 24 wide and 16 high, centred on the pin's height.
// For a pin at x = 50 an output gets 54 to 78, an input 22 to 46. The position is taken at scale 1
// and multiplied by the zoom here.
CRectF CSchematicWnd::GetConnectorReadoutRect() const {
  if (!GetHoveredConnector()) return {};
  const float z = m_editor.GetViewScale();
  const CPointF at = m_commands.hoverItem.GetPinPosition(m_commands.hoverPin, 1);
  const bool output = m_commands.hoverItem.IsValidOutput(m_commands.hoverPin);
  return m_editor.RectToView({(at.x + (output ? 4 : -28)) * z, (at.y - 8) * z, 24 * z, 16 * z});
}

Gdiplus::Rect CSchematicWnd::ReadoutRedrawRect() const {
  const float z = m_editor.GetViewScale();
  const Gdiplus::Rect area = UnionRect(Enclosing(GetConnectorReadoutRect()), Enclosing(GetConnectorHitRect()));
  // Without this return the margin below would turn an empty area into one of 2 * grow pixels, and
  // the callers' test for a positive size would pass.
  if (area.Width <= 0 || area.Height <= 0) return {};
  const int grow = (int)std::ceil(z);
  return {area.X - grow, area.Y - grow, area.Width + 2 * grow, area.Height + 2 * grow};
}

void CSchematicWnd::UpdateConnectorHover(const Gdiplus::Point& point) {
  if (!IsAuthoringMode()) return;
  CAuthoringCommandState& c = m_commands;
  CSchematicItemRef item;
  int pin = -1;
  // In any other state, with the left Alt key down or over an action button, pin stays -1, which
  // ends an existing hover further down.
  if ((m_authoring.GetState() == 0 || m_authoring.GetState() == 3) && !IsLeftAltDown() && c.hoveredButton < 0) {
    const CPointF p = m_editor.PointFromViewInt(point.X, point.Y);
    item = m_editor.HitTestConnector(p, &pin);
    if (!item.IsNull() && item.HitResizeHandle(p, m_editor.GetViewScale())) pin = -1;
  }
  // Has to be taken before the hover fields change, because ReadoutRedrawRect reads them;
  // afterwards the old readout's place is no longer known.
  const Gdiplus::Rect before = ReadoutRedrawRect();
  if (pin >= 0) {
    CConnectorBase* connector = item.GetPin(pin);
    // Moving about on the same pin leaves hoverTime running, so small movements don't restart the
    // 0.3 s wait.
    if (c.hoverPin >= 0 && c.hoverItem == item && c.hoverPin == pin) return;
    c.hoverItem = item;
    c.hoverPin = pin;
    c.hoverConnector = connector;
    c.hoverTime = 0;
    // When idle, outputs and pins that already have a link pulse; during a link drag it is the
    // valid inputs.
    c.hoverPulse = m_authoring.GetState() == 0 ? (item.IsValidOutput(pin) || (connector && connector->GetLinkCount() > 0))
                                      : item.IsValidInput(pin);
  } else if (c.hoverPin >= 0) {
    ForgetConnectorHover();
  } else {
    return;
  }
  const Gdiplus::Rect area = UnionRect(before, ReadoutRedrawRect());
  if (area.Width > 0 && area.Height > 0) Invalidate(&area);
}

// Reads hoverPin, so UpdateConnectorHover must have handled the same move first: a pin wins over a
// link. A selected item or a resize handle under the pointer wins too, and the null candidate is
// then passed on.
void CSchematicWnd::UpdateLinkHover(const Gdiplus::Point& point) {
  if (!IsAuthoringMode()) return;
  const CPointF p = m_editor.PointFromViewInt(point.X, point.Y);
  CLinkRef candidate;
  if (m_authoring.GetState() == 0 && !IsLeftAltDown() && m_commands.hoveredButton < 0 && m_commands.hoverPin < 0) {
    const CSchematicItemRef hit = m_editor.HitTestItem(p);
    const bool onSelected = !hit.IsNull() && m_editor.FindSelected(hit) >= 0;
    if (!onSelected && !(!hit.IsNull() && hit.HitResizeHandle(p, m_editor.GetViewScale())))
      candidate = m_authoring.HitTestLink(p);
  }
  m_authoring.SetHoveredLink(candidate, p);
}

// Resets the state without redrawing. A caller that wants the readout erased must fetch
// ReadoutRedrawRect beforehand, as UpdateConnectorHover does.
void CSchematicWnd::ForgetConnectorHover() {
  CAuthoringCommandState& c = m_commands;
  c.hoverItem.Clear();
  c.hoverPin = -1;
  c.hoverConnector = nullptr;
  c.hoverTime = 0;
  c.hoverPulse = false;
}

void CSchematicWnd::AdvanceConnectorHover() {
  CAuthoringCommandState& c = m_commands;
  // A gesture redraws what it moves itself; the hover's pulse waits for its end.
  if (m_authoring.GetState() != kStateIdle) return;
  if (!m_authoring.GetHoveredLink().IsNull()) {
    // The hovered link pulses.
    m_authoring.AdvanceLinkHover(kTickSeconds);
    const Gdiplus::Rect area = Enclosing(m_authoring.GetLinkHoverRect());
    if (area.Width > 0 && area.Height > 0) {
      RedrawRect(area, 0, false);
      // The readout is drawn by the paint, over the picture.
      if (GetLinkReadoutFade() > 0) Invalidate(&area);
    }
  }
  // UpdateLinkHover offers a link only while no pin is hovered, so this return must stay behind
  // the link's part.
  if (c.hoverPin < 0) return;
  const float before = c.hoverTime;
  c.hoverTime += kTickSeconds;
  // Keeps the float small enough to resolve a 0.02 step on a long rest. 3600.02 falls back to
  // about 1800.02, still far past the fade, so nothing visible changes.
  if (c.hoverTime > 3600) c.hoverTime -= 1800;
  // From the moment it shows until it is opaque the readout is painted at each tick.
  if (c.hoverTime > kShowAfter && before <= kShowAfter + kFadeSeconds + kTickSeconds) {
    const Gdiplus::Rect area = ReadoutRedrawRect();
    if (area.Width > 0 && area.Height > 0) Invalidate(&area);
  }
  // The ring's colour moves at every tick.
  if (c.hoverPulse && m_authoring.ShowsConnectorRing()) {
    const Gdiplus::Rect ring = Enclosing(m_authoring.GetConnectorRingRect(GetConnectorHitRect()));
    if (ring.Width > 0 && ring.Height > 0) RedrawRect(ring, 0, false);
  }
}

// Zero up to 0.3 s, then linear: 0.35 s gives 0.5, and from 0.4 s on it stays 1.
float CSchematicWnd::GetReadoutFade() const {
  const float t = m_commands.hoverTime;
  if (m_commands.hoverPin < 0 || t <= kShowAfter) return 0;
  return std::min(1.0f, (t - kShowAfter) / kFadeSeconds);
}

float CSchematicWnd::GetLinkReadoutFade() const {
  const float t = m_authoring.GetLinkHoverTime();
  if (m_commands.hoverPin >= 0 || m_authoring.GetHoveredLink().IsNull() || t <= kShowAfter) return 0;
  return std::min(1.0f, (t - kShowAfter) / kFadeSeconds);
}

// Tries the link first, then the pin, and answers the panel's rectangle, empty if nothing was
// drawn. Ctrl and Shift hold back the link's readout only.
CRectF CSchematicWnd::DrawHoveredReadout(Gdiplus::Graphics* g, std::vector<CReadoutText>* texts) {
  if (g && m_authoring.GetState() == 0 && !IsKeyDown(VK_CONTROL) && !IsKeyDown(VK_SHIFT)) {
    // A link rested on shows what its source sends.
    const float linkFade = GetLinkReadoutFade();
    if (linkFade > 0) {
      CReadoutSnapshot value;
      {
        // The lock spans finding the connector and taking its snapshot; it is released before the
        // slower drawing starts.
        CWindowLock lock(GetEngine());
        const CLinkRef link = m_authoring.GetHoveredLink();
        CConnectorBase* source = link.IsNull() ? nullptr : link.GetSourceItem().GetPin(link.GetSourcePinIndex());
        if (!source) return {};
        value = ReadConnectorReadout(source);
      }
      CReadoutPlace place;
      place.zoom = m_editor.GetViewScale();
      place.anchor = m_authoring.GetLinkHoverPoint();
      place.area = m_authoring.GetLinkReadoutRect();
      place.link = true;
      return DrawValueReadout(g, value, place, linkFade, texts);
    }
  }
  const float fade = GetReadoutFade();
  if (!g || fade <= 0 || m_authoring.GetState() != 0) return {};
  CReadoutSnapshot value;
  {
    CWindowLock lock(GetEngine());
    CConnectorBase* pin = GetHoveredConnector();
    if (!pin) return {};
    value = ReadConnectorReadout(pin);
  }
  const CRectF hit = GetConnectorHitRect();
  CReadoutPlace place;
  place.zoom = m_editor.GetViewScale();
  place.anchor = {hit.x + hit.w / 2, hit.y + hit.h / 2};
  place.area = GetConnectorReadoutRect();
  return DrawValueReadout(g, value, place, fade, texts);
}
