// The plug-in shell's callback interface, in its slot order. The engine root calls
// it from its host services; the shells implement it. A stand-alone program frame
// uses the same shape for the editor resize.
#pragma once
#include <cstdint>

class IVstPlugin {
 public:
  /* 0 */ virtual ~IVstPlugin() = default;
  /* 1 */ virtual int GetVersion() { return 0; }
  /* 2 */ virtual void Reserved2() {}
  // Parameter or program names or values changed.
  /* 3 */ virtual void UpdateDisplay() {}
  // Resize the host's editor frame to the front panel.
  /* 4 */ virtual void ResizeEditor() {}
  // Begin (1) or end (0) of an edit gesture on a host parameter.
  /* 5 */ virtual void BeginEndEdit(int index, int begin) {}
  // A front-panel edit of a host parameter, for the host to record.
  /* 6 */ virtual void SetParameterAutomated(int index, float value) {}
  /* 7 */ virtual void SendMidiOut(const uint8_t* bytes, int length) {}
  /* 8 */ virtual void SetLatency(int samples) {}
};
