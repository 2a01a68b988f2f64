// The process's MIDI devices: 100 input and 100 output slots by system device
// number over the installed MIDI back end. An input device hands every message to
// the receiver that opened it last (an engine root), on the back end's thread; an
// output device sends short and system-exclusive messages. The engine reaches this
// layer through the device host that InstallMidiDevices sets.
#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/root/MidiDeviceHost.h"
#include "platform/midi_backend.h"

constexpr unsigned kMidiDeviceSlots = 100;
// Input arrives in blocks of this size: a longer system-exclusive message comes as
// several messages, of which only the first starts with F0.
constexpr size_t kMidiInBufferSize = 1000;

class CMIDIInException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class CMIDIOutException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CMIDIInDevice : public qm::IMidiPortSink {
 public:
  enum : int { STATE_CLOSED = 0, STATE_OPEN = 1, STATE_RECEIVING = 2 };
  CMIDIInDevice() = default;
  ~CMIDIInDevice() override;
  // Closes first; raises CMIDIInException when the port does not open.
  void Open(unsigned deviceId);
  void StartRecording();
  // Once it returns, no delivery of this device runs.
  void StopAndClose();
  void SetReceiver(IMIDIInReceiver* receiver);
  IMIDIInReceiver* GetReceiver();
  int GetState() const { return m_state.load(); }
  unsigned GetDeviceId() const { return m_deviceId; }

  void OnPortMessage(const uint8_t* bytes, size_t count) override;
  void OnPortError(const uint8_t* bytes, size_t count, const std::string& text) override;

 private:
  std::unique_ptr<qm::IMidiInputPort> m_port;
  // Held while a message is handed to the receiver and while the receiver changes,
  // so that a receiver taken away gets no further call once that returns.
  std::mutex m_deliveryMutex;
  std::atomic<IMIDIInReceiver*> m_receiver{nullptr};
  unsigned m_deviceId = 0;
  std::atomic<int> m_state{STATE_CLOSED};
  // After a system-exclusive error no further system exclusive is taken until the
  // device is opened again.
  std::atomic<bool> m_sysexStopped{false};
};

class CMIDIOutDevice {
 public:
  enum : int { STATE_CLOSED = 0, STATE_OPEN = 1 };
  ~CMIDIOutDevice();
  // Closes first; raises CMIDIOutException when the port does not open.
  void Open(unsigned deviceId);
  void Close();
  // Nothing unless open; raises CMIDIOutException with the back end's text.
  void Send(const CMidiMessage& message);
  int GetState() const { return m_state.load(); }

 private:
  std::mutex m_mutex;  // the port against a send during open or close
  std::unique_ptr<qm::IMidiOutputPort> m_port;
  unsigned m_deviceId = 0;
  std::atomic<int> m_state{STATE_CLOSED};
};

unsigned GetMidiInDeviceCount();
unsigned GetMidiOutDeviceCount();
CString GetMidiInDeviceName(unsigned index);
CString GetMidiOutDeviceName(unsigned index);
bool OpenMidiInDevice(IMIDIInReceiver* receiver, unsigned index);
bool OpenMidiOutDevice(unsigned index);
// A failure shows the back end's text in a message box and gives false.
bool SendMidiOut(unsigned index, const CMidiMessage& message);
void RemoveMidiInReceiver(IMIDIInReceiver* receiver);
void FreeMidiInDevices();
void FreeMidiOutDevices();
// Whether the slot holds a device (tests and the library exit's checks).
bool HasMidiInDevice(unsigned index);
bool HasMidiOutDevice(unsigned index);

// Makes this layer the engine's device host.
void InstallMidiDevices();
// Replaces the back end (null: the RtMidi one): frees every device and reads the
// device counts again on next use.
void SetMidiDeviceBackend(qm::IMidiBackend* backend);
