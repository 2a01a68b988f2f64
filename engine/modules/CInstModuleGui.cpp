// Module GUIs: construction and registration, the inner area inside the module's
// box, the panel's place in a parent view and its stretching, the record, and the
// requests that come up the panel's view chain.
#include "engine/modules/CInstModuleGui.h"

#include <cmath>
#include <new>

#include "engine/EngineHooks.h"
#include "engine/detail/ViewRects.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/CInstWirelessOut.h"
#include "platform/gdiplus.h"

using qm::engine::IntersectRect;
using qm::engine::IsEmptyRect;

namespace {
constexpr int kRequestFindModuleGuis = 2;
constexpr int kRequestFindWirelessOutputs = 3;

// The module GUI record: the panel's place in the parent's view, its outer size,
// stretch edges, relative area, anchors and inner area.
struct CModuleGuiRecord {
  // The kind of panel must be known before loading: it sets the default outer size and decides
  // whether a frameless bit affects the inner area.
  explicit CModuleGuiRecord(bool properties);
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar) const;

  bool properties;
  float viewX = 0, viewY = 0;
  float outerWidth, outerHeight;
  uint8_t stretch = 0;  // 1 left, 2 top, 4 right, 8 bottom
  bool hasRelativeArea = false;
  float relativeArea[4] = {0, 0, 0, 0};
  uint8_t anchors = 0xF;  // 1 left, 2 top, 4 right, 8 bottom
  bool frameless = false;
  // These defaults fit the framed 6 by 3 box: 6 - 4 = 2 wide and 3 - 2 = 1 high, starting at 1, 1.
  float innerX = 1, innerY = 1, innerWidth = 2, innerHeight = 1;
  bool showInParent = true;
};

constexpr uint8_t kAllAnchors = 0xF;
// Shares a byte with the four stretch bits, as kFrameless does with the four anchor bits; both
// therefore lie above 0xF.
constexpr uint8_t kRelativeAreaFollows = 0x10;
constexpr uint8_t kFrameless = 0x10;

CModuleGuiRecord::CModuleGuiRecord(bool properties)
    : properties(properties), outerWidth(properties ? 20.0f : 6.0f), outerHeight(properties ? 8.0f : 3.0f) {}

void CModuleGuiRecord::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  ar >> viewX >> viewY;
  // Older records hold the outer size as integers and have no edge byte, so stretching stays off
  // and there is no relative area.
  if (version >= 155) {
    ar >> outerWidth >> outerHeight;
    BYTE edges;
    ar >> edges;
    stretch = edges & 0xF;
    hasRelativeArea = (edges & kRelativeAreaFollows) != 0;
    if (hasRelativeArea) ar >> relativeArea[0] >> relativeArea[1] >> relativeArea[2] >> relativeArea[3];
  } else {
    int w, h;
    ar >> w >> h;
    outerWidth = (float)w;
    outerHeight = (float)h;
  }
  BYTE layout;
  ar >> layout;
  anchors = layout & 0xF;
  frameless = (layout & kFrameless) != 0;
  // The inner area is in the record only when at least one edge is not anchored. Save tests the
  // same condition; if the two differed, everything read after this point would be shifted.
  if (anchors != kAllAnchors) {
    ar >> innerX >> innerY >> innerWidth >> innerHeight;
  } else if (frameless && !properties) {
    // Anchored on all edges the inner area follows from the frame and the outer size.
    innerX = -1;
    innerY = 0;
    innerWidth = outerWidth;
    innerHeight = outerHeight;
  } else {
    // The frame and its margins take 4 units across and 2 down, while the corner stays at its
    // default 1, 1. A 20 by 8 box gives an inner area of 16 by 6.
    innerWidth = outerWidth - 4;
    innerHeight = outerHeight - 2;
  }
  BYTE show;
  ar >> show;
  showInParent = show != 0;
}

