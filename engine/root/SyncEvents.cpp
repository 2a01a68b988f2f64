#include "engine/root/SyncEvents.h"

#include "engine/root/CSynth.h"
#include "engine/root/UiWake.h"

namespace {
std::atomic<int> g_liveHandles{0};
// The run of the pump on this thread, if one is in progress: posts made by its
// handlers join it, so that they are delivered in the same run.
thread_local std::deque<SyncEventBase*>* t_pumpRun = nullptr;
UINT_PTR g_pumpTimer = 0;
// The pumping thread's waker; leaked, as the queue is.
CUiWake& PumpWake() {
  static CUiWake* wake = new CUiWake;
  return *wake;
}
bool PumpHasWork(void*) { return CSyncEventQueue::Instance().HasEvents(); }
}  // namespace

template class SyncEvent<CString>;

CSyncHandle::CSyncHandle(CInstSync* owner) : m_owner(owner) { g_liveHandles.fetch_add(1); }

CSyncHandle::~CSyncHandle() { g_liveHandles.fetch_sub(1); }

int CSyncHandle::LiveCount() { return g_liveHandles.load(); }

CSyncHandle* CSyncHandle::AddRef() {
  std::lock_guard<std::mutex> lock(m_mutex);
  ++m_refCount;
  return this;
}

void CSyncHandle::Release() {
  bool last;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    last = --m_refCount == 0;
  }
  if (last) delete this;
}

SyncEventBase::~SyncEventBase() {
  if (m_handle) m_handle->Release();
}

CInstSync::CInstSync(uint16_t typeId, CInstCustom* parent, const float* position, CSynth* engine)
    : CInst(typeId, parent, position, engine), m_handle(new CSyncHandle(this)) {}

CInstSync::~CInstSync() {
  m_handle->Detach();
  m_handle->Release();
  m_handle = nullptr;
}

void CInstSync::PostSyncEvent(SyncEventBase* event) {
  if (!event) return;
  event->m_handle = m_handle->AddRef();
  CSyncEventQueue::Instance().Push(event);
}

CSyncEventQueue& CSyncEventQueue::Instance() {
  // Leaked: workers may still post while the process's statics are destroyed.
  static CSyncEventQueue* queue = new CSyncEventQueue;
  return *queue;
}

void CSyncEventQueue::Push(SyncEventBase* event) {
  if (!event) return;
  if (t_pumpRun) {
    t_pumpRun->push_back(event);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
    m_count.store(m_events.size());
  }
  m_posted.notify_all();
  if (const CUiWake* wake = m_wake.load()) wake->Wake();
}

bool CSyncEventQueue::WaitForEvents(int timeoutMs) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_posted.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_events.empty(); });
}

void CSyncEventQueue::Pump() {
  // A handler that pumps messages itself must not start a second run.
  if (t_pumpRun) return;
  std::deque<SyncEventBase*> run;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    run.swap(m_events);
    m_count.store(0);
  }
  if (run.empty()) return;
  CSingleLock ui(&GetUiSideMutex());
  t_pumpRun = &run;
  while (!run.empty()) {
    SyncEventBase* event = run.front();
    run.pop_front();
    if (CInstSync* owner = event->m_handle ? event->m_handle->GetOwner() : nullptr) owner->OnSyncEvent(event);
    delete event;
  }
  t_pumpRun = nullptr;
}

size_t CSyncEventQueue::GetCount() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_events.size();
}

void CSyncEventQueue::Clear() {
  std::deque<SyncEventBase*> events;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    events.swap(m_events);
    m_count.store(0);
  }
  for (SyncEventBase* event : events) delete event;
}

void SyncEventPumpTimerProc(HWND, UINT, UINT_PTR, DWORD) { CSyncEventQueue::Instance().Pump(); }

void InstallSyncEventPump() {
  if (g_pumpTimer) return;
  g_pumpTimer = SetTimer(nullptr, 0, 10, &SyncEventPumpTimerProc);
  // The pump sleeps while nothing is queued; a push wakes its thread.
  if (!g_pumpTimer) return;
  PumpWake().SetWaker(qm::ThreadWaker());
  CSyncEventQueue::Instance().SetPumpWake(&PumpWake());
  qm::SetTimerNeed(nullptr, g_pumpTimer, &PumpHasWork, nullptr);
}

bool IsSyncEventPumpInstalled() { return g_pumpTimer != 0; }

void RemoveSyncEventPump() {
  if (g_pumpTimer) {
    qm::SetTimerNeed(nullptr, g_pumpTimer, nullptr, nullptr);
    KillTimer(nullptr, g_pumpTimer);
  }
  g_pumpTimer = 0;
  CSyncEventQueue::Instance().SetPumpWake(nullptr);
  PumpWake().Clear();
  CSyncEventQueue::Instance().Clear();
}
