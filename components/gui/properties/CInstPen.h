// The pen builder (type id 214) and its splitter (382). The builder makes a pen of a
// colour, a width and a dash style and stands in its module's property panel through
// control module 4006; the splitter reports a paint tool's pen as colour, width and
// dash-style word.
#pragma once
#include "drawing/CPaintTool.h"
#include "components/gui/properties/PropertyControl.h"

class CInstPen : public CInstBuiltProperty {
 public:
  static constexpr const char* kClassName = "CInstPen";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstBuiltProperty::CInstBuiltProperty;

  CString GetName() override;
  CString GetDescription() override;
  void SaveData(CArchive& ar) override;
  void PropertyChanged(int stamp, int value) override;
  CPaintTool* R2L_GetPaintTool(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  int GetControlModule() const override;
  void LoadValue(CArchive& ar, int version) override;
  void Build(int stamp) override;

  CPaintTool m_paintTool;
};

class CInstPenAttributes : public CInst {
 public:
  static constexpr const char* kClassName = "CInstPenAttributes";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstPenAttributes(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override;
  CString GetDescription() override;
  void Initialise() override;
  float R2L_GetFloat(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  void CopyInput(int stamp);

  CPaintTool m_paintTool;
  ARGB m_lastColour = 0xFF000000;
};
