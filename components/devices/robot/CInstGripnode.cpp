/*
 * Drives one robot board over either USB or a Bluetooth serial port, with m_serial choosing the
 * path. A trigger on the connect input closes the old link and opens the one named by the setting;
 * Handshake then lists the board, gives it a number and sends every indicator, servo and power
 * input once. Input changes become queued messages, USB ones through the base class and serial
 * ones through m_serialQueue, which OnTick drains. Replies reach OnMessage, which updates stored
 * states and triggers outputs, while OnPoll watches for silence. A lost link ends in
 * OnConnectionLost, which unlists the board and resets its state.
 */
#include "components/devices/robot/CInstGripnode.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

#include "base/AppSettings.h"
#include "components/devices/PinReads.h"
#include "components/devices/robot/ClickBadge.h"
#include "components/devices/robot/RobotMessages.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "platform/msgbox.h"

using namespace qm::devices;
using namespace qm::robot;

namespace {

constexpr int kInputCount = 15;
constexpr int kIndicatorRefreshAt = 350;
constexpr int kSerialSendEvery = 3;       // one message each fourth tick
constexpr int kSerialAnnounceAfter = 50;  // ticks after the handshake
constexpr const char* kStoppedResponding =
    "The connected Gripnode stopped responding.\n\nMaybe you disconnected or pressed the reset button? Alternatively "
    "you may have connected a claw component that doesn't match what's on the board, if so correct this then press "
    "the reset button on the board and reconnect.";
constexpr const char* kBluetoothAcquired = "Bluetooth Acquired (no other version info available when using Bluetooth)";

// Process-wide, user-interface thread only: the listed boards in registration order and
// the two tick counters that all boards share.
std::vector<CInstGripnode*> g_boards;
int g_serialSendCounter = 0;
int g_serialAnnounceCounter = 0;

// Erasing a board that is not listed does nothing, so teardown paths may call this more than once.
void Unlist(CInstGripnode* board) { std::erase(g_boards, board); }

void Send(CInst* inst, int out, int stamp) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

}  // namespace

namespace qm::robot {

CInstGripnode* FindBoard(int number) {
  // Zero is the number of a board without a handshake, so it must not match one.
  if (number <= 0) return nullptr;
  for (CInstGripnode* board : g_boards)
    if (board->GetBoardNumber() == number) return board;
  return nullptr;
}

// The pointer is only compared with the list entries, not read through.
bool IsListed(const CInstGripnode* board) {
  return board && std::find(g_boards.begin(), g_boards.end(), board) != g_boards.end();
}

int ListedBoardCount() { return (int)g_boards.size(); }

}  // namespace qm::robot

CInstGripnode::CInstGripnode(int typeId, CInstCustom* parent, const float* position)
    : CInstHID(typeId, parent, position),
      m_port(new (std::nothrow) CInstComPort(kComPortTypeId, nullptr, nullptr)) {
  // The allocation does not throw, so m_port can be null; code that uses it has to check first.
  if (m_port) {
    // The Bluetooth link: hex bytes as they come, to this component, nothing appended.
    m_port->SetDefaultBaudRate(kSerialBaudRate);
    m_port->SetHexMode(true);
    m_port->SetNoZeroByte(true);
    m_port->SetOwner(this);
    m_port->SetStatusTextOn(ReadFlag(m_port.get(), CInstComPort::IN_STATUS_ON, m_port->NextStamp()));
  }
}

CInstGripnode::~CInstGripnode() {
  Unlist(this);
  // The port has this component as its owner, so it goes while the other members still exist.
  m_port.reset();
}

CInst* CInstGripnode::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstGripnode(typeId, parent, position);
}

void CInstGripnode::Detach(CInst* context) {
  CInstHID::Detach(context);
  // A component that leaves the schematic lets its Bluetooth link go too.
  if (m_port) m_port->ClosePort();
  m_number = 0;
  Unlist(this);
}

// Inputs before the first indicator report false here even when they are linked.
bool CInstGripnode::IsInputLinked(int in) { return in >= IN_FIRST_INDICATOR && HasLink(this, in); }

void CInstGripnode::InputLinkChanged(int in) {
  CInstHID::InputLinkChanged(in);
  // A fresh link sends its present value to the board at once instead of waiting for the next
  // change.
  if (in >= IN_FIRST_INDICATOR && HasLink(this, in)) L2R_TriggerId(NextStamp(), in);
}

void CInstGripnode::OutputLinkChanged(int out) {
  CInstHID::OutputLinkChanged(out);
  // Makes the next OnMessage send the claw outputs even if their data is unchanged, so a new link
  // gets a value.
  m_linksChanged = true;
}

