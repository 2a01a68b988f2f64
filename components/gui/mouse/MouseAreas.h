// The mouse areas: sit on a View link and pass on, through their Mouse output, only
// the events that fall inside an area (a rectangle, or a polygon by the even-odd
// rule); moves and capture ends always pass, so that a drag below an area keeps
// running when the pointer leaves it. Draw calls end here.
#pragma once
#include "engine/CInst.h"
#include "engine/gui/CGuiItemPath.h"

class CInstMouseAreaBase : public CInst {
 public:
  using CInst::CInst;

  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;
  void R2L_AttachView(int stamp, CLink* link, int out) override;
  void R2L_DetachView(int stamp, int out) override;

 protected:
  // Whether the point lies in the area of input 1; events test the rectangle
  // half-open, position queries closed.
  virtual bool Hits(int stamp, const CPointF& point, bool forEvent) = 0;

 private:
  CMousePositionInfo m_info;
};

// Type 394: input 1 an Area (x, y, width, height in view units).
class CInstMouseRectArea : public CInstMouseAreaBase {
 public:
  static constexpr const char* kClassName = "CInstMouseRectArea";
  using CInstMouseAreaBase::CInstMouseAreaBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

 protected:
  bool Hits(int stamp, const CPointF& point, bool forEvent) override;
};

// Type 398: input 1 a point array of at least three corners.
class CInstMousePolygonArea : public CInstMouseAreaBase {
 public:
  static constexpr const char* kClassName = "CInstMousePolygonArea";
  using CInstMouseAreaBase::CInstMouseAreaBase;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

 protected:
  bool Hits(int stamp, const CPointF& point, bool forEvent) override;
};
