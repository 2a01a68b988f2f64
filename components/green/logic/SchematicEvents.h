// Schematic events and system components: CInstAfterLoad (258) fires once the
// plug-in has loaded its schematic, CInstAfterDuplicate (551) whenever the engine
// initialises it, CInstAboutToClose (1068) when the plug-in closes (and may hold the
// close until done); CInstQuitExe (558) asks a stand-alone host to quit,
// CInstSystemTime (484) reads the local time, CInstMHelp (170) gives its module a
// tool tip.
#pragma once
#include <array>
#include <cstdint>

#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"

class CInstAfterLoad : public CInst, public IAfterLoadListener {
 public:
  CInstAfterLoad(int typeId, CInstCustom* parent, const float* position);
  ~CInstAfterLoad() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  bool IsInputLinked(int in) override { return false; }
  void OnAfterLoad() override;
};

class CInstAfterDuplicate : public CInst {
 public:
  CInstAfterDuplicate(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  bool IsInputLinked(int in) override { return false; }
};

class CInstAboutToClose : public CInst, public IAboutToCloseListener {
 public:
  CInstAboutToClose(int typeId, CInstCustom* parent, const float* position);
  ~CInstAboutToClose() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override { return false; }
  void OnAboutToClose() override;
  bool IsStillBusy() override { return m_waiting; }

 private:
  bool m_waiting = false;
};

class CInstQuitExe : public CInst {
 public:
  CInstQuitExe(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
};

class CInstSystemTime : public CInst {
 public:
  // Day of week (0 Sunday), day, month, year, hour, minute, second, millisecond.
  using Fields = std::array<uint16_t, 8>;

  CInstSystemTime(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive& ar) override;
  int R2L_GetInt(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;

  // The local time of the installed wall clock.
  static Fields ReadLocalTime();

 private:
  Fields m_fields{};
};

class CInstMHelp : public CInst {
 public:
  CInstMHelp(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  bool IsInputLinked(int in) override { return false; }
  CString GetHelpText();
};