void CModuleGuiRecord::Save(CArchive& ar) const {
  // The outer size is written as floats and followed by the edge byte, so what is saved here can
  // only be read back with a version of 155 or higher.
  ar << viewX << viewY << outerWidth << outerHeight;
  ar << (BYTE)((stretch & 0xF) | (hasRelativeArea ? kRelativeAreaFollows : 0));
  if (hasRelativeArea) ar << relativeArea[0] << relativeArea[1] << relativeArea[2] << relativeArea[3];
  // A properties panel is always framed.
  ar << (BYTE)((anchors & 0xF) | (frameless && !properties ? kFrameless : 0));
  if ((anchors & 0xF) != kAllAnchors) ar << innerX << innerY << innerWidth << innerHeight;
  ar << (BYTE)(showInParent ? 1 : 0);
}

}  // namespace

// With registerWithModule false the module does not learn of this GUI here. The destructor asks
// for removal in either case.
CInstModuleGui::CInstModuleGui(int typeId, CInstCustom* parent, const float* position, bool registerWithModule)
    : CInst((uint16_t)typeId, parent, position),
      m_outerWidth(typeId == kPropertiesId ? 20.0f : 6.0f),
      m_outerHeight(typeId == kPropertiesId ? 8.0f : 3.0f) {
  if (registerWithModule && m_parent) m_parent->AddModuleGui(this);
}

CInstModuleGui::~CInstModuleGui() {
  if (m_parent) m_parent->RemoveModuleGui(this);
}

CInst* CInstModuleGui::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstModuleGui(typeId, parent, position, true);
}

// Detach and Attach take the GUI out of its module's list and put it back while the object itself
// lives on.
void CInstModuleGui::Detach(CInst*) {
  if (m_parent) m_parent->RemoveModuleGui(this);
}

void CInstModuleGui::Attach(CInst*) {
  if (m_parent) m_parent->AddModuleGui(this);
}

int CInstModuleGui::NewStamp() { return NextStamp(); }

// Keeps a request that reaches this GUI by several paths from being answered twice: the first call
// with a stamp returns false and records it, the next returns true. Only the latest stamp is
// remembered, and without an engine nothing is recorded.
bool CInstModuleGui::StampHandled(int stamp) {
  if (!m_engine) return false;
  if (m_lastStamp == stamp) return true;
  m_lastStamp = stamp;
  return false;
}

// ---- the nine operations ----

bool CInstModuleGui::IsPropertiesGui() { return GetTypeId() == kPropertiesId; }

bool CInstModuleGui::IsHoverEnabled() {
  CConnectorIn* in = GetInput(1);
  if (!in || in->GetLinkCount() == 0) return m_hoverDefault;
  return in->R2L_GetBoolean(NewStamp());
}

// Asks the pin each time instead of using m_frameless, so the margins follow the present input
// value even before L2R_TriggerId has run.
bool CInstModuleGui::IsFramed() {
  if (IsPropertiesGui()) return true;
  CConnectorIn* in = GetInput(2);
  return !(in && in->R2L_GetBoolean(NewStamp()));
}

bool CInstModuleGui::IsViewOutputUnlinked() {
  CConnectorOut* out = GetOutput(0);
  return out && out->GetLinkCount() == 0;
}

// The result tells whether the list holds anything at the end, so a caller who wants to know about
// this view alone must pass an empty list.
bool CInstModuleGui::CollectGuiItems(CGuiItemList& list) {
  CConnectorOut* out = GetOutput(0);
  if (!m_engine || !out) return false;
  out->L2R_GetGuiItems(NewStamp(), list);
  return !list.empty();
}

bool CInstModuleGui::FindViewWireless(std::vector<CInstWirelessIn*>& list, CInstWirelessOut** output) {
  CConnectorOut* out = GetOutput(0);
  if (!m_engine || !out) return false;
  CRequestList answers;
  out->L2R_Request(NewStamp(), kRequestFindWirelessOutputs, answers);
  // Only a single answer counts; with two or more it would be unclear which output is meant. In
  // that case the list and *output stay as the caller set them.
  if (answers.size() == 1)
    if (auto* wireless = dynamic_cast<CInstWirelessOut*>(answers[0])) {
      if (output) *output = wireless;
      wireless->AppendLinkedInputs(list);
    }
  return !list.empty();
}

// ---- the inner area inside the box ----

CInstModuleGui::Margins CInstModuleGui::GetMargins() {
  // The order is left, top, right, bottom, the last two being positions and not sizes. A 6 by 3
  // box gives 1, 1, 3, 2 when framed, leaving 2 by 1 units, and -1, 0, 5, 3 when frameless,
  // leaving the full 6 by 3.
  if (IsFramed()) return {1, 1, m_outerWidth - 3, m_outerHeight - 1};
  return {-1, 0, m_outerWidth - 1, m_outerHeight};
}

