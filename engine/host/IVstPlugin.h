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
  /* 5 */ virtual void BeginEndEdit(int a, int b) {}
  /* 6 */ virtual void SetParameterAutomated(int a, int b) {}
  /* 7 */ virtual void SendMidiOut(const uint8_t* bytes, int length) {}
  /* 8 */ virtual void SetLatency(int samples) {}
};
