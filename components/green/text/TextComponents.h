// Text components: find (CInstStringFind 435, CInstStringArrayFind 493), replace
// (CInstStringReplace 684), overwrite (CInstStringOverride 437), cut
// (CInstStringSubStr 433, CInstStringSplit 436, CInstStringArraySplit 494), join
// (CInstStringArrayToString 441, CInstStringArrayToString2 573), split
// (CInstStringToStringArray 438, CInstStringToStringArray2 572), special characters
// (CInstStringSpecialCharacters 249) and code-page conversion (CInstStringCharset
// 685). They compute when pulled, with the stamp of the pull, and store nothing.
#pragma once
#include <vector>

#include "components/green/allbase/CInstNamedByTexts.h"

// What the text family shares: the name texts, and triggers passed on unchanged on
// every output in order.
class CInstTextRelay : public CInstNamedByTexts {
 public:
  using CInstNamedByTexts::CInstNamedByTexts;
  void L2R_TriggerId(int stamp, int in) override;

 protected:
  CString InString(int in, int stamp);
  int InInt(int in, int stamp);
  bool InBool(int in, int stamp);
  StringArrayRef InStringArray(int in, int stamp);
};

#define QM_TEXT_CLASS_HEAD(cls)                                                  \
 public:                                                                         \
  cls(int typeId, CInstCustom* parent, const float* position);                   \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

#define QM_TEXT_CLASS(cls, nameId, helpId) QM_NAMED_CLASS(cls, CInstTextRelay, nameId, helpId)

class CInstStringFind : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringFind)
  int R2L_GetInt(int stamp, int out) override;
};

class CInstStringArrayFind : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringArrayFind)
  int R2L_GetInt(int stamp, int out) override;
};

class CInstStringReplace : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringReplace)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringOverride : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringOverride)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringSubStr : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringSubStr)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringSplit : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringSplit)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringArraySplit : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringArraySplit)
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;

 private:
  std::vector<CString> m_head;
  std::vector<CString> m_tail;
};

class CInstStringArrayToString : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringArrayToString)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringArrayToString2 : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringArrayToString2)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringToStringArray : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringToStringArray)
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;

 private:
  std::vector<CString> m_items;
};

class CInstStringToStringArray2 : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringToStringArray2)
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;

 private:
  std::vector<CString> m_items;
};

class CInstStringSpecialCharacters : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringSpecialCharacters)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringCharset : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringCharset)
  CString R2L_GetString(int stamp, int out) override;
};

// The code page that a character-set input names: empty is 0 (Windows-1252 here),
// then the code-page name table, then a decimal number (0 when unreadable).
int CodePageOfCharsetName(CString name);
