// The list of strings a schematic file stores after its version word, which the
// editor's toolbox shows for each schematic it finds.
#pragma once
#include <vector>

#include "platform/CString.h"

// Empty when the file does not exist or its version is 135 or older; a truncated
// list raises the archive's end-of-file exception; a count or length beyond the file
// raises it before anything is allocated.
std::vector<CString> ReadSchematicStringList(const CString& path);
