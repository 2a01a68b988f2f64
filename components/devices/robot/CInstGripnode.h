// The robot controller board (CInstGripnode 1074): found among the USB HID devices by its
// product and maker names, or reached over a Bluetooth serial port (an embedded COM port)
// when its setting begins with "COM". It sends its indicator, servo and power inputs as
// board messages, turns the board's replies into buttons, digital and analogue inputs
// and claw data, lists the board in a process-wide list so that the claw peripherals
// can address it by number, and shows a "! Click" badge when the board stopped
// answering. Everything runs on the user-interface thread. Saves nothing.
#pragma once
#include <memory>
#include <vector>

#include "components/devices/hid/CInstHID.h"
#include "components/devices/robot/RobotMessages.h"
#include "components/devices/serial/CInstComPort.h"
#include "components/green/CInstOptionSelector.h"

class CInstGripnode : public CInstHID, public IComPortOwner {
 public:
  enum Input { IN_CONNECT = 0, IN_SETTING = 1, IN_FIRST_INDICATOR = 2, IN_FIRST_SERVO = 6, IN_POWER = 14 };
  enum Output { OUT_CONNECTED = 0, OUT_INFO = 1, OUT_FIRST_BUTTON = 2, OUT_FIRST_ANALOGUE = 6, OUT_FIRST_DIGITAL = 10,
                OUT_FIFTH_DIGITAL = 14, OUT_FIRST_CLAW = 15 };
  static constexpr int kClawSlots = 5;  // claws 1 to 4 and the board's own fifth entry
  static constexpr int kComPortTypeId = 586;
  static constexpr int kSerialBaudRate = 115200;
  static constexpr int kUsbSilentTicks = 50;
  static constexpr int kSerialSilentTicks = 200;

  CInstGripnode(int typeId, CInstCustom* parent, const float* position);
  ~CInstGripnode() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  int GetDllDependencies() override { return 0; }
  void Detach(CInst* context) override;
  void OnTick() override;
  bool IsInputLinked(int in) override;
  void InputLinkChanged(int in) override;
  void OutputLinkChanged(int out) override;
  bool HasError() override { return m_notResponding; }
  bool R2L_GetBoolean(int stamp, int out) override;
  int R2L_GetInt(int stamp, int out) override;
  CString R2L_GetString(int stamp, int out) override;
  void L2R_TriggerId(int stamp, int in) override;
  void DrawErrorOutline(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) override;
  CGraphicsObj* HitTest(const CPointF& point) override;
  void OnMouse(CGuiMouseEvent& event) override;

  // CInstHID's operations, per transport.
  bool IsOpen() override;
  void Disconnect() override;
  bool QueueMessage(const CString& text) override;
  CString GetReceived() override;
  void OnMessage(const CString& text) override;
  void OnConnectionLost() override;
  void OnPoll() override;

  // The embedded port's received bytes, as hex text.
  void AppendSerialText(const CString& text) override;

  // What the claw peripherals use.
  int GetBoardNumber() const { return m_number; }
  int GetRevision() const { return m_revision; }
  const CString& GetClawData(int clawIndex) const { return m_clawData[clawIndex]; }
  int GetBuzzerClaw() const { return m_buzzerClaw; }
  void SetBuzzerClaw(int claw) { m_buzzerClaw = claw; }
  // The claws share two I2C buses (claws 1 and 2, claws 3 and 4): a claim of a claw with
  // a kind (1 accelerometer or gyroscope, 0 the others) fails while the other claw of
  // the pair is claimed and either kind is 0.
  bool ClaimI2C(int claw, int kind);
  void ReleaseI2C(int claw) { m_i2cClaimed[claw - 1] = false; }
  void AddAnnouncement(const CString& hex);

  // Test seams: the serial send queue and the embedded port.
  const std::vector<CString>& GetSerialQueue() const { return m_serialQueue; }
  CInstComPort* GetComPort() { return m_port.get(); }
  int GetSerialReceiveCount() const { return m_serialReceiveCount; }
  bool IsSerial() const { return m_serial; }

 private:
  void Open();
  void Close();
  void Handshake();
  void OpenUsb(const CString& setting);
  void QueueIndicators();
  void QueueServos(int stamp);
  int Power(int stamp);
  void RemoveQueued(bool (*matches)(const CString&));
  void UpdateBits(int bits, bool* states, int count, int firstOut, int stamp);
  int BoardHandle() const { return (5 << 24) + m_number; }
  void RedrawIfShown();

  std::unique_ptr<CInstComPort> m_port;
  bool m_serial = false;
  int m_serialPortNumber = -1;
  std::vector<CString> m_serialQueue;
  bool m_handshakeDone = false, m_acquired = false;
  qm::robot::CRobotSerialFramer m_serialText;
  int m_serialReceiveCount = 0;

  int m_number = 0;
  CString m_pendingAnnouncements;
  COptionHitRecord m_badgeHit;
  int m_indicatorMask = 0;
  bool m_buttons[4] = {};
  bool m_digital[5] = {};
  int m_analogue[5] = {};
  CString m_clawData[kClawSlots];
  int m_clawTypes[kClawSlots] = {-1, -1, -1, -1, -1};
  int m_servoStamp = -1;
  CString m_name;
  bool m_linksChanged = false;
  int m_silentTicks = 0;
  bool m_notResponding = false;
  int m_major = 0, m_minor = 0, m_clawsSupported = 0;
  int m_revision = -1;
  int m_lastCount = 0;
  bool m_i2cClaimed[4] = {};
  int m_i2cKind[4] = {};
  int m_buzzerClaw = -1;
  int m_refreshCountdown = 0;
  bool m_refreshPending = false;
};

// The process-wide list of listed boards, in registration order (user-interface thread
// only). A board keeps the number it was given when it joined (the list's size then).
namespace qm::robot {
// The listed board that was given this number, or null. Looked up by number, not by
// place, so that a board is still reached after an earlier one left the list.
CInstGripnode* FindBoard(int number);
bool IsListed(const CInstGripnode* board);
int ListedBoardCount();
}  // namespace qm::robot
