// The array loop: on a start trigger, offers each element of its input array and
// its index in turn and fires once per element, all inside the one call, forward or
// reversed; then announces the end. A loop is cut short after 5 s or 300 s of the
// monotonic clock.
#pragma once
#include "components/green/arrays/CInstElementTyped.h"

class CInstAllArrayLoop : public CInstElementTyped {
 public:
  static constexpr const char* kClassName = "CInstAllArrayLoop";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayLoop(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_ARRAY = 0, IN_REVERSE = 1, IN_SHORT_LIMIT = 2, IN_START = 3 };
  enum : int { OUT_ELEMENT = 0, OUT_INDEX = 1, OUT_EACH = 2, OUT_DONE = 3 };
  // Time limits in 100-ns ticks.
  static constexpr long long kShortLimit = 50000000LL;
  static constexpr long long kLongLimit = 3000000000LL;

  int GetIndex() const { return m_index; }
  bool IsRunning() const { return m_running; }

  // ---- CInst ----
  void L2R_TriggerId(int stamp, int in) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 protected:
  PinRole InputRole(int in) override { return in == IN_ARRAY ? PinRole::Array : PinRole::Fixed; }
  PinRole OutputRole(int out) override { return out == OUT_ELEMENT ? PinRole::Element : PinRole::Fixed; }
  void FreeValues() override { m_value.Free(); }

 private:
  template <class T>
  void RunLoop(int stamp);
  template <class T>
  T Current(int out) const;

  qm::green::CElementValues m_value;  // the current element: none, or exactly one
  int m_index = 0;
  bool m_running = false;
};
