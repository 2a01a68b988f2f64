#include "ruby/CRubyThread.h"

#include <signal.h>
#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "drawing/CBitmapPool.h"
#include "engine/EngineHooks.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyFrame.h"
#include "ruby/script/ScriptClasses.h"
#include "ruby/script/ScriptSound.h"

using qm::ruby::Rb;

namespace {

constexpr uint64_t kNsPerMs = 1000000;
// A deep script (recursion, the parser) needs more than a thread's default stack.
constexpr size_t kThreadStackBytes = 16u << 20;
// The interpreter collects in full at most this often, when it has just gone idle.
constexpr uint32_t kCollectionIntervalMs = 60000;

// Heap order: the smallest sequence number on top.
bool LaterRequest(const CRubyThreadEvent* a, const CRubyThreadEvent* b) { return a->m_sequence > b->m_sequence; }

// The interpreter installs handlers of its own at set-up; the host's are put back
// afterwards. The interpreter keeps SIGVTALRM, by which it wakes its own threads
// from blocking calls (a host has no use for it).
struct SSignalDispositions {
  struct sigaction actions[NSIG];
  bool saved[NSIG] = {};
  void Save() {
    for (int s = 1; s < NSIG; ++s) saved[s] = sigaction(s, nullptr, &actions[s]) == 0;
  }
  void Restore() const {
    for (int s = 1; s < NSIG; ++s) {
      if (!saved[s] || s == SIGKILL || s == SIGSTOP || s == SIGVTALRM) continue;
      sigaction(s, &actions[s], nullptr);
    }
  }
};

// A child's end concerns both: the interpreter learns of it only through its own
// handler (without it `system` and backquotes wait for ever), and the host may reap
// children of its own. Both handlers run, the interpreter's first.
struct sigaction g_interpreterChild, g_hostChild;

// Set while a request runs: only then can a script wait for a child. Between
// requests the thread waits holding the interpreter's lock, so the interpreter cannot
// take a signal in; handed one, it re-arms its wake-up timer, which sends SIGVTALRM
// to the whole process, for as long as it waits, and the host's blocking calls end
// early with EINTR. A script's child that ends between requests is still reaped when
// the script waits for it (the interpreter looks before it sleeps).
std::atomic<bool> g_childrenToInterpreter{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read in a signal handler");

void CallHandler(const struct sigaction& action, int sig, siginfo_t* info, void* context) {
  if (action.sa_flags & SA_SIGINFO) {
    if (action.sa_sigaction) action.sa_sigaction(sig, info, context);
  } else if (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN && action.sa_handler) {
    action.sa_handler(sig);
  }
}

void OnChildEnded(int sig, siginfo_t* info, void* context) {
  const int saved = errno;
  if (g_childrenToInterpreter.load(std::memory_order_relaxed)) CallHandler(g_interpreterChild, sig, info, context);
  CallHandler(g_hostChild, sig, info, context);
  errno = saved;
}

// After the host's dispositions are back: SIGCHLD goes to both handlers. A host that
// ignores SIGCHLD (children reaped by the system) keeps that: the interpreter then
// cannot wait for its children, which is the host's choice.
void ShareChildSignal(const struct sigaction& interpreter) {
  struct sigaction host;
  if (sigaction(SIGCHLD, nullptr, &host) != 0 || host.sa_handler == SIG_IGN) return;
  if (!(interpreter.sa_flags & SA_SIGINFO) &&
      (interpreter.sa_handler == SIG_DFL || interpreter.sa_handler == SIG_IGN))
    return;
  g_interpreterChild = interpreter;
  g_hostChild = host;
  struct sigaction shared {};
  shared.sa_sigaction = OnChildEnded;
  shared.sa_flags = SA_SIGINFO | SA_RESTART | (host.sa_flags & SA_NOCLDSTOP);
  sigfillset(&shared.sa_mask);
  sigaction(SIGCHLD, &shared, nullptr);
}

}  // namespace

CRubyThread& CRubyThread::Instance() {
  // Never destroyed: the interpreter thread lives until the process ends.
  static CRubyThread* instance = new CRubyThread;
  return *instance;
}

CRubyThread::CRubyThread() { qm::detail::AddClockWaiter(this); }

void CRubyThread::OnClockChanged() {
  std::lock_guard<std::mutex> lock(m_state);
  m_cv.notify_all();
}

void CRubyThread::SetFolder(const CString& folder) {
  std::lock_guard<std::mutex> lock(m_state);
  m_libraryFolder = folder;
}

CString CRubyThread::GetFolder() const {
  std::lock_guard<std::mutex> lock(m_state);
  return m_libraryFolder;
}

bool CRubyThread::IsRunning() const { return m_accepting.load(std::memory_order_acquire); }

int CRubyThread::GetStartCount() const { return m_starts.load(std::memory_order_acquire); }

void CRubyThread::Start() {
  std::lock_guard<std::mutex> start(m_startMutex);
  std::unique_lock<std::mutex> lock(m_state);
  if (!m_tried) {
    m_tried = true;
    lock.unlock();
    const qm::ruby::FlatApi* api = qm::ruby::LoadRubyLibrary();
    lock.lock();
    if (!api) return;
    if (*api->ruby_current_vm_ptr) {
      // Another library in the process (a second plug-in of ours) owns the one
      // interpreter a process can have.
      DebugPrintf("Ruby disabled: another library of the process already runs the interpreter\n");
      return;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kThreadStackBytes);
    int failed = pthread_create(&m_thread, &attr, &CRubyThread::ThreadEntry, this);
    pthread_attr_destroy(&attr);
    if (failed) {
      DebugPrintf("Ruby disabled: failed to create the Ruby interpreter thread\n");
      return;
    }
    // Never joined: it lives until the process ends (or ends at once after a failed set-up).
    pthread_detach(m_thread);
    m_haveThread.store(true, std::memory_order_release);
    m_starts.fetch_add(1, std::memory_order_acq_rel);
    const uint64_t deadline = qm::MonotonicNs() + kStartWaitMs * kNsPerMs;
    qm::detail::WaitUntilNs(m_cv, lock, deadline, [&] { return m_setUpDone; });
  }
  if (m_ready.load(std::memory_order_acquire)) m_accepting.store(true, std::memory_order_release);
}

void CRubyThread::Exit() {
  // A script's sound ends with the library: a waiting "SYNC" one lets its request end.
  qm::ruby::CScriptSound::Instance().Stop();
  std::lock_guard<std::mutex> start(m_startMutex);
  std::lock_guard<std::recursive_mutex> post(m_postMutex);
  std::unique_lock<std::mutex> lock(m_state);
  if (!m_accepting.load(std::memory_order_acquire)) return;
  const uint64_t deadline = qm::MonotonicNs() + kExitWaitMs * kNsPerMs;
  const bool idle = qm::detail::WaitUntilNs(m_cv, lock, deadline, [&] { return m_idle; });
  SDeferred events;
  if (idle) {
    events = TakeDeferred();
    // Script events are deleted on the interpreter thread, while it still takes
    // requests.
    lock.unlock();
    FreeEvents(std::move(events));
    lock.lock();
  } else {
    DebugPrintf("Ruby interpreter thread is stuck in a script at exit; it stays parked\n");
    if (m_running) m_running->m_abandoned = true;
  }
  m_accepting.store(false, std::memory_order_release);
  // Queued requests have no poster left: each one's wait has ended.
  std::vector<CRubyThreadEvent*> queued;
  queued.swap(m_queue);
  lock.unlock();
  for (CRubyThreadEvent* request : queued) delete request;
}

void ExitRubyThread() { CRubyThread::Instance().Exit(); }

bool CRubyThread::HasRequestFor(const CInst* owner) const {
  std::lock_guard<std::mutex> lock(m_state);
  if (m_running && m_running->m_owner == owner) return true;
  return std::any_of(m_queue.begin(), m_queue.end(), [&](const CRubyThreadEvent* r) { return r->m_owner == owner; });
}

CBitmapPool& CRubyThread::GetBitmapPool() const {
  CInst* current = GetCurrent();
  CSynth* engine = current ? current->GetEngine() : nullptr;
  return engine ? engine->GetBitmapPool() : GetGlobalBitmapPool();
}

bool CRubyThread::IsInterpreterThread() const {
  if (!m_haveThread.load(std::memory_order_acquire)) return false;
  if (pthread_equal(pthread_self(), m_thread)) return true;
  // A thread that a script started (the time-out of a method call among them) runs
  // while the interpreter thread waits inside a request: its posts run nested too.
  return m_ready.load(std::memory_order_acquire) && Rb().ruby_native_thread_p();
}

int64_t CRubyThread::PostWaitLimitMs() {
  if (GetRunMode() != RUNMODE_AUTHORING) return kRunModeWaitMs;
  const int timeout = GetAppSettings().m_rubyTimeout;
  return timeout > 0 ? -1 : -(int64_t)timeout;
}

CRubyThread::EPosted CRubyThread::PostRequest(CRubyThreadEvent* request) {
  std::unique_ptr<CRubyThreadEvent> owned(request);
  if (!owned) return EPosted::Refused;
  if (IsInterpreterThread()) {
    owned->Run();
    return EPosted::Done;
  }
  if (!m_accepting.load(std::memory_order_acquire) || !GetAppSettings().m_rubyInterpreterOn) return EPosted::Refused;

  std::lock_guard<std::recursive_mutex> post(m_postMutex);
  CInst* owner = owned->m_owner;
  std::unique_lock<std::mutex> lock(m_state);
  if (!m_accepting.load(std::memory_order_acquire)) return EPosted::Refused;
  uint64_t now = qm::MonotonicNs();
  if (!qm::detail::WaitUntilNs(m_cv, lock, now + kBusyWaitMs * kNsPerMs, [&] { return m_idle; })) {
    lock.unlock();
    owned.reset();
    SwitchOwnerOff(owner);
    return EPosted::Busy;
  }
  const int64_t limit = PostWaitLimitMs();
  const uint64_t deadline = limit < 0 ? qm::detail::kNever : qm::MonotonicNs() + (uint64_t)limit * kNsPerMs;
  m_queue.push_back(owned.release());
  std::push_heap(m_queue.begin(), m_queue.end(), LaterRequest);
  m_idle = false;
  m_cv.notify_all();
  if (!qm::detail::WaitUntilNs(m_cv, lock, deadline, [&] { return m_idle; })) {
    // The request may be queued or running: the thread deletes it, and frees what it
    // produced, when it ends.
    request->m_abandoned = true;
    lock.unlock();
    SwitchOwnerOff(owner);
    return EPosted::TimedOut;
  }
  SDeferred events = TakeDeferred();
  lock.unlock();
  delete request;
  HandOver(owner, std::move(events));
  return EPosted::Done;
}

bool CRubyThread::PostCreateGlobalValue(VALUE* slot, uint16_t kind) {
  auto* request = new CRubyThreadEventCreateGlobalValue(nullptr);
  request->m_slot = slot;
  request->m_kind = kind;
  return Post(request);
}

void CRubyThread::AddDeferredTimedEvent(CTimedEventBase* event) {
  std::lock_guard<std::mutex> lock(m_state);
  m_deferred.timed.push_back(event);
}

void CRubyThread::AddDeferredGuiEvent(CTimedEventBase* event) {
  std::lock_guard<std::mutex> lock(m_state);
  m_deferred.gui.push_back(event);
}

void CRubyThread::ClearDeferredEvents(bool all) {
  std::vector<CTimedEventBase*> dropped;
  {
    std::lock_guard<std::mutex> lock(m_state);
    // A value the script set stays on its way; what it scheduled or sent goes.
    std::vector<CTimedEventBase*> timed, gui;
    for (CTimedEventBase* event : m_deferred.timed)
      (all || !dynamic_cast<CTimedEventValue*>(event) ? dropped : timed).push_back(event);
    for (CTimedEventBase* event : m_deferred.gui) (all || event->GetKind() == TEK_TRIGGER ? dropped : gui).push_back(event);
    m_deferred.timed.swap(timed);
    m_deferred.gui.swap(gui);
  }
  // The interpreter thread may release the script values they hold.
  for (CTimedEventBase* event : dropped) DeleteTimedEvent(event, true);
}

CRubyThread::SDeferred CRubyThread::TakeDeferred() { return std::exchange(m_deferred, SDeferred{}); }

void CRubyThread::HandOver(CInst* owner, SDeferred events) {
  if (events.timed.empty() && events.gui.empty()) return;
  CSynth* engine = owner ? owner->GetEngine() : nullptr;
  if (!engine) {
    FreeEvents(std::move(events));
    return;
  }
  for (CTimedEventBase* event : events.timed) engine->ScheduleEvent(event);
  for (CTimedEventBase* event : events.gui) engine->ScheduleGuiEvent(event);
}

namespace {

// Script events hold interpreter values, so they are deleted on the interpreter
// thread, all in one "Delete Event" request; those a refused request never reached
// are deleted where the request is.
class CScriptEventBatch {
 public:
  explicit CScriptEventBatch(std::vector<CTimedEventBase*> events) : m_events(std::move(events)) {}
  CScriptEventBatch(CScriptEventBatch&& other) noexcept : m_events(std::exchange(other.m_events, {})) {}
  CScriptEventBatch(const CScriptEventBatch&) = delete;
  ~CScriptEventBatch() { DeleteAll(); }
  void DeleteAll() {
    for (CTimedEventBase* event : std::exchange(m_events, {})) DeleteTimedEvent(event, true);
  }

