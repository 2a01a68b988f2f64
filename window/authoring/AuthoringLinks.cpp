// Link editing in the authoring view: links drawn from outputs, linked inputs picked
// up and dropped elsewhere (re-routed) or in empty space (deleted), clicks on links,
// bend drags and the link menu. Each ends in one undoable step.
#include <algorithm>
#include <cmath>

#include "catalogue/ConnectorTypes.h"
#include "editor/actions/SchematicEditActions.h"
#include "editor/core/EditorGeometry.h"
#include "engine/gui/SchematicStyle.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "window/authoring/CAuthoringView.h"

namespace {

// Theme entries of the hovered link's look.
enum : int {
  // These numbers are positions in SchematicStyleNames, so they hold only as long as that table
  // keeps its order. An entry the theme leaves unset reads as opaque black or as size 0.
  kFloatLinkWidth = 777,
  kColorLinkStraighten = 780,
  kColorLinkContrastDefault = 781,
  kFloatLinkControlPointSize = 783,
  kFloatLinkDeleteIconSize = 784,
};

// Pixels either side of a link's curve that still hit it.
constexpr float kLinkHitTolerance = 4;
// The trigger type, which never blocks triggers itself.
constexpr int kTriggerType = 9;
// The connector class whose links may block triggers.
constexpr int kBlockableClass = 16;

enum : int { kKeyTab = 9, kKeySpace = 32 };

// Shift, Ctrl and Alt (either side) are no keys of their own: they go with a key.
bool IsModifierKey(int key) { return (key >= 16 && key <= 18) || (key >= 0xA0 && key <= 0xA5); }

// The bounds start inverted so that the first point sets all four. A single point gives an empty
// rectangle at its place, but an empty list would give a huge negative size, so pass at least one
// point.
CRectF Spanning(std::initializer_list<CPointF> points) {
  float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
  for (const CPointF& p : points) {
    left = std::min(left, p.x);
    top = std::min(top, p.y);
    right = std::max(right, p.x);
    bottom = std::max(bottom, p.y);
  }
  return {left, top, right - left, bottom - top};
}

}  // namespace

CLinkRef CAuthoringView::HitTestLink(const CPointF& canvasPoint) const {
  const float z = Zoom();
  // The hovered link first, where links cross.
  if (IsLinkLive(m_hoveredLink) && m_hoveredLink.HitTest(canvasPoint, z, kLinkHitTolerance)) return m_hoveredLink;
  // Among links that cross, the first in the module's order wins, and a null link means nothing
  // was hit.
  for (const CLinkRef& link : m_editor.GetModuleLinks())
    if (link.HitTest(canvasPoint, z, kLinkHitTolerance)) return link;
  return {};
}

// Clicks, bend drags and link commands all check this first, since a link with a missing end item
// is not to be edited.
bool CAuthoringView::LinkHasBothEnds(const CLinkRef& link) const {
  return !link.IsNull() && !link.GetSourceItem().IsNull() && !link.GetTargetItem().IsNull();
}

// Takes a view point and returns a canvas point held to the part of the canvas inside the window.
// With a client width of 800 and the canvas edge at 600, x 700 becomes 600. The inner max keeps
// the upper bound from falling below 0, since std::clamp needs ordered bounds.
CPointF CAuthoringView::ClampToCanvas(const CPointF& point) const {
  const CRectF client = ClientRect();
  const float extent = CSchematicEditor::kSchematicSize * Zoom();
  const CPointF edge = m_editor.PointToView({extent, extent});
  const CPointF p{std::clamp(point.x, 0.0f, std::max(0.0f, std::min(client.w, edge.x))),
                  std::clamp(point.y, 0.0f, std::max(0.0f, std::min(client.h, edge.y)))};
  return m_editor.PointFromView(p);
}

// ---- drawing a link ----

void CAuthoringView::BeginLinkDrag(const CSchematicItemRef& source, int output, const CPointF& press) {
  // The source and output name the link's output end, while the press may lie on an input whose
  // link is being picked up. CommitLinkDrag tells the two cases apart by testing the press point
  // again.
  ClearPreview();
  m_linkSource = source;
  m_linkOutput = output;
  m_linkStart = m_editor.PointToView(source.GetPinPosition(output, Zoom()));
  m_press = m_last = press;
  m_state = kStateDraggingLink;
  // LinkDrag returns at once in any other state, so the state has to be set before this first
  // call.
  LinkDrag(press, press);
}

