// CInstMidiVstInput, CInstMidiVstOutput, CInstMidiInputSelector,
// CInstMidiOutputSelector, CInstMidiInSelect, CInstMidiOutSelect,
// CInstMidiInDevices, CInstMidiOutDevices.
#include "components/media/midi/MidiComponents.h"

#include <mutex>
#include <new>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CMidiDeviceTables.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "platform/archive.h"

// The nothrow form turns a failed allocation into a null result, so whoever calls Create has to be
// ready for no component. The macro is undefined again right after its eight uses.
#define QM_DEFINE_MIDI_FACTORY(cls)                                            \
  CInst* cls::Create(int typeId, CInstCustom* parent, const float* position) { \
    return new (std::nothrow) cls(typeId, parent, position);                   \
  }
QM_DEFINE_MIDI_FACTORY(CInstMidiVstInput)
QM_DEFINE_MIDI_FACTORY(CInstMidiVstOutput)
QM_DEFINE_MIDI_FACTORY(CInstMidiInputSelector)
QM_DEFINE_MIDI_FACTORY(CInstMidiOutputSelector)
QM_DEFINE_MIDI_FACTORY(CInstMidiInSelect)
QM_DEFINE_MIDI_FACTORY(CInstMidiOutSelect)
QM_DEFINE_MIDI_FACTORY(CInstMidiInDevices)
QM_DEFINE_MIDI_FACTORY(CInstMidiOutDevices)
#undef QM_DEFINE_MIDI_FACTORY

namespace {

// A copy of the message for an output, due now on the scheduler's clock. Device
// input runs on the device's thread and host input on the audio thread: both only
// queue the event, and the engine sends it when it fires.
void PostMidiToOutput(CInst* component, int out, const CMidiMessage& message) {
  CSynth* engine = component->GetEngine();
  CConnectorOut* pin = component->GetOutput(out);
  // Without an engine or an output pin the message is dropped, and no event has been allocated
  // yet.
  if (!engine || !pin) return;
  auto* event = new CTimedEventMIDI(nullptr);
  if (!event) return;
  event->m_message = message;
  event->m_dueTime = engine->GetSchedulerTime();
  event->m_targetConnector = pin;
  engine->ScheduleEvent(event);
}

// Takes a fresh stamp for each call, so two notifications in a row count as two separate triggers.
// A missing output is skipped.
void Notify(CInst* component, int out) {
  if (CConnectorOut* pin = component->GetOutput(out)) pin->L2R_TriggerId(component->NextStamp());
}

// The result is null only for a null engine. The kind functions below test the engine first and
// may therefore use the result unchecked.
CMidiDeviceTables* Tables(CSynth* engine) { return engine ? &engine->GetMidiDevices() : nullptr; }

std::mutex g_namesMutex;
std::vector<CString> g_inNames;
std::vector<CString> g_outNames;

}  // namespace

// Empties the lists without refilling them; the next GetNames call that has an engine reads the
// names again.
void ClearMidiDeviceNameLists() {
  std::lock_guard<std::mutex> lock(g_namesMutex);
  g_inNames.clear();
  g_outNames.clear();
}

// ---- kinds ----

bool MidiInKind::Claim(CSynth* e, int i, Listener* l) { return e && Tables(e)->ClaimMidiIn(i, l); }
bool MidiInKind::Release(CSynth* e, int i, Listener* l) { return e && Tables(e)->ReleaseMidiIn(i, l); }
bool MidiInKind::ReleaseAll(CSynth* e, Listener* l) { return e && Tables(e)->ReleaseAllMidiIn(l); }
bool MidiInKind::IsFree(CSynth* e, int i) { return e && Tables(e)->IsMidiInFree(i); }
// Without an engine the count is 0, which puts every index out of range for SelectIndex and leaves
// a device list with no flags.
int MidiInKind::GetCount(CSynth* e) { return e ? Tables(e)->GetMidiInCount() : 0; }
// Asks the tables only while the list is empty, so names once read stay until
// ClearMidiDeviceNameLists. With a null engine the list is returned as it stands, possibly empty.
const std::vector<CString>& MidiInKind::GetNames(CSynth* e) {
  std::lock_guard<std::mutex> lock(g_namesMutex);
  if (g_inNames.empty() && e) Tables(e)->GetMidiInNames(g_inNames);
  return g_inNames;
}

