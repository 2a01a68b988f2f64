/*
 * Passes draws, pointer events and GUI item searches down a view chain, and view areas, window
 * areas and redraw requests back up it, changing coordinates or size on the way. Input 0 leads to
 * the view above and output 0 to the chain below; the transforms adjust the arguments and leave
 * the forwarding to CInstViewBase. What is scaled or shifted on the way down has to be undone on
 * the way up, so the draw, pointer and area methods of one class must change together. Rectangles
 * returned by pointer live in a member of the component and are overwritten by its next call. The
 * cache holds on to a finished draw until something drops it, and the array loop repeats the draw
 * below with a new element each time.
 */
#include "components/gui/views/ViewTransforms.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "catalogue/ConnectorTypes.h"
#include "components/green/arrays/ArrayValues.h"
#include "components/gui/ViewInputs.h"
#include "drawing/DrawGuards.h"
#include "engine/gui/CGuiItemList.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/root/CSynth.h"
#include "platform/archive.h"
#include "platform/clock.h"

using namespace Gdiplus;
using namespace qm::gui;

// The nothrow form makes a failed allocation come back as null instead of an exception, so a
// caller of Create has to check the result.
#define QM_VIEW_FACTORY(cls)                                                   \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) cls((uint16_t)typeId, parent, position);         \
  }
QM_VIEW_FACTORY(CInstViewArea)
QM_VIEW_FACTORY(CInstViewSize)
QM_VIEW_FACTORY(CInstViewMouseMove)
QM_VIEW_FACTORY(CInstViewResize)
QM_VIEW_FACTORY(CInstViewScale)
QM_VIEW_FACTORY(CInstViewScaleSupersed)
QM_VIEW_FACTORY(CInstViewSection)
QM_VIEW_FACTORY(CInstViewCache)
QM_VIEW_FACTORY(CInstViewArrayLoop)
#undef QM_VIEW_FACTORY

namespace {

// The module GUIs answer this request with themselves and pass it no further.
constexpr int kRequestFindModuleGuis = 2;

// Null means there is no input pin or no view above it, and callers must test for both through
// this one result. The rectangle belongs to whoever answered, so take what is needed from it at
// once rather than keep the pointer.
const CRectF* ViewAreaAbove(const CInst* inst, int stamp) {
  CConnectorIn* in = inst->GetInput(0);
  return in ? in->R2L_GetViewArea(stamp) : nullptr;
}

void FireOut(CInst* inst, int out, int stamp) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

CRectF Scaled(const CRectF& r, float k) { return CRectF{r.x * k, r.y * k, r.w * k, r.h * k}; }

// The GUI items below output 0, each path with the transform appended (the paths
// list the transforms nearest their GUI first).
void CollectThrough(CInst* inst, IGuiItemTransform* transform, int stamp, CGuiItemList& items) {
  CConnectorOut* out = inst->GetOutput(0);
  if (!out) return;
  // A separate list keeps the transform off paths that other components already put in items.
  // Components further down finish their own call first, so for a scale above a section the path
  // gets the section, then the scale.
  CGuiItemList own;
  out->L2R_GetGuiItems(stamp, own);
  for (CGuiItemPath& path : own) {
    path.transforms.push_back(transform);
    items.push_back(std::move(path));
  }
}

}  // namespace

// ---- area, size and pointer ----

CRectF* CInstViewArea::R2L_GetArea(int stamp, int) {
  const CRectF* view = ViewAreaAbove(this, stamp);
  if (!view) return nullptr;
  m_area = CRectF{0, 0, view->w, view->h};
  return &m_area;
}

void CInstViewArea::L2R_ViewAreaChanged(int stamp, int) { FireOut(this, 0, stamp); }

float CInstViewSize::R2L_GetFloat(int stamp, int out) {
  const CRectF* view = ViewAreaAbove(this, stamp);
  if (!view) return 0.0f;
  return out == 0 ? view->w : view->h;
}

void CInstViewSize::L2R_ViewAreaChanged(int, int) {
  FireOut(this, 0, NextStamp());
  FireOut(this, 1, NextStamp());
}

