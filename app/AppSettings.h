// The process-wide settings object. Built with its defaults on first use; only the
// authoring run mode reads and writes the user's stored values.
#pragma once
#include "platform/CString.h"
#include "platform/types.h"

class CAppSettings {
 public:
  CAppSettings();

  // Toolbox family flags, in this order: experimental, DMX, Gripnode, iRacing,
  // LabJack, Measurement Computing, Netvox, OWL, Phidgets, Wii, XBox, Ximea.
  BYTE m_toolboxFlags[12] = {};

  bool m_savePositionsAsBytes = false;  // "Save Positions as Bytes for conversion to V1"
  bool m_displayExactFloats = false;    // "Display exact floats"
  float m_linkCurvature = 0.5f;         // "Link Curvature"
  float m_defaultZoom = 8.0f;           // "Default Zoom"
  bool m_animateModules = true;         // "Animate modules"
  int m_moduleAnimationSpeed = 3;       // "Module animation speed"
  bool m_warnOverwrites = true;         // "Warn Overwrites"
  bool m_arrayWarningShown = false;     // never stored
};

CAppSettings& GetAppSettings();