namespace {
// One axis of the inner area kept inside the margins: a near edge outside them moves
// in (the far edge stays), the size fits what the margins leave but is at least 1,
// and a far edge outside them moves the area back. What comes out goes through
// unchanged, so that a record loaded and saved again is written the same: a box
// too small for one unit inside its frame keeps the unit at the near margin.
void ClampAxis(float& pos, float& size, float nearMargin, float farMargin) {
  // With margins 1 to 3, an area at 0 of size 4 first becomes 1 and 3, then its size is cut to 2.
  // In both lines below the max is outermost, so the minimum size and the near margin win when the
  // margins leave no room.
  if (pos < nearMargin) {
    size -= nearMargin - pos;
    pos = nearMargin;
  }
  size = std::max(1.0f, std::min(size, farMargin - nearMargin));
  pos = std::max(nearMargin, std::min(pos, farMargin - size));
}
}  // namespace

void CInstModuleGui::Clamp() {
  const Margins m = GetMargins();
  ClampAxis(m_innerX, m_innerWidth, m.minX, m.maxRight);
  ClampAxis(m_innerY, m_innerHeight, m.minY, m.maxBottom);
}

void CInstModuleGui::NotifyViewAreaChanged() {
  if (!m_engine || !m_engine->GetLoadState().m_frontPanelLayoutFlag) return;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_ViewAreaChanged(NewStamp());
}

// Pulls each anchored edge to its margin. Left and top move the near edge and keep the far one: at
// 2 with width 3 and margin 1, the area becomes 1 with width 4. They must come before right and
// bottom, which compute the size from the new near edge. Clamp then brings in the edges that are
// not anchored.
void CInstModuleGui::ApplyEdgeAnchors() {
  const Margins m = GetMargins();
  if (m_anchors.Has(kLeft)) {
    m_innerWidth += m_innerX - m.minX;
    m_innerX = m.minX;
  }
  if (m_anchors.Has(kTop)) {
    m_innerHeight += m_innerY - m.minY;
    m_innerY = m.minY;
  }
  if (m_anchors.Has(kRight)) m_innerWidth = m.maxRight - m_innerX;
  if (m_anchors.Has(kBottom)) m_innerHeight = m.maxBottom - m_innerY;
  Clamp();
  NotifyViewAreaChanged();
}

void CInstModuleGui::SetInnerArea(const CRectF& area, bool notify) {
  // Halves go to the even neighbour, as the stored layouts expect.
  m_innerX = std::nearbyint(area.x);
  m_innerY = std::nearbyint(area.y);
  m_innerWidth = std::nearbyint(area.w);
  m_innerHeight = std::nearbyint(area.h);
  Clamp();
  if (!notify) return;
  // Anchors are taken after clamping, so an edge pushed beyond its margin ends on it and counts as
  // anchored. Without notify the old anchors stay in force.
  UpdateAnchorsFromLayout();
  NotifyViewAreaChanged();
}

// The comparisons are exact: an edge a fraction of a unit off its margin is not anchored and will
// not follow when the box is resized.
void CInstModuleGui::UpdateAnchorsFromLayout() {
  const Margins m = GetMargins();
  m_anchors.Set(kLeft, m_innerX == m.minX);
  m_anchors.Set(kTop, m_innerY == m.minY);
  m_anchors.Set(kRight, m_innerX + m_innerWidth == m.maxRight);
  m_anchors.Set(kBottom, m_innerY + m_innerHeight == m.maxBottom);
}

// Near edges belong to the area and far edges do not: at 1 with width 2, x = 1 is inside and x = 3
// is outside.
bool CInstModuleGui::IsPointInGui(float x, float y) {
  return m_innerX <= x && x < m_innerX + m_innerWidth && m_innerY <= y && y < m_innerY + m_innerHeight;
}

void CInstModuleGui::L2R_TriggerId(int, int in) {
  if (in != 2) return;
  CConnectorIn* pin = GetInput(2);
  const bool frameless = pin && pin->R2L_GetBoolean(NewStamp());
  // A trigger that does not change the frame ends here, so the layout and the views behind it are
  // left alone.
  if (frameless == m_frameless) return;
  m_frameless = frameless;
  ApplyEdgeAnchors();
}

