/*
 * Connects Wii remotes and hands their readings to components. The remote component owns its kit
 * object, runs the connect on a separate thread and takes up the result on a tick, where it enters
 * the remote in a shared list under a number. The infrared and nunchuck components own no remote:
 * on each trigger they look one up by number and copy what its last refresh left. Fresh values
 * there depend on the owner's tick having run first. Report modes follow connection and extension
 * changes through OnWiiStateChanged, which may run on the kit's own threads.
 */
#include "components/devices/game/WiiRemotes.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/ErrorBoundary.h"
#include "components/devices/PinReads.h"
#include "components/devices/game/CwiidRemote.h"

using namespace qm::devices;

namespace {

// The bit of the core-button word behind outputs 1 to 11: A, B, up, down, left, right,
// minus, plus, home, one, two.
constexpr int kButtonBits[CInstWiimote::kButtons] = {11, 10, 3, 2, 0, 1, 12, 4, 15, 9, 8};

// Without libcwiid: no remote is ever found.
class CAbsentWiiRemote : public IWiiRemote {
 public:
  // Connect always fails, so the object is never listed and the component above it needs no null
  // checks.
  void SetStateChanged(StateChanged, uint32_t) override {}
  bool Connect() override { return false; }
  bool IsConnected() override { return false; }
  bool ConnectionLost() override { return false; }
  void Disconnect() override {}
  void SetLEDs(int) override {}
  void SetRumble(bool) override {}
  void SetReportType(int) override {}
  bool ExtensionInitPending() override { return false; }
  void RequestExtensionInit() override {}
  bool RefreshState() override { return false; }
  const CWiiState& GetState() override { return m_state; }

 private:
  CWiiState m_state;
};

// Guards g_factory, which may be replaced while remotes are being made.
std::mutex g_factoryMutex;
std::function<std::unique_ptr<IWiiRemote>()> g_factory;

std::unique_ptr<IWiiRemote> MakeRemote() {
  // Held while the factory runs, so a factory must not call SetWiiRemoteFactory itself: the mutex
  // is not recursive.
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  // A factory that has been set takes the place of both built-in kinds.
  if (g_factory) return g_factory();
  if (std::unique_ptr<IWiiRemote> remote = MakeCwiidRemote()) return remote;
  return std::make_unique<CAbsentWiiRemote>();
}

// The connected remotes with their numbers, in connecting order (user-interface thread).
std::vector<std::pair<int, IWiiRemote*>>& RemoteList() {
  // The pointers are not owned. An entry has to be removed before its remote is destroyed, which
  // the destructor of CInstWiimote does.
  static std::vector<std::pair<int, IWiiRemote*>> list;
  return list;
}

// A number stays with its remote while it is listed. A new remote takes the list's new
// length, as long as no listed remote holds that number; otherwise the lowest free one.
int ListRemote(IWiiRemote* remote) {
  auto& list = RemoteList();
  auto taken = [&](int n) {
    return std::any_of(list.begin(), list.end(), [n](const auto& e) { return e.first == n; });
  };
  // With 1, 2 and 3 listed and 1 leaving, a new remote first tries 3, finds it taken, and gets 1.
  // The search always ends, as n remotes cannot hold all of the first n + 1 numbers.
  int number = (int)list.size() + 1;
  if (taken(number))
    for (number = 1; taken(number); ++number) {
    }
  list.emplace_back(number, remote);
  return number;
}

void UnlistRemote(IWiiRemote* remote) {
  auto& list = RemoteList();
  // Does nothing for a remote that is not listed, so it may be called more than once.
  list.erase(std::remove_if(list.begin(), list.end(), [remote](const auto& e) { return e.second == remote; }),
             list.end());
}

}  // namespace

