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

namespace qm::locks {
// This thread's record of the ranked locks it holds.
void Taking(const void* lock, ELockRank rank);  // checks the order
void Taken(const void* lock, ELockRank rank);
void Released(const void* lock, ELockRank rank);
// Whether this thread holds a lock of the rank.
bool IsRankHeld(ELockRank rank);
// Work for the moment this thread lets the engine mutex go (its outermost hold ends):
// what a holder must not do inside the hold, such as showing a message box
// (platform/msgbox.h) or finishing a long build. Without the mutex held, the work runs
// at once. Work runs in the order left, and may take the mutex again; never while the
// thread holds a lock ranked above the mutex.
void RunWhenEngineReleased(std::function<void()> work);
// Runs the work left, unless the thread holds the engine mutex or a lock ranked
// above it; called as the mutex goes.
void RunEngineReleaseWork();
}  // namespace qm::locks

class CCriticalSection {
 public:
  CCriticalSection() = default;
  explicit CCriticalSection(ELockRank rank) : m_rank(rank) {}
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
    if (m_rank != ELockRank::kUnranked) qm::locks::Taking(this, m_rank);
  }
  void Taken() {
    if (m_rank != ELockRank::kUnranked) qm::locks::Taken(this, m_rank);
  }
  void Released() {
    if (m_rank != ELockRank::kUnranked) qm::locks::Released(this, m_rank);
  }
  void Left() {
    if (m_rank == ELockRank::kEngine) qm::locks::RunEngineReleaseWork();
  }

  std::recursive_mutex m_m;
  const ELockRank m_rank = ELockRank::kUnranked;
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
