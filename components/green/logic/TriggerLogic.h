// Trigger logic: CInstTriggerToIndex (1085) tells which of its growing trigger inputs
// fired; CInstTriggerTimeDelta (140) measures the time between triggers;
// CInstIntTransition (266) fires on one change of an integer; CInstBoolToTrue (197)
// and CInstBoolToFalse (198) fire on an edge; CInstBoolNot (256) and CInstIntNot
// (1023) negate; CInstIfThenElse (1006) chooses a text by cases.
#pragma once
#include <memory>
#include <vector>

#include "catalogue/PrimitiveGraphics.h"
#include "engine/CInst.h"

class CInstTriggerToIndex : public CInst {
 public:
  CInstTriggerToIndex(int typeId, CInstCustom* parent, const float* position);
  ~CInstTriggerToIndex() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void InputLinkChanged(int in) override;
  CRectF GetRect(float zoom) override;
  CRectF GetLabelRect(const CPointF& position) override;
  void DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  void DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  int R2L_GetInt(int stamp, int out) override { return m_index; }
  void L2R_TriggerId(int stamp, int in) override;

  // The index labels beside the inputs, the spare left out; rebuilt as pins change.
  const std::vector<std::unique_ptr<CGOStdPrimitiveInputLabel>>& GetIndexLabels();
  int GetSpareCount() const { return (int)m_spareInputs.size(); }

 private:
  void EnsureSpareInput(bool force);
  void AppendInput();
  int m_index = 0;
  std::vector<CConnectorIn*> m_spareInputs;  // owned
  std::vector<std::unique_ptr<CGOStdPrimitiveInputLabel>> m_labels;
};

class CInstTriggerTimeDelta : public CInst {
 public:
  CInstTriggerTimeDelta(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  float R2L_GetFloat(int stamp, int out) override { return m_delta; }
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override { return false; }

 private:
  int64_t m_frequency;
  int64_t m_lastCount = 0;
  float m_delta = 0;
  bool m_first = true;
};

class CInstIntTransition : public CInst {
 public:
  CInstIntTransition(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  int m_previous = -1;
};

// The two edge detectors: fire when input 0 turns to the class's edge value.
class CInstBoolEdge : public CInst {
 public:
  CInstBoolEdge(int typeId, CInstCustom* parent, const float* position, bool edge);
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  bool m_edge;
  bool m_last = false;
};

class CInstBoolToTrue : public CInstBoolEdge {
 public:
  CInstBoolToTrue(int typeId, CInstCustom* parent, const float* position)
      : CInstBoolEdge(typeId, parent, position, true) {}
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};

class CInstBoolToFalse : public CInstBoolEdge {
 public:
  CInstBoolToFalse(int typeId, CInstCustom* parent, const float* position)
      : CInstBoolEdge(typeId, parent, position, false) {}
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
};

// Passes every trigger to output 0 so that consumers read the result again.
class CInstPassTriggers : public CInst {
 public:
  CInstPassTriggers(int typeId, CInstCustom* parent, const float* position)
      : CInst((uint16_t)typeId, parent, position) {}
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstBoolNot : public CInstPassTriggers {
 public:
  using CInstPassTriggers::CInstPassTriggers;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  bool R2L_GetBoolean(int stamp, int out) override;
};

class CInstIntNot : public CInstPassTriggers {
 public:
  using CInstPassTriggers::CInstPassTriggers;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  int R2L_GetInt(int stamp, int out) override;
};

class CInstIfThenElse : public CInstPassTriggers {
 public:
  using CInstPassTriggers::CInstPassTriggers;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CString R2L_GetString(int stamp, int out) override;
};
