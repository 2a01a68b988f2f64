/*
 * Reports the audio devices and channels of an engine and passes choices on to the selector
 * components that own them. One static AudioLists, shared by the engines, holds the names; the
 * rebuild functions refill it from the host connections of the engine they are given. The list
 * components rebuild on a notice and then trigger their outputs, so readers pull fresh data.
 * Choosing a device looks up a selector through the host pins and toggles an option there. The
 * combined list puts DirectSound outputs before ASIO drivers.
 */
#include "stream/audio/AudioDeviceInfo.h"

#include "base/RunMode.h"
#include "components/green/CInstOptionSelector.h"
#include "engine/host/AudioPins.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "stream/audio/AsioHost.h"
#include "stream/audio/DirectSoundHost.h"

namespace {

struct AudioLists {
  std::vector<CString> combined;
  bool hadDirectSoundOut = false, hadAsio = false;
  int directSoundCount = 0;
  std::vector<CString> directSoundIn;
  bool hadDirectSoundIn = false;
  std::vector<CString> inputNames, outputNames;
};

// Built on the first call. Components keep references to its vectors, so these may be refilled,
// but the object has to stay where it is.
AudioLists& Lists() {
  static AudioLists lists;
  return lists;
}

// Casts across from a host interface to the selector side of the same object. A null pin and an
// object that is no selector both give null.
template <class Face>
CInstOptionSelector* SelectorOf(Face* face) {
  return dynamic_cast<CInstOptionSelector*>(face);
}

CInstOptionSelector* AsioInputSelector(CSynth* e) { return SelectorOf(e->GetHostConnections().m_asioInput); }
CInstOptionSelector* AsioOutputSelector(CSynth* e) { return SelectorOf(e->GetHostConnections().m_asioOutput); }
CInstOptionSelector* DsOutputSelector(CSynth* e) { return SelectorOf(e->GetHostConnections().m_directSoundOutput); }
CInstOptionSelector* DsInputSelector(CSynth* e) { return SelectorOf(e->GetHostConnections().m_directSoundInput); }

int SelectionOf(CInstOptionSelector* s) { return s ? s->GetSelectedIndex() : -1; }

// The name of a device-table index among the listed devices; empty when missing.
bool NameOfDevice(bool output, int device, CString& name) {
  std::vector<CString> names;
  std::vector<int> indices;
  if (output)
    GetDirectSoundOutputDevices(names, indices);
  else
    GetDirectSoundInputDevices(names, indices);
  // Device indices need not match list positions. With indices {0, 2}, device 2 yields names[1],
  // while device 1 yields false and leaves name as it was.
  for (size_t i = 0; i < indices.size(); ++i)
    if (indices[i] == device) {
      name = names[i];
      return true;
    }
  return false;
}

void RedrawWindow(CSynth* engine) {
  if (GetRunMode() != RUNMODE_PROGRAM) engine->InvalidateInst(nullptr, nullptr, 1);
}

}  // namespace

// Enumerates again only when the presence of a DirectSound output or an ASIO component differs
// from what the last call saw, whichever engine made it. The returned reference is to the shared
// list, which the next rebuild may change.
const std::vector<CString>& RebuildAudioDeviceList(CSynth* engine) {
  AudioLists& l = Lists();
  const bool d = engine->GetHostConnections().m_directSoundOutput != nullptr;
  const bool a = engine->GetHostConnections().m_asioInput || engine->GetHostConnections().m_asioOutput;
  if (d != l.hadDirectSoundOut || a != l.hadAsio) {
    l.hadDirectSoundOut = d;
    l.hadAsio = a;
    l.combined.clear();
    l.directSoundCount = 0;
    if (d) {
      std::vector<int> indices;
      GetDirectSoundOutputDevices(l.combined, indices);
      // Taken before the driver names join the list, because this count is the border that
      // SelectAudioDevice and GetSelectedAudioDevice use between the two kinds.
      l.directSoundCount = (int)l.combined.size();
    }
    if (a) AsioGetDriverNames(l.combined);
  }
  return l.combined;
}

int GetAudioDeviceListDirectSoundCount() { return Lists().directSoundCount; }

const std::vector<CString>& RebuildDirectSoundInDeviceList(CSynth* engine) {
  AudioLists& l = Lists();
  const bool d = engine->GetHostConnections().m_directSoundInput != nullptr;
  if (d != l.hadDirectSoundIn) {
    l.hadDirectSoundIn = d;
    l.directSoundIn.clear();
    if (d) {
      std::vector<int> indices;
      GetDirectSoundInputDevices(l.directSoundIn, indices);
    }
  }
  return l.directSoundIn;
}

