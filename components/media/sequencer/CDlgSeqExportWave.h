// The audio export dialog (template 32600): which of the medium's channels go into the
// WAV file (check boxes 32601 to 32604, only the medium's own enabled) and the sample
// format (the radio group from 32605: 8-bit, 16-bit, 24-bit, 32-bit, 32-bit float).
// InstallSeqExportDialog makes it the wave export's chooser.
#pragma once
#include <cstdint>
#include <vector>

#include "editor/CModalDialog.h"

class CDlgSeqExportWave : public CModalDialog {
 public:
  enum : int { IDD = 32600, IDC_CHANNEL1 = 32601, IDC_FORMAT = 32605 };

  explicit CDlgSeqExportWave(int channelCount);

  // Ascending; only channels the medium has.
  std::vector<int> GetSelectedChannels() const;
  // 0, 2, 3 or 4 as chosen; anything else is 16-bit (1).
  int GetFormat() const;

  int m_channelCount;
  int m_format = 1;
  bool m_useChannel[4];

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  bool OnInitDialog() override;
};

// The wave export asks this dialog for its channels and format.
void InstallSeqExportDialog();
