// Resizable bodies of the green components: the descriptor's background and title
// elements are shared by every component of the type, so each component sets them
// to its own size just before it draws.
#pragma once
#include "engine/EngineTypes.h"

namespace qm::green::detail {

void FitBodyElements(CInst* inst, float width, float height);

}  // namespace qm::green::detail
