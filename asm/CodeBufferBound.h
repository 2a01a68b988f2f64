// Keeps every copy into a code buffer inside the buffer. A build registers its
// staging buffer and capacity on its own thread for the length of the build; a copy
// into that buffer that would pass its end is not made but still counted, so the
// build learns the size it would have needed and nothing past the end is written.
#pragma once
#include <cstddef>
#include <vector>

#include "platform/types.h"

class CCompiledCode;

class CCodeBufferBound {
 public:
  // Registers the buffer on this thread; bounds nest (the innermost one is asked).
  CCodeBufferBound(BYTE* start, int capacity);
  ~CCodeBufferBound();
  CCodeBufferBound(const CCodeBufferBound&) = delete;
  CCodeBufferBound& operator=(const CCodeBufferBound&) = delete;

  // A copy was refused since the bound was registered.
  bool Overflowed() const { return m_overflowed; }

  // Where in the buffer the copies put a 64-bit address fix-up (an address of
  // something outside the code, such as an instance's own data): listed in `positions`
  // from now on, in the order of the copies.
  void ListAddresses(std::vector<int>* positions) { m_addresses = positions; }
  // Lists the 64-bit fix-ups of stage `stage` of `code` copied to `buffer` + position.
  static void NoteAddresses(const CCompiledCode& code, int stage, const BYTE* buffer, int position);

  // False (and the bound marks itself overflowed) when `size` bytes at `position`
  // of `buffer` would not fit the registered buffer; true for any other buffer.
  static bool Fits(const BYTE* buffer, int position, int size);

 private:
  BYTE* m_start;
  int m_capacity;
  bool m_overflowed = false;
  std::vector<int>* m_addresses = nullptr;
  CCodeBufferBound* m_outer;
};

// Address space for one build's code: reserved up to `capacity` bytes, touched only as
// far as the code reaches, so that a build costs what its code costs whatever room it
// may have. Data() is null when the room could not be had. Each thread keeps one
// reservation for its builds (a build inside a build reserves its own): returning and
// reserving a large range costs about a millisecond each time, which a program change
// would pay while the audio waits. When a build ends, what it touched past its first
// megabyte goes back to the system.
class CCodeStaging {
 public:
  explicit CCodeStaging(size_t capacity);
  ~CCodeStaging();
  CCodeStaging(const CCodeStaging&) = delete;
  CCodeStaging& operator=(const CCodeStaging&) = delete;
  BYTE* Data() const { return m_data; }
  int Capacity() const { return (int)m_capacity; }
  // How far the build wrote (by default, anywhere).
  void SetUsed(size_t bytes) { m_used = bytes; }

 private:
  BYTE* m_data = nullptr;
  size_t m_capacity = 0;
  size_t m_used = (size_t)-1;
  bool m_threads = false;  // the thread's own reservation
};

// Copies stage buffer `stage` (0-3) of the code to buffer + position when it fits
// and advances position by the stage's size either way. A null buffer measures only.
void AppendCodeStage(const CCompiledCode& code, int stage, BYTE* buffer, int& position);
