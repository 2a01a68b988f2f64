// The one Ruby interpreter of the process and the thread it runs on. Every line of
// Ruby runs on that thread: other threads wrap their Ruby work in a request
// (CRubyThreadEvent), post it and wait; a thread inside an audio block instead posts
// a call that nobody waits for (PostAudioCall). The thread starts once per process
// and never ends: the interpreter cannot start again after a clean-up, and a thread
// cannot be ended safely from outside (it is detached, which is safe only because our
// libraries are never unloaded, -z nodelete). The libraries of ours in a process share
// it (RubyRendezvous.cpp). A library's exit only stops that library's posting; its
// next entry takes it up again.
#pragma once
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/CMidiMessage.h"
#include "engine/ScriptValue.h"
#include "platform/CString.h"
#include "platform/detail/clock_wait.h"
#include "ruby/runtime/CScriptValue.h"

class CBitmapPool;
class CInst;
class CTimedEventBase;
class CRubyThreadEvent;
namespace qm::ruby {
struct SRubyLibrary;
}

// The script classes whose handles the thread keeps, in registration order.
enum ERubyClass : int {
  RUBY_CLASS_RUBYEDIT, RUBY_CLASS_VIEW, RUBY_CLASS_BITMAP, RUBY_CLASS_LINEFORMAT, RUBY_CLASS_PEN,
  RUBY_CLASS_BRUSH, RUBY_CLASS_HATCHBRUSH, RUBY_CLASS_LINEARGRADIENTBRUSH, RUBY_CLASS_PATHGRADIENTBRUSH,
  RUBY_CLASS_TEXTUREBRUSH, RUBY_CLASS_STRINGFORMAT, RUBY_CLASS_FONT, RUBY_CLASS_COLOR, RUBY_CLASS_MIDI,
  RUBY_CLASS_PLAYBACKINFO, RUBY_CLASS_FRAME, RUBY_CLASS_RUBYEDITCONNECTOR, RUBY_CLASS_TRANSFORM, RUBY_CLASS_REGISTRY,
  RUBY_CLASS_DROPLISTITEMS,
  RUBY_CLASS_COUNT
};

// A call that a thread inside an audio block hands to the interpreter without
// waiting (host MIDI and values reaching a script, script events to delete). It is
// copied into a slot of a ring made before audio starts, so posting takes nothing
// from the allocator (a value's text beyond the string's own room aside) and waits
// for nothing; the interpreter thread runs `run` with it later, in posting order.
struct SRubyAudioCall {
  void (*run)(SRubyAudioCall& call) = nullptr;
  std::shared_ptr<void> target;  // what the call works on, kept alive until it ran
  void* pointer = nullptr;       // a further object of the call's own
  int32_t index = 0;
  int32_t key = 0;
  qm::ruby::CScriptValue value;  // any kind but Midi, which goes in `midi`
  CMidiMessage midi;             // at most CMidiMessage::kInlineBytes long
  double time = 0;
  int64_t stamp = -1;  // the posting number of the event that brought the value, -1 for none
  const qm::ruby::SRubyLibrary* library = nullptr;  // the poster's library (set by PostAudioCall)
};

class CRubyThread : private qm::detail::IClockWaiter {
 public:
  // Waits, in milliseconds of the installed clock.
  static constexpr uint32_t kBusyWaitMs = 10;      // a poster never queues behind a busy thread
  static constexpr uint32_t kStartWaitMs = 20000;  // the start waits for the interpreter's set-up
  static constexpr uint32_t kExitWaitMs = 10000;   // the exit waits for a running request
  static constexpr uint32_t kProcessExitWaitMs = 2000;  // the process's end waits for the running work
  // How long a plug-in or program poster waits before it gives the request up (the
  // authoring default), so that a script that never returns cannot hang its host.
  static constexpr uint32_t kRunModeWaitMs = 8000;

  // What became of a posted request.
  enum class EPosted {
    Done,      // it ran to its end; the poster deleted it
    Refused,   // deleted unrun: no interpreter, not taking requests or switched off by the settings
    Busy,      // deleted unrun: another request still held the thread
    TimedOut,  // queued or running when the wait ended; the thread deletes it when it ends
    Failed,    // what it ran threw (a failed check): logged, only the request ended
    Queued,    // behind other work: it runs in its turn with nobody waiting (PostOrQueue)
  };

  // The process's one instance, shared by the libraries of ours of one build in the
  // process (RubyRendezvous.cpp); never destroyed.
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
  // The process ends (its exit handlers run): the thread finishes the request or
  // call it runs, waiting up to kProcessExitWaitMs, and takes no more; posts are
  // refused from then on. The statics that requests and calls work with go after.
  void StopForProcessExit();
  // Taking requests with a working interpreter.
  bool IsRunning() const;
  // Waits until every audio call posted so far has run (at most kExitWaitMs, then one
  // log line): an engine that goes calls it first, so that no call of its components
  // runs, or hands its events over, while the engine is taken apart.
  void WaitForAudioCallsPosted();
  // How many interpreter threads this process started: 1 at most.
  int GetStartCount() const;

