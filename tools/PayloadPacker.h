// Packs a plug-in: the header record and the schematic archive become the
// schematic entry (ZIP-packed or plain), and together with any further files
// they are appended as a payload to a copy of a runtime library.
#pragma once
#include <string>
#include <vector>

#include "app/CPluginHeader.h"
#include "app/export/ModuleExport.h"
#include "platform/CString.h"
#include "platform/types.h"

struct CPayloadFileSpec {
  CString name;  // the entry's name; for file entries a relative path
  int role = 0;
  int kind = 0;
  CString path;  // where the bytes come from
};

struct CPluginPackRequest {
  CString runtimePath;             // the runtime library to copy
  CString outputPath;
  CPluginHeader header;
  std::vector<BYTE> schematic;     // the archive that follows the header
  bool zipped = true;
  int zipLevel = 5;
  std::vector<CPayloadFileSpec> files;
};

// The schematic entry's bytes: header record, then the schematic archive.
std::vector<BYTE> BuildSchematicEntry(const CPluginHeader& header, const std::vector<BYTE>& schematic,
                                      bool zipped, int zipLevel);
// One of the PACK_ results; `failedFile` names an unreadable file.
int PackPluginPayload(const CPluginPackRequest& request, CString* failedFile = nullptr);

// Empty when `path` is a runtime that a host of the kind can load (an x86-64 shared
// library whose load segments are all inside the file and that exports the VST 3
// factory, or the VST 2 entry); else why not.
std::string CheckPluginRuntime(const std::string& path, bool vst3);
// Empty when the schematic archive loads as a plug-in loads it, to its last byte;
// else why not.
std::string CheckSchematicArchive(const CPluginHeader& header, const std::vector<BYTE>& schematic);
