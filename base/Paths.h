// Path texts: the operating system's form of a path, folder and file-name parts, safe
// and unique file names, full paths. Paths are 8-bit texts that may hold '\' or '/'
// between their elements (stored texts keep their backslashes); they become
// operating-system paths only at the boundary (ToOsPath, OsPathOf).
#pragma once
#include <string>

#include "platform/CString.h"

// Turns '\' into '/' and nothing else: for callers that convert the text's code page
// themselves (CFile::Open takes UTF-8 names).
CString ToOsPath(const CString& path);
// The operating system's form of a path text: '/' separators, UTF-8. The helpers of
// this folder take and give Windows-1252 texts, as stored files hold them, and convert
// at this boundary; a name the OS gives that Windows-1252 cannot spell comes back with '?'.
std::string OsPathOf(const CString& path);

CString GetFolderPart(const CString& path);
CString GetFileNamePart(const CString& path);
// The path without its file name's extension: only a dot in the file-name part counts,
// so a dotted folder name ("mods.v2\plain") is never cut.
CString RemoveFileExtension(const CString& path);
CString MakeSafeFileName(const CString& name);
void MakeUniqueFileName(const CString& folder, CString& name);
CString GetFullPath(const CString& path);
