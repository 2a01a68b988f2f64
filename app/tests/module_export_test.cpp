// The export of a module: the header fields and paths of the schematic entry each
// kind writes (read back as the runtimes read them), Cancel and refusals, the icon
// and launcher files of a program, and the payload writer's open files.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/CPayloadContainer.h"
#include "app/CSchematicZip.h"
#include "app/PluginSchematicLoad.h"
#include "app/export/ExportWithDialogs.h"
#include "app/export/ModuleExport.h"
#include "app/dialogs/ExportDialogs.h"
#include "app/export/ProgramFiles.h"
#include "app/export/SchematicDocument.h"
#include "base/RunMode.h"
#include "cmake/MissingDependency.h"
#include "components/gui/CInstBackgroundColor.h"
#include "components/media/presets/CInstPresetManager.h"
#include "engine/ComponentFactory.h"
#include "engine/host/IProgramFrame.h"
#include "engine/gui/CProgressTracker.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "engine/wireless/WirelessPaths.h"
#include "factory/Catalogue.h"
#include "platform/CX11Window.h"
#include "platform/archive.h"
#include "platform/msgbox.h"
#include "platform/tests/ScratchFiles.h"
#include "stream/CAudioOutputProcessing.h"
#include "tools/tests/PluginTestKit.h"

namespace {

using qm::test::ReadAll;
using qm::test::ReadText;
using qm::test::WriteAll;

// Type ids handed to CreateComponent. The read-back also compares kPresetManager with GetTypeId,
// so these have to match the ids the component catalogue uses.
constexpr int kModule = 1, kPresetManager = 190, kPresetFloat = 189, kDelay = 453, kColour = 1055, kFrontPanel = 1191;
// Used for both the font store and the component reader. ReadEntry does not take it from the
// header it has just read, so a new format version has to be changed here as well as in the header
// test.
constexpr int kVersion = 175;

// Creates a component in the module and appends it to the module's contents, so its child index is
// the number of children added before it. The stored-path tests rely on that order. A failed
// creation is reported and returned as null; EXPECT is used because ASSERT cannot be used in a
// function that returns a value.
CInst* Add(CInstCustom& module, int type, float x = 0, float y = 0) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent((unsigned)type, &module, at);
  EXPECT_NE(inst, nullptr) << type;
  if (inst) module.GetContents()->AddComponent(inst);
  return inst;
}

// What a runtime reads back of a plug-in's schematic entry.
struct CReadBack {
  CPluginHeader plugin;
  CProgramHeader program;
  std::string moduleLabel;
  std::vector<int32_t> presetPath, delayPath;
  // Only the type id is kept, because the module that was read is destroyed before ReadEntry
  // returns.
  int presetTarget = 0;  // type id of what the preset path names in the read module
  BYTE colour[3] = {};
  bool atEnd = false;
};

// A stored path is a 32-bit count followed by that many 32-bit child indices. An empty path is
// just a count of 0.
std::vector<int32_t> ReadPath(CArchive& ar) {
  int32_t count = 0;
  ar >> count;
  // A negative count gives an empty path; cast directly to size_t it would ask for a huge
  // allocation.
  std::vector<int32_t> path((size_t)std::max(count, 0));
  for (int32_t& index : path) ar >> index;
  return path;
}

// Reads the entry in the plug-in run mode, with the plug-in form in force.
CReadBack ReadEntry(const std::vector<BYTE>& entry, bool program) {
  // The run mode is process-wide, so the caller's mode is kept and put back after the read.
  const int mode = GetRunMode();
  SetRunMode(RUNMODE_VST3);
  CReadBack back;
  CSynth engine;
  CMemFile file(entry.data(), entry.size());
  // The stream has no field names, so these reads must follow the writer's order exactly: header,
  // fonts, bitmaps, module, preset path, then the tail that depends on the kind. One read too many
  // or too few shifts everything after it.
  ReadSchematicStream(file, [&](CArchive& ar) {
    if (program)
      ReadProgramHeader(ar, back.program);
    else
      ReadPluginHeader(ar, back.plugin);
    engine.GetFontStore().Load(ar, kVersion, false);
    engine.GetBitmapPool().Load(ar);
    // The flag is raised only around the component read, which is the part that has a plug-in
    // form.
    engine.GetLoadState().m_pluginArchive = true;
    std::unique_ptr<CInst> module(ReadComponent(ar, kVersion, engine.GetRootModule()));
    engine.GetLoadState().m_pluginArchive = false;
    back.moduleLabel = module ? module->GetLabel().str() : "(none)";
    back.presetPath = ReadPath(ar);
    auto* read = dynamic_cast<CInstCustom*>(module.get());
    // Follows the path in the module just read, not in the one that was exported, so an index that
    // was right only before writing is caught here.
    CInst* target = read ? FollowWirelessIndexPath(read, std::vector<int>(back.presetPath.begin(), back.presetPath.end())) : nullptr;
    back.presetTarget = target ? target->GetTypeId() : 0;
    // The tails differ: a program ends with three colour bytes, a plug-in with the path of its
    // delay compensation.
    if (program)
      ar.ReadExact(back.colour, 3);
    else
      back.delayPath = ReadPath(ar);
    // Bytes left over mean that the writer stored something the reader does not know about, even
    // if every field compared so far was right.
    back.atEnd = ar.Remaining() == 0;
  });
  SetRunMode(mode);
  return back;
}

