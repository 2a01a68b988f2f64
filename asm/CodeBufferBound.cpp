/*
 * Guards a build's staging buffer and supplies its memory. AppendCodeStage asks Fits before each
 * copy and advances the position either way, so an overflowed build still ends with the size it
 * needed. The registered bound and the kept reservation are thread-local, so builds on different
 * threads do not meet here.
 */
#include "asm/CodeBufferBound.h"

#include <algorithm>
#include <climits>
#include <sys/mman.h>

#include "asm/CCompiledCode.h"

namespace {
thread_local CCodeBufferBound* t_bound = nullptr;
}  // namespace

CCodeBufferBound::CCodeBufferBound(BYTE* start, int capacity)
    : m_start(start), m_capacity(capacity), m_outer(t_bound) {
  t_bound = this;
}

// Bounds must end in reverse order of their making, on the same thread.
CCodeBufferBound::~CCodeBufferBound() { t_bound = m_outer; }

bool CCodeBufferBound::Fits(const BYTE* buffer, int position, int size) {
  CCodeBufferBound* bound = t_bound;
  // Buffers are matched by start address, so callers pass the buffer's start and a separate
  // position, not an advanced pointer.
  if (!bound || buffer != bound->m_start) return true;
  // Subtracting avoids an int overflow in position + size. With capacity 100 and position 96, size
  // 8 exceeds the remaining 4 and is refused.
  if (position >= 0 && size >= 0 && position <= bound->m_capacity && size <= bound->m_capacity - position)
    return true;
  bound->m_overflowed = true;
  return false;
}

void AppendCodeStage(const CCompiledCode& code, int stage, BYTE* buffer, int& position) {
  if (stage < 0 || stage > 3) return;
  const int size = code.GetStageSize((unsigned)stage);
  if (buffer && size > 0 && CCodeBufferBound::Fits(buffer, position, size)) {
    code.CopyStage(buffer + position, (unsigned)stage);
    CCodeBufferBound::NoteAddresses(code, stage, buffer, position);
  }
  position += size;
}

void CCodeBufferBound::NoteAddresses(const CCompiledCode& code, int stage, const BYTE* buffer, int position) {
  CCodeBufferBound* bound = t_bound;
  if (!bound || buffer != bound->m_start || !bound->m_addresses) return;
  const int size = code.GetStageSize((unsigned)stage);
  for (const CodeFixup& f : code.m_fixups)
    if (f.is64 && f.stage == stage && f.offset >= 0 && f.offset <= size - 8)
      bound->m_addresses->push_back(position + f.offset);
}

namespace {

// A thread's reservation for its builds, returned when the thread ends.
struct CThreadReservation {
  BYTE* data = nullptr;
  size_t capacity = 0;
  bool busy = false;
  ~CThreadReservation() {
    if (data) munmap(data, capacity);
  }
};
thread_local CThreadReservation t_reservation;

// What a finished build may keep touched for the next one.
constexpr size_t kKeptBytes = (size_t)1 << 20;

BYTE* Reserve(size_t capacity) {
  // Reserved without backing: pages come as the code reaches them.
  void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<BYTE*>(p);
}

}  // namespace

CCodeStaging::CCodeStaging(size_t capacity) {
  if (capacity == 0 || capacity > (size_t)INT_MAX) return;
  CThreadReservation& own = t_reservation;
  // A 32-bit process has too little address space to keep a reservation per thread.
  if (sizeof(void*) == 8 && !own.busy) {
    if (own.data && own.capacity != capacity) {
      munmap(own.data, own.capacity);
      own.data = nullptr;
    }
    if (!own.data) {
      own.data = Reserve(capacity);
      own.capacity = own.data ? capacity : 0;
    }
    if (own.data) {
      own.busy = true;
      m_threads = true;
      m_data = own.data;
      m_capacity = capacity;
      return;
    }
  }
  // Reached by a nested build, a 32-bit process or a failed thread reservation; m_threads stays
  // false, so the destructor unmaps this range.
  m_data = Reserve(capacity);
  m_capacity = m_data ? capacity : 0;
}

CCodeStaging::~CCodeStaging() {
  if (!m_data) return;
  if (!m_threads) {
    munmap(m_data, m_capacity);
    return;
  }
  const size_t used = std::min(m_used, m_capacity);
  // With 3 MB used, the last 2 MB lose their pages, but the range stays mapped for the next build.
  if (used > kKeptBytes) madvise(m_data + kKeptBytes, used - kKeptBytes, MADV_DONTNEED);
  t_reservation.busy = false;
}
