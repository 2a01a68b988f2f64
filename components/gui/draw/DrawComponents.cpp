/*
 * Draws bitmaps and text into the graphics handed down the view chain, and changes the clip or the
 * transform for what is drawn below. Each draw acts only on input 0 with a graphics present, pulls
 * its settings through the other inputs at that moment, and passes its arguments on to
 * CInstViewBase. Clip and rotation wrap that call: they save the graphics state, change it, pass
 * the draw on and put the state back. Rotation also converts coordinates in both directions, so
 * that clicks and redraw areas agree with the turned picture.
 */
#include "components/gui/draw/DrawComponents.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "components/gui/ViewInputs.h"
#include "components/gui/ViewText.h"
#include "drawing/CBitmapPool.h"
#include "drawing/CColorMatrix.h"
#include "drawing/CFontStore.h"
#include "drawing/DrawGuards.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/codepage.h"

using namespace Gdiplus;
using namespace qm::gui;

QM_GUI_FACTORY(CInstDrawBitmap)
QM_GUI_FACTORY(CInstDrawBitmapArea)
QM_GUI_FACTORY(CInstDrawBitmapRC)
QM_GUI_FACTORY(CInstDrawClip)
QM_GUI_FACTORY(CInstDrawText)
QM_GUI_FACTORY(CInstDrawRotate)

namespace {

// A missing pin, an empty pull and an entry without a drawing all end as null, so callers need one
// test.
Bitmap* BitmapIn(const CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  CPoolBitmap* entry = pin ? pin->R2L_GetBitmap(stamp) : nullptr;
  return entry ? entry->GetDrawing() : nullptr;
}

// One image pixel is an eighth of a view unit.
RectF OwnSize(const Bitmap& bitmap, float x, float y, float scale) {
  // At scale 8 a bitmap 64 pixels wide covers 64 * 8 * 0.125 = 64 pixels, one for one; at scale 16
  // it covers 128.
  return RectF{x, y, (float)bitmap.GetWidth() * scale * 0.125f, (float)bitmap.GetHeight() * scale * 0.125f};
}

// The whole bitmap, or the source rectangle, into the destination; through the
// colour matrix when there is one.
void DrawThrough(Graphics& graphics, const Bitmap& bitmap, const RectF& dest, const RectF& source,
                 const CColorMatrix* matrix) {
  // The source rectangle is in bitmap pixels, whatever the scale, and is stretched to fill the
  // destination.
  if (!matrix) {
    graphics.DrawImage(&bitmap, dest, source.X, source.Y, source.Width, source.Height, UnitPixel);
    return;
  }
  ImageAttributes attributes;
  const ColorMatrix m = matrix->ToGdiplus();
  attributes.SetColorMatrix(&m);
  graphics.DrawImage(&bitmap, dest, source.X, source.Y, source.Width, source.Height, UnitPixel, &attributes);
}

RectF WholeOf(const Bitmap& bitmap) { return RectF{0, 0, (float)bitmap.GetWidth(), (float)bitmap.GetHeight()}; }

// Null stands for no matrix, which DrawThrough takes as a plain draw.
CColorMatrix* MatrixIn(const CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetColorMatrix(stamp) : nullptr;
}

}  // namespace

// ---- bitmaps ----

void CInstDrawBitmap::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                               DWORD flags, int in) {
  if (Bitmap* bitmap = in == 0 && g ? BitmapIn(this, 2, stamp) : nullptr) {
    const CRectF* area = AreaIn(this, 1, stamp);
    // The view's point 0, 0 lies at minus the origin in pixels, hence the negated origin for a
    // bitmap without an area.
    const RectF dest = area ? ViewPixels(*area, origin, scale) : OwnSize(*bitmap, -origin.x, -origin.y, scale);
    Graphics graphics(g);
    const int opacity = IntOr(this, 3, stamp, 255);
    // Full opacity needs no colour matrix, so the plain draw is used.
    if (opacity == 255) {
      DrawThrough(graphics, *bitmap, dest, WholeOf(*bitmap), nullptr);
    } else {
      CColorMatrix fade = CColorMatrix::Identity();
      // Row 3, column 3 of the 5 by 5 matrix scales alpha and leaves the colours alone; an opacity
      // of 128 gives about 0.5.
      fade.m[3 * 5 + 3] = (float)opacity / 255.0f;
      DrawThrough(graphics, *bitmap, dest, WholeOf(*bitmap), &fade);
    }
  }
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
}

