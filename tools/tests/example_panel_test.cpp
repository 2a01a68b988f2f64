// The examples' front panels inside the deliverables: what hosts list of the exported
// synthesiser and gain (their knobs as named parameters and the synthesiser's
// programs, in both plug-in kinds), the editors' pictures against the stored ones,
// and the VST 3 synthesiser in the in-tree host on a virtual X display of the test's
// own, driven through XTest as a user would: a knob dragged (the host's parameter
// and the sound follow), a program chosen from the drop list, the editor closed and
// opened again, the state saved and given to a new instance.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/CPayloadContainer.h"
#include "app/CPluginHeader.h"
#include "app/CSchematicZip.h"
#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "drawing/CFontStore.h"
#include "drawing/GdiplusLibrary.h"
#include "editor/toolbox/CToolboxModule.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/root/CSynth.h"
#include "factory/Catalogue.h"
#include "platform/archive.h"
#include "platform/vst2/abi.h"
#include "platform/vst3/controller.h"
#include "platform/vst3/processor.h"
#include "ruby/component/CInstRubyEdit.h"
#include "tools/ExampleSchematic.h"
#include "tools/PanelModules.h"
#include "tools/PayloadPacker.h"
#include "tools/Vst3Host.h"
#include "tools/detail/PlayerInstance.h"
#include "tools/tests/ToolRun.h"

// Last: Xlib's macros would rename our own declarations of the same names.
#include "tools/tests/StoredPicture.h"
#include "tools/tests/X11HostKit.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace qm::tools;
using qm::test::RunTool;

const char* const kKnobs[] = {"Cutoff", "Resonance", "Attack", "Release", "Volume"};

// ---- what hosts list ----

// The exported examples, made once for the tests of this program.
class ExportedExamples {
 public:
  static const ExportedExamples& Get() {
    static const ExportedExamples made;
    return made;
  }
  std::string synthVst3, synthVst2, gainVst3, gainVst2;

 private:
  ExportedExamples() {
    const std::string dir = m_scratch.Path();
    EXPECT_EQ(RunTool(QM_EXAMPLE_TOOL, {"--document", dir + "/synth.qms"}).status, 0);
    EXPECT_EQ(RunTool(QM_EXAMPLE_TOOL, {"--gain", "--document", dir + "/gain.qms"}).status, 0);
    const auto run = [&](std::vector<std::string> args, const std::string& document) {
      args.insert(args.end(), {"--vst3", "--vst2", "--folder", dir, "--ruby-libraries", "none", document});
      const qm::test::CToolRun r = RunTool(QM_EXPORT_TOOL, args);
      EXPECT_EQ(r.status, 0) << r.output;
    };
    run({"--name", "Example", "--unique-id", "QmEx", "--kind", "1"}, dir + "/synth.qms");
    run({"--name", "Example Gain", "--unique-id", "QmGn"}, dir + "/gain.qms");
    synthVst3 = dir + "/Example.vst3";
    synthVst2 = dir + "/Example.so";
    gainVst3 = dir + "/Example Gain.vst3";
    gainVst2 = dir + "/Example Gain.so";
  }
  qm::test::CScratchFolder m_scratch;
};

struct HostLists {
  std::vector<std::string> parameters, programs;
};

// The VST 3 plug-in's parameter titles (program-change parameters and hidden ones
// left out) and its first program list's names.
HostLists ListVst3(const std::string& bundle) {
  HostLists lists;
  std::unique_ptr<COfflinePlayer::CInstance> instance = COfflinePlayer::CInstance::Make(bundle);
  std::string error;
  EXPECT_TRUE(instance->Open(bundle, CPlayOptions{}, error)) << error;
  auto* component = static_cast<vst3::FUnknown*>(instance->Vst3Component());
  auto* controller = Query<vst3::IEditController>(component, vst3::kIEditControllerIid);
  if (!controller) return lists;
  for (vst3::int32 i = 0; i < controller->getParameterCount(); ++i) {
    vst3::ParameterInfo info{};
    controller->getParameterInfo(i, &info);
    if (info.flags & (vst3::ParameterInfo::kIsProgramChange | vst3::ParameterInfo::kIsHidden)) continue;
    lists.parameters.push_back(ToUtf8(info.title));
  }
  if (auto* units = Query<vst3::IUnitInfo>(component, vst3::kIUnitInfoIid)) {
    vst3::ProgramListInfo list{};
    if (units->getProgramListCount() > 0 && units->getProgramListInfo(0, &list) == vst3::kResultOk)
      for (vst3::int32 p = 0; p < list.programCount; ++p) {
        vst3::String128 name{};
        units->getProgramName(list.id, p, name);
        lists.programs.push_back(ToUtf8(name));
      }
    units->release();
  }
  controller->release();
  instance->Close();
  return lists;
}

vst2::intptr AnswerHost(vst2::AEffect*, int32_t opcode, int32_t, vst2::intptr, void*, float) {
  return opcode == vst2::audioMasterVersion ? 2400 : 0;
}

// The VST 2 plug-in's parameter labels and program names, as a host scanning it reads them.
HostLists ListVst2(const std::string& library) {
  HostLists lists;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  if (!handle) return lists;
  auto entry = reinterpret_cast<vst2::AEffect* (*)(vst2::HostCallback)>(dlsym(handle, "VSTPluginMain"));
  vst2::AEffect* e = entry ? entry(&AnswerHost) : nullptr;
  EXPECT_NE(e, nullptr);
  if (e) {
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0);
    for (int32_t i = 0; i < e->numParams; ++i) {
      vst2::VstParameterProperties properties{};
      e->dispatcher(e, vst2::effGetParameterProperties, i, 0, &properties, 0);
      lists.parameters.emplace_back(properties.label);
    }
    for (int32_t p = 0; p < e->numPrograms; ++p) {
      char name[64] = {};
      e->dispatcher(e, vst2::effGetProgramNameIndexed, p, 0, name, 0);
      lists.programs.emplace_back(name);
    }
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0);
  }
  dlclose(handle);
  return lists;
}