namespace qm::devices {

// Chooses the report mode for what is plugged in. During a report from the cwiid remote, GetState
// gives the state made for that report, so the extension seen here belongs to these flags. A
// balance board is left without a mode request.
void OnWiiStateChanged(IWiiRemote& remote, uint32_t changed) {
  const CWiiState& state = remote.GetState();
  const bool balanceBoard = state.extensionPresent && state.extensionType == IWiiRemote::EXTENSION_BALANCE_BOARD;
  if ((changed & IWiiRemote::CHANGED_CONNECTED) && state.extensionType != IWiiRemote::EXTENSION_BALANCE_BOARD)
    remote.SetReportType(state.extensionPresent ? IWiiRemote::REPORT_BUTTONS_ACCEL_IR_EXT
                                                : IWiiRemote::REPORT_BUTTONS_ACCEL_IR);
  // Pure data reports and the Motion Plus steps return early, so they do not set a report mode in
  // the code below.
  if (changed & IWiiRemote::CHANGED_BALANCE_DATA) return;
  if (changed & IWiiRemote::CHANGED_MOTIONPLUS_EXTENSION) {
    if (remote.ExtensionInitPending()) remote.RequestExtensionInit();
    return;
  }
  if (changed & IWiiRemote::CHANGED_MOTIONPLUS_DATA) return;
  const uint32_t extensionCame = IWiiRemote::CHANGED_NUNCHUCK_CONNECTED | IWiiRemote::CHANGED_CLASSIC_CONNECTED |
                                 IWiiRemote::CHANGED_BALANCE_CONNECTED | IWiiRemote::CHANGED_MOTIONPLUS_DETECTED;
  // An arrival outranks a removal: when both flags are set, the mode with extension data is the
  // one requested.
  if (changed & extensionCame) {
    if (!balanceBoard) remote.SetReportType(IWiiRemote::REPORT_BUTTONS_ACCEL_IR_EXT);
  } else if (changed & IWiiRemote::CHANGED_EXTENSION_REMOVED) {
    remote.SetReportType(IWiiRemote::REPORT_BUTTONS_ACCEL_IR);
  }
}

void SetWiiRemoteFactory(std::function<std::unique_ptr<IWiiRemote>()> factory) {
  // Affects only remotes made afterwards; existing components keep the one they were constructed
  // with.
  std::lock_guard<std::mutex> lock(g_factoryMutex);
  g_factory = std::move(factory);
}

IWiiRemote* FindListedWiiRemote(int number) {
  // Numbers start at 1, so 0 and negative inputs find nothing. The pointer is borrowed and valid
  // only while the remote stays listed.
  for (const auto& [n, remote] : RemoteList())
    if (n == number && number > 0) return remote;
  return nullptr;
}

}  // namespace qm::devices

// ---- CInstWiimote ----

CInstWiimote::CInstWiimote(int typeId, CInstCustom* parent, const float* position)
    : CInstTicker10(typeId, parent, position), m_remote(MakeRemote()) {
  // Set before any connect, because the connect report is what selects the first report mode.
  m_remote->SetStateChanged(&OnWiiStateChanged, IWiiRemote::ALL_CHANGES);
}

CInstWiimote::~CInstWiimote() {
  // The search uses m_remote and this object, so it must end before either goes; destroying a
  // thread that is still joinable would also end the program.
  if (m_connecting.joinable()) m_connecting.join();
  // Taken off the list before the remote is destroyed, so the reader components cannot find a
  // dangling pointer.
  UnlistRemote(m_remote.get());
  m_remote->Disconnect();
}

CInst* CInstWiimote::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWiimote(typeId, parent, position);
}

void CInstWiimote::Initialise() {
  CInstTicker10::Initialise();
  for (int out = 0; out < OUT_COUNT; ++out) Fire(this, out);
}

void CInstWiimote::Detach(CInst* context) {
  CInstTicker10::Detach(context);
  // A search under way ends first: the kit's remote is not shared with it.
  if (m_connecting.joinable()) m_connecting.join();
  m_remote->Disconnect();
  // 0 is a number no listed remote has, so readers fed with it find nothing.
  m_number = 0;
  Unlist();
  Fire(this, OUT_NUMBER);
}

void CInstWiimote::Unlist() { UnlistRemote(m_remote.get()); }

void CInstWiimote::L2R_TriggerId(int stamp, int in) {
  // While the radio searches, the kit belongs to the search.
  if (m_connecting.joinable()) return;
  if (in == IN_CONNECT) {
    if (m_remote->IsConnected()) return;
    // -1 means still searching, 0 nothing found, 1 connected. It is set before the thread starts,
    // so OnTick cannot take an earlier result for this one.
    m_connectResult = -1;
    m_connecting = std::thread([this] {
      // A search that fails a check ends as one that found nothing.
      if (!CatchAtBoundary("Wii remote search", [this] { m_connectResult = m_remote->Connect() ? 1 : 0; }))
        m_connectResult = 0;
    });
  } else if (in >= IN_FIRST_LED && in < IN_RUMBLE) {
    ApplyLEDs(stamp);
  } else if (in == IN_RUMBLE) {
    ApplyRumble(stamp);
  }
}

