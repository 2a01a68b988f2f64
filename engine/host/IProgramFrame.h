// The frame of a stand-alone program around its front panel, which the engine keeps
// as its program frame (an IVstPlugin pointer, standing in for the plug-in
// interface: slot 4, the panel's size changed). It hears of every module the
// schematic's load reads (slot 1 of the program frame) and serves the window
// components: full screen and zoom (the quit component goes to the application host).
#pragma once
#include "engine/host/IVstPlugin.h"

class IProgramFrame : public IVstPlugin {
 public:
  // A module's load ended (also each sub-module's), while the schematic loads.
  virtual void AfterModuleLoad() {}
  // Full screen on when off, off when on.
  virtual void ToggleFullScreen() {}
  // Pixels per grid unit for the front panel; the window follows.
  virtual void SetZoom(float zoom) {}
};
