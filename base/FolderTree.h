// Folder trees: creating every level of a path, copying, deleting, listing and
// searching a tree, a temporary folder per process, free disk space. Symbolic links to
// folders are never entered, so a link cannot make a walk run in circles or a delete
// reach outside the tree.
#pragma once
#include <utility>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

bool CreateFolderPath(const CString& path);  // true only when the path existed already
void CopyFolder(const CString& source, const CString& target, bool overwrite);
void DeleteFolderRecursive(const CString& folder);
void ListSubfolders(const CString& folder, std::vector<std::pair<CString, int>>& list, int depth);
void FindFiles(const CString& folder, std::vector<CString>& results, const CString& filter,
               bool fullPaths, const CString& subFolder, int depth);
CString CreateTempFolder();
[[nodiscard]] bool GetFreeDiskSpace(const CString& path, int& kib, int& mib, float& gib);

namespace qm::detail {
// The free-space arithmetic of GetFreeDiskSpace, on a byte count.
void SplitFreeSpace(ULONGLONG freeBytes, int& kib, int& mib, float& gib);
}  // namespace qm::detail
