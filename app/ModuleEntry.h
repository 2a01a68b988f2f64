// The start and the end of the VST 3 library: its application object (the
// temporary folder, the plug-in header and the schematic kept in memory) and the
// work behind the exported entry points. The entry reads the payload appended to
// the library's own file; the exit releases what the library built, the shared
// tables included, so that a host may enter and leave again in one process.
#pragma once
#include <memory>
#include <vector>

#include "app/CMemoryModuleLoader.h"
#include "app/CPluginHeader.h"
#include "app/CProgramHeader.h"
#include "platform/CString.h"
#include "platform/archive.h"

class CMarvikApp {
 public:
  CMarvikApp();
  ~CMarvikApp();
  CMarvikApp(const CMarvikApp&) = delete;
  CMarvikApp& operator=(const CMarvikApp&) = delete;

  // Created on first need; throws std::runtime_error when no folder can be made.
  const CString& GetTempFolder();
  // Reads the payload of the file at GetModulePath. Throws std::runtime_error
  // "File corrupted!" for a missing or bad payload or one without a schematic,
  // the header reader's failures for a bad header; the header keeps its earlier
  // value then.
  void LoadEmbeddedPayload();

  // Unloads the module images that payloads brought in (the library's exit).
  void FreeModuleImages();

  CString m_tempFolder;
  CPluginHeader m_header;
  // A stand-alone program's header block, read in place of the plug-in header in
  // the program run mode.
  CProgramHeader m_programHeader;
  // Plug-in instances read the schematic from position 0 each time.
  std::unique_ptr<CMemFile> m_schematicFile;
  // Module images of the payload, loaded at entry; kept until the exit, since their
  // initialisers may have registered what the library later calls.
  std::vector<HMEMORYMODULE> m_moduleImages;
};

// The library's one application object, made on first use rather than while the
// library loads, so that loading runs nothing that can fail.
CMarvikApp& GetMarvikApp();

// The entry: run mode 3, the library's path recorded, the payload read, the
// interpreter thread and drawing started. False, with everything released again,
// when any of it fails; nothing is thrown.
[[nodiscard]] bool MarvikInitDll(const CString& modulePath) noexcept;
// The same for either plug-in library, with its run mode (2 for VST 2, 3 for VST 3).
[[nodiscard]] bool PluginInitDll(const CString& modulePath, int runMode) noexcept;
// The names of the services a plug-in needs that no library has installed; empty
// after a successful entry.
std::vector<const char*> ListMissingEntryHooks();
// The exit: stops the interpreter thread, frees the shared tables and the wave
// tables, drops the schematic and deletes the temporary folder. Always true.
bool MarvikExitDll() noexcept;
