/*
 * Polls joysticks and game pads through SDL and turns their readings into component outputs. The
 * device wrappers take a hold on SDL's joystick subsystem when opening and give it back when
 * closing, after their device is closed. The joystick and pad components open a device on an
 * enable trigger, poll it on the ticker, keep the values and fire outputs; the R2L readers answer
 * from the kept values without calling SDL. The list component takes and releases the subsystem
 * within one trigger, and its id texts match those the joystick component accepts because both
 * come from DeviceIds.
 */
#include "components/devices/game/GameControllers.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/TextHelpers.h"
#include "components/devices/PinReads.h"
#include "components/devices/bases/LibraryChecks.h"
#include "platform/sdl_flat.h"

using namespace qm::devices;

namespace {

// Above any real angle, so the reader tells it apart with one comparison against 35999.
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
// A rumble lasts until the next one: SDL cuts this to its longest duration.
constexpr uint32_t kRumbleForever = 0xFFFFFFFFu;

// Hundredths of degrees clockwise from up for SDL's hat bits (up 1, right 2, down 4,
// left 8); contradictory bits read as centred.
uint32_t HatHundredths(uint8_t bits) {
  // A diagonal is two bits at once: up and right together give 4500, or 45 degrees.
  switch (bits) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_UP | SDL_HAT_RIGHT: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_DOWN | SDL_HAT_RIGHT: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_DOWN | SDL_HAT_LEFT: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_UP | SDL_HAT_LEFT: return 31500;
    default: return kHatCentred;
  }
}

GUID DeviceGuid(const qm::SdlApi* api, int device) {
  const SDL_JoystickGUID raw = api->JoystickGetDeviceGUID(device);
  return GuidFromBytes(raw.data);
}

// The id of each attached joystick: its GUID with its rank among the earlier devices of
// the same GUID added to the last byte.
std::vector<GUID> DeviceIds(const qm::SdlApi* api) {
  // The result is indexed by SDL device index, which Open and Enumerate rely on. The plain GUIDs
  // are kept beside the ids because the rank must be counted on unchanged values.
  std::vector<GUID> plain, ids;
  // SDL returns a negative number on failure, which is treated as no joysticks.
  const int count = std::max(0, api->NumJoysticks());
  for (int i = 0; i < count; ++i) {
    const GUID guid = DeviceGuid(api, i);
    GUID id = guid;
    // Counted before this device is added, so the first of its kind keeps its GUID. Two identical
    // pads ending in 0x03 get 0x03 and 0x04; past 0xFF the byte wraps. The rank depends on device
    // order, so unplugging the first pad gives its id to the second.
    id.Data4[7] = (uint8_t)(id.Data4[7] + std::count(plain.begin(), plain.end(), guid));
    plain.push_back(guid);
    ids.push_back(id);
  }
  return ids;
}

// The pad's buttons in the order of the component's outputs 1 to 14, with the bit of
// the button word each sets.
struct PadButton {
  SDL_GameControllerButton button;
  int bit;
};
// The position in the table is the output order and must stay so: OnTick fires OUT_FIRST_BUTTON
// plus the index. Poll and OnTick both go through the bit column, so the two directions agree.
constexpr PadButton kPadButtons[CInstXBox360::kButtons] = {
    {SDL_CONTROLLER_BUTTON_A, 12},          {SDL_CONTROLLER_BUTTON_B, 13},
    {SDL_CONTROLLER_BUTTON_X, 14},          {SDL_CONTROLLER_BUTTON_Y, 15},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, 0},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 2},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 3},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 8}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 9},
    {SDL_CONTROLLER_BUTTON_START, 4},       {SDL_CONTROLLER_BUTTON_BACK, 5},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, 6},   {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 7},
};

// SDL's Y axes grow downwards, the pad record's upwards.
int16_t Upwards(int16_t sdlValue) { return sdlValue == INT16_MIN ? INT16_MAX : (int16_t)-sdlValue; }
// The product needs int. A full 32767 gives 255, 16384 gives 127 as the division rounds down, and
// negative readings give 0.
uint8_t TriggerByte(int16_t sdlValue) { return (uint8_t)(std::max(0, (int)sdlValue) * 255 / 32767); }

