// The module inputs and outputs of a property sub-module: they connect the
// sub-module to the property component that owns it. An input answers the
// sub-module's pulls with the owner's values, an output turns a trigger into the
// owner's property change.
#pragma once
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"

class CPropertyPanelLayout;

class CInstAllInProp : public CInstAllIn {
 public:
  CInstAllInProp(int typeId, CInstCustom* parent, const float* position, CPropertyPanelLayout* layout)
      : CInstAllIn(typeId, parent, position), m_layout(layout) {}

  // Value number m_inIndex - 1 of the owner; with m_inIndex 0 the string is the
  // owner's label and everything else is empty.
  CString R2L_GetString(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  CPoolBitmap* R2L_GetBitmap(int stamp, int out) override;
  CFontDesc* R2L_GetFont(int stamp, float scale, int out) override;
  CPaintTool* R2L_GetPaintTool(int stamp, int out) override;
  GpStringFormat* R2L_GetStringFormat(int stamp, int out) override;
  bool IsPropertyPin() override { return true; }

  CPropertyPanelLayout* m_layout;  // not owned
};

class CInstAllOutProp : public CInstAllOut {
 public:
  CInstAllOutProp(int typeId, CInstCustom* parent, const float* position, CPropertyPanelLayout* layout)
      : CInstAllOut(typeId, parent, position), m_layout(layout) {}

  void L2R_TriggerId(int stamp, int in) override;
  bool IsPropertyPin() override { return true; }

  CPropertyPanelLayout* m_layout;  // not owned
};
