// The engine root's small services: host audio pins and their names, module sync ids,
// teaching goals, keys, mouse capture, the current module, the background colour,
// the data folder, embedded fonts and export settings.
#include <gtest/gtest.h>

#include "base/ConnectorCodes.h"
#include "base/RunMode.h"
#include "base/SystemFolders.h"
#include "drawing/GdiplusLibrary.h"
#include "engine/ComponentFactory.h"
#include "engine/host/AudioPins.h"
#include "engine/root/RootServiceFaces.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/keyboard.h"

namespace qm::test {
namespace {

// The host audio components until the stream runtime's: one channel per AddChannel.
class CHostInputStandIn : public CInst, public IPluginAudioInput {
 public:
  // Announces itself to the engine on construction and withdraws in the destructor, so the engine
  // does not keep a pointer to a deleted component.
  CHostInputStandIn(int id, CInstCustom* parent, const float* at) : CInst((uint16_t)id, parent, at) {
    if (m_engine) m_engine->SetVstInput(this);
  }
  ~CHostInputStandIn() override {
    if (m_engine) m_engine->ClearVstInput(this);
  }
  CInst* GetPinComponent() override { return this; }
  void SetInputBuffers(float**, int, int) override {}
  CConnectorOut* AddChannel() override {
    // The index is the present number of pins, so channels are numbered 0, 1, 2 in the order they
    // are added. Host input enters the schematic here, which is why the channels are outputs of
    // this component.
    auto* pin = new CConnectorOut(this, (int)m_outputs.size(), 0, 0);
    pin->SetType(CT_MONO);
    m_outputs.push_back(pin);
    return pin;
  }
};

class CHostOutputStandIn : public CInst, public IPluginAudioOutput {
 public:
  CHostOutputStandIn(int id, CInstCustom* parent, const float* at) : CInst((uint16_t)id, parent, at) {
    if (m_engine) m_engine->SetVstOutput(this);
  }
  ~CHostOutputStandIn() override {
    if (m_engine) m_engine->ClearVstOutput(this);
  }
  CInst* GetPinComponent() override { return this; }
  IAudioOutputProcessing* GetOutputProcessing() override { return nullptr; }
  void SetRenderTarget(float**, int) override {}
  CConnectorIn* AddChannel() override {
    auto* pin = new CConnectorIn(this, (int)m_inputs.size(), 0, 0);
    pin->SetType(CT_MONO);
    m_inputs.push_back(pin);
    return pin;
  }
};

void HostPinFactories(ComponentFactory* table) {
  table[207] = [](int id, CInstCustom* parent, const float* at) -> CInst* { return new CHostInputStandIn(id, parent, at); };
  table[332] = [](int id, CInstCustom* parent, const float* at) -> CInst* { return new CHostOutputStandIn(id, parent, at); };
}

// Type id of a probe component with two mono inputs and two mono outputs, defined in SetUp.
constexpr int kPinsId = 951;

// The factory builder, its table, the run mode and the key states are shared by the whole process.
// SetUp saves what it replaces and TearDown puts it back, so tests can change the run mode or hold
// a key down without affecting others.
class RootServices : public ::testing::Test {
 protected:
  void SetUp() override {
    m_savedBuilder = GetComponentFactoryBuilder();
    m_savedMode = GetRunMode();
    SetComponentFactoryBuilder(&HostPinFactories);
    FreeComponentFactoryTable();
    MakeTypeDef(kPinsId, {CT_MONO, CT_MONO}, {{CT_MONO}, {CT_MONO}});
    for (int id : {207, 332, 1055}) MakeTypeDef(id, {}, {});
  }
  void TearDown() override {
    SetComponentFactoryBuilder(m_savedBuilder);
    FreeComponentFactoryTable();
    SetRunMode(m_savedMode);
    ResetKeyStates();
  }
  ComponentFactoryTableBuilder m_savedBuilder = nullptr;
  int m_savedMode = 0;
};

TEST_F(RootServices, HostAudioPinsAreMadeOnceAndLinked) {
  Bench b;
  ProbeInst* pins = b.Add(kPinsId, 50, 10);
  EXPECT_EQ(b.engine->GetAudioInCount(), 0);
  // Names fall back to a number counted from 1, even for a pin that does not exist: index 0 gives
  // In1, 5 gives In6, and for outputs -1 gives Out0.
  EXPECT_EQ(b.engine->GetAudioInName(0), CString("In1"));
  // The blanks around the name are trimmed, and the empty name of the next pin gives the numbered
  // one, In2.
  CConnectorOut* first = b.engine->CreateAudioInPin(pins->GetInput(0), " Left ");
  CConnectorOut* second = b.engine->CreateAudioInPin(pins->GetInput(1), "");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  CInst* input = first->GetOwner();
  EXPECT_EQ(second->GetOwner(), input) << "one host input for every channel";
  EXPECT_EQ(input->GetTypeId(), 207);
  EXPECT_EQ(input->m_x, 1);
  // The new host component takes its y from the component being connected, here 10, so that the
  // two stand level.
  EXPECT_EQ(input->m_y, 10);
  // The probe and one host input: the second pin went to the existing component as a further
  // channel.
  EXPECT_EQ(b.module->GetContents()->GetChildCount(), 2);
  ASSERT_EQ(pins->GetInput(0)->GetLinkCount(), 1);
  EXPECT_EQ(pins->GetInput(0)->GetLinks()[0]->GetSource(), first);
  EXPECT_EQ(pins->GetInput(1)->GetLinks()[0]->GetSource(), second);
  EXPECT_EQ(b.engine->GetAudioInCount(), 2);
  EXPECT_EQ(b.engine->GetAudioInName(0), CString("Left"));
  EXPECT_EQ(b.engine->GetAudioInName(1), CString("In2"));
  EXPECT_EQ(b.engine->GetAudioInName(5), CString("In6"));

  CConnectorIn* out = b.engine->CreateAudioOutPin(pins->GetOutput(0), "Main");
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->GetOwner()->GetTypeId(), 332);
  // Outputs are placed at x = 200, to the right of the probe at 50, while inputs go to x = 1 on
  // its left.
  EXPECT_EQ(out->GetOwner()->m_x, 200);
  EXPECT_EQ(out->GetOwner()->m_y, 10);
  EXPECT_EQ(out->GetLinks()[0]->GetSource(), pins->GetOutput(0));
  EXPECT_EQ(b.engine->GetAudioOutCount(), 1);
  EXPECT_EQ(b.engine->GetAudioOutName(0), CString("Main"));
  EXPECT_EQ(b.engine->GetAudioOutName(-1), CString("Out0"));
  // Without a connector to link to, no pin is made and null comes back.
  EXPECT_EQ(b.engine->CreateAudioInPin(nullptr, "x"), nullptr);
}

TEST_F(RootServices, SyncIdsRunInOrderThenSearchForFreeOnes) {
  SetRunMode(RUNMODE_AUTHORING);
  Bench b;
  // Uses up the plain run of ids, which looks at no module. The highest id is 32766, one below the
  // limit of the int16_t that a module stores.
  for (int expected = 1; expected <= 32766; ++expected) ASSERT_EQ(b.engine->NewSyncId(), expected);
  // From now on ids are searched for among the modules of the tree.
  const float at[2] = {0, 0};
  std::vector<CInstCustom*> modules;
  // Leaves 3 as the lowest free id, with 4 taken just behind it.
  for (int16_t id : {1, 2, 4}) {
    auto* module = new CInstCustom(1, b.module, at);
    b.module->GetContents()->AddComponent(module);
    module->SetSyncId(id);
    modules.push_back(module);
  }
  EXPECT_EQ(b.engine->NewSyncId(), 3);
  // No module was given 3, so a search from the beginning would return it again. Going on from
  // behind 3, the search passes the taken 4 and reaches 5.
  EXPECT_EQ(b.engine->NewSyncId(), 5) << "the search starts at the remembered position";
  EXPECT_EQ(b.engine->GetSyncCount(4), 1);
  // Sets the ids of the modules back to 0, the value for no id, so nothing is counted under 4 any
  // more.
  b.engine->ClearSyncIds();
  EXPECT_EQ(modules[2]->GetSyncId(), 0);
  EXPECT_EQ(b.engine->GetSyncCount(4), 0);
}

TEST_F(RootServices, SyncIdIsZeroWhenEveryIdIsTaken) {
  SetRunMode(RUNMODE_AUTHORING);
  Bench b;
  // Without this run NewSyncId would simply hand out the next number and not search.
  for (int i = 1; i <= 32766; ++i) b.engine->NewSyncId();
  const float at[2] = {0, 0};
  // The modules sit one level down, so the search finds them only if it goes into nested modules.
  auto* outer = new CInstCustom(1, b.module, at);
  b.module->GetContents()->AddComponent(outer);
  for (int id = 1; id <= 32766; ++id) {
    auto* module = new CInstCustom(1, outer, at);
    outer->GetContents()->AddComponent(module);
    module->SetSyncId((int16_t)id);
  }
  EXPECT_EQ(b.engine->NewSyncId(), 0);
  // The failed search leaves the remembered position at 1, so a later call starts from the lowest
  // id.
  EXPECT_EQ(b.engine->GetServices().m_nextSyncId, 1);
}

// Holds the goal's state in plain fields, so that a test can choose label, completion and time
// freely.
class CGoal : public ITeachingGoal {
 public:
  CGoal(const char* label, bool done, int seconds) : label(label), done(done), seconds(seconds) {}
  CString GetGoalLabel() const override { return label; }
  bool IsGoalCompleted() const override { return done; }
  void SetGoalCompleted(bool c) override { done = c; }
  int GetCompletionSeconds() const override { return seconds; }
  CString label;
  bool done;
  int seconds;
};

class CProgress : public IGoalProgress {
 public:
  void UpdateCounts() override { ++updates; }
  int updates = 0;
};

TEST_F(RootServices, GoalTextsCountsAndProgress) {
  Bench b;
  CProgress progress;
  b.engine->SetGoalProgress(&progress);
  // The three cases of a goal text: a label, which is used as it is; no label but completed, 3723
  // seconds being 1 * 3600 + 2 * 60 + 3 or 01:02:03; and neither, which leaves the word Goal with
  // the position counted from 1.
  CGoal first("Find the knob", false, 0), second("", true, 3723), third("", false, 0);
  b.engine->AddTeachingGoal(&first);
  b.engine->AddTeachingGoal(&second);
  // Loading suppresses the recount but not the adding: the third goal is in the list all the same.
  b.engine->GetLoadState().m_loadingFlag.store(true);
  b.engine->AddTeachingGoal(&third);
  b.engine->GetLoadState().m_loadingFlag.store(false);
  EXPECT_EQ(progress.updates, 2) << "no recount while loading";
  const std::vector<CString> texts = b.engine->GetGoalTexts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], CString("Find the knob"));
  EXPECT_EQ(texts[1], CString("Goal2, Completed in 01:02:03"));
  EXPECT_EQ(texts[2], CString("Goal3"));
  EXPECT_EQ(b.engine->CountCompletedGoals(), 1);
  b.engine->ResetGoals();
  EXPECT_EQ(b.engine->CountCompletedGoals(), 0);
  b.engine->RemoveTeachingGoal(&third);
  // Resetting the goals and removing one add a single recount between them to the two from above.
  EXPECT_EQ(progress.updates, 3);
  CProgress other;
  // Clearing takes effect only for the object that is registered, so a display going away late
  // cannot remove its successor.
  b.engine->ClearGoalProgress(&other);
  EXPECT_EQ(b.engine->GetServices().m_goalProgress, &progress);
  b.engine->ClearGoalProgress(&progress);
  EXPECT_EQ(b.engine->GetServices().m_goalProgress, nullptr);
}