void CInstViewMouseMove::L2R_Mouse(int, CGuiMouseEvent& event, int) {
  // Moves without and during capture; the event is not taken.
  if (event.kind != 3 && event.kind != 4) return;
  // Stored before the trigger goes out, because whatever is triggered may read the position back
  // through R2L_GetPoint at once.
  m_position = CPointF{event.x, event.y};
  FireOut(this, 0, NextStamp());
}

CPointF CInstViewMouseMove::R2L_GetPoint(int, int out) { return out == 0 ? m_position : CPointF{}; }

// ---- resize ----

bool CInstViewResize::IsInputLinked(int) { return false; }

void CInstViewResize::L2R_TriggerId(int, int in) {
  if (in != 3) return;
  const int stamp = NextStamp();
  CRequestList guis;
  // The request climbs from input 0 and collects its answers in guis. With no view linked or no
  // answer the list stays empty and the trigger does nothing.
  if (CConnectorIn* view = GetInput(0)) view->R2L_Request(stamp, kRequestFindModuleGuis, guis);
  CSynth* engine = GetEngine();
  for (CInst* found : guis) {
    auto* gui = dynamic_cast<CInstModuleGui*>(found);
    if (!gui) continue;
    const float w = FloatOr(this, 1, stamp, 0.0f), h = FloatOr(this, 2, stamp, 0.0f);
    // Only the size comes from the inputs; the module keeps its place because x and y are copied
    // from the area it has now.
    const CRectF area = gui->GetArea();
    gui->SetArea(false, CRectF{area.x, area.y, w, h});
    if (CConnectorIn* above = gui->GetInput(0)) above->R2L_Redraw(stamp);
    // A module shown directly in the window: the whole window is drawn again.
    CInstCustom* holder = gui->GetParent();
    if (engine && holder && holder->GetParent() && holder->GetParent() == engine->GetCurrentModule()) {
      const CRectF empty{};
      engine->InvalidateViewArea(nullptr, &empty, false);
    }
  }
}

// ---- scale ----

float CInstViewScale::Factor() {
  CConnectorIn* in = GetInput(1);
  // Using the absolute value and replacing 0 by 1 lets the other methods divide by the result: an
  // input of -2 gives 2, an input of 0 or a missing pin gives 1. Each call reads the input again,
  // so a method that needs the factor twice should keep it in a local.
  const float k = std::fabs(in ? in->R2L_GetFloat(NextStamp()) : 0.0f);
  return k == 0.0f ? 1.0f : k;
}

void CInstViewScale::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                              DWORD flags, int in) {
  // Only the scale changes, so the chain below draws at its final size instead of being stretched.
  // Nested scales multiply: a scale of 1.5 from above and a factor of 2 give 3 below. Origin and
  // update pass unchanged, as they are already in scaled pixels.
  CInstViewBase::L2R_Draw(stamp, g, origin, scale * Factor(), update, flags, in);
}

void CInstViewScale::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  const float k = Factor(), x = event.x, y = event.y;
  event.x = x / k;
  event.y = y / k;
  CInstViewBase::L2R_Mouse(stamp, event, in);
  // The event is shared with the caller, which must find its own coordinates again. Putting back
  // the saved values also avoids the rounding that multiplying by k would bring.
  event.x = x;
  event.y = y;
}

CMousePositionInfo* CInstViewScale::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  const float inverse = 1.0f / Factor();
  return CInstViewBase::L2R_GetMousePositionInfo(stamp, CPointF{point.x * inverse, point.y * inverse}, in);
}

void CInstViewScale::L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) {
  if (in == 0) CollectThrough(this, this, stamp, items);
}

CRectF* CInstViewScale::R2L_GetViewArea(int stamp, int out) {
  const CRectF* view = CInstViewBase::R2L_GetViewArea(stamp, out);
  if (!view) return nullptr;
  // The chain below measures in its own units, so the view shrinks as the factor grows: a view of
  // 200 by 100 at factor 2 is reported as 100 by 50, which fills the view again once drawn at
  // twice the scale.
  m_viewArea = Scaled(*view, 1.0f / Factor());
  return &m_viewArea;
}

CSchematicControlArea* CInstViewScale::R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) {
  const float k = Factor();
  // The scale is multiplied on the way up just as L2R_Draw does on the way down, with or without
  // an area. A null area has nothing to convert and is passed on as null.
  if (!area) return CInstViewBase::R2L_GetWndArea(stamp, area, scale * k, out);
  const CRectF up = Scaled(*area, k);
  return CInstViewBase::R2L_GetWndArea(stamp, &up, scale * k, out);
}