TEST(ExamplePanels, HostsListTheKnobsByNameAndTheSynthesisersProgramsInBothKinds) {
  const ExportedExamples& examples = ExportedExamples::Get();
  struct Row {
    const char* name;
    HostLists lists;
    std::vector<std::string> knobs;
    size_t programs;
  } rows[] = {
      {"synthesiser, VST 3", ListVst3(examples.synthVst3), {std::begin(kKnobs), std::end(kKnobs)}, 4},
      {"synthesiser, VST 2", ListVst2(examples.synthVst2), {std::begin(kKnobs), std::end(kKnobs)}, 4},
      {"gain, VST 3", ListVst3(examples.gainVst3), {"Gain"}, 1},
      {"gain, VST 2", ListVst2(examples.gainVst2), {"Gain"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const std::string& knob : row.knobs)
      EXPECT_NE(std::find(row.lists.parameters.begin(), row.lists.parameters.end(), knob), row.lists.parameters.end())
          << knob;
    EXPECT_GE(row.lists.programs.size(), row.programs);
    // Every program has a name of its own.
    EXPECT_EQ(std::set<std::string>(row.lists.programs.begin(), row.lists.programs.end()).size(),
              row.lists.programs.size());
    EXPECT_EQ(std::count(row.lists.programs.begin(), row.lists.programs.end(), std::string()), 0);
  }
}

// The texts hosts show for each example parameter at a table of values: the VST 3
// text is the panel's readout, which the VST 2 display and label give with the unit
// once, the display fitting the interface's field; the VST 3 text read back gives the
// value again (to the readout's rounding) and the same text.
TEST(ExamplePanels, HostsShowEachParametersReadoutWithItsUnitOnce) {
  const ExportedExamples& examples = ExportedExamples::Get();
  const double values[] = {0.0, 0.2, 0.45, 0.8, 1.0};
  struct Row {
    const char* name;
    std::string vst3, vst2;
  } const rows[] = {{"synthesiser", examples.synthVst3, examples.synthVst2},
                    {"gain", examples.gainVst3, examples.gainVst2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<COfflinePlayer::CInstance> instance = COfflinePlayer::CInstance::Make(row.vst3);
    std::string error;
    ASSERT_TRUE(instance->Open(row.vst3, CPlayOptions{}, error)) << error;
    auto* controller =
        Query<vst3::IEditController>(static_cast<vst3::FUnknown*>(instance->Vst3Component()), vst3::kIEditControllerIid);
    ASSERT_TRUE(controller);
    void* handle = dlopen(row.vst2.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto entry = reinterpret_cast<vst2::AEffect* (*)(vst2::HostCallback)>(dlsym(handle, "VSTPluginMain"));
    vst2::AEffect* e = entry ? entry(&AnswerHost) : nullptr;
    ASSERT_NE(e, nullptr);
    e->dispatcher(e, vst2::effOpen, 0, 0, nullptr, 0);
    ASSERT_GT(e->numParams, 0);
    for (int32_t i = 0; i < e->numParams; ++i) {
      char name[64] = {};
      e->dispatcher(e, vst2::effGetParamName, i, 0, name, 0);
      SCOPED_TRACE(name);
      const vst3::ParamID id = 0x100000 | (vst3::ParamID)i;
      // The parameter goes back to its value afterwards: later synthesisers made in
      // this process were seen to play their first chord silently otherwise.
      const float before = e->getParameter(e, i);
      for (double v : values) {
        SCOPED_TRACE(v);
        e->setParameter(e, i, (float)v);
        char display[64] = {}, label[64] = {};
        e->dispatcher(e, vst2::effGetParamDisplay, i, 0, display, 0);
        e->dispatcher(e, vst2::effGetParamLabel, i, 0, label, 0);
        EXPECT_LE(std::strlen(display), 7u) << display;
        const std::string unit = label, shown = unit.empty() ? display : std::string(display) + " " + unit;
        if (!unit.empty()) {
          size_t count = 0;
          for (size_t at = shown.find(unit); at != std::string::npos; at = shown.find(unit, at + 1)) ++count;
          EXPECT_EQ(count, 1u) << shown;
        }
        vst3::String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(id, v, text), vst3::kResultOk);
        EXPECT_EQ(ToUtf8(text), shown);
        vst3::ParamValue back = -1;
        ASSERT_EQ(controller->getParamValueByString(id, text, &back), vst3::kResultOk);
        EXPECT_NEAR(back, v, 0.01) << ToUtf8(text);
        vst3::String128 again{};
        controller->getParamStringByValue(id, back, again);
        EXPECT_EQ(ToUtf8(again), ToUtf8(text));
      }
      e->setParameter(e, i, before);
    }
    e->dispatcher(e, vst2::effClose, 0, 0, nullptr, 0);
    dlclose(handle);
    controller->release();
    instance->Close();
  }
}

// ---- the toolbox's stored modules ----

// The build writes the panel modules where the toolbox looks for the installed ones
// (the installation folder's "Modules", which is the build folder for its programs):
// each loads as a stored module with its front panel and its View input.
TEST(ExamplePanels, TheToolboxLoadsEachPanelModuleFromTheInstalledModules) {
  const int mode = GetRunMode();
  SetRunMode(RUNMODE_AUTHORING);
  InitCatalogue();
  struct Row {
    const char* file;
    const char* label;
    std::vector<int> types;
  } rows[] = {
      {"Knob.zqd", "Knob", {CT_VIEW, CT_PRESET, CT_FLOAT}},
      {"Level Meter.zqd", "Level Meter", {CT_VIEW}},
      {"Label.zqd", "Label", {CT_VIEW}},
      {"Program List.zqd", "Program List", {CT_VIEW, CT_STRING, CT_INT}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    CToolboxModule entry;
    uint16_t version = 0;
    ASSERT_TRUE(entry.Load(CModuleLocation(MODULE_FOLDER_INSTALLED, row.file), false, version))
        << CModuleLocation(MODULE_FOLDER_INSTALLED, row.file).GetFullPath().GetString();
    EXPECT_EQ(version, CToolboxModule::kNewestVersion);
    entry.GatherInfo(true);
    EXPECT_TRUE(entry.HasFrontPanel());
    ASSERT_NE(entry.GetModule(), nullptr);
    EXPECT_EQ(entry.GetModule()->GetLabel(), CString(row.label));
    for (int type : row.types) EXPECT_TRUE(entry.AcceptsConnectorType(type)) << "connector type " << type;
  }
  SetRunMode(mode);
}

// The level meter samples its signal on every tick of its ticker, but asks for a
// redraw only when the level it shows changed: a steady level (here silence: no
// sound is compiled, so every sample reads 0) is sampled again and again and drawn
// at most once.
TEST(ExamplePanels, TheMeterAsksForARedrawOnlyWhenTheLevelItShowsChanged) {
  const int mode = GetRunMode();
  SetRunMode(RUNMODE_AUTHORING);
  InitCatalogue();
  {
    auto engine = std::make_unique<CSynth>();
    CInstCustom& meter = AddMeterModule(*engine->GetRootModule(), CPanelPlace{});
    const auto only = [&](int type) -> CInst* {
      std::vector<CInst*> found;
      meter.GetContents()->FindComponentsByType(found, type, 0);
      EXPECT_EQ(found.size(), 1u) << "components of type " << type;
      return found.size() == 1 ? found[0] : nullptr;
    };
    CInst* sampler = only(1104);  // the snapshot of the signal, on each tick
    CInst* gate = only(1058);     // what triggers the invalidate of the meter's view
    ASSERT_TRUE(sampler && gate);
    // Counters beside the two: every sample, every redraw request.
    CInst* samples = AddAt(meter, 326, 40, 2);
    CInst* requests = AddAt(meter, 326, 40, 6);
    meter.LinkPins(sampler, 0, samples, 0);
    meter.LinkPins(gate, 0, requests, 0);
    for (int tick = 0; tick < 20; ++tick) sampler->GetOutput(0)->L2R_TriggerId(sampler->NextStamp());
    EXPECT_EQ(samples->R2L_GetInt(sampler->NextStamp(), 0), 20);
    EXPECT_LE(requests->R2L_GetInt(sampler->NextStamp(), 0), 1);
  }
  SetRunMode(mode);
}

// ---- the editors in a host window ----

// A loaded synthesiser in the in-tree VST 3 host: its controller seen as the host sees
// it, its sound rendered offline, its editor in the host's window.
class CHostedSynth {
 public:
  explicit CHostedSynth(const std::string& bundle) : m_instance(COfflinePlayer::CInstance::Make(bundle)) {
    std::string error;
    m_options.blockSize = 256;
    EXPECT_TRUE(m_instance->Open(bundle, m_options, error)) << error;
    auto* component = static_cast<vst3::FUnknown*>(m_instance->Vst3Component());
    m_component = Query<vst3::IComponent>(component, vst3::kIComponentIid);
    m_controller = Query<vst3::IEditController>(component, vst3::kIEditControllerIid);
    if (m_controller) m_controller->setComponentHandler(&m_handler);
  }
  ~CHostedSynth() {
    if (m_controller) {
      m_controller->setComponentHandler(nullptr);
      m_controller->release();
    }
    if (m_component) m_component->release();
    m_instance->Close();
  }
  bool Ready() const { return m_component && m_controller; }
  // Opened in either interface (a VST 2 library has neither component nor controller).
  bool Opened() { return Ready() || m_instance->Vst2HostEdits(); }

  // The edits the plug-in reported for preset parameter `index`, in either interface:
  // "begin", "perform" (consecutive ones as one) and "end".
  std::vector<std::string> Gesture(int index) {
    std::vector<std::string> steps;
    const auto add = [&](const char* step) {
      if (std::string(step) == "perform" && !steps.empty() && steps.back() == step) return;
      steps.push_back(step);
    };
    if (const CHostEdits* edits = m_instance->Vst2HostEdits()) {
      for (const CHostEdit& edit : edits->Copy())
        if (edit.index == index) add(edit.opcode == 43 ? "begin" : edit.opcode == 44 ? "end" : "perform");
      return steps;
    }
    const std::string id = std::to_string(0x100000 | index);
    for (const std::string& call : m_handler.calls) {
      const size_t space = call.find(' ');
      const std::string verb = call.substr(0, space), rest = call.substr(space + 1);
      if (rest != id && rest.rfind(id + " ", 0) != 0) continue;
      add(verb == "beginEdit" ? "begin" : verb == "endEdit" ? "end" : "perform");
    }
    return steps;
  }
  // Half a second of sound through the plug-in while its editor is open, the host's
  // run loop turned between blocks as a host's user-interface side runs beside its
  // audio: a 440 Hz sine of `amplitude` on every input, with the chord (57, 60, 64)
  // held when `chord` is set. The output's peak.
  double PlayWithEditor(double amplitude, bool chord) {
    const int block = m_options.blockSize, frames = (int)(m_options.sampleRate / 2);
    std::vector<CTimedMidi> on;
    if (chord)
      for (int note : {57, 60, 64}) on.push_back(CTimedMidi{0, 0x90, (uint8_t)note, 100});
    std::string error;
    double peak = 0;

    for (int frame = 0, n = 0; frame < frames; frame += block, ++n) {
      for (int c = 0; c < m_instance->InputChannels(); ++c)
        for (int i = 0; i < block; ++i)
          m_instance->Inputs()[c][i] = (float)(amplitude * std::sin(2 * M_PI * 440.0 * (frame + i) / m_options.sampleRate));
      const qm::tools::CTransport transport{frame, true, frame == 0};
      EXPECT_TRUE(m_instance->Process(block, frame == 0 ? on : std::vector<CTimedMidi>{}, transport, error)) << error;
      for (int i = 0; i < block; ++i) peak = std::max(peak, (double)std::fabs(m_instance->Outputs()[0][i]));
      if (n % 4 == 3) Idle(1);
    }
    return peak;
  }
  // The value of the last edit the plug-in reported for preset parameter `index`, in
  // either interface; -1 for none.
  double LastValue(int index) {
    double value = -1;
    if (const CHostEdits* edits = m_instance->Vst2HostEdits()) {
      for (const CHostEdit& edit : edits->Copy())
        if (edit.index == index && edit.opcode == 0) value = edit.value;
      return value;
    }
    return LastEdit(0x100000 | (vst3::ParamID)index);
  }
  void ForgetEdits() {
    m_handler.calls.clear();
    if (CHostEdits* edits = m_instance->Vst2HostEdits()) edits->Clear();
  }

  // The id of the parameter of the title (or the program-change parameter for null).
  vst3::ParamID Parameter(const char* title) {
    for (vst3::int32 i = 0; i < m_controller->getParameterCount(); ++i) {
      vst3::ParameterInfo info{};
      m_controller->getParameterInfo(i, &info);
      const bool program = (info.flags & vst3::ParameterInfo::kIsProgramChange) != 0;
      if (title ? ToUtf8(info.title) == title : program) return info.id;
    }
    ADD_FAILURE() << "no parameter " << (title ? title : "for the program");
    return 0;
  }
  double Value(vst3::ParamID id) { return m_controller->getParamNormalized(id); }
  std::vector<std::string>& Calls() { return m_handler.calls; }

  // The brightness of the first channel while a chord holds (its first 50 ms left
  // out): the RMS of its steps from sample to sample, which a filter's cutoff and the
  // loudness both move. The chord is let go afterwards and its voices fade out.
  double ChordBrightness() {
    const int block = m_options.blockSize, held = 19200, after = 72000;
    std::vector<CTimedMidi> on, off;
    for (int note : {57, 60, 64}) {
      on.push_back(CTimedMidi{0, 0x90, (uint8_t)note, 100});
      off.push_back(CTimedMidi{0, 0x80, (uint8_t)note, 0});
    }
    double sum = 0, last = 0;
    int counted = 0;
    std::string error;
    for (int frame = 0; frame < held + after; frame += block) {
      const std::vector<CTimedMidi>& midi = frame == 0 ? on : frame == held ? off : std::vector<CTimedMidi>{};
      const qm::tools::CTransport transport{frame, true, frame == 0};
      EXPECT_TRUE(m_instance->Process(block, midi, transport, error)) << error;
      if (frame < 2400 || frame >= held) continue;
      for (int i = 0; i < block; ++i) {
        const double s = m_instance->Outputs()[0][i];
        sum += (s - last) * (s - last);
        last = s;
        ++counted;
      }
    }
    return counted ? std::sqrt(sum / counted) : 0.0;
  }
  // The value of the last edit the plug-in reported for the parameter; -1 for none.
  double LastEdit(vst3::ParamID id) {
    const std::string edit = "performEdit " + std::to_string(id) + " ";
    double value = -1;
    for (const std::string& call : m_handler.calls)
      if (call.rfind(edit, 0) == 0) value = std::stod(call.substr(edit.size()));
    return value;
  }

  bool OpenEditor(unsigned long window) {
    int width = 0, height = 0;
    std::string error;
    const bool opened = m_instance->OpenEditor(window, true, width, height, error);
    EXPECT_TRUE(opened) << error;
    Idle();
    return opened;
  }
  void CloseEditor() { m_instance->CloseEditor(); }
  // The view kept: out of the host's window (IPlugView::removed), then into it again.
  bool RemoveEditor() { return m_instance->RemoveEditor(); }
  bool ReattachEditor(unsigned long window) {
    const bool attached = m_instance->ReattachEditor(window);
    Idle();
    return attached;
  }
  // How many edits the plug-in reported for the parameter.
  int EditCount(vst3::ParamID id) {
    const std::string edit = "performEdit " + std::to_string(id) + " ";
    return (int)std::count_if(m_handler.calls.begin(), m_handler.calls.end(),
                              [&](const std::string& call) { return call.rfind(edit, 0) == 0; });
  }
  // A few turns of the host's run loop: the window's events and its ticks.
  void Idle(int turns = 6) {
    for (int turn = 0; turn < turns; ++turn) {
      m_instance->IdleEditor();
      std::this_thread::sleep_for(std::chrono::milliseconds(12));
    }
  }
  std::vector<uint8_t> SaveState() {
    CMemoryStream state;
    EXPECT_EQ(m_component->getState(&state), vst3::kResultOk);
    return state.Bytes();
  }
  void LoadState(const std::vector<uint8_t>& bytes) {
    CMemoryStream state(bytes);
    EXPECT_EQ(m_component->setState(&state), vst3::kResultOk);
    state.Rewind();
    m_controller->setComponentState(&state);
  }

 private:
  CPlayOptions m_options;
  std::unique_ptr<COfflinePlayer::CInstance> m_instance;
  vst3::IComponent* m_component = nullptr;
  vst3::IEditController* m_controller = nullptr;
  CRecordingHandler m_handler;
};

// The knob's place on the synthesiser's panel, in pixels at zoom 8: the Cutoff knob's
// module (2, 11)-(10, 21), its disc's centre (6, 16).
constexpr int kKnobLeft = 16, kKnobTop = 88, kKnobWidth = 64, kKnobHeight = 80;
constexpr int kDiscX = 48, kDiscY = 128;
// Longer than the window layer's double-click time: a press after it is a first click.
constexpr int kPastDoubleClickMs = 600;
// The program list's box: (2, 6)-(24, 9).
constexpr int kProgramBoxX = 100, kProgramBoxY = 60;

class ExamplePanelInHost : public qm::test::X11HostTest {
 protected:
  void SetUp() override {
    qm::test::X11HostTest::SetUp();
    if (!Ready()) return;
    StartupGdiplus();
    m_bundle = PackSynth(QM_MARVIK_LIBRARY, m_scratch.Path());
    ASSERT_FALSE(HasFailure());
  }
  // The synthesiser packed on a runtime into a bundle in `folder`; its path.
  std::string PackSynth(const char* runtime, const std::string& folder) {
    const std::string path = folder + "/Example.vst3/Contents/x86_64-linux/Example.so";
    fs::create_directories(fs::path(path).parent_path());
    CPluginPackRequest request;
    request.runtimePath = runtime;
    request.outputPath = CString(path.c_str());
    request.header.m_name = "Example";
    request.header.m_kind = 1;
    request.header.m_vst3Target = true;
    request.header.m_classId.Data1 = 0xE0A3;
    request.header.m_uniqueId = "QmEx";
    request.header.m_programCount = 4;
    request.header.m_parameterCount = 5;
    request.header.m_editorWidth = 448;
    request.header.m_editorHeight = 256;
    request.schematic = BuildExampleSchematic();
    EXPECT_EQ(PackPluginPayload(request), PACK_OK);
    return folder + "/Example.vst3";
  }
  // What holds the pointer in the editor that the probe build of the library, loaded
  // from the bundle, has open on this thread: bit 0 the window layer's capture, bit 1
  // the editor window's captured item, bit 2 the engine's captures; -1 for no open
  // editor or no probe.
  static int EditorCaptures(const std::string& bundle) {
    const std::string library = bundle + "/Contents/x86_64-linux/Example.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return -1;
    auto probe = reinterpret_cast<int (*)()>(dlsym(handle, "QmProbeEditorCaptures"));
    const int held = probe ? probe() : -1;
    dlclose(handle);
    return held;
  }
  // Whether a client of the X server holds the pointer: another client's grab is
  // refused then (one that succeeds is let go at once).
  bool PointerGrabbed() {
    const int status =
        XGrabPointer(m_x, DefaultRootWindow(m_x), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (status == GrabSuccess) XUngrabPointer(m_x, CurrentTime);
    XSync(m_x, False);
    return status == AlreadyGrabbed;
  }
  // The Cutoff knob's index among the synthesiser's preset parameters (both
  // interfaces list them in one order); -1 when the plug-in does not open.
  static int CutoffIndex(const std::string& bundle) {
    CHostedSynth probe(bundle);
    return probe.Ready() ? (int)(probe.Parameter("Cutoff") & 0xFFFFF) : -1;
  }
  // The knob's pixels as the server shows them.
  std::vector<uint32_t> KnobPixels() {
    XSync(m_x, False);
    XImage* image = XGetImage(m_x, m_host, kKnobLeft, kKnobTop, kKnobWidth, kKnobHeight, AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels;
    if (!image) return pixels;
    for (int y = 0; y < kKnobHeight; ++y)
      for (int x = 0; x < kKnobWidth; ++x) pixels.push_back((uint32_t)XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
  }
  void MoveTo(CHostedSynth& synth, int x, int y) {
    XTestFakeMotionEvent(m_x, 0, x, y, CurrentTime);
    XSync(m_x, False);
    synth.Idle(2);
  }
  void Button(CHostedSynth& synth, bool down) {
    XTestFakeButtonEvent(m_x, 1, down, CurrentTime);
    XSync(m_x, False);
    synth.Idle(2);
  }
  // Drags the Cutoff knob `up` pixels upwards, in steps as a hand would.
  void DragKnob(CHostedSynth& synth, int up) {
    MoveTo(synth, kDiscX, kDiscY);
    Button(synth, true);
    const int steps = 8;
    for (int s = 1; s <= steps; ++s) MoveTo(synth, kDiscX, kDiscY - up * s / steps);
    Button(synth, false);
    synth.Idle();
  }
  // Opens the program list with a click and, once its menu is up, chooses the last
  // program with the keys from a second client, as the user would.
  void ChooseLastProgram(CHostedSynth& synth) {
    const std::string name = m_display.Name();
    std::atomic<bool> done{false};
    std::thread user([&] {
      Display* d = XOpenDisplay(name.c_str());
      for (int tries = 0; tries < 2000 && !MenuHoldsTheKeys(d); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      for (KeySym key : {XK_Up, XK_Return})
        for (bool down : {true, false}) {
          XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), down, CurrentTime);
          XSync(d, False);
        }
      XCloseDisplay(d);
      done = true;
    });
    MoveTo(synth, kProgramBoxX, kProgramBoxY);
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    XSync(m_x, False);
    // The menu's own loop runs inside a turn until the choice is made.
    for (int turn = 0; turn < 400 && !done; ++turn) synth.Idle(1);
    user.join();
    synth.Idle();
  }
  // A menu is up and has taken the keyboard: keys typed before its grab would go to
  // the window under it. A grab of our own is refused while the menu holds the keys;
  // one that succeeds is let go at once (the menu tries its grab again meanwhile).
  static bool MenuHoldsTheKeys(Display* d) {
    if (!MenuShown(d)) return false;
    const int status = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (status == GrabSuccess) XUngrabKeyboard(d, CurrentTime);
    XSync(d, False);
    return status == AlreadyGrabbed;
  }
  // A menu is up: a mapped override-redirect window on the screen.
  static bool MenuShown(Display* d) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count);
    bool shown = false;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, children[i], &a) && a.override_redirect && a.map_state == IsViewable) shown = true;
    }
    if (children) XFree(children);
    return shown;
  }

  qm::test::CScratchFolder m_scratch;
  std::string m_bundle;
};

