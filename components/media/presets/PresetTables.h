// The preset text table components: CInstPresetToPlainText (1160) writes all
// programs, or the current one, as a tab-separated table that people edit in a text
// editor or spreadsheet; CInstPresetFromPlainText (1159) reads such a table back as a
// program change; CInstPresetShowOrder (1161) lists the preset components in the
// host's or the block's order. Each acts on its trigger input only.
#pragma once
#include "components/media/presets/CInstPresetReader.h"

class CInstPresetToPlainText : public CInstPresetStorage {
 public:
  static constexpr const char* kClassName = "CInstPresetToPlainText";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstPresetStorage::CInstPresetStorage;

  enum : int { IN_NAMES = 0, IN_CURRENT_ONLY = 1, IN_WRITE = 2 };
  enum : int { OUT_TEXT = 1, OUT_WRITTEN = 2 };

  const CString& GetText() const { return m_text; }

  // ---- CInst ----
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override { return out == OUT_TEXT ? m_text : CString(); }

 private:
  CString m_text;
};

class CInstPresetFromPlainText : public CInstPresetReader {
 public:
  static constexpr const char* kClassName = "CInstPresetFromPlainText";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstPresetReader::CInstPresetReader;

  enum : int { IN_TEXT = 0, IN_CURRENT_ONLY = 2, IN_READ = 3 };

  // ---- CInst ----
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstPresetShowOrder : public CInstPresetStorage {
 public:
  static constexpr const char* kClassName = "CInstPresetShowOrder";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  using CInstPresetStorage::CInstPresetStorage;

  enum : int { IN_HOST_ORDER = 0, IN_LIST = 1 };
  enum : int { OUT_NAMES = 1 };

  const CString& GetText() const { return m_text; }

  // ---- CInst ----
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override { return out == OUT_NAMES ? m_text : CString(); }

 private:
  CString m_text;
};
