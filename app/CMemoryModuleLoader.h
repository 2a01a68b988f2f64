// Loads shared objects held in memory (component modules carried in a payload)
// without writing them to disk: the image goes into an anonymous memory file that
// the dynamic linker opens. Its dependencies are loaded through caller-given
// callbacks first, so a missing one is reported before anything is mapped.
#pragma once
#include <cstddef>

#include "platform/types.h"

// Error codes left in the loader's per-thread last error.
enum : DWORD {
  ERROR_OUTOFMEMORY = 14,
  ERROR_MOD_NOT_FOUND = 126,
  ERROR_PROC_NOT_FOUND = 127,
  ERROR_BAD_EXE_FORMAT = 193,
  ERROR_DLL_INIT_FAILED = 1114,
};

struct CMemoryModule;
typedef CMemoryModule* HMEMORYMODULE;
typedef void* HCUSTOMMODULE;

// (library name, user value) -> library handle or null.
typedef HCUSTOMMODULE (*CustomLoadLibraryFunc)(const char* name, void* userData);
// (library handle, symbol name, user value) -> address or null.
typedef void* (*CustomGetProcAddressFunc)(HCUSTOMMODULE module, const char* name, void* userData);
// (library handle, user value).
typedef void (*CustomFreeLibraryFunc)(HCUSTOMMODULE module, void* userData);

HCUSTOMMODULE DefaultLoadLibrary(const char* name, void* userData);
void* DefaultGetProcAddress(HCUSTOMMODULE module, const char* name, void* userData);
void DefaultFreeLibrary(HCUSTOMMODULE module, void* userData);

// Null on failure, with the last error set. The image is only read during the
// call; the caller may free it as soon as the call returns. Every read of the
// image stays within `size` bytes.
HMEMORYMODULE LoadDllFromMemoryEx(const void* data, size_t size, CustomLoadLibraryFunc loadLibrary,
                                  CustomGetProcAddressFunc getProcAddress,
                                  CustomFreeLibraryFunc freeLibrary, void* userData);
HMEMORYMODULE LoadDllFromMemory(const void* data, size_t size);
// An exported symbol by name; the exact name first, then ignoring ASCII case.
// Null with ERROR_PROC_NOT_FOUND when there is none.
void* GetDllProcFromMemory(HMEMORYMODULE module, const char* name);
// Unloads the image and releases every library loaded for it; null is ignored.
void FreeDllFromMemory(HMEMORYMODULE module);
// The dependency step of a load: loads every library the image names through
// the load callback. False with ERROR_MOD_NOT_FOUND (or ERROR_OUTOFMEMORY) after
// releasing what it loaded.
[[nodiscard]] bool BuildDllImportTable(CMemoryModule* module, const BYTE* image, size_t size);

// The loader's per-thread last error.
DWORD GetMemoryModuleLastError();
void SetMemoryModuleLastError(DWORD error);

// Hands this loader to the SDK module list of the device family, which loads the
// component modules carried in a payload through it.
void InstallSdkModuleLoader();
