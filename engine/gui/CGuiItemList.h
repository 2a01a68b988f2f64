// The GUI items that a view chain collects: each module GUI that shows its panel in
// the view that asked, with the chain of item transforms above it (filled by the
// components that move or scale a view on the way down).
#pragma once
#include <vector>

#include "engine/gui/CGuiItemPath.h"

class CGuiItemList : public std::vector<CGuiItemPath> {
 public:
  void Free() { clear(); shrink_to_fit(); }
};
