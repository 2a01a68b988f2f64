// Export of a module: as a VST 3 bundle, a VST 2 library or a stand-alone program.
// Each copies the runtime template of its kind and appends a payload whose schematic
// entry "mod.qms" holds the header (the plug-in header record or the program header
// block), the engine's fonts and pictures, the module and the paths to its preset
// manager and delay compensation (a program: its background colour), with what else
// the export carries. The engine itself never includes the payload writer.
#pragma once
#include <functional>
#include <vector>

#include "app/CPluginHeader.h"
#include "app/CProgramHeader.h"
#include "base/AppSettings.h"
#include "platform/CString.h"

class CArchive;
class CInstCustom;
class CMemFile;
class CPayloadContainer;
class CProgressTracker;

// Failure messages of the three kinds, shown when the exported file cannot be written.
inline constexpr char kExportExeFailedMessage[] = "Couldn't create Executable!";
inline constexpr char kExportVstFailedMessage[] = "Couldn't create VST Plugin!";
inline constexpr char kExportVst3FailedMessage[] = "Couldn't create VST3 Plugin!";

// Results of writing a payload onto a copy of a runtime.
enum : int {
  PACK_OK = 0,
  PACK_NOTHING_QUEUED = 1,
  PACK_COPY_FAILED = 2,
  PACK_WRITE_FAILED = 3,
  PACK_FILE_UNREADABLE = 4,
  PACK_NO_TEMP_FOLDER = 5,
};

// Copies `runtime` to `target` with a payload appended: the schematic entry "mod.qms"
// (role 0, kept in memory by the runtime), then what `queueMore` adds (its result
// other than PACK_OK ends the write). The copy is made in a temporary folder of its
// own and removed again; on failure `target` is not touched. One of the PACK_ results.
int AppendSchematicPayload(const CString& runtime, const CString& target, CMemFile& schematicEntry,
                           const std::function<int(CPayloadContainer&)>& queueMore = {});

// The header records as the export fills them from the module and its options.
CPluginHeader MakeCorvelHeader(CInstCustom& module, const CVstExportOptions& options, bool x64);
CPluginHeader MakeMarvikHeader(CInstCustom& module, const CMarvikExportOptions& options, bool x64);
CProgramHeader MakeExeHeader(CInstCustom& module, const CExeExportOptions& options, bool x64);

// Write the whole schematic entry's archive: the header, fonts, pictures, the module
// and the two paths (a program: the path to its preset manager and its colour).
// The module is saved under the engine mutex, so that audio running meanwhile never
// sees it half-written. An archive error leaves through its exception.
void WriteCorvelHeader(CInstCustom& module, CArchive& ar, const CVstExportOptions& options, bool x64);
void WriteMarvikHeader(CInstCustom& module, CArchive& ar, const CMarvikExportOptions& options, bool x64);
void WriteExeHeader(CInstCustom& module, CArchive& ar, const CExeExportOptions& options, bool x64);

// True when the file was written. False, with nothing written, for a Cancel of the
// progress (see SetExportProgressWatcher); false with the kind's failure message for
// a missing template or a file that cannot be written. `target` is the library (inside
// its bundle for VST 3) or the program; missing folders are made.
bool ExportCorvelPlugin(CInstCustom& module, const CString& target, const CVstExportOptions& options, bool x64);
bool ExportMarvikPlugin(CInstCustom& module, const CString& target, const CMarvikExportOptions& options, bool x64);
bool ExportExecutable(CInstCustom& module, const CString& target, const CExeExportOptions& options, bool x64);

// How the progress window follows an export: runs once the export's progress tracker
// is made and again once its schematic is written; Cancel on the tracker then stops
// the export before anything is written. Empty: no watcher.
void SetExportProgressWatcher(std::function<void(CProgressTracker&)> watcher);
