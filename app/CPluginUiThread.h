// The plug-in's own user-interface thread, one per process: it serves the timers
// and messages of its thread (the engine's sync-event pump is installed there) and
// the windows whose host offers no run loop of its own, every 10 ms under the UI
// lock, so that a plug-in without an open editor, or in a host without a run loop,
// still has a user-interface side.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/types.h"

class IPluginUiClient {
 public:
  virtual ~IPluginUiClient() = default;
  // One turn, on the UI thread, under the UI lock.
  virtual void OnUiTurn() = 0;
};

class CPluginUiThread {
 public:
  static CPluginUiThread& Instance();

  // Starts the thread when it does not run; it stops at the process's exit at the
  // latest.
  void Start();
  void Stop();
  bool IsRunning() const;
  // The thread's id while it runs (its windows belong to it); 0 otherwise.
  DWORD ThreadId() const { return m_threadId.load(); }
  // Runs `fn` on the thread and waits for it, throwing what it threw; inline when
  // the thread does not run.
  void RunSync(const std::function<void()>& fn);
  // Clients are served from the next turn on; after RemoveClient returns, the
  // client is not called any more.
  void AddClient(IPluginUiClient* client);
  void RemoveClient(IPluginUiClient* client);
  bool HasClient(IPluginUiClient* client) const;

 private:
  CPluginUiThread() = default;
  void Run();

  mutable std::mutex m_mutex;        // the work queue, the flags and the client list
  std::mutex m_turnMutex;            // held for a turn's client calls
  std::condition_variable m_wake;
  std::vector<std::function<void()>*> m_work;
  std::vector<IPluginUiClient*> m_clients;
  std::thread m_thread;
  std::atomic<DWORD> m_threadId{0};
  bool m_stop = false;
};
