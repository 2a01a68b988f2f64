// Index paths of schematic items below a module, as wireless outputs store their
// matches: leaf first (the item's position in its own module first, the position
// of the module directly below the ancestor last). A position at or past a
// module's child count n names its built-in wiring items: n the front-panel module
// GUI, n + 1 the properties module GUI, n + 2 the front-panel wireless input, n + 3
// the front-panel wireless output, n + 4 the properties wireless output.
#pragma once
#include <vector>

#include "engine/EngineTypes.h"

// False when the item does not lie below the ancestor (or lies in a module left
// out of an export while the engine's export-save flag is set). The ancestor itself
// has the empty path.
bool MakeWirelessIndexPath(CInstCustom* ancestor, CInst* item, std::vector<int>& path);
// The item a path names below start, without creating missing property panels;
// null when a step cannot be followed.
CInst* FollowWirelessIndexPath(CInstCustom* start, const std::vector<int>& path);
// The item's label preceded by its ancestors' labels, each followed by a
// backslash; an unnamed ancestor shows as "[noname]".
CString GetModulePathText(CInst* item);

// The built-in wiring item k (0 to 4, see above) of a module while that wiring is
// on; null otherwise. And the other way round: k, or -1.
CInst* GetBuiltInWiringItem(CInstCustom* module, int k);
int FindBuiltInWiringItem(CInstCustom* module, CInst* item);
