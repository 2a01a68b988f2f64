/*
 * Runs a modal file or folder chooser built from the dialog's own controls. Enter sets the folder
 * and Fill reads it from disk into two sorted vectors, which the list controls mirror row for row,
 * so that OnCommand can turn a selected row straight into a name. OnOK either moves to another
 * folder, keeps the dialog open, or stores the chosen path and closes it. RunOwnChooser wraps the
 * whole run and hands the path out.
 */
#include "components/devices/files/FileChooserWindow.h"

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/Paths.h"
#include "platform/msgbox.h"

namespace qm::files {

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 480, kHeight = 380;

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

// A folder's path without the separator at its end ("/" stays).
std::string FolderText(const fs::path& folder) {
  // Normalizing "/a/b/../" gives "/a/", and the loop makes that "/a". The slash has to go because
  // parent_path of "/a/" is "/a" again, and ".." would then stay in the same folder.
  std::string text = folder.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The folder to start in: the request's when it exists, else the working folder.
std::string StartFolder(const CString& initial) {
  std::error_code error;
  if (!initial.IsEmpty()) {
    const fs::path wanted = fs::absolute(fs::path(OsPathOf(initial)), error);
    if (!error && IsFolder(wanted)) return FolderText(wanted);
  }
  // The working folder may have been deleted or be unreadable; the root is then the start.
  const fs::path here = fs::current_path(error);
  return error ? std::string("/") : FolderText(here);
}

// Windows reads "*.*" as every name, dot or none.
bool Matches(const std::string& pattern, const std::string& name) {
  if (pattern == "*.*" || pattern == "*") return true;
  return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // Text of blanks alone must leave here, since substr with npos as its start would throw.
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

CFileChooserDlg::CFileChooserDlg(const CChooserRequest& request)
    : CModalDialog(request.title.IsEmpty() ? CString(request.folder ? "Choose Folder" : "Choose File") : request.title,
                   kWidth, kHeight),
      m_request(request),
      m_filters(FilterPairs(request.filter)) {
  AddLabel(IDC_CHOOSER_FOLDER, CString(), Gdiplus::Rect(12, 8, kWidth - 24, 20));
  AddList(IDC_CHOOSER_FOLDERS, Gdiplus::Rect(12, 32, 200, 252));
  AddList(IDC_CHOOSER_FILES, Gdiplus::Rect(220, 32, kWidth - 232, 252));
  AddLabel(0, "Name:", Gdiplus::Rect(12, 294, 60, 22));
  AddEdit(IDC_CHOOSER_NAME, Gdiplus::Rect(72, 294, kWidth - 84, 22));
  AddLabel(0, "Type:", Gdiplus::Rect(12, 322, 60, 22));
  AddCombo(IDC_CHOOSER_FILTER, Gdiplus::Rect(72, 322, kWidth - 84, 22));
  AddButton(IDOK, request.save ? "Save" : "OK", Gdiplus::Rect(kWidth - 180, kHeight - 30, 80, 24));
  AddButton(IDCANCEL, "Cancel", Gdiplus::Rect(kWidth - 92, kHeight - 30, 80, 24));
}

std::vector<std::string> CFileChooserDlg::GetPatterns() {
  std::vector<std::string> patterns;
  const int chosen = GetCurSel(IDC_CHOOSER_FILTER);
  // With no filter selected, or none in the request, every name passes.
  if (chosen < 0 || chosen >= (int)m_filters.size()) return {"*"};
  const std::string list = m_filters[(size_t)chosen].second.GetString();
  size_t start = 0;
  for (;;) {
    // Each round takes the text up to the next semicolon: "*.txt; *.doc" gives "*.txt", then "
    // *.doc" trimmed to "*.doc". Empty pieces, as in "*.txt;;", are dropped.
    const size_t semicolon = list.find(';', start);
    const std::string one = Trim(list.substr(start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
    if (!one.empty()) patterns.push_back(one);
    if (semicolon == std::string::npos) break;
    start = semicolon + 1;
  }
  if (patterns.empty()) patterns.push_back("*");
  return patterns;
}

bool CFileChooserDlg::OnInitDialog() {
  for (const auto& [description, pattern] : m_filters) AddString(IDC_CHOOSER_FILTER, description);
  // The filter has to be selected before Enter, because Fill asks GetPatterns for the current
  // selection.
  SetCurSel(IDC_CHOOSER_FILTER, m_filters.empty() ? -1 : 0);
  SetDlgItemText(IDC_CHOOSER_NAME, m_request.folder ? CString() : m_request.fileName);
  // Choosing a folder: only folders count.
  for (int id : {IDC_CHOOSER_FILES, IDC_CHOOSER_NAME, IDC_CHOOSER_FILTER}) EnableControl(id, !m_request.folder);
  Enter(StartFolder(m_request.initialFolder));
  if (!m_request.folder) SetFocusField(IDC_CHOOSER_NAME);
  return true;
}

void CFileChooserDlg::Enter(const std::string& folder) {
  m_folder = folder;
  Fill();
}

void CFileChooserDlg::Fill() {
  m_folders.clear();
  m_files.clear();
  std::error_code error;
  const std::vector<std::string> patterns = GetPatterns();
  // The error_code forms do not throw. A folder that can't be read leaves the lists empty but for
  // "..", so the user can still go back up.
  for (fs::directory_iterator it(m_folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;  // hidden entries stay hidden
    // A separate error code keeps one bad entry, such as a link that can't be resolved, from
    // ending the loop through error. Such an entry counts as a file.
    std::error_code kind;
    if (it->is_directory(kind)) {
      m_folders.push_back(name);
    } else if (!m_request.folder &&
               std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return Matches(p, name); })) {
      m_files.push_back(name);
    }
  }
  // Names that differ only in case compare equal at first, so the exact comparison settles their
  // order and the sort gives the same result each time.
  auto byName = [](const std::string& a, const std::string& b) {
    const int order = CString(a.c_str()).CompareNoCase(CString(b.c_str()));
    return order != 0 ? order < 0 : a < b;
  };
  std::sort(m_folders.begin(), m_folders.end(), byName);
  std::sort(m_files.begin(), m_files.end(), byName);
  // Inserted after sorting so that it stays on top. The root has no relative part and gets no
  // "..".
  if (fs::path(m_folder).has_relative_path()) m_folders.insert(m_folders.begin(), "..");
  ResetContent(IDC_CHOOSER_FOLDERS);
  for (const std::string& name : m_folders) AddString(IDC_CHOOSER_FOLDERS, name.c_str());
  ResetContent(IDC_CHOOSER_FILES);
  for (const std::string& name : m_files) AddString(IDC_CHOOSER_FILES, name.c_str());
  SetDlgItemText(IDC_CHOOSER_FOLDER, m_folder.c_str());
}

bool CFileChooserDlg::OnCommand(int id, int code) {
  if (id == IDC_CHOOSER_FOLDERS && code == LBN_SELCHANGE) {
    const int row = GetCurSel(id);
    if (row < 0 || row >= (int)m_folders.size()) return true;
    // From "/home/a", ".." leads to "/home" and "docs" to "/home/a/docs". The path is built before
    // Enter, since Fill clears m_folders.
    const fs::path next = m_folders[(size_t)row] == ".." ? fs::path(m_folder).parent_path()
                                                          : fs::path(m_folder) / m_folders[(size_t)row];
    Enter(FolderText(next));
    return true;
  }
  if (id == IDC_CHOOSER_FILES && code == LBN_SELCHANGE) {
    const int row = GetCurSel(id);
    if (row >= 0 && row < (int)m_files.size()) SetDlgItemText(IDC_CHOOSER_NAME, m_files[(size_t)row].c_str());
    return true;
  }
  // Another filter changes only which files pass, so the same folder is read again.
  if (id == IDC_CHOOSER_FILTER && code == CBN_SELCHANGE) {
    Fill();
    return true;
  }
  return false;
}

// Each return without EndDialog leaves the dialog open for another try. In the folder "/home/a"
// the name "b.txt" gives "/home/a/b.txt", "../b.txt" gives "/home/b.txt", and "/tmp/b.txt" is
// taken as it is.
void CFileChooserDlg::OnOK() {
  if (m_request.folder) {
    m_chosen = m_folder.c_str();
    EndDialog(IDOK);
    return;
  }
  const std::string name = Trim(GetDlgItemText(IDC_CHOOSER_NAME).GetString());
  if (name.empty()) return;
  const fs::path typed(name);
  const fs::path path = (typed.is_absolute() ? typed : fs::path(m_folder) / typed).lexically_normal();
  // Tested before the existence checks, so that a folder's name never ends the dialog as a chosen
  // file or raises the question about replacing.
  if (IsFolder(path)) {
    // A folder typed is entered, as the standard dialogs do.
    SetDlgItemText(IDC_CHOOSER_NAME, CString());
    Enter(FolderText(path));
    return;
  }
  std::error_code error;
  const bool exists = fs::exists(path, error);
  if (!m_request.save && !exists) return;  // an open chooses an existing file
  if (m_request.save && exists &&
      AfxMessageBox(FormatString("%s already exists.\nDo you want to replace it?", path.string().c_str()),
                    MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
    return;
  m_chosen = path.string().c_str();
  EndDialog(IDOK);
}

// chosen is written only on success; after Cancel the caller's value is unchanged.
bool RunOwnChooser(const CChooserRequest& request, CString& chosen) {
  CFileChooserDlg dialog(request);
  if (dialog.DoModal() != IDOK || dialog.GetChosenPath().IsEmpty()) return false;
  chosen = dialog.GetChosenPath();
  return true;
}

}  // namespace qm::files
