// Teaching goals: each CInstAllTeachingGoal (1071) is one goal, achieved by the first
// trigger at its input, remembering how long after the engine's creation that was;
// CInstGoalProgress (1072) shows the goal count, the achieved count and one line per
// goal. The engine keeps the goal list and the one progress component.
#pragma once
#include "components/green/allbase/CInstAllBase.h"
#include "engine/root/RootServiceFaces.h"

class CInstAllTeachingGoal : public CInstAllBase, public ITeachingGoal {
 public:
  CInstAllTeachingGoal(int typeId, CInstCustom* parent, const float* position);
  ~CInstAllTeachingGoal() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void SetLabel(const CString& text) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool CanChangeInputType(int in) override { return true; }
  const SignatureTable& GetSignatures() override;
  void TypesChanged(int stamp) override;

  // ITeachingGoal
  CString GetGoalLabel() const override { return m_label; }
  bool IsGoalCompleted() const override { return m_achieved; }
  void SetGoalCompleted(bool completed) override { m_achieved = completed; }
  int GetCompletionSeconds() const override { return m_seconds; }

 private:
  void Reset();
  void RequestUpdate();
  bool m_achieved = false;
  int m_seconds = 0;
};

class CInstGoalProgress : public CInst, public IGoalProgress {
 public:
  CInstGoalProgress(int typeId, CInstCustom* parent, const float* position);
  ~CInstGoalProgress() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;

  // IGoalProgress
  void UpdateCounts() override;

 private:
  void FireAll();
  int m_goalCount = 0;
  int m_achievedCount = 0;
};
