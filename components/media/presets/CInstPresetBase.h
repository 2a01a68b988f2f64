// The base of the preset parameter components: one value (or array) per program,
// the operations through which the preset manager and the preset files reach them
// (slots 176 to 192), their place in the host's parameter table and the lock,
// guard and order value that every kind shares.
#pragma once
#include <atomic>
#include <cfloat>
#include <vector>

#include "components/media/presets/detail/PresetTableText.h"
#include "engine/CInst.h"

class CInstPresetBase : public CInst {
 public:
  CInstPresetBase(uint16_t typeId, CInstCustom* parent, const float* position);

  // ---- virtual operations, slot order (after CInst's 176) ----
  /* 176 */ virtual int GetPresetKind() { return 0; }
  /* 177 */ virtual CString GetTypeName() { return "Base"; }
  /* 178 */ virtual int GetProgramCount() { return 1; }
  /* 179 */ virtual int GetValueCount() { return 1; }
  /* 180 */ virtual CString GetPresetName() { return CString(); }
  /* 181 */ virtual bool IsPresetMember() { return true; }
  // The component's value record of a preset block (all programs, or the current one).
  /* 182 */ virtual void SaveValues(CArchive& ar, bool currentOnly, bool liveForCurrent) {}
  // False refuses the block being read (a current program outside the list).
  /* 183 */ virtual bool LoadValues(CArchive& ar, bool currentOnly, int blockVersion) { return true; }
  // The component's values in a text table row, appended after its name and type;
  // reading takes the row off the front of the text and, like LoadValues, writes
  // the staged values and fails for a current program outside the list.
  /* 184 */ virtual void ValuesToText(CString& text, bool currentOnly) {}
  /* 185 */ virtual bool ValuesFromText(qm::presets::detail::TableText& text, bool currentOnly) { return true; }
  /* 186 */ virtual bool ResetToDefault(bool currentOnly) { return true; }
  /* 187 */ virtual bool IsHostVisible() { return false; }
  /* 188 */ virtual void SetParameterValue(int hostIndex, float value) {}
  /* 189 */ virtual float GetParameterValue(int hostIndex) { return 0.0f; }
  /* 190 */ virtual CString GetParameterName(int hostIndex) { return GetPresetName(); }
  /* 191 */ virtual CString GetParameterDisplay(int hostIndex) { return CString(); }
  /* 192 */ virtual CString GetParameterLabel(int hostIndex) { return CString(); }

  // A preset block is read into scratch first: between BeginStaging and EndStaging,
  // LoadValues and ResetToDefault work on a copy of the stored values, which
  // EndStaging(true) makes the stored values and EndStaging(false) drops.
  virtual void BeginStaging() {}
  virtual void EndStaging(bool commit) {}
  // The display text the parameter would show at the host value `value`; empty
  // when the component cannot tell (its display is not made by formatting its value).
  virtual CString GetParameterDisplayFor(int hostIndex, float value) { return CString(); }

  // Host index of element i; -1 outside the host table.
  int GetHostIndex(int element);
  // Element of host index h; -1 outside the host table or below the first element.
  int GetElementIndex(int hostIndex);
  void SetBaseIndex(int base) { m_baseIndex.store(base, std::memory_order_release); }
  int GetBaseIndex() const { return m_baseIndex.load(std::memory_order_acquire); }
  float GetOrderValue() const { return m_orderValue; }
  int GetCurrentProgram() const { return m_currentProgram.load(std::memory_order_acquire); }
  bool IsLocked() const { return m_lock.load(std::memory_order_acquire); }

  // ---- CInst ----
  void L2R_SetLock(bool state, int in) override;
  void L2R_Request(int stamp, int kind, CRequestList& list, int in) override;

 protected:
  // Whether the engine holds back output triggers of program messages (a bulk
  // change begun without notification).
  bool OutputsSuppressed() const;
  // A Boolean input that reads true while unlinked.
  bool ReadFlagInput(int in);
  // The order value from an input; every preset manager then re-reads its inputs.
  void TakeOrderValue(int in, int stamp);
  void FireOutput(int out, int stamp);
  // Up the preset input to the manager (the guard keeps a value coming back from
  // starting a second send).
  void SendAutomation(int hostIndex, float value);
  void SendRecording(int hostIndex, bool flag);
  static bool ReadOrderValue(CArchive& ar, int version, float& order);

  std::atomic<int> m_currentProgram{0};
  std::atomic<bool> m_guard{false};
  std::atomic<bool> m_lock{false};
  // Largest finite float: a component that never received one sorts last.
  float m_orderValue = FLT_MAX;
  std::atomic<int> m_baseIndex{-1};
};