// Every test starts from one module labelled "Exported" under the root, holding a sub-module as
// child 0 and a front panel as child 1. AddEverything appends children 2 to 4, and the expected
// paths are counted from this layout.
class ModuleExport : public ::testing::Test {
 protected:
  ModuleExport() {
    // The mode and the catalogue are set before the engine and its components are made, since Add
    // creates components by type id.
    SetRunMode(RUNMODE_AUTHORING);
    InitCatalogue();
    m_engine = std::make_unique<CSynth>();
    m_engine->GetRootModule()->m_zoom = 2.0f;
    m_module = static_cast<CInstCustom*>(Add(*m_engine->GetRootModule(), kModule));
    m_module->SetLabel("Exported");
    Add(*m_module, kModule)->SetLabel("first child");
    auto* panel = static_cast<CInstModuleGui*>(Add(*m_module, kFrontPanel, 2, 16));
    const CRectF area = panel->GetArea();
    // The header tests expect 60 by 40 from this 30 by 20 area together with the root zoom of 2.
    // Changing either number here changes those expectations.
    panel->SetArea(false, CRectF{area.x, area.y, 30, 20});
  }
  ~ModuleExport() override {
    // A watcher set by a test captures that test's locals, which are gone by now, so it is removed
    // before anything else is torn down.
    SetExportProgressWatcher({});
    m_engine.reset();
    SetRunMode(RUNMODE_AUTHORING);
  }

  // A preset manager and a delay compensation inside a sub-module, and a colour.
  void AddEverything() {
    // Becomes child 2 of the exported module; the delay compensation added below becomes child 3
    // and the colour child 4.
    auto* inner = static_cast<CInstCustom*>(Add(*m_module, kModule));
    inner->SetLabel("inner");
    Add(*inner, kFrontPanel);  // a child ahead of the manager, so its index is 1
    CInst* manager = Add(*inner, kPresetManager);
    CInst* value = Add(*inner, kPresetFloat);
    // The link ties the preset value to the manager, and the full rows expect the manager to
    // report at least one parameter.
    inner->LinkPins(manager, 0, value, 0);
    Add(*m_module, kDelay);
    // Three different colour bytes, so that a swapped byte order shows when the program's colour
    // is read back as 12, 34, 56.
    static_cast<CInstBackgroundColor*>(Add(*m_module, kColour))->SetColour(0xFF123456u);
  }

  // Runs one header writer into an in-memory schematic entry and returns its bytes, the form
  // ReadEntry takes.
  std::vector<BYTE> Entry(const std::function<void(CArchive&)>& write) {
    CMemFile file;
    {
      CSchematicZip zip(&file, false, 5);
      write(zip.Archive());
      // The zip is closed, and then destroyed at the end of the block, before the bytes are taken;
      // it writes through a pointer to the file, which therefore has to outlive it.
      zip.Close();
    }
    return file.Data();
  }

  std::unique_ptr<CSynth> m_engine;
  // Belongs to the engine's module tree, so it dangles once m_engine is reset and is never deleted
  // here.
  CInstCustom* m_module = nullptr;
  qm::test::ScratchFolder m_dir{"qm-module-export"};
  // Records the message boxes raised during a test, so tests can check both the exact message of a
  // failure and the silence of a cancel.
  qm::MessageBoxRecorder m_boxes;
};

