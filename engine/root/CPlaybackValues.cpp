/*
 * Holds the host's transport in two widths, double and float for numbers, 64-bit and 32-bit masks
 * for flags, and carries changes to listeners. Setters write the values and raise a change flag
 * per kind; NotifyPlaybackInfoListeners later takes the flags down and calls the listeners of
 * those kinds. Several changes between two notifications therefore reach a listener as one call
 * per kind. Each value is read whole, but relaxed access gives no consistent snapshot across
 * several values.
 */
#include "engine/root/CPlaybackValues.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "engine/root/CSynth.h"
#include "platform/thread_words.h"

namespace {

template <class T>
T Load(const T& place) {
  // atomic_ref needs a non-const object here, hence the cast; the load itself writes nothing.
  return std::atomic_ref<T>(const_cast<T&>(place)).load(std::memory_order_relaxed);
}

template <class T>
void Store(T& place, T value) {
  std::atomic_ref<T>(place).store(value, std::memory_order_relaxed);
}

bool IsNumberKind(int kind) { return kind >= kPlaybackTempo && kind <= kPlaybackTimeSigDenominator; }
bool IsMaskKind(int kind) { return kind == kPlaybackOffline || kind == kPlaybackPlaying; }
bool IsKind(int kind) { return kind >= 0 && kind < kPlaybackKindCount; }

// Set while this thread notifies: a listener that removes itself from inside its
// call must not wait for the notification it is part of.
// Not a thread-local: the block's start notifies on the audio thread
// (platform/thread_words.h).
constinit qm::CThreadWords g_notifying;

}  // namespace

CPlaybackValues::CPlaybackValues(CSynth* engine) : m_engine(engine) {}

double CPlaybackValues::BarStartOf(double ppq, double numerator, double denominator) {
  // Bar length in quarter notes: 6/8 gives 6 / 8 * 4 = 3, so position 7.5 lies in the bar that
  // starts at trunc(2.5) * 3 = 6.
  const double perBar = numerator / denominator * 4.0;
  // A signature of 0 beats (or an unusable one) has no bars to start: the bar
  // start stays at the song start rather than becoming NaN.
  if (!(perBar > 0.0) || !std::isfinite(perBar)) return 0.0;
  return std::trunc(ppq / perBar) * perBar;
}

bool CPlaybackValues::StoreNumber(int kind, double x) {
  // Inequality of the doubles: a NaN differs from everything, itself included.
  const bool differs = Load(m_doubles[kind]) != x;
  Store(m_doubles[kind], x);
  Store(m_floats[kind], (float)x);
  return differs;
}

void CPlaybackValues::StoreMask(int kind, bool flag) {
  // Mask arrays start at the offline kind: kind 5 uses slot 0 and kind 6 slot 1. A set flag is
  // stored as all ones, not as 1.
  const int i = kind - kPlaybackOffline;
  Store(m_masks[i], flag ? ~uint64_t{0} : uint64_t{0});
  Store(m_masks32[i], flag ? ~uint32_t{0} : uint32_t{0});
}

void CPlaybackValues::SetHostTempo(double x) {
  // The value is stored before the flag goes up with release order, and the notification's
  // exchange acquires it, so a listener finds this tempo or a later one.
  if (StoreNumber(kPlaybackTempo, x)) MarkChanged(kPlaybackTempo);
}

void CPlaybackValues::SetHostPpqPositionOnly(double x) {
  if (StoreNumber(kPlaybackPpqPosition, x)) MarkChanged(kPlaybackPpqPosition);
}

void CPlaybackValues::SetHostPpqPosition(double x) {
  SetHostPpqPositionOnly(x);
  // Uses the signature stored at this moment, so a new signature must be set before the position
  // for the bar start to follow it.
  const double bar = BarStartOf(x, Load(m_doubles[kPlaybackTimeSigNumerator]),
                                Load(m_doubles[kPlaybackTimeSigDenominator]));
  if (StoreNumber(kPlaybackBarStart, bar)) MarkChanged(kPlaybackBarStart);
}

// A bar start set here lasts until SetHostPpqPosition or AdvanceHostPpqPosition computes it again.
void CPlaybackValues::SetHostBarStart(double x) {
  if (StoreNumber(kPlaybackBarStart, x)) MarkChanged(kPlaybackBarStart);
}

void CPlaybackValues::SetHostTimeSigNumerator(double x) {
  if (StoreNumber(kPlaybackTimeSigNumerator, x)) MarkChanged(kPlaybackTimeSigNumerator);
}

void CPlaybackValues::SetHostTimeSigDenominator(double x) {
  if (StoreNumber(kPlaybackTimeSigDenominator, x)) MarkChanged(kPlaybackTimeSigDenominator);
}

void CPlaybackValues::SetHostOffline(bool flag) {
  if (GetFlag(kPlaybackOffline) != flag) MarkChanged(kPlaybackOffline);
  StoreMask(kPlaybackOffline, flag);
}

void CPlaybackValues::SetHostPlaying(bool flag) {
  if (GetFlag(kPlaybackPlaying) != flag) MarkChanged(kPlaybackPlaying);
  StoreMask(kPlaybackPlaying, flag);
}

void CPlaybackValues::AdvanceHostPpqPosition(double step) { AdvanceHostPpqPosition(step, 1); }

