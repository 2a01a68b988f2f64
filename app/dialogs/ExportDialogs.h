// The dialogs that collect a module's export settings before it is exported: the
// program dialog (`CExportExecutableDlg`) and the plug-in dialog (`CExportVst`) with a
// VST 2 and a VST 3 page. Each keeps one record per target ([0] the 32-bit target,
// [1] the 64-bit one), prefills them from the global settings, then from what was
// used for the module last time, else from the module's label and its plug-in
// information component, and stores them back when the user exports. Only the
// x86-64 target exists here: the 32-bit controls are shown disabled.
#pragma once
#include <span>

#include "base/AppSettings.h"
#include "editor/CModalDialog.h"
#include "app/dialogs/SmallDialogs.h"

class CInstCustom;
class CInstVstPluginInfo;

// Control ids of the program dialog.
enum : int {
  IDC_EXE_HEADER_FIRST = 8701,  // 8701 ... 8706
  IDC_EXE_EXPORT32 = 8707, IDC_EXE_EXPORT64 = 8708,
  IDC_EXE_ICON32 = 8709, IDC_EXE_ICON64 = 8710,
  IDC_EXE_CHOOSE_ICON32 = 8711, IDC_EXE_CHOOSE_ICON64 = 8712,
  IDC_EXE_RESET_ICON32 = 8713, IDC_EXE_RESET_ICON64 = 8714,
  IDC_EXE_FOLDER32 = 8715, IDC_EXE_FOLDER64 = 8716,
  IDC_EXE_BROWSE32 = 8717, IDC_EXE_BROWSE64 = 8718,
  IDC_EXE_NAME = 8719,
  IDC_EXE_STYLE4 = 8720, IDC_EXE_STYLE3 = 8721, IDC_EXE_STYLE1 = 8722,
  IDC_EXE_RUN32 = 8723, IDC_EXE_RUN64 = 8724,
  IDC_EXE_PACK = 8725, IDC_EXE_EMBED = 8726, IDC_EXE_STYLE0 = 8727, IDC_EXE_WAVETABLES = 8728,
  IDC_EXE_STYLE2 = 8729, IDC_EXE_STYLE5 = 8730,
  IDC_EXE_RUBY_MODE = 8731, IDC_EXE_RUBY = 8732,
};

// Control ids of the plug-in dialog and its pages.
enum : int {
  IDC_VST_TABS = 8801,
  // VST 2 page
  IDC_VST2_RUBY_MODE = 8901, IDC_VST2_RUBY = 8902, IDC_VST2_HEADER_FIRST = 8903,  // 8903 ... 8906
  IDC_VST2_EXPORT32 = 8907, IDC_VST2_EXPORT64 = 8908, IDC_VST2_NAME = 8909, IDC_VST2_KIND = 8910,
  IDC_VST2_VENDOR = 8912, IDC_VST2_VERSION = 8913, IDC_VST2_FOLDER32 = 8914, IDC_VST2_FOLDER64 = 8915,
  IDC_VST2_BROWSE32 = 8916, IDC_VST2_BROWSE64 = 8917, IDC_VST2_ID = 8918, IDC_VST2_RANDOM_ID = 8919,
  IDC_VST2_WAVETABLES = 8920, IDC_VST2_EMBED = 8921, IDC_VST2_HOST32 = 8922, IDC_VST2_HOST64 = 8923,
  IDC_VST2_EXPORT = 8924,
  // VST 3 page
  IDC_VST3_RUBY_MODE = 9001, IDC_VST3_RUBY = 9002, IDC_VST3_HEADER_FIRST = 9003,  // 9003 ... 9006
  IDC_VST3_EXPORT32 = 9007, IDC_VST3_EXPORT64 = 9008, IDC_VST3_NAME = 9009, IDC_VST3_SUB_CATEGORY = 9010,
  IDC_VST3_VENDOR = 9012, IDC_VST3_VERSION = 9013, IDC_VST3_FOLDER32 = 9014, IDC_VST3_FOLDER64 = 9015,
  IDC_VST3_BROWSE32 = 9016, IDC_VST3_BROWSE64 = 9017, IDC_VST3_EMAIL = 9018, IDC_VST3_WEB = 9019,
  IDC_VST3_CLASS_ID = 9020, IDC_VST3_NEW_ID = 8921, IDC_VST3_WAVETABLES = 9022, IDC_VST3_EMBED = 9023,
  IDC_VST3_HOST32 = 9024, IDC_VST3_HOST64 = 9025, IDC_VST3_FIXED_SIZE = 9026, IDC_VST3_EXPORT = 9027,
};

// The export choices that CExportVst leaves.
enum : int { EXPORT_CHOICE_NONE = 0, EXPORT_CHOICE_VST2 = 1, EXPORT_CHOICE_VST3 = 3 };

// Whether the 32-bit target can be exported here (it has no templates).
inline constexpr bool kHasX86Target = false;

// A folder without one trailing separator ("/" or "\"); a lone separator stays.
CString WithoutTrailingSeparator(const CString& folder);
// Four characters from 32 ... 124, none of space ! " % & < >, drawn from the C
// runtime's generator seeded with the time of day (seconds x 1000 + minutes x 100000
// + milliseconds).
CString MakeRandomPluginId();
CString MakeRandomPluginId(unsigned seed);
// The class id as the dialog shows it (the GUID text without braces) and reads it back
// (the all-zero id for text that is not one).
CString ClassIdText(const GUID& id);
GUID ReadClassIdText(const CString& text);

