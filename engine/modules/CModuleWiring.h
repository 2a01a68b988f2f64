// The built-in wirings of a module: what gives a module without module GUI
// components of its own a front panel (showing the panels of the modules inside
// it) or a properties panel (showing the property panels inside it). A wiring is
// switched on and off by its module, and switched off as displaced when the
// module gets a GUI of its own of that kind.
//
// Until module GUI components and wireless links are built here, a wiring keeps
// the records of its GUI, its wireless input's order and its wireless output as
// read, and writes them back; it joins no links and draws nothing yet.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/archive.h"

// The record of a module GUI component: its panel's place in the parent's view,
// its outer size, stretch edges, relative area, anchors and inner area.
struct CModuleGuiRecord {
  explicit CModuleGuiRecord(bool properties);
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar) const;

  bool properties;
  float viewX = 0, viewY = 0;
  float outerWidth, outerHeight;
  uint8_t stretch = 0;  // 1 left, 2 top, 4 right, 8 bottom
  bool hasRelativeArea = false;
  float relativeArea[4] = {0, 0, 0, 0};
  uint8_t anchors = 0xF;  // 1 left, 2 top, 4 right, 8 bottom
  bool frameless = false;
  float innerX = 1, innerY = 1, innerWidth = 2, innerHeight = 1;
  bool showInParent = true;
};

// The record of a static wireless output: pin type, type flags and the saved
// paths to its matched inputs.
struct CWirelessOutRecord {
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar) const;

  int pinType = 7;  // View
  uint8_t typeFlags = 0;
  std::vector<std::vector<int>> paths;  // only paths with at least one index are kept
};

class CFrontPanelWiring {
 public:
  // Switched on.
  CFrontPanelWiring() = default;
  void SetEnabled(bool on);
  // The module got a front-panel GUI of its own.
  void SwitchOffForGui();
  // With addOrderOffset (an engine that is not loading a whole schematic) the
  // wireless input's order goes after the inputs already numbered.
  void Load(CArchive& ar, int version, bool addOrderOffset);
  void Save(CArchive& ar) const;

  bool m_enabled = true;
  bool m_displaced = false;
  CModuleGuiRecord m_gui{false};
  int16_t m_wirelessInOrder = 20000;
  CWirelessOutRecord m_wirelessOut;
};

class CPropertiesWiring {
 public:
  CPropertiesWiring() = default;
  void SetEnabled(bool on);
  void SwitchOffForGui();
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar) const;

  bool m_enabled = true;
  bool m_displaced = false;
  CModuleGuiRecord m_gui{true};
  CWirelessOutRecord m_wirelessOut;
};