TEST_F(ModuleExport, HeaderFieldsOfEachKind) {
  struct Row {
    const char* name;
    bool everything;
    bool vst3;
  } rows[] = {{"vst3 bare", false, true}, {"vst2 bare", false, false}, {"vst3 full", true, true}, {"vst2 full", true, false}};
  // The bare rows have to come first: all rows share the fixture's module, and what AddEverything
  // adds is not taken out again.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // The bare module has 2 children and the full one 5, so the third row adds the extras and the
    // fourth finds them in place. Adding them twice would change the module count.
    if (r.everything && m_module->GetContents()->GetChildCount() < 3) AddEverything();
    // The two option sets differ in name, version, kind and wavetable choice, so a value taken
    // from the wrong set is noticed.
    CMarvikExportOptions vst3;
    vst3.m_name = "Three";
    vst3.m_vendor = "Vendor";
    vst3.m_email = "a@b.c";
    vst3.m_url = "https://b.c";
    vst3.m_version = 7;
    vst3.m_subCategory = 21;
    vst3.m_hostEditorResizing = true;
    vst3.m_createWavetableFiles = false;
    vst3.m_classId.Data1 = 0x12345678;
    CVstExportOptions vst2;
    vst2.m_name = "Two";
    vst2.m_vendor = "Vendor";
    vst2.m_pluginId = "QmTs";
    vst2.m_version = 3;
    vst2.m_kind = 1;
    vst2.m_createWavetableFiles = true;
    const std::vector<BYTE> entry = Entry([&](CArchive& ar) {
      if (r.vst3)
        WriteMarvikHeader(*m_module, ar, vst3, true);
      else
        WriteCorvelHeader(*m_module, ar, vst2, true);
    });
    const CReadBack back = ReadEntry(entry, false);
    const CPluginHeader& h = back.plugin;
    EXPECT_TRUE(back.atEnd);
    EXPECT_EQ(back.moduleLabel, "Exported");
    EXPECT_EQ(h.m_formatVersion, 175);
    EXPECT_EQ(h.m_vst3Target, r.vst3);
    EXPECT_TRUE(h.m_target64);
    // The exported module itself is not counted: bare, only "first child" counts; full, "inner"
    // makes it 2.
    EXPECT_EQ(h.m_moduleCount, r.everything ? 2 : 1);
    EXPECT_EQ(h.m_zoom, 2.0f);
    EXPECT_EQ(h.m_editorWidth, 60.0f);
    EXPECT_EQ(h.m_editorHeight, 40.0f);
    EXPECT_EQ(h.m_codeBufferSize, GetCodeBufferSize());
    // Without a colour component the background is opaque white.
    EXPECT_EQ(h.m_backgroundColour, r.everything ? 0xFF123456u : 0xFFFFFFFFu);
    if (r.vst3) {
      EXPECT_EQ(h.m_name, CString("Three"));
      // The kinds identify themselves differently: VST 3 by class id with an empty unique id, VST
      // 2 by its four-character id with a zero class id.
      EXPECT_EQ(h.m_uniqueId, CString());
      EXPECT_EQ(h.m_classId.Data1, 0x12345678u);
      EXPECT_EQ(h.m_email, CString("a@b.c"));
      EXPECT_EQ(h.m_webAddress, CString("https://b.c"));
      // The sub-category of the VST 3 options travels in the same header field as the VST 2 kind.
      EXPECT_EQ(h.m_kind, 21);
      EXPECT_TRUE(h.m_editorResizable);
      EXPECT_FALSE(h.m_waveTableCache);
      EXPECT_EQ(h.m_version, 7);
    } else {
      EXPECT_EQ(h.m_name, CString("Two"));
      EXPECT_EQ(h.m_uniqueId, CString("QmTs"));
      EXPECT_EQ(h.m_classId.Data1, 0u);
      EXPECT_EQ(h.m_email, CString());
      EXPECT_EQ(h.m_kind, 1);
      EXPECT_FALSE(h.m_editorResizable);
      EXPECT_TRUE(h.m_waveTableCache);
      EXPECT_EQ(h.m_version, 3);
    }
    if (r.everything) {
      CInstPresetManager* manager = m_module->FindPresetManager();
      ASSERT_NE(manager, nullptr);
      // The counts are compared with the manager's own rather than with fixed numbers; the check
      // below that parameters exist keeps two zeros from passing as a match.
      EXPECT_EQ(h.m_programCount, manager->GetProgramCount());
      EXPECT_EQ(h.m_parameterCount, manager->GetParameterCount());
      EXPECT_GT(h.m_parameterCount, 0);
      // After the first module and the front panel, the sub-module is child 2 and
      // the manager its child 1 (leaf first); the delay compensation is child 3.
      EXPECT_EQ(back.presetPath, (std::vector<int32_t>{1, 2}));
      EXPECT_EQ(back.delayPath, (std::vector<int32_t>{3}));
    } else {
      EXPECT_EQ(h.m_programCount, 0);
      EXPECT_EQ(h.m_parameterCount, 0);
      EXPECT_TRUE(back.presetPath.empty());
      EXPECT_TRUE(back.delayPath.empty());
    }
  }
}

// A module left out of the export is not in the written schematic, so the stored
// paths do not count it: the preset path still names the manager when read back.
TEST_F(ModuleExport, StoredPathsSkipModulesLeftOutOfTheExport) {
  AddEverything();
  // Leaves out child 0, so each later sibling moves down by one in the written schematic: "inner"
  // goes from 2 to 1 and the delay compensation from 3 to 2. The manager stays child 1 inside
  // "inner", which gives the leaf-first path 1, 1.
  static_cast<CInstCustom*>(m_module->GetContents()->GetChild(0))->m_skipOnSave = true;
  CMarvikExportOptions options;
  options.m_name = "Three";
  const CReadBack back = ReadEntry(Entry([&](CArchive& ar) { WriteMarvikHeader(*m_module, ar, options, true); }), false);
  EXPECT_EQ(back.presetPath, (std::vector<int32_t>{1, 1}));
  // The numbers alone would not prove the path useful; this shows that it leads to the manager in
  // the module as read back.
  EXPECT_EQ(back.presetTarget, kPresetManager);
  EXPECT_EQ(back.delayPath, (std::vector<int32_t>{2}));
}