float Limited(float value) { return std::clamp(value, -1.0f, 1.0f); }

}  // namespace

// ---- CDirectInputDevice ----

bool CDirectInputDevice::Open(const GUID* id) {
  // Closing first releases any earlier device and hold, so repeated opens do not pile up holds on
  // the subsystem.
  Close();
  if (!IsXInputAvailable(true, true)) return false;
  m_api = qm::AcquireSdlJoysticks();
  if (!m_api) return false;
  // Lets SDL notice devices plugged in or removed before they are counted.
  m_api->JoystickUpdate();
  const std::vector<GUID> ids = DeviceIds(m_api);
  // Stops at the first device that really opens. Without an id, a joystick that refuses to open is
  // passed over for the next one.
  for (int i = 0; i < (int)ids.size() && !m_device; ++i)
    if (!id || ids[(size_t)i] == *id) m_device = m_api->JoystickOpen(i);
  // With no device open this gives back the hold on the subsystem taken above.
  if (!m_device) Close();
  return m_device != nullptr;
}

// The pointer refers to the object's own record, which the next successful poll overwrites. When
// the device is gone the result is null and the last record stays unchanged.
const CJoystickState* CDirectInputDevice::Poll() {
  if (!m_device) return nullptr;
  m_api->JoystickUpdate();
  if (!m_api->JoystickGetAttached(m_device)) return nullptr;
  CJoystickState state{};
  // The limits are the array sizes of the record; further axes, hats and buttons of the device are
  // ignored.
  const int axes = std::min(8, m_api->JoystickNumAxes(m_device));
  // Shifts SDL's -32768 to 32767 onto 0 to 65535, so a centred axis is 32768, while an axis the
  // device lacks keeps 0.
  for (int i = 0; i < axes; ++i) state.axes[i] = (int32_t)m_api->JoystickGetAxis(m_device, i) + 32768;
  const int hats = std::min(4, m_api->JoystickNumHats(m_device));
  // All four hats are written, since a missing hat must read as centred and the zeroed record
  // would mean up.
  for (int i = 0; i < 4; ++i) state.hats[i] = i < hats ? HatHundredths(m_api->JoystickGetHat(m_device, i)) : kHatCentred;
  const int buttons = std::min(32, m_api->JoystickNumButtons(m_device));
  for (int i = 0; i < buttons; ++i) state.buttons[i] = m_api->JoystickGetButton(m_device, i) ? 0x80 : 0;
  m_state = state;
  return &m_state;
}

void CDirectInputDevice::Close() {
  // The device goes before the subsystem that owns it. Both pointers are cleared, so a further
  // call does nothing.
  if (m_device) m_api->JoystickClose(m_device);
  m_device = nullptr;
  if (m_api) qm::ReleaseSdlJoysticks();
  m_api = nullptr;
}

bool CDirectInputDevice::Enumerate(std::vector<CString>& names, std::vector<CString>& ids) {
  // Cleared before the checks, so a failure leaves empty lists and not those of an earlier call.
  names.clear();
  ids.clear();
  if (!IsXInputAvailable(true, true)) return false;
  const qm::SdlApi* api = qm::AcquireSdlJoysticks();
  if (!api) return false;
  api->JoystickUpdate();
  const std::vector<GUID> guids = DeviceIds(api);
  for (int i = 0; i < (int)guids.size(); ++i) {
    const char* name = api->JoystickNameForIndex(i);
    // A nameless device still gets an entry, which keeps the two lists in step.
    names.emplace_back(name ? name : "");
    ids.push_back(GuidToString(guids[(size_t)i]));
  }
  qm::ReleaseSdlJoysticks();
  return true;
}

// ---- CXInputPad ----

