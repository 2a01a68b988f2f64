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
constexpr const char* kRubyModes[] = {"All library folders", "Only the libraries loaded"};
constexpr int kRubyBit = 16;

// The module's plug-in information component, depth first; null when it has none.
CInstVstPluginInfo* FindPluginInfo(CInstCustom* module) {
  return module ? dynamic_cast<CInstVstPluginInfo*>(module->FindInstByType(kPluginInfoType)) : nullptr;
}

CSynth* EngineOf(CInstCustom* module) { return module ? module->GetEngine() : nullptr; }

// The Ruby library choice: the combo's index in the low bits, the check box as bit 4.
void ExchangeRubyMode(CDataExchange* dx, int comboId, int checkId, int& mode) {
  int index = mode & (kRubyBit - 1);
  bool on = (mode & kRubyBit) != 0;
  DDX_CBIndex(dx, comboId, index);
  DDX_CheckBool(dx, checkId, on);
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

bool TargetReady(bool exported, const CString& name, const CString& folder) {
  return !exported || (!name.IsEmpty() && !folder.IsEmpty());
}

std::shared_ptr<Gdiplus::Image> LoadPicture(const CString& path) {
  std::ifstream in(OsPathOf(path), std::ios::binary);
  if (!in) return nullptr;
  const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return nullptr;
  auto image = std::make_shared<Gdiplus::Image>(bytes.data(), bytes.size());
  if (image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0) return nullptr;
  return image;
}

}  // namespace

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
  return MakeRandomPluginId((unsigned)parts.tm_sec * 1000u + (unsigned)parts.tm_min * 100000u + ms);
}

CString ClassIdText(const GUID& id) {
  CString text = GuidToString(id);
  return text.Mid(1, text.GetLength() - 2);
}

GUID ReadClassIdText(const CString& text) {
  GUID id{};
  if (!GuidFromString("{" + text + "}", id)) id = GUID{};
  return id;
}

// ---- CExportExecutableDlg ----

