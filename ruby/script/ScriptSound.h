// The sound a script plays with playSound: one at a time for the process, played by
// a child process, the first of the desktop's players found on $PATH (PipeWire's,
// PulseAudio's, ALSA's). A new sound stops the one playing.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qm::ruby {

class CScriptSound {
 public:
  enum class EMode { Async, Sync, Loop };
  static CScriptSound& Instance();

  // Stops what plays, then plays the file (an operating-system path): Sync returns
  // when it ends, Loop starts it again each time it ends well until stopped. False
  // when no player is installed (one log line per process).
  bool Play(const std::string& file, EMode mode);
  // Ends the player and waits for it; nothing when nothing plays.
  void Stop();

  // How many players started so far, and a wait for a count (tests).
  int GetStarts() const;
  bool WaitForStarts(int count, std::chrono::milliseconds limit);
  // Called on the player's thread after each run of the player has ended, with the
  // count of starts (tests); nullptr for none.
  void SetRunObserver(void (*observer)(int starts));

 private:
  CScriptSound() = default;
  ~CScriptSound();
  void Run(std::string player, std::string file, bool loop);
  // One run: true when the player started and ended well.
  bool RunPlayerOnce(const std::string& player, const std::string& file);

  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::thread m_runner;
  pid_t m_child = 0;       // the running player, until it has been reaped
  bool m_stopping = false;
  bool m_playing = false;  // the runner has not finished
  int m_starts = 0;
  void (*m_observer)(int starts) = nullptr;
};

}  // namespace qm::ruby
