// Components of a family that share one class body and tell their name and
// description by the catalogue texts each member names.
#pragma once
#include <new>

#include "engine/CInst.h"

class CInstNamedByTexts : public CInst {
 public:
  CInstNamedByTexts(int typeId, CInstCustom* parent, const float* position, int nameId, int helpId);
  CString GetName() override;
  CString GetDescription() override;

 private:
  int m_nameId;
  int m_helpId;
};

// The constructor and factory of a family member whose base takes its name and
// description text ids.
#define QM_NAMED_CLASS(cls, base, nameId, helpId)                                \
  cls::cls(int typeId, CInstCustom* parent, const float* position)               \
      : base(typeId, parent, position, nameId, helpId) {}                        \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) {   \
    return new (std::nothrow) cls(typeId, parent, position);                     \
  }
