/*
 * Runs the two export dialogs, one for a standalone application and one with a VST2 and a VST3
 * page. Both edit pairs of option records, index 0 for the 32-bit target and 1 for the 64-bit one,
 * which start from the application settings and give way to settings the engine has stored for the
 * module. Tables tie control ids to record members, so one exchange routine moves values either
 * way. Handlers read the controls into the records before changing a record or deciding which
 * controls are enabled. Confirming writes the records to the engine, if there is one, and to the
 * application settings.
 */
#include "app/dialogs/ExportDialogs.h"

#include <sys/time.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "base/ExportPaths.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "base/TextHelpers.h"
#include "components/devices/files/FileDialogs.h"
#include "engine/modules/CInstCustom.h"
#include "engine/root/CSynth.h"
#include "platform/crand.h"
#include "stream/HostInfoComponents.h"

namespace {

constexpr int kPluginInfoType = 607;
constexpr const char* kFolderTitle = "Please select a folder and press 'OK'.";
// The order matters: the position of a text in this array is the combo index that ExchangeRubyMode
// stores in the low bits of the mode.
constexpr const char* kRubyModes[] = {"All library folders", "Only the libraries loaded"};
constexpr int kRubyBit = 16;

// The module's plug-in information component, depth first; null when it has none.
CInstVstPluginInfo* FindPluginInfo(CInstCustom* module) {
  // The search goes by type number alone, so the cast turns a component of another class into null
  // instead of a wrong pointer.
  return module ? dynamic_cast<CInstVstPluginInfo*>(module->FindInstByType(kPluginInfoType)) : nullptr;
}

CSynth* EngineOf(CInstCustom* module) { return module ? module->GetEngine() : nullptr; }

// The Ruby library choice: the combo's index in the low bits, the check box as bit 4.
void ExchangeRubyMode(CDataExchange* dx, int comboId, int checkId, int& mode) {
  // Mode 17, for example, splits into index 1 and a ticked box, since 17 & 15 is 1 and 17 & 16 is
  // not zero.
  int index = mode & (kRubyBit - 1);
  bool on = (mode & kRubyBit) != 0;
  DDX_CBIndex(dx, comboId, index);
  DDX_CheckBool(dx, checkId, on);
  // A combo without a selection gives a negative index, which would set the high bits of the mode,
  // so it counts as 0. When the controls are being filled, the mode stays untouched.
  if (dx->saveAndValidate) mode = (index < 0 ? 0 : index) | (on ? kRubyBit : 0);
}

void FillRubyCombo(CModalDialog& d, int id) {
  for (const char* text : kRubyModes) d.AddString(id, text);
}

// The folder chooser; true with the chosen folder.
bool BrowseFolder(CString& folder) {
  qm::files::CChooserRequest request;
  request.folder = true;
  request.title = kFolderTitle;
  request.initialFolder = folder;
  return qm::files::RunChooser(request, folder);
}

// A target that is not exported counts as ready whatever its fields hold. Callers must therefore
// also test that at least one target is exported.
bool TargetReady(bool exported, const CString& name, const CString& folder) {
  return !exported || (!name.IsEmpty() && !folder.IsEmpty());
}

// Yields null for a file that cannot be opened, is empty, does not decode or has no width, so
// callers need only one test before falling back to another picture.
std::shared_ptr<Gdiplus::Image> LoadPicture(const CString& path) {
  std::ifstream in(OsPathOf(path), std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses around the first iterator are needed: without them the line would
  // declare a function instead of a vector.
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return nullptr;
  auto image = std::make_shared<Gdiplus::Image>(bytes.data(), bytes.size());
  if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) return nullptr;
  return image;
}

// The layout table's rows.
struct SControlRow {
  EDialogForm form;
  CModalDialog::Kind kind;
  int id;
  const char* text;
  int left, top, width, height;
};

// The included file is a list of DIALOG_CONTROL lines, and the macro turns each into one row. The
// macro must therefore be defined before the include, and its parameters must keep the order of
// the members of SControlRow.
constexpr SControlRow kControlRows[] = {
#define DIALOG_CONTROL(form, kind, id, text, left, top, width, height) \
  {EDialogForm::form, CModalDialog::Kind::kind, id, text, left, top, width, height},
#include "app/dialogs/data/dialog_layouts.def"
#undef DIALOG_CONTROL
};

// The controls to the record pair's members or back.
template <class Record>
void ExchangeFields(CDataExchange* dx, Record (&records)[2], std::span<const SRecordField<Record>> fields) {
  // The first member pointer that is set decides the kind of exchange, so a row should set just
  // one of them. The direction comes from dx, which lets the same table both fill and read the
  // controls.
  for (const SRecordField<Record>& f : fields) {
    Record& r = records[f.record];
    if (f.text)
      DDX_Text(dx, f.id, r.*f.text);
    else if (f.number)
      DDX_Text(dx, f.id, r.*f.number);
    else if (f.entry)
      DDX_CBIndex(dx, f.id, r.*f.entry);
    else if (f.check)
      DDX_CheckBool(dx, f.id, r.*f.check);
  }
}

// A text from the module for both records; an empty one leaves them.
template <class Record>
void SetBoth(Record (&records)[2], CString Record::*member, const CString& text) {
  // Because empty texts are skipped, calls can be stacked from the weakest source to the
  // strongest: a later call replaces the value only when it has something to offer.
  if (!text.IsEmpty()) records[0].*member = records[1].*member = text;
}

using E = CExeExportOptions;
using V = CVstExportOptions;
using M = CMarvikExportOptions;

// Rows with .record = 1 address the 64-bit record. Members with a single row, such as the name,
// are not read into that record by the table; the MirrorSharedOptions call after the exchange
// deals with the pair.
constexpr SRecordField<E> kExeFields[] = {
    {.id = IDC_EXE_NAME, .text = &E::m_name},
    {.id = IDC_EXE_FOLDER32, .text = &E::m_folder},
    {.id = IDC_EXE_FOLDER64, .text = &E::m_folder, .record = 1},
    {.id = IDC_EXE_EXPORT32, .check = &E::m_export},
    {.id = IDC_EXE_EXPORT64, .check = &E::m_export, .record = 1},
    {.id = IDC_EXE_RUN32, .check = &E::m_launchWhenDone},
    {.id = IDC_EXE_RUN64, .check = &E::m_launchWhenDone, .record = 1},
    {.id = IDC_EXE_STYLE4, .check = &E::m_fullScreen},
    {.id = IDC_EXE_STYLE0, .check = &E::m_devicesMenu},
    {.id = IDC_EXE_STYLE1, .check = &E::m_rightClickMenu},
    {.id = IDC_EXE_STYLE2, .check = &E::m_startAudioOnLaunch},
    {.id = IDC_EXE_STYLE3, .check = &E::m_escapeQuits},
    {.id = IDC_EXE_STYLE5, .check = &E::m_loadingScreen},
    {.id = IDC_EXE_PACK, .check = &E::m_packing},
    {.id = IDC_EXE_EMBED, .check = &E::m_embedSdkModules},
    {.id = IDC_EXE_WAVETABLES, .check = &E::m_createWavetableFiles},
};

constexpr SRecordField<V> kVst2Fields[] = {
    {.id = IDC_VST2_KIND, .entry = &V::m_kind},
    {.id = IDC_VST2_NAME, .text = &V::m_name},
    {.id = IDC_VST2_VENDOR, .text = &V::m_vendor},
    {.id = IDC_VST2_FOLDER32, .text = &V::m_folder},
    {.id = IDC_VST2_FOLDER64, .text = &V::m_folder, .record = 1},
    {.id = IDC_VST2_ID, .text = &V::m_pluginId},
    {.id = IDC_VST2_VERSION, .number = &V::m_version},
    {.id = IDC_VST2_EXPORT32, .check = &V::m_export},
    {.id = IDC_VST2_EXPORT64, .check = &V::m_export, .record = 1},
    {.id = IDC_VST2_EMBED, .check = &V::m_embedSdkModules},
    {.id = IDC_VST2_WAVETABLES, .check = &V::m_createWavetableFiles},
    {.id = IDC_VST2_HOST32, .check = &V::m_launchHostWhenDone},
    {.id = IDC_VST2_HOST64, .check = &V::m_launchHostWhenDone, .record = 1},
};

constexpr SRecordField<M> kVst3Fields[] = {
    {.id = IDC_VST3_SUB_CATEGORY, .entry = &M::m_subCategory},
    {.id = IDC_VST3_NAME, .text = &M::m_name},
    {.id = IDC_VST3_VENDOR, .text = &M::m_vendor},
    {.id = IDC_VST3_EMAIL, .text = &M::m_email},
    {.id = IDC_VST3_WEB, .text = &M::m_url},
    {.id = IDC_VST3_FOLDER32, .text = &M::m_folder},
    {.id = IDC_VST3_FOLDER64, .text = &M::m_folder, .record = 1},
    {.id = IDC_VST3_VERSION, .number = &M::m_version},
    {.id = IDC_VST3_EXPORT32, .check = &M::m_export},
    {.id = IDC_VST3_EXPORT64, .check = &M::m_export, .record = 1},
    {.id = IDC_VST3_EMBED, .check = &M::m_embedSdkModules},
    {.id = IDC_VST3_FIXED_SIZE, .check = &M::m_hostEditorResizing},
    {.id = IDC_VST3_WAVETABLES, .check = &M::m_createWavetableFiles},
    {.id = IDC_VST3_HOST32, .check = &M::m_launchHostWhenDone},
    {.id = IDC_VST3_HOST64, .check = &M::m_launchHostWhenDone, .record = 1},
};

// The ids ending in 32 stand for pairs: the code reaches the 64-bit control by adding 1, so the
// two ids must be consecutive. The page number must be one more than the tab's position in
// CExportVst::m_pages, because the dialog converts between the two by that difference.
constexpr SVstPageForm kVst2Form{.form = EDialogForm::Vst2, .page = 1, .templateId = 8900,
                                 .headerFirst = IDC_VST2_HEADER_FIRST, .name = IDC_VST2_NAME,
                                 .newId = IDC_VST2_RANDOM_ID, .rubyMode = IDC_VST2_RUBY_MODE, .ruby = IDC_VST2_RUBY,
                                 .export32 = IDC_VST2_EXPORT32, .folder32 = IDC_VST2_FOLDER32,
                                 .browse32 = IDC_VST2_BROWSE32, .host32 = IDC_VST2_HOST32,
                                 .exportButton = IDC_VST2_EXPORT, .choice = EXPORT_CHOICE_VST2};
constexpr SVstPageForm kVst3Form{.form = EDialogForm::Vst3, .page = 2, .templateId = 9000,
                                 .headerFirst = IDC_VST3_HEADER_FIRST, .name = IDC_VST3_NAME,
                                 .newId = IDC_VST3_NEW_ID, .rubyMode = IDC_VST3_RUBY_MODE, .ruby = IDC_VST3_RUBY,
                                 .export32 = IDC_VST3_EXPORT32, .folder32 = IDC_VST3_FOLDER32,
                                 .browse32 = IDC_VST3_BROWSE32, .host32 = IDC_VST3_HOST32,
                                 .exportButton = IDC_VST3_EXPORT, .choice = EXPORT_CHOICE_VST3};

}  // namespace