void CAuthoringView::LinkDrag(const CPointF& previous, const CPointF& current) {
  if (m_state != kStateDraggingLink) return;
  m_linkEnd = current;
  // Empty space counts as a valid end, because dropping a picked-up link there deletes it. Only a
  // connector that refuses the link makes the end invalid.
  m_linkEndValid = true;
  int pin = -1;
  const CSchematicItemRef item = m_editor.HitTestConnector(m_editor.PointFromView(current), &pin);
  if (!item.IsNull() && pin >= 0) {
    if (item.IsValidInput(pin)) {
      // The link being re-routed does not refuse its own input.
      int pressedPin = -1;
      const CSchematicItemRef pressed = m_editor.HitTestConnector(m_editor.PointFromView(m_press), &pressedPin);
      const bool samePin = pressed == item && pressedPin == pin;
      const CLinkSpec spec(m_linkSource, m_linkOutput, item, pin);
      // A link that already exists is refused as a duplicate, except on the pin where the drag
      // began. An accepted end snaps to the pin's position; a refused one stays at the pointer.
      if ((samePin || !spec.FindLink()) && m_editor.CanLinkTypes(spec))
        m_linkEnd = m_editor.PointToView(item.GetPinPosition(pin, Zoom()));
      else
        m_linkEndValid = false;
    } else {
      m_linkEndValid = false;
    }
  }
  CRectF area = Spanning({m_linkStart, previous, m_linkEnd});
  if (m_preview) {
    // The picture at the previous end and at the new one.
    const CRectF now = GetPlacementImageRect();
    Join(area, now);
    // The picture moves with the pointer, so its old place is the new one shifted back by the same
    // step: with previous x 100 and current x 110, a picture now at 80 was at 70.
    Join(area, {now.x + previous.x - current.x, now.y + previous.y - current.y, now.w, now.h});
  }
  Redraw(Grown(area, 2 * Zoom()));
}

// ---- the component preview at the free end ----

void CAuthoringView::ClearPreview() {
  // The key is forgotten along with the candidates, so pressing the same shortcut in the next drag
  // builds a new list instead of stepping through an empty one.
  m_previewKey = {};
  m_candidates.clear();
  m_candidate = m_pinChoice = 0;
  m_previewInput = -1;
  m_preview.reset();
}

// Null while no picture exists, so a candidate whose bitmap could not be made is not placed
// either. The pointer leads into m_candidates and ends with the next change to that list.
const CComponentDescriptor* CAuthoringView::GetPreviewCandidate() const {
  if (!m_preview || m_candidate >= (int)m_candidates.size()) return nullptr;
  return &m_candidates[(size_t)m_candidate];
}

CRectF CAuthoringView::GetPlacementImageRect() const {
  if (!m_preview) return {};
  // Places the picture so that the chosen input lies exactly on the link's free end. With the pin
  // at x 30, the origin at 10 and the end at 200, the picture starts at 180.
  return {m_linkEnd.x - (m_previewPin.x - m_previewOrigin.x), m_linkEnd.y - (m_previewPin.y - m_previewOrigin.y),
          (float)m_preview->GetWidth(), (float)m_preview->GetHeight()};
}

void CAuthoringView::LinkDragKey(int key, bool shift, bool ctrl, bool alt) {
  if (m_state != kStateDraggingLink || IsModifierKey(key)) return;
  if (key == kKeyTab || key == kKeySpace) {
    // Tab and Space step through the inputs that accept the link. The counter may run past the
    // last one here; CycleLinkPreview wraps it.
    ++m_pinChoice;
  } else {
    const CToolboxShortcut pressed{key, shift, ctrl, alt};
    // The same shortcut again steps to the next component bound to it; a different one replaces
    // the list. A shortcut with nothing bound leaves the list empty, and the preview disappears.
    if (pressed == m_previewKey) {
      ++m_candidate;
    } else {
      m_candidates.clear();
      for (const CToolboxItemKey& bound : GetKeysForShortcut(pressed)) m_candidates.push_back(DescriptorOfToolboxKey(bound));
      m_previewKey = pressed;
      m_candidate = m_pinChoice = 0;
    }
  }
  CycleLinkPreview();
}

