// Counting components: CInstCounter (326) counts triggers; CInstCounterUpDown (257)
// counts up, down or back and forth between limits; CInstTriggerDiv (231) passes
// every n-th trigger; CInstIntRand (483) draws numbers of the C runtime's generator.
#pragma once
#include "engine/CInst.h"

// Holds the state that outlasts a trigger: a count, a drawn number, or settings copied from
// inputs. Getters just return the stored member, so pulling has no side effect and does not
// advance a count. Three of the classes save their state, and there the order of fields in
// LoadData and SaveData has to match; CInstTriggerDiv saves nothing here and reads its divisor
// again in Initialise.
class CInstCounter : public CInst {
 public:
  CInstCounter(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  int R2L_GetInt(int stamp, int out) override { return m_count; }
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override { return false; }

 private:
  int m_count = 0;
};

class CInstCounterUpDown : public CInst {
 public:
  CInstCounterUpDown(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  void InputLinkChanged(int in) override;
  int R2L_GetInt(int stamp, int out) override { return m_value; }
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override { return false; }

  // These getters give the limits and reset value last taken in, which are not pulled afresh from
  // the inputs.
  int GetMinimum() const { return m_minimum; }
  int GetMaximum() const { return m_maximum; }
  int GetResetValue() const { return m_resetValue; }
  bool IsCountingUp() const { return m_countingUp; }

 private:
  // Brings the value and the reset value inside the limits.
  void ReapplyResetValue(int stamp);
  // Gives the minimum when input 5 is not linked; the callers clamp the result.
  int ReadResetInput(int stamp);
  int m_value = 0;
  int m_minimum = 0;
  int m_maximum = 0;
  // 0 counts up, 1 counts down, 2 goes back and forth.
  int m_mode = 0;
  int m_resetValue = 0;
  // Steers the count only in mode 2, but is saved in every mode.
  bool m_countingUp = true;
  // Set when loaded data lacks the limits, mode and reset value.
  bool m_rereadOnInitialise = false;
};

class CInstTriggerDiv : public CInst {
 public:
  CInstTriggerDiv(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override { ReadDivisor(); }
  void InputLinkChanged(int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override;

 private:
  void ReadDivisor();
  int m_divisor = 1;
  // Triggers since the last one passed on; back to 0 whenever the divisor is read.
  int m_count = 0;
};

class CInstIntRand : public CInst {
 public:
  CInstIntRand(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void LoadData(CArchive& ar, int version) override { ar >> m_value; }
  void SaveData(CArchive& ar) override { ar << m_value; }
  int R2L_GetInt(int stamp, int out) override { return m_value; }
  void L2R_TriggerId(int stamp, int in) override;

 private:
  int m_value;
};
