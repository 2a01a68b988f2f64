// The loops the platform layer runs on threads of its own (the multimedia timer, the
// offline sound drivers' paced threads, the ALSA timer, the folder watcher): a turn that fails a check, as the shipped
// libraries fail one, logs one line and ends only that turn; the loop goes on and
// runs the next.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/asio_offline.h"
#include "platform/check.h"
#include "platform/dsound_device.h"
#include "platform/dsound_offline.h"
#include "platform/folder_changes.h"
#include "platform/log.h"
#include "platform/mmtimer.h"
#include "platform/tests/ScratchFiles.h"
#include "platform/tests/ShippedChecks.h"

namespace {

std::atomic<int> g_turns{0};

// The first turn fails its check, the others count.
void Turn() {
  if (g_turns.fetch_add(1) == 0) QM_CHECK(g_turns.load() < 0, "a loop's turn that fails its check");
}

void OnMmTimer(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { Turn(); }
void OnBufferSwitch(int32_t, int32_t) { Turn(); }
void OnTick(void*) { Turn(); }

// Starts the loop; the answer stops it.
using StartFn = std::function<std::function<void()>()>;

std::function<void()> StartMmTimer() {
  const UINT id = timeSetEvent(2, 0, OnMmTimer, 0, TIME_PERIODIC | TIME_KILL_SYNCHRONOUS);
  EXPECT_NE(id, 0u);
  return [id] { EXPECT_EQ(timeKillEvent(id), (MMRESULT)TIMERR_NOERROR); };
}

std::function<void()> StartOfflineAsio() {
  qm::AsioOfflineConfig config;
  config.paced = true;
  config.preferred = 64;
  auto driver = std::make_shared<qm::CAsioOfflineDriver>(config);
  EXPECT_TRUE(driver->init(nullptr));
  auto infos = std::make_shared<std::vector<qm::AsioBufferInfo>>(
      std::vector<qm::AsioBufferInfo>{{1, 0, {}}, {0, 0, {}}});
  static const qm::AsioCallbacks callbacks{&OnBufferSwitch, nullptr, nullptr, nullptr};
  EXPECT_EQ(driver->createBuffers(infos->data(), (int32_t)infos->size(), 64, &callbacks), qm::kAsioOk);
  EXPECT_EQ(driver->start(), qm::kAsioOk);
  return [driver, infos] {
    driver->stop();
    driver->disposeBuffers();
  };
}

std::function<void()> StartOfflineDirectSound() {
  auto backend = std::make_shared<qm::CDsOfflineBackend>(
      std::vector<qm::CDsOfflineBackend::Device>{{"Offline", true, 2, true}},
      std::vector<qm::CDsOfflineBackend::Device>{});
  backend->SetPaced(true);
  EXPECT_TRUE(backend->StartTimer(2, &OnTick, nullptr));
  return [backend] { backend->StopTimer(); };
}

// The ALSA timer turns with no stream open: its block is the tick alone.
std::function<void()> StartAlsaTimer() {
  std::shared_ptr<qm::IDsBackend> alsa(qm::CreateAlsaDsBackend());
  EXPECT_TRUE(alsa->StartTimer(2, &OnTick, nullptr));
  return [alsa] { alsa->StopTimer(); };
}

// Changes made before Run are queued for it: one report per change, each a turn.
std::function<void()> StartFolderWatcher() {
  struct Watch {
    qm::test::ScratchFolder folder{"qm-turns"};
    std::unique_ptr<CFolderChangeReader> reader;
    std::thread thread;
  };
  auto watch = std::make_shared<Watch>();
  watch->reader = std::make_unique<CFolderChangeReader>(watch->folder.Path());
  EXPECT_TRUE(watch->reader->IsOpen());
  for (const char* name : {"a", "b", "c", "d"}) qm::test::WriteText(watch->folder / name, "x");
  watch->thread = std::thread([watch = watch.get()] { watch->reader->Run([](const std::string&) { Turn(); }); });
  return [watch] {
    watch->reader->Stop();
    watch->thread.join();
  };
}

TEST(TurnBoundary, AFailedCheckInATurnEndsOnlyThatTurnAndTheLoopGoesOn) {
  struct Row {
    const char* loop;
    StartFn start;
  } rows[] = {
      {"Multimedia timer", &StartMmTimer},
      {"Offline sound driver", &StartOfflineAsio},
      {"Offline sound timer", &StartOfflineDirectSound},
      {"ALSA sound timer", &StartAlsaTimer},
      {"Folder watcher", &StartFolderWatcher},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.loop);
    qm::test::CShippedChecks shipped;
    qm::LogRecorder log;
    g_turns = 0;
    const std::function<void()> stop = row.start();
    for (int i = 0; i < 2000 && g_turns.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop();
    EXPECT_GE(g_turns.load(), 3);
    EXPECT_EQ(log.Count(std::string(row.loop) + " failed: "), 1);
    EXPECT_EQ(log.Count("a loop's turn that fails its check"), 1);
    EXPECT_EQ(log.Lines().size(), 1u);
  }
}

}  // namespace
