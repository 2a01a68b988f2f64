#include "components/media/sequencer/ISeqIO.h"

#include "base/RunMode.h"

void ISeqIO::Load(CArchive& ar, int version) {
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  m_position = -1;
  if (version >= 164) ar >> m_position;
  if (version >= 163) {
    for (BYTE& f : m_flags) {
      ar >> f;
      f = f != 0;
    }
  } else {
    int32_t mute;
    ar >> mute;
    m_flags[1] = mute > 0;
  }
  if (version >= 164) ar >> m_extraValue;
  int32_t clipCount;
  ar >> clipCount;
  // Clips are not kept by this face; a record that holds any cannot be read on.
  if (clipCount != 0) ar.ThrowException(CArchiveException::badSchema);
}

void ISeqIO::Save(CArchive& ar) {
  if (GetRunMode() != RUNMODE_AUTHORING) return;
  ar << m_position;
  for (BYTE f : m_flags) ar << f;
  ar << m_extraValue << (int32_t)0;
}