CExportExecutableDlg::CExportExecutableDlg(CInstCustom* module)
    : CModalDialog("Create Standalone Application", 540, 470), m_module(module) {
  SetScreenPosition(8, 4);
  const char* headers[6] = {"Application", "Icons", "Folders", "Window", "Payload", "After export"};
  const int headerY[6] = {10, 74, 190, 262, 352, 420};
  for (int i = 0; i < 6; ++i) AddHeader(IDC_EXE_HEADER_FIRST + i, headers[i], Gdiplus::Rect(12, headerY[i], 300, 18));
  AddLabel(0, "Name", Gdiplus::Rect(20, 34, 60, 22));
  AddEdit(IDC_EXE_NAME, Gdiplus::Rect(90, 34, 300, 22));
  // Icons: 32-bit on the left, 64-bit on the right.
  for (int x64 = 0; x64 < 2; ++x64) {
    const int left = 20 + x64 * 260;
    AddIcon(IDC_EXE_ICON32 + x64, Gdiplus::Rect(left, 98, 48, 48));
    AddButton(IDC_EXE_CHOOSE_ICON32 + x64, x64 ? "Icon (64)..." : "Icon (32)...", Gdiplus::Rect(left + 60, 98, 110, 24));
    AddButton(IDC_EXE_RESET_ICON32 + x64, "Default", Gdiplus::Rect(left + 60, 126, 110, 24));
  }
  AddCheckBox(IDC_EXE_EXPORT32, "32-bit", Gdiplus::Rect(20, 212, 70, 22));
  AddEdit(IDC_EXE_FOLDER32, Gdiplus::Rect(96, 212, 330, 22));
  AddButton(IDC_EXE_BROWSE32, "...", Gdiplus::Rect(432, 212, 30, 22));
  AddCheckBox(IDC_EXE_EXPORT64, "64-bit", Gdiplus::Rect(20, 236, 70, 22));
  AddEdit(IDC_EXE_FOLDER64, Gdiplus::Rect(96, 236, 330, 22));
  AddButton(IDC_EXE_BROWSE64, "...", Gdiplus::Rect(432, 236, 30, 22));
  AddCheckBox(IDC_EXE_STYLE0, "Devices menu", Gdiplus::Rect(20, 284, 160, 22));
  AddCheckBox(IDC_EXE_STYLE1, "Right-click menu", Gdiplus::Rect(20, 306, 160, 22));
  AddCheckBox(IDC_EXE_STYLE2, "Start audio", Gdiplus::Rect(20, 328, 160, 22));
  AddCheckBox(IDC_EXE_STYLE3, "Escape quits", Gdiplus::Rect(200, 284, 160, 22));
  AddCheckBox(IDC_EXE_STYLE4, "Full screen", Gdiplus::Rect(200, 306, 160, 22));
  AddCheckBox(IDC_EXE_STYLE5, "Loading window", Gdiplus::Rect(200, 328, 160, 22));
  AddCheckBox(IDC_EXE_PACK, "Pack", Gdiplus::Rect(20, 374, 80, 22));
  AddCheckBox(IDC_EXE_EMBED, "Embed component modules", Gdiplus::Rect(110, 374, 200, 22));
  AddCheckBox(IDC_EXE_WAVETABLES, "Wavetable files", Gdiplus::Rect(320, 374, 140, 22));
  AddCheckBox(IDC_EXE_RUBY, "Ruby libraries", Gdiplus::Rect(20, 396, 130, 22));
  AddCombo(IDC_EXE_RUBY_MODE, Gdiplus::Rect(156, 396, 220, 22));
  AddCheckBox(IDC_EXE_RUN32, "Run (32)", Gdiplus::Rect(20, 440, 90, 22));
  AddCheckBox(IDC_EXE_RUN64, "Run (64)", Gdiplus::Rect(120, 440, 90, 22));
  AddButton(IDOK, "Create", Gdiplus::Rect(364, 438, 76, 26));
  AddButton(IDCANCEL, "Cancel", Gdiplus::Rect(450, 438, 76, 26));
  FillRubyCombo(*this, IDC_EXE_RUBY_MODE);
  for (int i = 0; i < 6; ++i) m_headers[i].SubclassDlgItem(IDC_EXE_HEADER_FIRST + i, this);
  Prefill();
}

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
  if (!m_module->GetLabel().IsEmpty()) m_settings[0].m_name = m_settings[1].m_name = m_module->GetLabel();
  if (CInstVstPluginInfo* info = FindPluginInfo(m_module)) {
    const CString name = info->GetPluginName(), folder = info->GetText11();
    if (!name.IsEmpty()) m_settings[0].m_name = m_settings[1].m_name = name;
    if (!folder.IsEmpty()) m_settings[0].m_folder = m_settings[1].m_folder = folder;
  }
}

void CExportExecutableDlg::DoDataExchange(CDataExchange* dx) {
  CExeExportOptions& shared = m_settings[0];
  DDX_Text(dx, IDC_EXE_NAME, shared.m_name);
  DDX_Text(dx, IDC_EXE_FOLDER32, m_settings[0].m_folder);
  DDX_Text(dx, IDC_EXE_FOLDER64, m_settings[1].m_folder);
  DDX_CheckBool(dx, IDC_EXE_EXPORT32, m_settings[0].m_export);
  DDX_CheckBool(dx, IDC_EXE_EXPORT64, m_settings[1].m_export);
  DDX_CheckBool(dx, IDC_EXE_RUN32, m_settings[0].m_launchWhenDone);
  DDX_CheckBool(dx, IDC_EXE_RUN64, m_settings[1].m_launchWhenDone);
  DDX_CheckBool(dx, IDC_EXE_STYLE4, shared.m_fullScreen);
  DDX_CheckBool(dx, IDC_EXE_STYLE0, shared.m_devicesMenu);
  DDX_CheckBool(dx, IDC_EXE_STYLE1, shared.m_rightClickMenu);
  DDX_CheckBool(dx, IDC_EXE_STYLE2, shared.m_startAudioOnLaunch);
  DDX_CheckBool(dx, IDC_EXE_STYLE3, shared.m_escapeQuits);
  DDX_CheckBool(dx, IDC_EXE_STYLE5, shared.m_loadingScreen);
  DDX_CheckBool(dx, IDC_EXE_PACK, shared.m_packing);
  DDX_CheckBool(dx, IDC_EXE_EMBED, shared.m_embedSdkModules);
  ExchangeRubyMode(dx, IDC_EXE_RUBY_MODE, IDC_EXE_RUBY, shared.m_rubyLibraryMode);
  DDX_CheckBool(dx, IDC_EXE_WAVETABLES, shared.m_createWavetableFiles);
  // The 64-bit record takes the shared fields.
  CExeExportOptions& x64 = m_settings[1];
  x64.m_name = shared.m_name;
  x64.m_fullScreen = shared.m_fullScreen;
  x64.m_devicesMenu = shared.m_devicesMenu;
  x64.m_rightClickMenu = shared.m_rightClickMenu;
  x64.m_startAudioOnLaunch = shared.m_startAudioOnLaunch;
  x64.m_escapeQuits = shared.m_escapeQuits;
  x64.m_loadingScreen = shared.m_loadingScreen;
  x64.m_packing = shared.m_packing;
  x64.m_embedSdkModules = shared.m_embedSdkModules;
  x64.m_rubyLibraryMode = shared.m_rubyLibraryMode;
  x64.m_createWavetableFiles = shared.m_createWavetableFiles;
}