bool CInstGripnode::R2L_GetBoolean(int, int out) {
  if (out == OUT_CONNECTED) return m_connected;
  if (out >= OUT_FIRST_BUTTON && out < OUT_FIRST_BUTTON + 4) return m_buttons[out - OUT_FIRST_BUTTON];
  if (out >= OUT_FIRST_DIGITAL && out < OUT_FIRST_DIGITAL + 4) return m_digital[out - OUT_FIRST_DIGITAL];
  return false;
}

int CInstGripnode::R2L_GetInt(int, int out) {
  if (out == OUT_INFO) return BoardHandle();
  // The claw handle holds out - 14 above bit 24 and the board number below it: an out of 16 on
  // board 2 gives (2 << 24) + 2 = 33554434. Without a connection the lower part is 0.
  if (out >= OUT_FIRST_CLAW && out < OUT_FIRST_CLAW + kClawCount) return ((out - 14) << 24) + m_number;
  if (out >= OUT_FIRST_ANALOGUE && out <= OUT_FIRST_ANALOGUE + 4) return m_analogue[out - OUT_FIRST_ANALOGUE];
  return 0;
}

CString CInstGripnode::R2L_GetString(int, int out) {
  if (out != OUT_INFO) return CString();
  // Version numbers and name are shown for USB only; a serial link gets the fixed text below.
  if (m_connected && !m_serial) {
    CString text;
    text.Format("%s, version %d.%d rev %d, %d claws supported, extid %d", m_name.GetString(), m_major, m_minor,
                m_revision, m_clawsSupported, BoardHandle());
    return text;
  }
  if (m_connected) return kBluetoothAcquired;
  if (m_serial && m_port && m_port->IsConnecting()) return "Bluetooth connecting...";
  return CString();
}

void CInstGripnode::L2R_TriggerId(int stamp, int in) {
  if (in == IN_CONNECT) {
    // Close has to run before Open, because Open overwrites m_serial, which Close uses to tell
    // which link to drop.
    Close();
    m_silentTicks = 0;
    m_refreshPending = false;
    Open();
  } else if (in >= IN_FIRST_INDICATOR && in < IN_FIRST_SERVO) {
    // Each indicator owns one bit, counted from the first: the third input gives 1 << 2 = 4. The
    // message carries the whole mask, so a newer one fully replaces an older one.
    const int bit = 1 << (in - IN_FIRST_INDICATOR);
    m_indicatorMask = ReadFlag(this, in, stamp) ? (m_indicatorMask | bit) : (m_indicatorMask & ~bit);
    QueueIndicators();
  } else if (in >= IN_FIRST_SERVO && in < IN_POWER) {
    // Eight channels changed in one wave make one message.
    if (stamp != m_servoStamp) QueueServos(stamp);
  } else if (in == IN_POWER) {
    QueueMessage(PowerMessage(Power(stamp)));
  }
}

// Only indicator messages are replaced by a newer one, matched record by record, so a
// queued command whose bytes happen to hold "#L" stays.
void CInstGripnode::QueueIndicators() {
  RemoveQueued(IsIndicatorMessage);
  QueueMessage(IndicatorMessage(m_indicatorMask));
}

int CInstGripnode::Power(int stamp) {
  // An unlinked power input means 99, while a linked one may go from 0 to 100.
  return HasLink(this, IN_POWER) ? std::clamp(ReadNumber(this, IN_POWER, stamp), 0, 100) : 99;
}

void CInstGripnode::QueueServos(int stamp) {
  int positions[kServoChannels];
  for (int channel = 0; channel < kServoChannels; ++channel)
    positions[channel] = std::clamp(ReadNumber(this, IN_FIRST_SERVO + channel, stamp), 0, 999);
  const int power = Power(stamp);
  // The new message holds all channels, so older servo messages still waiting are dropped.
  RemoveQueued(IsServoMessage);
  QueueMessage(ServoMessage(power, positions));
  // Remembering the stamp makes L2R_TriggerId skip the other channels of the same wave.
  m_servoStamp = stamp;
}

void CInstGripnode::RemoveQueued(bool (*matches)(const CString&)) {
  if (!m_serial) {
    m_device.RemoveQueuedWhere([&](const CString& queued) { return matches(queued); });
    return;
  }
  // Serial entries carry their end of message, which is no part of the message.
  std::erase_if(m_serialQueue, [&](const CString& queued) {
    // The 4 has to match the length of kEndOfMessage, which QueueMessage appends; max keeps the
    // length from going negative for shorter entries.
    return matches(queued.Left(std::max(0, queued.GetLength() - 4)));
  });
}

