/*
 * Gives each MIDI input and output entry at most one owner and carries messages between devices,
 * the computer keyboard, the plug-in host and the engine. The constructor fills both tables with
 * names; claim and release calls then set an entry's owner and tell the registered listeners.
 * Input from a device or the keyboard reaches its owner under m_deliveryMutex, which also guards
 * changes of input owners. Host MIDI takes another way, through the component created for the MIDI
 * input pin.
 */
#include "engine/root/CMidiDeviceTables.h"

#include "base/RunMode.h"
#include "engine/CInst.h"
#include "engine/ComponentFactory.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/AudioThreadScope.h"
#include "engine/root/CPresetState.h"
#include "engine/root/CSynth.h"

namespace {

constexpr int kPluginMidiInTypeId = 6;
constexpr int kPluginMidiOutTypeId = 331;

// keyNumber is both the offset above note 48 and the index into m_keyDown, so it must stay within
// that array.
struct PcKey {
  int virtualKey;
  int scanCode;
  int keyNumber;
};
constexpr PcKey kPcKeys[] = {
#define PC_KEY(vk, scan, key) {vk, scan, key},
#include "engine/root/data/pc_keyboard.def"
#undef PC_KEY
};

// Every entry from first up to the count takes a device name (device 0, 1, ...).
template <class Entry, class NameFn>
int FillEntries(Entry* entries, int first, unsigned deviceCount, NameFn name) {
  // The entries before first are added to the device count and the sum is capped at the table
  // size. With first 1 and 3 devices the count is 4, and entries 1 to 3 take devices 0 to 2.
  const int count = (int)std::min<unsigned>(deviceCount + (unsigned)first, CMidiDeviceTables::kEntries);
  for (int i = first; i < count; ++i) {
    entries[i].name = name((unsigned)(i - first));
    // A device without a name keeps its entry, so later indices still match their device numbers,
    // but it cannot be claimed.
    entries[i].available = !entries[i].name.IsEmpty();
  }
  return count;
}

// Unavailable entries keep their place in the list, so a position in it is the index that the
// claim calls take.
template <class Entry>
void FillNames(const Entry* entries, int count, std::vector<CString>& names) {
  names.clear();
  for (int i = 0; i < count; ++i) names.push_back(entries[i].available ? entries[i].name : CString("<not available>"));
}

}  // namespace

void IMidiInputListener::RegisterMidiIn() {
  if (m_midiEngine) m_midiEngine->GetMidiDevices().AddMidiInputListener(this);
}
void IMidiInputListener::UnregisterMidiIn() {
  if (m_midiEngine) m_midiEngine->GetMidiDevices().RemoveMidiInputListener(this);
}
void IMidiOutputListener::RegisterMidiOut() {
  if (m_midiEngine) m_midiEngine->GetMidiDevices().AddMidiOutputListener(this);
}
void IMidiOutputListener::UnregisterMidiOut() {
  if (m_midiEngine) m_midiEngine->GetMidiDevices().RemoveMidiOutputListener(this);
}

CMidiDeviceTables::CMidiDeviceTables(CSynth* engine) : m_engine(engine) {
  const int mode = GetRunMode();
  // In the two plug-in modes device 0 sits in entry 0; in the other modes it sits in entry 1.
  m_firstDevice = (mode == RUNMODE_VST2 || mode == RUNMODE_VST3) ? 0 : 1;
  if (HasPcKeyboard()) {
    m_in[0].name = "PC Keyboard";
    m_in[0].available = true;
  }
  IMidiDeviceHost* host = GetMidiDeviceHost();
  // Without a device host both counts are 0, so the name callbacks below do not run and the null
  // host is not used.
  const unsigned inDevices = host ? host->GetMidiInDeviceCount() : 0;
  const unsigned outDevices = host ? host->GetMidiOutDeviceCount() : 0;
  m_inCount = FillEntries(m_in, m_firstDevice, inDevices, [&](unsigned i) { return host->GetMidiInDeviceName(i); });
  m_outCount = FillEntries(m_out, 0, outDevices, [&](unsigned i) { return host->GetMidiOutDeviceName(i); });
}

CMidiDeviceTables::~CMidiDeviceTables() { DetachFromDevices(); }

