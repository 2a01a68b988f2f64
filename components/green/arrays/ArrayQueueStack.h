// Queue (first in, first out) and stack (last in, first out): a list of one element
// type kept between triggers and stored with the schematic. Push, pop, clear and
// set (take an array over) are announced on all three outputs (head, count, list)
// with the stamp that carried them. The two differ in where a push goes and in how
// old records are read.
#pragma once
#include "components/green/arrays/CInstElementTyped.h"

class CInstArrayListBase : public CInstElementArrayOwner {
 public:
  enum : int { IN_VALUE = 0, IN_PUSH = 1, IN_POP = 2, IN_CLEAR = 3, IN_ARRAY = 4 };
  enum : int { OUT_HEAD = 0, OUT_COUNT = 1, OUT_LIST = 2 };

  // ---- CInst ----
  bool IsInputLinked(int in) override;
  void L2R_TriggerId(int stamp, int in) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;

 protected:
  CInstArrayListBase(int typeId, CInstCustom* parent, const float* position, int floatId, int intId, int stringId);

  // The stack pushes at the head, the queue at the end.
  virtual bool PushesAtHead() const = 0;
  PinRole InputRole(int in) override;
  PinRole OutputRole(int out) override;
  // reversed: each element read goes before those already read.
  void LoadList(CArchive& ar, int version, bool reversed);

 private:
  template <class T>
  bool ApplyCommand(int stamp, int in);
  template <class T>
  T Head() const;
};

class CInstAllArrayQueue : public CInstArrayListBase {
 public:
  static constexpr const char* kClassName = "CInstAllArrayQueue";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayQueue(int typeId, CInstCustom* parent, const float* position);
  void LoadData(CArchive& ar, int version) override;

 protected:
  bool PushesAtHead() const override { return false; }
};

class CInstAllArrayStack : public CInstArrayListBase {
 public:
  static constexpr const char* kClassName = "CInstAllArrayStack";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayStack(int typeId, CInstCustom* parent, const float* position);
  void LoadData(CArchive& ar, int version) override;

 protected:
  bool PushesAtHead() const override { return true; }
};
