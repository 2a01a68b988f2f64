// The preset float array: an array of floats per program, each element a host
// parameter of its own at consecutive host indices. Program arrays and the live
// array change under the global engine mutex, as the single values do.
#pragma once
#include <atomic>
#include <vector>

#include "components/media/presets/CInstPresetBase.h"
#include "components/media/presets/TPresetValue.h"

class CInstPresetFloatArray : public CInstPresetBase {
 public:
  static constexpr const char* kClassName = "CInstPresetFloatArray";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstPresetFloatArray(int typeId, CInstCustom* parent, const float* position);

  enum : int {
    IN_COUNT = 1, IN_SELECT = 2, IN_VALUE = 3, IN_NAME = 4, IN_DISPLAY = 5, IN_UNITS = 6, IN_VISIBLE = 7,
    IN_MEMBER = 8, IN_DEFAULT = 9, IN_ARRAY = 10, IN_RESET = 11, IN_EDITING = 12, IN_ORDER = 13,
  };

  using Array = std::vector<float>;
  Array GetLiveArray();
  Array GetStoredArray(int program);
  int GetSelectedElement() const { return m_selected.load(std::memory_order_acquire); }
  bool IsEditing() const { return m_editing.load(std::memory_order_acquire); }

  // ---- CInstPresetBase ----
  int GetPresetKind() override { return 1; }
  CString GetTypeName() override { return "Float Array"; }
  int GetProgramCount() override;
  int GetValueCount() override;
  CString GetPresetName() override;
  bool IsPresetMember() override { return ReadFlagInput(IN_MEMBER); }
  bool IsHostVisible() override { return ReadFlagInput(IN_VISIBLE); }
  void SaveValues(CArchive& ar, bool currentOnly, bool liveForCurrent) override;
  bool LoadValues(CArchive& ar, bool currentOnly, int blockVersion) override;
  bool ResetToDefault(bool currentOnly) override;
  void ValuesToText(CString& text, bool currentOnly) override;
  bool ValuesFromText(qm::presets::detail::TableText& text, bool currentOnly) override;
  void SetParameterValue(int hostIndex, float value) override;
  float GetParameterValue(int hostIndex) override;
  CString GetParameterName(int hostIndex) override;
  CString GetParameterDisplay(int hostIndex) override { return ReadText(IN_DISPLAY); }
  CString GetParameterLabel(int hostIndex) override { return ReadText(IN_UNITS); }
  void BeginStaging() override;
  void EndStaging(bool commit) override;

  // ---- CInst ----
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  void L2R_SetNProgs(int count, int in, int reset) override;
  void L2R_SetCurrentProg(int program, int in, int force) override;
  void L2R_ClearCurrentProg(int in, int fire) override;
  void L2R_SaveCurrentProg(int in) override;
  FloatArrayRef R2L_GetFloatArray(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;

 private:
  float ReadDefault();
  CString ReadText(int in);
  // Under the global engine mutex.
  int ElementCountLocked() const;
  bool CurrentValidLocked() const;
  // Element e of the live array and, unless locked, of the current program's array
  // take the value; an element outside them is left alone.
  void TakeElementLocked(int e, float value);
  void ClampSelection(int wanted);
  // The frame of the value inputs: output 3, take, outputs 0 and 1, output 4.
  // Take writes the live array (and the program array unless locked) and answers
  // false to end the reaction right after output 3.
  template <class Take>
  void ValueInputFrame(int stamp, bool skipLiveWhileGuarded, Take take);
  void FireLive(int stamp);
  void SendArrayAutomation();
  static void ReadArrayInto(CArchive& ar, Array& target, float def);

  TProgramValues<Array> m_programs;
  Array m_live;  // under the global engine mutex
  std::atomic<int> m_selected{0};
  std::atomic<bool> m_editing{false};
};
