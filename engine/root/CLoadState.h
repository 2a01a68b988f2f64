// What an engine knows about loading, saving and closing its schematic: the flags
// that components consult while records are read or written, the components whose
// Initialise waits for the end of a load, and the progress of a long load or save.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/gui/CProgressTracker.h"
#include "platform/CString.h"

class CInst;

class CLoadState {
 public:
  CLoadState() = default;
  CLoadState(const CLoadState&) = delete;
  CLoadState& operator=(const CLoadState&) = delete;

  // Components loading or saving themselves stop once the user cancels.
  bool IsCancelled() const { return m_progressTracker && m_progressTracker->IsCancelled(); }

  CString m_schematicPath;
  std::atomic<bool> m_loadingFlag{false};  // the shell reads the root module
  bool m_propertyEditorFlag = false;       // property editors are being created
  bool m_initAfterLoadFlag = false;
  bool m_frontPanelLayoutFlag = true;
  std::vector<CInst*> m_initAfterLoad;     // their Initialise runs after the load, in this order
  int64_t m_creationTime = 0;              // seconds since 1970
  bool m_exportFormatFlag = false;
  bool m_exportSaveFlag = false;
  CProgressTracker* m_progressTracker = nullptr;
  CString m_crashText;
  std::atomic<bool> m_closing{false};      // set once the engine root starts going away
  // Set while an exporter writes a plug-in's schematic and while a plug-in reads its
  // embedded one: code components then carry compiled code only, no source text.
  bool m_pluginArchive = false;
  // Set when a load rewrote code text of an older version.
  int m_codeUpgraded = 0;
};
