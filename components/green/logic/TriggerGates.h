// Trigger gates: CInstAllTriggerBlocker (1056) lets its value through and stops every
// trigger; CInstAllTriggerSwitch (1060) lets the triggers of its value input through
// only while its Boolean input is true. Neither keeps a value: every pull is passed
// to input 0.
#pragma once
#include "components/green/allbase/CInstAllBase.h"

// Both gates answer every getter by asking input 0 the same, when the output asked
// for carries the getter's type.
class CInstAllPassThrough : public CInstAllBase {
 public:
  using CInstAllBase::CInstAllBase;

  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CRectF* R2L_GetArea(int stamp, int out) override;
  GpStringFormat* R2L_GetStringFormat(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  CPaintTool* R2L_GetPaintTool(int stamp, int out) override;
  CFontDesc* R2L_GetFont(int stamp, float scale, int out) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  bool CanChangeOutputType(int out) override { return true; }

 private:
  // Input 0 when the output carries the type.
  CConnectorIn* Source(int out, int type);
};

class CInstAllTriggerBlocker : public CInstAllPassThrough {
 public:
  CInstAllTriggerBlocker(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  bool CanChangeInputType(int in) override { return true; }
  const SignatureTable& GetSignatures() override;
};

class CInstAllTriggerSwitch : public CInstAllPassThrough {
 public:
  CInstAllTriggerSwitch(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  bool CanChangeInputType(int in) override { return in == 0; }
  const SignatureTable& GetSignatures() override;
};