// ---- the panel in the parent's view ----

CRectF CInstModuleGui::GetArea() const {
  // The position is the one in the parent's view, but the size is that of the inner area; the
  // place inside the module's box is m_innerX and m_innerY.
  if (!m_parent) return {};
  return {m_viewX, m_viewY, m_innerWidth, m_innerHeight};
}

void CInstModuleGui::AfterAreaChange(bool keepRelative) {
  const bool framed = IsFramed();
  // Works back from the inner area to the box, the reverse of GetMargins: framed, 1 + 2 + 3 = 6
  // wide and 1 + 1 + 1 = 3 high; frameless, -1 + 6 + 1 = 6 wide.
  m_outerWidth = m_innerX + m_innerWidth + (framed ? 3.0f : 1.0f);
  m_outerHeight = m_innerY + m_innerHeight + (framed ? 1.0f : 0.0f);
  // With no anchors set, ApplyEdgeAnchors only clamps and notifies, so it cannot stretch the size
  // just given. The anchors are derived again below from where the edges ended up.
  m_anchors.SetBits(0);
  if (m_parent && m_parent->GetCurrentGui() == this)
    m_parent->RefreshLayout();
  else
    ApplyEdgeAnchors();
  UpdateAnchorsFromLayout();
  // A direct change makes the present place the new reference for stretching. A change caused by
  // the view itself passes false, since the stored distances must survive to serve the next view
  // size.
  if (keepRelative)
    UpdateRelativeArea();
  else if (m_engine)
    m_engine->OnModuleGuiResized(this);
}

// Position and size are compared first, so setting the same area again returns false and causes no
// layout or notification.
bool CInstModuleGui::SetArea(bool keepRelative, const CRectF& area) {
  const bool moved = area.x != m_viewX || area.y != m_viewY;
  const bool resized = area.w != m_innerWidth || area.h != m_innerHeight;
  if (!moved && !resized) return false;
  if (moved) {
    m_viewX = area.x;
    m_viewY = area.y;
  }
  if (resized) {
    m_innerWidth = area.w;
    m_innerHeight = area.h;
  }
  AfterAreaChange(keepRelative);
  return true;
}

void CInstModuleGui::SetEdgeFlags(bool recompute, uint8_t bits, bool on) {
  m_stretch.Set(bits, on);
  if (recompute) UpdateRelativeArea();
}

void CInstModuleGui::UpdateRelativeArea() {
  // Dropped first, so that without a view no outdated distances remain; L2R_ViewAreaChanged does
  // nothing while there are none.
  m_relativeArea.reset();
  CConnectorIn* in = GetInput(0);
  const CRectF* view = in ? in->R2L_GetViewArea(NewStamp()) : nullptr;
  if (!view) return;
  // The position is stored as a distance from the view's far corner: a panel at 15 in a view 20
  // wide gets -5.
  m_relativeArea = std::make_unique<CRectF>(CRectF{m_viewX - view->w, m_viewY - view->h, m_innerWidth, m_innerHeight});
}

namespace {
// One axis of stretching: the low bit keeps the near edge at its distance from the
// view's far edge, the high bit the far edge.
void Stretch(bool nearEdge, bool farEdge, float viewSize, float relPos, float relSize, float& pos, float& size) {
  // Take a panel at 15 of size 4 in a view of 20, so relPos is -5. If the view grows to 30, both
  // edges together move it to 25 with its size unchanged, and the far edge alone makes it 14 long
  // at 15. If the view shrinks to 18, the near edge alone gives 13 with size 6, the far end
  // staying at 19. With neither flag nothing changes.
  if (nearEdge && farEdge) {
    pos = viewSize + relPos;
  } else if (nearEdge) {
    const float right = pos + size;
    const float left = viewSize + relPos;
    size = std::max(1.0f, right - left);
    pos = right - size;
  } else if (farEdge) {
    size = std::max(1.0f, viewSize + relPos + relSize - pos);
  }
}
}  // namespace

