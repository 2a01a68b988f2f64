// The base of the type-adaptive components that answer from a held value (change
// detection, select, latch, sample and hold): every getter answers the held value
// when the output asked for carries the getter's type and the held kind matches, and
// the connector's empty result otherwise. A class decides when the value is taken.
#pragma once
#include "components/green/allbase/CInstAllBase.h"
#include "components/green/logic/CHeldValue.h"

class CInstAllHeldBase : public CInstAllBase {
 public:
  CInstAllHeldBase(int typeId, CInstCustom* parent, const float* position)
      : CInstAllBase(typeId, parent, position) {}

  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  CPaintTool* R2L_GetPaintTool(int stamp, int out) override;
  CFontDesc* R2L_GetFont(int stamp, float scale, int out) override;
  GpStringFormat* R2L_GetStringFormat(int stamp, int out) override;

  const CHeldValue& GetHeld() const { return m_held; }

 protected:
  // Brings the held value up to date for a pull with the stamp (the default keeps it).
  virtual void BeforeAnswer(int stamp) {}
  CHeldValue m_held;

 private:
  CHeldValue* Answer(int stamp, int out, int type);
};
