// The authoring environment's exports of a module through the export dialogs: the
// dialog collects the records, then the optional-library warnings, the overwrite
// questions (a refusal ends the whole export), the progress window whose Cancel
// stops the export before anything is written, the exports of the ticked targets and
// what runs after them (the program, or the host program with the plug-in).
#pragma once

class CInstCustom;

// Whether a file was written.
bool ExportExecutableWithDialog(CInstCustom& module);
bool ExportPluginWithDialog(CInstCustom& module);

// The two exports as the schematic editor's commands and the library checks' warning
// dialog.
void InstallExportDialogs();
