// An obsolete primitive type of older schematics, rebuilt as a module: the built-in
// replacement module of its id is loaded into it, the old component's stored data is
// read and translated, and after loading the replacement is put into the state the
// old component had. From then on it is a module in every respect and saves itself
// as one, so a schematic saved again no longer holds the obsolete id.
//
// When the replacement module is not carried (the plug-ins carry none), an empty
// module stands in: the old data is still read or skipped exactly, so the rest of
// the schematic loads, and one log line names the old id and the module.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/modules/CInstCustom.h"
#include "engine/root/EngineListeners.h"

class CInstDeprecated : public CInstCustom, public IAfterLoadListener {
 public:
  // The module that any id without a row of its own loads.
  static constexpr int kDefaultReplacement = 4500;

  CInstDeprecated(int typeId, CInstCustom* parent, const float* position);
  ~CInstDeprecated() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  static int ReplacementOf(int oldTypeId);

  // The common component part, then the old component's own data.
  void Load(CArchive& ar, int version) override;
  void Initialise() override;
  void OnAfterLoad() override;

  bool HasReplacement() const { return m_hasReplacement; }
  bool IsDeprecated() const override { return true; }

  int16_t m_oldTypeId;
  float m_storedX = 0;
  float m_storedY = 0;
  std::vector<BYTE> m_oldData;  // the old component's skipped data, as read

 private:
  // Stored pins of the old module-like component (1070).
  struct StoredPin {
    int type;
    CString name;
  };
  void Keep(CArchive& ar, unsigned long long count);
  int KeepInt(CArchive& ar);
  CString KeepString(CArchive& ar);
  // Data that an inner component of the replacement stores as its own: read by that
  // component, or by a component of its type made for the purpose and dropped.
  void ReadInnerData(CArchive& ar, int version, int innerType);
  void BuildStoredPins(const std::vector<StoredPin>& pins);
  void RestoreDragPosition();
  void Resend(int input, bool onlyWhenLinked);

  bool m_hasReplacement = false;
  bool m_loadingReplacement = false;
};
