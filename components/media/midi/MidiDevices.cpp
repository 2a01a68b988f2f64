/*
 * Opens, feeds and closes the MIDI devices of the current back end and offers them to the engine
 * through a single host object. Devices sit in fixed slot tables indexed by device number and are
 * created when first opened. Incoming bytes pass from the port through OnPortMessage, which makes
 * messages of them, to the device's receiver; outgoing messages pass from SendMidiOut through the
 * slot to the port. The tables change only under the slot mutex, while sends read the output slots
 * without it, which is why those are atomic.
 */
#include "components/media/midi/MidiDevices.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "components/media/midi/MidiComponents.h"
#include "platform/msgbox.h"

namespace {

std::mutex g_slotMutex;  // the slot tables and the cached counts (user-interface side)
std::array<CMIDIInDevice*, kMidiDeviceSlots> g_inSlots{};
std::array<std::atomic<CMIDIOutDevice*>, kMidiDeviceSlots> g_outSlots{};
qm::IMidiBackend* g_countsOf = nullptr;  // the back end the counts were read from
unsigned g_inCount = 0;
unsigned g_outCount = 0;

qm::IMidiBackend* Backend() { return qm::GetMidiBackend(); }

// The counts are read once per back end and kept.
void ReadCountsLocked() {
  qm::IMidiBackend* backend = Backend();
  // The back end's address is the key of the cache, so a changed number of devices shows only
  // after SetMidiDeviceBackend has reset it.
  if (g_countsOf == backend) return;
  g_countsOf = backend;
  g_inCount = backend->GetInputCount();
  g_outCount = backend->GetOutputCount();
}

// An adopted copy: a block is passed on as it came, without the length rule.
CMidiMessage AdoptCopy(const uint8_t* bytes, size_t count) {
  BYTE* copy = new BYTE[count];
  std::memcpy(copy, bytes, count);
  return CMidiMessage::FromBytes(copy, (uint32_t)count, false);
}

// The first byte lands in the lowest bits: 90 3C 64 becomes 0x643C90. Bytes after the fourth are
// ignored.
uint32_t Packed(const uint8_t* bytes, size_t count) {
  uint32_t packed = 0;
  for (size_t i = 0; i < std::min<size_t>(count, 4); ++i) packed |= (uint32_t)bytes[i] << (8 * i);
  return packed;
}

// A block that begins with F7 is treated as a long one too, while an empty block is not.
bool IsSysexStart(const uint8_t* bytes, size_t count) { return count && (bytes[0] == 0xF0 || bytes[0] == 0xF7); }

class CMidiDevicesHost : public IMidiDeviceHost {
 public:
  // The leading :: selects the free function; without it the method would call itself.
  unsigned GetMidiInDeviceCount() override { return ::GetMidiInDeviceCount(); }
  unsigned GetMidiOutDeviceCount() override { return ::GetMidiOutDeviceCount(); }
  CString GetMidiInDeviceName(unsigned i) override { return ::GetMidiInDeviceName(i); }
  CString GetMidiOutDeviceName(unsigned i) override { return ::GetMidiOutDeviceName(i); }
  bool OpenMidiInDevice(IMIDIInReceiver* r, unsigned i) override { return ::OpenMidiInDevice(r, i); }
  bool OpenMidiOutDevice(unsigned i) override { return ::OpenMidiOutDevice(i); }
  bool SendMidiOut(unsigned i, const CMidiMessage& m) override { return ::SendMidiOut(i, m); }
  void RemoveMidiInReceiver(IMIDIInReceiver* r) override { ::RemoveMidiInReceiver(r); }
};

}  // namespace

// ---- input device ----

CMIDIInDevice::~CMIDIInDevice() {
  // An exception that left a destructor would end the program, so errors while closing are
  // swallowed.
  try {
    StopAndClose();
  } catch (...) {
  }
}

void CMIDIInDevice::Open(unsigned deviceId) {
  StopAndClose();
  m_deviceId = deviceId;
  // Set up before the port exists, because the port may deliver as soon as it is open. If opening
  // fails, the state remains closed.
  m_sysexStopped.store(false);
  std::string error;
  m_port = Backend()->OpenInput(deviceId, this, error);
  if (!m_port) throw CMIDIInException(error);
  m_state.store(STATE_OPEN);
}