void CInstGripnode::Open() {
  CString setting = ReadText(this, IN_SETTING, NextStamp());
  // The prefix is compared without regard to case, so "com7" selects serial port 7. Other settings
  // go to the USB search.
  m_serial = setting.Left(3).MakeUpper() == "COM";
  m_serialPortNumber = -1;
  if (!m_serial) {
    OpenUsb(setting);
    return;
  }
  m_serialPortNumber = std::atoi(setting.Mid(3));
  // This only starts the serial link; OnTick sets m_connected and runs the handshake once the port
  // reports that it is connected.
  if (m_port) m_port->ConnectTo(m_serialPortNumber);
  Fire(this, OUT_INFO);
}

// Tries the first matching board and stops there, whether or not the connection succeeds. An empty
// setting matches the first board found.
void CInstGripnode::OpenUsb(const CString& setting) {
  m_device.Enumerate(m_products, m_makers, m_ids);
  int boardsBefore = 0;
  for (int i = 0; i < (int)m_products.size(); ++i) {
    const CString& product = m_products[(size_t)i];
    if (product.Left(8) != CString("Gripnode") || m_makers[(size_t)i] != CString("Tovarin")) continue;
    // The name starts after the eight-letter prefix and one separator: "Gripnode Arm" gives "Arm".
    // At most 24 characters are kept.
    const CString name = product.Mid(9, 24);
    // A one-character setting names a board by its place only when it is a digit: a
    // board named by one letter is still found by its name.
    const bool byPlace =
        setting.GetLength() == 1 && std::isdigit((unsigned char)setting[0]) && setting[0] - '0' == boardsBefore;
    // Only boards that passed the product and maker test are counted, from 0. With two boards,
    // setting "1" skips the first, where the count is 0, and takes the second.
    ++boardsBefore;
    if (!setting.IsEmpty() && !byPlace && setting != name) continue;
    m_refreshPending = true;
    m_refreshCountdown = 0;
    Connect(i);
    if (m_connected) {
      m_name = name;
      GetAppSettings().m_gripnodePort = name;
      (void)WriteUserSetting("Gripnode", name);
    }
    Handshake();
    return;
  }
}

void CInstGripnode::Close() {
  // With -1 stored, the next 'H' record differs from it and so refreshes the info output.
  m_revision = -1;
  if (m_serial) {
    if (m_port && m_port->IsConnected()) {
      m_port->ClosePort();
      m_port->ClearSendQueue();
      OnConnectionLost();
    }
    m_connected = false;
    Fire(this, OUT_CONNECTED);
  } else if (m_device.IsOpen()) {
    CInstHID::Disconnect();
    OnConnectionLost();
  }
}

void CInstGripnode::Handshake() {
  if (!m_connected) return;
  if (m_notResponding) {
    m_notResponding = false;
    RedrawIfShown();
  }
  QueueMessage(kVersionRequest);
  QueueMessage(kResetRequest);
  // Unlisting first keeps a repeated handshake from listing the board twice. The number is the new
  // list size, so a board joining two others gets 3.
  Unlist(this);
  g_boards.push_back(this);
  m_number = (int)g_boards.size();
  // The claw handles contain m_number, so they are sent after it is set.
  for (int claw = 0; claw < kClawCount; ++claw) Fire(this, OUT_FIRST_CLAW + claw);
  // One stamp for all inputs makes the servo channels count as one wave and yield a single servo
  // message.
  const int stamp = NextStamp();
  for (int in = IN_FIRST_INDICATOR; in < kInputCount; ++in) L2R_TriggerId(stamp, in);
}

void CInstGripnode::RedrawIfShown() {
  if (IsInCurrentModule()) Redraw(nullptr);
}

bool CInstGripnode::IsOpen() {
  if (m_serial) return m_port && m_port->IsConnected();
  return m_device.IsOpen();
}

void CInstGripnode::Disconnect() {
  // Without an open link there is nothing to lose, so OnConnectionLost is not run again.
  if (!IsOpen()) return;
  CInstHID::Disconnect();
  OnConnectionLost();
}

bool CInstGripnode::QueueMessage(const CString& text) {
  if (!m_serial) return CInstHID::QueueMessage(text);
  // Serial messages wait here until OnTick hands them to the port, one per send slot.
  m_serialQueue.push_back(text + kEndOfMessage);
  return true;
}

CString CInstGripnode::GetReceived() {
  if (!m_serial) return CInstHID::GetReceived();
  CString message;
  m_serialText.TakeMessage(message);
  return message;
}

