// The program header block: what an exported stand-alone program was exported with
// (its name, window, zoom, engine sizes and time-outs). It leads the schematic stream
// of a program's payload, as the plug-in header record leads a plug-in's.
#pragma once
#include "platform/CString.h"
#include "platform/archive.h"
#include "platform/types.h"

// Window style bits of the program header.
enum : int {
  PROGRAM_STYLE_DEVICES_MENU = 1 << 0,
  PROGRAM_STYLE_RIGHT_CLICK_MENU = 1 << 1,
  PROGRAM_STYLE_START_AUDIO = 1 << 2,
  PROGRAM_STYLE_ESCAPE_QUITS = 1 << 3,
  PROGRAM_STYLE_FULL_SCREEN = 1 << 4,
  PROGRAM_STYLE_LOADING_SCREEN = 1 << 5,
};

struct CProgramHeader {
  CString m_name;
  float m_panelWidth = 0;    // grid units times the zoom
  float m_panelHeight = 0;
  int32_t m_windowStyle = 0;
  float m_zoom = 8.0f;
  float m_grid = 8.0f;
  int32_t m_moduleCount = 0;
  bool m_noWaveTableFiles = false;
  int32_t m_codeBufferSize = 500000;
  int32_t m_scriptTimeout = 8000;  // milliseconds

  friend bool operator==(const CProgramHeader&, const CProgramHeader&) = default;
};

// Both throw the archive's end-of-file exception for a block that ends early.
CArchive& ReadProgramHeader(CArchive& ar, CProgramHeader& header);
CArchive& WriteProgramHeader(CArchive& ar, const CProgramHeader& header);