 private:
  std::vector<CTimedEventBase*> m_events;
};

}  // namespace

void CRubyThread::FreeEvents(SDeferred events) {
  std::vector<CTimedEventBase*> scripted;
  for (auto* list : {&events.timed, &events.gui})
    for (CTimedEventBase* event : *list) {
      if (event->m_scriptFlag)
        scripted.push_back(event);
      else
        DeleteTimedEvent(event, true);
    }
  if (scripted.empty()) return;
  auto batch = std::make_shared<CScriptEventBatch>(std::move(scripted));
  Instance().Post(new CRubyThreadEventCustom(nullptr, "Delete Event", [batch] { batch->DeleteAll(); }, false));
}

void CRubyThread::SwitchOwnerOff(CInst* owner) {
  if (!owner) return;  // requests without owner are dropped silently
  if (IScriptHost* host = GetScriptHost()) host->SetInterpreterOff(owner, true, true);
}

void* CRubyThread::ThreadEntry(void* self) {
  static_cast<CRubyThread*>(self)->ThreadMain();
  return nullptr;
}

bool CRubyThread::SetUpInterpreter() {
  const qm::ruby::FlatApi& rb = Rb();
  SSignalDispositions host;
  host.Save();
  bool ok = false;
  if (rb.ruby_setup() != 0) {
    DebugPrintf("Ruby disabled: the interpreter could not be set up\n");
  } else {
    // The options set the default load path, the core methods and the encodings
    // (UTF-8 inside and out); gems and the like stay off, and the environment's
    // RUBYOPT is not read. The vector must be writable.
    char arg0[] = "embedded", arg1[] = "--disable=gems,did_you_mean,error_highlight,rubyopt",
         arg2[] = "-EUTF-8:UTF-8", arg3[] = "-e", arg4[] = "";
    char* argv[] = {arg0, arg1, arg2, arg3, arg4, nullptr};
    int status = 0;
    void* node = rb.ruby_options(5, argv);
    if (!rb.ruby_executable_node(node, &status))
      DebugPrintf("Ruby disabled: the interpreter's options failed (%d)\n", status);
    else
      ok = true;
  }
  struct sigaction interpreterChild {};
  sigaction(SIGCHLD, nullptr, &interpreterChild);
  host.Restore();
  if (!ok) return false;
  ShareChildSignal(interpreterChild);
  // Loads the Windows-1252 encoding and its transcoder now: the conversion of script
  // text to the engine's text would otherwise quietly keep UTF-8.
  int state = 0;
  rb.rb_eval_string_protect("\"\\u00e9\".encode(\"Windows-1252\")", &state);
  if (state) {
    rb.rb_set_errinfo(qm::kQnil);
    DebugPrintf("Ruby: the Windows-1252 transcoder could not be loaded\n");
  }
  m_classes[RUBY_CLASS_FRAME] = rb.rb_define_class("Frame", *rb.rb_cObject);
  qm::ruby::RegisterConsole();
  qm::ruby::RegisterScriptClasses();
  // After the drawing classes, as scripts expect them.
  qm::ruby::RegisterValueClasses();
  qm::ruby::RegisterServiceClasses();
  return true;
}

void CRubyThread::ThreadMain() {
  // Below the host's threads, as the interpreter serves the user interface.
  setpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid), 5);
  // The interpreter scans the stack from here for values it must keep.
  volatile VALUE stackStart = 0;
  Rb().ruby_init_stack(&stackStart);
  const bool ok = SetUpInterpreter();
  std::unique_lock<std::mutex> lock(m_state);
  m_ready.store(ok, std::memory_order_release);
  m_setUpDone = true;
  m_idle = ok;
  m_cv.notify_all();
  // A failed set-up leaves nothing to run requests on.
  if (!ok) return;
  m_lastCollection = timeGetTime();
  for (;;) {
    // The thread waits holding the interpreter's lock: no script thread runs between
    // requests.
    m_cv.wait(lock, [&] { return !m_queue.empty(); });
    RunQueue(lock);
  }
}

