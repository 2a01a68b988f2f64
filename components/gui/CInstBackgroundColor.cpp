/*
 * Holds one ARGB colour, taken from three stored bytes or pulled from input 0 when a trigger
 * arrives.
 */
#include "components/gui/CInstBackgroundColor.h"

#include <new>

#include "engine/pins/CConnectorIn.h"
#include "platform/archive.h"

CInst* CInstBackgroundColor::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstBackgroundColor(typeId, parent, position);
}

CInstBackgroundColor::CInstBackgroundColor(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

void CInstBackgroundColor::LoadData(CArchive& ar, int) {
  BYTE red = 0, green = 0, blue = 0;
  ar >> red >> green >> blue;
  // Stored bytes 255, 128, 0 become 0xFFFF8000.
  m_colour = 0xFF000000u | (DWORD)red << 16 | (DWORD)green << 8 | blue;
}

void CInstBackgroundColor::SaveData(CArchive& ar) {
  // The byte order must match LoadData; alpha is not saved.
  ar << (BYTE)(m_colour >> 16) << (BYTE)(m_colour >> 8) << (BYTE)m_colour;
}

void CInstBackgroundColor::L2R_TriggerId(int stamp, int in) {
  CConnectorIn* input = GetInput(0);
  if (!input) return;
  // A null answer keeps the colour held so far.
  if (const ARGB* colour = input->R2L_GetColor(stamp)) m_colour = *colour;
}