TEST_F(ModuleExport, ProgramHeaderBlockHasItsTenFields) {
  struct Row {
    const char* name;
    bool everything;
    bool styles;
  } rows[] = {{"bare", false, false}, {"full", true, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Runs for the second row only, so the bare row sees the module as the fixture built it.
    if (r.everything) AddEverything();
    CExeExportOptions options;
    options.m_name = "Program";
    // These six switches become the six low bits of the window style: all set gives 0x3F, none
    // gives 0. The wavetable choice is a field of its own.
    options.m_devicesMenu = options.m_rightClickMenu = options.m_startAudioOnLaunch = r.styles;
    options.m_escapeQuits = options.m_fullScreen = options.m_loadingScreen = r.styles;
    options.m_createWavetableFiles = r.styles;
    const CReadBack back = ReadEntry(Entry([&](CArchive& ar) { WriteExeHeader(*m_module, ar, options, true); }), true);
    const CProgramHeader& h = back.program;
    EXPECT_TRUE(back.atEnd);
    EXPECT_EQ(h.m_name, CString("Program"));
    EXPECT_EQ(h.m_panelWidth, 60.0f);
    EXPECT_EQ(h.m_panelHeight, 40.0f);
    EXPECT_EQ(h.m_windowStyle, r.styles ? 0x3F : 0);
    EXPECT_EQ(h.m_zoom, 2.0f);
    EXPECT_EQ(h.m_grid, 8.0f);
    EXPECT_EQ(h.m_moduleCount, r.everything ? 2 : 1);
    // The header stores the opposite of the option: it says that no wavetable files are wanted.
    EXPECT_EQ(h.m_noWaveTableFiles, !r.styles);
    EXPECT_EQ(h.m_codeBufferSize, GetCodeBufferSize());
    // Only three bytes are stored, without the alpha: 0xFF123456 gives 0x12, 0x34, 0x56, and with
    // no colour component all three are 255.
    const std::vector<BYTE> colour(back.colour, back.colour + 3);
    EXPECT_EQ(colour, r.everything ? (std::vector<BYTE>{0x12, 0x34, 0x56}) : (std::vector<BYTE>{255, 255, 255}));
    EXPECT_EQ(back.presetPath, r.everything ? (std::vector<int32_t>{1, 2}) : std::vector<int32_t>{});
  }
}

// A stand-alone program's frame hears of each module its load reads; the plug-ins
// have no such frame to tell.
TEST_F(ModuleExport, AProgramsFrameHearsOfEachModuleItsLoadReads) {
  struct Frame : IProgramFrame {
    void AfterModuleLoad() override { ++loaded; }
    int loaded = 0;
  } frame;
  CExeExportOptions options;
  options.m_name = "Counted";
  const std::vector<BYTE> entry = Entry([&](CArchive& ar) { WriteExeHeader(*m_module, ar, options, true); });
  struct Row {
    int mode;
    int loaded;
  } rows[] = {{RUNMODE_PROGRAM, 2}, {RUNMODE_VST3, 0}};  // the exported module and its sub-module
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    // The same bytes and the same attached frame are used for both rows, so the run mode alone
    // decides whether the frame is told.
    SetRunMode(row.mode);
    frame.loaded = 0;
    std::unique_ptr<CSynth> engine;
    DWORD colour = 0;
    CMemFile file(entry.data(), entry.size());
    ReadSchematicStream(file, [&](CArchive& ar) {
      // The callback gets the new engine early enough to attach the frame before the modules are
      // read; attached after the load, the frame would have counted nothing.
      ReadProgramSchematic(ar, engine, colour,
                           [&](CSynth& made) { made.GetHostConnections().m_programFrame = &frame; });
    });
    EXPECT_EQ(frame.loaded, row.loaded);
    ASSERT_NE(engine, nullptr);
    // The frame is detached once its count has been checked, so neither finishing the load nor
    // destroying the engine can call it.
    engine->GetHostConnections().m_programFrame = nullptr;
    FinishPluginSchematicLoad(*engine, {});
    engine.reset();
  }
}

TEST_F(ModuleExport, CancelWritesNothingAndAnswersFalse) {
  int calls = 0;
  // Cancels at every progress report, so the export is stopped from the first one on. The call
  // count below proves that the watcher was reached and the refusal did not come from elsewhere.
  SetExportProgressWatcher([&](CProgressTracker& tracker) {
    ++calls;
    tracker.Cancel();
  });
  CMarvikExportOptions options;
  const std::string target = m_dir / "Cancelled.vst3/Contents/x86_64-linux/Cancelled.so";
  EXPECT_FALSE(ExportMarvikPlugin(*m_module, target.c_str(), options, true));
  EXPECT_GE(calls, 1);
  // Looks at the top of the bundle rather than at the library inside it, so folders created before
  // the cancel would show too.
  EXPECT_FALSE(std::filesystem::exists(m_dir / "Cancelled.vst3"));
  // A cancel is the user's choice and not a failure, so no message may appear.
  EXPECT_TRUE(m_boxes.Texts().empty());
}

