// libcwiid reads the remote on a thread of its own and reports status changes and errors
// through its message call-back; the state is taken with cwiid_get_state on each refresh.
// Report modes map to cwiid's report flags, status messages to the kit's state-changed
// flags, and orientation comes from the calibrated acceleration.
#include "components/devices/game/CwiidRemote.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/cwiid_flat.h"

namespace qm::devices {
namespace {

// Radians to degrees, 180 / pi.
constexpr float kDegrees = 57.2957795f;

// The kit's extension types (5 is the balance board).
int KitExtensionType(cwiid_ext_type type) {
  // A type the switch does not know gives 7, not 0, so a present but unrecognised extension still
  // differs from an empty port.
  switch (type) {
    case CWIID_EXT_NONE: return 0;
    case CWIID_EXT_NUNCHUK: return 1;
    case CWIID_EXT_CLASSIC: return 2;
    case CWIID_EXT_BALANCE: return IWiiRemote::EXTENSION_BALANCE_BOARD;
    case CWIID_EXT_MOTIONPLUS: return 6;
    default: return 7;
  }
}

// The change flags of an extension that came or went.
uint32_t ExtensionChange(cwiid_ext_type before, cwiid_ext_type now) {
  // The flag describes the new extension only: a direct change from nunchuk to classic reports the
  // classic as connected and no removal. An unknown new type gives 0, which Report drops.
  if (before == now) return 0;
  switch (now) {
    case CWIID_EXT_NONE: return IWiiRemote::CHANGED_EXTENSION_REMOVED;
    case CWIID_EXT_NUNCHUK: return IWiiRemote::CHANGED_NUNCHUCK_CONNECTED;
    case CWIID_EXT_CLASSIC: return IWiiRemote::CHANGED_CLASSIC_CONNECTED;
    case CWIID_EXT_BALANCE: return IWiiRemote::CHANGED_BALANCE_CONNECTED;
    case CWIID_EXT_MOTIONPLUS: return IWiiRemote::CHANGED_MOTIONPLUS_DETECTED;
    default: return 0;
  }
}

// Acceleration in g from the calibration; a calibration without a span reads 0.
void Calibrated(const uint8_t raw[3], const acc_cal& cal, float out[3]) {
  for (int i = 0; i < 3; ++i) {
    // The subtraction is done in int because the bytes are unsigned and a reading below the zero
    // point must come out negative. With zero 128 and one 153, a raw 153 gives 1 g and a raw 103
    // gives -1 g.
    const int span = (int)cal.one[i] - (int)cal.zero[i];
    out[i] = span ? (float)((int)raw[i] - (int)cal.zero[i]) / (float)span : 0.0f;
  }
}

// Tilt from the direction of gravity, so it holds only while the device is not being swung. Flat,
// at (0, 0, 1), gives 0 for both angles; (1, 0, 0) gives a roll of 90. Roll covers the full
// circle, while pitch stays within -90 to 90 because its second argument is a square root.
void Orientation(const float a[3], float& pitch, float& roll) {
  roll = std::atan2(a[0], a[2]) * kDegrees;
  pitch = std::atan2(a[1], std::sqrt(a[0] * a[0] + a[2] * a[2])) * kDegrees;
}

// The state the call-back thread shows the kit while it reports a change.
thread_local const CWiiState* t_callbackState = nullptr;

class CCwiidRemote : public IWiiRemote {
 public:
  explicit CCwiidRemote(const CwiidApi* api) : m_api(api) {}
  ~CCwiidRemote() override { Disconnect(); }

  // Must be set before Connect, which already reports CHANGED_CONNECTED through this call-back.
  void SetStateChanged(StateChanged callback, uint32_t triggerFlags) override {
    m_changed = std::move(callback);
    m_triggerFlags = triggerFlags;
  }

