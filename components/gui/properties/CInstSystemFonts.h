// The font list (type id 445): the families text can use, those the schematic embeds
// first, then the installed ones. The list is made once for the whole process and made
// again after a refresh trigger or when the fonts change.
#pragma once
#include <vector>

#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"

class CInstSystemFonts : public CInst, public ISynthListener {
 public:
  static constexpr const char* kClassName = "CInstSystemFonts";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstSystemFonts(int typeId, CInstCustom* parent, const float* position);
  ~CInstSystemFonts() override;

  CString GetName() override;
  CString GetDescription() override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnSynthEvent(int group, void* payload) override;

  // Marks the process-wide list out of date.
  static void InvalidateFamilies();

 private:
  // This component's copy of the shared list: two user-interface threads (two plug-in
  // editors) may refresh the shared list while the other still reads what it lent.
  std::vector<CString> m_families;
};
