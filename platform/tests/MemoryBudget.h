// Runs a function in a forked child whose address space may grow by a fixed budget
// beyond what it holds at the fork, and answers how the child ended: its exit status,
// or 128 plus the signal that ended it. A fault that takes memory without end fails
// inside the child, not the machine.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <functional>

namespace qm::test {

// The address space the process holds now, from /proc/self/statm (pages).
inline size_t AddressSpaceInUse() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long pages = 0;
  const int read = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  return read == 1 ? (size_t)pages * (size_t)sysconf(_SC_PAGESIZE) : 0;
}

inline int RunWithinMemoryBudget(size_t budget, const std::function<int()>& fn) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    const rlim_t limit = (rlim_t)(AddressSpaceInUse() + budget);
    const rlimit r{limit, limit};
    if (setrlimit(RLIMIT_AS, &r) != 0) _exit(125);
    const int code = fn();
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace qm::test
