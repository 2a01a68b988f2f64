// The authoring environment's exports of a module through the export dialogs: the
// dialog collects the records, then the optional-library warnings, the overwrite
// questions (a refusal ends the whole export), the progress window whose Cancel
// stops that target's export before anything is written, the exports of the ticked targets and
// what runs after them (the program, or the host program with the plug-in).
#pragma once
#include <functional>

#include "platform/CString.h"

class CInstCustom;

// Whether a file was written.
bool ExportExecutableWithDialog(CInstCustom& module);
bool ExportPluginWithDialog(CInstCustom& module);

// The exports of the ticked targets (`exported[0]` 32-bit, `exported[1]` 64-bit), in
// that order, each under its own progress window named after `name`: a Cancel there
// stops only that target. While they run the window timers stay still, the schematic
// window leaves the focus alone and the wait pointer shows. `after` runs for each
// written target once both have run. Whether any target was written.
bool ExportEachTarget(CInstCustom& module, const bool exported[2], const CString& name,
                      const std::function<bool(int x64)>& exportOne, const std::function<void(int x64)>& after);

// The two exports as the schematic editor's commands and the library checks' warning
// dialog.
void InstallExportDialogs();