void CMidiDeviceTables::DetachFromDevices() {
  // The flag makes a second call do nothing, so an explicit detach may come before the
  // destructor's own.
  if (m_detached) return;
  m_detached = true;
  if (IMidiDeviceHost* host = GetMidiDeviceHost()) host->RemoveMidiInReceiver(this);
}

// ---- inputs ----

bool CMidiDeviceTables::ClaimMidiIn(int index, IMidiInputListener* owner) {
  if (index < 0 || index >= m_inCount) return false;
  IMidiInputListener* current = m_in[index].owner.load();
  // A repeated claim by the holder succeeds without opening the device again or telling the
  // listeners.
  if (current == owner) return true;
  if (current || !m_in[index].available) return false;
  if (!(HasPcKeyboard() && index == 0)) {
    // Opened outside the delivery lock: the device layer takes its own lock, which
    // a delivering device holds while it waits for ours.
    IMidiDeviceHost* host = GetMidiDeviceHost();
    if (!host || !host->OpenMidiInDevice(this, (unsigned)(index - m_firstDevice))) return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_deliveryMutex);
    m_in[index].owner.store(owner);
  }
  // Told after the mutex is released: it is not recursive, and a listener may claim or release an
  // input in its callback.
  NotifyMidiInChanged();
  return true;
}

bool CMidiDeviceTables::ReleaseMidiIn(int index, IMidiInputListener* owner) {
  if (index < 0 || index >= m_inCount || m_in[index].owner.load() != owner) return false;
  {
    // Waits for a delivery in progress. Once the owner is cleared, later messages for this entry
    // find no owner and are dropped; the device itself is not closed here.
    std::lock_guard<std::mutex> lock(m_deliveryMutex);
    m_in[index].owner.store(nullptr);
  }
  NotifyMidiInChanged();
  return true;
}

bool CMidiDeviceTables::ReleaseAllMidiIn(IMidiInputListener* owner) {
  bool any = false;
  {
    std::lock_guard<std::mutex> lock(m_deliveryMutex);
    for (int i = 0; i < kEntries; ++i)
      if (m_in[i].owner.load() == owner) {
        m_in[i].owner.store(nullptr);
        any = true;
      }
  }
  // One notification covers all the entries freed, and a call that frees none tells nobody.
  if (any) NotifyMidiInChanged();
  return any;
}

bool CMidiDeviceTables::IsMidiInFree(int index) const {
  return index >= 0 && index < m_inCount && !m_in[index].owner.load() && m_in[index].available;
}

void CMidiDeviceTables::GetMidiInNames(std::vector<CString>& names) const { FillNames(m_in, m_inCount, names); }

void CMidiDeviceTables::NotifyMidiInChanged() {
  auto listeners = m_inListeners.Get();
  for (IMidiInputListener* l : *listeners) l->OnMidiInDevicesChanged();
}

// ---- outputs ----

bool CMidiDeviceTables::ClaimMidiOut(int index, IMidiOutputListener* owner) {
  if (index < 0 || index >= m_outCount) return false;
  IMidiOutputListener* current = m_out[index].owner.load();
  if (current == owner) return true;
  if (current || !m_out[index].available) return false;
  IMidiDeviceHost* host = GetMidiDeviceHost();
  if (!host || !host->OpenMidiOutDevice((unsigned)index)) return false;
  // No m_deliveryMutex here: SendMidiOut goes to the device by index and does not call the owner.
  m_out[index].owner.store(owner);
  NotifyMidiOutChanged();
  return true;
}

bool CMidiDeviceTables::ReleaseMidiOut(int index, IMidiOutputListener* owner) {
  if (index < 0 || index >= m_outCount || m_out[index].owner.load() != owner) return false;
  m_out[index].owner.store(nullptr);
  NotifyMidiOutChanged();
  return true;
}

bool CMidiDeviceTables::ReleaseAllMidiOut(IMidiOutputListener* owner) {
  bool any = false;
  for (int i = 0; i < kEntries; ++i)
    if (m_out[i].owner.load() == owner) {
      m_out[i].owner.store(nullptr);
      any = true;
    }
  if (any) NotifyMidiOutChanged();
  return any;
}

