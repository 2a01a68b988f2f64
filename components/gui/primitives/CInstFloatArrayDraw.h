// The float array painter (type 613): paints values into a float array along an
// index the way a pen paints a curve, so that a front panel can edit a table of
// values by dragging. The array is stored with the schematic.
#pragma once
#include <vector>

#include "engine/CInst.h"

class CInstFloatArrayDraw : public CInst {
 public:
  static constexpr const char* kClassName = "CInstFloatArrayDraw";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstFloatArrayDraw(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_SIZE = 0, IN_INDEX = 1, IN_VALUE = 2, IN_PEN_DOWN = 3, IN_APPLY = 4, IN_LOAD = 5 };
  // The most values a size from a pin may ask for: a front panel must not be able to
  // exhaust memory inside a trigger handler.
  static constexpr int kMaxSize = 16777216;

  CString GetName() override { return "Float Array Draw"; }
  CString GetDescription() override { return "Paints values into a float array along an index"; }
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;

  const std::vector<float>& GetValues() const { return m_array; }

 private:
  void Resize(int stamp);
  void Apply(int stamp);
  void Load(int stamp);
  int LimitIndex(int index) const;

  std::vector<float> m_array;
  int m_lastIndex = 0;
  float m_lastValue = 0;
  bool m_penDown = false;
  bool m_active = false;
};
