// Memory blocks: create, section, copy, info, byte reads and writes, the stored
// block and the replacement order that consumers see.
#include <cstdint>

#include "components/green/memory/MemBlocks.h"
#include "components/green/memory/tests/MemTestKit.h"

namespace qm::test {
namespace {

using qm::green::COwnedBlock;
using qm::green::MakeBlock;

class MemBlocksTest : public MemTest {};

// Each trigger of the create input sends output 0, even when a zero or negative length gives no
// block.
TEST_F(MemBlocksTest, CreateMakesAlignedZeroedBlocksOfThePinsLength) {
  const struct {
    const char* name;
    int length;
    bool stereo;
    bool block;
  } rows[] = {{"mono 10", 10, false, true}, {"stereo 10", 10, true, true}, {"zero", 0, false, false},
              {"negative", -4, false, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto* c = MakeComponent(344);
    IntTo(c, 0, row.length);
    BoolTo(c, 3, row.stereo);
    ProbeInst* rec = Recorder(c);
    Trigger(c, 1);
    EXPECT_EQ(Fired(rec), std::vector<int>{0});
    MemBuffer* b = c->R2L_GetMem(Stamp(), 0);
    ASSERT_EQ(b != nullptr, row.block);
    if (!b) continue;
    EXPECT_EQ(b->m_byteLength, row.length);
    EXPECT_EQ(b->m_channels, row.stereo ? 2 : 1);
    // The address must be a multiple of 16, the alignment that SSE's aligned loads need.
    EXPECT_EQ((uintptr_t)b->m_samples % 16, 0u);
    const BYTE* p = reinterpret_cast<const BYTE*>(b->m_samples);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0) << i;  // the rounding tail too
  }
}

// Toggling stereo must give a new record with the same bytes. The marker 0x5A in byte 3 shows that
// the data was kept and not zeroed again.
TEST_F(MemBlocksTest, StereoToggleKeepsTheDataAndReleasesTheOldRecord) {
  auto* c = MakeComponent(344);
  IntTo(c, 0, 8);
  ProbeInst* stereo = BoolTo(c, 3, false);
  Trigger(c, 1);
  MemBuffer* before = c->R2L_GetMem(Stamp(), 0);
  ASSERT_NE(before, nullptr);
  reinterpret_cast<BYTE*>(before->m_samples)[3] = 0x5A;
  Holder holder;
  before->AddListener(&holder);
  stereo->boolValue = true;
  ProbeInst* rec = Recorder(c);
  Trigger(c, 3);
  MemBuffer* after = c->R2L_GetMem(Stamp(), 0);
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(Fired(rec), std::vector<int>{0});
  EXPECT_EQ(after->m_channels, 2);
  EXPECT_EQ(BytesOf(after)[3], 0x5A);
  // The old pointer is only compared here, never followed, since its record has been released.
  EXPECT_EQ(holder.released, std::vector<MemBuffer*>{before});
  // Without a block the flag does nothing.
  Trigger(c, 2);
  // Drops the send caused by the clear, so that the next check sees only the flag's trigger.
  Fired(rec);
  Trigger(c, 3);
  EXPECT_TRUE(Fired(rec).empty());
}

TEST_F(MemBlocksTest, ConsumerRepullsBeforeTheOldBlockIsReleased) {
  auto* c = MakeComponent(344);
  IntTo(c, 0, 4);
  StandInReader* reader = Reader(c, 0);
  Trigger(c, 1);
  Trigger(c, 1);
  Trigger(c, 2);
  // The first create has nothing to release. The second is pulled before the first block goes, and
  // the clear is pulled as null before the second block goes.
  EXPECT_EQ(reader->log, (std::vector<std::string>{"pull", "pull", "released", "pull", "released"}));
  EXPECT_TRUE(reader->Held().empty());
}

// A 3-byte source goes into a 6-byte target. Offset -5 counts as 0, offset 4 leaves room for two
// bytes and offset 6 for none, so nothing is written past the end.
TEST_F(MemBlocksTest, CopyClampsTheOffsetAndCutsAtTheTargetsEnd) {
  const struct {
    const char* name;
    int offset;
    std::vector<BYTE> expected;
  } rows[] = {{"negative offset", -5, {1, 2, 3, 0, 0, 0}},
              {"inside", 4, {0, 0, 0, 0, 1, 2}},
              {"at the end", 6, {0, 0, 0, 0, 0, 0}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestBlock target = MakeBlock(6, 1), source = MakeBlock(3, 1);
    BYTE* s = reinterpret_cast<BYTE*>(source.area.get());
    s[0] = 1, s[1] = 2, s[2] = 3;
    auto* c = MakeComponent(1181);
    MemTo(c, 0, target.Get());
    IntTo(c, 1, row.offset);
    MemTo(c, 2, source.Get());
    Trigger(c, 3);
    EXPECT_EQ(BytesOf(target.Get()), row.expected);
  }
}

// Source and target overlap by one byte. A plain forward byte loop would read what it had just
// written and give 1, 1, 1, 1; the expected bytes need a memmove-like copy, cut to three bytes at
// the end.
TEST_F(MemBlocksTest, CopyWithinOneBlockMoves) {
  TestBlock block = MakeBlock(4, 1);
  BYTE* p = reinterpret_cast<BYTE*>(block.area.get());
  p[0] = 1, p[1] = 2, p[2] = 3, p[3] = 4;
  auto* c = MakeComponent(1181);
  MemTo(c, 0, block.Get());
  IntTo(c, 1, 1);
  MemTo(c, 2, block.Get());
  Trigger(c, 3);
  EXPECT_EQ(BytesOf(block.Get()), (std::vector<BYTE>{1, 1, 2, 3}));
}

// First and length are clamped separately: first -2 becomes 0 and the length stays 2, giving bytes
// 1 and 2. From first 3, a length of 10 is cut to the two bytes left.
TEST_F(MemBlocksTest, SectionTakesTheRestOrNothing) {
  const struct {
    const char* name;
    int first, length;
    std::vector<BYTE> expected;
    bool block;
  } rows[] = {{"length 0 is the rest", 2, 0, {3, 4, 5}, true},
              {"cut at the end", 3, 10, {4, 5}, true},
              {"negative first", -2, 2, {1, 2}, true},
              {"first at the end", 5, 1, {}, false},
              {"first past the end", 9, 1, {}, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TestBlock source = MakeBlock(5, 2);
    BYTE* p = reinterpret_cast<BYTE*>(source.area.get());
    for (int i = 0; i < 5; ++i) p[i] = (BYTE)(i + 1);
    auto* c = MakeComponent(1180);
    MemTo(c, 0, source.Get());
    IntTo(c, 1, row.first);
    IntTo(c, 2, row.length);
    ProbeInst* rec = Recorder(c);
    Trigger(c, 3);
    // The output is sent even when no block results, so consumers learn that the old section is
    // gone.
    EXPECT_EQ(Fired(rec), std::vector<int>{0});
    MemBuffer* b = c->R2L_GetMem(Stamp(), 0);
    ASSERT_EQ(b != nullptr, row.block);
    if (!b) continue;
    EXPECT_EQ(BytesOf(b), row.expected);
    // A section takes over the channel count of its source.
    EXPECT_EQ(b->m_channels, 2);
  }
}

TEST_F(MemBlocksTest, InfoReportsTheBlockOrZeros) {
  TestBlock block = MakeBlock(12, 2);
  auto* c = MakeComponent(1182);
  MemSource* src = MemTo(c, 0, block.Get());
  ProbeInst* rec = Recorder(c);
  Trigger(c, 0);
  EXPECT_EQ(Fired(rec), (std::vector<int>{0, 1, 2, 3}));
  const uint64_t address = (uint64_t)(uintptr_t)block.area.get();
  // The halves are compared as unsigned, because an address half with its top bit set comes out of
  // the int output as a negative number.
  EXPECT_EQ((uint32_t)c->R2L_GetInt(Stamp(), 0), (uint32_t)(address >> 32));
  EXPECT_EQ((uint32_t)c->R2L_GetInt(Stamp(), 1), (uint32_t)address);
  EXPECT_EQ(c->R2L_GetInt(Stamp(), 2), 12);
  EXPECT_EQ(c->R2L_GetInt(Stamp(), 3), 2);
  src->mem = nullptr;
  Trigger(c, 0);
  // The loop goes one past the last output, 3, to check that an unknown output also answers 0.
  for (int out = 0; out < 5; ++out) EXPECT_EQ(c->R2L_GetInt(Stamp(), out), 0) << out;
}

TEST_F(MemBlocksTest, ReadByteAnswersTheByteOrItsMarkers) {
  TestBlock block = MakeBlock(4, 1);
  reinterpret_cast<BYTE*>(block.area.get())[2] = 0xF0;
  auto* c = MakeComponent(378);
  MemSource* src = MemTo(c, 0, block.Get());
  ProbeInst* pos = IntTo(c, 1, 0);
  const struct {
    int position, expected;
  } rows[] = {{2, 240}, {0, 0}, {4, 9999}, {-1, 9999}};
  for (const auto& row : rows) {
    pos->intValue = row.position;
    EXPECT_EQ(c->R2L_GetInt(Stamp(), 0), row.expected) << row.position;
  }
  EXPECT_EQ(c->R2L_GetInt(Stamp(), 1), -9999);
  src->mem = nullptr;
  EXPECT_EQ(c->R2L_GetInt(Stamp(), 0), -9999);
  ProbeInst* rec = Recorder(c);
  const int stamp = Stamp();
  c->L2R_TriggerId(stamp, 2);
  // The incoming stamp is passed on unchanged instead of a new one being drawn.
  EXPECT_EQ(Stamps(rec), std::vector<int>{stamp});
}

// Of 0x1AB only the low byte 0xAB is stored. Positions 4 and -1 lie just outside the 4-byte block,
// and both writes must leave it as it was.
TEST_F(MemBlocksTest, WriteByteStoresTheLowEightBitsInsideTheBlock) {
  TestBlock block = MakeBlock(4, 1);
  auto* c = MakeComponent(380);
  MemTo(c, 0, block.Get());
  ProbeInst* pos = IntTo(c, 1, 1);
  IntTo(c, 2, 0x1AB);
  Trigger(c, 3);
  pos->intValue = 4;
  Trigger(c, 3);
  pos->intValue = -1;
  Trigger(c, 3);
  EXPECT_EQ(BytesOf(block.Get()), (std::vector<BYTE>{0, 0xAB, 0, 0}));
}

TEST_F(MemBlocksTest, CreatedBlockIsStoredAndLoaded) {
  auto* c = MakeComponent(344);
  IntTo(c, 0, 6);
  BoolTo(c, 3, true);
  Trigger(c, 1);
  BYTE* p = reinterpret_cast<BYTE*>(c->R2L_GetMem(Stamp(), 0)->m_samples);
  for (int i = 0; i < 6; ++i) p[i] = (BYTE)(10 + i);
  const Bytes saved = SaveRecord(c);
  // The stored form is the byte length, the channel count and then the raw bytes, without the
  // rounding tail.
  const Bytes data = Writer().i32(6).i32(2).u8(10).u8(11).u8(12).u8(13).u8(14).u8(15).bytes;
  ASSERT_GE(saved.size(), data.size());
  EXPECT_EQ(Bytes(saved.end() - (long)data.size(), saved.end()), data);
  // Starts at 1 so that the 0 expected below can only come from ReadRecord: the load must use up
  // the record exactly.
  unsigned long long left = 1;
  auto loaded = ReadRecord(saved, 200, bench->module, &left);
  EXPECT_EQ(left, 0u);
  MemBuffer* b = loaded->R2L_GetMem(Stamp(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_channels, 2);
  EXPECT_EQ(BytesOf(b), (std::vector<BYTE>{10, 11, 12, 13, 14, 15}));

  // Version 105 stores no channel count: mono.
  auto old = ReadRecord(RecordHead(344, 105).i32(2).u8(7).u8(8).bytes, 105, bench->module, &left);
  b = old->R2L_GetMem(Stamp(), 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->m_channels, 1);
  EXPECT_EQ(BytesOf(b), (std::vector<BYTE>{7, 8}));

  // A stored length of 0 means no block, and a component without a block writes the same 0 again.
  auto none = ReadRecord(RecordHead(344, 200).i32(0).bytes, 200, bench->module, &left);
  EXPECT_EQ(none->R2L_GetMem(Stamp(), 0), nullptr);
  const Bytes empty = SaveRecord(none.get());
  EXPECT_EQ(Bytes(empty.end() - 4, empty.end()), Writer().i32(0).bytes);
}

// The length is checked against what the archive still holds, so a damaged record ends in the
// archive's end-of-file error and not in a huge allocation.
TEST_F(MemBlocksTest, DamagedStoredLengthRaisesTheArchiveError) {
  // 0x7FFFFFFF announced, a few bytes present: refused before anything is reserved.
  const Bytes record = RecordHead(344, 200).i32(0x7FFFFFFF).i32(1).i32(0).i32(0).i32(0).bytes;
  try {
    ReadRecord(record, 200, bench->module);
    ADD_FAILURE() << "no archive error";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
}

}  // namespace
}  // namespace qm::test
