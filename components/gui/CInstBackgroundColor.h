// The background-colour component (type 1055): holds the colour that the schematic
// window fills the front panel with. The engine reads the first one depth first when
// the window binds it; a later change is seen at the next binding.
#pragma once
#include "engine/CInst.h"
#include "engine/root/RootServiceFaces.h"

class CInstBackgroundColor : public CInst, public IBackgroundColour {
 public:
  static constexpr const char* kClassName = "CInstBackgroundColor";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstBackgroundColor(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override { return "Background Colour"; }
  CString GetDescription() override { return "The front panel's background colour"; }
  // Red, green and blue; what is loaded is opaque.
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  // A colour arriving at input 0 is held; nothing fires.
  void L2R_TriggerId(int stamp, int in) override;

  DWORD GetBackgroundColour() override { return m_colour; }
  void SetColour(DWORD colour) { m_colour = colour; }

 private:
  DWORD m_colour = 0xFFFFFFFFu;
};
