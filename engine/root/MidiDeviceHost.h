// The faces between the engine's MIDI tables and the MIDI components: the receiver
// through which a device hands its input to the engine that opened it, the listener
// mix-ins of the components, and the plug-in MIDI input component. The device layer
// itself is a service in the engine's hooks, installed by the media library.
#pragma once
#include "engine/CMidiMessage.h"
#include "engine/EngineHooks.h"
#include "platform/CString.h"

class CSynth;

// Receives the input of the devices an engine opened; called on the device's thread.
class IMIDIInReceiver {
 public:
  /* 0 */ virtual ~IMIDIInReceiver() = default;
  /* 1 */ virtual void ReceiveMidi(unsigned deviceId, const CMidiMessage& message) = 0;
  /* 2 */ virtual void ReceiveMidiError(unsigned deviceId, const CMidiMessage& message) = 0;
};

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
  // What the engine's tables call on the device's thread.
  void DeliverMidiIn(const CMidiMessage& message) {
    if (m_directMidiIn)
      m_directMidiIn(this, message);
    else
      OnMidiIn(message);
  }

 protected:
  // A component takes device input through a direct call of its own handler, not
  // the virtual one: its destructor releases its devices, and until that returns
  // a delivery may still run while the destructor is replacing the virtual table.
  template <class T>
  void DeliverMidiInDirectly() {
    m_directMidiIn = [](IMidiInputListener* l, const CMidiMessage& m) { static_cast<T*>(l)->T::OnMidiIn(m); };
  }
  CSynth* m_midiEngine;

 private:
  void (*m_directMidiIn)(IMidiInputListener*, const CMidiMessage&) = nullptr;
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
