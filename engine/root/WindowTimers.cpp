#include "engine/root/WindowTimers.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "base/RunMode.h"
#include "engine/root/CSynth.h"
#include "engine/root/UiWake.h"

CEngineWindowLock::CEngineWindowLock(CSynth* engine)
    : m_engine(engine ? &GetGlobalEngineMutex() : nullptr),
      m_window(engine ? &engine->GetWindowState().m_windowMutex : nullptr) {}

namespace {

// The process-wide map from system timer id to record. Timers live on the
// user-interface thread; the mutex only keeps the map sound if another thread asks.
struct CTimerMap {
  std::mutex mutex;
  std::unordered_map<UINT_PTR, CTimerRecord*> records;
};
CTimerMap& TimerMap() {
  static CTimerMap* map = new CTimerMap;  // leaked: timer messages may outlive statics
  return *map;
}

CTimerRecord* FindRecord(UINT_PTR id) {
  CTimerMap& map = TimerMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  auto it = map.records.find(id);
  return it == map.records.end() ? nullptr : it->second;
}

}  // namespace

void IWindowsTimer::StartTimer(CTimerRecord* record, UINT milliseconds, IWindowsTimer* owner) {
  if (!record) return;
  record->m_owner = owner;
  record->m_id = SetTimer(nullptr, 0, milliseconds, &TimerDispatch);
  if (!record->m_id) return;
  CTimerMap& map = TimerMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  map.records[record->m_id] = record;
}

void IWindowsTimer::StopTimer(CTimerRecord* record) {
  if (!record || !record->m_id) return;
  {
    CTimerMap& map = TimerMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    auto it = map.records.find(record->m_id);
    if (it != map.records.end() && it->second == record) map.records.erase(it);
  }
  KillTimer(nullptr, record->m_id);
  record->m_id = 0;
}

void TimerDispatch(HWND, UINT, UINT_PTR id, DWORD) {
  // Dropped, not deferred: components are half-built while a schematic loads.
  if (LoadingInProgressFlag.load()) return;
  CTimerRecord* record = FindRecord(id);
  if (!record) {
    // A message that was queued before its record stopped.
    KillTimer(nullptr, id);
    return;
  }
  CSingleLock ui(&GetUiSideMutex());
  if (record->m_owner) record->m_owner->OnTimer(record);
}

template <int N>
class IWindowsTicker<N>::CentralTicker : public IWindowsTimer {
 public:
  static CentralTicker& Instance() {
    static CentralTicker* ticker = new CentralTicker;  // stopped by ShutdownWindowTimers
    return *ticker;
  }

  void Add(IWindowsTicker* subscriber) {
    bool start;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_subscribers.push_back(subscriber);
      CountSteady();
      start = !m_record;
      if (start) m_record = new CTimerRecord;
    }
    if (start) {
      IWindowsTimer::StartTimer(m_record, N, this);
      // The timer sleeps while no subscriber has work; the starting thread serves it.
      m_wake.SetWaker(qm::ThreadWaker());
      if (m_record->m_id) qm::SetTimerNeed(nullptr, m_record->m_id, &HasWork, this);
    }
  }

  void Recount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    CountSteady();
  }

  void Want() {
    if (!m_wanted.exchange(true)) m_wake.Wake();
  }

  void Remove(IWindowsTicker* subscriber) {
    CTimerRecord* stop = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      std::erase(m_subscribers, subscriber);
      CountSteady();
      if (m_subscribers.empty()) std::swap(stop, m_record);
    }
    if (stop) {
      IWindowsTimer::StopTimer(stop);
      delete stop;
      m_wake.Clear();
    }
  }

  void Shutdown() {
    CTimerRecord* stop = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_subscribers.clear();
      std::swap(stop, m_record);
    }
    if (stop) {
      IWindowsTimer::StopTimer(stop);
      delete stop;
    }
    m_wake.Clear();
  }

  bool Contains(const IWindowsTicker* subscriber) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_subscribers.begin(), m_subscribers.end(), subscriber) != m_subscribers.end();
  }

  UINT_PTR TimerId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_record ? m_record->m_id : 0;
  }

  void OnTimer(CTimerRecord*) override {
    // Wishes from here on are for the next tick.
    m_wanted.store(false);
    std::vector<IWindowsTicker*> subscribers;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      subscribers = m_subscribers;
    }
    for (IWindowsTicker* s : subscribers) {
      // A tick may end another subscription (or its own): only those still
      // subscribed tick.
      if (!Contains(s)) continue;
      // Each plug-in instance's drawing is serialised by its own window mutex.
      const CEngineWindowLock lock(s->m_tickerEngine);
      s->OnTick();
    }
  }

 private:
  // The timer's need: a subscriber that ticks on every period, or a wish.
  static bool HasWork(void* self) {
    auto* ticker = static_cast<CentralTicker*>(self);
    return ticker->m_steady.load() > 0 || ticker->m_wanted.load();
  }
  // Under m_mutex.
  void CountSteady() {
    size_t steady = 0;
    for (const IWindowsTicker* s : m_subscribers)
      if (!s->m_onDemand) ++steady;
    m_steady.store(steady);
  }

  std::mutex m_mutex;
  std::vector<IWindowsTicker*> m_subscribers;  // in subscription order
  CTimerRecord* m_record = nullptr;            // null while nobody subscribes
  std::atomic<size_t> m_steady{0};             // subscribers that tick on every period
  std::atomic<bool> m_wanted{false};           // an on-demand subscriber has work
  CUiWake m_wake;
};

template <int N>
void IWindowsTicker<N>::Register(IWindowsTicker* subscriber, CSynth* engine) {
  if (!subscriber || !engine) return;
  subscriber->m_tickerEngine = engine;
  CentralTicker::Instance().Add(subscriber);
}

template <int N>
void IWindowsTicker<N>::Unregister(IWindowsTicker* subscriber) {
  if (subscriber) CentralTicker::Instance().Remove(subscriber);
}

template <int N>
void IWindowsTicker<N>::WantTick() {
  CentralTicker::Instance().Want();
}

template <int N>
void IWindowsTicker<N>::TickOnDemand() {
  m_onDemand = true;
  CentralTicker::Instance().Recount();
}

template <int N>
bool IWindowsTicker<N>::IsTimerRunning() {
  return CentralTicker::Instance().TimerId() != 0;
}

template <int N>
UINT_PTR IWindowsTicker<N>::GetTimerId() {
  return CentralTicker::Instance().TimerId();
}

template class IWindowsTicker<10>;
template class IWindowsTicker<25>;
template class IWindowsTicker<40>;
template class IWindowsTicker<100>;

void ShutdownWindowTimers() {
  IWindowsTicker<10>::CentralTicker::Instance().Shutdown();
  IWindowsTicker<25>::CentralTicker::Instance().Shutdown();
  IWindowsTicker<40>::CentralTicker::Instance().Shutdown();
  IWindowsTicker<100>::CentralTicker::Instance().Shutdown();
  std::unordered_map<UINT_PTR, CTimerRecord*> records;
  {
    CTimerMap& map = TimerMap();
    std::lock_guard<std::mutex> lock(map.mutex);
    records.swap(map.records);
  }
  for (auto& [id, record] : records) {
    KillTimer(nullptr, id);
    record->m_id = 0;
  }
}
