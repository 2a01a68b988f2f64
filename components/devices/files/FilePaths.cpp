/*
 * Turns the path text of a file component into a usable path, falling back on the engine's data
 * folder, and answers free-space questions through one process-wide function pointer that can
 * replace the file system's answer.
 */
#include "components/devices/files/FilePaths.h"

#include "base/CParsePath.h"
#include "base/FolderTree.h"
#include "base/Paths.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"

namespace qm::files {

namespace {
FreeSpaceQuery g_freeSpace = nullptr;
}  // namespace

CString ResolveComponentPath(const CInst* inst, const CString& text) {
  CParsePath parsed(text, false, false);
  CString path = parsed.GetPath(false, false);
  CSynth* engine = inst ? inst->GetEngine() : nullptr;
  if (!engine) return path;
  const CString data = engine->GetDataFolder();
  if (data.IsEmpty()) return path;
  if (parsed.IsRelative()) {
    const CString resolved = parsed.ResolveRelative(data);
    if (!resolved.IsEmpty()) path = resolved;
  }
  // With data folder "D:\data" a bare "a.txt" becomes "D:\data\a.txt"; a path that has a folder
  // part is left alone.
  if (GetFolderPart(path).IsEmpty()) path = data + "\\" + GetFileNamePart(path);
  return path;
}

bool QueryFreeSpace(const CString& folder, int& kib) {
  if (g_freeSpace) return g_freeSpace(folder, kib);
  int mib = 0;
  float gib = 0;
  return GetFreeDiskSpace(folder, kib, mib, gib);
}

void SetFreeSpaceQuery(FreeSpaceQuery query) { g_freeSpace = query; }

}  // namespace qm::files
