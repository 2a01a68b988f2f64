/*
 * Reader and writer keep one field order, and no magic or version leads the block, so a mismatch
 * between them goes unnoticed here.
 */
#include "app/CProgramHeader.h"

CArchive& ReadProgramHeader(CArchive& ar, CProgramHeader& h) {
  // Read as a byte so that any non-zero value counts as set.
  BYTE noWaveTables = 0;
  ar >> h.m_name >> h.m_panelWidth >> h.m_panelHeight >> h.m_windowStyle >> h.m_zoom >> h.m_grid >> h.m_moduleCount;
  ar >> noWaveTables >> h.m_codeBufferSize >> h.m_scriptTimeout;
  h.m_noWaveTableFiles = noWaveTables != 0;
  return ar;
}

CArchive& WriteProgramHeader(CArchive& ar, const CProgramHeader& h) {
  ar << h.m_name << h.m_panelWidth << h.m_panelHeight << h.m_windowStyle << h.m_zoom << h.m_grid << h.m_moduleCount;
  ar << (BYTE)(h.m_noWaveTableFiles ? 1 : 0) << h.m_codeBufferSize << h.m_scriptTimeout;
  return ar;
}
