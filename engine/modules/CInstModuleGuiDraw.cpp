// Module GUIs: drawing the panel (through a cached bitmap in the module's box, or
// straight into a parent view) and routing the mouse to the panel's components.
#include <cmath>

#include "base/RunMode.h"
#include "drawing/DrawGuards.h"
#include "drawing/DrawShapes.h"
#include "engine/detail/ViewRects.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/gdiplus.h"

using qm::engine::IntersectRect;
using qm::engine::IsEmptyRect;

namespace {
enum : int { kCaptureEnd = 2, kHoverMove = 3, kCapturedMove = 4, kDrop = 11, kDragOver = 12 };

// A panel larger than this (pixels a side) comes from a damaged record: nothing is drawn.
constexpr float kLargestPanelPixels = 32767.0f;

// ceil(scale x size) when it is a drawable pixel count, else 0.
int PanelPixels(float scale, float size) {
  // The product is rounded up so that a partly covered pixel still gets its place: scale 8 and
  // size 2.3 give 18.4, hence 19. The test is written in the negative because a NaN fails every
  // comparison and so ends as 0 too.
  const float pixels = std::ceil(scale * size);
  if (!(pixels >= 1.0f && pixels <= kLargestPanelPixels)) return 0;
  return (int)pixels;
}

// Moves the event's point for as long as the object lives, because one event object is handed by
// reference down the chain of views. The destructor puts the saved values back, instead of adding
// the shift again, so the caller gets exactly its own coordinates on every way out, without
// rounding.
class CPointShift {
 public:
  CPointShift(CGuiMouseEvent& event, float dx, float dy) : m_event(event), m_x(event.x), m_y(event.y) {
    event.x -= dx;
    event.y -= dy;
  }
  ~CPointShift() {
    m_event.x = m_x;
    m_event.y = m_y;
  }

 private:
  CGuiMouseEvent& m_event;
  float m_x, m_y;
};
}  // namespace

// ---- drawing ----

Gdiplus::Bitmap* CInstModuleGui::RenderPanel(float scale, int width, int height, const CRectF& asked, int flags) {
  std::unique_ptr<Gdiplus::Bitmap>* slot = &m_cache;
  // In this mode a picture that exists is handed out as it is, whatever its size and even with
  // kRedrawFlag set. A new one is made, in the second cache, when neither cache holds any.
  if ((flags & kModeMask) == kAltCacheMode) {
    if (m_cache) return m_cache.get();
    if (m_cacheAlt) return m_cacheAlt.get();
    slot = &m_cacheAlt;
  }
  std::unique_ptr<Gdiplus::Bitmap>& bitmap = *slot;
  if (bitmap && ((int)bitmap->GetWidth() != width || (int)bitmap->GetHeight() != height)) bitmap.reset();
  if (bitmap && !(flags & kRedrawFlag)) return bitmap.get();
  bool made = false;
  if (!bitmap) {
    bitmap = std::make_unique<Gdiplus::Bitmap>(width, height, Gdiplus::PixelFormat32bppPARGB);
    // GDI+ reports a failed bitmap through its status. The slot is emptied so that the next call
    // tries again, and DrawPanel copes with the null.
    if (bitmap->GetLastStatus() != Gdiplus::Ok) {
      bitmap.reset();
      return nullptr;
    }
    made = true;
  }
  Gdiplus::Graphics graphics(bitmap.get());
  // A picture just made is kept and reused whole: it is rendered whole, whatever part
  // was asked for.
  const CRectF clip = made ? CRectF{0, 0, (float)width, (float)height} : asked;
  // A partial redraw must leave the rest of the kept picture alone, so it erases and clips to the
  // asked part. A full one clears everything to alpha 0, which lets the module's box show through.
  const bool whole = clip.x <= 0 && clip.y <= 0 && clip.w >= (float)width && clip.h >= (float)height;
  if (whole)
    graphics.Clear(0x00FFFFFF);
  else
    EraseRect(&graphics, Gdiplus::RectF{clip.x, clip.y, clip.w, clip.h});
  graphics.SetClip(Gdiplus::RectF{clip.x, clip.y, clip.w, clip.h});
  CRenderHintGuard hints;
  hints.SetSmooth(&graphics, false);
  if (CConnectorOut* out = GetOutput(0)) {
    const int stamp = m_engine ? NewStamp() : 1;
    out->L2R_Draw(stamp, graphics.Native(), CPointF{0, 0}, scale, &clip, (DWORD)flags);
  }
  hints.Restore();
  return bitmap.get();
}

void CInstModuleGui::DrawPanel(const CPointF& point, GpGraphics* g, float scale, const CRectF* clip, int flags) {
  // The point is in grid squares and is scaled here, while the clip is already in pixels, relative
  // to the panel's corner.
  const int width = PanelPixels(scale, m_innerWidth), height = PanelPixels(scale, m_innerHeight);
  if (!width || !height || !g) return;
  const float px = scale * point.x, py = scale * point.y;
  CRectF c{0, 0, (float)width, (float)height};
  if (clip) {
    // Cuts the clip to the panel. For a panel of 80 x 40 pixels, a clip of {-10, 5, 50, 100} has
    // its right edge at 40 and its bottom at 105, and becomes {0, 5, 40, 35}.
    const float left = std::max(clip->x, 0.0f), top = std::max(clip->y, 0.0f);
    const float right = std::min(clip->x + clip->w, (float)width), bottom = std::min(clip->y + clip->h, (float)height);
    c = {left, top, right - left, bottom - top};
    if (IsEmptyRect(c)) return;
  }
  Gdiplus::Bitmap* bitmap = RenderPanel(scale, width, height, c, flags);
  if (bitmap) {
    Gdiplus::Graphics target(g);
    if (clip)
      target.DrawImage(bitmap, Gdiplus::RectF{px + c.x, py + c.y, c.w, c.h}, c.x, c.y, c.w, c.h, Gdiplus::UnitPixel);
    else
      target.DrawImage(bitmap, Gdiplus::RectF{px, py, (float)width, (float)height});
  }
  // In a plug-in only the panels of modules placed in the module shown keep a picture.
  const int mode = GetRunMode();
  // This has to follow the copy, since the bitmap belongs to one of the two caches and dies with
  // the reset. The cache that did not supply the picture stays.
  if ((mode == RUNMODE_VST2 || mode == RUNMODE_VST3) && m_engine && m_parent &&
      m_parent->GetParent() != m_engine->GetCurrentModule()) {
    if (bitmap == m_cache.get()) m_cache.reset();
    if (bitmap == m_cacheAlt.get()) m_cacheAlt.reset();
  }
}