// The plug-in dialog's VST 3 page filled with the folder, the 64-bit target ticked and
// exported; an overwrite question answered with `overwrite`.
int FillVst3Page(CModalDialog& d, const std::string& folder, int overwrite) {
  // One script serves every modal dialog of the export, so the overwrite question is told apart by
  // its type before any control of the plug-in dialog is used.
  if (dynamic_cast<COverwriteFileDlg*>(&d)) return overwrite;
  d.Choose(IDC_VST_TABS, 1);
  // A click toggles the box, so it is pressed only when it is not ticked yet.
  if (!d.IsDlgButtonChecked(IDC_VST3_EXPORT64)) d.Click(IDC_VST3_EXPORT64);
  d.Type(IDC_VST3_NAME, "Dialogue");
  d.Type(IDC_VST3_FOLDER64, folder.c_str());
  d.Click(IDC_VST3_EXPORT);
  return IDCANCEL;
}

TEST_F(ModuleExport, ProgressCancelInTheDialogExportWritesNothing) {
  const std::string folder = m_dir / "out";
  GetAppSettings().m_warnOverwrites = true;
  CModalDialog::SetScript([&](CModalDialog& d) { return FillVst3Page(d, folder, IDOK); });
  int progressShown = 0;
  // The progress window is modeless and has its own script; here it presses Cancel as soon as the
  // window is shown.
  CModalDialog::SetModelessScript([&](CModalDialog& d) {
    ++progressShown;
    d.Click(IDCANCEL);
    return IDCANCEL;
  });
  EXPECT_FALSE(ExportPluginWithDialog(*m_module));
  // Both scripts capture locals by reference, so they are taken away before the test returns. The
  // checks around them are EXPECTs, which do not leave early.
  CModalDialog::SetModelessScript(nullptr);
  CModalDialog::SetScript(nullptr);
  EXPECT_EQ(progressShown, 1);
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(m_boxes.Texts().empty());
}

// What the window side looks like while an export command runs: window timers
// still, the schematic window not taking the focus, the wait pointer.
struct CCommandState {
  bool timersSuspended, focusHeld, waitCursor;
  friend bool operator==(const CCommandState&, const CCommandState&) = default;
};
CCommandState CommandState() {
  // The first and last are counts, where anything above zero means active. The focus flag is
  // inverted so that true stands for "command running" in all three.
  return {LoadingInProgressFlag.load() > 0, !SchematicWindowTakesFocus.load(), GetWaitCursorCount() > 0};
}

TEST_F(ModuleExport, EachTargetHasItsOwnProgressWindowAndCancel) {
  struct Row {
    const char* name;
    int cancelWindow;  // the progress window whose Cancel is pressed (0: none)
    std::vector<int> exported, after;
  } rows[] = {
      {"no cancel", 0, {0, 1}, {0, 1}},
      {"32-bit cancelled", 1, {1}, {1}},
      {"64-bit cancelled", 2, {0}, {0}},
  };
  // Index 0 is the 32-bit target and 1 the 64-bit one, while windows are counted from 1.
  // Cancelling window 1 therefore drops target 0 and leaves {1}. A cancel ends its own target
  // only: the other still gets its window and its launch.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int windows = 0;
    std::vector<CCommandState> seen;
    CModalDialog::SetModelessScript([&](CModalDialog& d) {
      // The state is sampled when each window opens and again in each export, so it has to hold
      // throughout the command and not just at its start.
      seen.push_back(CommandState());
      if (++windows == r.cancelWindow) d.Click(IDCANCEL);
      return IDOK;
    });
    std::vector<int> exported, after;
    const bool targets[2] = {true, true};
    const bool written = ExportEachTarget(
        *m_module, targets, "Both",
        [&](int x64) {
          seen.push_back(CommandState());
          exported.push_back(x64);
          return true;
        },
        [&](int x64) {
          // Already at its final size when the first launch runs, which would fail if each launch
          // came straight after its own export.
          EXPECT_EQ(exported.size(), r.exported.size()) << "launches follow both exports";
          after.push_back(x64);
        });
    CModalDialog::SetModelessScript(nullptr);
    // Expected in every row, because one cancelled target still leaves the other written.
    EXPECT_TRUE(written);
    EXPECT_EQ(windows, 2);
    EXPECT_EQ(exported, r.exported);
    EXPECT_EQ(after, r.after);
    for (const CCommandState& state : seen) EXPECT_EQ(state, (CCommandState{true, true, true}));
    EXPECT_EQ(CommandState(), (CCommandState{false, false, false})) << "all three end with the command";
  }
}