// Records the keys it receives and answers with a fixed take. Key-ups are stored with the
// character negated, so they can be told from key-downs in the same list.
class CKeys : public IKeyboardListener {
 public:
  CKeys(CSynth* engine, bool take) : IKeyboardListener(engine), take(take) {}
  bool OnKeyDown(int c, int vk, int repeat, int flags) override {
    seen.push_back({c, vk, repeat, flags});
    return take;
  }
  bool OnKeyUp(int c, int vk, int repeat, int flags) override {
    seen.push_back({-c, vk, repeat, flags});
    return take;
  }
  struct Key { int character, vk, repeat, flags; };
  std::vector<Key> seen;
  bool take;
};

TEST_F(RootServices, KeysReachEveryListener) {
  Bench b;
  CKeys quiet(b.engine.get(), false), taker(b.engine.get(), true);
  quiet.Register();
  // Shift is up, so 'A' arrives as 'a'. Of the flags 0x1801E only the low 15 bits pass, which
  // removes 0x18000 and leaves 0x1E. The result is false because the only listener did not take
  // the key.
  EXPECT_FALSE(b.engine->KeyDown('A', 1, 0x18000 | 0x1E));
  taker.Register();
  SetKeyDown(VK_SHIFT, true);
  // One listener taking the key is enough for true, although quiet, registered before it, answers
  // false.
  EXPECT_TRUE(b.engine->KeyDown('A', 2, 0x1E));
  EXPECT_TRUE(b.engine->KeyUp(0x70, 1, 0));
  ASSERT_EQ(quiet.seen.size(), 3u);
  EXPECT_EQ(quiet.seen[0].character, 'a');
  EXPECT_EQ(quiet.seen[0].flags, 0x1E) << "flags keep their low 15 bits";
  EXPECT_EQ(quiet.seen[1].character, 'A');
  EXPECT_EQ(quiet.seen[1].repeat, 2);
  EXPECT_EQ(quiet.seen[2].character, 0) << "a key without a character";
  // The taker joined after the first key and so has only the last two.
  EXPECT_EQ(taker.seen.size(), 2u);
  quiet.Unregister();
  taker.Unregister();
}

