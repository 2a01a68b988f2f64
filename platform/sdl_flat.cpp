// SDL2 resolved by soname on first use: without it the game controllers stay idle and
// the rest of the plug-in works.
#include "platform/sdl_flat.h"

#include <mutex>

#include "platform/log.h"
#include "platform/runtime_library.h"

namespace qm {

namespace {
// The same mask goes to InitSubSystem and QuitSubSystem, so the last holder stops exactly what the
// first one started.
constexpr uint32_t kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;
std::mutex g_holdMutex;
// Successful acquires not yet released, guarded by g_holdMutex.
int g_holders = 0;
}  // namespace

// Every caller goes through this one call site, so all share a single table, which stays in place
// once resolved.
const SdlApi* GetSdlApi() {
  return ResolveFeatureApi<SdlApi>(
      "libSDL2-2.0.so.0", "QM_SDL_LIBRARY", "Game controllers", [](SdlApi& a, CLibraryResolver& get) {
        get(a.InitSubSystem, "SDL_InitSubSystem");
        get(a.QuitSubSystem, "SDL_QuitSubSystem");
        get(a.SetHint, "SDL_SetHint");
        get(a.NumJoysticks, "SDL_NumJoysticks");
        get(a.JoystickNameForIndex, "SDL_JoystickNameForIndex");
        get(a.JoystickGetDeviceGUID, "SDL_JoystickGetDeviceGUID");
        get(a.JoystickGetDevicePlayerIndex, "SDL_JoystickGetDevicePlayerIndex");
        get(a.JoystickOpen, "SDL_JoystickOpen");
        get(a.JoystickClose, "SDL_JoystickClose");
        get(a.JoystickUpdate, "SDL_JoystickUpdate");
        get(a.JoystickGetAttached, "SDL_JoystickGetAttached");
        get(a.JoystickNumAxes, "SDL_JoystickNumAxes");
        get(a.JoystickNumHats, "SDL_JoystickNumHats");
        get(a.JoystickNumButtons, "SDL_JoystickNumButtons");
        get(a.JoystickGetAxis, "SDL_JoystickGetAxis");
        get(a.JoystickGetHat, "SDL_JoystickGetHat");
        get(a.JoystickGetButton, "SDL_JoystickGetButton");
        get(a.IsGameController, "SDL_IsGameController");
        get(a.GameControllerOpen, "SDL_GameControllerOpen");
        get(a.GameControllerClose, "SDL_GameControllerClose");
        get(a.GameControllerUpdate, "SDL_GameControllerUpdate");
        get(a.GameControllerGetAttached, "SDL_GameControllerGetAttached");
        get(a.GameControllerGetButton, "SDL_GameControllerGetButton");
        get(a.GameControllerGetAxis, "SDL_GameControllerGetAxis");
        get(a.GameControllerRumble, "SDL_GameControllerRumble");
        // Nothing is started while loading, so only a missing library or function makes this fail;
        // AcquireSdlJoysticks starts the subsystems.
        return true;
      });
}

const SdlApi* AcquireSdlJoysticks() {
  const SdlApi* api = GetSdlApi();
  if (!api) return nullptr;
  std::lock_guard<std::mutex> lock(g_holdMutex);
  if (g_holders == 0) {
    // The plug-in's window rarely has the focus: input counts while it is elsewhere.
    api->SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
    // On failure the count stays 0, so the next acquire tries the start again.
    if (api->InitSubSystem(kSubsystems) != 0) {
      DebugPrintf("Game controllers off: the joystick subsystem did not start\n");
      return nullptr;
    }
  }
  // Two acquires give 2: the first release leaves 1 and the subsystems running, the second reaches
  // 0 and stops them.
  ++g_holders;
  return api;
}

void ReleaseSdlJoysticks() {
  std::lock_guard<std::mutex> lock(g_holdMutex);
  // With no holder left, a further release changes nothing and the count stays at 0.
  if (g_holders <= 0) return;
  // The table cannot be null here: a count above 0 means an acquire resolved it, and it is never
  // dropped.
  if (--g_holders == 0) GetSdlApi()->QuitSubSystem(kSubsystems);
}

}  // namespace qm