TEST_F(ModuleExport, TheWaitPointerShowsOverTheWindowsWhileTargetsExport) {
  qm::test::CVirtualDisplay display;
  if (!display.Started()) QM_MISSING << "Xvfb is not installed";
  // Set before the window is created, so that it opens on the virtual display.
  setenv("DISPLAY", display.Name().c_str(), 1);
  CX11Window window;
  ASSERT_TRUE(window.CreateEx(EX11WindowKind::TopLevel, 0, 0, 0, 100, 100));
  constexpr int kArrow = 32512, kWait = 32514;
  window.SetCursor(kArrow);
  std::vector<int> shown;
  CModalDialog::SetModelessScript([](CModalDialog&) { return IDOK; });
  const bool targets[2] = {false, true};
  // Samples the shape while the export callback runs and then reports success. Only the 64-bit
  // target is on, so exactly one shape is recorded.
  ExportEachTarget(*m_module, targets, "Pointer", [&](int) { return shown.push_back(window.GetShownCursor()), true; },
                   {});
  CModalDialog::SetModelessScript(nullptr);
  EXPECT_EQ(shown, std::vector<int>{kWait});
  // The wait pointer is laid over the window's shape for the length of the command, so the shown
  // shape falls back to the arrow without being set again.
  EXPECT_EQ(window.GetShownCursor(), kArrow);
  EXPECT_EQ(window.GetCursor(), kArrow) << "the window's own shape is kept";
  window.Destroy();
  unsetenv("DISPLAY");
}

TEST_F(ModuleExport, TheDialogsRunWithTheWindowTimersSuspended) {
  const std::string folder = m_dir / "out";
  std::vector<CCommandState> seen;
  CModalDialog::SetScript([&](CModalDialog& d) {
    // Taken before the page is filled and Export is clicked, so it shows the state while the
    // dialog merely stands open.
    seen.push_back(CommandState());
    return FillVst3Page(d, folder, IDOK);
  });
  ExportPluginWithDialog(*m_module);
  CModalDialog::SetScript(nullptr);
  // Checked with ASSERT because the next line indexes the vector. One entry also means that no
  // overwrite question came up, as the folder did not exist.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (CCommandState{true, false, false})) << "the wait pointer only shows once the export runs";
  EXPECT_EQ(CommandState(), (CCommandState{false, false, false}));
}

TEST_F(ModuleExport, RefusedOverwriteEndsTheDialogExportBeforeItStarts) {
  const std::string folder = m_dir / "out";
  // The path the dialog derives from the name and folder that FillVst3Page types, with " (64)"
  // added for the target. If the naming changes, the file no longer collides and no question is
  // asked.
  const std::filesystem::path existing = folder + "/Dialogue (64).vst3/Contents/x86_64-linux/Dialogue (64).so";
  std::filesystem::create_directories(existing.parent_path());
  WriteAll(existing.string(), {1, 2, 3});
  GetAppSettings().m_warnOverwrites = true;
  int questions = 0, progressShown = 0;
  CModalDialog::SetScript([&](CModalDialog& d) {
    questions += dynamic_cast<COverwriteFileDlg*>(&d) != nullptr;
    // Answers the overwrite question with Cancel; the plug-in page itself is filled as in the
    // other tests.
    return FillVst3Page(d, folder, IDCANCEL);
  });
  CModalDialog::SetModelessScript([&](CModalDialog&) { return ++progressShown, IDOK; });
  EXPECT_FALSE(ExportPluginWithDialog(*m_module));
  CModalDialog::SetModelessScript(nullptr);
  CModalDialog::SetScript(nullptr);
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(progressShown, 0);
  // The three marker bytes show that the old file was neither replaced nor truncated.
  EXPECT_EQ(ReadAll(existing.string()), (std::vector<BYTE>{1, 2, 3}));
}

TEST_F(ModuleExport, MissingTemplateGivesTheKindsMessageAndNoFile) {
  // There is no 32-bit target: its templates never exist.
  const std::string target = m_dir / "x86";
  struct Row {
    const char* name;
    std::function<bool()> run;
    const char* message;
  } rows[] = {
      {"vst3", [&] { return ExportMarvikPlugin(*m_module, target.c_str(), CMarvikExportOptions(), false); },
       kExportVst3FailedMessage},
      {"vst2", [&] { return ExportCorvelPlugin(*m_module, target.c_str(), CVstExportOptions(), false); },
       kExportVstFailedMessage},
      {"program", [&] { return ExportExecutable(*m_module, target.c_str(), CExeExportOptions(), false); },
       kExportExeFailedMessage},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Cleared for each row, so the exact comparison also proves that a failure raises one message
    // and not several.
    m_boxes.Clear();
    EXPECT_FALSE(r.run());
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{r.message});
    EXPECT_FALSE(std::filesystem::exists(target));
  }
}