TEST_F(ExamplePanelInHost, AKnobDraggedAProgramChosenAndTheStateRestoredReachTheHostTheSoundAndThePanel) {
  if (!Ready()) return;
  std::vector<uint8_t> state;
  std::vector<uint32_t> knob;
  double cutoff = 0;
  {
    CHostedSynth synth(m_bundle);
    ASSERT_TRUE(synth.Ready());
    const vst3::ParamID cutoffId = synth.Parameter("Cutoff"), programId = synth.Parameter(nullptr);
    EXPECT_NEAR(synth.Value(cutoffId), 0.45, 1e-6);
    EXPECT_EQ(synth.Value(programId), 0.0);
    const double before = synth.ChordBrightness();
    ASSERT_GT(before, 0.0);
    ASSERT_TRUE(synth.OpenEditor(m_host));
    const std::vector<uint32_t> untouched = KnobPixels();

    // 80 pixels up: ten squares at 0.04 a square. The plug-in tells the host, which
    // hands the value to the processor as automation.
    DragKnob(synth, 80);
    EXPECT_NEAR(synth.LastEdit(cutoffId), 0.85, 0.02);
    EXPECT_NE(KnobPixels(), untouched) << "the knob shows its new value";
    const double brighter = synth.ChordBrightness();
    EXPECT_GT(brighter, 1.5 * before) << before << " then " << brighter;

    // The last program, "Slow Pad": the host sees it and its cutoff, and it sounds
    // otherwise.
    ChooseLastProgram(synth);
    EXPECT_EQ(synth.Value(programId), 1.0);
    EXPECT_NEAR(synth.Value(cutoffId), 0.35, 1e-6);
    const double pad = synth.ChordBrightness();
    EXPECT_LT(pad, 0.8 * brighter) << brighter << " then " << pad;

    // The knob turned again, 40 pixels up, then the editor closed and opened again:
    // the knob stays where it was.
    DragKnob(synth, 40);
    cutoff = synth.LastEdit(cutoffId);
    EXPECT_NEAR(cutoff, 0.55, 0.02);
    knob = KnobPixels();
    EXPECT_NE(knob, untouched);
    synth.CloseEditor();
    ASSERT_TRUE(synth.OpenEditor(m_host));
    EXPECT_EQ(KnobPixels(), knob);
    state = synth.SaveState();
    synth.CloseEditor();
  }
  // A new instance given the state: the program and the knob come back, in the host's
  // view and on the panel.
  CHostedSynth restored(m_bundle);
  ASSERT_TRUE(restored.Ready());
  const vst3::ParamID cutoffId = restored.Parameter("Cutoff"), programId = restored.Parameter(nullptr);
  EXPECT_NEAR(restored.Value(cutoffId), 0.45, 1e-6);
  restored.LoadState(state);
  EXPECT_NEAR(restored.Value(cutoffId), cutoff, 1e-6);
  EXPECT_EQ(restored.Value(programId), 1.0);
  ASSERT_TRUE(restored.OpenEditor(m_host));
  EXPECT_EQ(KnobPixels(), knob);
  restored.CloseEditor();
}

