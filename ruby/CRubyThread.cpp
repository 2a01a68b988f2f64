#include "ruby/CRubyThread.h"

#include <signal.h>
#include <cerrno>
#include <cstring>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <utility>

#include "base/AppSettings.h"
#include "base/ErrorBoundary.h"
#include "base/RunMode.h"
#include "drawing/CBitmapPool.h"
#include "engine/EngineHooks.h"
#include "engine/CInst.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEventPool.h"
#include "engine/root/TimedEvents.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "ruby/CRubyThreadEvent.h"
#include "ruby/RubyRendezvous.h"
#include "ruby/runtime/RubyApi.h"
#include "ruby/runtime/RubyFrame.h"
#include "ruby/script/ScriptClasses.h"
#include "ruby/script/ScriptMethods.h"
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

// What is this library's own, while the thread and its state may be another
// library's (see RubyRendezvous.cpp).
std::atomic<bool> g_accepting{false};  // this library takes requests
std::mutex g_folderMutex;
CString g_libraryFolder;               // guarded by g_folderMutex
bool g_definedHere = false;            // this library's set-up defined the script classes
// This library took the classes in (set on the interpreter thread), or queued the
// request that takes them in (under the start mutex).
std::atomic<bool> g_adopted{false};
bool g_adoptionQueued = false;
bool g_exitHandlerSet = false;         // under the start mutex

void StopAtProcessExit() { CRubyThread::Instance().StopForProcessExit(); }

}  // namespace

CRubyThread& CRubyThread::Instance() {
  // Never destroyed: the interpreter thread lives until the process ends.
  static CRubyThread* instance = JoinProcessThread();
  return *instance;
}

CRubyThread* CRubyThread::JoinProcessThread() {
  using namespace qm::ruby;
  if (SRubyRendezvous* found = FindRendezvous(); found && IsOwnBuild(*found))
    return static_cast<CRubyThread*>(found->thread);
  auto* own = new CRubyThread;
  static SRubyRendezvous table{};
  std::memcpy(table.magic, "QMRUBYRV", 8);
  table.version = kRendezvousVersion;
  table.size = sizeof table;
  std::strncpy(table.build, BuildIdentity(), sizeof table.build - 1);
  table.thread = own;
  SRubyRendezvous* joined = JoinRendezvous(&table);
  // Another library of this build published first: its thread serves this one too
  // (this library's object stays unused).
  if (joined && joined != &table && IsOwnBuild(*joined)) return static_cast<CRubyThread*>(joined->thread);
  return own;
}

CRubyThread::CRubyThread() : m_audioSlots(new SAudioSlot[kAudioCallSlots]) {
  static_assert((kAudioCallSlots & (kAudioCallSlots - 1)) == 0, "positions wrap by mask");
  for (size_t i = 0; i < kAudioCallSlots; ++i) m_audioSlots[i].sequence.store(i, std::memory_order_relaxed);
  sem_init(&m_wake, 0, 0);
  qm::detail::AddClockWaiter(this);
}

void CRubyThread::OnClockChanged() {
  std::lock_guard<std::mutex> lock(m_state);
  m_cv.notify_all();
}

void CRubyThread::SetFolder(const CString& folder) {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  g_libraryFolder = folder;
}

CString CRubyThread::GetFolder() const {
  std::lock_guard<std::mutex> lock(g_folderMutex);
  return g_libraryFolder;
}

bool CRubyThread::IsRunning() const { return g_accepting.load(std::memory_order_acquire); }

int CRubyThread::GetStartCount() const { return m_starts.load(std::memory_order_acquire); }

