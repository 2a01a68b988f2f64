// The numeric loop (151): on a run trigger it counts from start towards end (end not
// included) by step, firing output 2 for every pass and output 3 when done. It types
// its value pins Float or Int itself, from its links or the user's choice, and stops
// a run that outlasts its time limit.
#pragma once
#include "engine/CInst.h"

class CInstLoop : public CInst {
 public:
  CInstLoop(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  CConnectorIn* SetInputType(int in, int type) override;
  CConnectorOut* SetOutputType(int out, int type) override;
  bool CanChangeInputType(int in) override { return in >= 0 && in <= 2; }
  bool CanChangeOutputType(int out) override { return out == 0; }
  std::vector<int> GetInputTypeChoices(int in) override;
  std::vector<int> GetOutputTypeChoices(int out) override;
  int R2L_GetInt(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  int GetLoopType() const { return m_type; }

  // Time limits of a run, in units of 100 ns.
  static constexpr int64_t kShortLimit = 50000000;
  static constexpr int64_t kLongLimit = 3000000000;

 private:
  void ApplyLoopType();
  template <class T>
  void Run(T start, T step, T end, int64_t deadline);
  int m_type = 20;
  int m_index = 0;
  float m_floatValue = 0;
  int m_intValue = 0;
  bool m_running = false;
};
