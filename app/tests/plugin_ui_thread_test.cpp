// The plug-in's own UI thread: work runs there and what it throws comes back to
// the caller; a timer made there fires with nobody else pumping; clients are served
// until they leave, and not after; with nothing to do it does not turn, and a timer
// that is due and has work still fires.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/CPluginUiThread.h"
#include "platform/check.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/tests/ShippedChecks.h"
#include "platform/timers.h"

namespace {

std::promise<void>* g_fired = nullptr;

void OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (g_fired) {
    g_fired->set_value();
    g_fired = nullptr;
  }
}

struct CountingClient : IPluginUiClient {
  void OnUiTurn() override {
    ++turns;
    if (first) first->set_value(), first = nullptr;
  }
  std::atomic<int> turns{0};
  std::promise<void>* first = nullptr;
};

TEST(PluginUiThread, WorkTimersAndClientsRunOnTheThread) {
  CPluginUiThread& ui = CPluginUiThread::Instance();
  ui.Start();
  std::thread::id where;
  ui.RunSync([&] { where = std::this_thread::get_id(); });
  EXPECT_NE(where, std::this_thread::get_id());
  EXPECT_THROW(ui.RunSync([] { throw std::runtime_error("refused"); }), std::runtime_error);

  std::promise<void> fired;
  g_fired = &fired;
  ui.RunSync([] { SetTimer(nullptr, 0, 10, &OnTimer); });
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  CountingClient client;
  std::promise<void> first;
  client.first = &first;
  ui.AddClient(&client);
  EXPECT_EQ(first.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ui.RemoveClient(&client);
  const int turns = client.turns.load();
  ui.RunSync([] {});  // a whole turn passes after the client left
  ui.RunSync([] {});
  EXPECT_EQ(client.turns.load(), turns);
  ui.Stop();
  EXPECT_FALSE(ui.IsRunning());
  // Without the thread, work runs in the caller.
  ui.RunSync([&] { where = std::this_thread::get_id(); });
  EXPECT_EQ(where, std::this_thread::get_id());
}

std::atomic<bool> g_hasWork{false};
std::atomic<int> g_workFires{0};
bool HasWork(void*) { return g_hasWork.load(); }
void OnWorkTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_workFires; }

TEST(PluginUiThread, AQuietThreadDoesNotTurnAndADueTimerWithWorkStillFires) {
  qm::CFakeClock clock;  // the thread's timers fall due when the test says
  CPluginUiThread& ui = CPluginUiThread::Instance();
  ui.Start();
  CountingClient client;
  std::promise<void> first;
  client.first = &first;
  ui.AddClient(&client);
  ASSERT_EQ(first.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  UINT_PTR id = 0;
  ui.RunSync([&] {
    id = SetTimer(nullptr, 0, 10, &OnWorkTimer);
    qm::SetTimerNeed(nullptr, id, &HasWork, nullptr);
  });
  ASSERT_NE(id, 0u);
  ui.RunSync([] {});
  // Nothing to do: over a quiet spell the thread does not turn at all.
  const uint64_t quiet = ui.Turns();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(ui.Turns(), quiet);
  // Its timer falls due without work: it does not fire.
  clock.Advance(50);
  ui.RunSync([] {});
  EXPECT_EQ(g_workFires.load(), 0);
  // Given work, the timer fires when it is due, and again a period later.
  g_hasWork = true;
  clock.Advance(10);
  for (int i = 0; i < 1000 && g_workFires.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(g_workFires.load(), 1);
  clock.Advance(10);
  for (int i = 0; i < 1000 && g_workFires.load() == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(g_workFires.load(), 2);
  ui.RunSync([&] { KillTimer(nullptr, id); });
  ui.RemoveClient(&client);
  ui.Stop();
}

std::atomic<int> g_failedFires{0};
void OnFailingTimer(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  ++g_failedFires;
  QM_CHECK(g_failedFires.load() < 0, "a timer that fails its check");
}

struct FailingClient : CountingClient {
  void OnUiTurn() override {
    CountingClient::OnUiTurn();
    QM_CHECK(turns.load() > 1, "a client whose first turn fails its check");
  }
};

// A timer or a client that fails a check ends only its own step: one log line, and
// the thread goes on serving the next timer and the client's next turn.
TEST(PluginUiThread, AFailedCheckInATimerOrAClientEndsOnlyThatStep) {
  qm::test::CShippedChecks shipped;
  qm::LogRecorder log;
  CPluginUiThread& ui = CPluginUiThread::Instance();
  ui.Start();
  ui.RunSync([] { SetTimer(nullptr, 0, 5, &OnFailingTimer); });
  for (int i = 0; i < 2000 && g_failedFires.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(g_failedFires.load(), 1);
  std::promise<void> fired;
  g_fired = &fired;
  ui.RunSync([] { SetTimer(nullptr, 0, 5, &OnTimer); });
  EXPECT_EQ(fired.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(ui.IsRunning());
  EXPECT_EQ(log.Count("check failed: a timer that fails its check"), 1);

  FailingClient client;
  ui.AddClient(&client);
  for (int i = 0; i < 2000 && client.turns.load() < 3; ++i) {
    ui.RunSync([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(client.turns.load(), 3);
  ui.RemoveClient(&client);
  EXPECT_EQ(log.Count("check failed: a client whose first turn fails its check"), 1);
  EXPECT_EQ(log.Lines().size(), 2u);
  ui.Stop();
}

}  // namespace
