// Our declarations of the part of SDL2's interface (soname libSDL2-2.0.so.0) that the
// game controller components use, and the table of its functions looked up at run time.
// Only types, numbers and signatures: nothing is linked. Only the joystick and
// game-controller subsystems are ever started (never video or audio), and the devices
// are polled from the user-interface thread without an event loop.
#pragma once
#include <cstdint>

extern "C" {

struct SDL_Joystick;
struct SDL_GameController;
struct SDL_JoystickGUID {
  uint8_t data[16];
};

enum : uint32_t { SDL_INIT_JOYSTICK = 0x00000200u, SDL_INIT_GAMECONTROLLER = 0x00002000u };
enum : uint8_t { SDL_HAT_CENTERED = 0, SDL_HAT_UP = 1, SDL_HAT_RIGHT = 2, SDL_HAT_DOWN = 4, SDL_HAT_LEFT = 8 };
// The game controller's buttons and axes, by value.
enum SDL_GameControllerButton : int {
  SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
  SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_GUIDE, SDL_CONTROLLER_BUTTON_START,
  SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
  SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
  SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT
};
enum SDL_GameControllerAxis : int {
  SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY,
  SDL_CONTROLLER_AXIS_TRIGGERLEFT, SDL_CONTROLLER_AXIS_TRIGGERRIGHT
};
enum SDL_JoystickType : int { SDL_JOYSTICK_TYPE_UNKNOWN = 0, SDL_JOYSTICK_TYPE_GAMECONTROLLER = 1 };

int SDL_InitSubSystem(uint32_t flags);
void SDL_QuitSubSystem(uint32_t flags);
int SDL_SetHint(const char* name, const char* value);
int SDL_NumJoysticks(void);
const char* SDL_JoystickNameForIndex(int deviceIndex);
SDL_JoystickGUID SDL_JoystickGetDeviceGUID(int deviceIndex);
int SDL_JoystickGetDevicePlayerIndex(int deviceIndex);
SDL_Joystick* SDL_JoystickOpen(int deviceIndex);
void SDL_JoystickClose(SDL_Joystick* joystick);
void SDL_JoystickUpdate(void);
int SDL_JoystickGetAttached(SDL_Joystick* joystick);  // SDL_bool
int SDL_JoystickNumAxes(SDL_Joystick* joystick);
int SDL_JoystickNumHats(SDL_Joystick* joystick);
int SDL_JoystickNumButtons(SDL_Joystick* joystick);
int16_t SDL_JoystickGetAxis(SDL_Joystick* joystick, int axis);
uint8_t SDL_JoystickGetHat(SDL_Joystick* joystick, int hat);
uint8_t SDL_JoystickGetButton(SDL_Joystick* joystick, int button);
int SDL_IsGameController(int deviceIndex);  // SDL_bool
SDL_GameController* SDL_GameControllerOpen(int deviceIndex);
void SDL_GameControllerClose(SDL_GameController* controller);
void SDL_GameControllerUpdate(void);
int SDL_GameControllerGetAttached(SDL_GameController* controller);  // SDL_bool
uint8_t SDL_GameControllerGetButton(SDL_GameController* controller, SDL_GameControllerButton button);
int16_t SDL_GameControllerGetAxis(SDL_GameController* controller, SDL_GameControllerAxis axis);
int SDL_GameControllerRumble(SDL_GameController* controller, uint16_t low, uint16_t high, uint32_t durationMs);
}

namespace qm {

struct SdlApi {
  decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&SDL_SetHint) SetHint = nullptr;
  decltype(&SDL_NumJoysticks) NumJoysticks = nullptr;
  decltype(&SDL_JoystickNameForIndex) JoystickNameForIndex = nullptr;
  decltype(&SDL_JoystickGetDeviceGUID) JoystickGetDeviceGUID = nullptr;
  decltype(&SDL_JoystickGetDevicePlayerIndex) JoystickGetDevicePlayerIndex = nullptr;
  decltype(&SDL_JoystickOpen) JoystickOpen = nullptr;
  decltype(&SDL_JoystickClose) JoystickClose = nullptr;
  decltype(&SDL_JoystickUpdate) JoystickUpdate = nullptr;
  decltype(&SDL_JoystickGetAttached) JoystickGetAttached = nullptr;
  decltype(&SDL_JoystickNumAxes) JoystickNumAxes = nullptr;
  decltype(&SDL_JoystickNumHats) JoystickNumHats = nullptr;
  decltype(&SDL_JoystickNumButtons) JoystickNumButtons = nullptr;
  decltype(&SDL_JoystickGetAxis) JoystickGetAxis = nullptr;
  decltype(&SDL_JoystickGetHat) JoystickGetHat = nullptr;
  decltype(&SDL_JoystickGetButton) JoystickGetButton = nullptr;
  decltype(&SDL_IsGameController) IsGameController = nullptr;
  decltype(&SDL_GameControllerOpen) GameControllerOpen = nullptr;
  decltype(&SDL_GameControllerClose) GameControllerClose = nullptr;
  decltype(&SDL_GameControllerUpdate) GameControllerUpdate = nullptr;
  decltype(&SDL_GameControllerGetAttached) GameControllerGetAttached = nullptr;
  decltype(&SDL_GameControllerGetButton) GameControllerGetButton = nullptr;
  decltype(&SDL_GameControllerGetAxis) GameControllerGetAxis = nullptr;
  decltype(&SDL_GameControllerRumble) GameControllerRumble = nullptr;
};

// The library's functions, or null while it cannot be loaded or lacks one of them;
// asked again after a failure. QM_SDL_LIBRARY names another library file.
const SdlApi* GetSdlApi();

// The joystick and game-controller subsystems, started by the first holder in the
// process and stopped when the last lets go (user-interface thread). Acquire answers
// the library, or null (and holds nothing) when it cannot be started.
const SdlApi* AcquireSdlJoysticks();
void ReleaseSdlJoysticks();

}  // namespace qm