void CInstModuleGui::L2R_ViewAreaChanged(int, int) {
  if (!m_relativeArea) return;
  CConnectorIn* in = GetInput(0);
  const CRectF* view = in ? in->R2L_GetViewArea(NewStamp()) : nullptr;
  if (!view) return;
  const CRectF r = *m_relativeArea;
  float x = m_viewX, y = m_viewY, w = m_innerWidth, h = m_innerHeight;
  Stretch(m_stretch.Has(kLeft), m_stretch.Has(kRight), view->w, r.x, r.w, x, w);
  Stretch(m_stretch.Has(kTop), m_stretch.Has(kBottom), view->h, r.y, r.h, y, h);
  // Without a real change the chain stops here, and the views further down are not told again.
  if (x == m_viewX && y == m_viewY && w == m_innerWidth && h == m_innerHeight) return;
  m_viewX = x;
  m_viewY = y;
  m_innerWidth = w;
  m_innerHeight = h;
  AfterAreaChange(false);
}

// The caller gets a pointer to a member that the next call overwrites. It must be used at once and
// not freed.
CRectF* CInstModuleGui::R2L_GetViewArea(int, int) {
  m_viewArea = {m_viewX, m_viewY, m_innerWidth, m_innerHeight};
  return &m_viewArea;
}

// ---- requests up and down the view chain ----

void CInstModuleGui::R2L_AttachView(int stamp, CLink* link, int) {
  // Remembers by which link the attach request came in; R2L_DetachView clears it before passing
  // the request on.
  m_captureLink = link;
  if (CConnectorIn* in = GetInput(0)) in->R2L_AttachView(stamp);
}

void CInstModuleGui::R2L_DetachView(int stamp, int) {
  m_captureLink = nullptr;
  if (CConnectorIn* in = GetInput(0)) in->DetachView(stamp);
}

void CInstModuleGui::R2L_Redraw(int stamp, int out) {
  const CRectF whole{0, 0, m_innerWidth, m_innerHeight};
  R2L_RedrawArea(stamp, &whole, out);
}

// The panel can be visible in two places, and both are redrawn: in the parent's view, shifted by
// m_viewX and m_viewY, and inside the module's box on the schematic, shifted by m_innerX and
// m_innerY.
void CInstModuleGui::R2L_RedrawArea(int stamp, const CRectF* area, int) {
  if (!m_engine || !area || IsEmptyRect(*area)) return;
  if (m_showInParent)
    if (CConnectorIn* in = GetInput(0)) {
      const CRectF moved{area->x + m_viewX, area->y + m_viewY, area->w, area->h};
      in->R2L_RedrawArea(stamp, &moved);
    }
  const CWindowState& window = m_engine->GetWindowState();
  if (!window.m_schematicWnd || window.IsRedrawSuspended() || !m_parent) return;
  // The box is on screen only when the module lies directly in the module now shown, and it draws
  // just its current GUI.
  if (m_parent->GetParent() != m_engine->GetCurrentModule() || m_parent->GetCurrentGui() != this) return;
  CRectF q{area->x + m_innerX, area->y + m_innerY, area->w, area->h};
  if (IntersectRect(q, q, GetInnerArea())) m_engine->InvalidateViewArea(m_parent, &q, true);
}

CSchematicControlArea* CInstModuleGui::R2L_GetWndArea(int stamp, const CRectF* area, float scale, int) {
  if (!m_engine || !area) return nullptr;
  CWindowState& window = m_engine->GetWindowState();
  // The parent's view is asked first, as the panel may be shown further up. When the mouse is
  // working in this very GUI that step is skipped and the box on the schematic is used.
  if (window.m_mouseTargetGui != this)
    if (CConnectorIn* in = GetInput(0)) {
      const CRectF moved{area->x + m_viewX, area->y + m_viewY, area->w, area->h};
      if (CSchematicControlArea* found = in->R2L_GetWndArea(stamp, &moved, scale)) return found;
    }
  if (!window.m_schematicWnd || !m_parent) return nullptr;
  CInstCustom* shown = m_parent->GetParent();
  if (!shown || shown != m_engine->GetCurrentModule()) return nullptr;
  const float zoom = shown->m_zoom;
  // Units are added up before zooming, and the scroll is subtracted afterwards because it is in
  // zoomed coordinates. A module at 10 with an inner offset of 1, zoom 8 and scroll 20 gives 11 *
  // 8 - 20 = 68.
  const CRectF q{((float)m_parent->m_x + area->x + m_innerX) * zoom - shown->m_scrollX,
                 ((float)m_parent->m_y + area->y + m_innerY) * zoom - shown->m_scrollY, area->w * zoom,
                 area->h * zoom};
  IEngineWindowHost* host = GetEngineWindowHost();
  m_controlArea.SetParentWindow(host ? host->GetControlParent(window.m_schematicWnd) : nullptr);
  m_controlArea.SetRect(q);
  m_controlArea.SetScale(scale);
  // The area belongs to this GUI and is set anew by each call that gets this far.
  return &m_controlArea;
}