// DirectSound devices are tried first, and once one of them gives names the ASIO names are skipped
// for both directions. A DirectSound input chosen beside an ASIO output therefore leaves the
// output names empty.
void RebuildAudioChannelNames(CSynth* engine) {
  AudioLists& l = Lists();
  l.inputNames.clear();
  l.outputNames.clear();
  const CHostConnections& pins = engine->GetHostConnections();
  bool added = false;
  CString name;
  if (pins.m_directSoundOutput && pins.m_directSoundOutput->GetSelectedIndex() >= 0 &&
      NameOfDevice(true, pins.m_directSoundOutput->GetSelectedIndex(), name)) {
    l.outputNames.push_back(FormatString("%s - Left", name.GetString()));
    l.outputNames.push_back(FormatString("%s - Right", name.GetString()));
    added = true;
  }
  if (pins.m_directSoundInput && pins.m_directSoundInput->GetSelectedIndex() >= 0 &&
      NameOfDevice(false, pins.m_directSoundInput->GetSelectedIndex(), name)) {
    l.inputNames.push_back(FormatString("%s - Left", name.GetString()));
    l.inputNames.push_back(FormatString("%s - Right", name.GetString()));
    added = true;
  }
  if (added) return;
  if (pins.m_asioOutput && pins.m_asioOutput->GetSelectedIndex() >= 0)
    for (int i = 0; i < AsioGetOutputCount(); ++i) l.outputNames.push_back(AsioGetOutputName(i));
  if (pins.m_asioInput && pins.m_asioInput->GetSelectedIndex() >= 0)
    for (int i = 0; i < AsioGetInputCount(); ++i) l.inputNames.push_back(AsioGetInputName(i));
}

const std::vector<CString>& GetAudioInputChannelNames() { return Lists().inputNames; }
const std::vector<CString>& GetAudioOutputChannelNames() { return Lists().outputNames; }
// Assigns over the same object, so references held by components stay valid. The flags return to
// false, which makes the next rebuild for an engine with host components enumerate again.
void ResetAudioDeviceLists() { Lists() = AudioLists(); }

// ---- the base ----

CInstAudioInfoBase::CInstAudioInfoBase(int typeId, CInstCustom* parent, const float* position, bool initAfterLoad)
    : CInst((uint16_t)typeId, parent, position), IAudioDeviceListener(m_engine) {
  // CInst is the first base class, so it is constructed before the listener base that is handed
  // m_engine.
  if (m_engine) Register();
  RegisterWithParent();
  if (initAfterLoad) AddToInitAfterLoad();
}

CInstAudioInfoBase::~CInstAudioInfoBase() {
  if (m_engine) Unregister();
}

void CInstAudioInfoBase::Attach(CInst* context) {
  CInst::Attach(context);
  if (m_engine) Register();
}

void CInstAudioInfoBase::Detach(CInst* context) {
  CInst::Detach(context);
  if (m_engine) Unregister();
}

void CInstAudioInfoBase::NotifyOutput(int out) {
  if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(NextStamp());
}

void CInstAudioInfoBase::NotifyBothOutputs() {
  NotifyOutput(0);
  NotifyOutput(1);
}

// ---- device lists ----

CInstAudioDeviceList::CInstAudioDeviceList(int typeId, CInstCustom* parent, const float* position, Rebuild rebuild,
                                           const std::vector<CString>& list)
    : CInstAudioInfoBase(typeId, parent, position, true), m_rebuild(rebuild), m_list(list) {
  // The result is ignored because m_rebuild refills the very vector m_list refers to; a subclass
  // has to pass a function and a list that belong together.
  if (m_engine && m_list.empty()) m_rebuild(m_engine);
}

void CInstAudioDeviceList::Initialise() { NotifyBothOutputs(); }

int CInstAudioDeviceList::R2L_GetInt(int, int) {
  if (m_engine) m_rebuild(m_engine);
  return (int)m_list.size();
}

StringArrayRef CInstAudioDeviceList::R2L_GetStringArray(int, int out) {
  // Lends the names as they stand. The constructor, a read of the count and the device-list notice
  // are what refresh them.
  return out == 1 ? LendArray(m_list) : StringArrayRef();
}

void CInstAudioDeviceList::OnAudioDeviceListChanged() {
  if (m_engine) m_rebuild(m_engine);
  NotifyBothOutputs();
}

CInstAudioDevices::CInstAudioDevices(int typeId, CInstCustom* parent, const float* position)
    : CInstAudioDeviceList(typeId, parent, position, &RebuildAudioDeviceList, Lists().combined) {}

CInstDirectSoundInDevices::CInstDirectSoundInDevices(int typeId, CInstCustom* parent, const float* position)
    : CInstAudioDeviceList(typeId, parent, position, &RebuildDirectSoundInDeviceList, Lists().directSoundIn) {}

// ---- channel names ----

CInstAudioInOuts::CInstAudioInOuts(int typeId, CInstCustom* parent, const float* position)
    : CInstAudioInfoBase(typeId, parent, position, true) {
  if (m_engine && (Lists().inputNames.empty() || Lists().outputNames.empty())) RebuildAudioChannelNames(m_engine);
}

