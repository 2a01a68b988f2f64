// The engine root's MIDI tables: one of input and one of output devices, with the
// computer keyboard as an extra input in front of the devices outside the plug-in
// run modes. Components claim an entry by index and become its owner; the owner of
// an input entry receives the device's messages. Host MIDI enters here too and goes
// to the plug-in MIDI input component; both paths turn all sound off on
// controller 120. The engine holds one; it is the receiver of the devices it opens.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/detail/ListenerList.h"
#include "engine/root/MidiDeviceHost.h"

class CConnectorIn;
class CConnectorOut;
class CInst;
class CSynth;

class CMidiDeviceTables : public IMIDIInReceiver {
 public:
  static constexpr int kEntries = 101;

  // Fills both tables from the installed device layer.
  explicit CMidiDeviceTables(CSynth* engine);
  // Detaches the engine from every device it opened.
  ~CMidiDeviceTables() override;
  CMidiDeviceTables(const CMidiDeviceTables&) = delete;
  CMidiDeviceTables& operator=(const CMidiDeviceTables&) = delete;

  // Stops deliveries from devices to this engine; the destructor's first step, and
  // the engine's when it starts to go.
  void DetachFromDevices();

  // ---- inputs (user-interface thread) ----
  bool ClaimMidiIn(int index, IMidiInputListener* owner);
  // Returns once no delivery to the former owner is running. The device stays open.
  bool ReleaseMidiIn(int index, IMidiInputListener* owner);
  bool ReleaseAllMidiIn(IMidiInputListener* owner);
  bool IsMidiInFree(int index) const;
  void GetMidiInNames(std::vector<CString>& names) const;
  int GetMidiInCount() const { return m_inCount; }
  void AddMidiInputListener(IMidiInputListener* l) { m_inListeners.Add(l); }
  void RemoveMidiInputListener(IMidiInputListener* l) { m_inListeners.Remove(l); }
  void NotifyMidiInChanged();

  // ---- outputs ----
  bool ClaimMidiOut(int index, IMidiOutputListener* owner);
  bool ReleaseMidiOut(int index, IMidiOutputListener* owner);
  bool ReleaseAllMidiOut(IMidiOutputListener* owner);
  bool IsMidiOutFree(int index) const;
  void GetMidiOutNames(std::vector<CString>& names) const;
  int GetMidiOutCount() const { return m_outCount; }
  void AddMidiOutputListener(IMidiOutputListener* l) { m_outListeners.Add(l); }
  void RemoveMidiOutputListener(IMidiOutputListener* l) { m_outListeners.Remove(l); }
  void NotifyMidiOutChanged();
  // False for an index outside the table; otherwise handed to the device layer.
  bool SendMidiOut(int index, const CMidiMessage& message);

  // Opens the device of every owned entry again; an owner whose device fails is
  // told through its lost operation. The shell calls it after loading.
  void ReopenMidiDevices();

  // ---- devices (the device's thread) ----
  void ReceiveMidi(unsigned deviceId, const CMidiMessage& message) override;
  void ReceiveMidiError(unsigned, const CMidiMessage&) override {}

  // ---- computer keyboard ----
  bool IsPcKeyboardMidiOn() const;
  // A key press or release from the window; true when it became a note.
  bool PcKeyboardToMidi(int virtualKey, bool down);
  // Whether the key plays a note of the computer keyboard.
  static bool IsPcKeyboardNote(int virtualKey);

  // ---- host MIDI ----
  void ReceiveHostMidi(const CMidiMessage& message);
  void SendMidiToHost(const CMidiMessage& message);
  // The shell's mapping of a plug-in module's MIDI pin onto the host's event bus:
  // the plug-in MIDI input (type 6) / output (type 331) component is created in the
  // root module at (1, 10) when missing, labelled, and linked to the module's pin.
  void CreateMidiInPin(CConnectorIn* modulePin, const CString& name);
  void CreateMidiOutPin(CConnectorOut* modulePin, const CString& name);
  CString GetMidiInBusName() const;
  CString GetMidiOutBusName() const;
  bool HasMidiInput() const { return m_vstMidiIn.load() != nullptr; }
  bool HasMidiOutput() const { return m_vstMidiOut.load() != nullptr; }
  CInst* GetMidiVstInput() const { return m_vstMidiIn.load(); }
  CInst* GetMidiVstOutput() const { return m_vstMidiOut.load(); }
  void ClearMidiVstInput(CInst* component);
  void ClearMidiVstOutput(CInst* component);

 private:
  template <class Listener>
  struct Entry {
    CString name;
    std::atomic<Listener*> owner{nullptr};
    bool available = false;
  };
  // The first input entry that is a device: 1 behind the keyboard, else 0.
  bool HasPcKeyboard() const { return m_firstDevice == 1; }
  // Runs all sound off for a control change 120.
  void AllSoundOffOn120(const CMidiMessage& message);
  void DeliverToInputOwner(int index, const CMidiMessage& message);

  CSynth* m_engine;
  int m_firstDevice;
  int m_inCount = 0;
  int m_outCount = 0;
  Entry<IMidiInputListener> m_in[kEntries];
  Entry<IMidiOutputListener> m_out[kEntries];
  // Held while a device or key delivers to an owner, and while an owner changes,
  // so that a release returns only when no delivery to that owner is in flight.
  std::mutex m_deliveryMutex;
  bool m_detached = false;
  uint8_t m_keyDown[25] = {};
  qm::detail::CListenerList<IMidiInputListener> m_inListeners;
  qm::detail::CListenerList<IMidiOutputListener> m_outListeners;
  // Read by host MIDI on the audio thread while the user-interface thread may clear them.
  std::atomic<CInst*> m_vstMidiIn{nullptr};
  std::atomic<IPluginMidiInput*> m_vstMidiInFace{nullptr};
  std::atomic<CInst*> m_vstMidiOut{nullptr};
};
