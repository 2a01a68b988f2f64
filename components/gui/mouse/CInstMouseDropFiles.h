// Type 662: files dragged over an area of the view (event kinds 11 drag over, 12
// drag leave, 13 drop). Entering the area with files that pass the extension
// filter fires the files, the position and the over flag; further drag-overs only
// the position; a drop the files, the position, the dropped trigger and the over
// flag.
#pragma once
#include <vector>

#include "engine/CInst.h"

class CInstMouseDropFiles : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMouseDropFiles";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  bool R2L_GetBoolean(int, int out) override { return out == 3 && m_over; }
  float R2L_GetFloat(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;

  // The event's names that pass inputs 2 (extension filter), 3 (folders allowed)
  // and 4 (how many are kept), in the event's order.
  std::vector<CString> Filter(const std::vector<CString>& names, int stamp);

 private:
  bool Hits(const CGuiMouseEvent& event, int stamp);
  void Leave(int stamp, CGuiMouseEvent& event);

  CPointF m_position;
  std::vector<CString> m_files;
  bool m_over = false;
};
