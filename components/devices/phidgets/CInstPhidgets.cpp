/*
 * Opens Phidgets boards for components and passes readings and settings between them and the
 * library. A trigger on the open input reads the address and opens a handle, whose handlers must
 * be set beforehand. A notification finds its component through the self slot and becomes a sync
 * event, whose kind number decides what OnSyncEvent does with it. There the new state is stored
 * before the output fires, because the R2L getters answer from that stored state. Settings travel
 * the other way, from L2R_TriggerId to the library, and only while a board is attached.
 */
#include "components/devices/phidgets/CInstPhidgets.h"

#include <algorithm>
#include <cstdlib>

#include "base/ConnectorCodes.h"
#include "base/TextHelpers.h"
#include "components/devices/PinReads.h"
#include "components/devices/bases/LibraryChecks.h"

using namespace qm::devices;

namespace {

int OnAttachHandler(CPhidgetHandle, void* context) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context)) self->OnAttach();
  return 0;
}

int OnDetachHandler(CPhidgetHandle, void* context) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context)) self->OnDetach();
  return 0;
}

// The downcast holds because this handler is registered only in CInstPhidgetsIfKit::SetHandlers,
// with that object's own slot as context.
int OnSensorChangeHandler(CPhidgetHandle, void* context, int index, int value) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsIfKit*>(self)->OnSensorChange(index, value);
  return 0;
}

int OnInputChangeHandler(CPhidgetHandle, void* context, int index, int state) {
  if (CInstPhidgets* self = CInstPhidgets::FromSlotForHandlers(context))
    static_cast<CInstPhidgetsIfKit*>(self)->OnInputChange(index, state);
  return 0;
}

}  // namespace

namespace qm::devices {

bool IsDottedAddress(const CString& text) {
  const int first = text.Find('.');
  if (first < 1) return false;
  const int second = text.Find('.', first + 1);
  if (second < 3) return false;
  return text.Find('.', second + 1) >= 5;
}

PhidgetsAddress ParsePhidgetsAddress(const CString& text) {
  std::vector<CString> parts;
  SplitString(text, parts, ",", false, true);
  PhidgetsAddress address;
  if (parts.empty()) return address;
  address.serial = std::atoi(parts[0]);
  switch (parts.size()) {
    case 1: break;
    case 2:
      address.kind = PhidgetsAddress::Remote;
      address.server = parts[1];
      break;
    case 3:
      address.server = parts[1];
      if (IsDottedAddress(parts[1])) {
        address.kind = PhidgetsAddress::RemoteIP;
        address.port = std::atoi(parts[2]);
      } else {
        address.kind = PhidgetsAddress::Remote;
        address.password = parts[2];
      }
      break;
    // Here the second part is taken as an address without the dot test, and parts after the fourth
    // are ignored.
    default:
      address.kind = PhidgetsAddress::RemoteIP;
      address.server = parts[1];
      address.port = std::atoi(parts[2]);
      address.password = parts[3];
      break;
  }
  return address;
}

}  // namespace qm::devices

CInstPhidgets::CInstPhidgets(int typeId, CInstCustom* parent, const float* position)
    : CInstIOComponentBase(typeId, parent, position), m_self(this) {
  AddToInitAfterLoad();
}

CInstPhidgets::~CInstPhidgets() { ShutDown(); }

void CInstPhidgets::ShutDown() {
  // The slot empties first: a handler that the library runs while the handle closes
  // finds it empty. Closing and deleting the handle ends the notifications.
  m_self.store(nullptr, std::memory_order_release);
  m_attached = false;
  // Without a handle m_api may still be null, so nothing can be called through it. A repeated call
  // also stops here, which keeps close and destroy to once per handle.
  if (!m_device) return;
  m_api->close(m_device);
  m_api->destroy(m_device);
  m_device = nullptr;
}

// The context must be the &m_self given in SetHandlers, since it is cast back unchecked. The
// acquire load pairs with the release store in ShutDown.
CInstPhidgets* CInstPhidgets::FromSlotForHandlers(void* context) {
  return context ? static_cast<Slot*>(context)->load(std::memory_order_acquire) : nullptr;
}

const qm::PhidgetsApi* CInstPhidgets::Library() {
  return IsPhidgetsAvailable(true, true) ? qm::GetPhidgetsApi() : nullptr;
}

