// The faces between the engine's MIDI tables and what lies around them: the device
// layer (installed by the media library, so the engine stays below the components),
// the receiver through which a device hands its input to the engine that opened it,
// the listener mix-ins of the MIDI components, and the plug-in MIDI input component.
#pragma once
#include "engine/CMidiMessage.h"
#include "platform/CString.h"

class CSynth;

// Receives the input of the devices an engine opened; called on the device's thread.
class IMIDIInReceiver {
 public:
  /* 0 */ virtual ~IMIDIInReceiver() = default;
  /* 1 */ virtual void ReceiveMidi(unsigned deviceId, const CMidiMessage& message) = 0;
  /* 2 */ virtual void ReceiveMidiError(unsigned deviceId, const CMidiMessage& message) = 0;
};

// The process-wide device layer, by system device number.
class IMidiDeviceHost {
 public:
  virtual ~IMidiDeviceHost() = default;
  virtual unsigned GetMidiInDeviceCount() = 0;
  virtual unsigned GetMidiOutDeviceCount() = 0;
  // Empty when the name cannot be read.
  virtual CString GetMidiInDeviceName(unsigned index) = 0;
  virtual CString GetMidiOutDeviceName(unsigned index) = 0;
  // The device's input goes to receiver from now on (the last opener wins).
  virtual bool OpenMidiInDevice(IMIDIInReceiver* receiver, unsigned index) = 0;
  virtual bool OpenMidiOutDevice(unsigned index) = 0;
  virtual bool SendMidiOut(unsigned index, const CMidiMessage& message) = 0;
  // Returns once no delivery to the receiver is running.
  virtual void RemoveMidiInReceiver(IMIDIInReceiver* receiver) = 0;
};
// Without a device layer an engine lists no devices and opens none.
void SetMidiDeviceHost(IMidiDeviceHost* host);
IMidiDeviceHost* GetMidiDeviceHost();

// Mix-in of components that take device input; bound to one engine.
class IMidiInputListener {
 public:
  explicit IMidiInputListener(CSynth* engine) : m_midiEngine(engine) {}
  /* 0 */ virtual ~IMidiInputListener() = default;
  // A message from a device this listener owns, on the device's thread.
  /* 1 */ virtual void OnMidiIn(const CMidiMessage&) {}
  /* 2 */ virtual void OnMidiInDevicesChanged() {}
  /* 3 */ virtual void SelectMidiIn(int) {}
  // The engine could not reopen the device of this table index.
  /* 4 */ virtual void MidiInLost(int) {}
  void RegisterMidiIn();
  void UnregisterMidiIn();

 protected:
  CSynth* m_midiEngine;
};

// Mix-in of components that send to devices.
class IMidiOutputListener {
 public:
  explicit IMidiOutputListener(CSynth* engine) : m_midiEngine(engine) {}
  /* 0 */ virtual ~IMidiOutputListener() = default;
  /* 1 */ virtual void OnMidiOutDevicesChanged() {}
  /* 2 */ virtual void SelectMidiOut(int) {}
  /* 3 */ virtual void MidiOutLost(int) {}
  void RegisterMidiOut();
  void UnregisterMidiOut();

 protected:
  CSynth* m_midiEngine;
};

// The plug-in MIDI input component: host MIDI enters the schematic through it.
class IPluginMidiInput {
 public:
  virtual ~IPluginMidiInput() = default;
  // On the host's audio thread, inside the engine's block processing.
  virtual void OnHostMidi(const CMidiMessage& message) = 0;
};
