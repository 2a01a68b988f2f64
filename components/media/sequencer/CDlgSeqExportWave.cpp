/*
 * Asks the user which channels and sample format a wave export should use, and hands the answer
 * over through the callback that InstallSeqExportDialog registers. DoDataExchange moves the
 * choices between the controls and the members; the callback reads the getters after DoModal has
 * returned IDOK, so cancelling leaves the caller's selection and format untouched.
 */
#include "components/media/sequencer/CDlgSeqExportWave.h"

#include "components/media/sequencer/CSeqSharedMedia.h"

namespace {

const char* const kFormatNames[5] = {"8-bit", "16-bit", "24-bit", "32-bit", "32-bit float"};

}  // namespace

CDlgSeqExportWave::CDlgSeqExportWave(int channelCount)
    : CModalDialog("Export Audio", 270, 170), m_channelCount(channelCount) {
  for (int c = 0; c < 4; ++c) {
    // The medium's own channels start out ticked: with two channels, the first two of the four
    // boxes.
    m_useChannel[c] = c < channelCount;
    AddCheckBox(IDC_CHANNEL1 + c, FormatString("Channel %d", c + 1), Gdiplus::Rect(14, 12 + 24 * c, 110, 22));
  }
  for (int f = 0; f < 5; ++f)
    AddRadioButton(IDC_FORMAT + f, kFormatNames[f], Gdiplus::Rect(140, 12 + 24 * f, 120, 22), f == 0);
  AddButton(IDOK, "OK", Gdiplus::Rect(54, 132, 76, 26));
  AddButton(IDCANCEL, "Cancel", Gdiplus::Rect(140, 132, 76, 26));
}

void CDlgSeqExportWave::DoDataExchange(CDataExchange* dx) {
  for (int c = 0; c < 4; ++c) DDX_CheckBool(dx, IDC_CHANNEL1 + c, m_useChannel[c]);
  DDX_Radio(dx, IDC_FORMAT, m_format);
}

bool CDlgSeqExportWave::OnInitDialog() {
  CModalDialog::OnInitDialog();
  for (int i = 0; i < 4; ++i) EnableControl(IDC_CHANNEL1 + i, m_channelCount >= i + 1);
  return true;
}

std::vector<int> CDlgSeqExportWave::GetSelectedChannels() const {
  std::vector<int> channels;
  // A medium with more than four channels still offers just its first four, since there are four
  // boxes.
  for (int c = 0; c < 4; ++c)
    if (c < m_channelCount && m_useChannel[c]) channels.push_back(c);
  return channels;
}

int CDlgSeqExportWave::GetFormat() const {
  switch (m_format) {
    case 0:
    case 2:
    case 3:
    case 4: return m_format;
    default: return 1;
  }
}

void InstallSeqExportDialog() {
  SetSeqWaveExportChooser([](uint32_t channels, std::vector<int>& selected, int& format) {
    CDlgSeqExportWave dialog((int)channels);
    if (dialog.DoModal() != IDOK) return false;
    selected = dialog.GetSelectedChannels();
    format = dialog.GetFormat();
    return true;
  });
}