void AddFormControls(CModalDialog& dialog, EDialogForm form) {
  for (const SControlRow& row : kControlRows)
    if (row.form == form)
      dialog.AddControl(row.kind, row.id, row.text, Gdiplus::Rect(row.left, row.top, row.width, row.height));
}

// Removes at most one separator, so "/a/b/" becomes "/a/b" and "/a//" becomes "/a/". A text of one
// character is kept, which preserves the root "/" and means that a folder that is not empty never
// becomes empty here.
CString WithoutTrailingSeparator(const CString& folder) {
  const int n = folder.GetLength();
  if (n > 1 && (folder[n - 1] == '\\' || folder[n - 1] == '/')) return folder.Left(n - 1);
  return folder;
}

CString MakeRandomPluginId(unsigned seed) {
  qm::Srand(seed);
  CString id;
  for (int i = 0; i < 4; ++i) {
    char c;
    do {
      // The candidates are the codes 32 to 124. A remainder of 33 gives code 65, 'A', while 0
      // gives a space, which the loop condition rejects and draws again. Rejecting instead of
      // substituting keeps the other characters equally placed in the range.
      c = (char)(32 + qm::Rand() % 93);
    } while (c == ' ' || c == '!' || c == '"' || c == '%' || c == '&' || c == '<' || c == '>');
    id += c;
  }
  return id;
}