void CAuthoringView::CycleLinkPreview() {
  // Taken before the picture is dropped, since the rectangle is empty without one and the old
  // picture would then stay on screen.
  const CRectF before = GetPlacementImageRect();
  m_preview.reset();
  m_previewInput = -1;
  if (m_state != kStateDraggingLink || m_linkSource.IsNull()) return;
  const float z = Zoom();
  // Candidates are tried in a module of their own, outside the schematic.
  CInstCustom scratch(1, nullptr, nullptr, m_editor.GetEngine());
  scratch.m_zoom = z;
  const CSchematicItemRef box(&scratch);
  CSchematicItemRef trial;
  std::vector<int> accepting;
  // Each pass either finds a usable candidate and stops, or erases one, so the loop ends. With
  // three candidates an index of 3 wraps to 0, which is how repeated key presses go round.
  while (!m_candidates.empty()) {
    if (m_candidate >= (int)m_candidates.size()) m_candidate = 0;
    const int allowed = m_editor.CanPlaceComponent(m_candidates[(size_t)m_candidate]);
    // -1 and positive answers let the component in; 0 and any other negative number drop it.
    if (allowed == -1 || allowed > 0) {
      trial = m_editor.CreateComponent({2 * z, 2 * z}, m_candidates[(size_t)m_candidate], box);
      for (int input = 0; !trial.IsNull() && input < trial.InputCount(); ++input)
        if (m_editor.CanLinkTypes(CLinkSpec(m_linkSource, m_linkOutput, trial, input))) accepting.push_back(input);
      if (!accepting.empty()) break;
    }
    // A candidate the module cannot take, or that takes no link from here, is dropped.
    trial.Clear();
    // The index now names the candidate after the erased one, or wraps at the top of the loop. The
    // trial was cleared first, so a list that runs empty leaves it null and no picture is drawn.
    m_candidates.erase(m_candidates.begin() + m_candidate);
  }
  if (!trial.IsNull()) {
    // A trial that is not null has at least one accepting input. With inputs 0 and 2 accepting,
    // choice 1 gives input 2, and choice 2 wraps back to input 0.
    if (m_pinChoice >= (int)accepting.size()) m_pinChoice = 0;
    m_previewInput = accepting[(size_t)m_pinChoice];
    const CRectF r = trial.GetRect(z);
    m_previewOrigin = {std::round(r.x), std::round(r.y)};
    m_previewPin = trial.GetPinPosition(m_previewInput, z);
    auto picture = std::make_unique<Gdiplus::Bitmap>((int)std::round(r.w) + 2, (int)std::round(r.h) + 2,
                                                     Gdiplus::PixelFormat32bppPARGB);
    if (picture->GetLastStatus() == Gdiplus::Ok) {
      Gdiplus::Graphics g(picture.get());
      trial.DrawAt(&g, m_previewOrigin, z, nullptr, 0);
      m_preview = std::move(picture);
    }
  }
  // Covers the old and the new picture, so one that shrank or vanished is erased as well.
  CRectF area = before;
  Join(area, GetPlacementImageRect());
  if (!IsEmptyRect(area)) Redraw(Grown(area, 2 * z));
}

void CAuthoringView::EndLinkDrag() {
  ClearPreview();
  m_state = kStateIdle;
  m_linkSource.Clear();
  m_linkOutput = -1;
  m_linkEndValid = false;
  RedrawAll();
}

