// Process-wide values read from the moment the library is loaded: the run mode, the
// template-runtime flag, the schematic file-format versions, the library's own path,
// the product's per-user data folder and the loading flag.
#pragma once
#include <atomic>

#include "platform/CString.h"

enum : int { RUNMODE_AUTHORING = 0, RUNMODE_PROGRAM = 1, RUNMODE_VST2 = 2, RUNMODE_VST3 = 3 };

// Set once by the module entry. Only the authoring mode reads or writes the user's
// settings store; the plug-in and program modes switch it off.
void SetRunMode(int mode);
int GetRunMode();
// Whether a program template runtime sits beside the installation (decided in mode 0).
bool HasExeRuntime();

constexpr int kFileFormatVersion = 175;
constexpr int kMinFileFormatVersion = 78;
inline int GetFileFormatVersion() { return kFileFormatVersion; }
inline int GetMinFileFormatVersion() { return kMinFileFormatVersion; }

void SetModulePath(const CString& path);
CString GetModulePath();
// The file this code was loaded from (the plug-in library, or the program when linked
// into one), as the dynamic linker knows it; what the module entry records.
CString FindOwnModulePath();

// The product's per-user data folder (created when missing): the application-data
// folder + "\Quillmere", or the install folder when there is none (then empty in the
// plug-in modes, and tried again on the next call).
CString GetProductDataFolder();

// Set while the shell loads a schematic and while the export dialogs run; window
// timer callbacks are ignored while it is set.
extern std::atomic<bool> LoadingInProgressFlag;