CString MakeRandomPluginId() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  const unsigned ms = (unsigned)(now.tv_usec / 1000);
  // At 2 minutes, 5 seconds and 250 milliseconds past the hour the seed is 5000 + 200000 + 250 =
  // 205250. Seconds and milliseconds together stay below 100000, so they never run into the
  // minutes' part.
  return MakeRandomPluginId((unsigned)parts.tm_sec * 1000u + (unsigned)parts.tm_min * 100000u + ms);
}

CString ClassIdText(const GUID& id) {
  CString text = GuidToString(id);
  // Drops the first and the last character, the braces around the GUID text. ReadClassIdText puts
  // them back before parsing, so the two functions must change together.
  return text.Mid(1, text.GetLength() - 2);
}

GUID ReadClassIdText(const CString& text) {
  GUID id{};
  // The reset on failure discards whatever the parser may have written before it gave up, so the
  // result is either a fully parsed id or zero.
  if (!GuidFromString("{" + text + "}", id)) id = GUID{};
  return id;
}

// ---- CExportExecutableDlg ----

CExportExecutableDlg::CExportExecutableDlg(CInstCustom* module)
    : CModalDialog("Create Standalone Application", 540, 470), m_module(module) {
  SetScreenPosition(8, 4);
  // The controls have to be added before the combo is filled and the headers are attached, since
  // both of those steps refer to controls by id.
  AddFormControls(*this, EDialogForm::Exe);
  FillRubyCombo(*this, IDC_EXE_RUBY_MODE);
  // Relies on six consecutive header ids starting at IDC_EXE_HEADER_FIRST.
  for (int i = 0; i < 6; ++i) m_headers[i].SubclassDlgItem(IDC_EXE_HEADER_FIRST + i, this);
  Prefill();
}

