// Components that join a schematic's MIDI links to the outside: the plug-in host's
// MIDI busses (CInstMidiVstInput 6, CInstMidiVstOutput 331), device selectors on an
// option list (CInstMidiInputSelector 144, CInstMidiOutputSelector 330), selectors
// driven by an index (CInstMidiInSelect 512, CInstMidiOutSelect 513) and the device
// lists (CInstMidiInDevices 514, CInstMidiOutDevices 515). Devices are claimed
// through the engine's MIDI tables; a claim lasts until release, detach or deletion.
#pragma once
#include <atomic>
#include <vector>

#include "components/green/CInstOptionSelector.h"
#include "engine/CInst.h"
#include "engine/root/MidiDeviceHost.h"

#define QM_MIDI_COMPONENT_FACTORY \
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

class CInstMidiVstInput : public CInst, public IPluginMidiInput {
 public:
  CInstMidiVstInput(int typeId, CInstCustom* parent, const float* position);
  ~CInstMidiVstInput() override;
  QM_MIDI_COMPONENT_FACTORY
  void OnHostMidi(const CMidiMessage& message) override;
};

class CInstMidiVstOutput : public CInst {
 public:
  CInstMidiVstOutput(int typeId, CInstCustom* parent, const float* position);
  ~CInstMidiVstOutput() override;
  QM_MIDI_COMPONENT_FACTORY
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
};

class CInstMidiInputSelector : public CInstOptionSelector, public IMidiInputListener {
 public:
  CInstMidiInputSelector(int typeId, CInstCustom* parent, const float* position);
  ~CInstMidiInputSelector() override;
  QM_MIDI_COMPONENT_FACTORY
  void Select(int index, bool notify) override;
  void Deselect(int index) override;
  bool IsOptionUnavailable(int index) override;
  CString GetEmptyText() override { return "<no devices>"; }
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void OnMidiIn(const CMidiMessage& message) override;
  void OnMidiInDevicesChanged() override { InvalidateBody(); }
  void SelectMidiIn(int index) override;
  void MidiInLost(int index) override;
};

class CInstMidiOutputSelector : public CInstOptionSelector, public IMidiOutputListener {
 public:
  CInstMidiOutputSelector(int typeId, CInstCustom* parent, const float* position);
  ~CInstMidiOutputSelector() override;
  QM_MIDI_COMPONENT_FACTORY
  void Select(int index, bool notify) override;
  void Deselect(int index) override;
  bool IsOptionUnavailable(int index) override;
  CString GetEmptyText() override { return "<no devices>"; }
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
  void OnMidiOutDevicesChanged() override { InvalidateBody(); }
  void SelectMidiOut(int index) override;
  void MidiOutLost(int index) override;
};

// What the index selectors and device lists do with inputs or with outputs.
struct MidiInKind {
  using Listener = IMidiInputListener;
  // The index selector's pins: the index input, the claimed-index and trigger outputs.
  static constexpr int kIndexInput = 0, kClaimedOutput = 1, kTriggerOutput = 2;
  static bool Claim(CSynth* engine, int index, Listener* owner);
  static bool Release(CSynth* engine, int index, Listener* owner);
  static bool ReleaseAll(CSynth* engine, Listener* owner);
  static bool IsFree(CSynth* engine, int index);
  static int GetCount(CSynth* engine);
  static void Register(Listener* l) { l->RegisterMidiIn(); }
  static void Unregister(Listener* l) { l->UnregisterMidiIn(); }
  // The process-wide name list, filled from the engine when it is empty.
  static const std::vector<CString>& GetNames(CSynth* engine);
};
struct MidiOutKind {
  using Listener = IMidiOutputListener;
  static constexpr int kIndexInput = 1, kClaimedOutput = 0, kTriggerOutput = 1;
  static bool Claim(CSynth* engine, int index, Listener* owner);
  static bool Release(CSynth* engine, int index, Listener* owner);
  static bool ReleaseAll(CSynth* engine, Listener* owner);
  static bool IsFree(CSynth* engine, int index);
  static int GetCount(CSynth* engine);
  static void Register(Listener* l) { l->RegisterMidiOut(); }
  static void Unregister(Listener* l) { l->UnregisterMidiOut(); }
  static const std::vector<CString>& GetNames(CSynth* engine);
};

// The index selectors share their claim rules; Kind binds them to inputs or outputs.
template <class Kind>
class TMidiIndexSelect : public CInst, public Kind::Listener {
 public:
  TMidiIndexSelect(int typeId, CInstCustom* parent, const float* position);
  ~TMidiIndexSelect() override;
  // Releases what it owns, then claims index when it lies in the table.
  void SelectIndex(int index);
  void LoseIndex(int index);
  int GetClaimedIndex() const { return m_claimedIndex.load(); }

  void LoadData(CArchive& ar, int version) override;
  void SaveData(CArchive&) override {}
  void Initialise() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  void L2R_TriggerId(int stamp, int in) override;
  int R2L_GetInt(int stamp, int out) override;

 protected:
  int ReadIndexInput();
  // Read by sends on the audio thread while the user-interface thread claims.
  std::atomic<int> m_claimedIndex{-1};
};

class CInstMidiInSelect : public TMidiIndexSelect<MidiInKind> {
 public:
  CInstMidiInSelect(int typeId, CInstCustom* parent, const float* position);
  ~CInstMidiInSelect() override;
  QM_MIDI_COMPONENT_FACTORY
  void SelectMidiIn(int index) override { SelectIndex(index); }
  void MidiInLost(int index) override { LoseIndex(index); }
  void OnMidiIn(const CMidiMessage& message) override;
};

class CInstMidiOutSelect : public TMidiIndexSelect<MidiOutKind> {
 public:
  using TMidiIndexSelect::TMidiIndexSelect;
  QM_MIDI_COMPONENT_FACTORY
  void SelectMidiOut(int index) override { SelectIndex(index); }
  void MidiOutLost(int index) override { LoseIndex(index); }
  void L2R_Midi(int stamp, const CMidiMessage& message, int in) override;
};

// The device lists share their flag upkeep the same way.
template <class Kind>
class TMidiDeviceList : public CInst, public Kind::Listener {
 public:
  TMidiDeviceList(int typeId, CInstCustom* parent, const float* position);
  ~TMidiDeviceList() override;
  void Initialise() override;
  void Attach(CInst* context) override;
  void Detach(CInst* context) override;
  int R2L_GetInt(int stamp, int out) override;
  StringArrayRef R2L_GetStringArray(int stamp, int out) override;
  IntArrayRef R2L_GetIntArray(int stamp, int out) override;

 protected:
  void RefreshFlags();
  std::vector<int> m_freeFlags;
};

class CInstMidiInDevices : public TMidiDeviceList<MidiInKind> {
 public:
  using TMidiDeviceList::TMidiDeviceList;
  QM_MIDI_COMPONENT_FACTORY
  void OnMidiInDevicesChanged() override { RefreshFlags(); }
};

class CInstMidiOutDevices : public TMidiDeviceList<MidiOutKind> {
 public:
  using TMidiDeviceList::TMidiDeviceList;
  QM_MIDI_COMPONENT_FACTORY
  void OnMidiOutDevicesChanged() override { RefreshFlags(); }
};

#undef QM_MIDI_COMPONENT_FACTORY

// The process-wide device name lists of the device-list components; the library's
// exit empties them with the devices.
void ClearMidiDeviceNameLists();