void CInstModuleGui::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* clip,
                              DWORD flags, int) {
  if (!m_showInParent || StampHandled(stamp) || !g) return;
  // s is the whole panel in the view's pixels and d the part of it inside the clip; both still
  // include the view's origin.
  const CRectF s{m_viewX * scale, m_viewY * scale, m_innerWidth * scale, m_innerHeight * scale};
  CRectF d = s;
  if (clip && !IntersectRect(d, *clip, s)) return;
  if (IsEmptyRect(d)) return;
  Gdiplus::Graphics graphics(g);
  CRectF grow{d.x - origin.x, d.y - origin.y, d.w, d.h};
  // Widens the clip by a pixel on each side except at scale 8, then by one more at the right and
  // bottom. With origin 0, {10, 10, 20, 20} becomes {9, 9, 23, 23} at scale 4 and {10, 10, 21, 21}
  // at scale 8.
  if (scale != 8.0f) grow = {grow.x - 1, grow.y - 1, grow.w + 2, grow.h + 2};
  grow.w += 1;
  grow.h += 1;
  CClipGuard kept;
  kept.ClipToRect(&graphics, Gdiplus::RectF{grow.x, grow.y, grow.w, grow.h}, Gdiplus::CombineModeIntersect);
  // The components count from the panel's corner, so the clip loses s and the origin is moved back
  // by s. With s.x = 16 and origin 0 they get origin -16, and their pixel 5 lands at 21.
  const CRectF panelClip{d.x - s.x, d.y - s.y, d.w, d.h};
  if (CConnectorOut* out = GetOutput(0))
    out->L2R_Draw(stamp, g, CPointF{origin.x - s.x, origin.y - s.y}, scale, &panelClip, flags);
  kept.Restore();
}

// ---- mouse ----

void CInstModuleGui::OnMouse(CGuiMouseEvent& event) {
  // Recorded before the hover test, so even a hover move that goes no further marks this GUI as
  // the mouse's target.
  if (m_engine) m_engine->GetWindowState().m_mouseTargetGui = this;
  if (event.kind == kHoverMove && !IsHoverEnabled()) return;
  const float mx = m_parent ? (float)m_parent->m_x : 0.0f, my = m_parent ? (float)m_parent->m_y : 0.0f;
  // From the parent's view to the inner area: with the module at x 10 and m_innerX 1, an event at
  // 14.5 reaches the components as 3.5.
  CPointShift shift(event, mx + m_innerX, my + m_innerY);
  if (CConnectorOut* out = GetOutput(0)) out->L2R_Mouse(NewStamp(), event);
}

CMousePositionInfo* CInstModuleGui::PositionInfoAt(const CPointF& point) {
  CConnectorOut* out = GetOutput(0);
  return out ? out->L2R_GetMousePositionInfo(NewStamp(), CPointF{point.x - m_innerX, point.y - m_innerY}) : nullptr;
}

void CInstModuleGui::L2R_Mouse(int stamp, CGuiMouseEvent& event, int) {
  if (!m_showInParent || StampHandled(stamp)) return;
  CPointShift shift(event, m_viewX, m_viewY);
  CConnectorOut* out = GetOutput(0);
  switch (event.kind) {
    // Captured events follow the link that took the capture, wherever the pointer is, so there is
    // no bounds test. Without such a link they are dropped.
    case kCaptureEnd:
    case kCapturedMove:
      if (m_captureLink) m_captureLink->L2R_Mouse(stamp, event);
      return;
    case kHoverMove:
      if (out && IsHoverEnabled()) out->L2R_Mouse(stamp, event);
      return;
    // Drag and drop events go on without a bounds test; the components receive the shifted point
    // even outside the panel.
    case kDrop:
    case kDragOver:
      if (out) out->L2R_Mouse(stamp, event);
      return;
    default:
      // The left and top edges belong to the panel, the right and bottom ones do not: with a width
      // of 2, x = 1.99 passes and x = 2 does not.
      if (out && event.x >= 0 && event.x < m_innerWidth && event.y >= 0 && event.y < m_innerHeight)
        out->L2R_Mouse(stamp, event);
  }
}

CMousePositionInfo* CInstModuleGui::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int) {
  if (!m_showInParent || StampHandled(stamp)) return nullptr;
  const CPointF p{point.x - m_viewX, point.y - m_viewY};
  // Edges included here, unlike the mouse events themselves.
  if (!(p.x >= 0 && p.x <= m_innerWidth && p.y >= 0 && p.y <= m_innerHeight)) return nullptr;
  CConnectorOut* out = GetOutput(0);
  return out ? out->L2R_GetMousePositionInfo(stamp, p) : nullptr;
}