  bool Connect() override {
    if (m_device) return true;
    cwiid_bdaddr any{};
    cwiid_wiimote_t* device = m_api->open(&any, 0);
    if (!device) return false;
    // Cleared before m_device is set, so that a loss in an earlier connection is not read as a
    // loss of this one.
    m_lost = false;
    m_api->get_acc_cal(device, CWIID_EXT_NONE, &m_remoteCal);
    // OnMessages finds its object through this pointer, so it is set before the call-back is
    // installed.
    m_api->set_data(device, this);
    // Stored before Report, because the kit's handler answers by calling SetReportType, which does
    // nothing without a device.
    m_device = device;
    cwiid_state raw{};
    m_api->get_state(device, &raw);
    // The starting point for ExtensionChange: an extension plugged in before connecting is told
    // with CHANGED_CONNECTED and is not reported again by the first status message.
    m_callbackExt = raw.ext_type;
    CWiiState shown;
    shown.extensionPresent = raw.ext_type != CWIID_EXT_NONE;
    shown.extensionType = KitExtensionType(raw.ext_type);
    Report(CHANGED_CONNECTED, shown);
    // Installed only after the connect report, so the two reports cannot overlap on different
    // threads.
    m_api->set_mesg_callback(device, &CCwiidRemote::OnMessages);
    m_api->enable(device, CWIID_FLAG_MESG_IFC);
    return true;
  }
  // A lost remote keeps its device handle until Disconnect. That is how a lost connection differs
  // from one never made, where both queries are false.
  bool IsConnected() override { return m_device && !m_lost; }
  bool ConnectionLost() override { return m_device && m_lost; }
  void Disconnect() override {
    // The exchange takes the handle away in one step, so a second call, such as the destructor's
    // after an explicit Disconnect, finds null and does not close again.
    cwiid_wiimote_t* device = m_device.exchange(nullptr);
    // Closing joins the library's reader, so no call-back runs afterwards.
    if (device) m_api->close(device);
  }
  void SetLEDs(int bits) override {
    if (m_device) m_api->set_led(m_device, (uint8_t)(bits & 15));
  }
  void SetRumble(bool on) override {
    if (m_device) m_api->set_rumble(m_device, on ? 1 : 0);
  }
  void SetReportType(int mode) override {
    if (!m_device) return;
    uint8_t flags = CWIID_RPT_STATUS | CWIID_RPT_BTN | CWIID_RPT_ACC | CWIID_RPT_IR;
    // Both extension reports are asked for together, so a change between nunchuk and classic needs
    // no other flags.
    if (mode == REPORT_BUTTONS_ACCEL_IR_EXT) flags |= CWIID_RPT_NUNCHUK | CWIID_RPT_CLASSIC;
    m_api->set_rpt_mode(m_device, flags);
  }
  // The library sets extensions up itself.
  bool ExtensionInitPending() override { return false; }
  void RequestExtensionInit() override {}

