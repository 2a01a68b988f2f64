// The area and point components: areas from and to floats (54, 130) and points
// (631, 630), an area's centre (632), an area around a point (643), alignment (69)
// and union (133) of areas, points from and to floats (389, 390), point tests
// against areas (633) and polygons (641), and point arrays from and to float arrays
// (242, 285). They compute when pulled and pass every trigger on, so that their
// readers pull again.
#pragma once
#include <vector>

#include "components/green/allbase/CInstAllBase.h"
#include "engine/CInst.h"

// A value component: a trigger at any input goes on to every output, in order.
class CInstAreaValue : public CInst {
 public:
  using CInst::CInst;
  void L2R_TriggerId(int stamp, int in) override;
};

#define QM_AREA_CLASS(cls, name, description)                                       \
  static constexpr const char* kClassName = #cls;                                  \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);   \
  CString GetName() override { return name; }                                      \
  CString GetDescription() override { return description; }

// (in 0, in 1, in 2, in 3) as x, y, width, height.
class CInstAreaFromFloat : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstAreaFromFloat, "Area From Floats", "An area of a position and a size")
  using CInstAreaValue::CInstAreaValue;
  CRectF* R2L_GetArea(int stamp, int out) override;

 private:
  CRectF m_area;
};

class CInstAreaToFloat : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstAreaToFloat, "Area To Floats", "An area's position and size")
  using CInstAreaValue::CInstAreaValue;
  float R2L_GetFloat(int stamp, int out) override;
};

// The normalised area between two points.
class CInstAreaFromPoints : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstAreaFromPoints, "Area From Points", "The area between two corner points")
  using CInstAreaValue::CInstAreaValue;
  CRectF* R2L_GetArea(int stamp, int out) override;

 private:
  CRectF m_area;
};

// The top-left and bottom-right corners of the normalised area.
class CInstAreaToPoints : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstAreaToPoints, "Area To Points", "An area's top-left and bottom-right corners")
  using CInstAreaValue::CInstAreaValue;
  CPointF R2L_GetPoint(int stamp, int out) override;
};

class CInstAreaCenterPoint : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstAreaCenterPoint, "Area Centre", "The centre point of an area")
  using CInstAreaValue::CInstAreaValue;
  CPointF R2L_GetPoint(int stamp, int out) override;
};

// Width (in 1) and height (in 2) centred on the point; one linked size makes a square.
class CInstAreaAroundPoint : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstAreaAroundPoint, "Area Around Point", "An area of a size centred on a point")
  using CInstAreaValue::CInstAreaValue;
  CRectF* R2L_GetArea(int stamp, int out) override;

 private:
  CRectF m_area;
};

// In 1's size placed in the container (in 0) by the horizontal and vertical
// alignment texts (in 2, in 3). Computed once per trigger: a pull without a trigger
// since the last one answers the last result.
class CInstAreaAlign : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstAreaAlign, "Align Area", "Places an area's size inside a container")
  using CInstAreaValue::CInstAreaValue;
  CRectF* R2L_GetArea(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  bool m_dirty = true;
  CRectF m_area;
};

// The bounding area of its two inputs, each an area, a point or a point array as
// linked.
class CInstAreaUnion : public CInstAllBase {
 public:
  QM_AREA_CLASS(CInstAreaUnion, "Union", "The area that holds both inputs")
  CInstAreaUnion(int typeId, CInstCustom* parent, const float* position);
  const SignatureTable& GetSignatures() override;
  bool CanChangeInputType(int) override { return true; }
  bool CanChangeOutputType(int) override { return false; }
  void LoadData(CArchive& ar, int version) override;
  void L2R_TriggerId(int stamp, int in) override;
  CRectF* R2L_GetArea(int stamp, int out) override;

 private:
  bool InputRect(int in, int stamp, CRectF& out);
  CRectF m_area;
};

class CInstPointFromFloat : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstPointFromFloat, "Point From Floats", "A point of two coordinates")
  using CInstAreaValue::CInstAreaValue;
  CPointF R2L_GetPoint(int stamp, int out) override;
};

class CInstPointToFloat : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstPointToFloat, "Point To Floats", "A point's coordinates")
  using CInstAreaValue::CInstAreaValue;
  float R2L_GetFloat(int stamp, int out) override;
};

// Inside the normalised area, all four edges included.
class CInstPointInArea : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstPointInArea, "Point In Area", "Whether a point lies in an area")
  using CInstAreaValue::CInstAreaValue;
  bool R2L_GetBoolean(int stamp, int out) override;
};

// Even-odd crossing test; a polygon of fewer than three points holds nothing.
class CInstPointInPolygon : public CInstAreaValue {
 public:
  QM_AREA_CLASS(CInstPointInPolygon, "Point In Polygon", "Whether a point lies in a polygon")
  using CInstAreaValue::CInstAreaValue;
  bool R2L_GetBoolean(int stamp, int out) override;
};

// Builds its value after loading and at every trigger (before passing it on); pulls
// answer the value last built.
class CInstAreaBuilt : public CInstAreaValue {
 public:
  CInstAreaBuilt(uint16_t typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;

 protected:
  virtual void Build(int stamp) = 0;
};

class CInstPointArrayFromFloatArray : public CInstAreaBuilt {
 public:
  QM_AREA_CLASS(CInstPointArrayFromFloatArray, "Points From Float Arrays", "Points of x and y arrays")
  using CInstAreaBuilt::CInstAreaBuilt;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;

 protected:
  void Build(int stamp) override;

 private:
  std::vector<CPointF> m_points;
};

class CInstPointArrayToFloatArray : public CInstAreaBuilt {
 public:
  QM_AREA_CLASS(CInstPointArrayToFloatArray, "Points To Float Arrays", "The x and y values of points")
  using CInstAreaBuilt::CInstAreaBuilt;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;

 protected:
  void Build(int stamp) override;

 private:
  std::vector<float> m_xs, m_ys;
};
#undef QM_AREA_CLASS