void CInstModuleGui::L2R_GetGuiItems(int stamp, CGuiItemList& items, int) {
  // The panel adds itself as one item and does not pass the request on to the views behind it. The
  // stamp is used up even when the panel is hidden.
  if (StampHandled(stamp)) return;
  if (m_showInParent) items.push_back(CGuiItemPath(this));
}

void CInstModuleGui::L2R_Request(int stamp, int kind, CRequestList& list, int) {
  if (StampHandled(stamp)) return;
  if (CConnectorOut* out = GetOutput(0)) out->L2R_Request(stamp, kind, list);
}

void CInstModuleGui::R2L_Request(int stamp, int kind, CRequestList& list, int out) {
  // A search for module GUIs ends at the first panel it meets. Other requests go further up only
  // if they came in by output 0.
  if (kind == kRequestFindModuleGuis) {
    list.push_back(this);
    return;
  }
  if (out == 0)
    if (CConnectorIn* in = GetInput(0)) in->R2L_Request(stamp, kind, list);
}

// ---- record ----

void CInstModuleGui::LoadData(CArchive& ar, int version) {
  // The whole record is read before any member is set, so an archive that throws halfway leaves
  // this GUI as it was.
  CModuleGuiRecord record(IsPropertiesGui());
  record.Load(ar, version);
  m_viewX = record.viewX;
  m_viewY = record.viewY;
  m_outerWidth = record.outerWidth;
  m_outerHeight = record.outerHeight;
  m_stretch.SetBits(record.stretch);
  if (record.hasRelativeArea)
    m_relativeArea = std::make_unique<CRectF>(
        CRectF{record.relativeArea[0], record.relativeArea[1], record.relativeArea[2], record.relativeArea[3]});
  m_anchors.SetBits(record.anchors);
  m_frameless = record.frameless;
  // Anchored on every edge, the inner area follows from the frame and the outer size.
  if (record.anchors == kAllEdges && !record.frameless) record.innerX = m_innerX, record.innerY = m_innerY;
  m_innerX = record.innerX;
  m_innerY = record.innerY;
  m_innerWidth = record.innerWidth;
  m_innerHeight = record.innerHeight;
  m_showInParent = record.showInParent;
}

void CInstModuleGui::SaveData(CArchive& ar) {
  CModuleGuiRecord record(IsPropertiesGui());
  record.viewX = m_viewX;
  record.viewY = m_viewY;
  record.outerWidth = m_outerWidth;
  record.outerHeight = m_outerHeight;
  record.stretch = m_stretch.Bits();
  record.hasRelativeArea = m_relativeArea != nullptr;
  if (m_relativeArea) {
    record.relativeArea[0] = m_relativeArea->x;
    record.relativeArea[1] = m_relativeArea->y;
    record.relativeArea[2] = m_relativeArea->w;
    record.relativeArea[3] = m_relativeArea->h;
  }
  // These bits decide whether the inner area is written at all. With all four set it is left out
  // and rebuilt from the outer size on loading, so they must match the present layout.
  record.anchors = m_anchors.Bits();
  // The live pin state is saved, not m_frameless, which changes only on a trigger or a load.
  record.frameless = !IsFramed();
  record.innerX = m_innerX;
  record.innerY = m_innerY;
  record.innerWidth = m_innerWidth;
  record.innerHeight = m_innerHeight;
  record.showInParent = m_showInParent;
  record.Save(ar);
}

void CInstModuleGui::FreeCache() {
  m_cache.reset();
  m_cacheAlt.reset();
}
