// What the schematic window's files share: the engine's window lock for a scope and
// the editor states that are drags.
#pragma once
#include <optional>

#include "engine/root/CSynth.h"
#include "platform/sync.h"

// The engine's window lock for a scope; nothing without an engine.
class CWindowLock {
 public:
  explicit CWindowLock(CSynth* engine) {
    if (engine) m_lock.emplace(&engine->GetWindowState().m_windowMutex);
  }

 private:
  std::optional<CSingleLock> m_lock;
};

inline bool IsDragState(int state) { return state >= 1 && state <= 6; }
