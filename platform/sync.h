// Locks in the class library's shapes over the standard library. CCriticalSection
// is recursive for its owner, as the engine's global mutex must be.
#pragma once
#include <mutex>

class CCriticalSection {
 public:
  void Lock() { m_m.lock(); }
  bool TryLock() { return m_m.try_lock(); }
  void Unlock() { m_m.unlock(); }
  // BasicLockable, so std::lock_guard and std::unique_lock work too.
  void lock() { m_m.lock(); }
  bool try_lock() { return m_m.try_lock(); }
  void unlock() { m_m.unlock(); }

 private:
  std::recursive_mutex m_m;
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
