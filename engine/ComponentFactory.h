// Creating components by type id. One process-wide table of 1200 factories maps
// each id to the factory of the class that implements it; the catalogue installs
// the table's builder, since it alone knows every component family. New
// components, components read from a schematic archive and copies all come
// through here.
#pragma once
#include "engine/EngineHooks.h"
#include "engine/EngineTypes.h"

class CArchive;

constexpr int kComponentTypeCount = 1200;


// Built on first use, once, whichever thread asks first; read without a lock after.
ComponentFactory* GetComponentFactoryTable();
// Clears the table; a later use builds it again (a host may call the library's
// exit and entry again without unloading it).
void FreeComponentFactoryTable();

// A new component of the id, or null for an id above 1199 or without a factory.
// The component is not added to the parent's contents.
CInst* CreateComponent(unsigned typeId, CInstCustom* parent, const float* position);
// Reads one component record: its 16-bit type id, then the component loads the
// rest. Null, with only the id consumed, for an id without a factory. Throws the
// archive's write-only exception for a storing archive; a component whose load
// fails is deleted and the error passes on.
CInst* ReadComponent(CArchive& ar, int version, CInstCustom* parent);
// A copy made by saving the source and loading the record back at the current
// file-format version; appended to the parent's contents as its last child when a
// parent is given. Null for a null source or a type id without a factory.
CInst* CloneComponent(CInst* source, CInstCustom* parent);
