// The host's play state in an engine: the registered play-state components, the
// host's playing flag and whether all sound has been switched off since it changed.
#pragma once
#include <atomic>
#include <vector>

class CSynth;
class IPlayStateComponent;

class CPlayState {
 public:
  explicit CPlayState(CSynth* engine) : m_engine(engine) {}
  CPlayState(const CPlayState&) = delete;
  CPlayState& operator=(const CPlayState&) = delete;

  void Register(IPlayStateComponent* component);
  void Unregister(IPlayStateComponent* component);
  // When the flag changes: stores it, clears the all-sound-off-done flag, marks every
  // component changed and posts the new value to its Value output (second output).
  void SetPlaying(bool playing);
  bool IsPlaying() const { return m_playing.load(std::memory_order_acquire); }
  // Lets every component react to an all-sound-off.
  void ResetAll();

  std::atomic<bool> m_allSoundOffDone{false};

 private:
  CSynth* m_engine;
  std::vector<IPlayStateComponent*> m_components;  // under the global engine mutex
  std::atomic<bool> m_playing{false};
};
