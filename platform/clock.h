// Time as the engine reads it: the multimedia millisecond clock and the performance
// counter, both taken from one process-wide monotonic clock. Tests install a fake
// clock and advance it by hand, so window and multimedia timers fire on cue.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/types.h"

union LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
};

// Milliseconds of the installed clock; wraps after 2^32 ms like the system's.
DWORD timeGetTime();
// Counts of the installed clock (nanoseconds) and their frequency (10^9 per second).
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

namespace qm {

// A monotonic time source. IsManual clocks move only when told to; waits that end at
// a time on such a clock sleep until it is advanced instead of for a real duration.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint64_t Nanoseconds() const = 0;
  virtual bool IsManual() const { return false; }
  // Wall-clock time: nanoseconds since 1970 (UTC). The system's real-time clock by default.
  virtual int64_t WallNanoseconds() const;
};

// Nanoseconds of the installed clock (the system's monotonic clock by default).
uint64_t MonotonicNs();
// Installs clock process-wide and returns the previous one; null restores the system clock.
// Waiters on the old clock are woken so that they re-read the time.
IClock* SetClock(IClock* clock);
bool ClockIsManual();
// Wall-clock time of the installed clock: nanoseconds and whole seconds since 1970.
int64_t WallClockNs();
int64_t WallClockSeconds();

// A clock that tests move by hand. Installs itself while it lives and restores the
// previous clock afterwards. Starts at startMs so that "time 0" paths are not hit by
// accident; pass a value near 2^32 to test the millisecond wrap.
class CFakeClock : public IClock {
 public:
  explicit CFakeClock(uint64_t startMs = 100000);
  ~CFakeClock() override;
  CFakeClock(const CFakeClock&) = delete;
  CFakeClock& operator=(const CFakeClock&) = delete;

  uint64_t Nanoseconds() const override;
  bool IsManual() const override { return true; }
  // Moves the time forward and wakes every wait that ends at a time on the clock.
  void Advance(uint32_t ms);
  void AdvanceNs(uint64_t ns);
  // The wall clock moves with the fake time; it starts at a fixed date (14 November
  // 2023, 22:13:20 UTC) unless a test sets it.
  int64_t WallNanoseconds() const override;
  void SetWallNanoseconds(int64_t ns);

 private:
  std::atomic<uint64_t> m_ns;
  std::atomic<int64_t> m_wallOffset;  // wall time minus fake time
  IClock* m_previous;
};

}  // namespace qm
