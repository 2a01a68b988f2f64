// What the schematic window's files share: the engine's window lock for a scope and
// the editor states that are drags.
#pragma once

#include "engine/root/CSynth.h"
#include "engine/root/WindowTimers.h"

// The engine's window lock for a scope; nothing without an engine. Input and drawing
// reach the panel's components, which may take the engine mutex: it is taken first,
// as the lock ranks order them.
using CWindowLock = CEngineWindowLock;

inline bool IsDragState(int state) { return state >= 1 && state <= 6; }
