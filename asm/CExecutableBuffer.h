// Executable memory for generated code: written while writable, then made
// read+execute; no page is ever writable and executable at once.
#pragma once
#include <cstddef>
#include <utility>
#include <vector>

#include "platform/types.h"

class CExecutableBuffer {
 public:
  CExecutableBuffer() = default;
  ~CExecutableBuffer() { Release(); }
  CExecutableBuffer(const CExecutableBuffer&) = delete;
  CExecutableBuffer& operator=(const CExecutableBuffer&) = delete;

  // Replaces the contents with a copy of the bytes; false when memory cannot be had.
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

 private:
  BYTE* m_data = nullptr;
  size_t m_size = 0;
  size_t m_mapped = 0;
  std::vector<BYTE> m_source;
  int m_sourceMark = -1;
};
