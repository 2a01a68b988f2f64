// The plug-in's own user-interface thread, one per process: it serves the timers
// and messages of its thread and the windows whose host offers no run loop of its
// own, under the UI lock, so that a plug-in in a host without a run loop still has a
// user-interface side. Between turns it sleeps until there is work: input on a
// client's display connection, a timer of the thread that is due and has work, a
// message posted to the thread, work handed in (RunSync, a new client, Stop), or a
// wake of the thread's waker (the engine's requests for the user-interface side).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/timers.h"
#include "platform/types.h"

class IPluginUiClient {
 public:
  virtual ~IPluginUiClient() = default;
  // One turn, on the UI thread, under the UI lock.
  virtual void OnUiTurn() = 0;
  // Where the client's input comes in (its display connection; -1 for none), and
  // whether input came in already and waits unhandled; after a turn, under the UI
  // lock. The thread sleeps only while no client has input waiting.
  virtual int InputFd() { return -1; }
  virtual bool HasQueuedInput() { return false; }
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
  // Turns begun since the process started (a turn: the work that callers wait for, the
  // thread's timers and messages, then every client); for tests.
  uint64_t Turns() const { return m_turns.load(); }

 private:
  CPluginUiThread() = default;
  void Run();
  // Ends the thread's sleep; under m_mutex.
  void WakeLocked();

  mutable std::mutex m_mutex;        // the work queue, the flags and the client list
  std::mutex m_turnMutex;            // held for a turn's client calls
  std::condition_variable m_wake;
  std::vector<std::function<void()>*> m_work;
  std::vector<IPluginUiClient*> m_clients;
  std::thread m_thread;
  std::atomic<DWORD> m_threadId{0};
  std::atomic<uint64_t> m_turns{0};
  std::shared_ptr<qm::CLoopWaker> m_waker;  // the thread's, while it runs
  bool m_stop = false;
  bool m_clientsAdded = false;  // since the last turn took the list
};
