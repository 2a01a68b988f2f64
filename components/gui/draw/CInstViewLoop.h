// The view loop (type 150): draws the chain below it once per value from a start to
// an end by a step (inputs 1 to 3, all Float or all Int, settled by what is linked),
// offering the value and the pass's index to the chain while it draws. Input 4 cuts
// the time one draw may take from 60 to 5 seconds.
#pragma once
#include "components/gui/CInstViewBase.h"

class CInstViewLoop : public CInstViewBase {
 public:
  static constexpr const char* kClassName = "CInstViewLoop";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstViewLoop(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_START = 1, IN_STEP = 2, IN_END = 3, IN_SHORT_LIMIT = 4 };
  enum : int { OUT_VALUE = 1, OUT_INDEX = 2, OUT_PASS = 3, OUT_FINISHED = 4 };

  void L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags,
                int in) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  bool CanChangeInputType(int in) override { return in >= IN_START && in <= IN_END; }
  bool CanChangeOutputType(int out) override { return out == OUT_VALUE; }
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;

  int GetValueType() const { return m_valueType; }

 private:
  template <class T>
  void Loop(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update, DWORD flags);
  void Retype();

  int m_valueType;  // 20 until settled, then 2 (Float) or 3 (Int)
  int m_index = 0;
  float m_float = 0;
  int m_int = 0;
  bool m_busy = false;
};
