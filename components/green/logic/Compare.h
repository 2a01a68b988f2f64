// Comparison and change detection: CInstAllCompare (1048-1052, and the older
// single-type ids) answers whether A stands in its relation to B when pulled;
// CInstAllCompareTrigger (622-626) fires when the relation holds as a trigger
// arrives; CInstAllChanged (1058) passes a trigger only when its value changed.
#pragma once
#include "components/green/allbase/CInstAllBase.h"
#include "components/green/logic/CInstAllHeldBase.h"

namespace qm::green {

enum class Relation { Equal, Less, LessOrEqual, Greater, GreaterOrEqual };

// The comparison rule: both inputs pulled with the stamp, as the type of input a.
// Only Equal applies to Colour, Area, Point and PointArray; an unresolved type, and
// any other combination, answers false.
bool Relate(Relation relation, CConnectorIn* a, CConnectorIn* b, int stamp);

}  // namespace qm::green

class CInstAllCompare : public CInstAllBase {
 public:
  CInstAllCompare(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool CanChangeInputType(int in) override { return true; }
  const SignatureTable& GetSignatures() override;

  qm::green::Relation GetRelation() const { return m_relation; }

 private:
  qm::green::Relation m_relation;
};

class CInstAllCompareTrigger : public CInstAllBase {
 public:
  CInstAllCompareTrigger(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  bool CanChangeInputType(int in) override { return true; }
  const SignatureTable& GetSignatures() override;

 private:
  qm::green::Relation m_relation;
};

class CInstAllChanged : public CInstAllHeldBase {
 public:
  CInstAllChanged(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool CanChangeInputType(int in) override { return true; }
  const SignatureTable& GetSignatures() override;
  void TypesChanged(int stamp) override;

  bool CheckChanged(int stamp);
};