bool MidiOutKind::Claim(CSynth* e, int i, Listener* l) { return e && Tables(e)->ClaimMidiOut(i, l); }
bool MidiOutKind::Release(CSynth* e, int i, Listener* l) { return e && Tables(e)->ReleaseMidiOut(i, l); }
bool MidiOutKind::ReleaseAll(CSynth* e, Listener* l) { return e && Tables(e)->ReleaseAllMidiOut(l); }
bool MidiOutKind::IsFree(CSynth* e, int i) { return e && Tables(e)->IsMidiOutFree(i); }
int MidiOutKind::GetCount(CSynth* e) { return e ? Tables(e)->GetMidiOutCount() : 0; }
const std::vector<CString>& MidiOutKind::GetNames(CSynth* e) {
  std::lock_guard<std::mutex> lock(g_namesMutex);
  if (g_outNames.empty() && e) Tables(e)->GetMidiOutNames(g_outNames);
  return g_outNames;
}

// ---- host MIDI ----

CInstMidiVstInput::CInstMidiVstInput(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInstMidiVstInput::~CInstMidiVstInput() {
  if (m_engine) m_engine->GetMidiDevices().ClearMidiVstInput(this);
}

void CInstMidiVstInput::OnHostMidi(const CMidiMessage& message) { PostMidiToOutput(this, 0, message); }

CInstMidiVstOutput::CInstMidiVstOutput(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInstMidiVstOutput::~CInstMidiVstOutput() {
  if (m_engine) m_engine->GetMidiDevices().ClearMidiVstOutput(this);
}

// Outgoing messages go to the tables within the call itself; only incoming ones take the detour
// through a timed event.
void CInstMidiVstOutput::L2R_Midi(int, const CMidiMessage& message, int) {
  if (m_engine) m_engine->GetMidiDevices().SendMidiToHost(message);
}

// ---- option-list selectors ----

CInstMidiInputSelector::CInstMidiInputSelector(int typeId, CInstCustom* parent, const float* position)
    : CInstOptionSelector(typeId, parent, position), IMidiInputListener(m_engine) {
  // Several devices can be selected together, each with a claim of its own.
  m_singleSelect = false;
  m_styleBase = 288;
  DeliverMidiInDirectly<CInstMidiInputSelector>();
  if (m_engine) m_engine->GetMidiDevices().GetMidiInNames(m_options);
  ReapplySelection();
  RegisterMidiIn();
}

// Leaves the listeners before giving up the claims, so that a change announced by the release does
// not reach an object that is being destroyed.
CInstMidiInputSelector::~CInstMidiInputSelector() {
  UnregisterMidiIn();
  MidiInKind::ReleaseAll(m_engine, this);
}

// The claim comes first and decides: if device 2 cannot be claimed, the base class is not called
// and the selection stays as it was.
void CInstMidiInputSelector::Select(int index, bool notify) {
  if (MidiInKind::Claim(m_engine, index, this)) CInstOptionSelector::Select(index, notify);
}

void CInstMidiInputSelector::Deselect(int index) {
  CInstOptionSelector::Deselect(index);
  MidiInKind::Release(m_engine, index, this);
}

// Without an engine IsFree is false, so every option then counts as unavailable.
bool CInstMidiInputSelector::IsOptionUnavailable(int index) { return !MidiInKind::IsFree(m_engine, index); }

// Detach gave up the claims without calling Deselect, so the selection is applied again here to
// get the devices back.
void CInstMidiInputSelector::Attach(CInst* context) {
  CInstOptionSelector::Attach(context);
  RegisterMidiIn();
  ReapplySelection();
}

void CInstMidiInputSelector::Detach(CInst* context) {
  CInstOptionSelector::Detach(context);
  UnregisterMidiIn();
  MidiInKind::ReleaseAll(m_engine, this);
}

void CInstMidiInputSelector::OnMidiIn(const CMidiMessage& message) { PostMidiToOutput(this, 0, message); }

// An option that is already selected is left alone. Otherwise the base method is called by its
// qualified name, because the override in this class would claim the device a second time. The
// false argument selects without notifying.
void CInstMidiInputSelector::SelectMidiIn(int index) {
  if (index >= 0 && IsSelected(index)) return;
  if (MidiInKind::IsFree(m_engine, index) && MidiInKind::Claim(m_engine, index, this))
    CInstOptionSelector::Select(index, false);
}

// Goes through this class's Deselect, which clears the option and also releases the claim. An
// index that is not selected is ignored.
void CInstMidiInputSelector::MidiInLost(int index) {
  if (index >= 0 && IsSelected(index)) Deselect(index);
}

CInstMidiOutputSelector::CInstMidiOutputSelector(int typeId, CInstCustom* parent, const float* position)
    : CInstOptionSelector(typeId, parent, position), IMidiOutputListener(m_engine) {
  m_singleSelect = false;
  m_styleBase = 298;
  if (m_engine) m_engine->GetMidiDevices().GetMidiOutNames(m_options);
  ReapplySelection();
  RegisterMidiOut();
}

CInstMidiOutputSelector::~CInstMidiOutputSelector() {
  UnregisterMidiOut();
  MidiOutKind::ReleaseAll(m_engine, this);
}

void CInstMidiOutputSelector::Select(int index, bool notify) {
  if (MidiOutKind::Claim(m_engine, index, this)) CInstOptionSelector::Select(index, notify);
}

// The option is cleared before the claim is released, so L2R_Midi stops addressing the device
// before it is given back.
void CInstMidiOutputSelector::Deselect(int index) {
  CInstOptionSelector::Deselect(index);
  MidiOutKind::Release(m_engine, index, this);
}

bool CInstMidiOutputSelector::IsOptionUnavailable(int index) { return !MidiOutKind::IsFree(m_engine, index); }

void CInstMidiOutputSelector::Attach(CInst* context) {
  CInstOptionSelector::Attach(context);
  RegisterMidiOut();
  ReapplySelection();
}

void CInstMidiOutputSelector::Detach(CInst* context) {
  CInstOptionSelector::Detach(context);
  UnregisterMidiOut();
  MidiOutKind::ReleaseAll(m_engine, this);
}

void CInstMidiOutputSelector::L2R_Midi(int, const CMidiMessage& message, int) {
  if (!m_engine) return;
  // The position of an option is also its device index: with the flags 1, 0, 1 the message goes to
  // devices 0 and 2.
  for (size_t i = 0; i < m_selectedFlags.size(); ++i)
    if (m_selectedFlags[i]) m_engine->GetMidiDevices().SendMidiOut((int)i, message);
}

// The same rules as for SelectMidiIn: nothing happens for a selected option, and a successful
// claim is followed by the base method alone.
void CInstMidiOutputSelector::SelectMidiOut(int index) {
  if (index >= 0 && IsSelected(index)) return;
  if (MidiOutKind::IsFree(m_engine, index) && MidiOutKind::Claim(m_engine, index, this))
    CInstOptionSelector::Select(index, false);
}

void CInstMidiOutputSelector::MidiOutLost(int index) {
  if (index >= 0 && IsSelected(index)) Deselect(index);
}

// ---- index selectors ----

template <class Kind>
TMidiIndexSelect<Kind>::TMidiIndexSelect(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), Kind::Listener(m_engine) {
  // Nothing is claimed at construction. The index stays -1 until SelectIndex succeeds, for
  // instance from Initialise.
  if (m_engine) {
    Kind::ReleaseAll(m_engine, this);
    Notify(this, Kind::kClaimedOutput);
  }
  Kind::Register(this);
}

template <class Kind>
TMidiIndexSelect<Kind>::~TMidiIndexSelect() {
  // For the input selector both steps have already run in the derived destructor, so here they
  // find nothing left to do.
  Kind::Unregister(this);
  Kind::ReleaseAll(m_engine, this);
}

template <class Kind>
void TMidiIndexSelect<Kind>::SelectIndex(int index) {
  // Releasing first means that no more than one device is held, and that the old one is gone even
  // when the new claim fails. Selecting the current index again releases and reclaims it.
  Kind::ReleaseAll(m_engine, this);
  const bool inRange = index >= 0 && index < Kind::GetCount(m_engine);
  if (inRange && Kind::Claim(m_engine, index, this)) {
    // The index is stored before the notification, since whoever is triggered may read it back at
    // once through R2L_GetInt.
    m_claimedIndex = index;
    Notify(this, Kind::kClaimedOutput);
    return;
  }
  m_claimedIndex = -1;
  Notify(this, Kind::kClaimedOutput);
  // The trigger output tells a refused device from no device. With three devices, index 1 held by
  // another owner gives -1 and a trigger, while index -1 or 3 gives -1 alone.
  if (inRange) Notify(this, Kind::kTriggerOutput);
}

template <class Kind>
void TMidiIndexSelect<Kind>::LoseIndex(int index) {
  // A false result means this selector gave nothing up, so its index and outputs stay untouched.
  if (!Kind::Release(m_engine, index, this)) return;
  m_claimedIndex = -1;
  Notify(this, Kind::kClaimedOutput);
  Notify(this, Kind::kTriggerOutput);
}

template <class Kind>
int TMidiIndexSelect<Kind>::ReadIndexInput() {
  CConnectorIn* pin = GetInput(Kind::kIndexInput);
  // An unlinked input reads as -1, which SelectIndex treats as a plain release.
  return pin && pin->GetLinkCount() > 0 ? pin->R2L_GetInt(NextStamp()) : -1;
}

template <class Kind>
void TMidiIndexSelect<Kind>::LoadData(CArchive& ar, int version) {
  // Files of these versions carry three values of an older form of this component.
  if (version >= 13 && version <= 146) {
    // The values are not used, but they have to be read so that the archive stands behind them for
    // whatever is loaded next.
    int32_t dropped = 0;
    for (int i = 0; i < 3; ++i) ar >> dropped;
  }
}

template <class Kind>
void TMidiIndexSelect<Kind>::Initialise() {
  // SaveData stores nothing, so the selection comes from the index input each time.
  SelectIndex(ReadIndexInput());
}

template <class Kind>
void TMidiIndexSelect<Kind>::Attach(CInst* context) {
  CInst::Attach(context);
  // Detach leaves m_claimedIndex as it was, and this claims the same device again. If it was taken
  // in the meantime, the index becomes -1 and the trigger output fires.
  SelectIndex(m_claimedIndex.load());
  Kind::Register(this);
}

template <class Kind>
void TMidiIndexSelect<Kind>::Detach(CInst* context) {
  CInst::Detach(context);
  Kind::Unregister(this);
  Kind::ReleaseAll(m_engine, this);
}

template <class Kind>
void TMidiIndexSelect<Kind>::L2R_TriggerId(int, int) {
  // The input number is ignored: any trigger reads the index again, and even an unchanged index
  // goes through release and claim.
  SelectIndex(ReadIndexInput());
}

template <class Kind>
int TMidiIndexSelect<Kind>::R2L_GetInt(int, int) {
  return m_claimedIndex.load();
}

// The template bodies exist only in this source file, so other units that use the two selectors
// link against these instantiations. A further kind would need its own line here.
template class TMidiIndexSelect<MidiInKind>;
template class TMidiIndexSelect<MidiOutKind>;

CInstMidiInSelect::CInstMidiInSelect(int typeId, CInstCustom* parent, const float* position)
    : TMidiIndexSelect(typeId, parent, position) {
  DeliverMidiInDirectly<CInstMidiInSelect>();
}

// Its devices go before anything of the object does: a delivery that is under way
// ends inside the release, while the object is still whole.
CInstMidiInSelect::~CInstMidiInSelect() {
  MidiInKind::Unregister(this);
  MidiInKind::ReleaseAll(m_engine, this);
}

void CInstMidiInSelect::OnMidiIn(const CMidiMessage& message) { PostMidiToOutput(this, 0, message); }

void CInstMidiOutSelect::L2R_Midi(int, const CMidiMessage& message, int) {
  // Read once, so that the test and the send use the same index even if the other thread changes
  // the claim in between.
  const int index = m_claimedIndex.load();
  if (m_engine && index >= 0) m_engine->GetMidiDevices().SendMidiOut(index, message);
}

// ---- device lists ----

template <class Kind>
TMidiDeviceList<Kind>::TMidiDeviceList(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), Kind::Listener(m_engine) {
  // Called for its side effect: it fills the shared name list, which R2L_GetStringArray cannot do
  // because it passes no engine.
  Kind::GetNames(m_engine);
  m_freeFlags.resize((size_t)Kind::GetCount(m_engine));
  for (size_t i = 0; i < m_freeFlags.size(); ++i) m_freeFlags[i] = Kind::IsFree(m_engine, (int)i) ? 1 : 0;
  // Registered last, so a device change finds the flags already filled.
  Kind::Register(this);
}

template <class Kind>
TMidiDeviceList<Kind>::~TMidiDeviceList() {
  Kind::Unregister(this);
}

template <class Kind>
void TMidiDeviceList<Kind>::Initialise() {
  // The three outputs share one stamp and so belong to the same pass, where separate Notify calls
  // would give each its own.
  const int stamp = NextStamp();
  for (int out = 0; out < 3; ++out)
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

template <class Kind>
void TMidiDeviceList<Kind>::Attach(CInst* context) {
  CInst::Attach(context);
  Kind::Register(this);
}

template <class Kind>
void TMidiDeviceList<Kind>::Detach(CInst* context) {
  CInst::Detach(context);
  Kind::Unregister(this);
}

template <class Kind>
void TMidiDeviceList<Kind>::RefreshFlags() {
  const size_t count = (size_t)Kind::GetCount(m_engine);
  // A different device count is a change in itself, even if the flags that remain are equal.
  bool changed = count != m_freeFlags.size();
  m_freeFlags.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const int flag = Kind::IsFree(m_engine, (int)i) ? 1 : 0;
    changed = changed || flag != m_freeFlags[i];
    m_freeFlags[i] = flag;
  }
  // Output 2 is triggered only for a real difference: flags 1, 1 that become 1, 0 trigger it once,
  // and a refresh that finds 1, 1 again stays silent.
  if (changed) Notify(this, 2);
}

template <class Kind>
int TMidiDeviceList<Kind>::R2L_GetInt(int, int) {
  return Kind::GetCount(m_engine);
}

template <class Kind>
StringArrayRef TMidiDeviceList<Kind>::R2L_GetStringArray(int, int) {
  // The null engine makes this a plain read: an empty list is handed out empty instead of being
  // filled during the request.
  return LendArray(Kind::GetNames(nullptr));
}

template <class Kind>
IntArrayRef TMidiDeviceList<Kind>::R2L_GetIntArray(int, int) {
  return LendArray(m_freeFlags);
}

template class TMidiDeviceList<MidiInKind>;
template class TMidiDeviceList<MidiOutKind>;
