// qm_export: exports a module of a saved schematic document as a VST 3 bundle, a VST 2
// library or a stand-alone program, as the authoring environment's export commands do.
//
//   qm_export [--vst3] [--vst2] [--program] [options] SCHEMATIC
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/export/ModuleExport.h"
#include "app/export/ProgramFiles.h"
#include "app/export/SchematicDocument.h"
#include "app/PluginClassId.h"
#include "base/AppSettings.h"
#include "base/ErrorBoundary.h"
#include "base/ExportPaths.h"
#include "base/Files.h"
#include "base/Paths.h"
#include "base/Processes.h"
#include "base/RunMode.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "components/green/CInstOptionSelector.h"
#include "engine/host/AudioPins.h"
#include "engine/root/CHostConnections.h"
#include "engine/root/CSynth.h"
#include "factory/Catalogue.h"
#include "platform/asio_offline.h"
#include "platform/msgbox.h"
#include "stream/audio/AsioHost.h"
#include "stream/audio/AudioDeviceInfo.h"
#include "stream/audio/StandaloneAudio.h"
#include "tools/CommandLine.h"
#include "tools/detail/ToolPaths.h"

namespace {

namespace fs = std::filesystem;
using qm::tools::CCommandLine;
using qm::tools::ParseHexBytes;
using qm::tools::ParseNumber;
using qm::tools::ParseSubCategory;

const char* const kUsage =
    "usage: qm_export [--vst3] [--vst2] [--program] [options] SCHEMATIC\n"
    "\n"
    "Exports a module of the schematic document SCHEMATIC (as qm_example writes one):\n"
    "  --vst3      a VST 3 bundle NAME.vst3/Contents/x86_64-linux/NAME.so (default folder ~/.vst3)\n"
    "  --vst2      a VST 2 library NAME.so (default folder ~/.vst)\n"
    "  --program   a program NAME with NAME.desktop and NAME.png beside it (default folder\n"
    "              $XDG_DOCUMENTS_DIR)\n"
    "Each written path is printed on a line of its own. The options not given keep the\n"
    "values of the export settings.\n"
    "\n"
    "  --module PATH           the module to export: labels separated by \"/\" below the\n"
    "                          document's top module (default: its only sub-module)\n"
    "  --folder DIR            where the files go\n"
    "  --name, --vendor, --email, --url TEXT\n"
    "  --version N\n"
    "  --unique-id ABCD        the VST 2 plug-in's four-character id\n"
    "  --kind N                VST 2: 0 an effect, 1 an instrument\n"
    "  --sub-category TEXT     VST 3: \"Fx\", \"Instrument|Synth\"... or its index 0 to 25\n"
    "  --class-id HEX32        VST 3 class id (default: derived from the vendor and the name)\n"
    "  --resizable             VST 3: the host may resize the editor\n"
    "  --no-wavetable-files    wave tables neither read nor write their cache files\n"
    "  --embed-modules         carry the schematic's SDK component modules\n"
    "  --ruby-libraries none|loaded|all\n"
    "                          which of the Ruby interpreter's library files to carry\n"
    "  --icon FILE             program: a PNG or ICO file for NAME.png\n"
    "  --devices-menu, --right-click-menu, --start-audio, --escape-quits, --full-screen,\n"
    "  --loading-screen        program: its window style, each turned on\n"
    "  --style BITS            program: the whole window style at once (0 to 63; bit 0 the\n"
    "                          devices menu, 1 the right-click menu, 2 start audio, 3 Escape\n"
    "                          quits, 4 full screen, 5 the loading window)\n"
    "  --launch                start the program, or the host program with the plug-in\n"
    "  --overwrite             replace a target file that exists (without it a target that\n"
    "                          exists stops the command and nothing is written)\n"
    "  --keep-existing         keep a target file that exists (the default)\n"
    "  --drop-missing-devices  export even when an audio device that the document chose\n"
    "                          cannot be opened here (the choice and its channel links\n"
    "                          are dropped; without it such an export stops, writing\n"
    "                          nothing)\n"
    "  --offline-devices       while the document loads, one offline audio device (two\n"
    "                          inputs, two outputs) stands in for this machine's, so that\n"
    "                          the document's choice of the first device is kept where\n"
    "                          no sound server runs\n"
    "  --x86                   the 32-bit target (it has no templates on Linux)\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "qm_export: %s\n", message.c_str());
  return 1;
}

