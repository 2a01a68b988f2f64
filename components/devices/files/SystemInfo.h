// Folder and system-information components: CInstPluginFolder (456), CInstSchematicFolder
// (1066), CInstSystemFolders (544), CInstMAC (530, the network adapters' hardware
// addresses) and CInstHDSerial (531, an identity of the disk the system runs from: the
// first 8 hex digits of the root file system's UUID). No threads; nothing saved.
#pragma once
#include <vector>

#include "engine/CInst.h"
#include "engine/root/EngineListeners.h"

class CInstPluginFolder : public CInst {
 public:
  CInstPluginFolder(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;
};

class CInstSchematicFolder : public CInst, public ISynthListener {
 public:
  CInstSchematicFolder(int typeId, CInstCustom* parent, const float* position);
  ~CInstSchematicFolder() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  CString R2L_GetString(int stamp, int out) override;
  void OnSynthEvent(int group, void* payload) override;
};

class CInstSystemFolders : public CInst {
 public:
  CInstSystemFolders(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override;
};

class CInstMAC : public CInst {
 public:
  CInstMAC(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override { return m_answer; }

  // The link-layer addresses of the interfaces, one row each; false when the list
  // cannot be had. Tests put a fake in place (null restores the system's).
  using InterfaceLister = bool (*)(std::vector<std::vector<BYTE>>& rows);
  static void SetInterfaceLister(InterfaceLister lister);
  // The answer for those rows: rows without bytes, "DEST" and all-zero addresses are
  // skipped; each other address once, as "00-1A-2B-3C-4D-5E", joined by ",".
  static CString FormatAddresses(const std::vector<std::vector<BYTE>>& rows);
  static CString ReadAddresses();

 private:
  CString m_answer;
};

class CInstHDSerial : public CInst {
 public:
  CInstHDSerial(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  CString R2L_GetString(int stamp, int out) override { return m_answer; }

  // Upper-case hexadecimal without leading zeros, or empty when none is found.
  static CString ReadSerial();

 private:
  CString m_answer;
};
