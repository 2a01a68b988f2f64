// What the device family needs of the layers above it, in one place: the in-memory
// module loader of the application layer, which loads component modules carried in
// a payload without writing them to disk. Without it a payload module does not load
// (its component keeps its saved pins and reports an error).
#pragma once
#include <cstddef>

struct SdkMemoryLoader {
  // (image, size) -> handle or null; the image is only read during the call.
  void* (*load)(const void* image, size_t size);
  // (handle, export name) -> address or null; names compared without case as well.
  void* (*getProc)(void* handle, const char* name);
  void (*unload)(void* handle);
};

// Installs the loader (null removes it); the record must outlive its use.
void SetSdkMemoryLoader(const SdkMemoryLoader* loader);
const SdkMemoryLoader* GetSdkMemoryLoader();