void CRubyThread::Start() {
  // Each library resolves the interpreter's functions for its own code.
  const qm::ruby::FlatApi* api = qm::ruby::LoadRubyLibrary();
  std::lock_guard<std::mutex> start(m_startMutex);
  if (!g_exitHandlerSet) {
    // The thread stops before this library's statics go at the process's end: the
    // event pool is made first, so that it goes after the handler has run (exit
    // handlers run in the reverse order of their making).
    g_exitHandlerSet = true;
    (void)qm::engine::CTimedEventPool::FreeCount();
    std::atexit(&StopAtProcessExit);
  }
  std::unique_lock<std::mutex> lock(m_state);
  if (!m_tried) {
    m_tried = true;
    if (!api) return;
    if (*api->ruby_current_vm_ptr) {
      // Another library in the process (of another build than ours, or not ours)
      // owns the one interpreter a process can have.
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
  if (!api || !m_ready.load(std::memory_order_acquire)) return;
  lock.unlock();
  g_accepting.store(true, std::memory_order_release);
  if (g_definedHere || g_adopted.load(std::memory_order_acquire) || g_adoptionQueued) return;
  // The thread is another library's: this library takes the classes in before any
  // request of its own runs (requests run in the order they were made). While another
  // library's script holds the thread, the classes are taken in their turn, and this
  // library's requests queue behind them.
  const uint64_t asked = qm::MonotonicNs();
  const auto adopt = [asked] {
    qm::ruby::AdoptScriptClasses();
    g_adopted.store(true, std::memory_order_release);
    const uint64_t lateMs = (qm::MonotonicNs() - asked) / kNsPerMs;
    if (lateMs >= kBusyWaitMs)
      DebugPrintf("Ruby: the shared interpreter took this library's classes %llu ms late\n",
                  (unsigned long long)lateMs);
  };
  EPosted posted = PostOrQueue(new CRubyThreadEventCustom(nullptr, "AdoptClasses", adopt, false));
  // Work that another poster gave up on held the thread: the classes wait for it.
  if (posted == EPosted::Busy) {
    std::lock_guard<std::mutex> queue(m_state);
    QueueLocked(new CRubyThreadEventCustom(nullptr, "AdoptClasses", adopt, false));
    posted = EPosted::Queued;
  }
  if (posted == EPosted::Queued || posted == EPosted::TimedOut) {
    g_adoptionQueued = true;
    DebugPrintf("Ruby: the shared interpreter is busy; it takes this library's classes in their turn\n");
  } else if (posted != EPosted::Done) {
    DebugPrintf("Ruby: the shared interpreter did not take this library's classes; its next start tries again\n");
  }
}

void CRubyThread::Exit() {
  // A script's sound ends with the library: a waiting "SYNC" one lets its request end.
  qm::ruby::CScriptSound::Instance().Stop();
  std::lock_guard<std::mutex> start(m_startMutex);
  const qm::ruby::SRubyLibrary* own = qm::ruby::OwnRubyLibrary();
  std::unique_lock<std::mutex> lock(m_state);
  if (!g_accepting.load(std::memory_order_acquire)) return;
  // No poster of this library is left (the host has released its instances); what it
  // queued without a poster goes, and the others' posts go on meanwhile (the post
  // mutex is not taken).
  std::vector<CRubyThreadEvent*> queued;
  const auto mine = [&](const CRubyThreadEvent* r) { return r->m_library == own; };
  std::copy_if(m_queue.begin(), m_queue.end(), std::back_inserter(queued), mine);
  m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), mine), m_queue.end());
  std::make_heap(m_queue.begin(), m_queue.end(), LaterRequest);
  if (!queued.empty()) {
    lock.unlock();
    for (CRubyThreadEvent* request : queued) delete request;
    queued.clear();
    lock.lock();
  }
  // Its running request may still end.
  const uint64_t deadline = qm::MonotonicNs() + kExitWaitMs * kNsPerMs;
  const bool ended = qm::detail::WaitUntilNs(m_cv, lock, deadline, [&] { return !HasWorkOf(own); });
  SDeferred events;
  if (ended && m_idle) {
    events = TakeDeferred();
    // Script events are deleted on the interpreter thread, while it still takes
    // requests.
    lock.unlock();
    FreeEvents(std::move(events));
    lock.lock();
  } else if (!ended) {
    DebugPrintf("Ruby interpreter thread is stuck in a script at exit; it stays parked\n");
    if (m_running && m_running->m_library == own) m_running->m_abandoned = true;
  }
  g_accepting.store(false, std::memory_order_release);
  // Queued meanwhile by this library: no poster is left for them either.
  std::copy_if(m_queue.begin(), m_queue.end(), std::back_inserter(queued), mine);
  m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(), mine), m_queue.end());
  std::make_heap(m_queue.begin(), m_queue.end(), LaterRequest);
  // A queued adoption that went is queued again at the next start.
  if (!g_adopted.load(std::memory_order_acquire)) g_adoptionQueued = false;
  lock.unlock();
  for (CRubyThreadEvent* request : queued) delete request;
}