// Sources apply in rising priority: the application settings, then the module's label, then its
// plug-in information. Settings stored for this very module override them all and end the method
// early, so that a label changed later does not replace a name the user chose.
void CExportExecutableDlg::Prefill() {
  CAppSettings& settings = GetAppSettings();
  m_settings[0] = settings.m_exeOptions[0];
  m_settings[1] = settings.m_exeOptions[1];
  if (CSynth* engine = EngineOf(m_module)) {
    if (const CExportSettings* stored = engine->FindExeExportSettings(m_module)) {
      m_settings[0] = stored->m_exe[0];
      m_settings[1] = stored->m_exe[1];
      return;
    }
  }
  if (!m_module) return;
  SetBoth(m_settings, &E::m_name, m_module->GetLabel());
  if (CInstVstPluginInfo* info = FindPluginInfo(m_module)) {
    SetBoth(m_settings, &E::m_name, info->GetPluginName());
    SetBoth(m_settings, &E::m_folder, info->GetText11());
  }
}

void CExportExecutableDlg::DoDataExchange(CDataExchange* dx) {
  // The tables and the Ruby mode come first because MirrorSharedOptions has to see the values just
  // read. The Ruby mode, for one, is read into record 0 only.
  ExchangeFields<E>(dx, m_settings, kExeFields);
  ExchangeRubyMode(dx, IDC_EXE_RUBY_MODE, IDC_EXE_RUBY, m_settings[0].m_rubyLibraryMode);
  MirrorSharedOptions(m_settings);
}

void CExportExecutableDlg::SetExportIcon(CExeExportOptions& record, const CString& path, int iconStatic) {
  // The path may be a reference to record.m_iconPath itself, as in OnInitDialog, so it must not be
  // read after this assignment. An empty path selects the default icon.
  record.m_iconPath = path.IsEmpty() ? GetExportIconPath() : path;
  std::shared_ptr<Gdiplus::Image> picture = LoadPicture(record.m_iconPath);
  if (!picture) {
    // The default path is also written to the record, so an icon that failed to load is not kept
    // for the export. If the default does not load either, the control's image becomes null.
    record.m_iconPath = GetExportIconPath();
    picture = LoadPicture(record.m_iconPath);
  }
  if (Control* c = FindControl(iconStatic)) c->image = std::move(picture);
}

bool CExportExecutableDlg::OnInitDialog() {
  SetExportIcon(m_settings[0], m_settings[0].m_iconPath, IDC_EXE_ICON32);
  SetExportIcon(m_settings[1], m_settings[1].m_iconPath, IDC_EXE_ICON64);
  CModalDialog::OnInitDialog();
  UpdateExeControls();
  return true;
}

