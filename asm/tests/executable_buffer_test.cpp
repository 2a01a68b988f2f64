// Code buffers: new contents come in whole or not at all, pages made outside a hold
// replace a buffer's contents only while its ticket is good, and the pages a buffer
// lets go inside the engine's hold stay mapped until the hold ends.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "asm/CExecutableBuffer.h"
#include "platform/sync.h"

namespace {

const BYTE kFirst[] = {0xC3, 1, 2, 3}, kSecond[] = {0xC3, 4, 5, 6, 7};

bool Mapped(const BYTE* data) {
  const long page = sysconf(_SC_PAGESIZE);
  void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(data) / (uintptr_t)page * (uintptr_t)page);
  return msync(start, (size_t)page, MS_ASYNC) == 0;
}

TEST(ExecutableBuffer, PagesLetGoInTheEnginesHoldStayMappedUntilItEnds) {
  CCriticalSection engine(ELockRank::kEngine);
  CExecutableBuffer buffer;
  ASSERT_TRUE(buffer.Assign(kFirst, sizeof kFirst));
  const BYTE* first = buffer.Data();
  {
    CSingleLock hold(&engine);
    ASSERT_TRUE(buffer.Assign(kSecond, sizeof kSecond));
    EXPECT_NE(buffer.Data(), first);
    EXPECT_TRUE(Mapped(first)) << "the pages went inside the hold";
  }
  EXPECT_FALSE(Mapped(first)) << "the pages stayed after the hold";
  // Without the hold they go at once.
  const BYTE* second = buffer.Data();
  buffer.Release();
  EXPECT_FALSE(Mapped(second));
}

TEST(ExecutableBuffer, PreparedPagesReplaceTheContentsOnlyWhileTheTicketIsGood) {
  auto buffer = std::make_unique<CExecutableBuffer>();
  ASSERT_TRUE(buffer->Assign(kFirst, sizeof kFirst));
  CExecutableBuffer::CPages pages;
  ASSERT_TRUE(pages.Map(kSecond, sizeof kSecond));
  const BYTE* replaced = nullptr;
  const auto then = [&](CExecutableBuffer&, const BYTE* before) { replaced = before; };

  // New contents since the ticket: it is no good, and the pages stay the caller's.
  uint64_t ticket = buffer->TakeTicket();
  ASSERT_TRUE(buffer->Assign(kFirst, sizeof kFirst));
  EXPECT_FALSE(CExecutableBuffer::ReplaceIfCurrent(buffer.get(), ticket, pages, {1}, 7, then));
  EXPECT_EQ(replaced, nullptr);

  const BYTE* before = buffer->Data();
  ticket = buffer->TakeTicket();
  ASSERT_TRUE(CExecutableBuffer::ReplaceIfCurrent(buffer.get(), ticket, pages, {1}, 7, then));
  EXPECT_EQ(replaced, before);
  ASSERT_EQ(buffer->Size(), sizeof kSecond);
  EXPECT_EQ(std::vector<BYTE>(buffer->Data(), buffer->End()), std::vector<BYTE>(kSecond, kSecond + sizeof kSecond));
  EXPECT_EQ(buffer->Source(), std::vector<BYTE>{1});
  EXPECT_EQ(buffer->SourceMark(), 7);
  // Taken once: the same ticket does nothing again.
  ASSERT_TRUE(pages.Map(kFirst, sizeof kFirst));
  EXPECT_FALSE(CExecutableBuffer::ReplaceIfCurrent(buffer.get(), ticket, pages, {2}, 8, then));

  // A buffer gone since its ticket is not touched.
  ticket = buffer->TakeTicket();
  CExecutableBuffer* gone = buffer.get();
  buffer.reset();
  EXPECT_FALSE(CExecutableBuffer::ReplaceIfCurrent(gone, ticket, pages, {3}, 9, then));
}

}  // namespace
