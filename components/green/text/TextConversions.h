// One-in, one-out conversions between texts, hexadecimal and binary digit texts,
// character codes and integers (CInstStringToHex 592, CInstHexToString 593,
// CInstStringBinaryToHex 1000, CInstHexToBinary 1001, CInstStringToAscii 432,
// CInstAsciiToString 431, CInstIntToHex 510, CInstHexToInt 511), and the
// identifier generator CInstGenerateGuid (606), which keeps its identifier in the
// schematic. The others compute when pulled and pass triggers on unchanged.
#pragma once
#include <cstdint>

#include "components/green/text/TextComponents.h"

class CInstStringToHex : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringToHex)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstHexToString : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstHexToString)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringBinaryToHex : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringBinaryToHex)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstHexToBinary : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstHexToBinary)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstStringToAscii : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstStringToAscii)
  int R2L_GetInt(int stamp, int out) override;
};

class CInstAsciiToString : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstAsciiToString)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstIntToHex : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstIntToHex)
  CString R2L_GetString(int stamp, int out) override;
};

class CInstHexToInt : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstHexToInt)
  int R2L_GetInt(int stamp, int out) override;
};

class CInstGenerateGuid : public CInstTextRelay {
  QM_TEXT_CLASS_HEAD(CInstGenerateGuid)
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;

 private:
  void MakeNew();
  CString m_guid;
};

// A hexadecimal text read as scanf's %X reads it: white space, a sign and a "0x"
// prefix accepted, up to the first non-digit; a longer value keeps its low 32 bits.
// False, with 0, when no digit can be read.
bool ReadHexText(const char* text, int32_t& value);
