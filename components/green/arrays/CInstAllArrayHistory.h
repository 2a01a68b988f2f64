// The array history: the last n values pushed, newest first, as an array of
// length n that is stored with the schematic; a Boolean input offers it oldest
// first instead. Older ids 449, 611 and 612 create a Float, Int or String history.
#pragma once
#include "components/green/arrays/CInstElementTyped.h"

class CInstAllArrayHistory : public CInstElementArrayOwner {
 public:
  static constexpr const char* kClassName = "CInstAllArrayHistory";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayHistory(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_LENGTH = 0, IN_VALUE = 1, IN_PUSH = 2, IN_OLDEST_FIRST = 3 };
  enum : int { OUT_HISTORY = 0 };

  // ---- CInst ----
  bool IsInputLinked(int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  PointArrayRef R2L_GetPointArray(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 protected:
  PinRole InputRole(int in) override { return in == IN_VALUE ? PinRole::Element : PinRole::Fixed; }
  PinRole OutputRole(int out) override { return out == OUT_HISTORY ? PinRole::Array : PinRole::Fixed; }
  void FreeValues() override {
    CInstElementArrayOwner::FreeValues();
    m_reversed.Free();
  }

 private:
  template <class T>
  bool ApplyCommand(int stamp, int in);
  // The history in the order output 0 offers it for this stamp.
  template <class T>
  ArrayRef<T> Offered(int stamp, int out);

  // m_values holds the history newest first.
  qm::green::CElementValues m_reversed;  // oldest first, made on demand, dropped at every change
};