void ExitRubyThread() { CRubyThread::Instance().Exit(); }

void CRubyThread::StopForProcessExit() {
  std::unique_lock<std::mutex> lock(m_state);
  if (m_processEnds.exchange(true) || IsInterpreterThread()) return;
  const uint64_t deadline = qm::MonotonicNs() + kProcessExitWaitMs * kNsPerMs;
  if (!qm::detail::WaitUntilNs(m_cv, lock, deadline, [&] { return !m_inQueue; }))
    DebugPrintf("Ruby interpreter thread is still in a script at the process's end\n");
}

bool CRubyThread::HasAbandonedWork() const {
  if (m_running && m_running->m_abandoned) return true;
  return std::any_of(m_queue.begin(), m_queue.end(), [](const CRubyThreadEvent* r) { return r->m_abandoned; });
}

bool CRubyThread::HasWorkOf(const qm::ruby::SRubyLibrary* library) const {
  if (m_running && m_running->m_library == library) return true;
  return std::any_of(m_queue.begin(), m_queue.end(), [&](const CRubyThreadEvent* r) { return r->m_library == library; });
}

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
  const qm::ruby::FlatApi* api = qm::ruby::GetRubyApi();
  return api && m_ready.load(std::memory_order_acquire) && api->ruby_native_thread_p();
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
    const qm::ruby::SRubyLibrary* outer = m_currentLibrary.exchange(owned->m_library, std::memory_order_acq_rel);
    const bool ran = CatchAtBoundary("Ruby request", [&] { owned->Run(); });
    m_currentLibrary.store(outer, std::memory_order_release);
    return ran ? EPosted::Done : EPosted::Failed;
  }
  if (!g_accepting.load(std::memory_order_acquire) || !GetAppSettings().m_rubyInterpreterOn ||
      m_processEnds.load(std::memory_order_acquire))
    return EPosted::Refused;

  std::unique_lock<std::recursive_mutex> post(m_postMutex);
  CInst* owner = owned->m_owner;
  std::unique_lock<std::mutex> lock(m_state);
  if (!g_accepting.load(std::memory_order_acquire) || m_processEnds.load(std::memory_order_acquire))
    return EPosted::Refused;
  // Calls from the audio threads run between requests and never count as busy, nor
  // do the requests of other posters, which run before this one in their turn: only
  // a request that another poster gave up on does.
  uint64_t now = qm::MonotonicNs();
  if (!qm::detail::WaitUntilNs(m_cv, lock, now + kBusyWaitMs * kNsPerMs, [&] { return !HasAbandonedWork(); })) {
    lock.unlock();
    post.unlock();
    owned.reset();
    SwitchOwnerOff(owner);
    return EPosted::Busy;
  }
  const int64_t limit = PostWaitLimitMs();
  const uint64_t deadline = limit < 0 ? qm::detail::kNever : qm::MonotonicNs() + (uint64_t)limit * kNsPerMs;
  request->m_audioMark = m_audioPostAt.load(std::memory_order_acquire);
  m_queue.push_back(owned.release());
  std::push_heap(m_queue.begin(), m_queue.end(), LaterRequest);
  m_idle = false;
  m_cv.notify_all();
  sem_post(&m_wake);
  // The next poster takes its turn while this one waits for its script.
  post.unlock();
  if (!qm::detail::WaitUntilNs(m_cv, lock, deadline, [&] { return request->m_finished; })) {
    // The request may be queued or running: the thread deletes it, and frees what it
    // produced, when it ends.
    request->m_abandoned = true;
    lock.unlock();
    SwitchOwnerOff(owner);
    return EPosted::TimedOut;
  }
  SDeferred events{std::move(request->m_producedTimed), std::move(request->m_producedGui)};
  const bool failed = request->m_failed;
  lock.unlock();
  delete request;
  HandOver(owner, std::move(events));
  return failed ? EPosted::Failed : EPosted::Done;
}

CRubyThread::EPosted CRubyThread::PostOrQueue(CRubyThreadEvent* request) {
  if (!request || IsInterpreterThread()) return PostRequest(request);
  {
    std::unique_lock<std::mutex> lock(m_state);
    if (m_running || !m_queue.empty()) {
      if (!g_accepting.load(std::memory_order_acquire) || !GetAppSettings().m_rubyInterpreterOn ||
          m_processEnds.load(std::memory_order_acquire)) {
        lock.unlock();
        delete request;
        return EPosted::Refused;
      }
      QueueLocked(request);
      return EPosted::Queued;
    }
  }
  return PostRequest(request);
}

