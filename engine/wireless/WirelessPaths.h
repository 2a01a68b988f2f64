// Index paths of schematic items below a module, as wireless outputs store their
// matches: leaf first (the item's position in its own module first, the position
// of the module directly below the ancestor last). A position at or past a
// module's child count n names its built-in wiring items: n the front-panel module
// GUI, n + 1 the properties module GUI, n + 2 the front-panel wireless input, n + 3
// the front-panel wireless output, n + 4 the properties wireless output.
#pragma once
#include <vector>

#include "engine/EngineTypes.h"

// The editor's item handle, the wireless outputs and the plug-in's stored paths all
// count positions with these two walks. Both cross property panels: a panel
// module's root has no parent, and the walk goes on at the property component that
// owns it (whose panel takes no element of its own).
//
// False when the item does not lie below the ancestor. With exportAware set and the
// engine's export-save flag on, modules left out of an export are not counted and
// an item inside one has no path. Walking up out of a panel sets its keep byte, so
// that the panel a path passes through stays alive. The ancestor itself has the
// empty path.
bool MakeWirelessIndexPath(CInst* ancestor, CInst* item, std::vector<int>& path, bool exportAware = true);
// The item a path names below start; null when a step cannot be followed: a
// negative position, one past the child count + 4 or naming a wiring that is off,
// or more levels than the modules go deep. A property component on the way enters
// its panel; a missing panel is made (with its keep byte set) only when asked.
CInst* FollowWirelessIndexPath(CInst* start, const std::vector<int>& path, bool createPanels = false);
// The panel record a panel module's root points back to through its property
// module inputs and outputs; null for any other module.
CPropertyPanelLayout* GetPanelOfRoot(CInstCustom* root);
// The item's label preceded by its ancestors' labels, each followed by a
// backslash; an unnamed ancestor shows as "[noname]".
CString GetModulePathText(CInst* item);

// The built-in wiring item k (0 to 4, see above) of a module while that wiring is
// on; null otherwise. And the other way round: k, or -1.
CInst* GetBuiltInWiringItem(CInstCustom* module, int k);
int FindBuiltInWiringItem(CInstCustom* module, CInst* item);