void CInstDrawBitmapRC::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                                 DWORD flags, int in) {
  if (Bitmap* bitmap = in == 0 && g ? BitmapIn(this, 2, stamp) : nullptr) {
    const CRectF* area = AreaIn(this, 1, stamp);
    // Without an area it sits at the graphics' own top-left, not the view's.
    const RectF dest = area ? ViewPixels(*area, origin, scale) : OwnSize(*bitmap, 0, 0, scale);
    Graphics graphics(g);
    DrawThrough(graphics, *bitmap, dest, WholeOf(*bitmap), MatrixIn(this, 3, stamp));
  }
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
}

void CInstDrawBitmapArea::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale,
                                   const CRectF* update, DWORD flags, int in) {
  if (in == 0 && g) {
    const CRectF* sourceArea = AreaIn(this, 2, stamp);
    // Copied before the next pulls, so that one of them reusing the storage behind the pointer
    // cannot alter the rectangle. The pointer then serves only to tell whether there was an area.
    const CRectF source = sourceArea ? *sourceArea : CRectF{};
    const CRectF* destArea = AreaIn(this, 3, stamp);
    Bitmap* bitmap = BitmapIn(this, 1, stamp);
    // There is no fallback size here: without both rectangles and the bitmap nothing is drawn.
    if (sourceArea && destArea && bitmap) {
      Graphics graphics(g);
      DrawThrough(graphics, *bitmap, ViewPixels(*destArea, origin, scale), RectF{source.x, source.y, source.w, source.h},
                  MatrixIn(this, 4, stamp));
    }
  }
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
}

// ---- clip ----

void CInstDrawClip::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                             DWORD flags, int in) {
  const CRectF* area = in == 0 && g ? AreaIn(this, 1, stamp) : nullptr;
  if (!area) {
    CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
    return;
  }
  Graphics graphics(g);
  Region saved;
  // Taken before the first change, since the second guard needs the clip as the view set it.
  graphics.GetClip(&saved);
  const RectF rect = ViewPixels(*area, origin, scale);
  const int mode = IntOr(this, 2, stamp, 0);
  // With a view clip from x 0 to 100 and an area from 50 to 150, exclude leaves 0 to 50. Xor makes
  // 0 to 50 and 100 to 150, which the second guard cuts back to 0 to 50. A negative mode
  // intersects, like 0.
  const CombineMode combine = mode == 1   ? CombineModeUnion
                              : mode == 2 ? CombineModeComplement
                              : mode == 3 ? CombineModeExclude
                              : mode >= 4 ? CombineModeXor
                                          : CombineModeIntersect;
  CClipGuard combined;
  combined.ClipToRect(&graphics, rect, combine);
  // Whatever the mode made, the chain below stays inside the view's own clip.
  CClipGuard inside;
  inside.ClipToRegion(&graphics, &saved, CombineModeIntersect);
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
  // Undone in reverse order, because the second guard was laid over the clip the first one made.
  inside.Restore();
  combined.Restore();
}

// ---- rotation ----

CPointF CInstDrawRotate::Turn(const CPointF& point, const CPointF& centre, float degrees) {
  // With y growing downwards a positive angle turns clockwise: 1, 0 turned by 90 about 0, 0
  // becomes 0, 1, which is below the centre.
  const double a = (double)degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  const double dx = point.x - centre.x, dy = point.y - centre.y;
  return CPointF{(float)(dx * c - dy * s + centre.x), (float)(dx * s + dy * c + centre.y)};
}

void CInstDrawRotate::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                               DWORD flags, int in) {
  if (in != 0 || !g) {
    CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
    return;
  }
  const float cx = FloatOr(this, 1, stamp, 0.0f), cy = FloatOr(this, 2, stamp, 0.0f);
  const float angle = FloatOr(this, 3, stamp, 0.0f);
  // Wraps the same graphics the chain below receives, so the transform set here applies to its
  // drawing too.
  Graphics graphics(g);
  // The pivot through the world transform in force (the drawing layer's own point
  // transform: the library's does nothing), in the view's pixels.
  PointF pivot{cx * scale, cy * scale};
  graphics.TransformPoints(CoordinateSpaceDevice, CoordinateSpaceWorld, &pivot, 1);
  // With no transform in force, a centre of 2, 3 at scale 8 and an origin of 4, 4 put the pivot at
  // 16 - 4 = 12 and 24 - 4 = 20.
  pivot = PointF{pivot.X - origin.x, pivot.Y - origin.y};
  Matrix saved;
  graphics.GetTransform(&saved);
  // Appended steps run after the transform already in force, in this order: pivot to zero, turn,
  // pivot back. Another order would turn the drawing about a different point.
  graphics.TranslateTransform(-pivot.X, -pivot.Y, MatrixOrderAppend);
  graphics.RotateTransform(angle, MatrixOrderAppend);
  graphics.TranslateTransform(pivot.X, pivot.Y, MatrixOrderAppend);
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
  // Puts back the whole earlier transform, so what draws next on this graphics is not turned.
  graphics.SetTransform(&saved);
}