struct CRequest {
  bool vst3 = false, vst2 = false, program = false;
  bool x64 = true, launch = false, overwrite = false, offlineDevices = false, dropMissingDevices = false;
  CString module, schematic;
  bool classIdGiven = false;
};

// The document's top module's only sub-module, or null.
CInstCustom* OnlySubModule(CInstCustom& top) {
  CInstCustom* found = nullptr;
  CModuleContents* contents = top.GetContents();
  for (int i = 0; contents && i < contents->GetChildCount(); ++i) {
    if (auto* child = dynamic_cast<CInstCustom*>(contents->GetChild(i))) {
      if (found) return nullptr;
      found = child;
    }
  }
  return found;
}

// One offline device of two inputs and two outputs in place of this machine's
// devices while it lives (when asked for).
class COfflineDevices {
 public:
  explicit COfflineDevices(bool on) : m_on(on), m_list({OfflineDevice()}) {
    if (!m_on) return;
    SetAsioDriverList(&m_list);
    ResetAudioDeviceLists();
  }
  ~COfflineDevices() {
    if (!m_on) return;
    SetAsioDriverList(nullptr);
    ResetAudioDeviceLists();
  }
  COfflineDevices(const COfflineDevices&) = delete;
  COfflineDevices& operator=(const COfflineDevices&) = delete;

 private:
  static qm::AsioOfflineConfig OfflineDevice() {
    qm::AsioOfflineConfig device;
    device.name = "Offline";
    return device;
  }
  bool m_on;
  qm::CAsioOfflineDriverList m_list;
};

// A tool without a window asks nobody: a target that exists is kept unless the
// command says to overwrite it.
bool ConfirmOverwrite(const CString& path, bool overwrite) {
  if (overwrite || !FileExists(path)) return true;
  std::fprintf(stderr, "qm_export: %s exists; not overwritten (--overwrite replaces it), nothing exported\n",
               OsPathOf(path).c_str());
  return false;
}

// The files an export writes for its target: the target itself, a program's icon
// and launcher entry, and the image bridge beside it.
std::vector<fs::path> WrittenPaths(const CString& target, bool program) {
  const fs::path file = OsPathOf(target);
  std::vector<fs::path> paths = {file, file.parent_path() / "libqm_cvbridge.so"};
  if (program) {
    paths.push_back(file.string() + ".png");
    paths.push_back(file.string() + ".desktop");
  }
  return paths;
}

// Why a target must not be written: it is an input of the command.
std::string InputInTheWay(const std::vector<fs::path>& written, const std::vector<std::string>& inputs) {
  std::error_code ec;
  for (const std::string& input : inputs) {
    if (input.empty()) continue;
    const fs::path in = fs::weakly_canonical(input, ec);
    if (ec) continue;
    for (const fs::path& path : written)
      if (fs::weakly_canonical(path, ec) == in && !ec) return path.string() + " would overwrite the input " + input;
  }
  return "";
}

// The audio device components of a loaded document, each with its selection.
struct SDeviceChoice {
  const char* what;
  CInstOptionSelector* selector;
  int selected;
};

std::vector<SDeviceChoice> DeviceChoices(CSynth& engine) {
  const CHostConnections& host = engine.GetHostConnections();
  std::vector<SDeviceChoice> choices = {
      {"low-latency (ASIO) output", dynamic_cast<CInstOptionSelector*>(engine.GetAsioOutput()), -1},
      {"low-latency (ASIO) input", dynamic_cast<CInstOptionSelector*>(host.m_asioInput), -1},
      {"DirectSound output", dynamic_cast<CInstOptionSelector*>(engine.GetDirectSoundOutput()), -1},
      {"DirectSound input", dynamic_cast<CInstOptionSelector*>(host.m_directSoundInput), -1},
  };
  std::erase_if(choices, [](const SDeviceChoice& c) { return c.selector == nullptr; });
  for (SDeviceChoice& c : choices) c.selected = c.selector->GetSelectedIndex();
  return choices;
}