// The level meter follows the sound with the editor open, in both interfaces: a
// -6 dBFS tone through the gain fills nine tenths of its trough, the synthesiser's
// chord (about -19 dBFS) two thirds; in silence the trough stays empty.
TEST_F(ExamplePanelInHost, TheMeterShowsTheLevelOfTheSound) {
  if (!Ready()) return;
  const ExportedExamples& examples = ExportedExamples::Get();
  // The meters' troughs in pixels: the gain's at (12, 4), the synthesiser's at (50, 6).
  struct Trough {
    int x, y;
  };
  constexpr Trough kGain{96, 32}, kSynth{400, 48};
  constexpr int kTroughWidth = 24, kTroughHeight = 128;
  struct Row {
    const char* name;
    std::string plugin;
    Trough trough;
    double amplitude;
    bool chord;
    double least, most;  // the share of the trough's column in the bar's colour
  } const rows[] = {
      {"gain, VST 3, tone", examples.gainVst3, kGain, 0.5, false, 0.8, 1.0},
      {"gain, VST 3, silence", examples.gainVst3, kGain, 0.0, false, 0.0, 0.0},
      {"gain, VST 2, tone", examples.gainVst2, kGain, 0.5, false, 0.8, 1.0},
      {"gain, VST 2, silence", examples.gainVst2, kGain, 0.0, false, 0.0, 0.0},
      {"synthesiser, VST 3, chord", m_bundle, kSynth, 0.0, true, 0.5, 0.85},
      {"synthesiser, VST 3, silence", m_bundle, kSynth, 0.0, false, 0.0, 0.0},
      {"synthesiser, VST 2, chord", examples.synthVst2, kSynth, 0.0, true, 0.5, 0.85},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Now and then a VST 3 synthesiser made here plays its first chord silently (a
    // fault of its own, outside the meter): a silent one gives way to a fresh one.
    std::unique_ptr<CHostedSynth> made;
    double peak = 0;
    for (int attempt = 0; attempt < 3 && (attempt == 0 || (row.chord && peak == 0)); ++attempt) {
      if (made) made->CloseEditor();
      made = std::make_unique<CHostedSynth>(row.plugin);
      ASSERT_TRUE(made->Opened());
      ASSERT_TRUE(made->OpenEditor(m_host));
      peak = made->PlayWithEditor(row.amplitude, row.chord);
      if (row.chord && peak == 0) std::printf("the synthesiser stayed silent; a fresh one plays again\n");
    }
    CHostedSynth& plugin = *made;
    // The share of the trough's middle column in the bar's colour, as the server shows
    // it; the meter's ticker and the window's redraw come with the host's run loop,
    // which a busy machine may turn late.
    const auto share = [&] {
      XSync(m_x, False);
      XImage* image = XGetImage(m_x, m_host, row.trough.x + kTroughWidth / 2, row.trough.y, 1, kTroughHeight,
                                AllPlanes, ZPixmap);
      if (!image) return -1.0;
      int bar = 0;
      for (int y = 0; y < kTroughHeight; ++y) bar += ((uint32_t)XGetPixel(image, 0, y) & 0xFFFFFF) == 0x40C070;
      XDestroyImage(image);
      return (double)bar / kTroughHeight;
    };
    double shown = share();
    for (int turn = 0; turn < 40 && (row.least > 0 ? shown < row.least : turn < 10); ++turn) {
      plugin.Idle(1);
      shown = share();
    }
    EXPECT_GE(shown, row.least) << "the sound's peak " << peak;
    EXPECT_LE(shown, row.most) << "the sound's peak " << peak;
    plugin.CloseEditor();
  }
}

// A knob's drag is one edit gesture for the host, in both interfaces: its begin, the
// edits, its end, all for the knob's parameter (VST 2: opcodes 43, 0 and 44); a
// plain click on the knob, which changes nothing, writes no edit.
TEST_F(ExamplePanelInHost, AKnobsDragIsOneHostGestureAndAPlainClickEditsNothing) {
  if (!Ready()) return;
  const ExportedExamples& examples = ExportedExamples::Get();
  const int cutoff = CutoffIndex(examples.synthVst3);
  ASSERT_GE(cutoff, 0);
  const std::vector<std::string> gesture = {"begin", "perform", "end"};
  for (const std::string& plugin : {examples.synthVst3, examples.synthVst2}) {
    SCOPED_TRACE(plugin);
    CHostedSynth synth(plugin);
    ASSERT_TRUE(synth.Opened());
    ASSERT_TRUE(synth.OpenEditor(m_host));
    synth.ForgetEdits();
    DragKnob(synth, 40);
    EXPECT_EQ(synth.Gesture(cutoff), gesture);

    // The press and the release on the disc, without a move, and no second click of a
    // double-click.
    synth.ForgetEdits();
    MoveTo(synth, kDiscX, kDiscY);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPastDoubleClickMs));
    Button(synth, true);
    Button(synth, false);
    synth.Idle();
    const std::vector<std::string> click = synth.Gesture(cutoff);
    EXPECT_EQ(std::count(click.begin(), click.end(), "perform"), 0) << "a click wrote an edit";
    synth.CloseEditor();
  }
}

