// Wii remotes over Bluetooth: CInstWiimote (583) connects one remote, lights its LEDs,
// drives its rumble and reports its buttons, orientation and acceleration; CInstWiimoteIR
// (584) reports the four infrared dots a listed remote sees and CInstWiiNunchuck (585) the
// nunchuck plugged into one. Connected remotes live in one process-wide list; the IR and
// nunchuck components find theirs by its number. All remote access goes through the kit
// interface below. None saves data.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "components/green/logic/Timers.h"

struct CWiiDot {
  bool visible = false;
  float x = 0, y = 0;
  int size = 0;
};

struct CWiiNunchuckState {
  bool c = false, z = false;
  float joystickX = 0, joystickY = 0, pitch = 0, roll = 0, accelX = 0, accelY = 0, accelZ = 0;
};

struct CWiiState {
  uint16_t buttons = 0;  // the core-button word
  float accelX = 0, accelY = 0, accelZ = 0, pitch = 0, roll = 0;
  CWiiDot dots[4];
  bool extensionPresent = false;
  int extensionType = 0;  // 5: a balance board
  CWiiNunchuckState nunchuck;
};

// One remote as the kit offers it. The kit reads the remote on a thread of its own and
// calls the state-changed function there and during Connect.
class IWiiRemote {
 public:
  // State-changed flags.
  enum : uint32_t {
    CHANGED_CONNECTED = 1u << 0, CHANGED_NUNCHUCK_CONNECTED = 1u << 9, CHANGED_CLASSIC_CONNECTED = 1u << 14,
    CHANGED_BALANCE_CONNECTED = 1u << 19, CHANGED_BALANCE_DATA = 1u << 21, CHANGED_MOTIONPLUS_DETECTED = 1u << 22,
    CHANGED_MOTIONPLUS_EXTENSION = 1u << 24, CHANGED_MOTIONPLUS_DATA = 1u << 25, CHANGED_EXTENSION_REMOVED = 1u << 26,
    ALL_CHANGES = 0x7FFFE01u
  };
  enum : int { REPORT_BUTTONS_ACCEL_IR = 0x33, REPORT_BUTTONS_ACCEL_IR_EXT = 0x37, EXTENSION_BALANCE_BOARD = 5 };
  using StateChanged = std::function<void(IWiiRemote& remote, uint32_t changed)>;

  virtual ~IWiiRemote() = default;
  virtual void SetStateChanged(StateChanged callback, uint32_t triggerFlags) = 0;
  // Connects the first available remote (blocks while the radio searches).
  virtual bool Connect() = 0;
  virtual bool IsConnected() = 0;
  virtual bool ConnectionLost() = 0;
  virtual void Disconnect() = 0;
  virtual void SetLEDs(int bits) = 0;
  virtual void SetRumble(bool on) = 0;
  virtual void SetReportType(int mode) = 0;
  virtual bool ExtensionInitPending() = 0;
  virtual void RequestExtensionInit() = 0;
  // Takes the newest state; true when anything changed.
  virtual bool RefreshState() = 0;
  virtual const CWiiState& GetState() = 0;
};

class CInstWiimote : public CInstTicker10 {
 public:
  enum Input { IN_CONNECT, IN_FIRST_LED, IN_RUMBLE = 5 };
  enum Output { OUT_CONNECTED, OUT_FIRST_BUTTON, OUT_PITCH = 12, OUT_ROLL, OUT_ACCEL_X, OUT_NUMBER = 17, OUT_COUNT };
  static constexpr int kButtons = 11;

  CInstWiimote(int typeId, CInstCustom* parent, const float* position);
  ~CInstWiimote() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void Initialise() override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  void OnTick() override;
  bool R2L_GetBoolean(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override { return out == OUT_NUMBER ? m_number : 0; }

  IWiiRemote* GetRemote() { return m_remote.get(); }
  bool IsConnecting() const { return m_connecting.joinable(); }

 private:
  void Connected();
  void ApplyLEDs(int stamp);
  void ApplyRumble(int stamp);
  void Unlist();

  std::unique_ptr<IWiiRemote> m_remote;
  std::thread m_connecting;  // the radio's search, off the user-interface thread
  std::atomic<int> m_connectResult{-1};  // -1 searching, 0 none found, 1 connected
  bool m_connected = false;
  bool m_buttons[kButtons] = {};
  float m_values[5] = {};  // pitch, roll, acceleration X, Y, Z
  int m_number = 0;
};

// What the IR and nunchuck components share: the remote number on input 0, looked up
// in the list at every trigger and link change.
class CInstWiiListed : public CInst {
 public:
  CInstWiiListed(int typeId, CInstCustom* parent, const float* position);
  void Initialise() override;
  void InputLinkChanged(int in) override;

 protected:
  IWiiRemote* LookUp(int stamp);
  int m_outputCount = 0;
  bool m_found = false;
};

class CInstWiimoteIR : public CInstWiiListed {
 public:
  CInstWiimoteIR(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;

 private:
  CWiiDot m_dots[4];
  bool m_wasVisible[4] = {};
};

class CInstWiiNunchuck : public CInstWiiListed {
 public:
  enum Output { OUT_FOUND, OUT_C, OUT_Z, OUT_JOYSTICK_X, OUT_COUNT = 10 };
  CInstWiiNunchuck(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override;
  float R2L_GetFloat(int stamp, int out) override;

 private:
  bool m_c = false, m_z = false;
  float m_values[7] = {};  // joystick X, Y, pitch, roll, acceleration X, Y, Z
};

namespace qm::devices {
// The kit's answer to the state-changed flags: report modes and extension set-up.
void OnWiiStateChanged(IWiiRemote& remote, uint32_t changed);
// Makes the kit's remote objects; null restores this build's own back end.
void SetWiiRemoteFactory(std::function<std::unique_ptr<IWiiRemote>()> factory);
// The listed remote of that number, or null.
IWiiRemote* FindListedWiiRemote(int number);
}  // namespace qm::devices
