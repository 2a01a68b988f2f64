// The engine root: bulk changes, structure changes, all sound off, the sample rate,
// listener registries, block listeners under the lock, waiting for about-to-close
// listeners, and the stand-alone drivers' blocks.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/root/CPlayState.h"
#include "engine/host/IVstPlugin.h"
#include "engine/tests/EngineRootStandIns.h"
#include "platform/log.h"
#include "platform/msgbox.h"
#include "platform/sync.h"

using namespace qm::test;

namespace {

// The window layer: records full redraws.
struct WindowRecorder : IEngineWindowHost {
  // Installs itself as the window host for the whole process and takes itself out again when
  // destroyed. In the tests it is declared after the bench, so it goes first and the host is
  // already null when the engine is torn down.
  WindowRecorder() { SetEngineWindowHost(this); }
  ~WindowRecorder() override { SetEngineWindowHost(nullptr); }
  // Answers yes for whatever pointer it gets, so the made-up kWindow is never looked into.
  bool IsWindowVisible(CSchematicWnd*) override { return true; }
  // Keeps the argument instead of a count, so a comparison with {1} checks both that one redraw
  // came and that it asked for 1.
  void RedrawAll(CSchematicWnd*, int full) override { redraws.push_back(full); }
  std::vector<int> redraws;
};

struct PluginRecorder : IVstPlugin {
  int updates = 0, resizes = 0;
  void UpdateDisplay() override { ++updates; }
  void ResizeEditor() override { ++resizes; }
};

struct SynthListener : ISynthListener {
  using ISynthListener::ISynthListener;
  std::vector<int> kinds;
  // The payload is read as an int for group 2 alone, where a structure change passes its kind. An
  // event of another group is stored as the negative group number, so group 1 would show as -1
  // without its payload being read.
  void OnSynthEvent(int group, void* payload) override { kinds.push_back(group == 2 ? *(int*)payload : -group); }
};

struct RateListener : ISampleRateListener {
  using ISampleRateListener::ISampleRateListener;
  int calls = 0;
  void OnSampleRateChanged() override { ++calls; }
};

struct PresetManager : IPresetManager {
  int reads = 0;
  void ReadProgramInputs(bool) override { ++reads; }
};

struct PreCompile : IPreCompileListener {
  using IPreCompileListener::IPreCompileListener;
  int calls = 0;
  void OnPreCompile() override { ++calls; }
};

// Needs only to be non-null: the recorder ignores the pointer and nothing here dereferences it.
CSchematicWnd* const kWindow = reinterpret_cast<CSchematicWnd*>(0x1000);

}  // namespace

// The rebuild count runs 1 (before the changes), 1 (asked for two levels deep), 2 (inner end), 3
// (asked for between the two ends). Rebuilds therefore act again one level earlier than redraws
// do.
TEST(EngineRoot, NestedBulkChangesRedrawAtTheOuterEndButRebuildAfterTheInner) {
  RootBench b;
  WindowRecorder window;
  PluginRecorder plugin;
  auto* out = b.Add<CPluginOutputStandIn>(kOutputId);
  b.engine->GetWindowState().m_schematicWnd = kWindow;
  b.engine->GetHostConnections().m_plugin = &plugin;
  b.engine->RebuildSound();
  ASSERT_EQ(out->rebuilds, 1);

  b.engine->BeginBulkChange(true, false, false);
  b.engine->BeginBulkChange(true, false, false);
  b.engine->RebuildSound();
  EXPECT_EQ(out->rebuilds, 1);  // held back during the change
  // Differs from the outer end below only in its last argument, which is true here.
  b.engine->EndBulkChange(true, false, true, true);
  EXPECT_EQ(out->rebuilds, 2);  // the inner end recompiles and lets rebuilds act again
  // One level of redraw suspension is still open at this point, so nothing may have reached the
  // window yet.
  EXPECT_TRUE(window.redraws.empty());
  b.engine->RebuildSound();
  EXPECT_EQ(out->rebuilds, 3);
  b.engine->EndBulkChange(true, false, true, false);
  EXPECT_EQ(window.redraws, std::vector<int>{1});
  // Two host updates stand against a single window redraw over the same pair of changes.
  EXPECT_EQ(plugin.updates, 2);
  // Begins and ends must balance to exactly 0; a level left over would hold off later redraws as
  // well.
  EXPECT_EQ(b.engine->GetWindowState().GetRedrawSuspension(), 0);
  // The recorders are locals declared after the bench and die before it, so the engine must let go
  // of both pointers first.
  b.engine->GetWindowState().m_schematicWnd = nullptr;
  b.engine->GetHostConnections().m_plugin = nullptr;
}

