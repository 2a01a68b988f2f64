// Sync events: how worker threads (devices, network, serial ports, video, files)
// hand results to their component on the user-interface thread. A worker posts an
// event through its component; a 10 ms thread timer on the thread that loaded the
// library delivers it to the component's OnSyncEvent if the component still exists.
// A reference-counted handle shared by the component and its pending events tells
// the pump whether the component is gone.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

#include "engine/CInst.h"
#include "platform/CString.h"
#include "platform/timers.h"

class CInstSync;

class CSyncHandle {
 public:
  explicit CSyncHandle(CInstSync* owner);
  CSyncHandle(const CSyncHandle&) = delete;
  CSyncHandle& operator=(const CSyncHandle&) = delete;

  CSyncHandle* AddRef();
  // The last release frees the handle.
  void Release();
  void Detach() { m_owner.store(nullptr, std::memory_order_release); }
  CInstSync* GetOwner() const { return m_owner.load(std::memory_order_acquire); }

  // Handles alive in the process (for leak checks).
  static int LiveCount();

 private:
  ~CSyncHandle();
  std::atomic<CInstSync*> m_owner;
  int32_t m_refCount = 1;  // the component's reference, plus one per pending event
  std::mutex m_mutex;      // guards the count
};

class SyncEventBase {
 public:
  // Creators pass their kind and a null handle; posting sets the handle.
  SyncEventBase(int kind, CSyncHandle* handle) : m_kind(kind), m_handle(handle) {}
  /* 0 */ virtual ~SyncEventBase();
  SyncEventBase(const SyncEventBase&) = delete;
  SyncEventBase& operator=(const SyncEventBase&) = delete;

  int m_kind;                // chosen by the posting component to tell its events apart
  CSyncHandle* m_handle;     // null until posted
};

// An event with a payload; the engine defines the text instance, components their own.
template <class T>
class SyncEvent : public SyncEventBase {
 public:
  SyncEvent(const T& payload, int kind, CSyncHandle* handle = nullptr) : SyncEventBase(kind, handle), m_payload(payload) {}
  T m_payload;
};

extern template class SyncEvent<CString>;

// The component base of every component whose workers post sync events.
class CInstSync : public CInst {
 public:
  CInstSync(uint16_t typeId, CInstCustom* parent, const float* position, CSynth* engine = nullptr);
  ~CInstSync() override;

  // Any thread: queues the event for this component; the queue owns it from now on.
  void PostSyncEvent(SyncEventBase* event);
  // On the user-interface thread, for each delivered event.
  /* 176 */ virtual void OnSyncEvent(SyncEventBase* event) {}

  CSyncHandle* m_handle;
};

// The process-wide queue, in posting order.
class CUiWake;

class CSyncEventQueue {
 public:
  static CSyncEventQueue& Instance();

  void Push(SyncEventBase* event);
  // Delivers every queued event in posting order, and those that its handlers post on
  // this thread meanwhile; events that workers post meanwhile wait for the next run.
  // Handlers run without the queue's mutex, so workers never wait for them.
  void Pump();
  size_t GetCount() const;
  // Without the mutex: whether events wait (the pump timer's need).
  bool HasEvents() const { return m_count.load() > 0; }
  // Pushes from now on wake the thread that pumps (when it sleeps).
  void SetPumpWake(const CUiWake* wake) { m_wake.store(wake); }
  // Deletes every queued event without delivering it.
  void Clear();
  // Waits until an event is queued or the time is up; whether one is queued. For
  // drivers without the timer (tests) that wait on workers without sleeping.
  bool WaitForEvents(int timeoutMs);

 private:
  CSyncEventQueue() = default;
  mutable std::mutex m_mutex;
  std::condition_variable m_posted;
  std::deque<SyncEventBase*> m_events;
  std::atomic<size_t> m_count{0};  // m_events.size(), kept under the mutex
  std::atomic<const CUiWake*> m_wake{nullptr};
};

// The 10 ms thread timer procedure that runs the pump.
void SyncEventPumpTimerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
// Set by the library entry on the loading thread, removed at unload (the timer is
// killed and the queued events are freed).
void InstallSyncEventPump();
void RemoveSyncEventPump();
bool IsSyncEventPumpInstalled();
