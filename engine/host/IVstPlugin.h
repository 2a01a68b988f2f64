// The plug-in shell's callback interface, in its slot order. The engine root calls
// it from its host services; the shells implement it. A stand-alone program frame
// uses the same shape for the editor resize.
#pragma once
#include <cstdint>

class CMidiMessage;

class IVstPlugin {
 public:
  /* 0 */ virtual ~IVstPlugin() = default;
  /* 1 */ virtual int GetVersion() { return 1; }
  /* 2 */ virtual void Reserved2() {}
  // Parameter or program names or values changed.
  /* 3 */ virtual void UpdateDisplay() {}
  // Resize the host's editor frame to the front panel.
  /* 4 */ virtual void ResizeEditor() {}
  // A host gesture on preset parameter index begins or ends.
  /* 5 */ virtual void BeginEndEdit(int index, bool begin) {}
  // Preset parameter index took a new normalized value on the front panel.
  /* 6 */ virtual void SetParameterAutomated(int index, float value) {}
  /* 7 */ virtual void SendMidiOut(const CMidiMessage& message) {}
  /* 8 */ virtual void SetLatency(int samples) {}
};