// Stands in for both window interfaces at once, so that focus, capture and notification calls land
// in one list and their order can be checked.
class CWindowInput : public IWindowInputHost, public IEngineWindowHost {
 public:
  void SetFocus(CSchematicWnd*) override { calls.push_back("focus"); }
  void SetCapture(CSchematicWnd*) override { calls.push_back("capture"); }
  void DispatchPendingNotifications() override { calls.push_back("notify"); }
  bool IsWindowVisible(CSchematicWnd*) override { return visible; }
  void RedrawAll(CSchematicWnd*, int) override {}
  std::vector<std::string> calls;
  bool visible = true;
};

// Counts the pin ordering and still passes the call on, so the module behaves as usual.
class CPinOrderModule : public CInstCustom {
 public:
  using CInstCustom::CInstCustom;
  void UpdatePinOrder() override {
    ++orderUpdates;
    CInstCustom::UpdatePinOrder();
  }
  int orderUpdates = 0;
};

TEST_F(RootServices, CurrentModuleFocusAndCapture) {
  Bench b;
  CWindowInput window;
  SetWindowInputHost(&window);
  IEngineWindowHost* savedWindow = GetEngineWindowHost();
  SetEngineWindowHost(&window);
  // A made-up handle that is not null. The window object above never looks behind it, so it must
  // not reach a host that would.
  CSchematicWnd* const kWindow = reinterpret_cast<CSchematicWnd*>(0x10);
  b.engine->GetWindowState().m_schematicWnd = kWindow;
  const float at[2] = {0, 0};
  auto* left = new CPinOrderModule(1, b.module, at);
  b.module->GetContents()->AddComponent(left);
  b.engine->SetCurrentModule(left);
  // The focus is set before the pending notifications are sent out.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"focus", "notify"}));
  b.engine->SetCurrentModule(nullptr);
  EXPECT_EQ(left->orderUpdates, 1) << "the module left behind orders its pins";
  EXPECT_EQ(b.engine->GetCurrentModule(), nullptr);
  window.visible = false;
  b.engine->SetCurrentModule(left);
  // The count of 2 also covers the change to null before it, which asked for neither focus nor
  // notifications.
  EXPECT_EQ(window.calls.size(), 2u) << "a hidden window takes no focus";
  b.engine->CaptureMouse();
  // The window is still hidden here: unlike the focus, the capture does not depend on its being
  // visible.
  EXPECT_EQ(window.calls.back(), "capture");

  // Releasing the captures detaches each capturing component's first input.
  ProbeInst* capturing = b.Add(kPinsId);
  // Put into the engine's state directly, so that the release is tested without a real mouse
  // press.
  b.engine->GetWindowState().m_mouseCaptureComponents.push_back(capturing);
  b.engine->GetWindowState().m_mouseCaptureHolder = capturing;
  b.engine->ReleaseMouseCaptures();
  EXPECT_TRUE(b.engine->GetWindowState().m_mouseCaptureComponents.empty());
  EXPECT_EQ(b.engine->GetWindowState().m_mouseCaptureHolder, nullptr);

  // The handle is cleared and both hosts are replaced before the local window object goes out of
  // scope; otherwise the engine's teardown or a later test could call into a destroyed object.
  b.engine->GetWindowState().m_schematicWnd = nullptr;
  SetWindowInputHost(nullptr);
  SetEngineWindowHost(savedWindow);
}

