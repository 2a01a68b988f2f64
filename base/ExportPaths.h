// The sibling files of the export step, below the install folder (empty outside the
// authoring mode, so these become bare relative names there), and whether a program
// template runtime sits beside the installation.
#pragma once
#include "platform/CString.h"

CString GetExportIconPath();
CString GetPackerPath();
// x64 picks "\x64" over "\x86".
CString GetExeRuntimePath(bool x64);
CString GetHostProgramPath(bool x64);
CString GetCorvelRuntimePath(bool x64);
CString GetMarvikRuntimePath(bool x64);

// Looked for while the run mode is authoring (0); the other modes keep the last answer.
bool HasExeRuntime();