void CInstAudioInOuts::Initialise() { NotifyBothOutputs(); }

StringArrayRef CInstAudioInOuts::R2L_GetStringArray(int, int out) {
  if (out == 0) return LendArray(Lists().inputNames);
  if (out == 1) return LendArray(Lists().outputNames);
  return StringArrayRef();
}

void CInstAudioInOuts::OnAudioDriverChanged() {
  if (m_engine) RebuildAudioChannelNames(m_engine);
  NotifyBothOutputs();
}

// ---- selection by index ----

CInstAudioIndexSelect::CInstAudioIndexSelect(int typeId, CInstCustom* parent, const float* position)
    : CInstAudioInfoBase(typeId, parent, position, true) {}

void CInstAudioIndexSelect::Initialise() {
  // Without a link the loaded selection is kept; Apply would otherwise act on whatever the
  // unlinked pin reads.
  if (CConnectorIn* pin = GetInput(0); pin && pin->GetLinkCount() > 0) Apply(NextStamp());
}

void CInstAudioIndexSelect::L2R_TriggerId(int stamp, int) { Apply(stamp); }

void CInstAudioIndexSelect::Apply(int stamp) {
  if (!m_engine) return;
  CConnectorIn* pin = GetInput(0);
  Pick(pin ? pin->R2L_GetInt(stamp) : -1);
  RedrawWindow(m_engine);
}

CInstAudioSelect::CInstAudioSelect(int typeId, CInstCustom* parent, const float* position)
    : CInstAudioIndexSelect(typeId, parent, position) {}

// Rebuilds first so that the border between the kinds fits this engine. With 3 DirectSound outputs
// and 2 drivers, index 2 toggles DirectSound option 2 and index 4 toggles driver option 4 - 3 = 1.
void SelectAudioDevice(CSynth* engine, int index) {
  RebuildAudioDeviceList(engine);
  const int dsCount = Lists().directSoundCount;
  if (index < 0) {
    // Toggling the selected option lets it go, so selectors with nothing selected are passed over.
    for (CInstOptionSelector* s : {AsioInputSelector(engine), AsioOutputSelector(engine), DsOutputSelector(engine)})
      if (s && s->GetSelectedIndex() >= 0) s->ToggleOption(s->GetSelectedIndex());
  } else if (index < dsCount) {
    if (CInstOptionSelector* s = DsOutputSelector(engine)) s->ToggleOption(index);
  } else {
    CInstOptionSelector* s = AsioInputSelector(engine);
    if (!s) s = AsioOutputSelector(engine);
    if (s) s->ToggleOption(index - dsCount);
  }
}

// The reverse of SelectAudioDevice, where a DirectSound choice wins over a driver. It does not
// rebuild: the offset is the count from the last rebuild, so driver 1 after 3 DirectSound outputs
// gives 4.
int GetSelectedAudioDevice(CSynth* engine) {
  if (!engine) return -1;
  if (CInstOptionSelector* ds = DsOutputSelector(engine); ds && ds->GetSelectedIndex() >= 0) return ds->GetSelectedIndex();
  CInstOptionSelector* asio = AsioInputSelector(engine);
  if (!asio) asio = AsioOutputSelector(engine);
  const int selection = SelectionOf(asio);
  return selection == -1 ? -1 : selection + Lists().directSoundCount;
}

void CInstAudioSelect::Pick(int index) { SelectAudioDevice(m_engine, index); }

int CInstAudioSelect::R2L_GetInt(int, int) { return GetSelectedAudioDevice(m_engine); }

CInstDirectSoundInSelect::CInstDirectSoundInSelect(int typeId, CInstCustom* parent, const float* position)
    : CInstAudioIndexSelect(typeId, parent, position) {}

void CInstDirectSoundInSelect::Pick(int index) {
  RebuildDirectSoundInDeviceList(m_engine);
  CInstOptionSelector* s = DsInputSelector(m_engine);
  if (s) {
    if (index < 0) {
      if (s->GetSelectedIndex() >= 0) s->ToggleOption(s->GetSelectedIndex());
    } else {
      s->ToggleOption(index);
    }
  }
}

int CInstDirectSoundInSelect::R2L_GetInt(int, int) {
  return m_engine ? SelectionOf(DsInputSelector(m_engine)) : -1;
}

// ---- control panel ----

CInstASIOPanel::CInstASIOPanel(int typeId, CInstCustom* parent, const float* position)
    : CInstAudioInfoBase(typeId, parent, position, false) {}

void CInstASIOPanel::L2R_TriggerId(int, int) {
  // A trigger is ignored while no driver is selected, by the same test that the flag output
  // reports.
  if (m_engine && m_engine->IsAsioDriverSelected()) AsioShowControlPanel();
}

bool CInstASIOPanel::R2L_GetBoolean(int, int) { return m_engine && m_engine->IsAsioDriverSelected(); }
