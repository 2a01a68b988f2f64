// The audio components' selection is read on the rendering thread under the global
// engine mutex (which output runs the main sound, whether a device is selected), so
// the user-interface side changes it under the same mutex.
#pragma once
#include "base/RunMode.h"
#include "components/green/CInstOptionSelector.h"
#include "engine/root/CSynth.h"

inline void LockedSelect(CInstOptionSelector& selector, int index, bool notify) {
  CSingleLock lock(&GetGlobalEngineMutex());
  selector.CInstOptionSelector::Select(index, notify);
}

inline void LockedDeselect(CInstOptionSelector& selector, int index) {
  CSingleLock lock(&GetGlobalEngineMutex());
  selector.CInstOptionSelector::Deselect(index);
}

inline void LockedSetSelection(CInstOptionSelector& selector, int index) {
  CSingleLock lock(&GetGlobalEngineMutex());
  selector.SetSelectedSilently(index);
}

// When the device list changes under a selection, the selection is dropped without
// driving the engine's driver; the body shows it unless the program runs.
inline void LockedDropSelection(CInstOptionSelector& selector) {
  LockedSetSelection(selector, -1);
  if (GetRunMode() != RUNMODE_PROGRAM) selector.InvalidateBody();
}
