// The example schematic that the README's main command packs into a plug-in: a
// plug-in module whose two audio inputs, L and R, feed its two audio outputs. Written with the engine's own record writers, so it always matches the
// archive format of this build.
#pragma once
#include <vector>

#include "platform/types.h"

// What follows the plug-in header in the schematic stream: font store, bitmap pool,
// the plug-in module's record, the preset-manager and delay-compensation paths.
std::vector<BYTE> BuildExampleSchematic();