void CInstViewScale::R2L_RedrawArea(int stamp, const CRectF* area, int out) {
  if (!area) {
    CInstViewBase::R2L_RedrawArea(stamp, area, out);
    return;
  }
  // From the units below to those above: at factor 2 a request for {10, 10, 20, 20} becomes {20,
  // 20, 40, 40}.
  const CRectF up = Scaled(*area, Factor());
  CInstViewBase::R2L_RedrawArea(stamp, &up, out);
}

void CInstViewScale::L2R_TriggerId(int stamp, int) {
  // A new factor draws the view again.
  if (CConnectorIn* view = GetInput(0)) view->R2L_Redraw(stamp);
}

// Out goes from the module GUI towards the front panel and In goes back, so the two must stay
// inverses. At factor 2, {10, 10, 50, 20} maps out to {20, 20, 100, 40} and In returns the first
// rectangle.
CRectF CInstViewScale::MapRectOut(const CRectF& rect) { return Scaled(rect, Factor()); }
CRectF CInstViewScale::MapRectIn(const CRectF& rect) { return Scaled(rect, 1.0f / Factor()); }

// ---- the older scale ----

void CInstViewScaleSupersed::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale,
                                      const CRectF* update, DWORD flags, int in) {
  if (in != 0 || !g) return;
  const float sx = FloatOr(this, 1, stamp, 0.0f), sy = FloatOr(this, 2, stamp, 0.0f);
  Graphics graphics(g);
  Matrix saved;
  // The transform is saved and set back after the draw, so that whatever is drawn next with the
  // same graphics is not scaled too. Here the graphics does the enlarging, and the chain below
  // still gets the scale it would have had without this component.
  graphics.GetTransform(&saved);
  graphics.ScaleTransform(sx, sy, MatrixOrderAppend);
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
  graphics.SetTransform(&saved);
}

void CInstViewScaleSupersed::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  const float sx = FloatOr(this, 1, stamp, 0.0f), sy = FloatOr(this, 2, stamp, 0.0f);
  const float x = event.x, y = event.y;
  // The horizontal and vertical factors are separate, so each coordinate has its own divisor. The
  // caller's values are put back after the call, since the event is passed by reference.
  event.x = x / sx;
  event.y = y / sy;
  CInstViewBase::L2R_Mouse(stamp, event, in);
  event.x = x;
  event.y = y;
}

CMousePositionInfo* CInstViewScaleSupersed::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  const float sx = FloatOr(this, 1, stamp, 0.0f), sy = FloatOr(this, 2, stamp, 0.0f);
  return CInstViewBase::L2R_GetMousePositionInfo(stamp, CPointF{point.x / sx, point.y / sy}, in);
}

// ---- section ----

CPointF CInstViewSection::Offset(int stamp) {
  return CPointF{FloatOr(this, 1, stamp, 0.0f), FloatOr(this, 2, stamp, 0.0f)};
}

void CInstViewSection::Limit(CRectF& rect, int stamp) {
  // A linked input can only shrink the rectangle: a width of 200 becomes 80 with 80 at input 3 and
  // stays 200 with 300. The position is left alone, so callers apply the offset themselves.
  if (IsLinked(this, 3)) rect.w = std::min(rect.w, GetInput(3)->R2L_GetFloat(stamp));
  if (IsLinked(this, 4)) rect.h = std::min(rect.h, GetInput(4)->R2L_GetFloat(stamp));
}

