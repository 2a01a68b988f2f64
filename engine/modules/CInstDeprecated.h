// An obsolete primitive type of older schematics: a module that stands in for the
// old component, keeping the id it was made for and the data the old component
// had stored. From then on it is a module in every respect and saves itself as one,
// so a schematic saved again no longer holds the obsolete id.
//
// The replacement modules that rebuild each old component, and the translation of
// its stored data into them, come with the green components; until then the module
// stays empty and keeps the old data as read.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/modules/CInstCustom.h"

class CInstDeprecated : public CInstCustom {
 public:
  CInstDeprecated(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  // The common component part, then the old component's own data. Data that only
  // the replacement's inner components can read raises std::runtime_error.
  void Load(CArchive& ar, int version) override;

  int16_t m_oldTypeId;
  float m_storedX = 0;
  float m_storedY = 0;
  std::vector<BYTE> m_oldData;  // the old component's stored data, as read

 private:
  void Keep(CArchive& ar, unsigned long long count);
  int KeepInt(CArchive& ar);
  void KeepString(CArchive& ar);
};
