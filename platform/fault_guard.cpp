// Signal plumbing behind CallWithFaultGuard. The handler decides by the faulting
// instruction's address, read from the signal context, and only jumps back when the
// calling thread has a guard active around that address.
#include "platform/fault_guard.h"

#include <csetjmp>
#include <csignal>
#include <cstring>
#include <mutex>
#include <ucontext.h>

namespace qm {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGILL, SIGFPE, SIGBUS};

struct GuardState {
  const void* start;
  const void* end;
  sigjmp_buf* jump;
  FaultInfo info;
  bool active;
};

// Plain data so that the handler reads it without running constructors; every
// guarded call touches it first, so its storage exists before a fault can occur.
thread_local GuardState t_guard;

std::mutex g_installMutex;
struct sigaction g_previous[NSIG];

const void* InstructionPointer(void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_EIP]);
#else
#error "fault guard: unsupported processor"
#endif
}

void PassOn(int sig, siginfo_t* info, void* context) {
  const struct sigaction& prev = g_previous[sig];
  const bool userSent = info && info->si_code <= 0;
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) {
      prev.sa_sigaction(sig, info, context);
      return;
    }
  } else if (prev.sa_handler == SIG_IGN) {
    // A fault the processor raised cannot be ignored: it would recur at once.
    if (userSent) return;
  } else if (prev.sa_handler != SIG_DFL && prev.sa_handler) {
    prev.sa_handler(sig);
    return;
  }
  // Default action: restore it and let the signal take effect. A processor fault
  // recurs when we return; a sent signal is raised again and stays pending until then.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  if (userSent) raise(sig);
}

void Handler(int sig, siginfo_t* info, void* context) {
  GuardState& g = t_guard;
  const void* ip = InstructionPointer(context);
  if (g.active && info && info->si_code > 0 && ip >= g.start && ip < g.end) {
    g.active = false;
    g.info.codeStart = g.start;
    g.info.codeEnd = g.end;
    g.info.faultAddress = ip;
    g.info.signal = sig;
    siglongjmp(*g.jump, 1);
  }
  // Off while a foreign handler runs: should it jump out instead of returning, no
  // stale guard is left behind on this thread.
  const bool wasActive = g.active;
  g.active = false;
  PassOn(sig, info, context);
  g.active = wasActive;
}

}  // namespace

void InstallFaultHandlers() {
  std::lock_guard<std::mutex> lock(g_installMutex);
  for (int sig : kSignals) {
    struct sigaction current;
    sigaction(sig, nullptr, &current);
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &Handler) continue;
    g_previous[sig] = current;
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_sigaction = &Handler;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    sigaction(sig, &ours, nullptr);
  }
}

bool CallWithFaultGuard(const void* start, const void* end, void (*fn)(void*), void* arg,
                        FaultInfo* fault) {
  static std::once_flag once;
  std::call_once(once, [] { InstallFaultHandlers(); });

  GuardState saved = t_guard;  // an outer guard, restored afterwards
  sigjmp_buf jump;
  // volatile: read after a jump back
  volatile bool faulted = false;
  if (sigsetjmp(jump, 1) == 0) {
    t_guard.start = start;
    t_guard.end = end;
    t_guard.jump = &jump;
    t_guard.info = FaultInfo{};
    t_guard.active = true;
    fn(arg);
  } else {
    faulted = true;
  }
  FaultInfo info = t_guard.info;
  t_guard = saved;
  if (faulted && fault) *fault = info;
  return !faulted;
}

}  // namespace qm