bool CXInputPad::Connect(int userIndex) {
  Disconnect();
  m_userIndex = userIndex;
  // The subsystem is acquired only for a valid index; if that fails, m_api is null and the code
  // below ends in Disconnect.
  if (userIndex >= 0 && (m_api = qm::AcquireSdlJoysticks())) {
    m_api->JoystickUpdate();
    // Holds SDL device indices, leaving out joysticks that SDL has no pad mapping for. With a pad
    // at 0, a plain joystick at 1 and a pad at 2, the list is 0, 2.
    std::vector<int> controllers;
    for (int i = 0; i < m_api->NumJoysticks(); ++i)
      if (m_api->IsGameController(i)) controllers.push_back(i);
    int device = -1;
    for (int i : controllers)
      if (device < 0 && m_api->JoystickGetDevicePlayerIndex(i) == userIndex) device = i;
    // Used when no pad carries that player index. With the list 0, 2, user 1 gets device 2; user 2
    // gets none.
    if (device < 0 && userIndex < (int)controllers.size()) device = controllers[(size_t)userIndex];
    if (device >= 0) m_pad = m_api->GameControllerOpen(device);
  }
  // The first poll proves the pad is still attached and fills the record, so a successful Connect
  // has values to read at once.
  if (m_pad && Poll()) return true;
  Disconnect();
  return false;
}