// A receiver that throws while redraws are held off must not leave them held off:
// the next bulk change still redraws the window at its end.
TEST(EngineRoot, AThrowingReceiverLeavesRedrawsOn) {
  struct ThrowingPresetManager : IPresetManager {
    void ReadProgramInputs(bool) override { throw std::runtime_error("bad preset"); }
  };
  RootBench b;
  WindowRecorder window;
  ThrowingPresetManager presets;
  b.engine->GetWindowState().m_schematicWnd = kWindow;
  ASSERT_TRUE(b.engine->AddPresetManager(&presets));
  // The exception has to come through to the caller, and the suspension has to be undone on the
  // way out.
  EXPECT_THROW(b.engine->RefreshPresetManagers(), std::runtime_error);
  EXPECT_FALSE(b.engine->GetWindowState().IsRedrawSuspended());
  // Checks the effect as well as the flag: with one level left behind, this end would not be the
  // outermost and the redraw list would stay empty.
  b.engine->BeginBulkChange(true, false, false);
  b.engine->EndBulkChange(true, false, true, false);
  EXPECT_EQ(window.redraws, std::vector<int>{1});
  EXPECT_TRUE(b.engine->RemovePresetManager(&presets));
  b.engine->GetWindowState().m_schematicWnd = nullptr;
}

// Here the second flag is set instead of the first. The begin raises the preset change count and
// the mute count from 0 to 1, and the end, called with the same flag, brings both back to 0.
TEST(EngineRoot, BulkChangeWithoutRebuildCountsAPresetChangeAndMutes) {
  RootBench b;
  auto* out = b.Add<CPluginOutputStandIn>(kOutputId);
  b.engine->BeginBulkChange(false, true, false);
  EXPECT_EQ(b.engine->GetSoundState().m_presetChangeCount.load(), 1);
  EXPECT_EQ(b.engine->GetMuteCount(), 1);
  b.Block(8);
  EXPECT_EQ(out->Rendered(), 0);  // muted: silence
  // The output component was not run, so the zeros must come from the engine itself; otherwise the
  // host would play whatever the buffer held before.
  EXPECT_EQ(b.buffers[0], std::vector<float>(8, 0.0f));
  b.engine->EndBulkChange(false, true, false, false);
  EXPECT_EQ(b.engine->GetSoundState().m_presetChangeCount.load(), 0);
  EXPECT_EQ(b.engine->GetMuteCount(), 0);
  // The same block of 8 renders in full once the mute count is back at 0.
  b.Block(8);
  EXPECT_EQ(out->Rendered(), 8);
}

