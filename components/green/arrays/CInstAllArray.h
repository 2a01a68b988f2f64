// The array component: a list of elements of one element type kept between
// triggers and stored with the schematic, edited by five trigger commands (set,
// clear, take over, insert, remove) and offered as the array itself, as a count
// and as text. Older ids 336, 338 and 350 create it as an Int, String or Float array.
#pragma once
#include "components/green/arrays/CInstElementTyped.h"

class CInstAllArray : public CInstElementArrayOwner {
 public:
  static constexpr const char* kClassName = "CInstAllArray";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArray(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_VALUE = 0, IN_INDEX = 1, IN_SET = 2, IN_CLEAR = 3, IN_ARRAY = 4, IN_INSERT = 5, IN_REMOVE = 6 };
  enum : int { OUT_ARRAY = 0, OUT_CHANGED = 1, OUT_COUNT = 2 };

  // ---- CInst ----
  bool IsInputLinked(int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 protected:
  PinRole InputRole(int in) override;
  PinRole OutputRole(int out) override;

 private:
  template <class T>
  void ApplyCommand(int stamp, int in);
  void Send(int stamp, int out);
};