  // Builds a whole new state and stores it at the end. It returns true only when the raw state
  // differs from the last one taken; a failed read also returns false and leaves the stored state
  // as it was.
  bool RefreshState() override {
    if (!m_device) return false;
    cwiid_state raw{};
    if (m_api->get_state(m_device, &raw) != 0) return false;
    CWiiState s;
    // cwiid's word holds the remote's two button bytes the other way round.
    s.buttons = (uint16_t)((raw.buttons >> 8) | (raw.buttons << 8));
    float acc[3];
    Calibrated(raw.acc, m_remoteCal, acc);
    s.accelX = acc[0];
    s.accelY = acc[1];
    s.accelZ = acc[2];
    Orientation(acc, s.pitch, s.roll);
    for (int k = 0; k < 4; ++k) {
      const cwiid_ir_src& src = raw.ir_src[k];
      s.dots[k].visible = src.valid != 0;
      if (!s.dots[k].visible) continue;
      s.dots[k].x = (float)src.pos[0] / (float)CWIID_IR_X_MAX;
      s.dots[k].y = (float)src.pos[1] / (float)CWIID_IR_Y_MAX;
      s.dots[k].size = src.size;
    }
    s.extensionPresent = raw.ext_type != CWIID_EXT_NONE;
    s.extensionType = KitExtensionType(raw.ext_type);
    if (raw.ext_type == CWIID_EXT_NUNCHUK) {
      // Read on the first refresh that sees a nunchuk and tried again on later ones until it
      // succeeds. Until then the zeroed calibration has no span and the nunchuk's acceleration
      // reads 0.
      if (!m_nunchuckCalibrated) m_nunchuckCalibrated = m_api->get_acc_cal(m_device, CWIID_EXT_NUNCHUK, &m_nunchuckCal) == 0;
      const nunchuk_state& n = raw.ext.nunchuk;
      s.nunchuck.c = (n.buttons & CWIID_NUNCHUK_BTN_C) != 0;
      s.nunchuck.z = (n.buttons & CWIID_NUNCHUK_BTN_Z) != 0;
      // The middle, 128, gives 0 and 255 gives 1; a raw 0 falls slightly below -1, at about
      // -1.008.
      s.nunchuck.joystickX = ((float)n.stick[0] - 128.0f) / 127.0f;
      s.nunchuck.joystickY = ((float)n.stick[1] - 128.0f) / 127.0f;
      float nacc[3];
      Calibrated(n.acc, m_nunchuckCal, nacc);
      s.nunchuck.accelX = nacc[0];
      s.nunchuck.accelY = nacc[1];
      s.nunchuck.accelZ = nacc[2];
      Orientation(nacc, s.nunchuck.pitch, s.nunchuck.roll);
    }
    // Compares the bytes of the raw record, not the converted values; raw starts zeroed so that
    // fields the library leaves alone compare equal.
    const bool changed = std::memcmp(&raw, &m_lastRaw, sizeof raw) != 0;
    m_lastRaw = raw;
    m_state = s;
    return changed;
  }
  // Inside a change report the calling thread sees the state made for that report. Other threads
  // go on reading m_state, which the reader thread does not write. The reference stays tied to the
  // object, so its contents change at the next refresh.
  const CWiiState& GetState() override { return t_callbackState ? *t_callbackState : m_state; }

 private:
  // Drops changes outside the trigger flags, including 0. The state is lent by pointer for the
  // length of the call, so the handler must not keep a reference to it.
  void Report(uint32_t changed, const CWiiState& shown) {
    if (!(changed & m_triggerFlags) || !m_changed) return;
    t_callbackState = &shown;
    m_changed(*this, changed & m_triggerFlags);
    t_callbackState = nullptr;
  }

  // On the library's reader thread.
  static void OnMessages(cwiid_wiimote_t* device, int count, union cwiid_mesg messages[], struct timespec*) {
    const CwiidApi* api = GetCwiidApi();
    auto* self = static_cast<CCwiidRemote*>(const_cast<void*>(api->get_data(device)));
    if (!self || count < 0 || !messages) return;
    for (int i = 0; i < count; ++i) {
      const cwiid_mesg& m = messages[i];
      if (m.type == CWIID_MESG_ERROR) {
        // Only marked here. Disconnect waits for the reader thread, which is the one running this
        // code, so closing is left to the owner.
        self->m_lost = true;
      } else if (m.type == CWIID_MESG_STATUS) {
        const cwiid_ext_type now = m.status_mesg.ext_type;
        const uint32_t changed = ExtensionChange(self->m_callbackExt, now);
        // Updated even when nothing is reported, so that the next message is compared with the
        // latest extension.
        self->m_callbackExt = now;
        CWiiState shown;
        shown.extensionPresent = now != CWIID_EXT_NONE;
        shown.extensionType = KitExtensionType(now);
        self->Report(changed, shown);
      }
    }
  }

  const CwiidApi* m_api;
  std::atomic<cwiid_wiimote_t*> m_device{nullptr};
  std::atomic<bool> m_lost{false};
  StateChanged m_changed;
  uint32_t m_triggerFlags = 0;
  acc_cal m_remoteCal{};
  acc_cal m_nunchuckCal{};
  bool m_nunchuckCalibrated = false;
  cwiid_ext_type m_callbackExt = CWIID_EXT_NONE;  // the reader thread's own
  cwiid_state m_lastRaw{};
  CWiiState m_state;
};

}  // namespace

std::unique_ptr<IWiiRemote> MakeCwiidRemote() {
  const CwiidApi* api = GetCwiidApi();
  // The caller in WiiRemotes.cpp takes null as the sign to fall back to a remote that never
  // connects.
  if (!api) return nullptr;
  return std::make_unique<CCwiidRemote>(api);
}

}  // namespace qm::devices