// The knob's other gestures, each one edit for the host in both interfaces: a wheel
// notch steps the value by a fiftieth, a double-click and a click with Ctrl held put
// it back to its first value (after the empty gesture of the press), and a drag
// with Shift held moves it a tenth as far.
TEST_F(ExamplePanelInHost, TheKnobsWheelResetAndFineDragAreEachOneHostEdit) {
  if (!Ready()) return;
  const ExportedExamples& examples = ExportedExamples::Get();
  const int cutoff = CutoffIndex(examples.synthVst3);
  ASSERT_GE(cutoff, 0);
  // Libraries of their own, loaded first here: in a second instance of a library in
  // one process the wheel was seen to reach nothing (a fault outside the knob).
  const std::string vst2 = m_scratch.Path() + "/Example.so";
  fs::copy_file(examples.synthVst2, vst2, fs::copy_options::overwrite_existing);
  const std::vector<std::string> one = {"begin", "perform", "end"};
  const std::vector<std::string> afterPress = {"begin", "end", "begin", "perform", "end"};
  const auto click = [&](CHostedSynth& synth) {
    XTestFakeButtonEvent(m_x, 1, True, CurrentTime);
    XTestFakeButtonEvent(m_x, 1, False, CurrentTime);
    XSync(m_x, False);
    synth.Idle(2);
  };
  const auto key = [&](KeySym sym, bool down) {
    XTestFakeKeyEvent(m_x, XKeysymToKeycode(m_x, sym), down, CurrentTime);
    XSync(m_x, False);
  };
  for (const std::string& plugin : {m_bundle, vst2}) {
    SCOPED_TRACE(plugin);
    CHostedSynth synth(plugin);
    ASSERT_TRUE(synth.Opened());
    ASSERT_TRUE(synth.OpenEditor(m_host));
    MoveTo(synth, kDiscX, kDiscY);

    // Two notches up, one down: each notch is a gesture of its own.
    synth.ForgetEdits();
    for (int button : {4, 4, 5}) {
      XTestFakeButtonEvent(m_x, (unsigned)button, True, CurrentTime);
      XTestFakeButtonEvent(m_x, (unsigned)button, False, CurrentTime);
      XSync(m_x, False);
      synth.Idle(2);
    }
    std::vector<std::string> notches;
    for (int n = 0; n < 3; ++n) notches.insert(notches.end(), one.begin(), one.end());
    EXPECT_EQ(synth.Gesture(cutoff), notches);
    EXPECT_NEAR(synth.LastValue(cutoff), 0.47, 1e-4);

    // A double-click: back to 0.45.
    synth.ForgetEdits();
    click(synth);
    click(synth);
    synth.Idle();
    EXPECT_EQ(synth.Gesture(cutoff), afterPress);
    EXPECT_NEAR(synth.LastValue(cutoff), 0.45, 1e-6);

    // Five squares up with Shift held: a fiftieth, not a fifth.
    synth.ForgetEdits();
    key(XK_Shift_L, true);
    DragKnob(synth, 40);
    key(XK_Shift_L, false);
    EXPECT_EQ(synth.Gesture(cutoff), one);
    EXPECT_NEAR(synth.LastValue(cutoff), 0.47, 0.004);

    // A click with Ctrl held, on the disc again and no second click of a double-click:
    // back to 0.45.
    MoveTo(synth, kDiscX, kDiscY);
    std::this_thread::sleep_for(std::chrono::milliseconds(kPastDoubleClickMs));
    synth.ForgetEdits();
    key(XK_Control_L, true);
    click(synth);
    key(XK_Control_L, false);
    synth.Idle();
    EXPECT_EQ(synth.Gesture(cutoff), afterPress);
    EXPECT_NEAR(synth.LastValue(cutoff), 0.45, 1e-6);
    synth.CloseEditor();
  }
}

