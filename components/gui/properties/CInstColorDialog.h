// The colour dialog component (type id 171): its trigger input opens the colour dialog
// over the schematic window, in any run mode. OK stores the chosen colour (as an
// undoable change when a window is open, directly otherwise) and fires output 1;
// Cancel fires output 2. Output 0 serves the colour under the alpha of input 1.
#pragma once
#include <cstdint>

#include "engine/CInst.h"
#include "engine/CStateData.h"

class CColorDialogStateData : public CStateData {
 public:
  explicit CColorDialogStateData(uint32_t rgb) : rgb(rgb) {}
  CStateData* Clone() const override { return new CColorDialogStateData(rgb); }
  uint32_t rgb;  // COLORREF
};

class CInstColorDialog : public CInst {
 public:
  static constexpr const char* kClassName = "CInstColorDialog";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInst::CInst;

  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  bool IsInputLinked(int) override { return false; }
  void SetData(CStateData* data) override;
  CStateData* GetData() override;
  ARGB* R2L_GetColor(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  uint32_t GetRgb() const { return m_rgb; }

 private:
  // Whether the component lies in the engine's schematic (and not in a control module
  // of a property panel, which has no place there).
  bool InSchematic() const;

  uint32_t m_rgb = 0;  // COLORREF: red in the low byte
  ARGB m_colourCache = 0xFF000000;
};