void CRubyThread::RunQueue(std::unique_lock<std::mutex>& lock) {
  bool abandoned = false;
  while (!m_queue.empty()) {
    std::pop_heap(m_queue.begin(), m_queue.end(), LaterRequest);
    CRubyThreadEvent* request = m_queue.back();
    m_queue.pop_back();
    m_running = request;
    m_current.store(request->m_owner, std::memory_order_release);
    lock.unlock();
    g_childrenToInterpreter.store(true, std::memory_order_relaxed);
    request->Run();
    g_childrenToInterpreter.store(false, std::memory_order_relaxed);
    lock.lock();
    m_current.store(nullptr, std::memory_order_release);
    m_running = nullptr;
    if (request->m_abandoned) {
      abandoned = true;
      lock.unlock();
      delete request;
      lock.lock();
    }
  }
  if (abandoned) {
    // No poster waits for what the abandoned request produced.
    SDeferred events = TakeDeferred();
    lock.unlock();
    FreeEvents(std::move(events));
    lock.lock();
  }
  m_idle = true;
  m_cv.notify_all();
  const uint32_t now = timeGetTime();
  if (now - m_lastCollection > kCollectionIntervalMs) {
    lock.unlock();
    Rb().rb_gc_start();
    lock.lock();
    m_lastCollection = now;
  }
}