// Decides from the records and not from the controls, so a handler has to call UpdateData(true)
// first or the state lags behind what was typed.
void CExportExecutableDlg::UpdateExeControls() {
  // Only the x86-64 target exists: the 32-bit controls stay off.
  EnableControl(IDC_EXE_EXPORT32, kHasX86Target);
  for (int x64 = 0; x64 < 2; ++x64) {
    const bool on = m_settings[x64].m_export && (x64 == 1 || kHasX86Target);
    // Adding x64 to an id selects the 64-bit control, which requires each of these ids to be
    // directly followed by its 64-bit counterpart.
    for (int id : {IDC_EXE_FOLDER32, IDC_EXE_BROWSE32, IDC_EXE_CHOOSE_ICON32, IDC_EXE_RESET_ICON32})
      EnableControl(id + x64, on);
    EnableControl(IDC_EXE_RUN32 + x64, on);
  }
  const bool any = m_settings[0].m_export || m_settings[1].m_export;
  const bool ready = TargetReady(m_settings[0].m_export, m_settings[0].m_name, m_settings[0].m_folder) &&
                     TargetReady(m_settings[1].m_export, m_settings[1].m_name, m_settings[1].m_folder);
  // At least one target must be chosen, and each chosen one needs a name and a folder. With only
  // the 64-bit target ticked, an empty 32-bit folder does not block the button.
  EnableControl(IDOK, any && ready);
}

bool CExportExecutableDlg::OnCommand(int id, int code) {
  switch (id) {
    case IDC_EXE_BROWSE32:
    case IDC_EXE_BROWSE64: {
      // Reading all fields first keeps unsaved typing, because the UpdateData(false) below
      // rewrites them from the records. The difference of the ids, 0 or 1, is the record's index.
      UpdateData(true);
      CString folder = m_settings[id - IDC_EXE_BROWSE32].m_folder;
      if (BrowseFolder(folder)) m_settings[id - IDC_EXE_BROWSE32].m_folder = folder;
      UpdateData(false);
      UpdateExeControls();
      return true;
    }
    case IDC_EXE_CHOOSE_ICON32:
    case IDC_EXE_CHOOSE_ICON64: {
      qm::files::CChooserRequest request;
      request.title = "Select an icon for your application";
      request.fileName = "myemblet.png";
      request.filter = "Icon Files (*.png;*.ico)|*.png;*.ico|";
      CString chosen;
      // The icon has no row in the field table, so SetExportIcon updates record and picture
      // directly and no exchange is needed. Cancelling leaves both as they were.
      if (qm::files::RunChooser(request, chosen) && FileExists(chosen)) {
        const int x64 = id - IDC_EXE_CHOOSE_ICON32;
        SetExportIcon(m_settings[x64], chosen, IDC_EXE_ICON32 + x64);
      }
      return true;
    }
    case IDC_EXE_RESET_ICON32:
    case IDC_EXE_RESET_ICON64: {
      const int x64 = id - IDC_EXE_RESET_ICON32;
      SetExportIcon(m_settings[x64], CString(), IDC_EXE_ICON32 + x64);
      return true;
    }
    case IDC_EXE_FOLDER32:
    case IDC_EXE_FOLDER64:
      // The separator is removed only when the field loses the focus; doing it on each change
      // would delete a separator as soon as it was typed. The enabled state needs no update, since
      // trimming cannot empty the folder.
      if (code == EN_KILLFOCUS) {
        SetDlgItemText(id, WithoutTrailingSeparator(GetDlgItemText(id)));
        UpdateData(true);
        return true;
      }
      [[fallthrough]];
    case IDC_EXE_NAME:
    case IDC_EXE_EXPORT32:
    case IDC_EXE_EXPORT64:
      // Other notifications from these controls need no work but are still reported as handled.
      if (code == EN_CHANGE || code == BN_CLICKED) {
        UpdateData(true);
        UpdateExeControls();
      }
      return true;
    default:
      return false;
  }
}

void CExportExecutableDlg::OnOK() {
  // Holds back a confirmation that arrives while UpdateExeControls has the button disabled,
  // whatever route led here.
  if (!IsControlEnabled(IDOK)) return;
  UpdateData(true);
  // Needed although the folder fields trim on losing the focus: a folder taken from the chooser
  // goes into the record as it came.
  for (CExeExportOptions& record : m_settings) record.m_folder = WithoutTrailingSeparator(record.m_folder);
  if (CSynth* engine = EngineOf(m_module)) {
    CExportSettings stored;
    // Starting from the stored copy keeps the parts of CExportSettings that this dialog does not
    // edit, such as the plug-in options.
    if (const CExportSettings* old = engine->FindExeExportSettings(m_module)) stored = *old;
    stored.m_exe[0] = m_settings[0];
    stored.m_exe[1] = m_settings[1];
    engine->SetExeExportSettings(m_module, stored);
  }
  CAppSettings& settings = GetAppSettings();
  // These become the starting values for the next module that has no stored settings of its own.
  settings.m_exeOptions[0] = m_settings[0];
  settings.m_exeOptions[1] = m_settings[1];
  EndDialog(IDOK);
}

