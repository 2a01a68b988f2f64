// The Wii remote kit over libcwiid (loaded at run time).
#pragma once
#include <memory>

#include "components/devices/game/WiiRemotes.h"

namespace qm::devices {
// A remote object on libcwiid, or null when the library is absent.
std::unique_ptr<IWiiRemote> MakeCwiidRemote();
}  // namespace qm::devices