bool CXInputPad::Poll() {
  // Zeroed before the checks, so after a failed poll GetState shows a pad at rest and not old
  // presses.
  m_state = CPadState{};
  if (m_userIndex < 0 || !m_pad) return false;
  m_api->GameControllerUpdate();
  if (!m_api->GameControllerGetAttached(m_pad)) return false;
  // Translates SDL's buttons into the bits of the button word, which starts at 0 from the reset
  // above.
  for (const PadButton& b : kPadButtons)
    if (m_api->GameControllerGetButton(m_pad, b.button)) m_state.buttons |= (uint16_t)(1u << b.bit);
  m_state.thumbLX = m_api->GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_LEFTX);
  m_state.thumbLY = Upwards(m_api->GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_LEFTY));
  m_state.thumbRX = m_api->GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_RIGHTX);
  m_state.thumbRY = Upwards(m_api->GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_RIGHTY));
  m_state.leftTrigger = TriggerByte(m_api->GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  m_state.rightTrigger = TriggerByte(m_api->GameControllerGetAxis(m_pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  return true;
}

// Both values must lie within 0 to 1, as larger or negative ones do not fit the 16-bit strength;
// ApplyVibration clamps them. A value of 0.5 becomes 32767.
void CXInputPad::SetVibration(float left, float right) {
  if (m_userIndex < 0 || !m_pad) return;
  // Left is the heavy, low-frequency motor.
  m_api->GameControllerRumble(m_pad, (uint16_t)(left * 65535), (uint16_t)(right * 65535), kRumbleForever);
}

// Sets the user index back to -1, which makes Poll and SetVibration return early until the next
// Connect.
void CXInputPad::Disconnect() {
  if (m_pad) m_api->GameControllerClose(m_pad);
  m_pad = nullptr;
  if (m_api) qm::ReleaseSdlJoysticks();
  m_api = nullptr;
  m_userIndex = -1;
}

// ---- CInstDirectInputJoystick ----

CInstDirectInputJoystick::CInstDirectInputJoystick(int typeId, CInstCustom* parent, const float* position)
    : CInstTicker10(typeId, parent, position) {}

CInst* CInstDirectInputJoystick::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstDirectInputJoystick(typeId, parent, position);
}

int CInstDirectInputJoystick::GetDllDependencies() { return DLL_GAME_CONTROLLERS; }

void CInstDirectInputJoystick::Initialise() {
  CInstTicker10::Initialise();
  for (int out = 0; out < OUT_COUNT; ++out) Fire(this, out);
}

void CInstDirectInputJoystick::Detach(CInst* context) {
  CInstTicker10::Detach(context);
  m_device.Close();
}

void CInstDirectInputJoystick::L2R_TriggerId(int stamp, int in) {
  if (in != IN_ENABLE) return;
  const bool enable = ReadFlag(this, IN_ENABLE, stamp);
  // Acts only when the wanted state differs from the present one. A new id text therefore takes
  // effect only after disabling and enabling again, while a failed open can be retried by another
  // enable trigger.
  if (enable == m_connected) return;
  if (enable) {
    const CString text = ReadText(this, IN_ID, stamp);
    GUID id{};
    // An empty text means the first joystick that opens. A text that is no GUID opens nothing and
    // leaves the component unconnected.
    if (text.IsEmpty()) m_connected = m_device.Open(nullptr);
    else if (GuidFromString(text, id)) m_connected = m_device.Open(&id);
  } else {
    m_connected = false;
    m_device.Close();
  }
  // Fired after a failed open as well, so that the receiver reads false again.
  Fire(this, OUT_CONNECTED);
}

void CInstDirectInputJoystick::OnTick() {
  if (!m_connected) return;
  const CJoystickState* fresh = m_device.Poll();
  if (!fresh) return;
  // The new record is stored before firing, so a receiver that reads back during Fire gets the new
  // value. The copy is kept for the comparisons.
  const CJoystickState previous = m_state;
  m_state = *fresh;
  for (int i = 0; i < 8; ++i)
    if (m_state.axes[i] != previous.axes[i]) Fire(this, OUT_FIRST_AXIS + i);
  for (int i = 0; i < 4; ++i)
    if (m_state.hats[i] != previous.hats[i]) Fire(this, OUT_FIRST_HAT + i);
  // The buttons go out as one array, so all 32 are brought up to date first and the output fires
  // once, however many changed.
  bool changed = false;
  for (int i = 0; i < 32; ++i) {
    const int pressed = (m_state.buttons[i] & 0x80) ? 1 : 0;
    changed |= m_buttons[(size_t)i] != pressed;
    m_buttons[(size_t)i] = pressed;
  }
  if (changed) Fire(this, OUT_BUTTONS);
}

// The array has 32 entries from construction on, and it is lent in its last state even while no
// joystick is connected.
IntArrayRef CInstDirectInputJoystick::R2L_GetIntArray(int, int out) {
  return out == OUT_BUTTONS ? LendArray(m_buttons) : nullptr;
}

float CInstDirectInputJoystick::R2L_GetFloat(int, int out) {
  if (!m_connected) return 0;
  if (out >= OUT_FIRST_AXIS && out < OUT_FIRST_HAT)
    return Limited((float)m_state.axes[out - OUT_FIRST_AXIS] / 32767.0f - 1.0f);
  if (out >= OUT_FIRST_HAT && out < OUT_COUNT) {
    const uint32_t raw = m_state.hats[out - OUT_FIRST_HAT];
    // Hundredths become degrees, so 4500 reads 45; a centred hat reads -1.
    return raw > 35999 ? -1.0f : (float)raw / 100.0f;
  }
  return 0;
}

// ---- CInstDirectInputJoystickList ----

CInstDirectInputJoystickList::CInstDirectInputJoystickList(int typeId, CInstCustom* parent,
                                                           const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstDirectInputJoystickList::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstDirectInputJoystickList(typeId, parent, position);
}

int CInstDirectInputJoystickList::GetDllDependencies() { return DLL_GAME_CONTROLLERS; }

void CInstDirectInputJoystickList::L2R_TriggerId(int, int in) {
  if (in != 0) return;
  // The result is not needed: on failure both lists are empty, and firing still tells receivers to
  // read them again.
  CDirectInputDevice::Enumerate(m_names, m_ids);
  Fire(this, OUT_NAMES);
  Fire(this, OUT_IDS);
}

StringArrayRef CInstDirectInputJoystickList::R2L_GetStringArray(int, int out) {
  const std::vector<CString>* items = out == OUT_NAMES ? &m_names : out == OUT_IDS ? &m_ids : nullptr;
  // An empty list is answered with null, as is any other output.
  return items && !items->empty() ? LendArray(*items) : nullptr;
}

// ---- CInstXBox360 ----

CInstXBox360::CInstXBox360(int typeId, CInstCustom* parent, const float* position)
    : CInstTicker10(typeId, parent, position) {}

CInst* CInstXBox360::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstXBox360(typeId, parent, position);
}

int CInstXBox360::GetDllDependencies() { return DLL_GAME_CONTROLLERS; }

// The user input is reported as unlinked even when it has a link; the others report their real
// state.
bool CInstXBox360::IsInputLinked(int in) { return in != IN_USER && HasLink(this, in); }

