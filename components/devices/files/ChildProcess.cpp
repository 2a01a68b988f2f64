/*
 * Launches child programs, optionally with their output on a pipe, and waits for their exit codes.
 * A successful StartChild leaves the caller two duties: passing the pid to WaitForChild so that
 * the child is reaped, and closing the pipe end if one was asked for.
 */
#include "components/devices/files/ChildProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/Paths.h"

extern char** environ;

namespace qm::files {

bool StartChild(const CString& program, const std::vector<CString>& arguments, const CString& folder, pid_t& pid,
                int* output) {
  pid = -1;
  std::vector<std::string> texts;
  texts.push_back(OsPathOf(program));
  for (const CString& a : arguments) texts.push_back(a.str());
  std::vector<char*> argv;
  // The pointers are taken only once texts is complete: a later push_back could move the strings
  // and leave argv dangling.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  int pipeFds[2] = {-1, -1};
  // Close-on-exec keeps both original ends out of the child; the copies dup2 makes as 1 and 2 lack
  // the flag and survive.
  if (output && ::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output) {
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  }
  const std::string osFolder = folder.IsEmpty() ? std::string() : OsPathOf(folder);
  if (!osFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, osFolder.c_str());
  const int error = ::posix_spawnp(&pid, texts[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held the writing end open, a reader of the pipe would never see its end.
  if (output) {
    ::close(pipeFds[1]);
    if (error == 0)
      *output = pipeFds[0];
    else
      ::close(pipeFds[0]);
  }
  if (error != 0) pid = -1;
  return error == 0;
}

int WaitForChild(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<CString> SplitParameters(const CString& text) {
  std::vector<CString> parts;
  std::string current;
  // have marks a parameter begun even when it has no characters, so a "" b gives three parts, the
  // middle one empty.
  bool quoted = false, have = false;
  for (char c : text.str()) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (have) parts.emplace_back(current);
      current.clear();
      have = false;
    } else {
      current += c;
      have = true;
    }
  }
  if (have) parts.emplace_back(current);
  return parts;
}

bool OpenWithDesktop(const CString& text) {
  pid_t pid;
  if (!StartChild("xdg-open", {text}, CString(), pid, nullptr)) return false;
  return WaitForChild(pid) == 0;
}

}  // namespace qm::files
