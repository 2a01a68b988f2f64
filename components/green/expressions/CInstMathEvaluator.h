// The expression component (663): a typed-in formula whose variables become Float
// input pins, labelled with their names in name order. Pins follow the text: new
// names add pins, surplus unlinked pins are parked (kept, not deleted) and come back
// as the same objects. The value is computed and sent on at every trigger.
#pragma once
#include <vector>

#include "components/green/expressions/MathEvaluator.h"
#include "engine/CInst.h"

class CInstMathEvaluator : public CInst {
 public:
  CInstMathEvaluator(int typeId, CInstCustom* parent, const float* position);
  ~CInstMathEvaluator() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CString GetName() override;
  CString GetDescription() override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  bool Resize(const CPointF& size) override;
  bool IsResizable() override { return true; }
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  bool IsInputLinked(int) override { return true; }
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  float R2L_GetFloat(int stamp, int out) override { return m_lastValue; }
  void L2R_TriggerId(int stamp, int in) override;

  // The stored count is one byte: more variables than this get no pin (and read 0),
  // so that every pin, and every link to it, survives saving.
  static constexpr int kMaxVariableInputs = 255;

  float GetBodyWidth() const { return m_bodyWidth; }
  int GetParkedCount() const { return (int)m_parked.size(); }
  const MathEvaluator::CExpression& GetExpression() const { return m_expression; }
  // The value the formula would send were `source` to hold `value`, its other
  // variables as their pins read now. Nothing is sent and the value it holds stays.
  float EvaluateFor(const CConnectorOut* source, float value);

 private:
  void Reparse();
  void GrowInputs();
  void TrimInputs();
  void RelabelInputs();
  void SetVariables();
  void AppendInput(CConnectorIn* pin);
  float MinimumBodyWidth() const;
  void PlaceOutputs();

  MathEvaluator::CExpression m_expression{true};
  float m_lastValue = 0;
  float m_bodyWidth = 0;
  bool m_parsed = false;
  std::vector<CConnectorIn*> m_parked;  // owned; front first
};