void CInstViewSection::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                                DWORD flags, int in) {
  if (in != 0 || !g) return;
  const CRectF* view = ViewAreaAbove(this, stamp);
  if (!view) return;
  const CPointF offset = Offset(stamp);
  // The offset is given in view units while the update rectangle is in pixels, so it is scaled
  // before the two are combined.
  const PointF so{offset.x * scale, offset.y * scale};
  const float w = IsLinked(this, 3) ? GetInput(3)->R2L_GetFloat(stamp) : view->w;
  const float h = IsLinked(this, 4) ? GetInput(4)->R2L_GetFloat(stamp) : view->h;
  // The section's own pixels, cut by the update rectangle moved into its coordinates.
  CRectF below{0, 0, w * scale, h * scale};
  if (update) {
    // Example at scale 2 with offset (10, 5), a section of 30 by 40 and an update of {0, 0, 100,
    // 50}: the section is 60 by 80 pixels and the update moves to {-20, -10, 100, 50}, which
    // leaves {0, 0, 60, 40}. When the two do not meet, the size is held at 0 instead of going
    // negative.
    const float left = std::max(below.x, update->x - so.X), top = std::max(below.y, update->y - so.Y);
    const float right = std::min(below.x + below.w, update->x - so.X + update->w);
    const float bottom = std::min(below.y + below.h, update->y - so.Y + update->h);
    below = CRectF{left, top, std::max(0.0f, right - left), std::max(0.0f, bottom - top)};
  }
  Graphics graphics(g);
  Matrix saved;
  graphics.GetTransform(&saved);
  // The offset in the axes of the transform in force, so that the section's origin
  // lands at the view's (ox, oy) however the view is turned or scaled.
  REAL m[6] = {1, 0, 0, 1, 0, 0};
  saved.GetElements(m);
  // An appended translation acts in device axes, after the existing transform, so the offset first
  // goes through the turning and scaling part of the matrix. With a quarter turn (0, 1, -1, 0) an
  // offset of (20, 10) becomes (-10, 20); without a turn or scale it stays as it is.
  graphics.TranslateTransform(so.X * m[0] + so.Y * m[2], so.X * m[1] + so.Y * m[3], MatrixOrderAppend);
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, &below, flags, in);
  graphics.SetTransform(&saved);
}

void CInstViewSection::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  const CPointF offset = Offset(NextStamp());
  const float x = event.x, y = event.y;
  // Events are shifted but not tested against the section's bounds, so the chain below can receive
  // negative coordinates or ones past its size.
  event.x = x - offset.x;
  event.y = y - offset.y;
  CInstViewBase::L2R_Mouse(stamp, event, in);
  event.x = x;
  event.y = y;
}

CMousePositionInfo* CInstViewSection::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  const CPointF offset = Offset(stamp);
  const CPointF q{point.x - offset.x, point.y - offset.y};
  // Unlike L2R_Mouse, a point outside the section ends here with null. Left and top are always
  // checked, right and bottom only where a size is linked, and a point exactly on the far edge
  // still counts as inside.
  if (q.x < 0 || q.y < 0) return nullptr;
  if (IsLinked(this, 3) && q.x > GetInput(3)->R2L_GetFloat(stamp)) return nullptr;
  if (IsLinked(this, 4) && q.y > GetInput(4)->R2L_GetFloat(stamp)) return nullptr;
  return CInstViewBase::L2R_GetMousePositionInfo(stamp, q, in);
}

void CInstViewSection::L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) {
  if (in == 0) CollectThrough(this, this, stamp, items);
}

CRectF* CInstViewSection::R2L_GetViewArea(int stamp, int out) {
  const CRectF* view = CInstViewBase::R2L_GetViewArea(stamp, out);
  if (!view) return nullptr;
  m_viewArea = *view;
  Limit(m_viewArea, stamp);
  return &m_viewArea;
}

CSchematicControlArea* CInstViewSection::R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) {
  if (!area) return CInstViewBase::R2L_GetWndArea(stamp, area, scale, out);
  const CPointF offset = Offset(stamp);
  // The offset that was subtracted for positions going down is added for areas going up, and the
  // size is then limited so that no more than the section's width and height is passed on.
  CRectF up{area->x + offset.x, area->y + offset.y, area->w, area->h};
  Limit(up, stamp);
  return CInstViewBase::R2L_GetWndArea(stamp, &up, scale, out);
}

void CInstViewSection::R2L_RedrawArea(int stamp, const CRectF* area, int out) {
  if (!area) {
    CInstViewBase::R2L_RedrawArea(stamp, area, out);
    return;
  }
  const CPointF offset = Offset(stamp);
  CRectF up{area->x + offset.x, area->y + offset.y, area->w, area->h};
  Limit(up, stamp);
  CInstViewBase::R2L_RedrawArea(stamp, &up, out);
}

