/*
 * Gives every caller the same mutable settings object.
 */
#include "app/AppSettings.h"

CAppSettings::CAppSettings() = default;

// Simultaneous first calls still construct it once.
CAppSettings& GetAppSettings() {
  static CAppSettings settings;
  return settings;
}
