// Element access and fixed size: CInstAllArrayGet fetches one element by index on
// a trigger and keeps it; CInstAllArrayFixedSize builds, on a trigger, an array of
// exactly the asked length from a source array and a fill value, and stores it.
#pragma once
#include "components/green/arrays/CInstElementTyped.h"

class CInstAllArrayGet : public CInstElementTyped {
 public:
  static constexpr const char* kClassName = "CInstAllArrayGet";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayGet(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_ARRAY = 0, IN_INDEX = 1, IN_FETCH = 2 };
  enum : int { OUT_ELEMENT = 0, OUT_FETCHED = 1 };

  bool FetchesAtInitialise() const { return m_fetchAtInitialise; }

  // ---- CInst ----
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  CPointF R2L_GetPoint(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 protected:
  PinRole InputRole(int in) override { return in == IN_ARRAY ? PinRole::Array : PinRole::Fixed; }
  PinRole OutputRole(int out) override { return out == OUT_ELEMENT ? PinRole::Element : PinRole::Fixed; }
  void FreeValues() override { m_value.Free(); }

 private:
  void Fetch(int stamp);
  template <class T>
  T Element() const;

  // The fetched element: none, or a vector of exactly one.
  qm::green::CElementValues m_value;
  bool m_fetchAtInitialise = false;
};

class CInstAllArrayFixedSize : public CInstElementArrayOwner {
 public:
  static constexpr const char* kClassName = "CInstAllArrayFixedSize";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstAllArrayFixedSize(int typeId, CInstCustom* parent, const float* position);

  enum : int { IN_SOURCE = 0, IN_LENGTH = 1, IN_FILL = 2, IN_BUILD = 3 };
  enum : int { OUT_ARRAY = 0 };

  // ---- CInst ----
  bool IsInputLinked(int) override { return false; }
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;

 protected:
  PinRole InputRole(int in) override;
  PinRole OutputRole(int out) override { return out == OUT_ARRAY ? PinRole::Array : PinRole::Fixed; }

 private:
  template <class T>
  void Build(int stamp);
};