CRectF CInstViewSection::MapRectOut(const CRectF& rect) {
  // The mapping shifts only and does not apply the size limits, so MapRectIn gives back exactly
  // what MapRectOut was given as long as the offset inputs stay the same.
  const CPointF offset = Offset(NextStamp());
  return CRectF{rect.x + offset.x, rect.y + offset.y, rect.w, rect.h};
}

CRectF CInstViewSection::MapRectIn(const CRectF& rect) {
  const CPointF offset = Offset(NextStamp());
  return CRectF{rect.x - offset.x, rect.y - offset.y, rect.w, rect.h};
}

// ---- cache ----

CInstViewCache::~CInstViewCache() { Drop(); }

void CInstViewCache::Drop() {
  delete m_cache;
  m_cache = nullptr;
}

void CInstViewCache::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF*,
                              DWORD flags, int in) {
  if (in != 0 || !g) return;
  Graphics graphics(g);
  // The copy is rebuilt only when it was dropped or the scale differs from the one it was drawn
  // at. Otherwise the chain below is not called at all.
  if (!m_cache || m_cacheScale != scale) {
    const CRectF* view = R2L_GetViewArea(stamp, 0);
    if (!view) return;
    Drop();
    const float w = std::trunc(view->w * scale), h = std::trunc(view->h * scale);
    // Written as a negated test so that NaN is refused along with sizes below one pixel. The upper
    // bound keeps the casts to int in range. The old copy is already gone here, so a refused size
    // draws nothing and the next draw tries again.
    if (!(w >= 1 && h >= 1 && w < 2147483647.0f && h < 2147483647.0f)) return;
    auto* cache = new Bitmap((int)w, (int)h, PixelFormat32bppARGB);
    // A bitmap without a native handle could not be created; it is freed and the cache stays
    // empty.
    if (!cache->Native()) {
      delete cache;
      return;
    }
    m_cache = cache;
    m_cacheScale = scale;
    Graphics below(m_cache);
    CRenderHintGuard hints;
    hints.SetSmooth(&below, false);
    // Drawn from origin (0, 0) and without an update rectangle, so the copy holds the whole view
    // and serves later draws whatever their origin or update. Pixels the chain leaves untouched
    // stay transparent.
    CInstViewBase::L2R_Draw(stamp, below.Native(), CPointF{0, 0}, scale, nullptr, flags, in);
    hints.Restore();
  }
  if (m_cache) graphics.DrawImage(m_cache, -origin.x, -origin.y);
}

void CInstViewCache::L2R_TriggerId(int, int in) {
  // This only drops the copy and asks for no redraw; the new content appears with the next draw
  // that comes from above.
  if (in == 1) Drop();
}

void CInstViewCache::L2R_ViewAreaChanged(int stamp, int in) {
  // The copy goes before the call is passed on, so a draw that follows from it cannot show the old
  // picture. The two redraw methods below keep the same order.
  Drop();
  CInstViewBase::L2R_ViewAreaChanged(stamp, in);
}

void CInstViewCache::R2L_Redraw(int stamp, int out) {
  Drop();
  CInstViewBase::R2L_Redraw(stamp, out);
}

void CInstViewCache::R2L_RedrawArea(int stamp, const CRectF* area, int out) {
  Drop();
  CInstViewBase::R2L_RedrawArea(stamp, area, out);
}

// ---- array loop ----

namespace {

constexpr uint64_t kShortLimitNs = 5'000'000'000ull;
constexpr uint64_t kLongLimitNs = 300'000'000'000ull;

// CT_TEMPLATE is offered in both lists, so choosing it returns the loop to the unresolved state,
// from which Resolve takes the type from the links again.
const std::vector<int>& ArrayChoices() {
  static const std::vector<int> choices = {CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY, CT_POINTARRAY, CT_TEMPLATE};
  return choices;
}
const std::vector<int>& ElementChoices() {
  static const std::vector<int> choices = {CT_FLOAT, CT_INT, CT_STRING, CT_POINT, CT_TEMPLATE};
  return choices;
}
bool Offers(const std::vector<int>& choices, int type) {
  return std::find(choices.begin(), choices.end(), type) != choices.end();
}

}  // namespace

CInstViewArrayLoop::CInstViewArrayLoop(int typeId, CInstCustom* parent, const float* position)
    : CInstViewBase((uint16_t)typeId, parent, position) {}

