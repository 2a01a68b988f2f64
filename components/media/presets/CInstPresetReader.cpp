/*
 * Wraps a read supplied by the caller in an engine bulk change. The values are read under the
 * engine mutex, the mutex is free while the components take up their program again, and it is
 * taken a second time to fire the outputs.
 */
#include "components/media/presets/CInstPresetReader.h"

#include "base/TextHelpers.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"

void CInstPresetReader::ReadAsProgramChange(const std::function<bool(std::vector<CString>& names)>& read,
                                            const std::function<void(int stamp)>& onSuccess) {
  // Read once, so that the begin and the end of the bulk change get the same bits.
  const int options = ReadInt(IN_OPTIONS, NextStamp());
  BeginProgramChange(options);
  bool ok;
  {
    // The audio thread never renders with half-read values.
    CSingleLock lock(&GetGlobalEngineMutex());
    m_namesText.Empty();
    std::vector<CString> names;
    ok = read(names);
    if (ok) JoinStrings(names, m_namesText, "\r\n", false);
  }
  // Read or not, every component takes its current program's stored values again.
  if (CConnectorOut* presets = GetOutput(0)) presets->L2R_SetCurrentProg(-1, true);
  {
    CSingleLock lock(&GetGlobalEngineMutex());
    if (m_engine) m_engine->GetSoundState().m_noRebuild.store(false);
    FireOutput(OUT_NAMES, NextStamp());
    const int stamp = NextStamp();
    if (ok && onSuccess) onSuccess(stamp);
    FireOutput(ok ? OUT_DONE : OUT_FAILED, stamp);
  }
  EndProgramChange(options);
}
