// A schematic document as the authoring side keeps one in a file: a ZIP-packed
// schematic archive (one entry, "schematic.vrm") holding the engine's fonts and
// pictures and the record of the schematic's top module. The exporters read one to
// find the module they export.
#pragma once
#include "platform/CString.h"

class CArchive;
class CInstCustom;
class CSynth;

// Writes the engine's font store and picture pool (none without an engine) and
// begins the pool's save: the picture records that the components write next refer
// to it. The caller ends it with the pool's EndSave.
void SaveEngineMedia(CSynth* engine, CArchive& ar);

// Writes the top module of its engine's schematic. Throws CFileException when the
// file cannot be written, and the archive's exceptions of a component's save.
void SaveSchematicDocument(CInstCustom& top, const CString& path);

// Reads a document into `engine`, whose root module takes the top module as its
// child, and ends the load as a plug-in ends its own. Throws std::runtime_error
// ("File corrupted!", or why the file cannot be read) and the archive's exceptions
// for a damaged file.
CInstCustom* LoadSchematicDocument(CSynth& engine, const CString& path);

// The module that a path of labels separated by "/" names below `top` (each step
// a direct child module of that label, the first in the children's order); `top`
// itself for an empty path; null when a step is missing.
CInstCustom* FindModuleByLabelPath(CInstCustom& top, const CString& path);
