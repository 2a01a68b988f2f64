// Executable memory for generated code: written while writable, then made
// read+execute; no page is ever writable and executable at once.
#pragma once
#include <cstddef>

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

 private:
  BYTE* m_data = nullptr;
  size_t m_size = 0;
  size_t m_mapped = 0;
};