  // Takes ownership of the request, runs it on the interpreter thread and waits;
  // true when it ran to its end. A post from the interpreter thread itself, or from
  // a Ruby thread of the interpreter, runs at once, nested.
  bool Post(CRubyThreadEvent* request) { return PostRequest(request) == EPosted::Done; }
  EPosted PostRequest(CRubyThreadEvent* request);
  // Posts the request as PostRequest does while the thread has nothing else to do;
  // while it works for other posters, queues it to run in its turn, with nobody
  // waiting (the thread hands what it produced to the owner's engine), and returns at
  // once: a library that starts while another's script runs is not held for it.
  EPosted PostOrQueue(CRubyThreadEvent* request);
  // How long a poster waits for its request in milliseconds, -1 without limit:
  // kRunModeWaitMs in a plug-in or program; in the authoring run mode without limit
  // when "Ruby timeout" is above 0, else its absolute value.
  static int64_t PostWaitLimitMs();
  // Posts a "CreateGlobalValue" request without owner for the slot.
  bool PostCreateGlobalValue(VALUE* slot, uint16_t kind);

  // Slots of the audio threads' ring.
  static constexpr size_t kAudioCallSlots = 1024;
  // Any thread, without allocating or waiting: queues the call for the interpreter
  // thread, which runs it between requests. False when the thread takes no requests,
  // the interpreter is switched off by the settings, the ring is full (the call is
  // counted as dropped and the interpreter thread reports the loss once) or a MIDI
  // message is too long for a slot.
  bool PostAudioCall(const SRubyAudioCall& call);
  // Calls that could not be queued since the process started.
  uint64_t GetDroppedAudioCalls() const { return m_audioDropped.load(std::memory_order_relaxed); }
  // Interpreter thread, outside requests: runs body as the owner's work (the
  // current component is the owner) and hands what it deferred to the owner's engine.
  void RunForOwner(CInst* owner, const std::function<void()>& body);

  // On the interpreter thread, while a request runs: events the engine takes once
  // the request has ended, audio-time events first, each list in its own order.
  void AddDeferredTimedEvent(CTimedEventBase* event);
  void AddDeferredGuiEvent(CTimedEventBase* event);
  // On the interpreter thread: deletes the events deferred so far, except the value
  // events of the audio-time list and the user-interface events of kinds other than
  // 1; with all, every one of them.
  void ClearDeferredEvents(bool all);

  // Frees events that a request produced and nobody took (a script event on the
  // interpreter thread).
  static void FreeProducedEvents(std::vector<CTimedEventBase*> timed, std::vector<CTimedEventBase*> gui);

  // A request of the owner is queued or running.
  bool HasRequestFor(const CInst* owner) const;
  // The owner of the running request; null between requests.
  CInst* GetCurrent() const { return m_current.load(std::memory_order_acquire); }
  // The library whose request or audio call runs (its scripts act for its
  // components); null between them.
  const qm::ruby::SRubyLibrary* GetCurrentLibrary() const { return m_currentLibrary.load(std::memory_order_acquire); }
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
  // The thread object of the process: the one another library of this build
  // published, else a new one, published when no other library did.
  static CRubyThread* JoinProcessThread();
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
  // Queues the request with nobody waiting for it; under m_state.
  void QueueLocked(CRubyThreadEvent* request);
  // A request that its poster gave up on is queued or running; under m_state.
  bool HasAbandonedWork() const;
  // A request of the library is queued or running; under m_state.
  bool HasWorkOf(const qm::ruby::SRubyLibrary* library) const;

  std::mutex m_startMutex;                 // serialises Start and Exit
  // Held while a poster waits for its turn and queues its request, not while it
  // waits for the script; never by the thread.
  std::recursive_mutex m_postMutex;
  mutable std::mutex m_state;              // guards everything below that is not atomic
  std::condition_variable m_cv;
  std::vector<CRubyThreadEvent*> m_queue;  // min-heap on the sequence number
  CRubyThreadEvent* m_running = nullptr;
  SDeferred m_deferred;
  bool m_idle = false;       // the queue is done and the thread waits for work
  bool m_inQueue = false;    // the thread runs requests or audio calls
  std::atomic<bool> m_processEnds{false};  // StopForProcessExit was called
  bool m_setUpDone = false;  // the set-up has ended, well or not
  bool m_tried = false;      // a start was attempted (the library is loaded or missing)
  std::atomic<bool> m_ready{false};      // a working interpreter
  std::atomic<CInst*> m_current{nullptr};
  std::atomic<const qm::ruby::SRubyLibrary*> m_currentLibrary{nullptr};
  std::atomic<int> m_starts{0};
  pthread_t m_thread{};
  std::atomic<bool> m_haveThread{false};
  uint32_t m_lastCollection = 0;
  VALUE m_classes[RUBY_CLASS_COUNT] = {};

  // The audio threads' ring (bounded, many posters, the interpreter thread takes):
  // a slot is free for the poster at position p when its sequence is p, holds a call
  // when it is p + 1.
  struct SAudioSlot {
    std::atomic<size_t> sequence{0};
    SRubyAudioCall call;
  };
  bool TakeAudioCall(SRubyAudioCall& call);
  // Runs the oldest audio call, if any, with the state lock let go meanwhile.
  bool RunAudioCall(std::unique_lock<std::mutex>& lock);
  std::unique_ptr<SAudioSlot[]> m_audioSlots;
  std::atomic<size_t> m_audioPostAt{0};
  size_t m_audioTakeAt = 0;  // interpreter thread
  std::atomic<size_t> m_audioFinished{0};  // calls taken and run to their end
  std::atomic<uint64_t> m_audioDropped{0};
  uint64_t m_audioDroppedReported = 0;  // interpreter thread
  // Counts the thread's reasons to wake: requests and audio calls.
  sem_t m_wake;
};

// The library's exit: stops the thread taking requests (CRubyThread::Exit).
void ExitRubyThread();