// The document's audio device choices that this machine cannot keep: a stored
// selection whose device is not listed here, or a chosen device that did not open
// when the drivers started (its component then drops the choice, and its channel
// pins with the links to them).
std::vector<std::string> DroppedDeviceChoices(const std::vector<SDeviceChoice>& loaded) {
  std::vector<std::string> dropped;
  for (const SDeviceChoice& c : loaded) {
    for (int index : c.selector->GetDroppedOnLoad())
      dropped.push_back(std::string("the ") + c.what + "'s device choice " + std::to_string(index + 1) +
                        " is not on this machine");
    const auto& names = c.selector->GetOptions();
    if (c.selected >= 0 && c.selector->GetSelectedIndex() < 0)
      dropped.push_back(std::string("the ") + c.what + "'s device \"" +
                        ((size_t)c.selected < names.size() ? names[(size_t)c.selected].GetString() : "?") +
                        "\" could not be opened (is its server running?)");
  }
  return dropped;
}

void Launch(const CString& program, const std::vector<CString>& arguments) {
  if (program.IsEmpty() || !FileExists(program)) {
    std::fprintf(stderr, "qm_export: no host program at %s; nothing started\n",
                 program.IsEmpty() ? "(none)" : OsPathOf(program).c_str());
    return;
  }
  RunProcess(program, arguments, CString(), false, false);
}

}  // namespace