void CAuthoringView::CommitLinkDrag(const CPointF& press, const CPointF& release) {
  if (m_state != kStateDraggingLink) return;
  // Everything the commit needs is copied before EndLinkDrag, which resets the end's validity and
  // empties the list that previewed points into. After that call previewed may only be tested for
  // null, not followed.
  const bool valid = m_linkEndValid;
  const CComponentDescriptor* previewed = GetPreviewCandidate();
  const CComponentDescriptor candidate = previewed ? *previewed : CComponentDescriptor{};
  const int previewInput = m_previewInput;
  const CPointF pinOffset{m_previewPin.x - m_previewOrigin.x, m_previewPin.y - m_previewOrigin.y};
  EndLinkDrag();
  if (!valid && !previewed) return;
  int from = -1, to = -1;
  const CSchematicItemRef pressed = m_editor.HitTestConnector(m_editor.PointFromView(press), &from);
  if (pressed.IsNull() || from < 0) return;
  CSchematicItemRef target = m_editor.HitTestConnector(m_editor.PointFromView(release), &to);
  if (target.IsNull()) to = -1;
  // The previewed component is placed only when the release is not on a connector; on a connector,
  // that pin is the target and the preview is ignored.
  if (to < 0 && previewed) {
    // The previewed component is placed with its chosen input at the free end: an item
    // stands one square (a module two) right of its box's left edge.
    const float z = Zoom(), squares = candidate.typeId == 1 || candidate.typeId == -1 ? 2.0f : 1.0f;
    // With the release at x 200, a pin offset of 30, zoom 8 and an ordinary item, the view x is
    // 200 - 30 + 8 = 178, which puts the chosen input under the pointer.
    const CPointF at = m_editor.PointFromView({release.x - pinOffset.x + squares * z, release.y - pinOffset.y});
    target = m_editor.CreateComponent(at, candidate, {});
    if (target.IsNull()) return;
    AddItemsAndSelect({target});
    to = previewInput;
  } else if (!valid) {
    // The end was refused and nothing was placed. This also stops a release on a refusing pin
    // while a preview was showing, which the earlier test lets through.
    return;
  }
  // A press on an input means its existing link was picked up, so the drop deletes or moves that
  // link. A press on any other pin draws a new link, and dropping that in empty space makes
  // nothing.
  if (pressed.IsValidInput(from)) {
    // Re-routing the input's last link.
    CLink* last = pressed.GetLastInputLink(from);
    if (!last) return;
    if (to < 0) {
      Perform(std::make_unique<CSchematicActionDeleteLink>(&m_editor, CLinkSpec::FromLink(last)));
    } else if (target == pressed && to == from) {
      return;  // dropped back where it was
    } else {
      Perform(std::make_unique<CSchematicActionMoveLink>(&m_editor, pressed, from, target, to));
    }
  } else {
    if (to < 0) return;
    Perform(std::make_unique<CSchematicActionAddLink>(&m_editor, CLinkSpec(pressed, from, target, to), false));
  }
  m_editor.RefreshPanels(false, true);
}

// ---- the hovered link ----

bool CAuthoringView::IsLinkLive(const CLinkRef& link) const {
  // A kept link may have been deleted, or belong to a module no longer shown, so it counts only
  // while the current module lists it. The list is fetched and searched on each call.
  if (link.IsNull()) return false;
  const std::vector<CLinkRef> links = m_editor.GetModuleLinks();
  return std::find(links.begin(), links.end(), link) != links.end();
}

CLinkRef CAuthoringView::GetHoveredLink() const { return IsLinkLive(m_hoveredLink) ? m_hoveredLink : CLinkRef(); }

void CAuthoringView::SetHoveredLink(const CLinkRef& link, const CPointF& canvasPoint) {
  // Read before the link or its nearest point changes, so that the old highlight and readout are
  // erased too.
  const CRectF before = GetLinkHoverRect();
  // The hover time restarts only on a different link; moving along the same one keeps its pulse
  // running.
  if (!(link == m_hoveredLink)) {
    m_hoveredLink = link;
    m_linkHoverTime = 0;
  }
  if (!IsLinkLive(m_hoveredLink)) {
    m_hoveredLink = {};
  } else {
    m_hoveredLink.NearestPointOnCurve(canvasPoint, Zoom(), m_linkNearest, m_linkNormal);
  }
  CRectF area = before;
  Join(area, GetLinkHoverRect());
  Redraw(area);
}

void CAuthoringView::AdvanceLinkHover(float seconds) {
  if (!IsLinkLive(m_hoveredLink)) {
    m_hoveredLink = {};
    m_linkHoverTime = 0;
    return;
  }
  m_linkHoverTime += seconds;
  // Keeps the time small enough for a float to go on adding short steps. The pulse repeats every 2
  // seconds and 1800 is a multiple of that, so 3600.5 becomes 1800.5 without a visible jump.
  if (m_linkHoverTime > 3600) m_linkHoverTime -= 1800;
}

CRectF CAuthoringView::GetLinkReadoutRect() const {
  if (!IsLinkLive(m_hoveredLink)) return {};
  const float z = Zoom();
  // The readout is 24 squares wide and stands on the side the normal points to. A normal of (1, 0)
  // puts it from 4 to 28 squares right of the curve, and (-1, 0) from 28 to 4 squares left.
  const float dx = m_linkNormal.x < 0 ? -26.0f : 2.0f;
  const CPointF at = m_editor.PointToView(
      {m_linkNearest.x + (dx + 2 * m_linkNormal.x) * z, m_linkNearest.y + (-8 + 2 * m_linkNormal.y) * z});
  return {at.x, at.y, 24 * z, 16 * z};
}

