// Switches and selection: CInstAllSelect (1057) passes A or B as its Boolean selector
// says; CInstAllLSwitch (1054) latches a copy of the input that last fired;
// CInstAllTSwitch (1053) samples its value input whenever its trigger input fires.
// Each also loads from the older single-type ids with the input types fixed.
#pragma once
#include "components/green/logic/CInstAllHeldBase.h"

class CInstAllSelect : public CInstAllHeldBase {
 public:
  CInstAllSelect(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool CanChangeInputType(int in) override { return in == 0 || in == 1; }
  const SignatureTable& GetSignatures() override;

  bool GetSelectorState() const { return m_selector; }

 protected:
  void BeforeAnswer(int stamp) override;

 private:
  void Refresh(int stamp);
  int m_refreshStamp = -1;
  bool m_selector = false;
};

class CInstAllLSwitch : public CInstAllHeldBase {
 public:
  CInstAllLSwitch(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool CanChangeInputType(int in) override { return true; }
  const SignatureTable& GetSignatures() override;

  int GetLastInput() const { return m_lastInput; }

 protected:
  void BeforeAnswer(int stamp) override;

 private:
  void Capture(int stamp, int in);
  int m_lastStamp = -1;
  BYTE m_lastInput = 0;
  bool m_busy = false;
};

class CInstAllTSwitch : public CInstAllHeldBase {
 public:
  CInstAllTSwitch(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool CanChangeInputType(int in) override { return in == 0; }
  const SignatureTable& GetSignatures() override;

  void Sample(int stamp);
};
