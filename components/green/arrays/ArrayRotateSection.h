// Rotate and section: on a trigger, a rotated copy of the input array or a run of
// its elements, kept and offered until the next trigger and stored with the
// schematic. Both hand out their own result and react to no link change.
#pragma once
#include "components/green/arrays/CInstElementTyped.h"

class CInstArrayResultBase : public CInstElementArrayOwner {
 public:
  // ---- CInst ----
  bool IsInputLinked(int) override { return false; }
  CString R2L_GetString(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 protected:
  CInstArrayResultBase(int typeId, CInstCustom* parent, const float* position)
      : CInstElementArrayOwner(typeId, parent, position, 0) {}
  PinRole InputRole(int in) override { return in == 0 ? PinRole::Array : PinRole::Fixed; }
  PinRole OutputRole(int out) override { return out == 0 ? PinRole::Array : PinRole::Fixed; }
};

class CInstAllArrayRotate : public CInstArrayResultBase {
 public:
  static constexpr const char* kClassName = "CInstAllArrayRotate";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayRotate(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_ARRAY = 0, IN_AMOUNT = 1, IN_ROTATE = 2 };

  void L2R_TriggerId(int stamp, int in) override;
  void LoadData(CArchive& ar, int version) override;

 protected:
  void BeforeRead(int stamp) override;

 private:
  // Older records hold no result: the first read computes it.
  bool m_recomputePending = false;
};

class CInstAllArraySection : public CInstArrayResultBase {
 public:
  static constexpr const char* kClassName = "CInstAllArraySection";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArraySection(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_ARRAY = 0, IN_LENGTH = 1, IN_START = 2, IN_CUT = 3 };

  void L2R_TriggerId(int stamp, int in) override;
};
