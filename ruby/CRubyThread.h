// The one Ruby interpreter of the process and the thread it runs on. Every line of
// Ruby runs on that thread: other threads wrap their Ruby work in a request
// (CRubyThreadEvent), post it and wait. The thread starts once per process and never
// ends: the interpreter cannot start again after a clean-up, and a thread cannot be
// ended safely from outside. The library's exit only stops it taking requests; the
// next entry takes it up again with its own folder.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/ScriptValue.h"
#include "platform/CString.h"
#include "platform/detail/clock_wait.h"

class CBitmapPool;
class CInst;
class CTimedEventBase;
class CRubyThreadEvent;

// The script classes whose handles the thread keeps, in registration order.
enum ERubyClass : int {
  RUBY_CLASS_RUBYEDIT, RUBY_CLASS_VIEW, RUBY_CLASS_BITMAP, RUBY_CLASS_LINEFORMAT, RUBY_CLASS_PEN,
  RUBY_CLASS_BRUSH, RUBY_CLASS_HATCHBRUSH, RUBY_CLASS_LINEARGRADIENTBRUSH, RUBY_CLASS_PATHGRADIENTBRUSH,
  RUBY_CLASS_TEXTUREBRUSH, RUBY_CLASS_STRINGFORMAT, RUBY_CLASS_FONT, RUBY_CLASS_COLOR, RUBY_CLASS_MIDI,
  RUBY_CLASS_PLAYBACKINFO, RUBY_CLASS_FRAME, RUBY_CLASS_RUBYEDITCONNECTOR, RUBY_CLASS_TRANSFORM, RUBY_CLASS_REGISTRY,
  RUBY_CLASS_DROPLISTITEMS,
  RUBY_CLASS_COUNT
};

class CRubyThread : private qm::detail::IClockWaiter {
 public:
  // Waits, in milliseconds of the installed clock.
  static constexpr uint32_t kBusyWaitMs = 10;      // a poster never queues behind a busy thread
  static constexpr uint32_t kStartWaitMs = 20000;  // the start waits for the interpreter's set-up
  static constexpr uint32_t kExitWaitMs = 10000;   // the exit waits for a running request
  // How long a plug-in or program poster waits before it gives the request up (the
  // authoring default), so that a script that never returns cannot hang its host.
  static constexpr uint32_t kRunModeWaitMs = 8000;

  // What became of a posted request.
  enum class EPosted {
    Done,      // it ran to its end; the poster deleted it
    Refused,   // deleted unrun: no interpreter, not taking requests or switched off by the settings
    Busy,      // deleted unrun: another request still held the thread
    TimedOut,  // queued or running when the wait ended; the thread deletes it when it ends
  };

  // The process's one instance; never destroyed.
  static CRubyThread& Instance();

  // The folder the start-up script reads (the library's temporary folder).
  void SetFolder(const CString& folder);
  CString GetFolder() const;
  // Loads the library and starts the thread on the first call, waiting for the
  // interpreter's set-up; later calls take requests again after an exit. Without the
  // library or after a failed set-up: nothing (one log line, once).
  void Start();
  // Stops taking requests; waits up to kExitWaitMs for a running request, then
  // deletes queued requests and deferred events. A thread stuck in a script stays
  // parked (one log line); requests fail their busy wait until it comes back.
  void Exit();
  // Taking requests with a working interpreter.
  bool IsRunning() const;
  // How many interpreter threads this process started: 1 at most.
  int GetStartCount() const;

  // Takes ownership of the request, runs it on the interpreter thread and waits;
  // true when it ran to its end. A post from the interpreter thread itself, or from
  // a Ruby thread of the interpreter, runs at once, nested.
  bool Post(CRubyThreadEvent* request) { return PostRequest(request) == EPosted::Done; }
  EPosted PostRequest(CRubyThreadEvent* request);
  // How long a poster waits for its request in milliseconds, -1 without limit:
  // kRunModeWaitMs in a plug-in or program; in the authoring run mode without limit
  // when "Ruby timeout" is above 0, else its absolute value.
  static int64_t PostWaitLimitMs();
  // Posts a "CreateGlobalValue" request without owner for the slot.
  bool PostCreateGlobalValue(VALUE* slot, uint16_t kind);

  // On the interpreter thread, while a request runs: events the engine takes once
  // the request has ended, audio-time events first, each list in its own order.
  void AddDeferredTimedEvent(CTimedEventBase* event);
  void AddDeferredGuiEvent(CTimedEventBase* event);
  // On the interpreter thread: deletes the events deferred so far, except the value
  // events of the audio-time list and the user-interface events of kinds other than
  // 1; with all, every one of them.
  void ClearDeferredEvents(bool all);

  // A request of the owner is queued or running.
  bool HasRequestFor(const CInst* owner) const;
  // The owner of the running request; null between requests.
  CInst* GetCurrent() const { return m_current.load(std::memory_order_acquire); }
  // Where script bitmaps are stored and restored: the pool of the running request's
  // engine, else the process's.
  CBitmapPool& GetBitmapPool() const;
  // The calling thread is the interpreter thread or one of the interpreter's threads.
  bool IsInterpreterThread() const;
  // The class handles (interpreter thread); 0 until registered.
  VALUE GetClass(ERubyClass which) const { return m_classes[which]; }
  void SetClass(ERubyClass which, VALUE klass) { m_classes[which] = klass; }

 private:
  struct SDeferred {
    std::vector<CTimedEventBase*> timed;
    std::vector<CTimedEventBase*> gui;
  };

  CRubyThread();
  ~CRubyThread() = delete;
  void OnClockChanged() override;
  static void* ThreadEntry(void* self);
  void ThreadMain();
  bool SetUpInterpreter();
  void RunQueue(std::unique_lock<std::mutex>& lock);
  SDeferred TakeDeferred();
  // Hands the events to the owner's engine, or frees them when there is none.
  void HandOver(CInst* owner, SDeferred events);
  static void FreeEvents(SDeferred events);
  static void SwitchOwnerOff(CInst* owner);

  std::mutex m_startMutex;                 // serialises Start and Exit
  std::recursive_mutex m_postMutex;        // held for the whole of a post; never by the thread
  mutable std::mutex m_state;              // guards everything below that is not atomic
  std::condition_variable m_cv;
  std::vector<CRubyThreadEvent*> m_queue;  // min-heap on the sequence number
  CRubyThreadEvent* m_running = nullptr;
  SDeferred m_deferred;
  CString m_libraryFolder;
  bool m_idle = false;       // the queue is done and the thread waits for work
  bool m_setUpDone = false;  // the set-up has ended, well or not
  bool m_tried = false;      // a start was attempted (the library is loaded or missing)
  std::atomic<bool> m_ready{false};      // a working interpreter
  std::atomic<bool> m_accepting{false};  // taking requests
  std::atomic<CInst*> m_current{nullptr};
  std::atomic<int> m_starts{0};
  pthread_t m_thread{};
  std::atomic<bool> m_haveThread{false};
  uint32_t m_lastCollection = 0;
  VALUE m_classes[RUBY_CLASS_COUNT] = {};
};

// The library's exit: stops the thread taking requests (CRubyThread::Exit).
void ExitRubyThread();
