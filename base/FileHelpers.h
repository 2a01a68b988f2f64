// File-system and path helpers: tests for files and folders, folder trees, the folders
// of the installation, the user and the system, sibling files of the export step, a
// temporary folder per process, safe and unique names, whole-file reads and running a
// program. Paths are 8-bit texts that may hold '\' or '/' between their elements (stored
// texts keep their backslashes); they become operating-system paths only here, at the
// boundary (ToOsPath). Failures show as empty results or false, never as messages.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CFile;

// Shell folder numbers that the helpers map to their Linux counterparts.
enum : int {
  CSIDL_PERSONAL = 5,            // $XDG_DOCUMENTS_DIR, else ~/Documents
  CSIDL_APPDATA = 26,            // $XDG_DATA_HOME, else ~/.local/share
  CSIDL_PROGRAM_FILES = 38,      // no counterpart: empty
  CSIDL_PROGRAM_FILESX86 = 42,   // no counterpart: empty
  CSIDL_FLAG_CREATE = 0x8000,
};

// Turns '\' into '/' and nothing else: for callers that convert the text's code page
// themselves (CFile::Open takes UTF-8 names).
CString ToOsPath(const CString& path);
// The operating system's form of a path text: '/' separators, UTF-8. The helpers here
// take and give Windows-1252 texts, as stored files hold them, and convert at this
// boundary; a name the OS gives that Windows-1252 cannot spell comes back with '?'.
std::string OsPathOf(const CString& path);

// Tests.
bool FileExists(const CString& path);
bool IsFolder(const CString& path);
// Throws std::runtime_error "Assumed existing file, actually doesn't exist" for a missing
// path or a folder; otherwise whether the file opens for reading while nobody holds a
// write lock on it.
bool IsFileAccessible(const CString& path);
bool IsZipFile(const CString& path);
// Leaves the file at position 0 in every case.
bool IsZipStream(CFile* file);

// Folders of the system and of this library.
CString GetInstallFolder();  // run mode 0 only: the executable's folder's parent
CString GetModuleFolder();   // folder part of GetModulePath (RunMode.h)
// Empty when the folder is missing (CSIDL_FLAG_CREATE creates it) or has no counterpart here.
CString GetSpecialFolder(int csidl);
CString GetAppDataFolder();
CString GetDocumentsFolder();
CString GetFullPath(const CString& path);
// The per-user plug-in folders that hosts scan: ~/.vst and ~/.vst3.
CString GetVstPluginsFolder();
CString GetVst3PluginsFolder();

// Sibling files of the export step, below the install folder; x64 picks "\x64" over "\x86".
CString GetExportIconPath();
CString GetPackerPath();
CString GetExeRuntimePath(bool x64);
CString GetHostProgramPath(bool x64);
CString GetCorvelRuntimePath(bool x64);
CString GetMarvikRuntimePath(bool x64);

// Path texts.
CString GetFolderPart(const CString& path);
CString GetFileNamePart(const CString& path);
CString MakeSafeFileName(const CString& name);
void MakeUniqueFileName(const CString& folder, CString& name);

// Folder trees. Symbolic links to folders are never entered, so a link cannot make a
// walk run in circles or a delete reach outside the tree.
bool CreateFolderPath(const CString& path);  // true only when the path existed already
void CopyFolder(const CString& source, const CString& target, bool overwrite);
void DeleteFolderRecursive(const CString& folder);
void ListSubfolders(const CString& folder, std::vector<std::pair<CString, int>>& list, int depth);
void FindFiles(const CString& folder, std::vector<CString>& results, const CString& filter,
               bool fullPaths, const CString& subFolder, int depth);
CString CreateTempFolder();
bool GetFreeDiskSpace(const CString& path, int& kib, int& mib, float& gib);

// Files and programs.
// length is in and out; 0xFFFFFFFF when there is no buffer or the file does not open.
void ReadFileBytes(const CString& path, BYTE* buffer, DWORD& length);
bool ReadTextFile(const CString& path, CString& text);
// Starts the program with exactly these arguments (never through a shell), standard
// input from /dev/null. With capture, waits for it and returns what it wrote to standard
// output and standard error; without, returns an empty text at once and lets it run.
CString RunProcess(const CString& program, const std::vector<CString>& arguments,
                   const CString& workingFolder, bool capture, bool pumpMessages);

namespace qm::detail {
// The free-space arithmetic of GetFreeDiskSpace, on a byte count.
void SplitFreeSpace(ULONGLONG freeBytes, int& kib, int& mib, float& gib);
}  // namespace qm::detail