// ---- the plug-in dialog's pages ----

void CExportVstTabBase::CreatePage() {
  // The form's controls are added between the two BeginPage calls, so the second must follow
  // before anything is added outside this page. The header ids must be four consecutive numbers.
  m_owner.BeginPage(m_form.page);
  AddFormControls(m_owner, m_form.form);
  m_owner.BeginPage(0);
  CModalDialog::CPageScope scope(m_owner, m_form.page);
  for (int i = 0; i < 4; ++i) m_headers[i].SubclassDlgItem(m_form.headerFirst + i, &m_owner);
}

void CExportVstTabBase::UpdateData(bool save) {
  // The scope covers the whole exchange, because the field table finds its controls by id on this
  // page. Only this page's records take part.
  CModalDialog::CPageScope scope(m_owner, m_form.page);
  CDataExchange dx{&m_owner, save};
  DoDataExchange(&dx);
}

template <class Record>
void CExportVstPage<Record>::Prefill() {
  CInstCustom* module = m_owner.m_module;
  if (!module) return;
  // The label is the fallback name; the plug-in's own name, if not empty, replaces it below.
  SetBoth(m_records, &Record::m_name, module->GetLabel());
  CInstVstPluginInfo* info = FindPluginInfo(module);
  // Runs before the null check so that the module's shape can still set the kind or category when
  // there is no plug-in information. PrefillOwn must therefore accept a null info.
  PrefillOwn(*module, info);
  if (!info) return;
  SetBoth(m_records, &Record::m_name, info->GetPluginName());
  SetBoth(m_records, &Record::m_vendor, info->GetVendor());
  SetBoth(m_records, &Record::m_folder, info->GetText11());
  if (const CString version = info->GetVersionText(); !version.IsEmpty())
    m_records[0].m_version = m_records[1].m_version = ReadDecimalClamped(version);
  // Unlike the texts, the flags have no empty state, so they always replace the values from the
  // application settings once information exists.
  m_records[0].m_embedSdkModules = m_records[1].m_embedSdkModules = info->GetFlag10();
  m_records[0].m_createWavetableFiles = m_records[1].m_createWavetableFiles = info->GetFlag9();
}

template <class Record>
void CExportVstPage<Record>::OnInitPage() {
  CModalDialog::CPageScope scope(m_owner, m_form.page);
  FillKindCombo();
  FillRubyCombo(m_owner, m_form.rubyMode);
  // The order is essential: prefilling may supply an id, a new one is made only if none is there,
  // and then the finished records are shown. Settings stored for the module skip the prefill and
  // so keep the user's edits.
  if (!m_owner.m_storedForModule) Prefill();
  if (!HasId()) NewId();
  UpdateData(false);
  UpdateControls();
}

template <class Record>
void CExportVstPage<Record>::DoDataExchange(CDataExchange* dx) {
  ExchangeFields(dx, m_records, m_fields);
  ExchangeRubyMode(dx, m_form.rubyMode, m_form.ruby, m_records[0].m_rubyLibraryMode);
  // Has to precede MirrorSharedOptions, because the VST3 page reads its class id into record 0
  // only.
  ExchangeOwn(dx);
  MirrorSharedOptions(m_records);
}

template <class Record>
void CExportVstPage<Record>::UpdateControls() {
  CModalDialog::CPageScope scope(m_owner, m_form.page);
  const SVstPageForm& f = m_form;
  m_owner.EnableControl(f.export32, kHasX86Target);
  for (int x64 = 0; x64 < 2; ++x64) {
    // An export flag set in the 32-bit record does not enable that side's controls where no x86
    // target exists.
    const bool on = m_records[x64].m_export && (x64 == 1 || kHasX86Target);
    for (int id : {f.folder32, f.browse32, f.host32}) m_owner.EnableControl(id + x64, on);
  }
  const bool any = m_records[0].m_export || m_records[1].m_export;
  const bool ready = TargetReady(m_records[0].m_export, m_records[0].m_name, m_records[0].m_folder) &&
                     TargetReady(m_records[1].m_export, m_records[1].m_name, m_records[1].m_folder);
  m_owner.EnableControl(f.exportButton, any && ready);
}

