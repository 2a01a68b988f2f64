// The built-in "MODULE" schematics that the library carries as data: the
// property panels that property components put into their editors (ids 4000 to
// 4008). Each is an int32 byte count, a u16 archive version and one module
// component record of the schematic archive.
#pragma once
#include <cstddef>
#include <cstdint>

struct BuiltInModuleData {
  int id;
  const uint8_t* bytes;
  size_t size;
};

// Null when the library carries no module of that id.
const BuiltInModuleData* FindBuiltInModule(int id);

// Modules carried beside the library's own (a replacement added later as an
// embedded module, a test's): asked first; null answers none.
using ExtraBuiltInModuleFinder = const BuiltInModuleData* (*)(int id);
void SetExtraBuiltInModules(ExtraBuiltInModuleFinder finder);
// The extra modules first, then the library's own; null when neither has the id.
const BuiltInModuleData* FindAnyBuiltInModule(int id);
