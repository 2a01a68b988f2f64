// Text file components: CInstTextLoad (288) reads a whole file into its text output,
// CInstTextSave (287) writes its text input to a file. Paths follow the component path
// rule (FilePaths.h). Neither saves anything of its own.
#pragma once
#include "engine/CInst.h"

class CInstTextLoad : public CInst {
 public:
  enum { IN_PATH, IN_LOAD };
  enum { OUT_TEXT, OUT_LOADED };
  CInstTextLoad(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override { return m_text; }

 private:
  CString m_text;
};

class CInstTextSave : public CInst {
 public:
  enum { IN_TEXT, IN_PATH, IN_SAVE };
  enum { OUT_SAVED };
  CInstTextSave(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
};
