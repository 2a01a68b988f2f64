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
#include "engine/root/CSynth.h"
#include "factory/Catalogue.h"
#include "platform/msgbox.h"
#include "tools/CommandLine.h"

namespace {

namespace fs = std::filesystem;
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
    "  --loading-screen        program: its window style\n"
    "  --launch                start the program, or the host program with the plug-in\n"
    "  --keep-existing         refuse to overwrite a file that exists (stops the command)\n"
    "  --x86                   the 32-bit target (it has no templates on Linux)\n";

int Fail(const std::string& message) {
  std::fprintf(stderr, "qm_export: %s\n", message.c_str());
  return 1;
}

struct CRequest {
  bool vst3 = false, vst2 = false, program = false;
  bool x64 = true, launch = false, keepExisting = false;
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

bool ConfirmOverwrite(const CString& path, bool keepExisting) {
  if (!FileExists(path)) return true;
  if (keepExisting) {
    std::fprintf(stderr, "qm_export: %s exists; not overwritten, nothing exported\n", OsPathOf(path).c_str());
    return false;
  }
  const std::string text = OsPathOf(path) + " exists. Overwrite it?";
  return AfxMessageBox(text.c_str(), MB_YESNO | MB_ICONQUESTION) == IDYES;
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

  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    const bool hasValue = i + 1 < argc;
    const char* value = hasValue ? argv[i + 1] : "";
    auto take = [&]() -> const char* {
      ++i;
      return value;
    };
    bool ok = true;
    if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (opt == "--vst3") {
      request.vst3 = true;
    } else if (opt == "--vst2") {
      request.vst2 = true;
    } else if (opt == "--program") {
      request.program = true;
    } else if (opt == "--x86") {
      request.x64 = false;
    } else if (opt == "--launch") {
      request.launch = true;
    } else if (opt == "--keep-existing") {
      request.keepExisting = true;
    } else if (opt == "--resizable") {
      vst3.m_hostEditorResizing = true;
    } else if (opt == "--no-wavetable-files") {
      exe.m_createWavetableFiles = vst.m_createWavetableFiles = vst3.m_createWavetableFiles = false;
    } else if (opt == "--embed-modules") {
      exe.m_embedSdkModules = vst.m_embedSdkModules = vst3.m_embedSdkModules = true;
    } else if (opt == "--devices-menu") {
      exe.m_devicesMenu = true;
    } else if (opt == "--right-click-menu") {
      exe.m_rightClickMenu = true;
    } else if (opt == "--start-audio") {
      exe.m_startAudioOnLaunch = true;
    } else if (opt == "--escape-quits") {
      exe.m_escapeQuits = true;
    } else if (opt == "--full-screen") {
      exe.m_fullScreen = true;
    } else if (opt == "--loading-screen") {
      exe.m_loadingScreen = true;
    } else if (opt.rfind("--", 0) == 0 && !hasValue) {
      return Fail("missing value for " + opt);
    } else if (opt == "--module") {
      request.module = take();
    } else if (opt == "--folder") {
      exe.m_folder = vst.m_folder = vst3.m_folder = take();
    } else if (opt == "--name") {
      exe.m_name = vst.m_name = vst3.m_name = take();
    } else if (opt == "--vendor") {
      vst.m_vendor = vst3.m_vendor = take();
    } else if (opt == "--email") {
      vst3.m_email = take();
    } else if (opt == "--url") {
      vst3.m_url = take();
    } else if (opt == "--version") {
      ok = ParseNumber(take(), vst.m_version);
      vst3.m_version = vst.m_version;
    } else if (opt == "--unique-id") {
      vst.m_pluginId = take();
    } else if (opt == "--kind") {
      ok = ParseNumber(take(), vst.m_kind) && vst.m_kind >= 0 && vst.m_kind < 256;
    } else if (opt == "--sub-category") {
      ok = ParseSubCategory(take(), vst3.m_subCategory);
    } else if (opt == "--class-id") {
      ok = ParseHexBytes(take(), reinterpret_cast<BYTE*>(&vst3.m_classId), sizeof(vst3.m_classId)) &&
           !IsNullClassId(vst3.m_classId);
      request.classIdGiven = true;
    } else if (opt == "--ruby-libraries") {
      const std::string mode = take();
      const int code = mode == "none" ? 0 : mode == "loaded" ? 17 : mode == "all" ? 16 : -1;
      ok = code >= 0;
      exe.m_rubyLibraryMode = vst.m_rubyLibraryMode = vst3.m_rubyLibraryMode = code;
    } else if (opt == "--icon") {
      exe.m_iconPath = take();
    } else if (opt.rfind("--", 0) == 0) {
      return Fail("unknown option " + opt);
    } else {
      positional.push_back(argv[i]);
    }
    if (!ok) return Fail("bad value for " + opt);
  }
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

  int status = 0;
  // Everything that goes wrong, damaged documents and archive errors included, ends
  // here with its message and a non-zero status.
  CCaughtError error;
  const bool finished = CatchAtBoundary("qm_export", [&] {
    InitCatalogue();
    // Brushes and pictures are saved by the drawing library.
    StartupGdiplus();
    CSynth engine;
    CInstCustom* top = LoadSchematicDocument(engine, request.schematic);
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
    if ((request.vst3 && !ConfirmOverwrite(vst3Path, request.keepExisting)) ||
        (request.vst2 && !ConfirmOverwrite(vstPath, request.keepExisting)) ||
        (request.program && !ConfirmOverwrite(exePath, request.keepExisting))) {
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
    if (!request.launch) return;
    if (done[0].written) Launch(GetHostProgramPath(request.x64), {done[0].path});
    if (done[1].written) Launch(GetHostProgramPath(request.x64), {done[1].path});
    if (done[2].written) Launch(exePath, {});
  }, &error);
  if (!finished) return Fail(error.text.str());
  return status;
}
