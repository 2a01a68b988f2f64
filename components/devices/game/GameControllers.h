// Game controllers over SDL2 (loaded at run time): CInstDirectInputJoystick (1091) opens
// one joystick, chosen by its id text or the first attached, and reports 32 buttons,
// eight axes and four hats; CInstDirectInputJoystickList (1092) lists the attached
// joysticks with their id texts; CInstXBox360 (1093) reads one game pad (user 0 to 3):
// fourteen buttons, two sticks, two triggers, and drives its two rumble motors. The
// readers poll on the shared 10 ms ticker of the user-interface thread. None saves data.
#pragma once
#include <cstdint>
#include <vector>

#include "components/green/logic/Timers.h"
#include "platform/types.h"

struct SDL_Joystick;
struct SDL_GameController;
namespace qm {
struct SdlApi;
}

// The joystick record the joystick component compares from poll to poll: axes as
// unsigned raw values 0 to 65535 (0 for axes the device lacks), hats in hundredths of
// degrees clockwise from up (all bits set when centred), buttons 0x80 while pressed.
struct CJoystickState {
  int32_t axes[8];  // X, Y, Z, X rotation, Y rotation, Z rotation, slider 1, slider 2
  uint32_t hats[4];
  uint8_t buttons[32];
};
static_assert(sizeof(CJoystickState) == 80);

// One joystick. Its id text is the braced text of the device GUID with the device's
// rank among attached devices of the same GUID added to the last byte, so that two
// identical pads can be told apart.
class CDirectInputDevice {
 public:
  CDirectInputDevice() = default;
  ~CDirectInputDevice() { Close(); }
  CDirectInputDevice(const CDirectInputDevice&) = delete;
  CDirectInputDevice& operator=(const CDirectInputDevice&) = delete;

  // The joystick of that id, or the first that opens without one. True when open.
  bool Open(const GUID* id);
  // The fresh record, or null when the device is closed or gone.
  const CJoystickState* Poll();
  void Close();
  // The attached joysticks' names and id texts, in device order; false without SDL.
  static bool Enumerate(std::vector<CString>& names, std::vector<CString>& ids);

 private:
  const qm::SdlApi* m_api = nullptr;  // set while the subsystem is held
  SDL_Joystick* m_device = nullptr;
  CJoystickState m_state{};
};

// The game pad's record in the layout the pad component reads: the button word
// (bits by the table in GameControllers.cpp), triggers 0 to 255, sticks with up positive.
struct CPadState {
  uint32_t packet;
  uint16_t buttons;
  uint8_t leftTrigger, rightTrigger;
  int16_t thumbLX, thumbLY, thumbRX, thumbRY;
};
static_assert(sizeof(CPadState) == 16);

// One game pad: the game controller whose player index is the user index, else the
// user-index-th game controller attached.
class CXInputPad {
 public:
  CXInputPad() = default;
  ~CXInputPad() { Disconnect(); }
  CXInputPad(const CXInputPad&) = delete;
  CXInputPad& operator=(const CXInputPad&) = delete;

  bool Connect(int userIndex);
  // False when not connected or the pad is gone; the record is zeroed first.
  bool Poll();
  void SetVibration(float left, float right);
  void Disconnect();
  int GetUserIndex() const { return m_userIndex; }
  const CPadState& GetState() const { return m_state; }

 private:
  const qm::SdlApi* m_api = nullptr;
  SDL_GameController* m_pad = nullptr;
  CPadState m_state{};
  int m_userIndex = -1;
};

class CInstDirectInputJoystick : public CInstTicker10 {
 public:
  enum Input { IN_ID, IN_ENABLE };
  enum Output { OUT_CONNECTED, OUT_BUTTONS, OUT_FIRST_AXIS, OUT_FIRST_HAT = 10, OUT_COUNT = 14 };

  CInstDirectInputJoystick(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override;
  bool IsInputLinked(int) override { return false; }
  void Initialise() override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnTick() override;
  bool R2L_GetBoolean(int stamp, int out) override { return out == OUT_CONNECTED && m_connected; }
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;

 private:
  CJoystickState m_state{};
  bool m_connected = false;
  std::vector<int> m_buttons = std::vector<int>(32, 0);
  CDirectInputDevice m_device;
};

class CInstDirectInputJoystickList : public CInst {
 public:
  enum Output { OUT_NAMES, OUT_IDS };
  CInstDirectInputJoystickList(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override;
  bool IsInputLinked(int) override { return false; }
  void L2R_TriggerId(int stamp, int in) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;

 private:
  std::vector<CString> m_names;
  std::vector<CString> m_ids;
};

class CInstXBox360 : public CInstTicker10 {
 public:
  enum Input { IN_USER, IN_ENABLE, IN_LEFT_MOTOR, IN_RIGHT_MOTOR };
  enum Output { OUT_CONNECTED, OUT_FIRST_BUTTON, OUT_LEFT_X = 15, OUT_COUNT = 21 };
  static constexpr int kButtons = 14;

  CInstXBox360(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override;
  bool IsInputLinked(int in) override;
  void Initialise() override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnTick() override;
  bool R2L_GetBoolean(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;

  const CXInputPad& GetPad() const { return m_pad; }

 private:
  void Connect(int stamp);
  void Disconnect();
  void ApplyVibration(int stamp);

  CXInputPad m_pad;
  bool m_connected = false;
  bool m_buttons[kButtons] = {};
  float m_values[6] = {};  // left X, left Y, right X, right Y, left trigger, right trigger
};
