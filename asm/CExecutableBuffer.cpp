#include "asm/CExecutableBuffer.h"

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

bool CExecutableBuffer::Assign(const BYTE* code, size_t size) {
  Release();
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t mapped = ((size ? size : 1) + page - 1) / page * page;
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  if (size) std::memcpy(p, code, size);
  if (mprotect(p, mapped, PROT_READ | PROT_EXEC) != 0) {
    munmap(p, mapped);
    return false;
  }
  m_data = static_cast<BYTE*>(p);
  m_size = size;
  m_mapped = mapped;
  return true;
}

void CExecutableBuffer::Release() {
  if (m_data) munmap(m_data, m_mapped);
  m_data = nullptr;
  m_size = 0;
  m_mapped = 0;
  m_source.clear();
  m_sourceMark = -1;
}
