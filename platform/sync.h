// Locks in the class library's shapes over the standard library. CCriticalSection
// is recursive for its owner, as the engine's global mutex must be.
#pragma once
#include <functional>
#include <mutex>

// The one table of lock ranks: a thread may take a ranked lock only while every
// ranked lock it already holds has a lower rank (taking one it holds again is
// fine: the critical section is recursive). Every Lock checks it (platform/check.h:
// tests stop, shipped libraries end the call). Locks without a rank are not checked.
enum class ELockRank : int {
  kUnranked = 0,
  kUserInterfaceSide = 1,  // GetUiSideMutex: the user-interface side's ticks and worker waves
  kEngine = 2,             // GetGlobalEngineMutex: the schematic, its sounds and events
  kWindow = 3,             // CWindowState::m_windowMutex: drawing into the window
};

class CCriticalSection;

namespace qm::locks {
// The record of who holds which ranked lock is a table of the locks themselves with
// their holders' thread ids, not a thread-local: a plug-in library that a host opens
// with dlopen gets its block of thread-locals from the allocator at a thread's first
// touch of one, and an audio thread's first touch would be its first block.
// Rows of the table; a lock made while every row is taken goes unchecked.
constexpr int kRankedLockRows = 256;
int Register(const CCriticalSection* lock, ELockRank rank);  // the row, or -1
void Unregister(int row);
void SetHolder(int row, bool held);
// Checks the order before this thread takes the lock of the row.
void Taking(int row, ELockRank rank);
// Whether this thread holds a lock of the rank.
bool IsRankHeld(ELockRank rank);
// Work for the moment this thread lets the engine mutex go (its outermost hold ends):
// what a holder must not do inside the hold, such as showing a message box
// (platform/msgbox.h) or finishing a long build. Without the mutex held, the work runs
// at once. Work runs in the order left, and may take the mutex again; never while the
// thread holds a lock ranked above the mutex.
void RunWhenEngineReleased(std::function<void()> work);
// Runs the work left, unless the thread holds the engine mutex or a lock ranked
// above it; called as the mutex goes. A thread that left none reads a table only.
void RunEngineReleaseWork();
}  // namespace qm::locks

class CCriticalSection {
 public:
  CCriticalSection() = default;
  explicit CCriticalSection(ELockRank rank)
      : m_rank(rank), m_row(rank == ELockRank::kUnranked ? -1 : qm::locks::Register(this, rank)) {}
  ~CCriticalSection() {
    if (m_row >= 0) qm::locks::Unregister(m_row);
  }
  CCriticalSection(const CCriticalSection&) = delete;
  CCriticalSection& operator=(const CCriticalSection&) = delete;
  void Lock() {
    Taking();
    m_m.lock();
    Taken();
  }
  // Cannot wait, so cannot deadlock: only recorded.
  bool TryLock() {
    if (!m_m.try_lock()) return false;
    Taken();
    return true;
  }
  void Unlock() {
    Released();
    m_m.unlock();
    Left();
  }
  // BasicLockable, so std::lock_guard and std::unique_lock work too.
  void lock() { Lock(); }
  bool try_lock() { return TryLock(); }
  void unlock() { Unlock(); }

 private:
  // Recorded in every build: message boxes posted under the engine mutex wait for its
  // release, and IsRankHeld must answer truly whether asserts are on or not.
  void Taking() {
    if (m_row >= 0) qm::locks::Taking(m_row, m_rank);
  }
  void Taken() {
    if (m_row >= 0 && m_depth++ == 0) qm::locks::SetHolder(m_row, true);
  }
  void Released() {
    if (m_row >= 0 && --m_depth == 0) qm::locks::SetHolder(m_row, false);
  }
  void Left() {
    if (m_rank == ELockRank::kEngine) qm::locks::RunEngineReleaseWork();
  }

  std::recursive_mutex m_m;
  const ELockRank m_rank = ELockRank::kUnranked;
  const int m_row = -1;
  int m_depth = 0;  // the holder's, changed only while it holds the lock
};

// Scoped lock; locks at construction unless told not to.
class CSingleLock {
 public:
  explicit CSingleLock(CCriticalSection* cs, bool initialLock = true) : m_cs(cs) {
    if (initialLock) Lock();
  }
  ~CSingleLock() { Unlock(); }
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;
  void Lock() {
    if (m_cs && !m_locked) { m_cs->Lock(); m_locked = true; }
  }
  void Unlock() {
    if (m_cs && m_locked) { m_cs->Unlock(); m_locked = false; }
  }
  bool IsLocked() const { return m_locked; }

 private:
  CCriticalSection* m_cs;
  bool m_locked = false;
};
