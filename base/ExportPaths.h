// The files of the installation that the export step copies and starts, below the
// install folder (empty outside the authoring mode, so these become bare relative
// names there), and whether a program template runtime sits beside the installation.
// Layout: PREFIX/x64/{runnel,corvel.so,marvik.so}, PREFIX/emblet.png, PREFIX/stagel.
// Only the x86-64 target exists: the 32-bit templates answer empty.
#pragma once
#include "platform/CString.h"

CString GetExportIconPath();
// x64 picks the "\x64" folder; false answers empty.
CString GetExeRuntimePath(bool x64);
CString GetHostProgramPath(bool x64);
CString GetCorvelRuntimePath(bool x64);
CString GetMarvikRuntimePath(bool x64);

// Looked for while the run mode is authoring (0); the other modes keep the last answer.
bool HasExeRuntime();
