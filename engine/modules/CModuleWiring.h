// The built-in wirings of a module: what gives a module without module GUI
// components of its own a front panel (showing the panels of the modules inside
// it) or a properties panel (showing the property panels inside it). Each is a
// hidden module GUI joined to the wireless link tree by static wireless components
// and links that the wiring owns: they have the module as parent, but are neither
// its children nor in its link list, so they are not drawn or saved as such.
//
// A wiring is switched on and off by its module, and switched off as displaced
// when the module gets a GUI of its own of that kind.
#pragma once
#include <cstdint>

#include "platform/archive.h"

class CInstCustom;
class CInstModuleGui;
class CInstWirelessInStatic;
class CInstWirelessOutStaticInt;
class CLink;

class CFrontPanelWiring {
 public:
  // Built switched on; the GUI registers with the module.
  explicit CFrontPanelWiring(CInstCustom* module);
  ~CFrontPanelWiring();
  CFrontPanelWiring(const CFrontPanelWiring&) = delete;
  CFrontPanelWiring& operator=(const CFrontPanelWiring&) = delete;

  void SetEnabled(bool on);
  // The module got a front-panel GUI of its own.
  void SwitchOffForGui();
  // With addOrderOffset (an engine that is not loading a whole schematic) the
  // wireless input's order goes after the inputs already numbered.
  void Load(CArchive& ar, int version, bool addOrderOffset);
  void Save(CArchive& ar) const;

  bool m_enabled = true;
  bool m_displaced = false;
  CInstModuleGui* m_gui;                    // type 1191
  CInstWirelessInStatic* m_wirelessIn;      // receives the parent's front-panel view
  CInstWirelessOutStaticInt* m_wirelessOut; // hands this panel's view to the modules inside
  CLink* m_inLink = nullptr;                // wireless input's output 0 to the GUI's input 0
  CLink* m_outLink = nullptr;               // the GUI's output 0 to the wireless output's input 0

 private:
  void TakeOut();
};

class CPropertiesWiring {
 public:
  explicit CPropertiesWiring(CInstCustom* module);
  ~CPropertiesWiring();
  CPropertiesWiring(const CPropertiesWiring&) = delete;
  CPropertiesWiring& operator=(const CPropertiesWiring&) = delete;

  void SetEnabled(bool on);
  void SwitchOffForGui();
  void Load(CArchive& ar, int version);
  void Save(CArchive& ar) const;

  bool m_enabled = true;
  bool m_displaced = false;
  CInstModuleGui* m_gui;                    // type 1192
  CInstWirelessOutStaticInt* m_wirelessOut; // labelled "Properties"
  CLink* m_outLink = nullptr;               // the GUI's output 0 to the wireless output's input 0

 private:
  void TakeOut();
};