class CBackground : public ProbeInst, public IBackgroundColour {
 public:
  using ProbeInst::ProbeInst;
  DWORD GetBackgroundColour() override { return 0xFF123456u; }
};

TEST_F(RootServices, BackgroundColourComesFromTheFirstComponentOfItsType) {
  Bench b;
  b.engine->FindBackgroundColor();
  // Opaque white is what remains when no component of the type is found.
  EXPECT_EQ(b.engine->GetWindowState().m_backgroundColour, 0xFFFFFFFFu);
  const float at[2] = {0, 0};
  // The component is placed inside an inner module, so the search has to go below the top level to
  // find it.
  auto* inner = new CInstCustom(1, b.module, at);
  b.module->GetContents()->AddComponent(inner);
  auto* colour = new CBackground(1055, inner, at);
  inner->GetContents()->AddComponent(colour);
  b.engine->FindBackgroundColor();
  EXPECT_EQ(b.engine->GetWindowState().m_backgroundColour, 0xFF123456u);
}

TEST_F(RootServices, DataFolderFollowsTheRunMode) {
  Bench b;
  b.engine->GetLoadState().m_schematicPath = "C:\\work\\songs\\tune.qm";
  SetRunMode(RUNMODE_VST3);
  // As a plug-in the engine uses the module's own folder, although a schematic path is set.
  EXPECT_EQ(b.engine->GetDataFolder(), GetModuleFolder());
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_EQ(b.engine->GetDataFolder(), CString("C:\\work\\songs"));
  b.engine->GetLoadState().m_schematicPath = "/home/user/tune.qm";
  // Both kinds of slash end the folder part. With an empty path there is no folder to take, and
  // the install folder serves instead.
  EXPECT_EQ(b.engine->GetDataFolder(), CString("/home/user"));
  b.engine->GetLoadState().m_schematicPath = "";
  EXPECT_EQ(b.engine->GetDataFolder(), GetInstallFolder());
}

