// MIDI ports of the system, opened by number: the layer under the MIDI device
// tables. The process has one installed back end: RtMidi over JACK, resolved at run
// time (no library or no server: no ports), or a fake that tests drive by hand.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qm {

// Where an open input delivers, on the back end's own thread. Messages arrive
// whole (a system-exclusive message in one piece).
class IMidiPortSink {
 public:
  virtual ~IMidiPortSink() = default;
  virtual void OnPortMessage(const uint8_t* bytes, size_t count) = 0;
  // A broken or overflowing input; bytes are what was received, if anything.
  virtual void OnPortError(const uint8_t* bytes, size_t count, const std::string& text) = 0;
};

// An open port; destroying it closes the port, and once the destructor has
// returned no sink call of that port is running or will start.
class IMidiInputPort {
 public:
  virtual ~IMidiInputPort() = default;
};
class IMidiOutputPort {
 public:
  virtual ~IMidiOutputPort() = default;
  // False with the back end's text in error when the message was not sent.
  virtual bool Send(const uint8_t* bytes, size_t count, std::string& error) = 0;
};

class IMidiBackend {
 public:
  virtual ~IMidiBackend() = default;
  virtual unsigned GetInputCount() = 0;
  virtual unsigned GetOutputCount() = 0;
  // Empty when the name cannot be read.
  virtual std::string GetInputName(unsigned index) = 0;
  virtual std::string GetOutputName(unsigned index) = 0;
  // Null with the reason in error when the port does not open.
  virtual std::unique_ptr<IMidiInputPort> OpenInput(unsigned index, IMidiPortSink* sink, std::string& error) = 0;
  virtual std::unique_ptr<IMidiOutputPort> OpenOutput(unsigned index, std::string& error) = 0;
};

// The installed back end; the RtMidi one when none was installed. Not owned.
IMidiBackend* GetMidiBackend();
// Null reinstalls the RtMidi back end.
void SetMidiBackend(IMidiBackend* backend);
// The back end over RtMidi's JACK API (one process-wide instance).
IMidiBackend* GetRtMidiBackend();

}  // namespace qm
