// The base of the components that read stored values into the preset components
// from outside the host: the preset file loader and the text table reader. A read
// runs as a program change does, and a failed one changes no stored value.
#pragma once
#include <functional>
#include <vector>

#include "components/media/presets/CInstPresetStorage.h"

class CInstPresetReader : public CInstPresetStorage {
 public:
  using CInstPresetStorage::CInstPresetStorage;

  // Pins both readers share.
  enum : int { IN_OPTIONS = 1 };
  enum : int { OUT_NAMES = 1, OUT_DONE = 2, OUT_FAILED = 3 };

  // The program names of the last good read, joined with CR LF.
  const CString& GetNamesText() const { return m_namesText; }

  // ---- CInst ----
  CString R2L_GetString(int stamp, int out) override { return out == OUT_NAMES ? m_namesText : CString(); }

 protected:
  // Inside a bulk change shaped by the options input, `read` runs under the engine
  // mutex and fills the names of a good read. Then every component takes its
  // current program's values again, and, under the mutex, output 1 fires, then with
  // a second stamp `onSuccess` (after a good read) and output 2 or 3.
  void ReadAsProgramChange(const std::function<bool(std::vector<CString>& names)>& read,
                           const std::function<void(int stamp)>& onSuccess);

 private:
  CString m_namesText;
};
