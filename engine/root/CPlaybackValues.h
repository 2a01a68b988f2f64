// The host's transport as one engine sees it: tempo, musical position, bar start,
// time signature, offline and playing, each with a change flag and a listener list.
// The shells write them before every block, the main sound process advances the
// position per sample, compiled stream code reads them through their fixed
// addresses and green components through the listeners. Each engine owns one set,
// so that plug-in instances in one process never move each other's position.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/EngineTypes.h"
#include "engine/detail/PublishedList.h"

// The kinds, as the change flags and listener lists are indexed.
enum : int {
  kPlaybackTempo = 0, kPlaybackPpqPosition = 1, kPlaybackBarStart = 2, kPlaybackTimeSigNumerator = 3,
  kPlaybackTimeSigDenominator = 4, kPlaybackOffline = 5, kPlaybackPlaying = 6, kPlaybackKindCount = 7,
};

// A component told about transport changes; bound to the component's engine.
class IPlaybackInfoListener {
 public:
  explicit IPlaybackInfoListener(CSynth* engine) : m_playbackEngine(engine) {}
  /* 0 */ virtual ~IPlaybackInfoListener() = default;
  /* 1 */ virtual void OnPlaybackInfoChanged(int kind, int stamp) = 0;
  CSynth* GetPlaybackEngine() const { return m_playbackEngine; }

 private:
  CSynth* m_playbackEngine;
};

class CPlaybackValues {
 public:
  explicit CPlaybackValues(CSynth* engine);
  CPlaybackValues(const CPlaybackValues&) = delete;
  CPlaybackValues& operator=(const CPlaybackValues&) = delete;

  void SetHostTempo(double x);
  void SetHostPpqPositionOnly(double x);
  // Also recomputes the bar start from the time signature.
  void SetHostPpqPosition(double x);
  void SetHostBarStart(double x);
  void SetHostTimeSigNumerator(double x);
  void SetHostTimeSigDenominator(double x);
  void SetHostOffline(bool flag);
  void SetHostPlaying(bool flag);
  // Once per rendered sample while the host plays.
  void AdvanceHostPpqPosition(double step);
  // `count` samples at once: the position takes the same `count` additions of the
  // step, and the bar start follows the last, as `count` calls would leave them.
  void AdvanceHostPpqPosition(double step, int count);
  // Components whose compiled code reads the musical position, the bar start or the
  // sample position while a block runs: while any is there, the main process moves
  // the position on sample by sample as the host plays; without one, once per run.
  void AddPositionReader() { m_positionReaders.fetch_add(1, std::memory_order_relaxed); }
  void RemovePositionReader() { m_positionReaders.fetch_sub(1, std::memory_order_relaxed); }
  bool HasPositionReaders() const { return m_positionReaders.load(std::memory_order_relaxed) > 0; }
  // Tells the listeners of every changed kind, all with one stamp of the engine.
  void NotifyPlaybackInfoListeners();
  // Once per kind and listener; kinds outside 0-6 are ignored. Removal returns
  // once no notification can still call the listener (unless a listener removes
  // itself from inside its call).
  void AddPlaybackInfoListener(int kind, IPlaybackInfoListener* listener);
  void RemovePlaybackInfoListener(int kind, IPlaybackInfoListener* listener);

  // Kinds 0-4: the double; 5-6: 1.0 or 0.0.
  double GetValue(int kind) const;
  float GetFloatValue(int kind) const;
  bool GetFlag(int kind) const;  // kinds 5 and 6
  bool IsChanged(int kind) const;
  size_t GetListenerCount(int kind) const;

  // The storage places that compiled code reads; fixed for the engine's life.
  // Kinds 0-4 have a double and a float; kinds 5-6 a 64-bit and a 32-bit mask.
  const double* GetDoubleAddress(int kind) const;
  const float* GetFloatAddress(int kind) const;
  const uint64_t* GetMaskAddress(int kind) const;
  const uint32_t* GetMask32Address(int kind) const;

  static double BarStartOf(double ppq, double numerator, double denominator);

 private:
  bool StoreNumber(int kind, double x);  // true when it differed
  void StoreMask(int kind, bool flag);
  void MarkChanged(int kind) { m_changed[kind].store(true, std::memory_order_release); }

  CSynth* m_engine;
  // Read by generated code on the audio thread and by green pulls on any thread;
  // written through atomic references, so every read sees a whole value.
  alignas(16) double m_doubles[5] = {120.0, 0.0, 0.0, 4.0, 4.0};
  alignas(16) float m_floats[5] = {120.0f, 0.0f, 0.0f, 4.0f, 4.0f};
  alignas(16) uint64_t m_masks[2] = {0, 0};
  alignas(16) uint32_t m_masks32[2] = {0, 0};
  std::atomic<bool> m_changed[kPlaybackKindCount] = {};
  // Copy on write: the user-interface thread registers while the audio thread
  // notifies.
  qm::detail::CPublishedList<IPlaybackInfoListener> m_listeners[kPlaybackKindCount];
  std::atomic<int> m_notifying{0};  // notifications under way
  std::atomic<int> m_positionReaders{0};
};