void CInstWiimote::ApplyLEDs(int stamp) {
  // Input i of the four sets bit i, so the first and third lights on give 5. All four are sent
  // together, whichever input triggered.
  int bits = 0;
  for (int i = 0; i < 4; ++i)
    if (ReadFlag(this, IN_FIRST_LED + i, stamp)) bits |= 1 << i;
  m_remote->SetLEDs(bits);
}

void CInstWiimote::ApplyRumble(int stamp) { m_remote->SetRumble(ReadFlag(this, IN_RUMBLE, stamp)); }

// What a successful connect does, on the tick that sees the search's result.
void CInstWiimote::Connected() {
  // All four lights go on as a sign of the connection; linked light inputs may replace them below.
  m_remote->SetLEDs(15);
  m_connected = true;
  m_remote->RequestExtensionInit();
  // Listed before OUT_CONNECTED fires, so a receiver can already look the remote up by its number.
  m_number = ListRemote(m_remote.get());
  const int stamp = NextStamp();
  if (HasLink(this, IN_FIRST_LED)) ApplyLEDs(stamp);
  if (HasLink(this, IN_RUMBLE)) ApplyRumble(stamp);
  Fire(this, OUT_CONNECTED);
}

void CInstWiimote::OnTick() {
  // Until the search reports a result the tick must not touch the remote. Afterwards the join
  // frees the thread object, which also opens L2R_TriggerId again.
  if (m_connecting.joinable()) {
    if (m_connectResult < 0) return;
    m_connecting.join();
    if (m_connectResult == 1) Connected();
  }
  if (m_remote->ConnectionLost()) {
    // Fires once per loss, since m_connected is false on the following ticks.
    if (m_connected) {
      m_connected = false;
      Fire(this, OUT_CONNECTED);
    }
    return;
  }
  // RefreshState is also false when nothing changed since the last refresh, so a remote that sends
  // the same readings fires no outputs.
  if (!m_remote->RefreshState() || !m_remote->IsConnected()) return;
  const CWiiState& state = m_remote->GetState();
  for (int i = 0; i < kButtons; ++i) {
    const bool down = (state.buttons >> kButtonBits[i]) & 1;
    if (m_buttons[i] == down) continue;
    // Stored before firing, so a receiver that reads back gets the new state.
    m_buttons[i] = down;
    Fire(this, OUT_FIRST_BUTTON + i);
  }
  // The order must match the outputs from OUT_PITCH on, as R2L_GetFloat uses the distance from
  // OUT_PITCH as the index.
  const float values[5] = {state.pitch, state.roll, state.accelX, state.accelY, state.accelZ};
  std::copy(values, values + 5, m_values);
  for (int out = OUT_PITCH; out < OUT_NUMBER; ++out) Fire(this, out);
  Fire(this, OUT_NUMBER);
}

bool CInstWiimote::R2L_GetBoolean(int, int out) {
  if (out == OUT_CONNECTED) return m_connected;
  return out >= OUT_FIRST_BUTTON && out <= kButtons && m_buttons[out - OUT_FIRST_BUTTON];
}

float CInstWiimote::R2L_GetFloat(int, int out) {
  return out >= OUT_PITCH && out < OUT_NUMBER ? m_values[out - OUT_PITCH] : 0.0f;
}

// ---- the listed-remote readers ----

CInstWiiListed::CInstWiiListed(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstWiiListed::Initialise() {
  CInst::Initialise();
  // m_outputCount is set by the derived constructors, which have finished by the time this runs.
  for (int out = 0; out < m_outputCount; ++out) Fire(this, out);
}

void CInstWiiListed::InputLinkChanged(int in) {
  CInst::InputLinkChanged(in);
  // A new link changes only the found state here; the other values wait for the next trigger on
  // the input.
  LookUp(NextStamp());
  Fire(this, 0);
}

// By the number the remote was given: later remotes keep theirs when an earlier one
// leaves the list.
IWiiRemote* CInstWiiListed::LookUp(int stamp) {
  // Looked up afresh on each call and not kept, since the remote may leave the list and be
  // destroyed between triggers.
  IWiiRemote* remote = FindListedWiiRemote(ReadNumber(this, 0, stamp));
  m_found = remote != nullptr;
  return remote;
}

CInstWiimoteIR::CInstWiimoteIR(int typeId, CInstCustom* parent, const float* position)
    : CInstWiiListed(typeId, parent, position) {
  // The found output plus visible, x and y for each of four dots: 1 + 4 * 3.
  m_outputCount = 13;
}

CInst* CInstWiimoteIR::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWiimoteIR(typeId, parent, position);
}