void CRubyThread::QueueLocked(CRubyThreadEvent* request) {
  request->m_detached = true;
  request->m_audioMark = m_audioPostAt.load(std::memory_order_acquire);
  m_queue.push_back(request);
  std::push_heap(m_queue.begin(), m_queue.end(), LaterRequest);
  m_idle = false;
  m_cv.notify_all();
  sem_post(&m_wake);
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

void CRubyThread::FreeProducedEvents(std::vector<CTimedEventBase*> timed, std::vector<CTimedEventBase*> gui) {
  FreeEvents(SDeferred{std::move(timed), std::move(gui)});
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
  qm::ruby::DefineScriptClasses();
  g_definedHere = true;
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
    // requests. A semaphore wakes it, since the audio threads post without a lock.
    lock.unlock();
    while (sem_wait(&m_wake) != 0 && errno == EINTR) {
    }
    lock.lock();
    // At the process's end the thread only waits.
    if (!m_processEnds.load(std::memory_order_acquire)) RunQueue(lock);
  }
}

void CRubyThread::RunQueue(std::unique_lock<std::mutex>& lock) {
  m_idle = false;
  m_inQueue = true;
  // In posting order: a request after the audio threads' calls posted before it,
  // the later calls one at a time between requests, so that a poster never waits
  // behind calls posted after its request.
  for (;;) {
    if (m_processEnds.load(std::memory_order_acquire)) break;
    if (m_queue.empty() || m_audioTakeAt < m_queue.front()->m_audioMark) {
      if (RunAudioCall(lock)) continue;
      if (m_queue.empty()) break;
    }
    std::pop_heap(m_queue.begin(), m_queue.end(), LaterRequest);
    CRubyThreadEvent* request = m_queue.back();
    m_queue.pop_back();
    m_running = request;
    m_current.store(request->m_owner, std::memory_order_release);
    m_currentLibrary.store(request->m_library, std::memory_order_release);
    lock.unlock();
    g_childrenToInterpreter.store(true, std::memory_order_relaxed);
    // What one request throws (a failed check) ends only that request.
    const bool ran = CatchAtBoundary("Ruby request", [&] { request->Run(); });
    g_childrenToInterpreter.store(false, std::memory_order_relaxed);
    lock.lock();
    request->m_failed = !ran;
    m_current.store(nullptr, std::memory_order_release);
    m_currentLibrary.store(nullptr, std::memory_order_release);
    m_running = nullptr;
    SDeferred produced = TakeDeferred();
    if (request->m_detached && !request->m_abandoned) {
      // Nobody waits: what it produced goes to its owner's engine from here.
      lock.unlock();
      HandOver(request->m_owner, std::move(produced));
      delete request;
      lock.lock();
    } else if (request->m_abandoned) {
      // No poster waits for the request or what it produced: the request frees it as
      // it goes, with the code of its own library, which made it.
      request->m_producedTimed = std::move(produced.timed);
      request->m_producedGui = std::move(produced.gui);
      lock.unlock();
      delete request;
      lock.lock();
    } else {
      request->m_producedTimed = std::move(produced.timed);
      request->m_producedGui = std::move(produced.gui);
      request->m_finished = true;
    }
    m_cv.notify_all();
  }
  m_idle = true;
  m_cv.notify_all();
  const uint32_t now = timeGetTime();
  if (now - m_lastCollection > kCollectionIntervalMs && !m_processEnds.load(std::memory_order_acquire)) {
    lock.unlock();
    Rb().rb_gc_start();
    lock.lock();
    m_lastCollection = now;
  }
  m_inQueue = false;
  m_cv.notify_all();
}

