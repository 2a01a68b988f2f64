// What the file components share: the component path rule (relative paths and bare
// file names resolve against the engine's data folder) and the free-space question,
// which tests may answer in place of the file system.
#pragma once
#include "platform/CString.h"

class CInst;

namespace qm::files {

// The path text parsed; with an engine, a relative path resolved against the data
// folder, and a path still without a folder part put into the data folder.
CString ResolveComponentPath(const CInst* inst, const CString& text);

// Free space in KiB of the file system that holds the folder; false when unknown.
using FreeSpaceQuery = bool (*)(const CString& folder, int& kib);
bool QueryFreeSpace(const CString& folder, int& kib);
// Null restores the file system's answer.
void SetFreeSpaceQuery(FreeSpaceQuery query);

}  // namespace qm::files