bool CMidiDeviceTables::IsMidiOutFree(int index) const {
  return index >= 0 && index < m_outCount && !m_out[index].owner.load() && m_out[index].available;
}

void CMidiDeviceTables::GetMidiOutNames(std::vector<CString>& names) const { FillNames(m_out, m_outCount, names); }

void CMidiDeviceTables::NotifyMidiOutChanged() {
  auto listeners = m_outListeners.Get();
  for (IMidiOutputListener* l : *listeners) l->OnMidiOutDevicesChanged();
}

bool CMidiDeviceTables::SendMidiOut(int index, const CMidiMessage& message) {
  if (index < 0 || index >= m_outCount) return false;
  // Ownership is not checked, and the result tells only that the index is in range, not that the
  // message went out.
  if (IMidiDeviceHost* host = GetMidiDeviceHost()) host->SendMidiOut((unsigned)index, message);
  return true;
}

void CMidiDeviceTables::ReopenMidiDevices() {
  IMidiDeviceHost* host = GetMidiDeviceHost();
  // Starts at the first real device. An owner whose device does not open again, or any owner when
  // there is no host, is told of the loss; the entry keeps its owner here, and MidiInLost runs
  // without the delivery mutex.
  for (int i = m_firstDevice; i < m_inCount; ++i) {
    IMidiInputListener* owner = m_in[i].owner.load();
    if (owner && !(host && host->OpenMidiInDevice(this, (unsigned)(i - m_firstDevice)))) owner->MidiInLost(i);
  }
  for (int i = 0; i < m_outCount; ++i) {
    IMidiOutputListener* owner = m_out[i].owner.load();
    if (owner && !(host && host->OpenMidiOutDevice((unsigned)i))) owner->MidiOutLost(i);
  }
}

// ---- deliveries ----

void CMidiDeviceTables::AllSoundOffOn120(const CMidiMessage& message) {
  // Controller 120 is All Sound Off in the MIDI standard. The length is tested first, so the data
  // byte is read only when there is one.
  if (message.GetLength() >= 2 && message.GetStatus() == 0xB0 && message.GetData1() == 120) m_engine->AllSoundOff();
}

void CMidiDeviceTables::DeliverToInputOwner(int index, const CMidiMessage& message) {
  // Held while the owner handles the message, so a release on another thread waits until it
  // returns. The owner must not claim or release an input from DeliverMidiIn, as that would lock
  // the same mutex twice.
  std::lock_guard<std::mutex> lock(m_deliveryMutex);
  if (IMidiInputListener* owner = m_in[index].owner.load()) owner->DeliverMidiIn(message);
}

void CMidiDeviceTables::ReceiveMidi(unsigned deviceId, const CMidiMessage& message) {
  // The reverse of the shift made on opening: with devices starting at entry 1, device 2 belongs
  // to entry 3.
  const unsigned index = deviceId + (unsigned)m_firstDevice;
  if (index >= (unsigned)m_inCount) return;
  // Outside changes, like host values: drawing components limit their redraws.
  CHostValueScope external;
  // Comes before the delivery and works even when the entry has no owner.
  AllSoundOffOn120(message);
  DeliverToInputOwner((int)index, message);
}

// ---- computer keyboard ----

bool CMidiDeviceTables::IsPcKeyboardMidiOn() const { return HasPcKeyboard() && m_in[0].owner.load(); }

namespace {

// Searches the whole table without stopping early, so the last entry wins if a virtual key is
// listed twice.
const PcKey* FindPcKey(int virtualKey) {
  const PcKey* key = nullptr;
  for (const PcKey& k : kPcKeys)
    if (k.virtualKey == virtualKey) key = &k;
  return key;
}

}  // namespace

bool CMidiDeviceTables::IsPcKeyboardNote(int virtualKey) { return FindPcKey(virtualKey) != nullptr; }

