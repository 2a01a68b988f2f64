#include "app/CPluginUiThread.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "base/ErrorBoundary.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"
#include "platform/thread_event.h"
#include "platform/timers.h"

CPluginUiThread& CPluginUiThread::Instance() {
  // Never destroyed: the thread may outlive the library's other statics until the
  // exit handler stops it.
  static CPluginUiThread* instance = new CPluginUiThread;
  return *instance;
}

void CPluginUiThread::Start() {
  static bool exitHandler = [] {
    std::atexit([] { CPluginUiThread::Instance().Stop(); });
    return true;
  }();
  (void)exitHandler;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
  }
  // Once a first job has run there, the thread's id is known to every caller.
  RunSync([] {});
}

void CPluginUiThread::Stop() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable()) return;
    m_stop = true;
    thread = std::move(m_thread);
    WakeLocked();
  }
  m_wake.notify_all();
  // Stopped from its own thread: it cannot join itself, so it ends by itself once the
  // job returns. Safe only because our plug-in libraries are never unloaded (linked
  // -z nodelete): its code is still mapped when it ends.
  if (thread.get_id() == std::this_thread::get_id())
    thread.detach();
  else
    thread.join();
}

bool CPluginUiThread::IsRunning() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_thread.joinable() && !m_stop;
}

void CPluginUiThread::RunSync(const std::function<void()>& fn) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_thread.joinable() || m_stop || m_thread.get_id() == std::this_thread::get_id()) {
    lock.unlock();
    fn();
    return;
  }
  // What the work throws is thrown here, in the caller.
  std::exception_ptr thrown;
  std::function<void()> job = [&] {
    try {
      fn();
    } catch (...) {
      thrown = std::current_exception();
    }
  };
  m_work.push_back(&job);
  WakeLocked();
  m_wake.notify_all();
  m_wake.wait(lock, [&] { return std::find(m_work.begin(), m_work.end(), &job) == m_work.end(); });
  lock.unlock();
  if (thrown) std::rethrow_exception(thrown);
}

void CPluginUiThread::AddClient(IPluginUiClient* client) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (std::find(m_clients.begin(), m_clients.end(), client) == m_clients.end()) m_clients.push_back(client);
  // It is served, and its connection watched, from the next turn on.
  m_clientsAdded = true;
  WakeLocked();
}

void CPluginUiThread::WakeLocked() {
  if (m_waker) m_waker->Wake();
}

void CPluginUiThread::RemoveClient(IPluginUiClient* client) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), client), m_clients.end());
  }
  // A turn that took the client before it left ends first (unless this is that turn).
  if (std::this_thread::get_id() != m_thread.get_id()) std::lock_guard<std::mutex> turn(m_turnMutex);
}

bool CPluginUiThread::HasClient(IPluginUiClient* client) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end();
}

void CPluginUiThread::Run() {
  m_threadId = GetCurrentThreadId();
  qm::CUiLoop loop;
  std::unique_lock<std::mutex> lock(m_mutex);
  m_waker = qm::ThreadWaker();
  std::vector<int> fds;
  while (!m_stop) {
    // A turn counts as it begins: a caller whose work it runs sees it counted.
    ++m_turns;
    // Work first, in order; each caller waits for its own.
    while (!m_work.empty()) {
      std::function<void()>* job = m_work.front();
      lock.unlock();
      (*job)();
      lock.lock();
      m_work.erase(m_work.begin());
      m_wake.notify_all();
    }
    std::vector<IPluginUiClient*> clients = m_clients;
    m_clientsAdded = false;
    lock.unlock();
    bool queued = false;
    fds.clear();
    {
      std::lock_guard<std::mutex> turn(m_turnMutex);
      CSingleLock ui(&GetUiSideMutex());
      // Each step is a host's call of its own: what one timer, message or client
      // throws (a failed check) ends that step, and the thread serves the rest.
      (void)CatchAtBoundary("Plug-in UI thread", [&] { loop.Pump(); });
      for (IPluginUiClient* client : clients)
        if (HasClient(client)) (void)CatchAtBoundary("Plug-in UI thread client", [&] { client->OnUiTurn(); });
      for (IPluginUiClient* client : clients)
        if (HasClient(client))
          (void)CatchAtBoundary("Plug-in UI thread client", [&] {
            fds.push_back(client->InputFd());
            queued = queued || client->HasQueuedInput();
          });
    }
    if (!queued)
      loop.WaitForWork(fds.data(), fds.size(), [this] {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_stop || !m_work.empty() || m_clientsAdded;
      });
    lock.lock();
  }
  m_waker.reset();
  m_threadId = 0;
  // Waiting callers run their work themselves.
  for (std::function<void()>* job : m_work) (*job)();
  m_work.clear();
  m_wake.notify_all();
}
