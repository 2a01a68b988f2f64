// The library's own resources: blocks of bytes found by a numeric id and a type name,
// compiled into the library from the files under base/data/resources (a folder per
// type, a file per id). The built-in themes are its "SETTING" resources.
#pragma once
#include <cstddef>
#include <cstdint>

struct CLibraryResource {
  int id;
  const char* type;      // upper case
  const uint8_t* data;   // not terminated: size bytes
  size_t size;
};

// The resource of that id and type (the type in any case, as resource types compare),
// or null.
const CLibraryResource* FindLibraryResource(int id, const char* type);

// For tests: resources found before the library's own; null or 0 removes them. Set
// only while no lookup runs.
void SetExtraLibraryResources(const CLibraryResource* rows, size_t count);