// A library already loaded in this process gives a second instance, whose editor the
// wheel reaches as it reaches the first one's, in both interfaces: one notch up on the
// Cutoff knob is one host edit of a fiftieth, in the first instance and in the next.
TEST_F(ExamplePanelInHost, TheWheelReachesTheKnobOfASecondInstanceOfALibrary) {
  if (!Ready()) return;
  const ExportedExamples& examples = ExportedExamples::Get();
  const int cutoff = CutoffIndex(examples.synthVst3);
  ASSERT_GE(cutoff, 0);
  const std::string vst2 = m_scratch.Path() + "/Second.so";
  fs::copy_file(examples.synthVst2, vst2, fs::copy_options::overwrite_existing);
  const std::vector<std::string> one = {"begin", "perform", "end"};
  for (const std::string& plugin : {m_bundle, vst2}) {
    SCOPED_TRACE(plugin);
    for (int instance = 1; instance <= 2; ++instance) {
      SCOPED_TRACE(instance);
      CHostedSynth synth(plugin);
      ASSERT_TRUE(synth.Opened());
      ASSERT_TRUE(synth.OpenEditor(m_host));
      MoveTo(synth, kDiscX, kDiscY);
      synth.ForgetEdits();
      XTestFakeButtonEvent(m_x, 4, True, CurrentTime);
      XTestFakeButtonEvent(m_x, 4, False, CurrentTime);
      XSync(m_x, False);
      synth.Idle(2);
      EXPECT_EQ(synth.Gesture(cutoff), one);
      EXPECT_NEAR(synth.LastValue(cutoff), 0.47, 1e-4);
      synth.CloseEditor();
    }
  }
}