void CExportExecutableDlg::SetExportIcon(CExeExportOptions& record, const CString& path, int iconStatic) {
  record.m_iconPath = path.IsEmpty() ? GetExportIconPath() : path;
  std::shared_ptr<Gdiplus::Image> picture = LoadPicture(record.m_iconPath);
  if (!picture) {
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

void CExportExecutableDlg::UpdateExeControls() {
  // Only the x86-64 target exists: the 32-bit controls stay off.
  EnableControl(IDC_EXE_EXPORT32, kHasX86Target);
  for (int x64 = 0; x64 < 2; ++x64) {
    const bool on = m_settings[x64].m_export && (x64 == 1 || kHasX86Target);
    for (int id : {IDC_EXE_FOLDER32, IDC_EXE_BROWSE32, IDC_EXE_CHOOSE_ICON32, IDC_EXE_RESET_ICON32})
      EnableControl(id + x64, on);
    EnableControl(IDC_EXE_RUN32 + x64, on);
  }
  const bool any = m_settings[0].m_export || m_settings[1].m_export;
  const bool ready = TargetReady(m_settings[0].m_export, m_settings[0].m_name, m_settings[0].m_folder) &&
                     TargetReady(m_settings[1].m_export, m_settings[1].m_name, m_settings[1].m_folder);
  EnableControl(IDOK, any && ready);
}

bool CExportExecutableDlg::OnCommand(int id, int code) {
  switch (id) {
    case IDC_EXE_BROWSE32:
    case IDC_EXE_BROWSE64: {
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
      if (code == EN_KILLFOCUS) {
        SetDlgItemText(id, WithoutTrailingSeparator(GetDlgItemText(id)));
        UpdateData(true);
        return true;
      }
      [[fallthrough]];
    case IDC_EXE_NAME:
    case IDC_EXE_EXPORT32:
    case IDC_EXE_EXPORT64:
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
  if (!IsControlEnabled(IDOK)) return;
  UpdateData(true);
  for (CExeExportOptions& record : m_settings) record.m_folder = WithoutTrailingSeparator(record.m_folder);
  if (CSynth* engine = EngineOf(m_module)) {
    CExportSettings stored;
    if (const CExportSettings* old = engine->FindExeExportSettings(m_module)) stored = *old;
    stored.m_exe[0] = m_settings[0];
    stored.m_exe[1] = m_settings[1];
    engine->SetExeExportSettings(m_module, stored);
  }
  CAppSettings& settings = GetAppSettings();
  settings.m_exeOptions[0] = m_settings[0];
  settings.m_exeOptions[1] = m_settings[1];
  EndDialog(IDOK);
}

// ---- the plug-in dialog's pages ----

void CExportVstTabBase::UpdateData(bool save) {
  CModalDialog::CPageScope scope(m_owner, m_page);
  CDataExchange dx{&m_owner, save};
  DoDataExchange(&dx);
}

namespace {

// The controls both pages lay out alike: headers, the two targets' rows and the
// export button.
struct SPageIds {
  int headerFirst, export32, folder32, browse32, host32, exportButton;
};

void AddTargetRows(CModalDialog& d, const SPageIds& ids, int top) {
  for (int x64 = 0; x64 < 2; ++x64) {
    const int y = top + 24 * x64;
    d.AddCheckBox(ids.export32 + x64, x64 ? "64-bit" : "32-bit", Gdiplus::Rect(24, y, 70, 22));
    d.AddEdit(ids.folder32 + x64, Gdiplus::Rect(100, y, 290, 22));
    d.AddButton(ids.browse32 + x64, "...", Gdiplus::Rect(396, y, 30, 22));
    d.AddCheckBox(ids.host32 + x64, "Test in host", Gdiplus::Rect(434, y, 110, 22));
  }
}

void UpdateTargetRows(CModalDialog& d, const SPageIds& ids, const bool exported[2], const CString& name,
                      const CString folders[2]) {
  d.EnableControl(ids.export32, kHasX86Target);
  for (int x64 = 0; x64 < 2; ++x64) {
    const bool on = exported[x64] && (x64 == 1 || kHasX86Target);
    for (int id : {ids.folder32, ids.browse32, ids.host32}) d.EnableControl(id + x64, on);
  }
  const bool any = exported[0] || exported[1];
  const bool ready = TargetReady(exported[0], name, folders[0]) && TargetReady(exported[1], name, folders[1]);
  d.EnableControl(ids.exportButton, any && ready);
}

constexpr SPageIds kVst2Ids{IDC_VST2_HEADER_FIRST, IDC_VST2_EXPORT32, IDC_VST2_FOLDER32, IDC_VST2_BROWSE32,
                            IDC_VST2_HOST32, IDC_VST2_EXPORT};
constexpr SPageIds kVst3Ids{IDC_VST3_HEADER_FIRST, IDC_VST3_EXPORT32, IDC_VST3_FOLDER32, IDC_VST3_BROWSE32,
                            IDC_VST3_HOST32, IDC_VST3_EXPORT};

// What both pages do with their targets' rows and the export button; true when the
// command was one of them.
template <class Record, class Page>
bool TargetRowCommand(Page& page, CExportVst& owner, Record (&records)[2], const SPageIds& ids, int nameId, int id,
                      int code, int choice) {
  if (id == ids.browse32 || id == ids.browse32 + 1) {
    page.UpdateData(true);
    CString folder = records[id - ids.browse32].m_folder;
    if (BrowseFolder(folder)) records[id - ids.browse32].m_folder = folder;
    page.UpdateData(false);
    page.UpdateControls();
    return true;
  }
  if ((id == ids.folder32 || id == ids.folder32 + 1) && code == EN_KILLFOCUS) {
    CModalDialog::CPageScope scope(owner, page.GetPage());
    owner.SetDlgItemText(id, WithoutTrailingSeparator(owner.GetDlgItemText(id)));
    page.UpdateData(true);
    return true;
  }
  if (id == nameId || id == ids.folder32 || id == ids.folder32 + 1 || id == ids.export32 || id == ids.export32 + 1) {
    if (code == EN_CHANGE || code == BN_CLICKED) {
      page.UpdateData(true);
      page.UpdateControls();
    }
    return true;
  }
  if (id == ids.exportButton) {
    page.UpdateData(true);
    for (Record& r : records) r.m_folder = WithoutTrailingSeparator(r.m_folder);
    owner.FinishExport(choice);
    return true;
  }
  return false;
}

void AddPageHeaders(CModalDialog& d, int first, const char* const texts[4]) {
  const int y[4] = {40, 150, 270, 350};
  for (int i = 0; i < 4; ++i) d.AddHeader(first + i, texts[i], Gdiplus::Rect(16, y[i], 300, 18));
}

}  // namespace

void CExportVst2Tab::CreatePage() {
  CModalDialog& d = m_owner;
  d.BeginPage(m_page);
  const char* headers[4] = {"Plug-in", "Identity", "Folders", "Payload"};
  AddPageHeaders(d, IDC_VST2_HEADER_FIRST, headers);
  d.AddLabel(0, "Type", Gdiplus::Rect(24, 62, 70, 22));
  d.AddCombo(IDC_VST2_KIND, Gdiplus::Rect(100, 62, 140, 22));
  d.AddLabel(0, "Name", Gdiplus::Rect(24, 86, 70, 22));
  d.AddEdit(IDC_VST2_NAME, Gdiplus::Rect(100, 86, 290, 22));
  d.AddLabel(0, "Vendor", Gdiplus::Rect(24, 110, 70, 22));
  d.AddEdit(IDC_VST2_VENDOR, Gdiplus::Rect(100, 110, 290, 22));
  d.AddLabel(0, "Unique id", Gdiplus::Rect(24, 172, 70, 22));
  d.AddEdit(IDC_VST2_ID, Gdiplus::Rect(100, 172, 80, 22));
  d.AddButton(IDC_VST2_RANDOM_ID, "Random", Gdiplus::Rect(186, 172, 80, 22));
  d.AddLabel(0, "Version", Gdiplus::Rect(24, 196, 70, 22));
  d.AddEdit(IDC_VST2_VERSION, Gdiplus::Rect(100, 196, 80, 22));
  AddTargetRows(d, kVst2Ids, 292);
  d.AddCheckBox(IDC_VST2_EMBED, "Embed component modules", Gdiplus::Rect(24, 372, 210, 22));
  d.AddCheckBox(IDC_VST2_WAVETABLES, "Wavetable cache", Gdiplus::Rect(240, 372, 150, 22));
  d.AddCheckBox(IDC_VST2_RUBY, "Ruby libraries", Gdiplus::Rect(24, 396, 130, 22));
  d.AddCombo(IDC_VST2_RUBY_MODE, Gdiplus::Rect(160, 396, 220, 22));
  d.AddButton(IDC_VST2_EXPORT, "Create VST2", Gdiplus::Rect(24, 432, 110, 26));
  d.BeginPage(0);
  CModalDialog::CPageScope scope(d, m_page);
  for (int i = 0; i < 4; ++i) m_headers[i].SubclassDlgItem(IDC_VST2_HEADER_FIRST + i, &d);
}

void CExportVst2Tab::Prefill() {
  CInstCustom* module = m_owner.m_module;
  if (!module) return;
  CVstExportOptions* r = m_owner.m_vst2;
  if (!module->GetLabel().IsEmpty()) r[0].m_name = r[1].m_name = module->GetLabel();
  if (module->IsInstrumentShape()) r[0].m_kind = r[1].m_kind = 1;
  CInstVstPluginInfo* info = FindPluginInfo(module);
  if (!info) return;
  r[0].m_kind = r[1].m_kind = info->IsEffect() ? 0 : 1;
  const CString name = info->GetPluginName(), vendor = info->GetVendor(), version = info->GetVersionText(),
                folder = info->GetText11(), id = info->GetUniqueIdText();
  if (!name.IsEmpty()) r[0].m_name = r[1].m_name = name;
  if (!vendor.IsEmpty()) r[0].m_vendor = r[1].m_vendor = vendor;
  if (!version.IsEmpty()) r[0].m_version = r[1].m_version = ReadDecimalClamped(version);
  if (!folder.IsEmpty()) r[0].m_folder = r[1].m_folder = folder;
  if (!id.IsEmpty()) r[0].m_pluginId = r[1].m_pluginId = id;
  r[0].m_embedSdkModules = r[1].m_embedSdkModules = info->GetFlag10();
  r[0].m_createWavetableFiles = r[1].m_createWavetableFiles = info->GetFlag9();
}

void CExportVst2Tab::OnInitPage() {
  CModalDialog& d = m_owner;
  CModalDialog::CPageScope scope(d, m_page);
  d.AddString(IDC_VST2_KIND, "Fx");
  d.AddString(IDC_VST2_KIND, "Instrument");
  FillRubyCombo(d, IDC_VST2_RUBY_MODE);
  if (!m_owner.m_storedForModule) Prefill();
  if (m_owner.m_vst2[0].m_pluginId.IsEmpty()) m_owner.m_vst2[0].m_pluginId = m_owner.m_vst2[1].m_pluginId = MakeRandomPluginId();
  UpdateData(false);
  UpdateControls();
}

void CExportVst2Tab::DoDataExchange(CDataExchange* dx) {
  CVstExportOptions* r = m_owner.m_vst2;
  DDX_CBIndex(dx, IDC_VST2_KIND, r[0].m_kind);
  DDX_Text(dx, IDC_VST2_NAME, r[0].m_name);
  DDX_Text(dx, IDC_VST2_VENDOR, r[0].m_vendor);
  DDX_Text(dx, IDC_VST2_FOLDER32, r[0].m_folder);
  DDX_Text(dx, IDC_VST2_FOLDER64, r[1].m_folder);
  DDX_Text(dx, IDC_VST2_ID, r[0].m_pluginId);
  DDX_Text(dx, IDC_VST2_VERSION, r[0].m_version);
  DDX_CheckBool(dx, IDC_VST2_EXPORT32, r[0].m_export);
  DDX_CheckBool(dx, IDC_VST2_EXPORT64, r[1].m_export);
  DDX_CheckBool(dx, IDC_VST2_EMBED, r[0].m_embedSdkModules);
  ExchangeRubyMode(dx, IDC_VST2_RUBY_MODE, IDC_VST2_RUBY, r[0].m_rubyLibraryMode);
  DDX_CheckBool(dx, IDC_VST2_WAVETABLES, r[0].m_createWavetableFiles);
  DDX_CheckBool(dx, IDC_VST2_HOST32, r[0].m_launchHostWhenDone);
  DDX_CheckBool(dx, IDC_VST2_HOST64, r[1].m_launchHostWhenDone);
  r[1].m_kind = r[0].m_kind;
  r[1].m_name = r[0].m_name;
  r[1].m_vendor = r[0].m_vendor;
  r[1].m_pluginId = r[0].m_pluginId;
  r[1].m_version = r[0].m_version;
  r[1].m_embedSdkModules = r[0].m_embedSdkModules;
  r[1].m_rubyLibraryMode = r[0].m_rubyLibraryMode;
  r[1].m_createWavetableFiles = r[0].m_createWavetableFiles;
}

void CExportVst2Tab::UpdateControls() {
  CModalDialog::CPageScope scope(m_owner, m_page);
  const CVstExportOptions* r = m_owner.m_vst2;
  const bool exported[2] = {r[0].m_export, r[1].m_export};
  const CString folders[2] = {r[0].m_folder, r[1].m_folder};
  UpdateTargetRows(m_owner, kVst2Ids, exported, r[0].m_name, folders);
}

bool CExportVst2Tab::OnCommand(int id, int code) {
  if (id == IDC_VST2_RANDOM_ID) {
    UpdateData(true);
    m_owner.m_vst2[0].m_pluginId = m_owner.m_vst2[1].m_pluginId = MakeRandomPluginId();
    UpdateData(false);
    return true;
  }
  return TargetRowCommand(*this, m_owner, m_owner.m_vst2, kVst2Ids, IDC_VST2_NAME, id, code, EXPORT_CHOICE_VST2);
}

void CExportVst3Tab::CreatePage() {
  CModalDialog& d = m_owner;
  d.BeginPage(m_page);
  const char* headers[4] = {"Plug-in", "Identity", "Folders", "Payload"};
  AddPageHeaders(d, IDC_VST3_HEADER_FIRST, headers);
  d.AddLabel(0, "Category", Gdiplus::Rect(24, 62, 70, 22));
  d.AddCombo(IDC_VST3_SUB_CATEGORY, Gdiplus::Rect(100, 62, 200, 22));
  d.AddLabel(0, "Name", Gdiplus::Rect(24, 86, 70, 22));
  d.AddEdit(IDC_VST3_NAME, Gdiplus::Rect(100, 86, 290, 22));
  d.AddLabel(0, "Vendor", Gdiplus::Rect(24, 110, 70, 22));
  d.AddEdit(IDC_VST3_VENDOR, Gdiplus::Rect(100, 110, 290, 22));
  d.AddLabel(0, "E-mail", Gdiplus::Rect(24, 172, 70, 22));
  d.AddEdit(IDC_VST3_EMAIL, Gdiplus::Rect(100, 172, 290, 22));
  d.AddLabel(0, "Web", Gdiplus::Rect(24, 196, 70, 22));
  d.AddEdit(IDC_VST3_WEB, Gdiplus::Rect(100, 196, 290, 22));
  d.AddLabel(0, "Class id", Gdiplus::Rect(24, 220, 70, 22));
  d.AddEdit(IDC_VST3_CLASS_ID, Gdiplus::Rect(100, 220, 290, 22));
  d.AddButton(IDC_VST3_NEW_ID, "New id", Gdiplus::Rect(396, 220, 70, 22));
  d.AddLabel(0, "Version", Gdiplus::Rect(24, 244, 70, 22));
  d.AddEdit(IDC_VST3_VERSION, Gdiplus::Rect(100, 244, 80, 22));
  AddTargetRows(d, kVst3Ids, 292);
  d.AddCheckBox(IDC_VST3_EMBED, "Embed component modules", Gdiplus::Rect(24, 372, 210, 22));
  d.AddCheckBox(IDC_VST3_WAVETABLES, "Wavetable cache", Gdiplus::Rect(240, 372, 150, 22));
  d.AddCheckBox(IDC_VST3_FIXED_SIZE, "Resizable editor", Gdiplus::Rect(396, 372, 150, 22));
  d.AddCheckBox(IDC_VST3_RUBY, "Ruby libraries", Gdiplus::Rect(24, 396, 130, 22));
  d.AddCombo(IDC_VST3_RUBY_MODE, Gdiplus::Rect(160, 396, 220, 22));
  d.AddButton(IDC_VST3_EXPORT, "Create VST3", Gdiplus::Rect(24, 432, 110, 26));
  d.BeginPage(0);
  CModalDialog::CPageScope scope(d, m_page);
  for (int i = 0; i < 4; ++i) m_headers[i].SubclassDlgItem(IDC_VST3_HEADER_FIRST + i, &d);
}

void CExportVst3Tab::Prefill() {
  CInstCustom* module = m_owner.m_module;
  if (!module) return;
  CMarvikExportOptions* r = m_owner.m_vst3;
  if (!module->GetLabel().IsEmpty()) r[0].m_name = r[1].m_name = module->GetLabel();
  if (module->IsInstrumentShape()) r[0].m_subCategory = r[1].m_subCategory = kMarvikInstrumentSubCategory;
  CInstVstPluginInfo* info = FindPluginInfo(module);
  if (!info) return;
  r[0].m_subCategory = r[1].m_subCategory = info->GetSubCategoryIndex();
  const CString name = info->GetPluginName(), vendor = info->GetVendor(), version = info->GetVersionText(),
                email = info->GetText6(), web = info->GetText7(), folder = info->GetText11();
  if (!name.IsEmpty()) r[0].m_name = r[1].m_name = name;
  if (!vendor.IsEmpty()) r[0].m_vendor = r[1].m_vendor = vendor;
  if (!version.IsEmpty()) r[0].m_version = r[1].m_version = ReadDecimalClamped(version);
  if (!email.IsEmpty()) r[0].m_email = r[1].m_email = email;
  if (!web.IsEmpty()) r[0].m_url = r[1].m_url = web;
  if (!folder.IsEmpty()) r[0].m_folder = r[1].m_folder = folder;
  const GUID id = info->GetClassId();
  if (id != GUID{}) r[0].m_classId = r[1].m_classId = id;
  r[0].m_embedSdkModules = r[1].m_embedSdkModules = info->GetFlag10();
  r[0].m_hostEditorResizing = r[1].m_hostEditorResizing = info->GetFlag8();
  r[0].m_createWavetableFiles = r[1].m_createWavetableFiles = info->GetFlag9();
}

void CExportVst3Tab::OnInitPage() {
  CModalDialog& d = m_owner;
  CModalDialog::CPageScope scope(d, m_page);
  for (int i = 0; i < kMarvikSubCategoryCount; ++i) d.AddString(IDC_VST3_SUB_CATEGORY, GetMarvikSubCategory((unsigned)i));
  FillRubyCombo(d, IDC_VST3_RUBY_MODE);
  if (!m_owner.m_storedForModule) Prefill();
  CMarvikExportOptions* r = m_owner.m_vst3;
  if (r[0].m_classId == GUID{}) {
    GUID id{};
    if (NewGuid(id)) r[0].m_classId = r[1].m_classId = id;
  }
  UpdateData(false);
  UpdateControls();
}

void CExportVst3Tab::DoDataExchange(CDataExchange* dx) {
  CMarvikExportOptions* r = m_owner.m_vst3;
  DDX_CBIndex(dx, IDC_VST3_SUB_CATEGORY, r[0].m_subCategory);
  DDX_Text(dx, IDC_VST3_NAME, r[0].m_name);
  DDX_Text(dx, IDC_VST3_VENDOR, r[0].m_vendor);
  DDX_Text(dx, IDC_VST3_EMAIL, r[0].m_email);
  DDX_Text(dx, IDC_VST3_WEB, r[0].m_url);
  DDX_Text(dx, IDC_VST3_FOLDER32, r[0].m_folder);
  DDX_Text(dx, IDC_VST3_FOLDER64, r[1].m_folder);
  CString classId = ClassIdText(r[0].m_classId);
  DDX_Text(dx, IDC_VST3_CLASS_ID, classId);
  if (dx->saveAndValidate) r[0].m_classId = ReadClassIdText(classId);
  DDX_Text(dx, IDC_VST3_VERSION, r[0].m_version);
  DDX_CheckBool(dx, IDC_VST3_EXPORT32, r[0].m_export);
  DDX_CheckBool(dx, IDC_VST3_EXPORT64, r[1].m_export);
  DDX_CheckBool(dx, IDC_VST3_EMBED, r[0].m_embedSdkModules);
  ExchangeRubyMode(dx, IDC_VST3_RUBY_MODE, IDC_VST3_RUBY, r[0].m_rubyLibraryMode);
  DDX_CheckBool(dx, IDC_VST3_FIXED_SIZE, r[0].m_hostEditorResizing);
  DDX_CheckBool(dx, IDC_VST3_WAVETABLES, r[0].m_createWavetableFiles);
  DDX_CheckBool(dx, IDC_VST3_HOST32, r[0].m_launchHostWhenDone);
  DDX_CheckBool(dx, IDC_VST3_HOST64, r[1].m_launchHostWhenDone);
  r[1].m_subCategory = r[0].m_subCategory;
  r[1].m_name = r[0].m_name;
  r[1].m_vendor = r[0].m_vendor;
  r[1].m_email = r[0].m_email;
  r[1].m_url = r[0].m_url;
  r[1].m_classId = r[0].m_classId;
  r[1].m_version = r[0].m_version;
  r[1].m_embedSdkModules = r[0].m_embedSdkModules;
  r[1].m_rubyLibraryMode = r[0].m_rubyLibraryMode;
  r[1].m_hostEditorResizing = r[0].m_hostEditorResizing;
  r[1].m_createWavetableFiles = r[0].m_createWavetableFiles;
}

void CExportVst3Tab::UpdateControls() {
  CModalDialog::CPageScope scope(m_owner, m_page);
  const CMarvikExportOptions* r = m_owner.m_vst3;
  const bool exported[2] = {r[0].m_export, r[1].m_export};
  const CString folders[2] = {r[0].m_folder, r[1].m_folder};
  UpdateTargetRows(m_owner, kVst3Ids, exported, r[0].m_name, folders);
}

bool CExportVst3Tab::OnCommand(int id, int code) {
  if (id == IDC_VST3_NEW_ID) {
    GUID fresh{};
    if (NewGuid(fresh)) m_owner.m_vst3[0].m_classId = m_owner.m_vst3[1].m_classId = fresh;
    UpdateData(false);
    return true;
  }
  return TargetRowCommand(*this, m_owner, m_owner.m_vst3, kVst3Ids, IDC_VST3_NAME, id, code, EXPORT_CHOICE_VST3);
}

// ---- CExportVst ----

CExportVst::CExportVst(CInstCustom* module) : CModalDialog("Create VST/VSTi", 580, 476), m_module(module) {
  // Tall: near the top of the screen.
  SetScreenPosition(8, 4);
  AddTab(IDC_VST_TABS, Gdiplus::Rect(8, 8, 564, 464));
  AddButton(IDCANCEL, "Cancel", Gdiplus::Rect(480, 432, 80, 26));
  m_page2.CreatePage();
  m_page3.CreatePage();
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
      m_storedForModule = true;
    }
  }
}

bool CExportVst::OnInitDialog() {
  m_pages = {&m_page2, &m_page3};
  Control* tabs = FindControl(IDC_VST_TABS);
  if (tabs) tabs->items = {"VST2", "VST3"};
  for (CExportVstTabBase* page : m_pages) page->OnInitPage();
  m_current = GetAppSettings().m_exportedVst3Last ? 1 : 0;
  ShowPage(m_pages[m_current]->GetPage());
  return true;
}

bool CExportVst::OnCommand(int id, int code) {
  if (id == IDC_VST_TABS && code == TCN_SELCHANGE) {
    m_current = GetShownPage() - 1;
    return true;
  }
  if (m_current < 0 || m_current >= (int)m_pages.size()) return false;
  CExportVstTabBase* page = m_pages[m_current];
  CPageScope scope(*this, page->GetPage());
  return page->OnCommand(id, code);
}

void CExportVst::FinishExport(int choice) {
  m_choice = choice;
  if (CSynth* engine = EngineOf(m_module)) {
    CExportSettings stored;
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
  settings.m_exportedVst3Last = m_current == 1;
  EndDialog(IDOK);
}