class CSettings : public CExportSettings {
 public:
  explicit CSettings(int value) : value(value) {}
  // The setters are handed temporaries that die at the end of the statement, so the engine can
  // keep settings only as a copy, made here with the derived type intact.
  std::unique_ptr<CExportSettings> Clone() const override { return std::make_unique<CSettings>(value); }
  int value;
};

TEST_F(RootServices, ExportSettingsLiveAsLongAsTheirModule) {
  Bench b;
  const float at[2] = {0, 0};
  auto* module = new CInstCustom(1, b.module, at);
  b.module->GetContents()->AddComponent(module);
  EXPECT_EQ(b.engine->FindExeExportSettings(module), nullptr);
  b.engine->SetExeExportSettings(module, CSettings(1));
  // Replaces the first settings of the same module; the lookup below finds 2. The executable and
  // plug-in settings are kept apart, so 3 does not disturb it.
  b.engine->SetExeExportSettings(module, CSettings(2));
  b.engine->SetVstExportSettings(module, CSettings(3));
  ASSERT_NE(b.engine->FindExeExportSettings(module), nullptr);
  EXPECT_EQ(static_cast<CSettings*>(b.engine->FindExeExportSettings(module))->value, 2);
  EXPECT_EQ(static_cast<CSettings*>(b.engine->FindVstExportSettings(module))->value, 3);
  // Taken out of its parent first, so that the parent does not delete it a second time.
  b.module->GetContents()->RemoveComponent(module);
  delete module;
  // The settings are stored per module, and deleting the module has to drop both entries; they
  // would otherwise be left under a dangling pointer.
  EXPECT_TRUE(b.engine->GetServices().m_exeExportSettings.empty());
  EXPECT_TRUE(b.engine->GetServices().m_vstExportSettings.empty());
}