void CInstViewArrayLoop::FreeElement() {
  // Clearing the flag makes the element output answer with empty or zero values. It must happen
  // before the element type changes, or a value left from an earlier loop could be offered under
  // the new type.
  m_hasElement = false;
  m_string.Empty();
  m_float = 0;
  m_int = 0;
  m_point = CPointF{};
}

void CInstViewArrayLoop::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                                  DWORD flags, int in) {
  // A draw that comes back from inside the loop goes no further.
  if (in != 0 || m_running) return;
  // Set before the array is read, so that a draw set off by the reading is turned away as well.
  m_running = true;
  CConnectorIn* pin = GetInput(IN_ARRAY);
  bool drawn = false;
  if (pin) {
    // Each array is copied: changes during the loop do not reach it.
    switch (m_elementType) {
      case CT_STRING:
        if (StringArrayRef a = pin->R2L_GetStringArray(stamp); a && !a->empty()) {
          Loop(std::vector<CString>(*a), stamp, g, origin, scale, update, flags);
          drawn = true;
        }
        break;
      case CT_FLOAT:
        if (FloatArrayRef a = pin->R2L_GetFloatArray(stamp); a && !a->empty()) {
          Loop(std::vector<float>(*a), stamp, g, origin, scale, update, flags);
          drawn = true;
        }
        break;
      case CT_INT:
        if (IntArrayRef a = pin->R2L_GetIntArray(stamp); a && !a->empty()) {
          Loop(std::vector<int>(*a), stamp, g, origin, scale, update, flags);
          drawn = true;
        }
        break;
      case CT_POINT:
        if (PointArrayRef a = pin->R2L_GetPointArray(stamp); a && !a->empty()) {
          Loop(std::vector<CPointF>(*a), stamp, g, origin, scale, update, flags);
          drawn = true;
        }
        break;
      default: break;
    }
  }
  // No pin, an empty array or an unresolved type ends here and resets the outputs. After a loop
  // that did draw, the last element and its index stay readable.
  if (!drawn) {
    m_index = 0;
    FreeElement();
  }
  m_running = false;
  // Fired even when nothing was drawn, and after m_running is cleared, so a draw that this trigger
  // causes is accepted.
  FireOut(this, OUT_DONE, NextStamp());
}

template <class T>
void CInstViewArrayLoop::Loop(const std::vector<T>& elements, int stamp, GpGraphics* g, const CPointF& origin,
                              float scale, const CRectF* update, DWORD flags) {
  const bool reverse = BoolIn(this, IN_REVERSE, stamp);
  const uint64_t limit = BoolIn(this, IN_SHORT_LIMIT, stamp) ? kShortLimitNs : kLongLimitNs;
  const uint64_t began = qm::MonotonicNs();
  const int count = (int)elements.size();
  for (int pass = 0; pass < count; ++pass) {
    // The index is the place in the array, not the number of the pass: in reverse, three elements
    // give 2, 1, 0.
    const int i = reverse ? count - 1 - pass : pass;
    m_index = i;
    m_hasElement = true;
    if constexpr (std::is_same_v<T, CString>)
      m_string = elements[(size_t)i];
    else if constexpr (std::is_same_v<T, float>)
      m_float = elements[(size_t)i];
    else if constexpr (std::is_same_v<T, int>)
      m_int = elements[(size_t)i];
    else
      m_point = elements[(size_t)i];
    const int passStamp = NextStamp();
    // The element and index are set before this trigger, and the trigger comes before the draw, so
    // what it starts can prepare for this element. Both carry the same stamp, which is new for
    // each pass.
    FireOut(this, OUT_EACH, passStamp);
    if (CConnectorOut* out = GetOutput(0)) out->L2R_Draw(passStamp, g, origin, scale, update, flags);
    // Tested after the draw, so at least one element is drawn and a slow pass is never cut short.
    // Elements left over when the time is up are skipped for this draw.
    if (qm::MonotonicNs() - began > limit) break;
  }
}

int CInstViewArrayLoop::R2L_GetInt(int, int out) {
  // The index is answered whatever the element type is. The element needs the matching type as
  // well, so a Float loop gives 0 here.
  if (out == OUT_INDEX) return m_index;
  return out == OUT_ELEMENT && m_elementType == CT_INT && m_hasElement ? m_int : 0;
}

