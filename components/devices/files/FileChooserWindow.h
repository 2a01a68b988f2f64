// The chooser window of our own, for desktops without zenity and kdialog: a modal
// dialog with the folder shown, its sub-folders (".." first) and its files that pass
// the filter chosen, a name field and OK/Cancel. A sub-folder chosen is entered; a
// file chosen puts its name in the field. OK answers the folder joined with the name
// (a name that is a path stands for itself, one that names a folder enters it), or,
// when choosing a folder, the folder shown; saving over an existing file asks first.
#pragma once
#include <string>
#include <vector>

#include "components/devices/files/FileDialogs.h"
#include "editor/CModalDialog.h"

namespace qm::files {

class CFileChooserDlg : public CModalDialog {
 public:
  enum : int {
    IDC_CHOOSER_FOLDER = 7601,  // the folder shown
    IDC_CHOOSER_FOLDERS = 7602,
    IDC_CHOOSER_FILES = 7603,
    IDC_CHOOSER_NAME = 7604,
    IDC_CHOOSER_FILTER = 7605,
  };
  explicit CFileChooserDlg(const CChooserRequest& request);

  // The folder shown, an operating-system path.
  const std::string& GetFolder() const { return m_folder; }
  // After OK: the chosen path (operating-system form).
  const CString& GetChosenPath() const { return m_chosen; }
  // The patterns of the filter chosen ("*.txt;*.doc" gives two).
  std::vector<std::string> GetPatterns();

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code) override;
  void OnOK() override;

 private:
  void Enter(const std::string& folder);
  void Fill();

  CChooserRequest m_request;
  std::vector<std::pair<CString, CString>> m_filters;  // description, pattern
  std::string m_folder;
  std::vector<std::string> m_folders, m_files;  // what the lists show, in order
  CString m_chosen;
};

// Shows the chooser window modal; true with the chosen path. False for Cancel and
// when there is no display.
bool RunOwnChooser(const CChooserRequest& request, CString& chosen);

}  // namespace qm::files
