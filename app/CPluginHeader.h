// The plug-in header record "QmPg": the settings a schematic was exported with
// (identity for the host, editor size and zoom, engine sizes and time-outs). It
// leads the schematic stream of a plug-in payload, plain or ZIP-packed.
#pragma once
#include "platform/CString.h"
#include "platform/archive.h"
#include "platform/types.h"

// Thrown (as an int) by ReadPluginHeader when the record's magic is missing.
constexpr int kPluginHeaderBadMagic = 42;

class CPluginHeader {
 public:
  CPluginHeader();
  ~CPluginHeader();

  WORD m_formatVersion = 0;                 // file-format version of the schematic behind it
  bool m_vst3Target = false;                // exported as VST 3 (else VST 2)
  bool m_target64 = false;                  // exported for the x86-64 runtime
  bool m_reserved = false;
  int m_moduleCount = 0;
  DWORD m_backgroundColour = 0xFFFFFFFFu;   // ARGB; alpha is not stored and reads as 0xFF
  float m_zoom = 8.0f;
  int m_codeBufferSize = 500000;
  int m_scriptTimeout = 8000;               // milliseconds
  bool m_waveTableCache = true;             // wave tables may read and write their cache files
  bool m_editorResizable = false;
  float m_editorWidth = 1000.0f;
  float m_editorHeight = 800.0f;
  BYTE m_kind = 0;                          // VST 3 sub-category index; VST 2: instrument when not 0
  CString m_uniqueId;                       // VST 2 id, four characters
  CString m_name;
  CString m_vendor;
  CString m_email;
  CString m_webAddress;
  int m_version = 0;
  GUID m_classId{};                         // stored in the byte order of a Windows GUID
  WORD m_programCount = 0;
  WORD m_parameterCount = 0;

  friend bool operator==(const CPluginHeader&, const CPluginHeader&) = default;
};

// Reads one record; throws kPluginHeaderBadMagic for a missing magic and the
// archive's end-of-file exception for a record that ends early.
CArchive& ReadPluginHeader(CArchive& ar, CPluginHeader& header);
CArchive& WritePluginHeader(CArchive& ar, const CPluginHeader& header);