void CInstDrawRotate::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  if (in != 0) return;
  const CPointF centre{FloatOr(this, 1, stamp, 0.0f), FloatOr(this, 2, stamp, 0.0f)};
  // The negative angle undoes the drawing's turn. At 90 degrees about 0, 0 something placed at 1,
  // 0 shows at 0, 1, and a click there is passed on as 1, 0.
  const CPointF turned = Turn(CPointF{event.x, event.y}, centre, -FloatOr(this, 3, stamp, 0.0f));
  const float x = event.x, y = event.y;
  event.x = turned.x;
  event.y = turned.y;
  CInstViewBase::L2R_Mouse(stamp, event, in);
  // The event belongs to the caller and is changed in place, so its own position is put back once
  // the chain has seen the turned one.
  event.x = x;
  event.y = y;
}

CMousePositionInfo* CInstDrawRotate::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  if (in != 0) return nullptr;
  // The settings are pulled under a new stamp, while the hit test itself goes on with the
  // caller's.
  const int fresh = NextStamp();
  const CPointF centre{FloatOr(this, 1, fresh, 0.0f), FloatOr(this, 2, fresh, 0.0f)};
  return CInstViewBase::L2R_GetMousePositionInfo(stamp, Turn(point, centre, -FloatOr(this, 3, fresh, 0.0f)), in);
}

void CInstDrawRotate::R2L_RedrawArea(int stamp, const CRectF* area, int out) {
  CConnectorIn* up = out == 0 ? GetInput(0) : nullptr;
  // A redraw without an area stops here, as there are no corners to turn.
  if (!up || !area) return;
  const int fresh = NextStamp();
  const CPointF centre{FloatOr(this, 1, fresh, 0.0f), FloatOr(this, 2, fresh, 0.0f)};
  const float angle = FloatOr(this, 3, fresh, 0.0f);
  const CPointF corners[4] = {{area->x, area->y},
                              {area->x + area->w, area->y},
                              {area->x, area->y + area->h},
                              {area->x + area->w, area->y + area->h}};
  // Infinite starting limits let the first corner set all four sides.
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const CPointF& c : corners) {
    const CPointF t = Turn(c, centre, angle);
    left = std::min(left, t.x);
    right = std::max(right, t.x);
    top = std::min(top, t.y);
    bottom = std::max(bottom, t.y);
  }
  // The upright box around the turned corners: an area of {0, 0, 4, 2} turned by 90 about 0, 0
  // becomes {-2, 0, 2, 4}. At slanted angles it is larger than the turned area, but still covers
  // it.
  const CRectF bounds{left, top, right - left, bottom - top};
  up->R2L_RedrawArea(stamp, &bounds);
}

// ---- text ----

void CInstDrawText::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                             DWORD flags, int in) {
  const CRectF* area = in == 0 && g ? AreaIn(this, 1, stamp) : nullptr;
  CConnectorIn* colourIn = GetInput(2);
  const ARGB* colour = area && colourIn ? colourIn->R2L_GetColor(stamp) : nullptr;
  if (area && colour) {
    const RectF layout = ViewPixels(*area, origin, scale);
    // The colour is copied out before the text, font and format are pulled, so those pulls cannot
    // change it.
    const DWORD argb = *colour;
    const CString content = StringIn(this, 3, stamp);
    // The length is passed along, so a zero byte within the text does not end it early.
    const std::u16string text = qm::Cp1252ToUtf16(std::string_view(content.GetString(), (size_t)content.GetLength()));
    const int fresh = NextStamp();
    CConnectorIn* fontIn = GetInput(4);
    // Realised through the engine's store, so that fonts the schematic carries resolve.
    // Pulled at scale 1 and grown by the view's scale here, once: a source that grows
    // its font by the scale it is asked with (an edit's font text) would be grown twice.
    std::unique_ptr<CFontDesc> font = ViewFontDesc(fontIn ? fontIn->R2L_GetFont(fresh, 1.0f) : nullptr, scale);
    CConnectorIn* formatIn = GetInput(5);
    // An owned format, like the font above, which has to live until DrawString has returned.
    std::unique_ptr<StringFormat> format = CopyOrCentredFormat(formatIn ? formatIn->R2L_GetStringFormat(fresh) : nullptr);
    Graphics graphics(g);
    SolidBrush brush(argb);
    graphics.DrawString(text.c_str(), (int)text.size(), font->GetFont(m_engine ? &m_engine->GetFontStore() : nullptr),
                        layout, format.get(), &brush);
  }
  CInstViewBase::L2R_Draw(stamp, g, origin, scale, update, flags, in);
}
