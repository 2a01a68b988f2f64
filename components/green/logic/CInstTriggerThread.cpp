#include "components/green/logic/CInstTriggerThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "base/ErrorBoundary.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/log.h"

namespace qm::green {

struct CTriggerThreadLink {
  std::recursive_mutex mutex;  // held while a wave runs and while the owner leaves
  CInst* owner = nullptr;
};

namespace {

struct CWorkerCount {
  std::mutex mutex;
  std::condition_variable ended;
  int running = 0;
};

// Leaked on purpose: workers may end after static destructors have run.
CWorkerCount& Workers() {
  static CWorkerCount* count = new CWorkerCount;
  return *count;
}

void RunWave(const std::shared_ptr<CTriggerThreadLink>& link) {
  // One wave at a time, as with timer ticks and other user-interface-side work.
  CSingleLock ui(&GetUiSideMutex());
  std::lock_guard<std::recursive_mutex> lock(link->mutex);
  CInst* owner = link->owner;
  if (!owner || owner->IsEngineClosing()) return;
  if (CConnectorOut* pin = owner->GetOutput(0)) pin->L2R_TriggerId(owner->NextStamp());
}

}  // namespace

bool WaitForTriggerThreads(unsigned timeoutMs) {
  CWorkerCount& workers = Workers();
  std::unique_lock<std::mutex> lock(workers.mutex);
  return workers.ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return workers.running == 0; });
}

int RunningTriggerThreads() {
  CWorkerCount& workers = Workers();
  std::lock_guard<std::mutex> lock(workers.mutex);
  return workers.running;
}

}  // namespace qm::green

using qm::green::CTriggerThreadLink;

CInstTriggerThread::CInstTriggerThread(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), m_link(std::make_shared<CTriggerThreadLink>()) {
  m_link->owner = this;
}

CInstTriggerThread::~CInstTriggerThread() {
  // Waits for a wave of ours that runs on a worker; later workers find no owner.
  std::lock_guard<std::recursive_mutex> lock(m_link->mutex);
  m_link->owner = nullptr;
}

CInst* CInstTriggerThread::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTriggerThread(typeId, parent, position);
}

void CInstTriggerThread::L2R_TriggerId(int, int) {
  auto& workers = qm::green::Workers();
  {
    std::lock_guard<std::mutex> lock(workers.mutex);
    ++workers.running;
  }
  // Detached: the wave runs on its own; the worker count lets the library's exit wait
  // for running waves. Safe only because our plug-in libraries are never unloaded
  // (linked -z nodelete): a wave that outlives the exit still finds its code mapped.
  try {
    std::thread([link = m_link] {
      (void)CatchAtBoundary("Trigger thread", [&] { qm::green::RunWave(link); });
      auto& count = qm::green::Workers();
      std::lock_guard<std::mutex> lock(count.mutex);
      --count.running;
      count.ended.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    {
      std::lock_guard<std::mutex> lock(workers.mutex);
      --workers.running;
    }
    DebugPrintf("Trigger thread: the worker did not start (%s); the trigger is dropped\n", e.what());
  }
}