TEST_F(ModuleExport, DocumentsKeepTheModulesAndLabelPathsFindThem) {
  const std::string path = m_dir / "doc.qms";
  SaveSchematicDocument(*m_module, path.c_str());
  // The document is loaded into a fresh engine, so whatever is found there came from the file and
  // not from the fixture's modules.
  CSynth engine;
  CInstCustom* top = LoadSchematicDocument(engine, path.c_str());
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetLabel(), CString("Exported"));
  // Paths are labels joined by slashes, starting below the given module, so the empty path is that
  // module itself. A path that matches only in part gives null, not the deepest match.
  EXPECT_EQ(FindModuleByLabelPath(*top, ""), top);
  CInstCustom* child = FindModuleByLabelPath(*top, "first child");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->GetParent(), top);
  EXPECT_EQ(FindModuleByLabelPath(*top, "first child/none"), nullptr);
  EXPECT_EQ(FindModuleByLabelPath(*top, "missing"), nullptr);
  // A damaged document is refused by an exception, never read past its end.
  std::vector<BYTE> bytes = ReadAll(path);
  bytes.resize(bytes.size() / 2);
  WriteAll(m_dir / "cut.qms", bytes);
  CSynth other;
  EXPECT_ANY_THROW(LoadSchematicDocument(other, (m_dir / "cut.qms").c_str()));
}

// ---- program files ----

std::vector<BYTE> Le16(int v) { return {(BYTE)v, (BYTE)(v >> 8)}; }
// Low byte first, as ICO and bitmap headers store their numbers: 40 becomes 28 00 00 00 in hex.
std::vector<BYTE> Le32(uint32_t v) { return {(BYTE)v, (BYTE)(v >> 8), (BYTE)(v >> 16), (BYTE)(v >> 24)}; }
void Append(std::vector<BYTE>& to, const std::vector<BYTE>& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

// A 32-bit bitmap image of an ICO file: its header, the colours bottom row first (a
// distinct colour per side length), and the AND mask.
std::vector<BYTE> BitmapImage(int side) {
  std::vector<BYTE> image;
  Append(image, Le32(40));
  Append(image, Le32((uint32_t)side));
  // The height in an icon's bitmap header covers the colour rows and the mask rows together, so it
  // is twice the side: 32 for a 16-pixel image.
  Append(image, Le32((uint32_t)side * 2));
  Append(image, Le16(1));
  Append(image, Le16(32));
  // The six remaining fields of the 40-byte header: 16 bytes are written above and 24 here.
  for (int i = 0; i < 6; ++i) Append(image, Le32(0));
  for (int p = 0; p < side * side; ++p) Append(image, {(BYTE)side, 0x20, 0x30, 0xFF});  // B, G, R, A
  image.resize(image.size() + (size_t)side * 4, 0);
  return image;
}

// Builds an icon file from a directory and its images in the order given. claimedExtra raises the
// size stated for the last image without adding bytes, so that image seems to run past the end of
// the file.
std::vector<BYTE> IcoFile(const std::vector<int>& sides, uint32_t claimedExtra = 0) {
  std::vector<BYTE> file;
  Append(file, Le16(0));
  Append(file, Le16(1));
  Append(file, Le16((int)sides.size()));
  std::vector<std::vector<BYTE>> images;
  for (int side : sides) images.push_back(BitmapImage(side));
  // Images start after the 6-byte header and one 16-byte entry each: at 38 for two images. Each
  // further offset grows by the real image size, not by the claimed one.
  uint32_t offset = 6 + 16 * (uint32_t)sides.size();
  for (size_t i = 0; i < sides.size(); ++i) {
    file.push_back((BYTE)sides[i]);
    file.push_back((BYTE)sides[i]);
    Append(file, {0, 0});
    Append(file, Le16(1));
    Append(file, Le16(32));
    Append(file, Le32((uint32_t)images[i].size() + (i + 1 == sides.size() ? claimedExtra : 0)));
    Append(file, Le32(offset));
    offset += (uint32_t)images[i].size();
  }
  for (const auto& image : images) Append(file, image);
  return file;
}

std::vector<BYTE> Cut(std::vector<BYTE> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// A PNG has an 8-byte signature, then the length and type of its first chunk, so the width is at
// bytes 16 to 19, high byte first. Data too short to hold it gives 0.
uint32_t PngWidth(const std::vector<BYTE>& png) {
  return png.size() < 24 ? 0 : ((uint32_t)png[16] << 24) | ((uint32_t)png[17] << 16) | ((uint32_t)png[18] << 8) | png[19];
}

TEST(ProgramFiles, IconsBecomePngFilesAndBadDirectoriesAreRefused) {
  const std::vector<BYTE> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3};
  struct Row {
    const char* name;
    std::vector<BYTE> file;
    uint32_t width;  // of the PNG written; 0: refused
  } rows[] = {
      {"png copied", png, 0xFFFFFFFF},
      {"three images: the largest", IcoFile({16, 48, 32}), 48},
      {"image past the end", IcoFile({16, 32}, 1), 0},
      {"directory past the end", Cut(IcoFile({16, 32}), 30), 0},
      {"neither", {'G', 'I', 'F', '8'}, 0},
  };
  // The largest image sits between two smaller ones, so taking the first or the last would fail.
  // Two images need a 38-byte directory, and the cut at 30 bytes ends inside the second entry. The
  // width 0xFFFFFFFF marks the row whose bytes must come through unchanged.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string why;
    const std::vector<BYTE> out = IconFileToPng(r.file, why);
    if (r.width == 0) {
      EXPECT_TRUE(out.empty());
      EXPECT_FALSE(why.empty());
    } else if (r.width == 0xFFFFFFFF) {
      EXPECT_EQ(out, png);
    } else {
      EXPECT_EQ(PngWidth(out), r.width);
      EXPECT_EQ(out[0], 0x89);
    }
  }
}