CRectF CAuthoringView::GetLinkHoverRect() const {
  if (!IsLinkLive(m_hoveredLink)) return {};
  const float z = Zoom();
  CRectF r = m_editor.RectToView(m_hoveredLink.GetBounds(z));
  Join(r, GetLinkReadoutRect());
  r = Grown(r, z);
  // Rounds outwards to whole pixels so that no partly covered edge is left undrawn: x 10.4 with
  // width 5.2 becomes 10 to 16.
  const float left = std::floor(r.x), top = std::floor(r.y);
  return {left, top, std::ceil(r.x + r.w) - left, std::ceil(r.y + r.h) - top};
}

void CAuthoringView::DrawLinkHover(Gdiplus::Graphics* g, CModifiers keys, bool split) const {
  if (!g || !IsLinkLive(m_hoveredLink)) return;
  const float z = Zoom();
  const CPointF origin = m_editor.GetViewOrigin();
  // A triangle wave between 0 and 1 with a period of 2 seconds: 0 at 0 s, 0.5 at 0.5 s, 1 at 1 s
  // and back to 0 at 2 s.
  const float pulse = 1 - std::fabs(1 - std::fmod(m_linkHoverTime, 2.0f));
  const CLinkRef& link = m_hoveredLink;
  {
    CLink::DrawContext dc;
    dc.graphics = g->Native();
    dc.zoom = z;
    dc.emphasis = pulse;
    // The link draws itself in canvas coordinates, so the view origin is taken off for that call
    // and put back after it. Everything drawn below converts to view coordinates itself.
    g->TranslateTransform(-origin.x, -origin.y);
    link.GetLink()->Draw(dc);
    g->TranslateTransform(origin.x, origin.y);
  }
  if (split) return;
  if (keys.shift && !keys.ctrl && link.HasBendPoints()) {
    // Where the link would run straightened.
    const CPointF a = m_editor.PointToView({link.GetSourcePinPosition().x * z, link.GetSourcePinPosition().y * z});
    const CPointF b = m_editor.PointToView({link.GetTargetPinPosition().x * z, link.GetTargetPinPosition().y * z});
    Gdiplus::Pen pen(GetSchematicStyle(kColorLinkStraighten).colour,
                     std::max(1.0f, GetSchematicStyle(kFloatLinkWidth).size * z));
    pen.SetDashStyle(Gdiplus::DashStyleDash);
    g->DrawLine(&pen, a.x, a.y, b.x, b.y);
  }
  if (keys.ctrl) {
    // Ctrl and Shift on a link that cannot block triggers show no icon, as ClickLink does not
    // toggle anything there.
    if (keys.shift && !CanLinkBlockTriggers(link)) return;
    const float l = z * GetSchematicStyle(kFloatLinkDeleteIconSize).size;
    const CPointF n = m_editor.PointToView(m_linkNearest);
    const Gdiplus::ARGB discColour = link.GetColor(pulse);
    Gdiplus::SolidBrush disc(discColour);
    g->FillEllipse(&disc, Gdiplus::RectF{n.x - l, n.y - l, 2 * l + 1, 2 * l + 1});
    // The disc is 2l + 1 wide and starts at n - l, so its middle lies half a pixel past n. With n
    // at 100 and l at 6 it runs from 94 to 107, centred on 100.5, and the icon is drawn round that
    // point.
    const CPointF c{n.x + 0.5f, n.y + 0.5f};
    // A link type whose highlight is its own colour would hide the icon on its disc.
    Gdiplus::ARGB stroke = link.GetHighlightColor(pulse);
    if (stroke == discColour) stroke = GetSchematicStyle(kColorLinkContrastDefault).colour;
    if (keys.shift) {
      // The block icon: a bar and a stem down from its middle.
      Gdiplus::Pen pen(stroke, l * 0.25f);
      g->DrawLine(&pen, c.x - 0.6f * l, c.y - 0.3f * l, c.x + 0.6f * l, c.y - 0.3f * l);
      g->DrawLine(&pen, c.x, c.y - 0.3f * l, c.x, c.y + 0.6f * l);
    } else {
      // The delete icon: a cross.
      Gdiplus::Pen pen(stroke, l / 3);
      const float d = 0.5f * l;
      g->DrawLine(&pen, c.x - d, c.y - d, c.x + d, c.y + d);
      g->DrawLine(&pen, c.x - d, c.y + d, c.x + d, c.y - d);
    }
    return;
  }
  // The bend squares are for dragging, which a click with Shift alone does not start.
  if (keys.shift) return;
  const float s = z * GetSchematicStyle(kFloatLinkControlPointSize).size;
  Gdiplus::SolidBrush fill(link.GetHighlightColor(pulse));
  for (const CPointF& point : link.GetScaledBendPoints(z)) {
    const CPointF p = m_editor.PointToView(point);
    g->FillRectangle(&fill, Gdiplus::RectF{p.x - s, p.y - s, 2 * s, 2 * s});
  }
}