void CInstPhidgets::Initialise() {
  CInstIOComponentBase::Initialise();
  for (int out = 0; out < GetOutputCount(); ++out) Fire(this, out);
}

int CInstPhidgets::GetDllDependencies() { return DLL_PHIDGETS; }

bool CInstPhidgets::IsInputLinked(int in) { return in != IN_OPEN && HasLink(this, in); }

bool CInstPhidgets::R2L_GetBoolean(int, int out) { return out == OUT_ATTACHED && m_attached; }

// Only the open input acts here: a changed address takes effect at the next open trigger, not when
// it arrives.
void CInstPhidgets::L2R_TriggerId(int, int in) {
  if (in == IN_OPEN && GetEngine()) Open();
}

// Closes the connection but keeps the handle and its handlers, so a later Open can use them again.
void CInstPhidgets::Detach(CInst* context) {
  CInstIOComponentBase::Detach(context);
  if (m_attached && m_device) {
    m_attached = false;
    m_api->close(m_device);
  }
}

void CInstPhidgets::CreateDevice() {
  CreateHandle();
  if (m_device) SetHandlers();
}

void CInstPhidgets::SetHandlers() {
  // The self slot, not the component: a notification never reaches a component
  // that is going.
  m_api->setOnDetach(m_device, OnDetachHandler, &m_self);
  m_api->setOnAttach(m_device, OnAttachHandler, &m_self);
}

void CInstPhidgets::OnDetach() { PostSyncEvent(new SyncEventBase(EVENT_DETACHED, nullptr)); }

void CInstPhidgets::OnAttach() { PostSyncEvent(new SyncEventBase(EVENT_ATTACHED, nullptr)); }

void CInstPhidgets::Open() {
  const qm::PhidgetsApi* api = Library();
  if (!api) return;
  if (!m_device) {
    // Must precede CreateDevice, because CreateHandle and SetHandlers already call through m_api.
    m_api = api;
    CreateDevice();
    if (!m_device) return;
  }
  // Cleared before the Fire below, so that output 0 reads false while the new connection is
  // pending. It turns true only when OnSyncEvent accepts an attached board.
  m_attached = false;
  m_api->close(m_device);
  const int stamp = NextStamp();
  Fire(this, OUT_ATTACHED);
  const PhidgetsAddress address = ParsePhidgetsAddress(ReadText(this, IN_ADDRESS, stamp));
  switch (address.kind) {
    case PhidgetsAddress::Local: m_api->open(m_device, address.serial); break;
    case PhidgetsAddress::Remote:
      m_api->openRemote(m_device, address.serial, address.server, address.password);
      break;
    case PhidgetsAddress::RemoteIP:
      m_api->openRemoteIP(m_device, address.serial, address.server, address.port, address.password);
      break;
  }
}

void CInstPhidgets::OnSyncEvent(SyncEventBase* event) {
  if (event->m_kind == EVENT_ATTACHED) {
    if (Library() && m_device) {
      int deviceId = 0;
      m_api->getDeviceID(m_device, &deviceId);
      // The base IsExpectedDevice refuses every id, so a board class must override it to become
      // attached. A refused board is closed, and output 0 still fires, with false.
      m_attached = IsExpectedDevice(deviceId);
      if (!m_attached) m_api->close(m_device);
    } else {
      m_attached = false;
    }
    Fire(this, OUT_ATTACHED);
    if (m_attached) ResendSettings();
  } else if (event->m_kind == EVENT_DETACHED) {
    // The handle stays open here, so a later attach notification can bring the component back
    // without a new trigger.
    m_attached = false;
    Fire(this, OUT_ATTACHED);
  }
}

// Replays the input as if its value had just arrived, so the virtual L2R_TriggerId does the
// writing. Trigger pins are left out because replaying one would set off its action instead of
// restoring a setting.
void CInstPhidgets::ResendInput(int in) {
  CConnectorIn* pin = GetInput(in);
  if (pin && pin->GetType() != CT_TRIGGER && pin->GetLinkCount() > 0) L2R_TriggerId(NextStamp(), in);
}

// Starting at 2 passes over the open and address inputs. The loop ends early if m_attached drops
// during the resend.
void CInstPhidgets::ResendSettings() {
  for (int in = 2; in < GetInputCount() && m_attached; ++in) ResendInput(in);
}

