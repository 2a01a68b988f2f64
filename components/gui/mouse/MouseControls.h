// The small reacting components that hang off a mouse area's Mouse output: a button
// of one event kind (634 to 639), a capture switch (426) that holds the pointer for
// everything below it, the wheel (1111), and a cursor-and-tool-tip provider (393).
#pragma once
#include "engine/CInst.h"
#include "engine/gui/CGuiItemPath.h"

class CInstMouseButton : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMouseButton";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  CPointF R2L_GetPoint(int stamp, int out) override { return out == 0 ? m_position : CPointF{}; }
  // The event kind the type id answers; -1 for an id that is not a button's.
  static int KindOfType(int typeId);

 private:
  CPointF m_position;
};

class CInstMouseCapture : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMouseCapture";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  // Capture requests from below and position queries stop here (the base's own).
  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool IsCapturing() const { return m_capturing; }

 private:
  bool m_capturing = false;
};

class CInstMouseWheel : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMouseWheel";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) override;
  float R2L_GetFloat(int, int out) override { return out == 0 ? m_wheel : 0.0f; }
  int R2L_GetInt(int, int out) override { return out == 0 ? (int)m_wheel : 0; }

 private:
  float m_wheel = 0;
};

class CInstMouseInfo : public CInst {
 public:
  static constexpr const char* kClassName = "CInstMouseInfo";
  using CInst::CInst;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  CMousePositionInfo* L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) override;

 private:
  CMousePositionInfo m_info;
};
