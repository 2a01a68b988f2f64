// Type 18: a message box over the engine's window on a trigger at input 0; output 0
// answers whether it was answered OK or Yes.
#pragma once
#include "engine/CInst.h"

class CInstMsgBox : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMsgBox";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int, int) override;
  // Linking or unlinking an input never shows the box.
  bool IsInputLinked(int) override { return false; }

  static constexpr const char* kDefaultCaption = "Quillmere";

 private:
  int m_answer = 1;  // IDOK
};