// Interface kits.

CInstPhidgetsIfKit::CInstPhidgetsIfKit(int typeId, CInstCustom* parent, const float* position, const Layout& layout)
    : CInstPhidgets(typeId, parent, position), m_layout(layout) {}

void CInstPhidgetsIfKit::CreateHandle() { m_api->ifKitCreate(&m_device); }

void CInstPhidgetsIfKit::SetHandlers() {
  m_api->ifKitSetOnSensorChange(m_device, OnSensorChangeHandler, &m_self);
  m_api->ifKitSetOnInputChange(m_device, OnInputChangeHandler, &m_self);
  CInstPhidgets::SetHandlers();
}

void CInstPhidgetsIfKit::OnAttach() {
  // Without a trigger the board reports no sensor changes.
  for (int k = 0; k < m_layout.sensors; ++k) m_api->ifKitSetSensorChangeTrigger(m_device, k, 1);
  CInstPhidgets::OnAttach();
}

// m_layout is a reference, so the Layout given to the constructor must outlive the component.
bool CInstPhidgetsIfKit::IsExpectedDevice(int deviceId) {
  return std::find(m_layout.deviceIds.begin(), m_layout.deviceIds.end(), deviceId) != m_layout.deviceIds.end();
}

// The event kind is the output number: with firstSensorOut 5, sensor 2 posts kind 7. An index out
// of range is dropped, as its sum could name another output.
void CInstPhidgetsIfKit::OnSensorChange(int index, int value) {
  if (index < 0 || index >= m_layout.sensors) return;
  PostSyncEvent(new SyncEvent<int>(value, m_layout.firstSensorOut + index));
}

void CInstPhidgetsIfKit::OnInputChange(int index, int state) {
  if (index < 0 || index >= m_layout.digitalInputs) return;
  PostSyncEvent(new SyncEvent<bool>(state == 1, m_layout.firstInputOut + index));
}

// m_inputs is indexed by k, so a layout may have at most kMaxInputs digital inputs; likewise at
// most kMaxSensors sensors for m_sensors.
bool CInstPhidgetsIfKit::R2L_GetBoolean(int stamp, int out) {
  const int k = out - m_layout.firstInputOut;
  if (m_layout.digitalInputs > 0 && k >= 0 && k < m_layout.digitalInputs) return m_inputs[k];
  return CInstPhidgets::R2L_GetBoolean(stamp, out);
}

int CInstPhidgetsIfKit::R2L_GetInt(int stamp, int out) {
  const int k = out - m_layout.firstSensorOut;
  if (m_layout.sensors > 0 && k >= 0 && k < m_layout.sensors) return m_sensors[k];
  return CInstPhidgets::R2L_GetInt(stamp, out);
}

// Input 2 drives digital output 0, input 3 output 1, and so on. A value arriving while detached is
// not written; ResendSettings reads the linked input again after the next attach.
void CInstPhidgetsIfKit::L2R_TriggerId(int stamp, int in) {
  const int k = in - 2;
  if (k < 0 || k >= m_layout.digitalOutputs) return CInstPhidgets::L2R_TriggerId(stamp, in);
  if (m_attached && Library()) m_api->ifKitSetOutputState(m_device, k, ReadFlag(this, in, stamp) ? 1 : 0);
}

// Output numbers share the kind range with attach (0) and detach (-1), so a layout's sensors and
// inputs must start at output 1 or later, or they would swallow the attach event.
void CInstPhidgetsIfKit::OnSyncEvent(SyncEventBase* event) {
  const int input = event->m_kind - m_layout.firstInputOut;
  const int sensor = event->m_kind - m_layout.firstSensorOut;
  if (m_layout.digitalInputs > 0 && input >= 0 && input < m_layout.digitalInputs) {
    if (auto* state = dynamic_cast<SyncEvent<bool>*>(event)) {
      m_inputs[input] = state->m_payload;
      Fire(this, event->m_kind);
    }
  } else if (m_layout.sensors > 0 && sensor >= 0 && sensor < m_layout.sensors) {
    if (auto* value = dynamic_cast<SyncEvent<int>*>(event)) {
      m_sensors[sensor] = value->m_payload;
      Fire(this, event->m_kind);
    }
  } else {
    CInstPhidgets::OnSyncEvent(event);
  }
}
