#include "ruby/script/ScriptSound.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "base/ErrorBoundary.h"
#include "base/Processes.h"
#include "platform/log.h"

extern char** environ;

namespace qm::ruby {
namespace {

// In the order they are looked for: the sound servers' own players first, so that a
// desktop's mixer keeps the sound, then the bare ALSA one.
const char* const kPlayers[] = {"pw-play", "paplay", "aplay"};

std::string FindPlayer() {
  for (const char* name : kPlayers) {
    std::string path = FindProgram(CString(name));
    if (!path.empty()) return path;
  }
  return std::string();
}

// The player with the file as its one argument: no shell, standard streams on
// /dev/null, only the three standard descriptors, default signal handling and no
// blocked signals whatever the host set. 0 when it could not be started.
pid_t SpawnPlayer(const std::string& player, const std::string& file) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string name = player.substr(player.rfind('/') + 1), argument = file;
  char* argv[] = {name.data(), argument.data(), nullptr};
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, player.c_str(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? 0 : pid;
}

}  // namespace

CScriptSound& CScriptSound::Instance() {
  static CScriptSound sound;
  return sound;
}

CScriptSound::~CScriptSound() { Stop(); }

bool CScriptSound::Play(const std::string& file, EMode mode) {
  Stop();
  const std::string player = FindPlayer();
  if (player.empty()) {
    static std::atomic<bool> told{false};
    if (!told.exchange(true)) OutputDebugString("playSound: no sound player (pw-play, paplay or aplay) found on PATH");
    return false;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  m_stopping = false;
  m_playing = true;
  m_runner = std::thread(&CScriptSound::Run, this, player, file, mode == EMode::Loop);
  if (mode == EMode::Sync) m_changed.wait(lock, [this] { return !m_playing; });
  return true;
}

void CScriptSound::Stop() {
  std::thread runner;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_runner.joinable()) return;
    m_stopping = true;
    // The player is reaped only under this lock, so the number still names it.
    if (m_child > 0) ::kill(m_child, SIGTERM);
    runner = std::move(m_runner);
  }
  runner.join();
}

int CScriptSound::GetStarts() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_starts;
}

bool CScriptSound::WaitForStarts(int count, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, limit, [&] { return m_starts >= count; });
}

void CScriptSound::SetRunObserver(void (*observer)(int starts)) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_observer = observer;
}

void CScriptSound::Run(std::string player, std::string file, bool loop) {
  for (bool again = true; again;) {
    // One run of the player per turn: a failed check in it ends that run only, and a
    // Sync caller is still answered below. A loop goes on after a failed run only if
    // the player had started, so that a failure before the start cannot spin.
    const int before = GetStarts();
    if (!CatchAtBoundary("Script sound", [&] { again = RunPlayerOnce(player, file) && loop; }))
      again = loop && GetStarts() > before;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_playing = false;
  m_changed.notify_all();
}

bool CScriptSound::RunPlayerOnce(const std::string& player, const std::string& file) {
  pid_t child;
  void (*observer)(int);
  int starts;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_stopping || (child = SpawnPlayer(player, file)) == 0) return false;
    m_child = child;
    starts = ++m_starts;
    observer = m_observer;
    m_changed.notify_all();
  }
  // Waits for the end without reaping, so that Stop never signals a number that
  // another process may have taken meanwhile.
  siginfo_t info{};
  while (::waitid(P_PID, (id_t)child, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  int status = -1;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Another waiter of the host's may have reaped it first: then its status is unknown.
    if (::waitpid(child, &status, 0) != child) status = -1;
    m_child = 0;
  }
  if (observer) observer(starts);
  // A player that refused the file would otherwise be started again at once, for ever.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qm::ruby