TEST(ProgramFiles, DamagedIconsAreConvertedOrRefusedWithAReason) {
  // An icon file is outside input: random edits of a good one (bytes flipped or
  // replaced, the file cut or grown) either convert or are refused with a reason.
  const std::vector<BYTE> good = IcoFile({16, 48, 32});
  // A fixed seed gives the same edits on every run, so a failing round number can be reproduced.
  std::mt19937 random(95);
  for (int round = 0; round < 3000; ++round) {
    std::vector<BYTE> bytes = good;
    for (int edit = 1 + (int)(random() % 4); edit > 0; --edit) {
      switch (random() % 3) {
        case 0: bytes[random() % bytes.size()] ^= (BYTE)(1u << (random() % 8)); break;
        // The directory of three images takes 54 bytes, so most of these 64 positions hit its
        // counts, sizes and offsets.
        case 1: bytes[(random() % 64) % bytes.size()] = (BYTE)random(); break;  // the directory mostly
        // The new length lies between 1 and the present one. It never reaches 0, which the modulo
        // by the size in later edits depends on.
        default: bytes.resize(1 + random() % bytes.size()); break;
      }
    }
    std::string why;
    const std::vector<BYTE> png = IconFileToPng(bytes, why);
    // Exactly one of the two may be empty: a picture without a reason, or a reason without a
    // picture.
    ASSERT_TRUE(png.empty() != why.empty()) << "round " << round;
  }
}

TEST(ProgramFiles, DesktopFileNamesTheProgramByItsAbsolutePath) {
  qm::test::ScratchFolder dir("qm-desktop");
  WriteAll(dir / "icon.ico", IcoFile({16, 32}));
  // The space in the name is deliberate input: the Exec line has to put the path in quotes to keep
  // it one argument.
  const std::string program = dir / "My Tone";
  ASSERT_TRUE(WriteProgramDesktopFiles(program.c_str(), "My Tone", (dir / "icon.ico").c_str()));
  // The icon holds a 16 and a 32 pixel image, and the larger one is written beside the program.
  EXPECT_EQ(PngWidth(ReadAll(program + ".png")), 32u);
  EXPECT_EQ(ReadText(program + ".desktop"), "[Desktop Entry]\nType=Application\nName=My Tone\nExec=\"" + program +
                                                "\"\nIcon=" + program + ".png\nTerminal=false\n");
  // An icon that is refused writes neither file.
  WriteAll(dir / "bad.ico", IcoFile({16}, 100));
  EXPECT_FALSE(WriteProgramDesktopFiles((dir / "Other").c_str(), "Other", (dir / "bad.ico").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "Other.png"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Other.desktop"));
}

// ---- the payload writer ----

TEST(PayloadWriter, QueuesMoreFilesThanTheProcessMayHaveOpen) {
  qm::test::ScratchFolder dir("qm-many-files");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  WriteAll(dir / "runtime", {'E', 'L', 'F'});
  constexpr int kFiles = 300;
  // Created before the limit is lowered, so only the writer has to work under it.
  for (int i = 0; i < kFiles; ++i) WriteAll(dir / ("f" + std::to_string(i)), {(BYTE)i});
  rlimit low = saved;
  // Only the soft limit is lowered, so the process may raise it again afterwards without special
  // rights. With 64 descriptors, a writer holding all 300 queued files open would fail.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  int queued = 0, result = -1;
  {
    // The block ends the writer's life while the low limit still applies, so its clean-up is
    // covered too.
    CPayloadContainer writer(CString((dir / "runtime").c_str()), CString(dir.Path()));
    for (int i = 0; i < kFiles; ++i)
      queued += writer.AddFileEntry(("f" + std::to_string(i)).c_str(), 3, PAYLOAD_KIND_FILE, (dir / ("f" + std::to_string(i))).c_str());
    result = writer.AppendToFile((dir / "out").c_str());
  }
  // The limit holds for the whole test process, so it is restored before the checks, one of which
  // can leave the test early.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(queued, kFiles);
  EXPECT_EQ(result, 0);
  CFile in;
  ASSERT_TRUE(in.Open((dir / "out").c_str(), CFile::modeRead));
  // Counts the entries in the written file itself, so a file that was queued but not stored would
  // show.
  EXPECT_EQ(CPayloadContainer::ReadEntryCount(in), kFiles);
}

}  // namespace