class CExportExecutableDlg : public CModalDialog {
 public:
  explicit CExportExecutableDlg(CInstCustom* module);
  // Sets the record's icon (the default icon for an empty path or a file that yields
  // no picture) and shows it in the static.
  void SetExportIcon(CExeExportOptions& record, const CString& path, int iconStatic);
  void UpdateExeControls();

  CInstCustom* m_module;
  CExeExportOptions m_settings[2];

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  bool OnInitDialog() override;
  bool OnCommand(int id, int code) override;
  void OnOK() override;

 private:
  void Prefill();
  CSectionHeader m_headers[6];
};

// The dialogs' layouts: one table of controls (data/dialog_layouts.def), a form each.
enum class EDialogForm { Exe, Vst, Vst2, Vst3 };
// Adds the form's controls to the dialog, in the table's order.
void AddFormControls(CModalDialog& dialog, EDialogForm form);

class CExportVst;

// What one page of the plug-in dialog is made of besides its records: its rows of the
// layout table and the ids of the controls both pages have.
struct SVstPageForm {
  EDialogForm form;
  int page;  // the dialog's page (the tab's index + 1)
  int templateId;
  int headerFirst;  // the four bound section headers
  int name;
  int newId;  // the random id (VST 2) or new class id (VST 3) button
  int rubyMode, ruby;
  int export32, folder32, browse32, host32;  // the 64-bit target's are the next ids
  int exportButton;
  int choice;  // what the export button leaves in the dialog
};

// One page of the plug-in dialog; its controls live on the dialog under its page.
class CExportVstTabBase {
 public:
  CExportVstTabBase(CExportVst& owner, const SVstPageForm& form) : m_owner(owner), m_form(form) {}
  virtual ~CExportVstTabBase() = default;
  int GetTemplateId() const { return m_form.templateId; }
  int GetPage() const { return m_form.page; }
  // Adds the page's controls to the dialog.
  void CreatePage();
  virtual void OnInitPage() = 0;
  virtual void DoDataExchange(CDataExchange* dx) = 0;
  virtual bool OnCommand(int id, int code) = 0;
  virtual void UpdateControls() = 0;
  // The exchange in either direction, with the page's controls.
  void UpdateData(bool save);

 protected:
  CExportVst& m_owner;
  const SVstPageForm& m_form;
  CSectionHeader m_headers[6];
};

// A member of a page's record bound to one of its controls: a text, a number shown
// with "%d", a combo box's entry or a check box. Record 0 holds the shared fields
// (the 64-bit record takes them after each exchange) and the 32-bit target's own.
template <class Record>
struct SRecordField {
  int id;
  CString Record::*text = nullptr;
  int Record::*number = nullptr;
  int Record::*entry = nullptr;
  bool Record::*check = nullptr;
  int record = 0;
};

// What both pages do with their pair of records: prefill, exchange, enable rules, the
// targets' rows, the id button and the export button.
template <class Record>
class CExportVstPage : public CExportVstTabBase {
 public:
  CExportVstPage(CExportVst& owner, const SVstPageForm& form, Record (&records)[2],
                 std::span<const SRecordField<Record>> fields)
      : CExportVstTabBase(owner, form), m_records(records), m_fields(fields) {}
  void OnInitPage() override;
  void DoDataExchange(CDataExchange* dx) override;
  bool OnCommand(int id, int code) override;
  void UpdateControls() override;
  // From the module's label and plug-in information when nothing was stored for it.
  void Prefill();

 protected:
  // What the pages do differently.
  virtual void FillKindCombo() = 0;
  // The kind and the page's own fields from the module and its information component.
  virtual void PrefillOwn(CInstCustom& module, CInstVstPluginInfo* info) = 0;
  virtual void ExchangeOwn(CDataExchange* dx) {}
  virtual bool HasId() const = 0;
  // A new id for both records.
  virtual void NewId() = 0;

  Record (&m_records)[2];
  std::span<const SRecordField<Record>> m_fields;
};

class CExportVst2Tab : public CExportVstPage<CVstExportOptions> {
 public:
  explicit CExportVst2Tab(CExportVst& owner);

 protected:
  void FillKindCombo() override;
  void PrefillOwn(CInstCustom& module, CInstVstPluginInfo* info) override;
  bool HasId() const override;
  void NewId() override;
};

class CExportVst3Tab : public CExportVstPage<CMarvikExportOptions> {
 public:
  explicit CExportVst3Tab(CExportVst& owner);

 protected:
  void FillKindCombo() override;
  void PrefillOwn(CInstCustom& module, CInstVstPluginInfo* info) override;
  void ExchangeOwn(CDataExchange* dx) override;
  bool HasId() const override;
  void NewId() override;
};

class CExportVst : public CModalDialog {
 public:
  explicit CExportVst(CInstCustom* module);
  // Stores the choice and the four records (for the module and globally), remembers
  // the page and ends with OK.
  void FinishExport(int choice);
  int GetExportChoice() const { return m_choice; }
  // The page shown: 0 VST 2, 1 VST 3.
  int GetCurrentPage() const { return m_current; }

  CInstCustom* m_module;
  CVstExportOptions m_vst2[2];
  CMarvikExportOptions m_vst3[2];
  bool m_storedForModule = false;  // the records came from the module's last export

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int code) override;

 private:
  CExportVst2Tab m_page2{*this};
  CExportVst3Tab m_page3{*this};
  std::vector<CExportVstTabBase*> m_pages;
  int m_current = 0;
  int m_choice = EXPORT_CHOICE_NONE;
};
