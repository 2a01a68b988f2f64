#include "asm/CodeBufferBound.h"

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

CCodeBufferBound::~CCodeBufferBound() { t_bound = m_outer; }

bool CCodeBufferBound::Fits(const BYTE* buffer, int position, int size) {
  CCodeBufferBound* bound = t_bound;
  if (!bound || buffer != bound->m_start) return true;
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

CCodeStaging::CCodeStaging(size_t capacity) {
  if (capacity == 0 || capacity > (size_t)INT_MAX) return;
  // Reserved without backing: pages come as the code reaches them.
  void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return;
  m_data = static_cast<BYTE*>(p);
  m_capacity = capacity;
}

CCodeStaging::~CCodeStaging() {
  if (m_data) munmap(m_data, m_capacity);
}