void CMIDIInDevice::StartRecording() {
  if (m_state.load() == STATE_OPEN) m_state.store(STATE_RECEIVING);
}

void CMIDIInDevice::StopAndClose() {
  // Leaving the receiving state first makes new deliveries return at once, so closing waits only
  // for one already past that test.
  if (m_state.load() == STATE_RECEIVING) m_state.store(STATE_OPEN);
  // Closing the port waits for a delivery that is running.
  m_port.reset();
  m_state.store(STATE_CLOSED);
}

void CMIDIInDevice::SetReceiver(IMIDIInReceiver* receiver) {
  // The same receiver again takes no lock: a delivery in flight may be waiting for
  // the engine mutex (all sound off), which the caller may hold.
  if (m_receiver.load() == receiver) return;
  // Deliveries hold this mutex while they call the receiver, so once a change returns, the former
  // receiver is no longer being called.
  std::lock_guard<std::mutex> lock(m_deliveryMutex);
  m_receiver.store(receiver);
}

IMIDIInReceiver* CMIDIInDevice::GetReceiver() { return m_receiver.load(); }

void CMIDIInDevice::OnPortMessage(const uint8_t* bytes, size_t count) {
  if (m_state.load() != STATE_RECEIVING || count == 0) return;
  std::lock_guard<std::mutex> lock(m_deliveryMutex);
  // Read under the lock, so the receiver cannot be exchanged before the calls below are finished.
  IMIDIInReceiver* receiver = m_receiver.load();
  if (!receiver) return;
  if (!IsSysexStart(bytes, count)) {
    // Whole short messages only; a stray data byte makes no message.
    CMidiMessage message = CMidiMessage::FromPackedDword(Packed(bytes, count));
    if (!message.IsEmpty()) receiver->ReceiveMidi(m_deviceId, message);
    return;
  }
  // After a failed sysex block further ones are dropped until the device is opened again; short
  // messages still pass.
  if (m_sysexStopped.load()) return;
  // Long blocks are cut to the buffer size: one of two and a half buffers arrives as three
  // messages, the last half as long.
  for (size_t at = 0; at < count; at += kMidiInBufferSize)
    receiver->ReceiveMidi(m_deviceId, AdoptCopy(bytes + at, std::min(kMidiInBufferSize, count - at)));
}

void CMIDIInDevice::OnPortError(const uint8_t* bytes, size_t count, const std::string&) {
  if (m_state.load() != STATE_RECEIVING) return;
  std::lock_guard<std::mutex> lock(m_deliveryMutex);
  IMIDIInReceiver* receiver = m_receiver.load();
  if (!receiver) return;
  if (IsSysexStart(bytes, count)) {
    m_sysexStopped.store(true);
    // Only the first buffer's worth of a failed block is reported.
    receiver->ReceiveMidiError(m_deviceId, AdoptCopy(bytes, std::min(kMidiInBufferSize, count)));
  } else {
    receiver->ReceiveMidiError(m_deviceId, CMidiMessage::FromPackedDword(Packed(bytes, count)));
  }
}

// ---- output device ----

CMIDIOutDevice::~CMIDIOutDevice() { Close(); }

void CMIDIOutDevice::Open(unsigned deviceId) {
  // Close locks the same non-recursive mutex, so it has to run before the lock below is taken.
  Close();
  std::lock_guard<std::mutex> lock(m_mutex);
  m_deviceId = deviceId;
  std::string error;
  m_port = Backend()->OpenOutput(deviceId, error);
  if (!m_port) throw CMIDIOutException(error);
  m_state.store(STATE_OPEN);
}

void CMIDIOutDevice::Close() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_state.store(STATE_CLOSED);
  m_port.reset();
}

void CMIDIOutDevice::Send(const CMidiMessage& message) {
  std::lock_guard<std::mutex> lock(m_mutex);
  // SendMidiOut tests the state without this lock, and the device may have closed since. Nothing
  // is sent then, yet the caller still sees success.
  if (m_state.load() != STATE_OPEN || !m_port || message.IsEmpty()) return;
  // A meta event of a file is no MIDI to send; a lone FF is the system reset.
  if (!message.IsSysex() && message.GetStatus() == 0xFF && message.GetLength() > 1) return;
  std::string error;
  if (!m_port->Send(message.GetBytes(), message.GetLength(), error)) throw CMIDIOutException(error);
}