void CInstGripnode::AppendSerialText(const CString& text) {
  m_serialText.Append(text);
  // OnPoll compares this count with its last value to see whether the board is still talking.
  ++m_serialReceiveCount;
}

void CInstGripnode::AddAnnouncement(const CString& hex) {
  // Text already contained in the pending announcements is not added again before they are sent.
  if (m_pendingAnnouncements.Find(hex) < 0) m_pendingAnnouncements += hex;
}

bool CInstGripnode::ClaimI2C(int claw, int kind) {
  // Claws are numbered from 1 and share in pairs: claw 1 has index 0 and partner 1, claw 3 has
  // index 2 and partner 3. Kind 0 tolerates no partner, while two nonzero kinds can hold both
  // claws of a pair.
  const int self = claw - 1, other = self ^ 1;
  if (m_i2cClaimed[other] && (m_i2cKind[other] == 0 || kind == 0)) return false;
  m_i2cClaimed[self] = true;
  m_i2cKind[self] = kind;
  return true;
}

void CInstGripnode::OnMessage(const CString& text) {
  bool changed[kClawSlots] = {};
  // Types describe this message only; a claw without a record in it stays at -1.
  std::fill(std::begin(m_clawTypes), std::end(m_clawTypes), -1);
  const int stamp = NextStamp();
  for (const SRobotRecord& record : ParseRecords(text)) {
    const std::vector<int>& f = record.fields;
    switch (record.letter) {
      case 'B': UpdateBits(f[0], m_buttons, 4, OUT_FIRST_BUTTON, stamp); break;
      case 'D': UpdateBits(f[0], m_digital, 5, OUT_FIRST_DIGITAL, stamp); break;
      case 'A':
        for (int i = 0; i < 5; ++i) {
          if (f[(size_t)i] == m_analogue[i]) continue;
          m_analogue[i] = f[(size_t)i];
          Send(this, OUT_FIRST_ANALOGUE + i, stamp);
        }
        break;
      case 'C': {
        const int claw = f[0], type = f[1];
        // A claw number outside 1 to 5 names no entry.
        if (claw < 1 || claw > kClawSlots) break;
        CString data;
        for (size_t i = 2; i < f.size(); ++i) data += HexByte(f[i]);
        m_clawTypes[claw - 1] = type;
        // Speech replies are events: the same words twice still count.
        changed[claw - 1] = data != m_clawData[claw - 1] || type == 9;
        m_clawData[claw - 1] = data;
        break;
      }
      case 'Z':
        // This reply names no claw itself, so its data is filed under m_buzzerClaw; -1 means there
        // is none and the reply is dropped.
        if (m_buzzerClaw >= 1 && m_buzzerClaw <= kClawCount) {
          const CString data = HexByte(f[0]);
          changed[m_buzzerClaw - 1] = data != m_clawData[m_buzzerClaw - 1];
          m_clawData[m_buzzerClaw - 1] = data;
        }
        break;
      case 'V':
        m_major = f[0];
        m_minor = f[1];
        m_clawsSupported = f[2];
        // The version fields do not refresh the info output themselves; that follows when the 'H'
        // reply brings a new revision.
        QueueMessage(kRevisionRequest);
        break;
      case 'H':
        if (f[0] != m_revision) {
          m_revision = f[0];
          Send(this, OUT_INFO, stamp);
        }
        break;
      default: break;
    }
  }
  // Claw outputs wait until all records are read, so each is sent at most once per message. Type 9
  // is left out of the resend for new links, since that would repeat an old event.
  for (int claw = 0; claw < kClawCount; ++claw)
    if (changed[claw] || (m_linksChanged && m_clawTypes[claw] != 9)) Send(this, OUT_FIRST_CLAW + claw, stamp);
  // The slot after the last claw output has no claw output of its own and reports through the info
  // output.
  if (m_clawTypes[kClawCount] != -1) Send(this, OUT_INFO, stamp);
  m_linksChanged = false;
}

// Each bit that differs from its stored state is stored and sends its output.
void CInstGripnode::UpdateBits(int bits, bool* states, int count, int firstOut, int stamp) {
  for (int bit = 0; bit < count; ++bit) {
    // With all states off, bits = 5 (binary 101) turns on states 0 and 2 and sends firstOut and
    // firstOut + 2.
    const bool on = (bits >> bit) & 1;
    if (on == states[bit]) continue;
    states[bit] = on;
    Send(this, firstOut + bit, stamp);
  }
}

