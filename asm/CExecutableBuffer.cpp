#include "asm/CExecutableBuffer.h"

#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/sync.h"

namespace {

// The good tickets, by buffer: looked up without touching a buffer that may be gone.
std::mutex g_ticketMutex;
std::unordered_map<const CExecutableBuffer*, uint64_t>& Tickets() {
  static auto* tickets = new std::unordered_map<const CExecutableBuffer*, uint64_t>;  // kept to the process's end
  return *tickets;
}
uint64_t g_lastTicket = 0;

// Code pages go once nothing can be running them; in the engine's hold that is only
// once the hold ends (the thread's other work in it need not wait for the unmapping).
void Unmap(BYTE* data, size_t mapped) {
  if (!qm::locks::IsRankHeld(ELockRank::kEngine)) {
    munmap(data, mapped);
    return;
  }
  qm::locks::RunWhenEngineReleased([data, mapped] { munmap(data, mapped); });
}

}  // namespace

uint64_t CExecutableBuffer::TakeTicket() {
  std::lock_guard<std::mutex> lock(g_ticketMutex);
  const uint64_t ticket = ++g_lastTicket;
  Tickets()[this] = ticket;
  m_ticketed.store(true, std::memory_order_release);
  return ticket;
}

bool CExecutableBuffer::ReplaceIfCurrent(CExecutableBuffer* buffer, uint64_t ticket, CPages& pages,
                                         std::vector<BYTE> source, int mark,
                                         const std::function<void(CExecutableBuffer&, const BYTE*)>& then) {
  if (!pages.m_data) return false;
  std::lock_guard<std::mutex> lock(g_ticketMutex);
  const auto it = Tickets().find(buffer);
  if (it == Tickets().end() || it->second != ticket) return false;
  Tickets().erase(it);
  buffer->m_ticketed.store(false, std::memory_order_release);
  const BYTE* replaced = buffer->m_data;
  buffer->Release();
  buffer->Adopt(pages);
  buffer->SetSource(std::move(source), mark);
  if (then) then(*buffer, replaced);
  return true;
}

CExecutableBuffer::CPages::~CPages() {
  if (m_data) Unmap(m_data, m_mapped);
}

bool CExecutableBuffer::CPages::Map(const BYTE* code, size_t size) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t mapped = ((size ? size : 1) + page - 1) / page * page;
  // Populated at once: one call makes every page the copy fills, not a fault each.
  void* p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (p == MAP_FAILED) return false;
  if (size) std::memcpy(p, code, size);
  if (mprotect(p, mapped, PROT_READ | PROT_EXEC) != 0) {
    munmap(p, mapped);
    return false;
  }
  if (m_data) Unmap(m_data, m_mapped);
  m_data = static_cast<BYTE*>(p);
  m_size = size;
  m_mapped = mapped;
  return true;
}

void CExecutableBuffer::Adopt(CPages& pages) {
  m_data = pages.m_data;
  m_size = pages.m_size;
  m_mapped = pages.m_mapped;
  pages.m_data = nullptr;
  pages.m_size = pages.m_mapped = 0;
}

bool CExecutableBuffer::Assign(const BYTE* code, size_t size) {
  // The new pages first: without them the contents stay as they were.
  CPages pages;
  if (!pages.Map(code, size)) return false;
  Release();
  Adopt(pages);
  return true;
}

void CExecutableBuffer::ForgetTicket() {
  if (!m_ticketed.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(g_ticketMutex);
  Tickets().erase(this);
  m_ticketed.store(false, std::memory_order_release);
}

void CExecutableBuffer::Release() {
  ForgetTicket();
  if (m_data) Unmap(m_data, m_mapped);
  m_data = nullptr;
  m_size = 0;
  m_mapped = 0;
  m_source.clear();
  m_sourceMark = -1;
}