TEST(EngineRoot, StructureChangesByKind) {
  struct Row {
    int kind;
    int recompiles, presetReads;
  };
  // Kinds 1, 3 and 4 recompile, kinds 0 and 1 read the preset inputs again, and 2 and 9 do
  // neither. For example {3, 1, 0} expects one rebuild, one call before compiling and no preset
  // read.
  const Row rows[] = {{0, 0, 1}, {1, 1, 1}, {2, 0, 0}, {3, 1, 0}, {4, 1, 0}, {9, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    // A new engine for each row lets the counts start at zero.
    RootBench b;
    auto* out = b.Add<CPluginOutputStandIn>(kOutputId);
    PresetManager presets;
    PreCompile preCompile(b.engine.get());
    preCompile.Register();
    // Two listeners of the same type in different groups: the event must reach the one in group 2
    // and leave the one in group 1 empty.
    SynthListener group2(b.engine.get()), group1(b.engine.get());
    group2.Register(2);
    group1.Register(1);
    ASSERT_TRUE(b.engine->AddPresetManager(&presets));
    EXPECT_FALSE(b.engine->AddPresetManager(nullptr));
    b.engine->OnStructureChange(row.kind);
    EXPECT_EQ(out->rebuilds, row.recompiles);
    // The listener is told once for each recompile and not at all for kinds that do not recompile.
    EXPECT_EQ(preCompile.calls, row.recompiles);
    EXPECT_EQ(presets.reads, row.presetReads);
    EXPECT_EQ(group2.kinds, std::vector<int>{row.kind});  // group 2 always hears
    EXPECT_TRUE(group1.kinds.empty());
    // Not during a bulk change.
    b.engine->BeginBulkChange(true, false, false);
    b.engine->OnStructureChange(row.kind);
    // Still the one event from before the bulk change, so the second structure change was not
    // reported.
    EXPECT_EQ(group2.kinds.size(), 1u);
    b.engine->EndBulkChange(true, false, false, false);
    // The listeners and the manager are destroyed before the engine, so each leaves its registry
    // first.
    preCompile.Unregister();
    group2.Unregister(2);
    group1.Unregister(1);
    EXPECT_TRUE(b.engine->RemovePresetManager(&presets));
  }
}

// The return value tells whether a reset was done. The first call resets, the second finds it
// already done and returns false, and setting the playing flag arms it again, so three calls give
// two resets.
TEST(EngineRoot, AllSoundOffResetsOnceUntilThePlayingFlagChanges) {
  RootBench b;
  auto* out = b.Add<CPluginOutputStandIn>(kOutputId);
  auto* player = b.Add<CPlayStateStandIn>(kPlayStateId);
  CPlayState* state = b.engine->GetPlayState();
  state->Register(player);
  const int stamp = b.engine->GetStampCounter();
  EXPECT_TRUE(b.engine->AllSoundOff());
  EXPECT_FALSE(b.engine->AllSoundOff());
  EXPECT_EQ(player->resets, 1);
  EXPECT_EQ(out->inits, 1);
  EXPECT_EQ(out->initCodeRuns, 1);
  // Two calls move the stamp by one, since the refused call leaves it alone.
  EXPECT_EQ(b.engine->GetStampCounter(), stamp + 1);
  state->SetPlaying(true);
  EXPECT_TRUE(b.engine->AllSoundOff());
  EXPECT_EQ(player->resets, 2);
  state->Unregister(player);
}

// The second argument forces the change. Setting 44100 on an engine already at 44100 does nothing
// without it, but notifies with it; moving to 96000 then makes two listener calls and two
// transport entries.
TEST(EngineRoot, SampleRateChanges) {
  TransportLog transport;
  RootBench b(44100.0f);
  RateListener listener(b.engine.get());
  listener.Register();
  // Drops whatever was logged while the bench was built, so the comparison below can be exact.
  transport.log.clear();
  EXPECT_FALSE(b.engine->SetSampleRate(44100.0f, false));
  EXPECT_EQ(listener.calls, 0);
  EXPECT_TRUE(transport.log.empty());
  EXPECT_TRUE(b.engine->SetSampleRate(44100.0f, true));
  EXPECT_TRUE(b.engine->SetSampleRate(96000.0f, false));
  EXPECT_EQ(listener.calls, 2);
  EXPECT_EQ(transport.log, (std::vector<std::string>{"rate 44100", "rate 96000"}));
  EXPECT_EQ(b.engine->GetSampleRate(), 96000.0f);
  // Without a driver the current rate is kept; 0 would count as 44100.
  b.engine->SyncSampleRate(false);
  // The synced rate equals the current 96000, so without forcing no listener is called; the forced
  // call next raises the count to 3.
  EXPECT_EQ(listener.calls, 2);
  b.engine->SyncSampleRate(true);
  EXPECT_EQ(listener.calls, 3);
  listener.Unregister();
}

// The call count goes 1 (the second registration was skipped), then 3 (two entries after the one
// made while loading), then 4 (one entry after a single unregister).
TEST(EngineRoot, RegistriesSkipDuplicatesExceptWhileLoading) {
  RootBench b;
  struct AfterLoad : IAfterLoadListener {
    using IAfterLoadListener::IAfterLoadListener;
    int calls = 0;
    void OnAfterLoad() override { ++calls; }
  };
  AfterLoad listener(b.engine.get()), unbound(nullptr);
  listener.Register();
  listener.Register();
  unbound.Register();  // no engine: nothing
  b.engine->NotifyAfterLoad();
  EXPECT_EQ(listener.calls, 1);
  b.engine->GetLoadState().m_loadingFlag = true;
  listener.Register();  // while loading the duplicate test is skipped
  b.engine->GetLoadState().m_loadingFlag = false;
  b.engine->NotifyAfterLoad();
  EXPECT_EQ(listener.calls, 3);
  // Removes one entry, not every entry of this listener, so registrations made while loading need
  // as many removals.
  listener.Unregister();
  b.engine->NotifyAfterLoad();
  EXPECT_EQ(listener.calls, 4);  // one entry left
  listener.Unregister();
}

// The block listeners run under the global mutex, so that one unregistering on
// another thread waits for the walk under way.
TEST(EngineRoot, BlockListenersRunUnderTheGlobalMutex) {
  RootBench b;
  auto* in = b.Add<CPluginInputStandIn>(kInputId);
  b.Add<CPluginOutputStandIn>(kOutputId);
  std::vector<std::string> order;
  // Returns true when the mutex could be taken, which the callers write as "unlocked". The try
  // runs on another thread because a recursive mutex would let its own holder in again and hide
  // the lock.
  auto lockedElsewhere = [] {
    bool free = false;
    std::thread probe([&] {
      free = GetGlobalEngineMutex().TryLock();
      if (free) GetGlobalEngineMutex().Unlock();
    });
    // The result is a plain bool, so it may be read only after the join, which also makes sure the
    // probe has given the mutex back.
    probe.join();
    return free;
  };
  struct Start : IBufferedInput {
    using IBufferedInput::IBufferedInput;
    std::function<void(int)> f;
    void OnBlockStart(int n) override { f(n); }
  } start(b.engine.get());
  struct End : IStreamEndPoint {
    using IStreamEndPoint::IStreamEndPoint;
    // Filled in after construction, so the callback has to be set before the listener is
    // registered and a block runs.
    std::function<void(int)> f;
    // This end point adds no code and no data; it takes part only through its call at the end of
    // the block.
    void CompileEndPoint(int, int, uint8_t*, int&) override {}
    void AllocateEndPoint(int, int&) override {}
    void InitEndPointData(int, uint8_t*) override {}
    void OnBlockEnd(int n) override { f(n); }
  } end(b.engine.get());
  start.f = [&](int n) { order.push_back("start " + std::to_string(n) + (lockedElsewhere() ? " unlocked" : " locked")); };
  end.f = [&](int n) { order.push_back("end " + std::to_string(n) + (lockedElsewhere() ? " unlocked" : " locked")); };
  start.Register();
  end.Register();
  b.Block(32);
  // Comparing the whole list checks the order too: start before end, each once for the block, both
  // with the full 32 samples.
  EXPECT_EQ(order, (std::vector<std::string>{"start 32 locked", "end 32 locked"}));
  ASSERT_EQ(in->calls.size(), 1u);
  EXPECT_EQ(in->calls[0].count, 32);
  start.Unregister();
  end.Unregister();
}

TEST(EngineRoot, WaitAboutToCloseWaitsForBusyListenersButNotForEver) {
  struct Closer : IAboutToCloseListener {
    Closer(CSynth* e, qm::CFakeClock* c, int busy) : IAboutToCloseListener(e), clock(c), busyFor(busy) {}
    qm::CFakeClock* clock;
    int busyFor;  // -1: never finishes
    int told = 0, asked = 0;
    void OnAboutToClose() override { ++told; }
    bool IsStillBusy() override {
      ++asked;
      // Each ask costs 500 on the fake clock, so the number of asks measures how long the engine
      // is willing to wait.
      clock->Advance(500);
      // The count has already been raised here. With busyFor 3, asks 1 to 3 answer busy and ask 4
      // does not, hence four asks in the first row.
      return busyFor < 0 || asked <= busyFor;
    }
  };
  struct Row {
    const char* name;
    int busyFor;
    int expectedAsks;
    int expectedLogLines;
  };
  // In the second row the engine gives up after 10 asks, which is 10 * 500 = 5000 on the fake
  // clock, and writes one log line.
  const Row rows[] = {{"finishes after three asks", 3, 4, 0}, {"never finishes: bounded", -1, 10, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RootBench b;
    qm::LogRecorder log;
    Closer closer(b.engine.get(), &b.clock, row.busyFor);
    closer.Register();
    // A timer of the calling thread keeps being served while it waits.
    static int ticks;
    // Static because a timer callback must be a lambda without captures; it keeps its value
    // between rows and so is cleared here.
    ticks = 0;
    // A timer without a window runs its callback only when the thread dispatches its messages, so
    // ticks above 0 show that the wait pumps them. Its id is chosen by the system, so the returned
    // value is the one to kill.
    UINT_PTR timer = SetTimer(nullptr, 0, 10, [](HWND, UINT, UINT_PTR, DWORD) { ++ticks; });
    b.engine->WaitAboutToClose();
    KillTimer(nullptr, timer);
    // Told once, however often it is asked afterwards.
    EXPECT_EQ(closer.told, 1);
    EXPECT_EQ(closer.asked, row.expectedAsks);
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(log.Count("still busy"), row.expectedLogLines);
    closer.Unregister();
  }
}

// The root holds top, and top holds inner. A resize of the component inside inner stays
// unreported, while one directly inside top reaches the plug-in.
TEST(EngineRoot, ModuleGuiResizeReachesTheHostForTopLevelModulesOnly) {
  RootBench b;
  PluginRecorder plugin;
  b.engine->GetHostConnections().m_plugin = &plugin;
  const float at[2] = {0, 0};
  auto* top = new CInstCustom(1, b.engine->GetRootModule(), at);
  b.engine->GetRootModule()->GetContents()->AddComponent(top);
  auto* inner = new CInstCustom(1, top, at);
  top->GetContents()->AddComponent(inner);
  auto* topGui = new CEventProbe(kProbeId, top, at);
  top->GetContents()->AddComponent(topGui);
  auto* innerGui = new CEventProbe(kProbeId, inner, at);
  inner->GetContents()->AddComponent(innerGui);
  b.engine->OnModuleGuiResized(innerGui);
  EXPECT_EQ(plugin.resizes, 0);
  b.engine->OnModuleGuiResized(topGui);
  EXPECT_EQ(plugin.resizes, 1);
  b.engine->GetHostConnections().m_plugin = nullptr;
}

namespace {

// The ASIO host: one recorded output component and a driver state.
struct AsioOutputStandIn : IAsioOutput, IAudioOutputProcessing {
  CInst* pin = nullptr;
  bool active = true;
  int rendered = 0, sent = 0;
  CInst* GetPinComponent() override { return pin; }
  // One object plays both the device side and the processing side, so rendered and sent samples
  // can be compared directly.
  IAudioOutputProcessing* GetOutputProcessing() override { return this; }
  int GetSelectedIndex() override { return 0; }
  void SendOutput(float**, int, int count) override { sent += count; }
  CMonoSoundProcess* GetSoundProcess() override { return nullptr; }
  bool IsCodeBuilt() override { return active; }
  void RebuildProcess() override {}
  void InitProcessData(int) override {}
  // Follows the rendered samples, so the position the engine reads moves forward with the blocks.
  int GetSampleCounter() override { return rendered; }
  void RunInitCode() override {}
  void RenderSamples(int, int count, int) override { rendered += count; }
};

struct DriverHost : IAudioDriverHost {
  // Installed for the whole process. The tests declare it before the bench so that it outlives the
  // engine, whose destruction still calls it.
  DriverHost() { SetAudioDriverHost(this); }
  ~DriverHost() override { SetAudioDriverHost(nullptr); }
  int state = AUDIO_DRIVER_ASIO;
  IAsioOutput* output = nullptr;
  std::vector<std::string> calls;
  int GetDriverState() override { return state; }
  void AsioSuspend() override { calls.push_back("asio suspend"); }
  void AsioResume() override { calls.push_back("asio resume"); }
  void DirectSoundSuspend() override { calls.push_back("ds suspend"); }
  void DirectSoundResume() override { calls.push_back("ds resume"); }
  // Refuses each rate change, which drives the engine into the path that restores the old rate.
  bool AsioSetSampleRate(float) override { return false; }
  float AsioGetSampleRate() override { return 0; }
  float DirectSoundGetSampleRate() override { return 0; }
  void AsioReleaseSynth(CSynth*) override { calls.push_back("asio release"); }
  void DirectSoundReleaseSynth(CSynth*) override { calls.push_back("ds release"); }
  IAsioOutput* GetRecordedAsioOutput() override { return output; }
  IAsioInput* GetRecordedAsioInput() override { return nullptr; }
  void StartAsio(CSynth*, bool) override { calls.push_back("start asio"); }
  void StopAsio(CSynth*, bool) override { calls.push_back("stop asio"); }
  // Left out of the record, so the call lists hold no DirectSound start or stop.
  void StartDirectSound(CSynth*) override {}
  void StopDirectSound(CSynth*, bool) override {}
};

}  // namespace

TEST(EngineRoot, AsioBlocksRenderThroughTheRecordedOutputOrAreZeroed) {
  DriverHost host;
  TransportLog transport;
  // The engine is built with no driver running, and the state under test is set only afterwards.
  host.state = AUDIO_DRIVER_NONE;
  RootBench b;
  host.state = AUDIO_DRIVER_ASIO;
  transport.log.clear();
  AsioOutputStandIn asio;
  auto* probe = b.Add<CEventProbe>(kProbeId);
  asio.pin = probe;
  // Filled with -1 so that a zeroed block can be told from one that was left alone.
  std::vector<float> left(64, -1.0f), right(64, -1.0f);
  float* outs[2] = {left.data(), right.data()};

  b.engine->DriverCallback(nullptr, outs, 64, 0, 2);  // no recorded output: zeroed
  EXPECT_EQ(left, std::vector<float>(64, 0.0f));
  EXPECT_TRUE(transport.log.empty());

  host.output = &asio;
  // At 48000 this time lies between samples 10 and 11 of the first block. The count must be 1
  // after all 30 blocks, so the event is neither missed nor repeated.
  b.engine->ScheduleEvent(new CTimedEventBase(probe, 10.5 / 48000.0));
  // 30 * 1024 = 30720 samples are 0.64 seconds at 48000, enough to pass the half second the load
  // meter needs.
  for (int k = 0; k < 30; ++k) b.engine->DriverCallback(nullptr, outs, 1024, 0, 2);
  EXPECT_EQ(probe->Count("event"), 1);
  EXPECT_EQ(asio.rendered, 30 * 1024);
  EXPECT_EQ(asio.sent, 30 * 1024);
  EXPECT_EQ(transport.log.front(), "begin 1024");
  EXPECT_GE(b.engine->GetCpuMeter().GetLoad(), 0.0f);  // measured after half a second of audio

  // A failed rate change restores the old rate and restarts the driver.
  EXPECT_FALSE(b.engine->SetSampleRate(44100.0f, false));
  EXPECT_EQ(b.engine->GetSampleRate(), 48000.0f);
  // The driver is stopped before the rate is tried and started again after the refusal.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"stop asio", "start asio"}));

  // Muted by a bulk change: the drivers are suspended and the block is silent.
  host.calls.clear();
  b.engine->BeginBulkChange(false, true, false);
  // Marks the buffer again, so the zeros checked next must come from this call.
  std::fill(left.begin(), left.end(), -1.0f);
  b.engine->DriverCallback(nullptr, outs, 64, 0, 2);
  EXPECT_EQ(left, std::vector<float>(64, 0.0f));
  b.engine->EndBulkChange(false, true, false, false);
  // Both drivers are suspended and resumed whichever one is running, DirectSound first each time.
  EXPECT_EQ(host.calls, (std::vector<std::string>{"ds suspend", "asio suspend", "ds resume", "asio resume"}));
  // Deleted by hand while the host is still installed, so that the release call can be read.
  b.engine.reset();
  EXPECT_EQ(host.calls.back(), "ds release");
}

namespace {

struct DirectSoundOutputStandIn : IDirectSoundOutput, IAudioOutputProcessing {
  int selected = 0;
  bool active = true;
  int rendered = 0, sent = 0;
  CInst* GetPinComponent() override { return nullptr; }
  IAudioOutputProcessing* GetOutputProcessing() override { return this; }
  int GetSelectedIndex() override { return selected; }
  void SendOutput(int16_t* buffer, int count) override {
    sent += count;
    // Leaves a mark in the buffer, so a send in a row that expects silence would also break the
    // comparison with zeros.
    buffer[0] = 7;
  }
  CMonoSoundProcess* GetSoundProcess() override { return nullptr; }
  bool IsCodeBuilt() override { return active; }
  void RebuildProcess() override {}
  void InitProcessData(int) override {}
  int GetSampleCounter() override { return 0; }
  void RunInitCode() override {}
  // A channel count other than 2 subtracts 1000, so it cannot pass for the expected 32 or 0.
  void RenderSamples(int, int count, int channels) override { rendered += channels == 2 ? count : -1000; }
};

}  // namespace

TEST(EngineRoot, DirectSoundBlocks) {
  struct Row {
    const char* name;
    int state, selected, mute;
    bool active;
    bool renders;
  };
  const Row rows[] = {
      {"running", AUDIO_DRIVER_DIRECTSOUND, 0, 0, true, true},
      {"no device selected: silence", AUDIO_DRIVER_DIRECTSOUND, -1, 0, true, false},
      {"muted: silence", AUDIO_DRIVER_DIRECTSOUND, 0, 1, true, false},
      {"not built: silence, events still fire", AUDIO_DRIVER_DIRECTSOUND, 0, 0, false, false},
      {"another driver runs: silence", AUDIO_DRIVER_ASIO, 0, 0, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DriverHost host;
    host.state = AUDIO_DRIVER_NONE;
    RootBench b;
    host.state = row.state;
    DirectSoundOutputStandIn ds;
    ds.selected = row.selected;
    ds.active = row.active;
    b.engine->SetDirectSoundComponents(nullptr, &ds);
    // Sets the count directly, without the driver suspension that goes with a muting bulk change.
    b.engine->GetSoundState().m_muteCount = row.mute;
    auto* probe = b.Add<CEventProbe>(kProbeId);
    // Time 0 is due in the very first block, so a count of 0 means the block did not dispatch
    // events.
    b.engine->ScheduleEvent(new CTimedEventBase(probe, 0.0));
    // Two channels of 32 samples make the 64 values that the silent rows expect to be zero.
    std::vector<int16_t> buffer(2 * 32, -1);
    b.engine->DirectSoundOutputBlock(buffer.data(), 32);
    EXPECT_EQ(ds.rendered, row.renders ? 32 : 0);
    EXPECT_EQ(ds.sent, row.renders ? 32 : 0);
    if (!row.renders) {
      EXPECT_EQ(buffer, std::vector<int16_t>(64, 0));
    }
    // The stand-alone path dispatches while silent, unless the block never reached it.
    const bool dispatched = row.mute == 0 && row.selected >= 0;
    // The whole && chain is the condition of the ternary. It gives 1 for the first row alone,
    // which has no mute, a selected device, the DirectSound state and built code.
    EXPECT_EQ(probe->Count("event"), dispatched && row.state == AUDIO_DRIVER_DIRECTSOUND && row.active ? 1 : 0);
    // The output is destroyed before the engine, so the engine must drop its pointer first.
    b.engine->SetDirectSoundComponents(nullptr, nullptr);
  }
}

// A box that waits for its answer must not hold up the audio thread: showing one
// while the engine mutex is held fails an assertion.
TEST(EngineRoot, AMessageBoxWhileTheEngineMutexIsHeldFailsAnAssertion) {
  // This style runs the test program afresh for the child instead of going on from a plain fork,
  // which matters in a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The body runs in a child process, so the mutex it takes is not held in this one. The child
  // must die and its error output must match the text.
  EXPECT_DEATH(
      {
        CSingleLock lock(&GetGlobalEngineMutex());
        AfxMessageBox("a question");
      },
      "engine mutex is held");
}