void CInstGripnode::OnConnectionLost() {
  Unlist(this);
  // The number is cleared before the outputs fire, so receivers that read back find 0 in the
  // handles.
  m_number = 0;
  m_major = m_minor = m_clawsSupported = 0;
  m_name.Empty();
  // Clearing m_handshakeDone lets OnTick run a full handshake when a serial link comes back.
  m_handshakeDone = m_acquired = false;
  std::fill(m_clawTypes, m_clawTypes + kClawCount, -1);
  std::fill(std::begin(m_i2cClaimed), std::end(m_i2cClaimed), false);
  std::fill(std::begin(m_i2cKind), std::end(m_i2cKind), 0);
  m_buzzerClaw = -1;
  m_revision = -1;
  Fire(this, OUT_INFO);
  for (int claw = 0; claw < kClawCount; ++claw) Fire(this, OUT_FIRST_CLAW + claw);
}

void CInstGripnode::OnPoll() {
  if (!m_serial && !m_pendingAnnouncements.IsEmpty()) {
    QueueMessage(m_pendingAnnouncements);
    m_pendingAnnouncements.Empty();
  }
  // The watchdog: a board that sends nothing for too long is taken as gone.
  if (!m_serial) {
    const int count = m_device.GetReadCount();
    if (count != m_lastCount) {
      m_silentTicks = 0;
    } else if (++m_silentTicks > kUsbSilentTicks) {
      m_device.MarkReadFailed();
      m_notResponding = true;
      RedrawIfShown();
    }
    m_lastCount = count;
  } else if (m_connected) {
    if (m_serialReceiveCount != m_lastCount) {
      m_silentTicks = 0;
    } else if (++m_silentTicks > kSerialSilentTicks && IsOpen() && !m_port->IsConnecting()) {
      // A silent serial link is reopened automatically instead of showing the badge. Clearing the
      // counter gives the new attempt the full waiting time.
      Close();
      m_silentTicks = 0;
      m_refreshPending = false;
      Open();
    }
    m_lastCount = m_serialReceiveCount;
  }
  // The indicators go out again a while after connecting, when the board is ready.
  if (!m_serial && m_refreshPending) {
    // Despite its name the counter runs upward from 0. Polls 1 to 350 raise it to 350, poll 351
    // queues the indicators and stores -1, and poll 352 queues them once more and ends the
    // refresh.
    if (m_refreshCountdown == kIndicatorRefreshAt) {
      QueueMessage(IndicatorMessage(m_indicatorMask));
      m_refreshCountdown = -1;
    } else if (m_refreshCountdown == -1) {
      m_refreshPending = false;
      QueueMessage(IndicatorMessage(m_indicatorMask));
    } else {
      ++m_refreshCountdown;
    }
  }
}

void CInstGripnode::OnTick() {
  CInstHID::OnTick();
  if (!m_serial || !m_port) return;
  if (++g_serialSendCounter > kSerialSendEvery) {
    g_serialSendCounter = 0;
    // A chosen port that is not connected is tried again at each send slot; -1 means no port was
    // chosen.
    if (m_serialPortNumber != -1 && !m_port->IsConnected()) m_port->ConnectTo(m_serialPortNumber);
    if (m_port->IsConnected() && !m_serialQueue.empty()) {
      m_port->QueueText(m_serialQueue.front());
      m_serialQueue.erase(m_serialQueue.begin());
    }
  }
  // The counter is zeroed at the handshake, which holds announcements back for the first ticks of
  // a new connection.
  if (++g_serialAnnounceCounter > kSerialAnnounceAfter && m_acquired && !m_pendingAnnouncements.IsEmpty()) {
    QueueMessage(m_pendingAnnouncements);
    m_pendingAnnouncements.Empty();
  }
  if (m_port->IsConnected() && !m_connected) {
    // This has to be set before Handshake, which returns at once while m_connected is false.
    m_connected = true;
    if (!m_handshakeDone) {
      Handshake();
      m_handshakeDone = m_acquired = true;
      g_serialSendCounter = g_serialAnnounceCounter = 0;
    }
    Fire(this, OUT_CONNECTED);
    Fire(this, OUT_INFO);
  }
}

void CInstGripnode::DrawErrorOutline(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip,
                                     int flags) {
  DrawClickBadge(this, g, position, zoom, clip, flags);
}

CGraphicsObj* CInstGripnode::HitTest(const CPointF& point) {
  // The badge can be hit only while the board counts as not responding; the next successful
  // handshake clears that state.
  return m_notResponding && IsOnClickBadge(this, point) ? &m_badgeHit : nullptr;
}

void CInstGripnode::OnMouse(CGuiMouseEvent& event) {
  if (event.kind == CGuiMouseEvent::LeftDown && m_notResponding) AfxMessageBox(kStoppedResponding);
}
