/*
 * The order of the fields here is the format itself: reader and writer must go through them alike,
 * since a field added or moved in just one shifts the meaning of the bytes behind it.
 */
#include "app/CPluginHeader.h"

#include <cstring>

namespace {
constexpr char kMagic[4] = {'Q', 'm', 'P', 'g'};

// One byte in the stream; any value but 0 reads as true.
bool ReadFlag(CArchive& ar) {
  BYTE b;
  ar >> b;
  return b != 0;
}
}  // namespace

CPluginHeader::CPluginHeader() = default;
CPluginHeader::~CPluginHeader() = default;

CArchive& ReadPluginHeader(CArchive& ar, CPluginHeader& h) {
  char magic[4] = {};
  // Fewer than four bytes count as a bad magic too. The check comes before h is touched, whereas a
  // later failure leaves h partly filled.
  if (ar.Read(magic, 4) != 4 || std::memcmp(magic, kMagic, 4) != 0) throw kPluginHeaderBadMagic;
  ar >> h.m_formatVersion;
  h.m_vst3Target = ReadFlag(ar);
  h.m_target64 = ReadFlag(ar);
  h.m_reserved = ReadFlag(ar);
  ar >> h.m_moduleCount;
  BYTE rgb[4];
  ar.ReadExact(rgb, 4);
  // Bytes 12 34 56 give 0xFF123456; the fourth byte is read and dropped.
  h.m_backgroundColour = 0xFF000000u | ((DWORD)rgb[0] << 16) | ((DWORD)rgb[1] << 8) | rgb[2];
  ar >> h.m_zoom >> h.m_codeBufferSize >> h.m_scriptTimeout;
  h.m_waveTableCache = ReadFlag(ar);
  h.m_editorResizable = ReadFlag(ar);
  ar >> h.m_editorWidth >> h.m_editorHeight;
  ar >> h.m_uniqueId;
  ar >> h.m_kind;
  ar >> h.m_name >> h.m_vendor >> h.m_email >> h.m_webAddress;
  ar >> h.m_version;
  ar.ReadExact(&h.m_classId, 16);
  ar >> h.m_programCount >> h.m_parameterCount;
  return ar;
}

CArchive& WritePluginHeader(CArchive& ar, const CPluginHeader& h) {
  for (char c : kMagic) ar << c;
  ar << h.m_formatVersion << h.m_vst3Target << h.m_target64 << h.m_reserved << h.m_moduleCount;
  // 0xFF123456 goes out as 12 34 56 00.
  BYTE rgb[4] = {(BYTE)(h.m_backgroundColour >> 16), (BYTE)(h.m_backgroundColour >> 8),
                 (BYTE)h.m_backgroundColour, 0};
  ar.Write(rgb, 4);
  ar << h.m_zoom << h.m_codeBufferSize << h.m_scriptTimeout;
  ar << h.m_waveTableCache << h.m_editorResizable << h.m_editorWidth << h.m_editorHeight;
  ar << h.m_uniqueId << h.m_kind;
  ar << h.m_name << h.m_vendor << h.m_email << h.m_webAddress;
  ar << h.m_version;
  ar.Write(&h.m_classId, 16);
  ar << h.m_programCount << h.m_parameterCount;
  return ar;
}