// ---- the layer ----

unsigned GetMidiInDeviceCount() {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  ReadCountsLocked();
  return g_inCount;
}

unsigned GetMidiOutDeviceCount() {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  ReadCountsLocked();
  return g_outCount;
}

CString GetMidiInDeviceName(unsigned index) { return CString(Backend()->GetInputName(index)); }
CString GetMidiOutDeviceName(unsigned index) { return CString(Backend()->GetOutputName(index)); }

bool OpenMidiInDevice(IMIDIInReceiver* receiver, unsigned index) {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  ReadCountsLocked();
  if (index >= kMidiDeviceSlots || index >= g_inCount) return false;
  // A reference to the table entry, so that creating or deleting the device also updates the slot.
  CMIDIInDevice*& slot = g_inSlots[index];
  if (!slot) slot = new CMIDIInDevice();
  try {
    // The receiver is set before recording starts, so the first message already has somewhere to
    // go.
    slot->SetReceiver(receiver);
    slot->Open(index);
    slot->StartRecording();
    return true;
  } catch (const std::exception&) {
    // Input slots are reached only under g_slotMutex, so a device that failed to open can be
    // deleted at once, unlike an output.
    delete slot;
    slot = nullptr;
    return false;
  }
}

bool OpenMidiOutDevice(unsigned index) {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  ReadCountsLocked();
  if (index >= kMidiDeviceSlots || index >= g_outCount) return false;
  CMIDIOutDevice* device = g_outSlots[index].load();
  if (!device) {
    device = new CMIDIOutDevice();
    g_outSlots[index].store(device);
  }
  try {
    device->Open(index);
    return true;
  } catch (const std::exception&) {
    // The object stays in its slot, closed: a send on the audio side may be reading
    // the slot at this moment. A closed device sends nothing.
    return false;
  }
}

bool SendMidiOut(unsigned index, const CMidiMessage& message) {
  if (index >= kMidiDeviceSlots) return false;
  CMIDIOutDevice* device = g_outSlots[index].load();
  if (!device || device->GetState() != CMIDIOutDevice::STATE_OPEN) return false;
  try {
    device->Send(message);
    return true;
  } catch (const CMIDIOutException& e) {
    AfxMessageBox(e.what(), MB_OK);
    return false;
  }
}

// Takes the receiver off its devices but leaves them open; what they receive afterwards is
// dropped.
void RemoveMidiInReceiver(IMIDIInReceiver* receiver) {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  for (CMIDIInDevice* device : g_inSlots)
    if (device && device->GetReceiver() == receiver) device->SetReceiver(nullptr);
}

void FreeMidiInDevices() {
  ClearMidiDeviceNameLists();
  std::lock_guard<std::mutex> lock(g_slotMutex);
  for (CMIDIInDevice*& device : g_inSlots) {
    // Deleting closes the port and therefore waits for a delivery that is still running.
    delete device;
    device = nullptr;
  }
}

void FreeMidiOutDevices() {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  for (auto& slot : g_outSlots) delete slot.exchange(nullptr);
}

bool HasMidiInDevice(unsigned index) {
  std::lock_guard<std::mutex> lock(g_slotMutex);
  return index < kMidiDeviceSlots && g_inSlots[index];
}

bool HasMidiOutDevice(unsigned index) {
  if (index >= kMidiDeviceSlots) return false;
  CMIDIOutDevice* device = g_outSlots[index].load();
  // A closed object may remain in its slot after a failed open, so a filled slot alone does not
  // count as a device.
  return device && device->GetState() == CMIDIOutDevice::STATE_OPEN;
}

void InstallMidiDevices() {
  // Static, so the pointer handed over stays valid after the return, and repeated calls install
  // the same object.
  static CMidiDevicesHost host;
  SetMidiDeviceHost(&host);
}

void SetMidiDeviceBackend(qm::IMidiBackend* backend) {
  // The devices hold ports opened by the old back end, so they go before it is replaced.
  FreeMidiInDevices();
  FreeMidiOutDevices();
  qm::SetMidiBackend(backend);
  std::lock_guard<std::mutex> lock(g_slotMutex);
  // Forces the counts to be read anew, even when the same back end is set again.
  g_countsOf = nullptr;
}