// ---- clicks and bends ----

void CAuthoringView::ClickLink(const CLinkRef& link, const CPointF& press, CModifiers keys) {
  if (!LinkHasBothEnds(link)) return;
  if (keys.ctrl && keys.shift && CanLinkBlockTriggers(link)) {
    RunLinkCommand(kCommandToggleBlockTriggers, link, press);
  } else if (keys.shift && !keys.ctrl) {
    RunLinkCommand(kCommandRemoveAllBendPoints, link, press);
  } else if (keys.ctrl && !keys.shift) {
    RunLinkCommand(kCommandDeleteLink, link, press);
  } else {
    // Reached without modifiers, and also with Ctrl and Shift together on a link that cannot block
    // triggers.
    BeginBendDrag(link, press);
  }
}

void CAuthoringView::BeginBendDrag(const CLinkRef& link, const CPointF& press) {
  if (!LinkHasBothEnds(link)) return;
  DeselectAll();
  RedrawAll();
  const float z = Zoom();
  m_bent = link;
  // The points and the straight flag are kept from before any change, so that the step made in
  // EndBendDrag also covers a point added by this press.
  m_bendBefore = link.GetScaledBendPoints(z);
  m_straightBefore = link.IsForcedStraight();
  m_press = m_last = press;
  CPointF at;
  m_bendIndex = link.BendPointAtPoint(m_editor.PointFromView(press), z, at);
  // A press on an existing bend point grabs it; anywhere else on the link a new point is added. If
  // none can be added the index stays negative, and BendDrag then does nothing.
  if (m_bendIndex < 0) m_bendIndex = link.AddBendPoint(ClampToCanvas(press), z);
  m_state = kStateBendingLink;
  BendDrag(press);
}

void CAuthoringView::BendDrag(const CPointF& current) {
  if (m_state != kStateBendingLink || m_bendIndex < 0 || m_bent.IsNull()) return;
  const float z = Zoom();
  // The bounds before and after the move are joined in canvas coordinates and converted once, so
  // the curve's old course is erased with the new one drawn.
  CRectF area = m_bent.GetBounds(z);
  m_bent.MoveBendPoint(m_bendIndex, ClampToCanvas(current), z);
  Join(area, m_bent.GetBounds(z));
  Redraw(m_editor.RectToView(Grown(area, z)));
}

void CAuthoringView::EndBendDrag() {
  if (m_state != kStateBendingLink) return;
  m_state = kStateIdle;
  m_bendIndex = -1;
  // The link is copied and the member cleared before any step runs, so no drag state is left
  // behind on any way out.
  const CLinkRef link = m_bent;
  m_bent = {};
  if (!LinkHasBothEnds(link)) return;
  const std::vector<CPointF> now = link.GetScaledBendPoints(Zoom());
  // Pressing a bend point and letting go without moving it leaves equal points and records no
  // step. A press that added a point differs from the start even if the pointer never moved.
  if (now != m_bendBefore)
    Perform(std::make_unique<CSchematicActionChangeLinkPoints>(&m_editor, link, m_bendBefore, now));
  // The flags differ here, so the negated old value is the link's present one: the step records a
  // change that happened during the drag.
  if (link.IsForcedStraight() != m_straightBefore)
    Perform(std::make_unique<CSchematicActionChangeLinkForcedStraight>(&m_editor, link, !m_straightBefore));
  RedrawAll();
}

// ---- the link menu ----

bool CAuthoringView::CanLinkBlockTriggers(const CLinkRef& link) {
  if (link.IsNull()) return false;
  const int type = link.GetDataType();
  return type != kTriggerType && IsConnectorTypeInClass(type, kBlockableClass);
}