template <class Record>
bool CExportVstPage<Record>::OnCommand(int id, int code) {
  const SVstPageForm& f = m_form;
  // The ids come from the page's form at run time and cannot be case labels, hence the chain of
  // tests. Its order counts: the folder's focus case must come before the general field case,
  // which would otherwise swallow it.
  const bool folder = id == f.folder32 || id == f.folder32 + 1;
  if (id == f.newId) {
    // What was typed stays: the exchange back writes every field.
    UpdateData(true);
    NewId();
    UpdateData(false);
    return true;
  }
  if (id == f.browse32 || id == f.browse32 + 1) {
    UpdateData(true);
    CString chosen = m_records[id - f.browse32].m_folder;
    if (BrowseFolder(chosen)) m_records[id - f.browse32].m_folder = chosen;
    UpdateData(false);
    UpdateControls();
    return true;
  }
  if (folder && code == EN_KILLFOCUS) {
    CModalDialog::CPageScope scope(m_owner, f.page);
    m_owner.SetDlgItemText(id, WithoutTrailingSeparator(m_owner.GetDlgItemText(id)));
    UpdateData(true);
    return true;
  }
  if (id == f.name || folder || id == f.export32 || id == f.export32 + 1) {
    if (code == EN_CHANGE || code == BN_CLICKED) {
      UpdateData(true);
      UpdateControls();
    }
    return true;
  }
  if (id == f.exportButton) {
    UpdateData(true);
    // Trims both folders before the dialog stores the records, as a chosen folder may still end in
    // a separator. FinishExport then closes the dialog, so nothing should touch the controls after
    // it.
    for (Record& r : m_records) r.m_folder = WithoutTrailingSeparator(r.m_folder);
    m_owner.FinishExport(f.choice);
    return true;
  }
  return false;
}

CExportVst2Tab::CExportVst2Tab(CExportVst& owner) : CExportVstPage(owner, kVst2Form, owner.m_vst2, kVst2Fields) {}

void CExportVst2Tab::FillKindCombo() {
  // The order defines the stored kind, since the combo exchanges its index: 0 is the effect and 1
  // the instrument, the same values PrefillOwn assigns.
  m_owner.AddString(IDC_VST2_KIND, "Fx");
  m_owner.AddString(IDC_VST2_KIND, "Instrument");
}

void CExportVst2Tab::PrefillOwn(CInstCustom& module, CInstVstPluginInfo* info) {
  // The module's shape is only a first guess; plug-in information, when present, decides in both
  // directions.
  if (module.IsInstrumentShape()) m_records[0].m_kind = m_records[1].m_kind = 1;
  if (!info) return;
  m_records[0].m_kind = m_records[1].m_kind = info->IsEffect() ? 0 : 1;
  SetBoth(m_records, &V::m_pluginId, info->GetUniqueIdText());
}

bool CExportVst2Tab::HasId() const { return !m_records[0].m_pluginId.IsEmpty(); }

// Both records get the same id from a single draw; two calls could give the two targets different
// ids.
void CExportVst2Tab::NewId() { m_records[0].m_pluginId = m_records[1].m_pluginId = MakeRandomPluginId(); }

CExportVst3Tab::CExportVst3Tab(CExportVst& owner) : CExportVstPage(owner, kVst3Form, owner.m_vst3, kVst3Fields) {}

void CExportVst3Tab::FillKindCombo() {
  // Adding the names in index order makes the combo's position equal to the subcategory index kept
  // in the records.
  for (int i = 0; i < kMarvikSubCategoryCount; ++i)
    m_owner.AddString(IDC_VST3_SUB_CATEGORY, GetMarvikSubCategory((unsigned)i));
}

void CExportVst3Tab::PrefillOwn(CInstCustom& module, CInstVstPluginInfo* info) {
  M (&r)[2] = m_records;
  if (module.IsInstrumentShape()) r[0].m_subCategory = r[1].m_subCategory = kMarvikInstrumentSubCategory;
  if (!info) return;
  r[0].m_subCategory = r[1].m_subCategory = info->GetSubCategoryIndex();
  SetBoth(r, &M::m_email, info->GetText6());
  SetBoth(r, &M::m_url, info->GetText7());
  // A zero id means that none was set, so it must not overwrite an id already in the records.
  if (const GUID id = info->GetClassId(); id != GUID{}) r[0].m_classId = r[1].m_classId = id;
  r[0].m_hostEditorResizing = r[1].m_hostEditorResizing = info->GetFlag8();
}

