// Find files (CInstFindFiles 271): lists the names in a folder that match the last part
// of a pattern path, read as Windows reads it (letter case ignored, "*.*" matches every
// name, "." and ".." listed when they match), in the order the folder gives them.
#pragma once
#include <vector>

#include "engine/CInst.h"

class CInstFindFiles : public CInst {
 public:
  enum { IN_PATTERN, IN_SEARCH };
  enum { OUT_NAMES, OUT_COUNT, OUT_DONE };
  CInstFindFiles(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override { return LendArray(m_names); }
  int R2L_GetInt(int stamp, int out) override { return (int)m_names.size(); }

  // The names in the folder that match the pattern.
  static std::vector<CString> Find(const CString& pattern);

 private:
  std::vector<CString> m_names;
};
