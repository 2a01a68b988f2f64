// The draw components: a bitmap (106), a part of a bitmap through a colour matrix
// (172), a bitmap through a colour matrix (372) and a text (96) drawn into the view
// they receive; a clip (428) and a rotation (107) of everything drawn below them.
// Each draws its own part first and then passes the draw on, so that the chain
// below draws on top; missing inputs leave out only the component's own part.
#pragma once
#include "components/gui/CInstViewBase.h"

#define QM_DRAW_COMPONENT(cls)                                                                                    \
  class cls : public CInstViewBase {                                                                              \
   public:                                                                                                        \
    static constexpr const char* kClassName = #cls;                                                              \
    static CInst* Create(int typeId, CInstCustom* parent, const float* position);                                \
    using CInstViewBase::CInstViewBase;                                                                           \
    void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags, \
                  int in) override;                                                                               \
  };

// Input 1 the area (else the bitmap's own size at the view's top-left), 2 the
// bitmap, 3 its opacity 0 to 255 (unlinked: opaque).
QM_DRAW_COMPONENT(CInstDrawBitmap)
// Input 1 the bitmap, 2 the source rectangle in its pixels, 3 the area, 4 a colour
// matrix (optional).
QM_DRAW_COMPONENT(CInstDrawBitmapArea)
// Input 1 the area (else the bitmap's own size at the graphics' top-left), 2 the
// bitmap, 3 a colour matrix (optional).
QM_DRAW_COMPONENT(CInstDrawBitmapRC)
// Input 1 the clip area, 2 the combine mode: 1 union, 2 complement, 3 exclude, 4 or
// more xor, else intersect; never beyond the view's own clip.
QM_DRAW_COMPONENT(CInstDrawClip)
// Input 1 the area, 2 the colour, 3 the text, 4 the font (else "Arial Black" one view
// unit high), 5 the string format (else centred both ways).
QM_DRAW_COMPONENT(CInstDrawText)
#undef QM_DRAW_COMPONENT

// Turns the chain below by an angle (input 3, degrees clockwise) about a centre
// (inputs 1, 2, view units): its drawing turns, mouse positions and hit tests turn
// back, redraw areas from below turn with it.
class CInstDrawRotate : public CInstViewBase {
 public:
  static constexpr const char* kClassName = "CInstDrawRotate";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstViewBase::CInstViewBase;

  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void R2L_RedrawArea(int stamp, const CRectF* area, int out) override;

  // The point turned by the angle (degrees) about the centre, as the view shows it.
  static CPointF Turn(const CPointF& point, const CPointF& centre, float degrees);
};