void CInstXBox360::Initialise() {
  CInstTicker10::Initialise();
  for (int out = 0; out < OUT_COUNT; ++out) Fire(this, out);
}

// The pad stays open: only the enable input lets it go.
void CInstXBox360::Detach(CInst* context) { CInstTicker10::Detach(context); }

void CInstXBox360::L2R_TriggerId(int stamp, int in) {
  switch (in) {
    case IN_ENABLE:
      // The user number is read only while connecting, so changing it has no effect until the pad
      // is disabled and enabled again.
      if (ReadFlag(this, IN_ENABLE, stamp)) Connect(stamp);
      else if (m_connected) Disconnect();
      break;
    case IN_LEFT_MOTOR:
    case IN_RIGHT_MOTOR: ApplyVibration(stamp); break;
    default: break;
  }
}

void CInstXBox360::ApplyVibration(int stamp) {
  // A missing pin counts as 0, and out-of-range values are cut to what SetVibration can convert.
  auto motor = [&](int in) {
    CConnectorIn* pin = GetInput(in);
    return std::clamp(pin ? pin->R2L_GetFloat(stamp) : 0.0f, 0.0f, 1.0f);
  };
  // One call sets both motors, so a change on either input has to read both.
  m_pad.SetVibration(motor(IN_LEFT_MOTOR), motor(IN_RIGHT_MOTOR));
}

void CInstXBox360::Connect(int stamp) {
  // An enable while connected keeps the open pad and only fires the state again.
  if (!IsXInputAvailable(true, true) || m_connected) {
    Fire(this, OUT_CONNECTED);
    return;
  }
  if (m_pad.Connect(ReadNumber(this, IN_USER, stamp))) {
    m_connected = true;
    // Motor values already waiting on linked inputs are applied now, because triggers that came
    // before the pad was open had no effect.
    if (HasLink(this, IN_LEFT_MOTOR) || HasLink(this, IN_RIGHT_MOTOR)) ApplyVibration(stamp);
  }
  Fire(this, OUT_CONNECTED);
}

void CInstXBox360::Disconnect() {
  // Cleared before the outputs fire, so receivers reading back get false and 0 for every output.
  m_connected = false;
  m_pad.Disconnect();
  for (int out = 0; out < OUT_COUNT; ++out) Fire(this, out);
}

void CInstXBox360::OnTick() {
  if (!m_connected) return;
  // A pad that was unplugged ends the connection here. Ticks do not look for it again; that takes
  // another enable trigger.
  if (!m_pad.Poll()) {
    Disconnect();
    return;
  }
  const CPadState& state = m_pad.GetState();
  for (int i = 0; i < kButtons; ++i) {
    // Stored before firing, and fired only when changed, unlike the sticks and triggers below,
    // which fire on each tick.
    const bool down = (state.buttons >> kPadButtons[i].bit) & 1;
    if (m_buttons[i] == down) continue;
    m_buttons[i] = down;
    Fire(this, OUT_FIRST_BUTTON + i);
  }
  // -32768 / 32767 falls just below -1, so only the lower end needs cutting.
  auto stick = [](int16_t raw) { return std::max(-1.0f, (float)raw / 32767.0f); };
  m_values[0] = stick(state.thumbLX);
  m_values[1] = stick(state.thumbLY);
  m_values[2] = stick(state.thumbRX);
  m_values[3] = stick(state.thumbRY);
  m_values[4] = (float)state.leftTrigger / 255.0f;
  m_values[5] = (float)state.rightTrigger / 255.0f;
  for (int out = OUT_LEFT_X; out < OUT_COUNT; ++out) Fire(this, out);
}

bool CInstXBox360::R2L_GetBoolean(int, int out) {
  if (!m_connected) return false;
  if (out == OUT_CONNECTED) return true;
  // Button outputs run from 1 to 14, so kButtons is also the number of the last one.
  return out >= OUT_FIRST_BUTTON && out <= kButtons && m_buttons[out - OUT_FIRST_BUTTON];
}

float CInstXBox360::R2L_GetFloat(int, int out) {
  return m_connected && out >= OUT_LEFT_X && out < OUT_COUNT ? m_values[out - OUT_LEFT_X] : 0.0f;
}