void CPlaybackValues::AdvanceHostPpqPosition(double step, int count) {
  if (count <= 0) return;
  double ppq = Load(m_doubles[kPlaybackPpqPosition]);
  // One addition per sample: the sum of the steps would round otherwise.
  for (int i = 0; i < count; ++i) ppq += step;
  Store(m_doubles[kPlaybackPpqPosition], ppq);
  Store(m_floats[kPlaybackPpqPosition], (float)ppq);
  // Only the final position needs a bar start: from 3.5 in 4/4, two steps of 0.25 reach 4.0, and
  // the bar start becomes 4.
  const double bar = BarStartOf(ppq, Load(m_doubles[kPlaybackTimeSigNumerator]),
                                Load(m_doubles[kPlaybackTimeSigDenominator]));
  Store(m_doubles[kPlaybackBarStart], bar);
  Store(m_floats[kPlaybackBarStart], (float)bar);
  // The flags depend on the step, not on a comparison, so the bar start is flagged even while the
  // position stays inside one bar.
  if (step != 0.0) {
    MarkChanged(kPlaybackPpqPosition);
    MarkChanged(kPlaybackBarStart);
  }
}

void CPlaybackValues::NotifyPlaybackInfoListeners() {
  // Raised before a list is fetched and lowered after the last call, because
  // RemovePlaybackInfoListener waits on this count before it lets a listener go.
  m_notifying.fetch_add(1, std::memory_order_acq_rel);
  // Only the outermost call clears the thread's mark. A notification nested inside a listener
  // would otherwise drop it while the outer loop is still running.
  const bool outer = g_notifying.Get() == 0;
  g_notifying.Set(1);
  bool haveStamp = false;
  int stamp = 0;
  for (int kind = 0; kind < kPlaybackKindCount; ++kind) {
    // The flag is taken down before the calls, so a change made while listeners run raises it
    // again instead of being lost.
    if (!m_changed[kind].exchange(false, std::memory_order_acq_rel)) continue;
    auto listeners = m_listeners[kind].Get();
    for (IPlaybackInfoListener* l : *listeners) {
      if (!l->GetPlaybackEngine()) continue;
      // The stamp is drawn at the first listener actually called; a round that reaches none uses
      // no stamp.
      if (!haveStamp) {
        // The engine that owns these values stamps the whole notification.
        stamp = m_engine ? m_engine->NextStamp() : l->GetPlaybackEngine()->NextStamp();
        haveStamp = true;
      }
      l->OnPlaybackInfoChanged(kind, stamp);
    }
  }
  if (outer) g_notifying.Set(0);
  m_notifying.fetch_sub(1, std::memory_order_acq_rel);
}

void CPlaybackValues::AddPlaybackInfoListener(int kind, IPlaybackInfoListener* listener) {
  if (!IsKind(kind) || !listener) return;
  m_listeners[kind].Update([&](auto& list) {
    if (std::find(list.begin(), list.end(), listener) == list.end()) list.push_back(listener);
  });
}

// Outside a notification this blocks until none is running on this object, whatever its kind. A
// caller must not hold a lock that a listener needs in OnPlaybackInfoChanged, or neither would
// finish.
void CPlaybackValues::RemovePlaybackInfoListener(int kind, IPlaybackInfoListener* listener) {
  if (!IsKind(kind)) return;
  m_listeners[kind].Update([&](auto& list) {
    auto it = std::find(list.begin(), list.end(), listener);
    if (it != list.end()) list.erase(it);
  });
  // A notification under way may still hold the old list: the listener may go
  // away once it is over.
  if (g_notifying.Get() != 0) return;
  while (m_notifying.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

double CPlaybackValues::GetValue(int kind) const {
  if (IsNumberKind(kind)) return Load(m_doubles[kind]);
  // An unknown kind also ends up here; GetFlag answers false for it, so the result is 0.
  return GetFlag(kind) ? 1.0 : 0.0;
}

float CPlaybackValues::GetFloatValue(int kind) const {
  if (IsNumberKind(kind)) return Load(m_floats[kind]);
  return GetFlag(kind) ? 1.0f : 0.0f;
}

bool CPlaybackValues::GetFlag(int kind) const {
  // The kind is tested first, since a lower one would give a negative index.
  return IsMaskKind(kind) && Load(m_masks[kind - kPlaybackOffline]) != 0;
}

bool CPlaybackValues::IsChanged(int kind) const {
  return IsKind(kind) && m_changed[kind].load(std::memory_order_acquire);
}

size_t CPlaybackValues::GetListenerCount(int kind) const { return IsKind(kind) ? m_listeners[kind].Size() : 0; }

// Setters overwrite the contents in place, so code may keep the address as long as this object
// exists. Kinds without a number get null.
const double* CPlaybackValues::GetDoubleAddress(int kind) const {
  return IsNumberKind(kind) ? &m_doubles[kind] : nullptr;
}

const float* CPlaybackValues::GetFloatAddress(int kind) const {
  return IsNumberKind(kind) ? &m_floats[kind] : nullptr;
}

const uint64_t* CPlaybackValues::GetMaskAddress(int kind) const {
  return IsMaskKind(kind) ? &m_masks[kind - kPlaybackOffline] : nullptr;
}

const uint32_t* CPlaybackValues::GetMask32Address(int kind) const {
  return IsMaskKind(kind) ? &m_masks32[kind - kPlaybackOffline] : nullptr;
}