int main(int argc, char** argv) {
  SetRunMode(RUNMODE_AUTHORING);
  CAppSettings& settings = GetAppSettings();
  CRequest request;
  // The x86-64 records; the "(64)" settings address them.
  CExeExportOptions exe = settings.m_exeOptions[1];
  CVstExportOptions vst = settings.m_vstOptions[1];
  CMarvikExportOptions vst3 = settings.m_marvikOptions[1];
  std::vector<const char*> positional;
  bool iconGiven = false;

  CCommandLine args(argc, argv);
  while (args.Next()) {
    const char* v = nullptr;
    if (args.Help()) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (args.Flag("--vst3")) {
      request.vst3 = true;
    } else if (args.Flag("--vst2")) {
      request.vst2 = true;
    } else if (args.Flag("--program")) {
      request.program = true;
    } else if (args.Flag("--x86")) {
      request.x64 = false;
    } else if (args.Flag("--launch")) {
      request.launch = true;
    } else if (args.Flag("--overwrite")) {
      request.overwrite = true;
    } else if (args.Flag("--keep-existing")) {
      request.overwrite = false;
    } else if (args.Flag("--drop-missing-devices")) {
      request.dropMissingDevices = true;
    } else if (args.Flag("--offline-devices")) {
      request.offlineDevices = true;
    } else if (args.Flag("--resizable")) {
      vst3.m_hostEditorResizing = true;
    } else if (args.Flag("--no-wavetable-files")) {
      exe.m_createWavetableFiles = vst.m_createWavetableFiles = vst3.m_createWavetableFiles = false;
    } else if (args.Flag("--embed-modules")) {
      exe.m_embedSdkModules = vst.m_embedSdkModules = vst3.m_embedSdkModules = true;
    } else if (args.Flag("--devices-menu")) {
      exe.m_devicesMenu = true;
    } else if (args.Flag("--right-click-menu")) {
      exe.m_rightClickMenu = true;
    } else if (args.Flag("--start-audio")) {
      exe.m_startAudioOnLaunch = true;
    } else if (args.Flag("--escape-quits")) {
      exe.m_escapeQuits = true;
    } else if (args.Flag("--full-screen")) {
      exe.m_fullScreen = true;
    } else if (args.Flag("--loading-screen")) {
      exe.m_loadingScreen = true;
    } else if ((v = args.Value("--module"))) {
      request.module = v;
    } else if ((v = args.Value("--folder"))) {
      exe.m_folder = vst.m_folder = vst3.m_folder = v;
    } else if ((v = args.Value("--name"))) {
      exe.m_name = vst.m_name = vst3.m_name = v;
    } else if ((v = args.Value("--vendor"))) {
      vst.m_vendor = vst3.m_vendor = v;
    } else if ((v = args.Value("--email"))) {
      vst3.m_email = v;
    } else if ((v = args.Value("--url"))) {
      vst3.m_url = v;
    } else if ((v = args.Value("--version"))) {
      args.Check(ParseNumber(v, vst.m_version));
      vst3.m_version = vst.m_version;
    } else if ((v = args.Value("--unique-id"))) {
      vst.m_pluginId = v;
    } else if ((v = args.Value("--kind"))) {
      args.Check(ParseNumber(v, vst.m_kind) && vst.m_kind >= 0 && vst.m_kind < 256);
    } else if ((v = args.Value("--sub-category"))) {
      args.Check(ParseSubCategory(v, vst3.m_subCategory));
    } else if ((v = args.Value("--class-id"))) {
      args.Check(ParseHexBytes(v, reinterpret_cast<BYTE*>(&vst3.m_classId), sizeof(vst3.m_classId)) &&
                 !IsNullClassId(vst3.m_classId));
      request.classIdGiven = true;
    } else if ((v = args.Value("--ruby-libraries"))) {
      const std::string mode = v;
      const int code = mode == "none" ? 0 : mode == "loaded" ? 17 : mode == "all" ? 16 : -1;
      args.Check(code >= 0);
      exe.m_rubyLibraryMode = vst.m_rubyLibraryMode = vst3.m_rubyLibraryMode = code;
    } else if ((v = args.Value("--style"))) {
      int bits = -1;
      const bool ok = ParseNumber(v, bits) && bits >= 0 && bits < 64;
      args.Check(ok);
      bool* const flags[] = {&exe.m_devicesMenu, &exe.m_rightClickMenu, &exe.m_startAudioOnLaunch,
                             &exe.m_escapeQuits,  &exe.m_fullScreen,     &exe.m_loadingScreen};
      for (int bit = 0; ok && bit < 6; ++bit) *flags[bit] = (bits >> bit) & 1;
    } else if ((v = args.Value("--icon"))) {
      exe.m_iconPath = v;
      iconGiven = true;
    } else {
      args.Other(positional);
    }
  }
  if (!args.Error().empty()) return Fail(args.Error());
  if (positional.size() != 1 || !(request.vst3 || request.vst2 || request.program)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (request.vst2 && vst.m_pluginId.GetLength() != 4)
    return Fail("a VST 2 plug-in (--vst2) needs a four-character --unique-id, not \"" +
                std::string(vst.m_pluginId.GetString()) + "\"");
  // Hosts drop a class whose id is all zero, or mix up plug-ins that share one.
  if (!request.classIdGiven && (IsNullClassId(vst3.m_classId) || vst3.m_classId == settings.m_marvikOptions[0].m_classId))
    vst3.m_classId = DerivePluginClassId(vst3.m_vendor, vst3.m_name);
  request.schematic = positional[0];
  // An export into a bundle's folders would nest its targets inside that plug-in.
  if (const fs::path bundle = qm::tools::BundleHolding(OsPathOf(vst3.m_folder)); !vst3.m_folder.IsEmpty() && !bundle.empty())
    return Fail("--folder " + OsPathOf(vst3.m_folder) + " lies inside the bundle " + bundle.string() +
                "; nothing exported");
  // Explicitly named, the icon must serve: a failed export writes nothing.
  if (iconGiven) {
    const std::string problem = ExportIconProblem(exe.m_iconPath);
    if (!problem.empty()) return Fail("--icon " + OsPathOf(exe.m_iconPath) + ": " + problem + "; nothing exported");
  }
  // Nobody asked for the packing option here, so nothing is said about it.
  exe.m_packing = false;
  {
    const CString suffix;
    const std::pair<bool, std::vector<fs::path>> targets[] = {
        {request.vst3, WrittenPaths(vst3.GetExportPath(suffix), false)},
        {request.vst2, WrittenPaths(vst.GetExportPath(suffix), false)},
        {request.program, WrittenPaths(exe.GetExportPath(suffix), true)},
    };
    const std::vector<std::string> inputs = {OsPathOf(request.schematic), iconGiven ? OsPathOf(exe.m_iconPath) : ""};
    for (const auto& [wanted, written] : targets)
      if (const std::string why = wanted ? InputInTheWay(written, inputs) : ""; !why.empty())
        return Fail(why + "; nothing exported");
  }

  int status = 0;
  // Everything that goes wrong, damaged documents and archive errors included, ends
  // here with its message and a non-zero status.
  CCaughtError error;
  // Caught here rather than at a host's boundary: the command's own message is the one
  // line said about it.
  bool finished = true;
  auto exportAll = [&] {
    InitCatalogue();
    InstallAudioDrivers();
    // Brushes and pictures are saved by the drawing library.
    StartupGdiplus();
    // The audio components keep the device they chose only where the device exists.
    COfflineDevices devices(request.offlineDevices);
    CSynth engine;
    CInstCustom* top = LoadSchematicDocument(engine, request.schematic);
    // The output components take their channel pins back from their device once it
    // runs, as they do in the authoring environment after a load; without the device
    // they would be saved without them.
    const std::vector<SDeviceChoice> loaded = DeviceChoices(engine);
    engine.StartAsio(false);
    // A device choice lost here would be exported without its channel links: the
    // program would play silence.
    const std::vector<std::string> dropped = DroppedDeviceChoices(loaded);
    for (const std::string& d : dropped)
      std::fprintf(stderr, "qm_export: %s%s\n", request.dropMissingDevices ? "dropped: " : "", d.c_str());
    if (!dropped.empty() && !request.dropMissingDevices) {
      status = Fail("the document's audio device choice cannot be kept here; nothing exported (start the device, "
                    "or export without it with --drop-missing-devices)");
      engine.StopAsio(false);
      return;
    }
    CInstCustom* module =
        request.module.IsEmpty() ? OnlySubModule(*top) : FindModuleByLabelPath(*top, request.module);
    if (!module) {
      status = Fail(request.module.IsEmpty() ? "the document's top module holds more or fewer than one module: "
                                               "name one with --module"
                                             : "no module " + request.module.str() + " in the document");
      return;
    }
    // Every target is confirmed before anything is written: one refusal stops all.
    const CString suffix;
    const CString vst3Path = vst3.GetExportPath(suffix), vstPath = vst.GetExportPath(suffix),
                  exePath = exe.GetExportPath(suffix);
    if ((request.vst3 && !ConfirmOverwrite(vst3Path, request.overwrite)) ||
        (request.vst2 && !ConfirmOverwrite(vstPath, request.overwrite)) ||
        (request.program && !ConfirmOverwrite(exePath, request.overwrite))) {
      status = 1;
      return;
    }
    struct SDone {
      bool wanted, written;
      CString path;
      const char* failure;
    };
    const SDone done[] = {
        {request.vst3, request.vst3 && ExportMarvikPlugin(*module, vst3Path, vst3, request.x64), vst3Path,
         kExportVst3FailedMessage},
        {request.vst2, request.vst2 && ExportCorvelPlugin(*module, vstPath, vst, request.x64), vstPath,
         kExportVstFailedMessage},
        {request.program, request.program && ExportExecutable(*module, exePath, exe, request.x64), exePath,
         kExportExeFailedMessage},
    };
    for (const SDone& d : done) {
      if (!d.wanted) continue;
      if (!d.written) {
        status = Fail(d.failure);
        continue;
      }
      std::printf("%s\n", OsPathOf(d.path).c_str());
    }
    std::fflush(stdout);
    engine.StopAsio(false);
    if (!request.launch) return;
    // The host program takes the plug-in's path as one argument of the vector (no
    // shell, so no quotes), in the system's form.
    if (done[0].written) Launch(GetHostProgramPath(request.x64), {CString(OsPathOf(done[0].path).c_str())});
    if (done[1].written) Launch(GetHostProgramPath(request.x64), {CString(OsPathOf(done[1].path).c_str())});
    if (done[2].written) Launch(exePath, {});
  };
  try {
    exportAll();
  } catch (...) {
    error = DescribeCurrentException();
    finished = false;
  }
  if (!finished && error.corrupt)
    return Fail(OsPathOf(request.schematic) + " is not a document, or a damaged one (" + error.text.str() +
                "); nothing exported");
  if (!finished) return Fail(error.text.str());
  return status;
}