// True only when the key event became a message; false when entry 0 has no owner, the key is not
// in the table or its state does not change.
bool CMidiDeviceTables::PcKeyboardToMidi(int virtualKey, bool down) {
  if (!IsPcKeyboardMidiOn()) return false;
  const PcKey* key = FindPcKey(virtualKey);
  if (!key) return false;
  if ((m_keyDown[key->keyNumber] != 0) == down) return false;  // auto-repeat gives nothing
  // Key number 12 gives note 60. Press and release both carry velocity 127.
  DeliverToInputOwner(0, CMidiMessage::FromShortMessage(down ? 0x90 : 0x80, 48 + key->keyNumber, 127));
  m_keyDown[key->keyNumber] = down ? 1 : 0;
  return true;
}

// ---- host MIDI ----

void CMidiDeviceTables::ReceiveHostMidi(const CMidiMessage& message) {
  // The host hands its MIDI in on its audio thread.
  const qm::engine::CAudioThreadScope audio;
  // Outside changes, like host values: drawing components limit their redraws.
  CHostValueScope external;
  AllSoundOffOn120(message);
  // Read from an atomic rather than under m_deliveryMutex, so the audio thread does not wait here
  // for a claim or release.
  if (IPluginMidiInput* input = m_vstMidiInFace.load()) input->OnHostMidi(message);
}

void CMidiDeviceTables::SendMidiToHost(const CMidiMessage& message) {
  m_engine->SendMidiToHost(message);
}

namespace {

// Returns null when there is no root module or the component cannot be created.
CInst* CreatePinComponent(CSynth* engine, int typeId, const CString& name) {
  CInstCustom* root = engine->GetRootModule();
  if (!root) return nullptr;
  const float position[2] = {1.0f, 10.0f};
  CInst* inst = CreateComponent((unsigned)typeId, root, position);
  if (!inst) return nullptr;
  inst->SetLabel(name);
  root->GetContents()->AddComponent(inst);
  return inst;
}

}  // namespace

void CMidiDeviceTables::CreateMidiInPin(CConnectorIn* modulePin, const CString& name) {
  // Only the first successful call creates the component; later calls link further module pins to
  // it and leave its label alone.
  if (!m_vstMidiIn.load()) {
    CInst* inst = CreatePinComponent(m_engine, kPluginMidiInTypeId, name);
    m_vstMidiIn.store(inst);
    // Cast once here, so ReceiveHostMidi needs no cast for each message. A null component gives a
    // null interface, and host MIDI then goes no further than the All Sound Off test.
    m_vstMidiInFace.store(dynamic_cast<IPluginMidiInput*>(inst));
  }
  if (CInst* inst = m_vstMidiIn.load(); inst && modulePin)
    m_engine->GetRootModule()->LinkPins(inst, 0, modulePin->GetOwner(), modulePin->GetIndex());
}

void CMidiDeviceTables::CreateMidiOutPin(CConnectorOut* modulePin, const CString& name) {
  // Created once, as for the input, but linked the other way: from the module's pin into pin 0 of
  // the component.
  if (!m_vstMidiOut.load()) m_vstMidiOut.store(CreatePinComponent(m_engine, kPluginMidiOutTypeId, name));
  if (CInst* inst = m_vstMidiOut.load(); inst && modulePin)
    m_engine->GetRootModule()->LinkPins(modulePin->GetOwner(), modulePin->GetIndex(), inst, 0);
}

CString CMidiDeviceTables::GetMidiInBusName() const {
  CInst* inst = m_vstMidiIn.load();
  CString label = inst ? inst->GetLabel() : CString();
  // Trimmed first, so a label of blanks alone also falls back to the default name.
  label.Trim();
  return label.IsEmpty() ? CString("MidiIn") : label;
}

CString CMidiDeviceTables::GetMidiOutBusName() const {
  CInst* inst = m_vstMidiOut.load();
  CString label = inst ? inst->GetLabel() : CString();
  label.Trim();
  return label.IsEmpty() ? CString("MidiOut") : label;
}

void CMidiDeviceTables::ClearMidiVstInput(CInst* component) {
  CInst* expected = component;
  // Clears the pointers only if this component is the registered one, so another component going
  // away leaves the pin in use.
  if (component && m_vstMidiIn.compare_exchange_strong(expected, nullptr)) m_vstMidiInFace.store(nullptr);
}

void CMidiDeviceTables::ClearMidiVstOutput(CInst* component) {
  CInst* expected = component;
  if (component) m_vstMidiOut.compare_exchange_strong(expected, nullptr);
}
