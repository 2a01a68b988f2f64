// The preset file components: CInstPresetSave (1164) writes the current program as a
// program file or all programs as a bank file, CInstPresetLoad (1163) reads them back
// as a program change. Both files are the fxp/fxb chunk layout (a big-endian header,
// then the state chunk of the preset block); each component acts on its trigger
// input only.
#pragma once
#include "components/media/presets/CInstPresetReader.h"

class CInstPresetLoad : public CInstPresetReader {
 public:
  static constexpr const char* kClassName = "CInstPresetLoad";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstPresetReader::CInstPresetReader;

  enum : int { IN_PATH = 0, IN_PROGRAM_FILE = 2, IN_FILE_ID = 3, IN_LOWEST = 4, IN_HIGHEST = 5, IN_LOAD = 6 };
  enum : int { OUT_VERSION = 4, OUT_BANK_PROGRAM = 5 };

  int GetVersionRead() const { return m_versionRead; }
  int GetBankProgram() const { return m_bankProgram; }

  // ---- CInst ----
  void L2R_TriggerId(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;

 private:
  int m_versionRead = 0;
  int m_bankProgram = 0;
};

class CInstPresetSave : public CInstPresetStorage {
 public:
  static constexpr const char* kClassName = "CInstPresetSave";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstPresetStorage::CInstPresetStorage;

  enum : int { IN_PATH = 0, IN_NAMES = 1, IN_PROGRAM_FILE = 2, IN_FILE_ID = 3, IN_VERSION = 4, IN_SAVE = 5 };
  enum : int { OUT_SAVED = 1, OUT_FAILED = 2 };

  // ---- CInst ----
  void L2R_TriggerId(int stamp, int in) override;

 private:
  [[nodiscard]] bool SaveFile(const CString& path, std::vector<CString>& names, bool programFile, const CString& id,
                              int version);
};