void CInstWiimoteIR::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  IWiiRemote* remote = LookUp(stamp);
  // All dots are copied before anything fires, so a receiver reads one consistent set. Without a
  // remote they are reset to the default dot.
  for (int k = 0; k < 4; ++k) {
    m_wasVisible[k] = m_dots[k].visible;
    m_dots[k] = remote ? remote->GetState().dots[k] : CWiiDot{};
  }
  Fire(this, 0);
  for (int k = 0; k < 4; ++k) {
    // Skips a dot that was hidden and still is. One that has just vanished fires once more so
    // receivers learn of it, and a visible one fires on each trigger. Dot 2 uses outputs 7, 8 and
    // 9.
    if (!m_dots[k].visible && m_dots[k].visible == m_wasVisible[k]) continue;
    for (int i = 1; i <= 3; ++i) Fire(this, 3 * k + i);
  }
}

bool CInstWiimoteIR::R2L_GetBoolean(int, int out) {
  if (out == 0) return m_found;
  // Output 7 gives (7 - 1) % 3 = 0 and (7 - 1) / 3 = 2, the visible flag of dot 2.
  return out >= 1 && out <= 12 && (out - 1) % 3 == 0 && m_dots[(out - 1) / 3].visible;
}

float CInstWiimoteIR::R2L_GetFloat(int, int out) {
  if (out < 2 || out > 12 || (out - 1) % 3 == 0) return 0;
  const CWiiDot& dot = m_dots[(out - 1) / 3];
  // Remainder 1 is x and remainder 2 is y, so output 8 is x of dot 2 and output 9 its y.
  return (out - 1) % 3 == 1 ? dot.x : dot.y;
}

CInstWiiNunchuck::CInstWiiNunchuck(int typeId, CInstCustom* parent, const float* position)
    : CInstWiiListed(typeId, parent, position) {
  m_outputCount = OUT_COUNT;
}

CInst* CInstWiiNunchuck::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWiiNunchuck(typeId, parent, position);
}

void CInstWiiNunchuck::L2R_TriggerId(int stamp, int in) {
  if (in != 0) return;
  IWiiRemote* remote = LookUp(stamp);
  Fire(this, OUT_FOUND);
  for (int pass = 0; pass < 4; ++pass) {
    if (remote) {
      const CWiiNunchuckState& n = remote->GetState().nunchuck;
      // The two buttons fire only on a change, while the seven analogue outputs fire whether they
      // changed or not.
      if (m_c != n.c) {
        m_c = n.c;
        Fire(this, OUT_C);
      }
      if (m_z != n.z) {
        m_z = n.z;
        Fire(this, OUT_Z);
      }
      const float values[7] = {n.joystickX, n.joystickY, n.pitch, n.roll, n.accelX, n.accelY, n.accelZ};
      std::copy(values, values + 7, m_values);
      for (int out = OUT_JOYSTICK_X; out < OUT_COUNT; ++out) Fire(this, out);
    } else {
      // Without a remote the kept values are reset before firing, so receivers do not go on using
      // the last readings.
      m_c = m_z = false;
      std::fill(m_values, m_values + 7, 0.0f);
      for (int out = OUT_C; out < OUT_COUNT; ++out) Fire(this, out);
    }
  }
}

bool CInstWiiNunchuck::R2L_GetBoolean(int, int out) {
  return out == OUT_FOUND ? m_found : out == OUT_C ? m_c : out == OUT_Z && m_z;
}

float CInstWiiNunchuck::R2L_GetFloat(int, int out) {
  // m_values follows the output order from OUT_JOYSTICK_X: stick, pitch, roll, then the three
  // accelerations.
  return out >= OUT_JOYSTICK_X && out < OUT_COUNT ? m_values[out - OUT_JOYSTICK_X] : 0.0f;
}
