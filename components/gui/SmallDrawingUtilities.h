// Small drawing utilities: a text measurer (type 1015) and a view pass-through that
// switches the render quality of everything drawn after it (type 224). The
// background-colour holder is CInstBackgroundColor.
#pragma once
#include "components/gui/CInstViewBase.h"

// Measures its text (in 0) in its layout area (in 1) with its font (in 2, else
// "Arial Black" at one view unit) and string format (in 3, else centred both ways);
// the bounding box is the area on out 0, measured once per pulling stamp.
class CInstMeasureText : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMeasureText";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstMeasureText(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override { return "Measure Text"; }
  CString GetDescription() override { return "The area a text takes in a layout area"; }
  CRectF* R2L_GetArea(int stamp, int out) override;
  // A trigger at any input goes on to out 0 with its stamp.
  void L2R_TriggerId(int stamp, int in) override;

  // How often it measured (each pull with a new stamp).
  int GetMeasureCount() const { return m_measures; }

 private:
  void Measure(int stamp);

  CRectF m_area;
  int m_lastStamp = -1;
  int m_measures = 0;
};

// Smooth (in 1) or sharp drawing for the chain below it; antialiased or ClearType
// text (in 2, when linked; else the opposite of smooth).
class CInstSmooth : public CInstViewBase {
 public:
  static constexpr const char* kClassName = "CInstSmooth";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstViewBase::CInstViewBase;

  CString GetName() override { return "Smooth"; }
  CString GetDescription() override { return "Switches smooth drawing for the view below"; }
  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
};

// The OpenGL renderer (type 900): a view component that adds nothing to the base.
class CInstOpenGLRenderer : public CInstViewBase {
 public:
  static constexpr const char* kClassName = "CInstOpenGLRenderer";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstViewBase::CInstViewBase;
};