CAuthoringView::CMenuState CAuthoringView::GetLinkMenuState(int command, const CLinkRef& link,
                                                            const CPointF& point) const {
  if (link.IsNull()) return {};
  CPointF at;
  // Add and Remove Bend Point exclude each other: on a bend point only Remove is enabled,
  // elsewhere only Add. Each state is the enabled flag followed by the check mark.
  const bool onBend = link.BendPointAtPoint(m_editor.PointFromView(point), Zoom(), at) >= 0;
  switch (command) {
    case kCommandAddBendPoint: return {!onBend, false};
    case kCommandToggleLinkCurve: return {link.HasBendPoints(), !link.IsForcedStraight()};
    case kCommandDeleteLink: return {true, false};
    case kCommandRemoveBendPoint: return {onBend, false};
    case kCommandRemoveAllBendPoints: return {link.HasBendPoints(), false};
    case kCommandToggleBlockTriggers: return {CanLinkBlockTriggers(link), link.IsBlockingTrigger()};
    default: return {};
  }
}

HMENU CAuthoringView::BuildLinkMenu(const CLinkRef& link, const CPointF& point) const {
  static const struct {
    int command;
    const char* text;
  } kItems[] = {
      {kCommandAddBendPoint, "Add Bend Point"},         {kCommandToggleLinkCurve, "Curved"},
      {kCommandDeleteLink, "Delete Link"},              {kCommandRemoveBendPoint, "Remove Bend Point"},
      {kCommandRemoveAllBendPoints, "Remove All Bend Points"}, {kCommandToggleBlockTriggers, "Block Triggers"},
  };
  // The caller owns the returned menu and has to destroy it once it has been shown.
  HMENU menu = CreatePopupMenu();
  for (const auto& item : kItems) {
    const CMenuState state = GetLinkMenuState(item.command, link, point);
    AppendMenu(menu, MF_STRING | (state.enabled ? MF_ENABLED : MF_GRAYED) | (state.checked ? MF_CHECKED : MF_UNCHECKED),
               (UINT_PTR)item.command, item.text);
  }
  return menu;
}

void CAuthoringView::RunLinkCommand(int command, const CLinkRef& link, const CPointF& point) {
  // ClickLink comes here without going through the menu, so the cases test their own conditions
  // and do not rely on greyed entries.
  if (!LinkHasBothEnds(link)) return;
  const float z = Zoom();
  const std::vector<CPointF> before = link.GetScaledBendPoints(z);
  switch (command) {
    case kCommandAddBendPoint: {
      CPointF at;
      if (link.BendPointAtPoint(m_editor.PointFromView(point), z, at) >= 0) return;
      // The new point is put in place so that the step records the points with it.
      if (link.AddBendPoint(ClampToCanvas(point), z) < 0) return;
      Perform(std::make_unique<CSchematicActionChangeLinkPoints>(&m_editor, link, before, link.GetScaledBendPoints(z)));
      break;
    }
    case kCommandToggleLinkCurve:
      if (!link.HasBendPoints()) return;
      Perform(std::make_unique<CSchematicActionChangeLinkForcedStraight>(&m_editor, link, !link.IsForcedStraight()));
      break;
    case kCommandDeleteLink:
      Perform(std::make_unique<CSchematicActionDeleteLink>(&m_editor, CLinkSpec::FromLink(link.GetLink())));
      break;
    case kCommandRemoveBendPoint: {
      CPointF at;
      const int index = link.BendPointAtPoint(m_editor.PointFromView(point), z, at);
      if (index < 0) return;
      // As with adding, the point is removed from the link first, so that the step gets the lists
      // from before and after.
      link.RemoveBendPoint(index);
      Perform(std::make_unique<CSchematicActionChangeLinkPoints>(&m_editor, link, before, link.GetScaledBendPoints(z)));
      break;
    }
    case kCommandRemoveAllBendPoints:
      if (!link.HasBendPoints()) return;
      // Here the link has not been changed beforehand: the step itself empties the points, with
      // the old list kept for undo.
      Perform(std::make_unique<CSchematicActionChangeLinkPoints>(&m_editor, link, before, std::vector<CPointF>{}));
      break;
    case kCommandToggleBlockTriggers:
      if (!CanLinkBlockTriggers(link)) return;
      Perform(
          std::make_unique<CSchematicActionChangeLinkBlockingTriggers>(&m_editor, link, !link.IsBlockingTrigger()));
      break;
    default:
      return;
  }
  // Only commands that performed a step get this far; the early returns above leave the view and
  // the panels alone.
  RedrawAll();
  m_editor.RefreshPanels(true, true);
}
