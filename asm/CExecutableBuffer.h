// Executable memory for generated code: written while writable, then made
// read+execute; no page is ever writable and executable at once.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "platform/types.h"

class CExecutableBuffer {
 public:
  CExecutableBuffer() = default;
  ~CExecutableBuffer() { Release(); }
  CExecutableBuffer(const CExecutableBuffer&) = delete;
  CExecutableBuffer& operator=(const CExecutableBuffer&) = delete;

  // Replaces the contents with a copy of the bytes; false when memory cannot be had
  // (the contents stay as they were).
  [[nodiscard]] bool Assign(const BYTE* code, size_t size);
  void Release();
  const BYTE* Data() const { return m_data; }
  const BYTE* End() const { return m_data + m_size; }
  size_t Size() const { return m_size; }

  // What a build made the contents from, as the build describes it, and a place in
  // them it keeps; a later build from the same source may keep the contents as they
  // are. Release forgets both.
  const std::vector<BYTE>& Source() const { return m_source; }
  int SourceMark() const { return m_sourceMark; }
  void SetSource(std::vector<BYTE> source, int mark) {
    m_source = std::move(source);
    m_sourceMark = mark;
  }

  // Contents to be replaced later, from another thread perhaps: a ticket that stays
  // good until the contents change or the buffer goes (both forget it).
  uint64_t TakeTicket();
  // Makes the ticket no good, once a replacement under way is done.
  void ForgetTicket();
  // Pages that hold a copy of code ready to run and belong to no buffer yet: made
  // outside any hold, so that a buffer takes them in a short one (ReplaceIfCurrent).
  class CPages {
   public:
    CPages() = default;
    ~CPages();
    CPages(const CPages&) = delete;
    CPages& operator=(const CPages&) = delete;
    // False when memory cannot be had (the pages stay empty).
    [[nodiscard]] bool Map(const BYTE* code, size_t size);

   private:
    friend class CExecutableBuffer;
    BYTE* m_data = nullptr;
    size_t m_size = 0, m_mapped = 0;
  };
  // Gives the buffer the ticket was taken of the pages as its contents, as made from
  // the source with the mark, and runs `then` on it (with where the replaced contents
  // were) in the same hold, if the ticket is still good; false otherwise (the buffer may
  // be gone: it is not touched, and the pages stay the caller's). The buffer's owner
  // must not be running its code meanwhile. The buffer waits for a replacement under
  // way before it changes or goes.
  [[nodiscard]] static bool ReplaceIfCurrent(CExecutableBuffer* buffer, uint64_t ticket, CPages& pages,
                                             std::vector<BYTE> source, int mark,
                                             const std::function<void(CExecutableBuffer&, const BYTE*)>& then);

 private:
  void Adopt(CPages& pages);

  BYTE* m_data = nullptr;
  size_t m_size = 0;
  size_t m_mapped = 0;
  std::vector<BYTE> m_source;
  int m_sourceMark = -1;
  std::atomic<bool> m_ticketed{false};
};
