// The plug-in's own UI thread: work runs there and what it throws comes back to
// the caller; a timer made there fires with nobody else pumping; clients are served
// until they leave, and not after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "app/CPluginUiThread.h"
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

}  // namespace
