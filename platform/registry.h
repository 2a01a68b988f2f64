// The registry, as a file-backed key/value store of our own with the Windows calls'
// shapes: keys by root and backslash path (names compared without regard to case),
// values that keep their type and bytes, and the Windows error codes callers test.
// The store is one text file under the user's configuration folder; it is switched
// off (every open fails, the file is neither read nor written) in the plug-in run modes,
// except for the script settings reached through CRegistryStoreAccess.
#pragma once
#include <string>

#include "platform/types.h"

typedef struct HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;

// Predefined roots; they need no opening or closing.
#define HKEY_CLASSES_ROOT ((HKEY)(UINT_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(UINT_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(UINT_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(UINT_PTR)0x80000003u)
#define HKEY_PERFORMANCE_DATA ((HKEY)(UINT_PTR)0x80000004u)
#define HKEY_CURRENT_CONFIG ((HKEY)(UINT_PTR)0x80000005u)

#ifndef ERROR_SUCCESS
#define ERROR_SUCCESS 0L
#endif
#ifndef ERROR_FILE_NOT_FOUND
#define ERROR_FILE_NOT_FOUND 2L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif
#ifndef ERROR_CANTWRITE
#define ERROR_CANTWRITE 1013L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

enum : DWORD {
  REG_NONE = 0, REG_SZ = 1, REG_EXPAND_SZ = 2, REG_BINARY = 3, REG_DWORD = 4,
  REG_DWORD_BIG_ENDIAN = 5, REG_LINK = 6, REG_MULTI_SZ = 7, REG_QWORD = 11,
};
enum : REGSAM {
  KEY_QUERY_VALUE = 0x0001, KEY_SET_VALUE = 0x0002, KEY_CREATE_SUB_KEY = 0x0004,
  KEY_ENUMERATE_SUB_KEYS = 0x0008, KEY_NOTIFY = 0x0010, KEY_CREATE_LINK = 0x0020,
  KEY_READ = 0x20019, KEY_WRITE = 0x20006, KEY_ALL_ACCESS = 0xF003F,
};
enum : DWORD { REG_OPTION_NON_VOLATILE = 0 };
enum : DWORD { REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2 };

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access, PHKEY result);
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                        REGSAM access, void* security, PHKEY result, DWORD* disposition);
// With data null and size given, reports the value's size. A buffer smaller than the
// value gives ERROR_MORE_DATA and the needed size.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, DWORD* reserved, DWORD* type, BYTE* data,
                         DWORD* size);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD size);
// Writes reach the file at once; flushing also asks the disk to keep them.
LSTATUS RegFlushKey(HKEY key);
LSTATUS RegCloseKey(HKEY key);

namespace qm {
// The store's file; an empty path restores the default,
// $XDG_CONFIG_HOME/Quillmere/registry.reg (else ~/.config/Quillmere/registry.reg).
void SetRegistryStoreFile(const std::string& path);
std::string GetRegistryStoreFile();
// The product's settings folder: $XDG_CONFIG_HOME/Quillmere (else ~/.config/Quillmere).
std::string GetUserConfigFolder();
// Off: every open and create fails with ERROR_ACCESS_DENIED, so nothing is read or written.
void EnableRegistryStore(bool enabled);
bool IsRegistryStoreEnabled();
// While one lives, its thread reaches the store even where it is off: a script keeps
// its own settings in every run mode, and only what it asks for is read or written.
class CRegistryStoreAccess {
 public:
  CRegistryStoreAccess();
  ~CRegistryStoreAccess();
  CRegistryStoreAccess(const CRegistryStoreAccess&) = delete;
  CRegistryStoreAccess& operator=(const CRegistryStoreAccess&) = delete;
};
}  // namespace qm
