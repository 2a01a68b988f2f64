// Process-wide values read from the moment the library is loaded: the run mode,
// the schematic file-format versions, the library's own path and the loading flag.
#pragma once
#include <atomic>

#include "platform/CString.h"

enum : int { RUNMODE_AUTHORING = 0, RUNMODE_PROGRAM = 1, RUNMODE_VST2 = 2, RUNMODE_VST3 = 3 };

void SetRunMode(int mode);
int GetRunMode();
bool HasExeRuntime();

constexpr int kFileFormatVersion = 175;
constexpr int kMinFileFormatVersion = 78;
inline int GetFileFormatVersion() { return kFileFormatVersion; }
inline int GetMinFileFormatVersion() { return kMinFileFormatVersion; }

void SetModulePath(const CString& path);
CString GetModulePath();

// Set while the shell loads a schematic and while the export dialogs run; window
// timer callbacks are ignored while it is set.
extern std::atomic<bool> LoadingInProgressFlag;
