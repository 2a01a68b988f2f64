// File and folder choosers (CInstFileDialog 103, CInstFolderDialog 1193): on the show
// trigger they run the desktop's chooser (zenity, else kdialog) as a child process with
// an argument list and wait for it, as for a modal dialog, or show our own chooser
// window where neither exists; a choice becomes undoable
// component data (the path), then output 1 fires; a cancel fires output 2.
#pragma once
#include <utility>
#include <vector>

#include "engine/CInst.h"
#include "engine/CStateData.h"

class CFileDialogStateData : public CStateData {
 public:
  explicit CFileDialogStateData(const CString& path) : m_path(path) {}
  CStateData* Clone() const override { return new CFileDialogStateData(m_path); }
  CString m_path;
};

class CFolderDialogStateData : public CStateData {
 public:
  explicit CFolderDialogStateData(const CString& path) : m_path(path) {}
  CStateData* Clone() const override { return new CFolderDialogStateData(m_path); }
  CString m_path;
};

namespace qm::files {

// The filter text rewritten into "description|pattern|" pairs; empty when nothing
// qualifies.
CString RewriteFilter(const CString& filter);
// The (description, pattern) pairs of a rewritten filter, in order.
std::vector<std::pair<CString, CString>> FilterPairs(const CString& rewritten);
// The first specific extension of a rewritten filter ("txt" for "*.txt;*.doc"), or empty.
CString FirstFilterExtension(const CString& rewritten);

// What a chooser is asked and what it answered.
struct CChooserRequest {
  bool folder = false;
  bool save = false;
  CString title;
  CString initialFolder;
  CString fileName;
  CString filter;  // rewritten pairs
};
// The chooser's answer: true with the chosen path, false when cancelled. The desktop's
// chooser program (zenity, else kdialog) asks; without either our own chooser window
// does (one line goes to the log, once), and without a display that is a cancel.
bool RunChooser(const CChooserRequest& request, CString& chosen);
// Makes the desktop's chooser the one the code editor's file and snippet commands ask.
void InstallTextFileChooser();

}  // namespace qm::files

// What both dialogs share: the path, its state record, the initial folder rule and the
// ending of a choice.
class CInstChooserBase : public CInst {
 public:
  CString R2L_GetString(int stamp, int out) override { return m_path; }
  bool IsInputLinked(int in) override { return false; }
  const CString& GetPath() const { return m_path; }
  // What the last show trigger asked the chooser (for tests and diagnostics).
  const qm::files::CChooserRequest& GetLastRequest() const { return m_lastRequest; }

 protected:
  using CInst::CInst;
  // The initial folder of a linked (or unlinked) input: relative folders resolve against
  // the data folder; a linked one without any folder part is the data folder itself.
  CString InitialFolder(int in, int stamp);
  // Hands the record to the schematic window (which applies it through SetData) and
  // fires output 1; a cancel fires output 2. Then the window is redrawn.
  void Conclude(bool chosen, CStateData* record);
  CString m_path;
  qm::files::CChooserRequest m_lastRequest;
};

class CInstFileDialog : public CInstChooserBase {
 public:
  enum { IN_SHOW, IN_FILTER, IN_OPEN, IN_TITLE, IN_FOLDER, IN_NAME, IN_EXTENSION };
  CInstFileDialog(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  void SetData(CStateData* data) override;
  CStateData* GetData() override { return new CFileDialogStateData(m_path); }
};

class CInstFolderDialog : public CInstChooserBase {
 public:
  enum { IN_SHOW, IN_TITLE, IN_FOLDER };
  CInstFolderDialog(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  void SetData(CStateData* data) override;
  CStateData* GetData() override { return new CFolderDialogStateData(m_path); }
};
