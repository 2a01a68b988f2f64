#include "components/devices/files/ShellComponents.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <new>

#include "base/ErrorBoundary.h"
#include "base/Paths.h"
#include "components/devices/PinReads.h"
#include "components/devices/files/ChildProcess.h"

using namespace qm::files;
using namespace qm::devices;

// One hidden run. The worker owns the pipe; the child's number stays valid (a zombie
// at worst) until the worker reaps it under the mutex, so a kill never reaches another
// process that took the number over.
struct CInstShellExecute::CJob {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool started = false;
  CString output;
  pid_t pid = -1;
  int wake = ::eventfd(0, EFD_CLOEXEC);
  std::thread thread;

  ~CJob() { ::close(wake); }

  // On the user-interface thread: the child starts at once, so that its number is known
  // before the trigger returns.
  bool Start(const CString& program, const CString& parameters, const CString& folder) {
    std::lock_guard<std::mutex> lock(mutex);
    started = StartChild(program, SplitParameters(parameters), folder, pid, &pipe);
    if (!started) pid = -1;
    return started;
  }

  // On the worker: reads on until the child's side closes, so that the child never
  // blocks on a full pipe, then waits for its end.
  void Collect() {
    CString collected;
    if (pipe != -1) {
      char block[100];
      for (;;) {
        pollfd fds[2] = {{pipe, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) break;
        if (!(fds[0].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t got = ::read(pipe, block, sizeof block);
        if (got <= 0) break;
        collected.Append(block, (int)got);
      }
      ::close(pipe);
      pipe = -1;
      siginfo_t info;
      while (::waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    pid = -1;
    output = collected;
    done = true;
    ended.notify_all();
  }
  int pipe = -1;
};

CInstShellExecute::CInstShellExecute(int typeId, CInstCustom* parent, const float* position)
    : CInstTickerBase<100>(typeId, parent, position) {}

CInstShellExecute::~CInstShellExecute() { EndJob(); }

CInst* CInstShellExecute::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstShellExecute(typeId, parent, position);
}

bool CInstShellExecute::IsInputLinked(int in) {
  return (in == IN_PROGRAM || in == IN_PARAMETERS || in == IN_THROUGH_SHELL) && CInst::IsInputLinked(in);
}

void CInstShellExecute::Finish(bool success) {
  m_success = success;
  Fire(this, 0);
}

void CInstShellExecute::L2R_TriggerId(int stamp, int in) {
  if (in != IN_RUN || m_job) return;
  const CString program = ReadText(this, IN_PROGRAM, stamp);
  const CString parameters = ReadText(this, IN_PARAMETERS, stamp);
  const bool throughShell = ReadFlag(this, IN_THROUGH_SHELL, stamp);
  const CString folder = GetFolderPart(program);
  if (program == "open") return Finish(OpenWithDesktop(parameters));
  // Elevation from inside a plug-in host: refused, nothing runs.
  if (program.Left(5) == "runas") return Finish(false);
  if (throughShell) return Finish(OpenWithDesktop(program));
  // The command line would have been cut and run truncated: refused instead.
  if (program.GetLength() + 1 + parameters.GetLength() >= kMaxCommandLine) return Finish(false);
  m_job = std::make_unique<CJob>();
  CJob* job = m_job.get();
  job->Start(program, parameters, folder);
  job->thread = std::thread([job] { (void)CatchAtBoundary("Shell command", [job] { job->Collect(); }); });
}

void CInstShellExecute::OnTick() {
  if (!m_job) return;
  bool started;
  {
    std::lock_guard<std::mutex> lock(m_job->mutex);
    if (!m_job->done) return;
    started = m_job->started;
  }
  EndJob();
  Finish(started);
}

bool CInstShellExecute::WaitForJob(int timeoutMs) {
  if (!m_job) return true;
  std::unique_lock<std::mutex> lock(m_job->mutex);
  return m_job->ended.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_job->done; });
}

pid_t CInstShellExecute::GetJobProcess() const {
  if (!m_job) return -1;
  std::lock_guard<std::mutex> lock(m_job->mutex);
  return m_job->pid;
}

// Ends a running child at once (SIGKILL) and joins the worker.
void CInstShellExecute::EndJob() {
  if (!m_job) return;
  {
    std::lock_guard<std::mutex> lock(m_job->mutex);
    if (!m_job->done && m_job->pid > 0) ::kill(m_job->pid, SIGKILL);
    const uint64_t one = 1;
    (void)!::write(m_job->wake, &one, sizeof one);
  }
  if (m_job->thread.joinable()) m_job->thread.join();
  m_job.reset();
}

CInstWebURL::CInstWebURL(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

CInst* CInstWebURL::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstWebURL(typeId, parent, position);
}

void CInstWebURL::L2R_TriggerId(int stamp, int in) {
  if (in != 1) return;
  const CString url = ReadText(this, 0, stamp);
  if (!url.IsEmpty()) OpenWithDesktop(url);
}