void CExportVst3Tab::ExchangeOwn(CDataExchange* dx) {
  // The class id shows without braces; text that does not parse reads as the zero id.
  CString classId = ClassIdText(m_records[0].m_classId);
  DDX_Text(dx, IDC_VST3_CLASS_ID, classId);
  // Parsing happens only when the controls are read; while they are being filled, the record stays
  // the source.
  if (dx->saveAndValidate) m_records[0].m_classId = ReadClassIdText(classId);
}

bool CExportVst3Tab::HasId() const { return m_records[0].m_classId != GUID{}; }

void CExportVst3Tab::NewId() {
  GUID fresh{};
  // If no GUID can be made, the previous id stays in place.
  if (NewGuid(fresh)) m_records[0].m_classId = m_records[1].m_classId = fresh;
}

// ---- CExportVst ----

CExportVst::CExportVst(CInstCustom* module) : CModalDialog("Create VST/VSTi", 580, 476), m_module(module) {
  // Tall: near the top of the screen.
  SetScreenPosition(8, 4);
  AddFormControls(*this, EDialogForm::Vst);
  m_page2.CreatePage();
  m_page3.CreatePage();
  // The application settings are copied first, so the records are filled even without an engine or
  // stored settings.
  CAppSettings& settings = GetAppSettings();
  for (int i = 0; i < 2; ++i) {
    m_vst2[i] = settings.m_vstOptions[i];
    m_vst3[i] = settings.m_marvikOptions[i];
  }
  if (CSynth* engine = EngineOf(m_module)) {
    if (const CExportSettings* stored = engine->FindVstExportSettings(m_module)) {
      for (int i = 0; i < 2; ++i) {
        m_vst2[i] = stored->m_vst[i];
        m_vst3[i] = stored->m_vst3[i];
      }
      // Tells the pages' OnInitPage to leave out the prefill, which would otherwise overwrite the
      // stored values with the module's.
      m_storedForModule = true;
    }
  }
}

bool CExportVst::OnInitDialog() {
  m_pages = {&m_page2, &m_page3};
  Control* tabs = FindControl(IDC_VST_TABS);
  if (tabs) tabs->items = {"VST2", "VST3"};
  // Both pages are initialised, not just the visible one, because FinishExport stores the records
  // of both.
  for (CExportVstTabBase* page : m_pages) page->OnInitPage();
  m_current = GetAppSettings().m_exportedVst3Last ? 1 : 0;
  ShowPage(m_pages[m_current]->GetPage());
  return true;
}

bool CExportVst::OnCommand(int id, int code) {
  if (id == IDC_VST_TABS && code == TCN_SELCHANGE) {
    // Pages count from 1 and m_pages from 0, so page 2, VST3, becomes index 1.
    m_current = GetShownPage() - 1;
    return true;
  }
  // A shown page of 0 would give the index -1, so the range is tested before the array is used.
  if (m_current < 0 || m_current >= (int)m_pages.size()) return false;
  CExportVstTabBase* page = m_pages[m_current];
  CPageScope scope(*this, page->GetPage());
  return page->OnCommand(id, code);
}

void CExportVst::FinishExport(int choice) {
  m_choice = choice;
  if (CSynth* engine = EngineOf(m_module)) {
    CExportSettings stored;
    // Begins with what is already stored, so the standalone options in the same structure survive
    // a plug-in export.
    if (const CExportSettings* old = engine->FindVstExportSettings(m_module)) stored = *old;
    for (int i = 0; i < 2; ++i) {
      stored.m_vst[i] = m_vst2[i];
      stored.m_vst3[i] = m_vst3[i];
    }
    engine->SetVstExportSettings(m_module, stored);
  }
  CAppSettings& settings = GetAppSettings();
  for (int i = 0; i < 2; ++i) {
    settings.m_vstOptions[i] = m_vst2[i];
    settings.m_marvikOptions[i] = m_vst3[i];
  }
  // Index 1 is the VST3 page; OnInitDialog reads this flag to open the dialog on the page last
  // exported from.
  settings.m_exportedVst3Last = m_current == 1;
  EndDialog(IDOK);
}