bool CRubyThread::PostAudioCall(const SRubyAudioCall& call) {
  if (!g_accepting.load(std::memory_order_acquire) || !GetAppSettings().m_rubyInterpreterOn ||
      m_processEnds.load(std::memory_order_acquire))
    return false;
  if (call.midi.GetLength() > CMidiMessage::kInlineBytes) {
    m_audioDropped.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  size_t at = m_audioPostAt.load(std::memory_order_relaxed);
  SAudioSlot* slot = nullptr;
  for (;;) {
    slot = &m_audioSlots[at & (kAudioCallSlots - 1)];
    const size_t sequence = slot->sequence.load(std::memory_order_acquire);
    const auto lead = (intptr_t)sequence - (intptr_t)at;
    if (lead == 0) {
      if (m_audioPostAt.compare_exchange_weak(at, at + 1, std::memory_order_relaxed)) break;
    } else if (lead < 0) {
      // Full: the interpreter is behind by a whole ring.
      m_audioDropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    } else {
      at = m_audioPostAt.load(std::memory_order_relaxed);
    }
  }
  // The slot's own members were emptied when it was taken: these copies only fill
  // room that is there already.
  slot->call.run = call.run;
  slot->call.target = call.target;
  slot->call.pointer = call.pointer;
  slot->call.index = call.index;
  slot->call.key = call.key;
  slot->call.value = call.value;
  slot->call.midi = call.midi;
  slot->call.time = call.time;
  slot->call.stamp = call.stamp;
  slot->call.library = qm::ruby::OwnRubyLibrary();
  slot->sequence.store(at + 1, std::memory_order_release);
  sem_post(&m_wake);
  return true;
}

bool CRubyThread::TakeAudioCall(SRubyAudioCall& call) {
  SAudioSlot& slot = m_audioSlots[m_audioTakeAt & (kAudioCallSlots - 1)];
  if (slot.sequence.load(std::memory_order_acquire) != m_audioTakeAt + 1) return false;
  call.run = slot.call.run;
  call.target = std::move(slot.call.target);
  call.pointer = slot.call.pointer;
  call.index = slot.call.index;
  call.key = slot.call.key;
  call.value = slot.call.value;
  slot.call.value.Clear();
  call.midi = slot.call.midi;
  slot.call.midi = CMidiMessage();
  call.time = slot.call.time;
  call.stamp = slot.call.stamp;
  call.library = slot.call.library;
  slot.sequence.store(m_audioTakeAt + kAudioCallSlots, std::memory_order_release);
  ++m_audioTakeAt;
  return true;
}

bool CRubyThread::RunAudioCall(std::unique_lock<std::mutex>& lock) {
  SRubyAudioCall call;
  if (!TakeAudioCall(call)) return false;
  lock.unlock();
  g_childrenToInterpreter.store(true, std::memory_order_relaxed);
  m_currentLibrary.store(call.library, std::memory_order_release);
  if (call.run) (void)CatchAtBoundary("Ruby audio call", [&] { call.run(call); });
  m_currentLibrary.store(nullptr, std::memory_order_release);
  g_childrenToInterpreter.store(false, std::memory_order_relaxed);
  call.target.reset();
  call.value.Clear();
  m_audioFinished.store(m_audioTakeAt, std::memory_order_release);
  const uint64_t dropped = m_audioDropped.load(std::memory_order_relaxed);
  if (dropped != m_audioDroppedReported) {
    DebugPrintf("Ruby: %llu calls from the audio thread were dropped: the scripts are behind\n",
                (unsigned long long)(dropped - m_audioDroppedReported));
    m_audioDroppedReported = dropped;
  }
  lock.lock();
  return true;
}

void CRubyThread::WaitForAudioCallsPosted() {
  if (IsInterpreterThread()) return;
  const size_t posted = m_audioPostAt.load(std::memory_order_acquire);
  const auto start = std::chrono::steady_clock::now();
  while (m_audioFinished.load(std::memory_order_acquire) < posted && IsRunning()) {
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(kExitWaitMs)) {
      DebugPrintf("Ruby: an engine goes while calls from its audio thread still wait for the interpreter\n");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void CRubyThread::RunForOwner(CInst* owner, const std::function<void()>& body) {
  m_current.store(owner, std::memory_order_release);
  // This code is the owner's library's: its scripts act for its components.
  const qm::ruby::SRubyLibrary* outer =
      m_currentLibrary.exchange(qm::ruby::OwnRubyLibrary(), std::memory_order_acq_rel);
  (void)CatchAtBoundary("Ruby owner's work", body);
  m_currentLibrary.store(outer, std::memory_order_release);
  m_current.store(nullptr, std::memory_order_release);
  SDeferred produced;
  {
    std::lock_guard<std::mutex> lock(m_state);
    produced = TakeDeferred();
  }
  HandOver(owner, std::move(produced));
}
