// The preset manager: the program list (count, names, current program) of a
// schematic, the flat table of host parameters built from the preset components
// below its preset output, and the plug-in state chunk. The plug-in shells reach
// programs, parameters and state only through it.
#pragma once
#include <atomic>
#include <vector>

#include "components/media/presets/CInstPresetStorage.h"
#include "engine/root/EngineListeners.h"

class CInstPresetManager : public CInstPresetStorage, public IPresetManager {
 public:
  static constexpr const char* kClassName = "CInstPresetManager";
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  CInstPresetManager(int typeId, CInstCustom* parent, const float* position);
  ~CInstPresetManager() override;

  enum : int {
    IN_COUNT = 0, IN_PROGRAM = 1, IN_NAME = 2, IN_LOCK = 3, IN_STORE = 4, IN_NAMES = 5, IN_OPTIONS = 6,
    IN_LOWEST = 7, IN_HIGHEST = 8, IN_RESET_CURRENT = 9, IN_RESET_ALL = 10,
  };
  enum : int {
    OUT_PRESETS = 0, OUT_PROGRAM = 1, OUT_NAME = 2, OUT_NAMES = 3, OUT_BEFORE = 4, OUT_AFTER = 5,
    OUT_APPLIED = 6, OUT_REFUSED = 7, OUT_HEADER = 8,
  };
  static constexpr int kMaxPrograms = 9999;

  // ---- what the plug-in shells call ----
  int GetParameterCount();
  CString GetParameterName(int index);
  CString GetParameterUnits(int index);
  CString GetParameterDisplay(int index);
  // The display the parameter would show at the host value; empty when its
  // component cannot tell.
  CString GetParameterDisplayFor(int index, float value);
  int GetParameterKind(int index);
  float GetParameterValue(int index);
  // From the host's audio call: no allocation, file or message box here.
  void SetParameterValue(int index, float value);
  CString GetProgramName(int index);
  void SetProgramName(int index, const CString& name);
  void RenameCurrentProgram(const CString& name, bool fire);
  void SelectProgram(int index, bool fire, bool redraw);
  void BuildParameterTable();
  void ReadProgramInputs(bool flag) override;
  // The state chunk: the bytes stay valid until the next call and the manager's end.
  int GetChunk(const BYTE*& data, bool currentOnly);
  bool SetChunk(const BYTE* data, size_t length, bool currentOnly);

  int GetProgramCount() const { return m_programCount.load(std::memory_order_acquire); }
  int GetCurrentProgram() const { return m_currentProgram.load(std::memory_order_acquire); }
  int GetChunkHeaderNumber() const { return m_chunkHeader; }
  bool IsLocked() const { return m_lock; }
  CInstPresetBase* GetBypassComponent() const { return m_bypass; }

  // ---- CInst ----
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  void Detach(CInst* context) override;
  void Attach(CInst* context) override;
  void Initialise() override;
  void OutputLinkChanged(int out) override;
  bool IsInputLinked(int in) override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void R2L_PresetFloatAutomation(int parameter, float value, int out) override;
  void R2L_PresetFloatAutomationRecording(int parameter, bool flag, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

 private:
  void Register();
  void Unregister();
  // The table entry of a host index; null outside the table. Under the engine mutex.
  CInstPresetBase* EntryLocked(int index);
  int ReadOptions();
  int OwnVersion();
  void FireNew(int out) { FireOutput(out, NextStamp()); }
  // The end of a program change: clears the bulk-change flag and fires output 5,
  // under the engine mutex, so that audio-side readers see a complete program.
  void FireAfterChange();

  std::vector<CString> m_names{CString("Program 1")};
  std::atomic<int> m_programCount{1};
  std::atomic<int> m_currentProgram{0};
  bool m_lock = false;
  std::vector<CInstPresetBase*> m_hostTable;  // under the engine mutex
  std::atomic<int> m_hostCount{-1};
  CInstPresetBase* m_bypass = nullptr;
  int m_lastStoreStamp = -1;
  std::vector<BYTE> m_chunk;
  int m_chunkHeader = 0;
};