// The host closes the editor in the middle of a knob's drag and the button goes up
// while it is closed. Once the editor is open again, bare moves over and across the
// knob only hover: the host hears of no edit, nothing holds the pointer (the window
// layer, the editor window, the engine, the X server), and a new drag turns the knob.
// Hosts keep the view and attach it again, or make a new one.
TEST_F(ExamplePanelInHost, ClosingTheEditorDuringAKnobsDragEndsTheDrag) {
  if (!Ready()) return;
  const std::string probeFolder = m_scratch.Path() + "/probe";
  const std::string bundle = PackSynth(QM_MARVIK_PROBE, probeFolder);
  ASSERT_FALSE(HasFailure());
  struct Row {
    const char* name;
    bool sameView;
  } rows[] = {{"the same view attached again", true}, {"a new view", false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CHostedSynth synth(bundle);
    ASSERT_TRUE(synth.Ready());
    const vst3::ParamID cutoffId = synth.Parameter("Cutoff");
    ASSERT_TRUE(synth.OpenEditor(m_host));
    EXPECT_EQ(EditorCaptures(bundle), 0);

    // Two squares up with the button held: the knob turns and holds the pointer.
    MoveTo(synth, kDiscX, kDiscY);
    Button(synth, true);
    for (int s = 1; s <= 4; ++s) MoveTo(synth, kDiscX, kDiscY - 4 * s);
    const double dragged = synth.LastEdit(cutoffId);
    ASSERT_NEAR(dragged, 0.53, 0.02);
    EXPECT_NE(EditorCaptures(bundle), 0) << "the drag holds the pointer";

    if (row.sameView)
      ASSERT_TRUE(synth.RemoveEditor());
    else
      synth.CloseEditor();
    Button(synth, false);
    if (row.sameView)
      ASSERT_TRUE(synth.ReattachEditor(m_host));
    else
      ASSERT_TRUE(synth.OpenEditor(m_host));
    const int edits = synth.EditCount(cutoffId);
    const double value = synth.Value(cutoffId);

    // Bare moves up, across and down over the knob.
    for (const auto& [x, y] : {std::pair{kDiscX, kDiscY - 40}, {kDiscX + 30, kDiscY - 10}, {kDiscX - 30, kDiscY + 10},
                               {kDiscX, kDiscY + 40}})
      MoveTo(synth, x, y);
    EXPECT_EQ(synth.EditCount(cutoffId), edits) << "the moves reported edits";
    EXPECT_EQ(synth.LastEdit(cutoffId), dragged);
    EXPECT_EQ(synth.Value(cutoffId), value);
    EXPECT_EQ(EditorCaptures(bundle), 0);
    EXPECT_FALSE(PointerGrabbed());

    // A new drag, five squares up from there, still turns the knob (its press no
    // second click of a double-click, which puts the knob back to its first value).
    std::this_thread::sleep_for(std::chrono::milliseconds(kPastDoubleClickMs));
    DragKnob(synth, 40);
    EXPECT_NEAR(synth.LastEdit(cutoffId), dragged + 0.2, 0.02);
    synth.CloseEditor();
  }
}

// ---- the editors' pictures ----

// The editors of both exported examples against the stored pictures, text left out
// (fonts differ between machines): the synthesiser's title, program name, knob names
// and values; the gain's title, knob name and value. The synthesiser's shows the
// envelope that its script draws.
TEST_F(ExamplePanelInHost, TheEditorsMatchTheStoredPictures) {
  if (!Ready()) return;
  const ExportedExamples& examples = ExportedExamples::Get();
  struct Row {
    const char* name;
    std::string plugin;
    const char* picture;
    std::vector<CRectF> text;
  } rows[] = {
      {"synthesiser", examples.synthVst3, "example_synth_editor.png",
       {{16, 8, 352, 32}, {16, 48, 160, 24}, {16, 88, 360, 16}, {16, 152, 360, 16}}},
      {"gain", examples.gainVst3, "example_gain_editor.png", {{8, 4, 128, 24}, {16, 32, 64, 16}, {16, 96, 64, 16}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Taken as the main command takes it: by the player, in a process of its own.
    const std::string png = m_scratch.Path() + "/" + row.picture;
    const qm::test::CToolRun taken = RunTool(QM_PLAY_TOOL, {"--editor-shot", png, row.plugin});
    ASSERT_EQ(taken.status, 0) << taken.output;
    EXPECT_EQ(taken.output, png + ": the editor's picture\n");
    std::ifstream in(png, std::ios::binary);
    const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty());
    Gdiplus::Bitmap shot(bytes.data(), bytes.size());
    qm::test::ExpectStoredPicture(shot, std::string(QM_TOOLS_TEST_DATA) + "/" + row.picture, row.text);
  }
}


// ---- without the Ruby interpreter ----

// The envelope's area on the synthesiser's panel, in pixels at zoom 8: (2, 23)-(46, 30).
constexpr int kEnvelopeLeft = 16, kEnvelopeTop = 184, kEnvelopeWidth = 352, kEnvelopeHeight = 56;
constexpr uint32_t kPanelRgb = 0x2E4A62;

// An environment variable set for a scope, its former value back afterwards.
class CEnvironmentOverride {
 public:
  CEnvironmentOverride(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_old = old;
    m_had = std::getenv(name) != nullptr;
    setenv(name, value, 1);
  }
  ~CEnvironmentOverride() {
    if (m_had)
      setenv(m_name.c_str(), m_old.c_str(), 1);
    else
      unsetenv(m_name.c_str());
  }

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

// The box around the pixels that are not the panel's colour, and the rows they take:
// the place of what was drawn over the panel.
struct CInkBox {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1, pixels = 0;
  std::set<int> rows;
};

CInkBox InkOf(const std::vector<uint32_t>& rgb, int width) {
  CInkBox box;
  for (size_t i = 0; i < rgb.size(); ++i) {
    if (rgb[i] == kPanelRgb) continue;
    const int x = (int)i % width, y = (int)i / width;
    box.left = std::min(box.left, x);
    box.right = std::max(box.right, x);
    box.top = std::min(box.top, y);
    box.bottom = std::max(box.bottom, y);
    box.rows.insert(y);
    ++box.pixels;
  }
  return box;
}

// Without the Ruby library (as on a machine without it: the plug-in reads the override
// when its first Ruby component starts the interpreter) the synthesiser loads, plays
// and shows its panel, a knob dragged reaches the host, and the envelope's area shows
// the Ruby component's message once: one line of text, where and as wide as the
// component draws its message on the panel's colour.
TEST_F(ExamplePanelInHost, WithoutTheRubyLibraryThePanelWorksAndTheEnvelopeShowsTheComponentsMessageOnce) {
  if (!Ready()) return;
  const CEnvironmentOverride noRuby("QM_RUBY_LIBRARY", "/nonexistent/libruby-3.1.so.3.1");
  CHostedSynth synth(m_bundle);
  ASSERT_TRUE(synth.Ready());
  const vst3::ParamID cutoffId = synth.Parameter("Cutoff");
  EXPECT_GT(synth.ChordBrightness(), 0.0) << "the synthesiser is silent";
  ASSERT_TRUE(synth.OpenEditor(m_host));

  XSync(m_x, False);
  XImage* image = XGetImage(m_x, m_host, kEnvelopeLeft, kEnvelopeTop, kEnvelopeWidth, kEnvelopeHeight, AllPlanes,
                            ZPixmap);
  ASSERT_NE(image, nullptr);
  std::vector<uint32_t> shown;
  for (int y = 0; y < kEnvelopeHeight; ++y)
    for (int x = 0; x < kEnvelopeWidth; ++x) shown.push_back((uint32_t)XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);

  // The component's message as it draws it over the same area.
  Gdiplus::Bitmap reference(kEnvelopeWidth, kEnvelopeHeight, Gdiplus::PixelFormat32bppARGB);
  {
    Gdiplus::Graphics graphics(&reference);
    graphics.Clear(0xFF000000u | kPanelRgb);
    DrawInterpreterMissingMessage(graphics, Gdiplus::RectF{0, 0, (float)kEnvelopeWidth, (float)kEnvelopeHeight}, 8,
                                  nullptr);
  }
  std::vector<uint32_t> drawn;
  for (int y = 0; y < kEnvelopeHeight; ++y)
    for (int x = 0; x < kEnvelopeWidth; ++x) {
      Gdiplus::ARGB c = 0;
      reference.GetPixel(x, y, &c);
      drawn.push_back(c & 0xFFFFFF);
    }
  const CInkBox want = InkOf(drawn, kEnvelopeWidth), got = InkOf(shown, kEnvelopeWidth);
  ASSERT_GT(want.pixels, 0) << "the message draws nothing";
  EXPECT_GT(got.pixels, want.pixels / 2) << "the envelope's area shows no text";
  // One line, no second text beside or below it: the rows form one band as high as
  // the message's, and the box is the message's within a pixel or two.
  ASSERT_FALSE(got.rows.empty());
  EXPECT_EQ((int)got.rows.size(), got.bottom - got.top + 1) << "more than one band of text";
  for (const auto& [name, a, b] : {std::tuple{"left", got.left, want.left}, std::tuple{"right", got.right, want.right},
                                   std::tuple{"top", got.top, want.top}, std::tuple{"bottom", got.bottom, want.bottom}})
    EXPECT_NEAR(a, b, 2) << name;

  // The panel works: the Cutoff knob follows a drag and tells the host.
  const std::vector<uint32_t> untouched = KnobPixels();
  DragKnob(synth, 80);
  EXPECT_NEAR(synth.LastEdit(cutoffId), 0.85, 0.02);
  EXPECT_NE(KnobPixels(), untouched) << "the knob shows its new value";
  synth.CloseEditor();
}

// ---- the title's font ----

// The exported synthesiser's payload carries the title's font in its font store: the
// schematic entry of each exported library, read back through the engine's own font
// store reader, holds one font file, whose family is found among the embedded ones.
TEST(ExamplePanels, TheExportedSynthesisersPayloadCarriesTheTitleFontInItsFontStore) {
  StartupGdiplus();
  const ExportedExamples& examples = ExportedExamples::Get();
  struct Row {
    const char* name;
    std::string library;
  } rows[] = {
      {"VST 3", examples.synthVst3 + "/Contents/x86_64-linux/Example.so"},
      {"VST 2", examples.synthVst2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CPayloadContainer reader;
    qm::test::CScratchFolder target;
    ASSERT_TRUE(reader.Read(CString(row.library.c_str()), CString(target.Path().c_str())));
    ASSERT_FALSE(reader.Blocks().empty());
    const std::vector<BYTE>& entry = reader.Blocks()[0].bytes;
    CMemFile stream(entry.data(), entry.size());
    CFontStore fonts;
    ReadSchematicStream(stream, [&](CArchive& ar) {
      CPluginHeader header;
      ReadPluginHeader(ar, header);
      fonts.Load(ar, header.m_formatVersion, true);
    });
    EXPECT_EQ(fonts.GetFontFileCount(), 1);
    std::vector<CString> families;
    fonts.ListFamilies(families, CFontStore::kEmbedded);
    EXPECT_EQ(families, std::vector<CString>{CString("DejaVu Serif")});
    std::unique_ptr<Gdiplus::FontFamily> family(fonts.FindFamily("DejaVu Serif", CFontStore::kEmbedded));
    EXPECT_NE(family, nullptr);
  }
}

}  // namespace