float CInstViewArrayLoop::R2L_GetFloat(int, int out) {
  return out == OUT_ELEMENT && m_elementType == CT_FLOAT && m_hasElement ? m_float : 0.0f;
}

CString CInstViewArrayLoop::R2L_GetString(int, int out) {
  return out == OUT_ELEMENT && m_elementType == CT_STRING && m_hasElement ? m_string : CString();
}

CPointF CInstViewArrayLoop::R2L_GetPoint(int, int out) {
  return out == OUT_ELEMENT && m_elementType == CT_POINT && m_hasElement ? m_point : CPointF{};
}

std::vector<int> CInstViewArrayLoop::GetInputTypeChoices(int in) {
  return CanChangeInputType(in) ? ArrayChoices() : std::vector<int>{};
}

std::vector<int> CInstViewArrayLoop::GetOutputTypeChoices(int out) {
  return CanChangeOutputType(out) ? ElementChoices() : std::vector<int>{};
}

void CInstViewArrayLoop::Retype() {
  // Both pins follow m_elementType, one as the array type and the other as the element type, which
  // keeps them in step however the type was settled.
  if (CConnectorIn* pin = GetInput(IN_ARRAY)) pin->SetType(qm::green::ElementTypeToArrayType(m_elementType));
  if (CConnectorOut* pin = GetOutput(OUT_ELEMENT)) pin->SetType(m_elementType);
}

void CInstViewArrayLoop::Resolve() {
  // Links decide only while the type is unresolved; a settled type survives later link changes.
  // The array side is asked first: a linked Float array settles Float even if the element output
  // leads to a String input. The output side counts only when the input gives no type on offer.
  if (m_elementType == CT_TEMPLATE) {
    CConnectorIn* in = GetInput(IN_ARRAY);
    const int source = in && in->GetLinkCount() > 0 ? in->GetLinkedSourceType() : CT_TEMPLATE;
    if (source != CT_TEMPLATE && Offers(ArrayChoices(), source)) {
      m_elementType = qm::green::ArrayTypeToElementType(source);
    } else if (CConnectorOut* out = GetOutput(OUT_ELEMENT)) {
      const int wanted = out->L2R_GetInputType(NextStamp());
      if (wanted != CT_TEMPLATE && Offers(ElementChoices(), wanted)) m_elementType = wanted;
    }
  }
  Retype();
}

void CInstViewArrayLoop::InputLinkChanged(int in) {
  CInstViewBase::InputLinkChanged(in);
  if (in == IN_ARRAY) Resolve();
}

void CInstViewArrayLoop::OutputLinkChanged(int out) {
  CInstViewBase::OutputLinkChanged(out);
  if (out == OUT_ELEMENT) Resolve();
}

CConnectorIn* CInstViewArrayLoop::SetInputType(int in, int type) {
  if (CanChangeInputType(in) && Offers(ArrayChoices(), type)) {
    const int element = qm::green::ArrayTypeToElementType(type);
    // Compared before the new type is stored, so choosing the same type again keeps the current
    // element. A type that is refused changes nothing, and the pin is returned either way.
    if (element != m_elementType) FreeElement();
    m_elementType = element;
    Resolve();
  }
  return GetInput(in);
}

CConnectorOut* CInstViewArrayLoop::SetOutputType(int out, int type) {
  if (CanChangeOutputType(out) && Offers(ElementChoices(), type)) {
    if (type != m_elementType) FreeElement();
    m_elementType = type;
    Resolve();
  }
  return GetOutput(out);
}

void CInstViewArrayLoop::LoadData(CArchive& ar, int) {
  int32_t type = CT_TEMPLATE;
  // Must read exactly what SaveData writes, one 32-bit element type, or the data after it in the
  // archive is read from the wrong place.
  ar >> type;
  type = MapLegacyConnectorType(type);
  FreeElement();
  // A type no pin offers leaves the loop to settle from its links.
  m_elementType = Offers(ElementChoices(), type) ? type : CT_TEMPLATE;
  Resolve();
}

void CInstViewArrayLoop::SaveData(CArchive& ar) { ar << (int32_t)m_elementType; }