// Offers a fixed list of paths and records each result it is told, so the length of states also
// shows how often it was handled.
class CFontEmbed : public IFontEmbedding {
 public:
  explicit CFontEmbed(std::vector<CString> paths) : paths(std::move(paths)) {}
  std::vector<CString> ReadFontPaths() override { return paths; }
  void SetEmbedState(bool ok) override { states.push_back(ok); }
  std::vector<CString> paths;
  std::vector<bool> states;
};

class CGroupListener : public ISynthListener {
 public:
  using ISynthListener::ISynthListener;
  void OnSynthEvent(int group, void* payload) override { events.push_back({group, payload}); }
  std::vector<std::pair<int, void*>> events;
};

TEST_F(RootServices, EmbeddedFontsRebuildOnlyWhileAuthoring) {
  Bench b;
  CGroupListener listener(b.engine.get());
  listener.Register(1);
  // The file need not exist; only its folder matters, as the data folder while authoring. The
  // relative path in good then leads to the same file as absolute, so the machine must have that
  // font installed.
  b.engine->GetLoadState().m_schematicPath = "/usr/share/fonts/truetype/schematic.qm";
  StartupGdiplus();
  const CString absolute = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  CFontEmbed good({"dejavu/DejaVuSansMono.ttf"});
  // The second path differs only by a trailing blank, which is trimmed, so it names the first file
  // again.
  CFontEmbed twice({absolute, absolute + " "});
  CFontEmbed bad({"missing.ttf"});
  CFontEmbed none({});
  b.engine->AddFontEmbed(&good);
  // Added a second time on purpose: good reports only one state below, so an embed is registered
  // once.
  b.engine->AddFontEmbed(&good);
  b.engine->AddFontEmbed(&twice);
  b.engine->AddFontEmbed(&bad);
  b.engine->AddFontEmbed(&none);
  SetRunMode(RUNMODE_VST3);
  b.engine->RebuildEmbeddedFonts();
  // As a plug-in the rebuild does nothing at all: no event goes out and no embed is told a result.
  EXPECT_TRUE(listener.events.empty());
  EXPECT_TRUE(good.states.empty());
  SetRunMode(RUNMODE_AUTHORING);
  b.engine->RebuildEmbeddedFonts();
  // One event for the whole rebuild, sent to group 1 without a payload, however many embeds took
  // part.
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(listener.events[0], (std::pair<int, void*>{1, nullptr}));
  EXPECT_EQ(good.states, std::vector<bool>{true}) << "a relative path is found in the data folder";
  EXPECT_EQ(twice.states, std::vector<bool>{true});
  EXPECT_EQ(bad.states, std::vector<bool>{false});
  // An embed without any paths counts as failed, just like one whose file is missing.
  EXPECT_EQ(none.states, std::vector<bool>{false});
  EXPECT_EQ(b.engine->GetFontStore().GetFontFileCount(), 2) << "the second naming of a file adds nothing";
  b.engine->RemoveFontEmbed(&bad);
  // Four different embeds were registered, so three remain after the removal.
  EXPECT_EQ(b.engine->GetServices().m_fontEmbeds.size(), 3u);
  listener.Unregister(1);
}

}  // namespace
}  // namespace qm::test
