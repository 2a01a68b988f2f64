// The state of an engine's sound building: the propagation stamp counter, whether
// sound has been built, the holds a bulk change puts on rebuilds and structure
// changes, the mute and preset-change counts, the mutex of combined arrays and the
// smoother of the seams the engine puts into a plug-in's output.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/root/COutputDeclick.h"
#include "platform/sync.h"

class CSoundState {
 public:
  CSoundState() = default;
  CSoundState(const CSoundState&) = delete;
  CSoundState& operator=(const CSoundState&) = delete;

  // Whether a bulk change holds rebuilds back; a caller told so has been held back,
  // and the change's end takes note.
  bool HoldsRebuildsBack() {
    if (!m_noRebuild.load()) return false;
    m_rebuildHeldBack.store(true);
    return true;
  }

  std::atomic<uint32_t> m_stampCounter{0};  // wraps modulo 2^32; stamps are its bits read as int
  std::atomic<bool> m_soundBuilt{false};
  std::atomic<bool> m_noRebuild{false};
  std::atomic<bool> m_noStructureChange{false};
  // A rebuild or structure change was asked for while a bulk change held it back:
  // the change's end builds the sound anew rather than renewing its data only.
  std::atomic<bool> m_rebuildHeldBack{false};
  std::atomic<int> m_presetChangeCount{0};
  std::atomic<int> m_muteCount{0};
  std::atomic<int> m_fanOutDepth{0};        // a value is being fanned out to several links
  bool m_polyCompileFlag = false;
  CCriticalSection m_arrayMutex;            // an input's combined float or point array
  COutputDeclick m_declick;                 // the plug-in output's; armed where sound is cut
  bool m_wasRendering = false;              // the last plug-in block rendered (audio thread)
  bool m_renderedOnce = false;              // a plug-in block has rendered
};
