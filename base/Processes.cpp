/*
 * Finds a program and runs it by fork and exec. RunProcess builds the path, arguments and
 * descriptors first, then the child wires up its standard handles and starts the program, while
 * the parent reads the pipe to its end and reaps the child. A program that could not start gives
 * the same empty text as one that wrote nothing.
 */
#include "base/Processes.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "base/BaseHooks.h"
#include "base/Paths.h"
#include "platform/codepage.h"

extern char** environ;

namespace {

std::atomic<void (*)()> g_pumpHook{nullptr};

}  // namespace

std::string FindProgram(const CString& program) {
  std::string p = OsPathOf(program);
  if (p.empty()) return p;
  if (p.find('/') != std::string::npos) {
    if (p[0] == '/') return p;
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + p : p;
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t pos = 0;
  // The <= lets a trailing empty entry be visited as well; an empty entry stands for the current
  // folder.
  while (pos <= dirs.size()) {
    size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    std::string dir = dirs.substr(pos, colon - pos);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + p;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    pos = colon + 1;
  }
  return std::string();
}

void SetMessagePumpHook(void (*pump)()) { g_pumpHook.store(pump); }

CString RunProcess(const CString& program, const std::vector<CString>& arguments,
                   const CString& workingFolder, bool capture, bool pumpMessages) {
  // Everything the child needs is prepared here: between fork and exec only
  // async-signal-safe calls are allowed, since the host may run other threads.
  std::string path = FindProgram(program);
  if (path.empty()) return CString();
  // Programs read their arguments as UTF-8.
  std::vector<std::string> argStore;
  argStore.push_back(qm::Cp1252ToUtf8(program.str()));
  for (const CString& a : arguments) argStore.push_back(qm::Cp1252ToUtf8(a.str()));
  std::vector<char*> argv;
  // Pointers are taken only once argStore is full, because its growth could move the strings.
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string folder = workingFolder.IsEmpty() ? std::string() : OsPathOf(workingFolder);

  int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) return CString();
  int pipeFds[2] = {-1, -1};
  if (capture && ::pipe2(pipeFds, O_CLOEXEC) != 0) {
    ::close(devNull);
    return CString();
  }

  pid_t child = ::fork();
  if (child == 0) {
    // Signal mask and ignored signals survive exec, so both are reset here; otherwise the program
    // would inherit what the host thread had blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    int out = capture ? pipeFds[1] : devNull;
    if (::dup2(devNull, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) _exit(127);
    if (!folder.empty() && ::chdir(folder.c_str()) != 0) _exit(127);
    ::close_range(3, ~0U, 0);  // only what Windows would pass on: the three standard handles
    // Without capture nobody waits for the program: a second fork hands it to init.
    if (!capture) {
      // The first child exits at once, so the waitpid below returns quickly and leaves no zombie,
      // while the orphaned grandchild becomes the program.
      pid_t grandchild = ::fork();
      if (grandchild != 0) _exit(grandchild < 0 ? 127 : 0);
    }
    ::execve(path.c_str(), argv.data(), environ);
    _exit(127);
  }
  ::close(devNull);
  // The parent must give up its own write end, or read would never report the end of the output.
  if (capture) ::close(pipeFds[1]);
  if (child < 0) {
    if (capture) ::close(pipeFds[0]);
    return CString();
  }
  CString result;
  if (capture) {
    char buf[4096];
    while (true) {
      // The end comes only when every holder of the write end has closed it, including processes
      // the program itself started. The pump runs on this thread after each chunk.
      ssize_t n = ::read(pipeFds[0], buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      result.Append(buf, (int)n);
      if (pumpMessages)
        if (void (*pump)() = g_pumpHook.load()) pump();
    }
    ::close(pipeFds[0]);
  }
  int status;
  // Repeats only when a signal interrupted the wait. The exit status is not passed on.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}
