/*
 * Checks what components share through their base: pins made from type descriptors, types and link
 * changes passed along pins, stamps, positions, the saved record head and the list of components
 * to initialise after a load. A test first registers a descriptor under one of the type ids below,
 * since a component makes its pins while it is built, then adds ProbeInst components to a Bench
 * and reads their state or recorded calls. The replaced operator new serves the whole program, but
 * notes sizes only while a test has recording switched on.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "base/AppSettings.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/archive.h"

using namespace qm::test;

// Records the sizes of heap blocks taken while a test asks for it, to see in which
// order a component makes its pins. Every block of the program then comes from
// malloc and goes back to free, consistently.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
// Both variables are per thread, so blocks taken by other threads do not get into a test's list.
// Sizes are noted only while the flag is set and the list pointer is not null.
thread_local bool t_recordAllocations = false;
thread_local std::vector<size_t>* t_allocations = nullptr;
}  // namespace

namespace {
// Recording is off during push_back because the list's own growth comes back through operator new;
// left on, it would recurse and note the recorder's blocks too. A request for 0 bytes takes 1, as
// malloc(0) may return null and the callers read null as out of memory.
void* Allocate(std::size_t size) noexcept {
  if (t_recordAllocations && t_allocations) {
    t_recordAllocations = false;
    t_allocations->push_back(size);
    t_recordAllocations = true;
  }
  return std::malloc(size ? size : 1);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
// The delete forms below must stay paired with the new forms above: a block from malloc has to end
// in free, whichever form the caller uses.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr int kPolyTypeId = 708;    // Stream, StreamBoolean, StreamDouble in; Stream out at x 5.5
constexpr int kSourceTypeId = 709;  // a Stream output
constexpr int kSinkTypeId = 710;    // a Poly input
constexpr int kRecordTypeId = 711;  // for the record head
// No test here registers a descriptor under this id, so its components show what the base does
// without one.
constexpr int kNoDescriptorId = 720;

// Recording covers just the Add call, so the list holds the block sizes in the order the component
// and its pins were made. The first block as large as an output pin must come before the first one
// as large as an input pin.
TEST(ComponentBase, PinsComeFromTheDescriptorOutputsFirst) {
  MakeTypeDef(kPolyTypeId, {CT_STREAM, CT_STREAMBOOLEAN, CT_STREAMDOUBLE}, {{CT_STREAM, 5.5f}});
  Bench bench;
  std::vector<size_t> sizes;
  t_allocations = &sizes;
  t_recordAllocations = true;
  ProbeInst* inst = bench.Add(kPolyTypeId, 3.9f, -0.5f);
  t_recordAllocations = false;
  // The list is a local of this test, so the pointer must not outlive it.
  t_allocations = nullptr;

  ASSERT_EQ(inst->GetInputCount(), 3);
  ASSERT_EQ(inst->GetOutputCount(), 1);
  // The descriptor's 5.5 is kept as a whole number, 5.
  EXPECT_EQ(inst->GetOutput(0)->m_xOffset, 5);
  EXPECT_EQ(inst->GetInput(2)->GetType(), CT_STREAMDOUBLE);
  EXPECT_EQ(inst->GetX(), 3);  // truncated toward zero
  EXPECT_EQ(inst->GetY(), 0);
  auto firstOf = [&](size_t size) { return std::find(sizes.begin(), sizes.end(), size) - sizes.begin(); };
  // Pins are told apart by block size alone, so equal sizes would make the order check below
  // meaningless.
  ASSERT_NE(sizeof(CConnectorIn), sizeof(CConnectorOut));
  EXPECT_LT(firstOf(sizeof(CConnectorOut)), firstOf(sizeof(CConnectorIn)));

  // A module takes no pins from a descriptor.
  NewTypeDef(GetTypeDefTable(), 1)->AddInputPin(1, CT_FLOAT, "", "");
  {
    const float at[2] = {0, 0};
    CInstCustom module(1, nullptr, at);
    EXPECT_EQ(module.GetInputCount(), 0);
  }
  // The module above is gone by the end of its block, before its descriptor is deleted. Clearing
  // the slot keeps later tests from reading a deleted entry.
  CInstTypeDef** table = GetTypeDefTable();
  delete table[1];
  table[1] = nullptr;
}

// Each row sends one type to the component and lists what its pins become. Every pin keeps its own
// kind and takes only the poly or mono shape: CT_MONO4DOUBLE turns the float pins into CT_MONO4,
// the boolean pin into CT_MONOBOOLEAN and the double pin into CT_MONO4DOUBLE.
TEST(ComponentBase, StreamTypeReachesPolymorphicPinsOncePerStamp) {
  MakeTypeDef(kPolyTypeId, {CT_STREAM, CT_STREAMBOOLEAN, CT_STREAMDOUBLE}, {{CT_STREAM, 5.5f}});
  struct Row {
    const char* name;
    int type;
    int in0, in1, in2, out0;
  } rows[] = {
      {"mono4", CT_MONO4, CT_MONO4, CT_MONOBOOLEAN, CT_MONO4DOUBLE, CT_MONO4},
      {"mono4 double", CT_MONO4DOUBLE, CT_MONO4, CT_MONOBOOLEAN, CT_MONO4DOUBLE, CT_MONO4},
      {"mono", CT_MONO, CT_MONO, CT_MONOBOOLEAN, CT_MONODOUBLE, CT_MONO},
      {"poly boolean", CT_POLYBOOLEAN, CT_POLY, CT_POLYBOOLEAN, CT_POLYDOUBLE, CT_POLY},
      {"generic", CT_STREAMDOUBLE, CT_STREAM, CT_STREAMBOOLEAN, CT_STREAMDOUBLE, CT_STREAM},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench;
    ProbeInst* inst = bench.Add(kPolyTypeId);
    // Kept in a variable because the test sends the same stamp a second time below.
    const int stamp = inst->NextStamp();
    inst->R2L_SetInOutType(stamp, row.type, 0);
    EXPECT_EQ(inst->GetInput(0)->GetType(), row.in0);
    EXPECT_EQ(inst->GetInput(1)->GetType(), row.in1);
    EXPECT_EQ(inst->GetInput(2)->GetType(), row.in2);
    EXPECT_EQ(inst->GetOutput(0)->GetType(), row.out0);
    // The same stamp again changes nothing; a non-stream type changes nothing.
    inst->R2L_SetInOutType(stamp, CT_POLY, 0);
    EXPECT_EQ(inst->GetOutput(0)->GetType(), row.out0);
    inst->R2L_SetInOutType(inst->NextStamp(), CT_FLOAT, 0);
    EXPECT_EQ(inst->GetOutput(0)->GetType(), row.out0);
  }
}

TEST(ComponentBase, OutputLosingItsLastLinkRevertsAndTellsTheSources) {
  MakeTypeDef(kPolyTypeId, {CT_STREAM, CT_STREAMBOOLEAN, CT_STREAMDOUBLE}, {{CT_STREAM, 5.5f}});
  MakeTypeDef(kSourceTypeId, {}, {{CT_STREAM}});
  MakeTypeDef(kSinkTypeId, {CT_POLY}, {});
  Bench bench;
  ProbeInst* source = bench.Add(kSourceTypeId);
  ProbeInst* poly = bench.Add(kPolyTypeId);
  ProbeInst* sink = bench.Add(kSinkTypeId);
  bench.Link(source, 0, poly, 0);
  CLink* out = bench.Link(poly, 0, sink, 0);

  // The Poly input sends its type up: the component and its source follow.
  EXPECT_EQ(poly->GetOutput(0)->GetType(), CT_POLY);
  EXPECT_EQ(poly->GetInput(0)->GetType(), CT_POLY);
  EXPECT_EQ(poly->GetInput(2)->GetType(), CT_POLYDOUBLE);
  ASSERT_GE(source->Count("setInOutType"), 1);
  // For a setInOutType call the probe's pin field holds the type that was sent.
  EXPECT_EQ(source->calls.back().pin, CT_POLY);

  // Emptied so that the count below covers only the removal of the link, which must reach the
  // source exactly once.
  source->calls.clear();
  out->Detach(true);
  out->Destroy();
  EXPECT_EQ(poly->GetOutput(0)->GetType(), CT_STREAM);
  EXPECT_EQ(poly->GetInput(0)->GetType(), CT_STREAM);
  EXPECT_EQ(poly->GetInput(1)->GetType(), CT_STREAMBOOLEAN);
  EXPECT_EQ(poly->GetInput(2)->GetType(), CT_STREAMDOUBLE);
  ASSERT_EQ(source->Count("setInOutType"), 1);
  EXPECT_EQ(source->calls.back().pin, CT_STREAM);
}

// A stamp marks one pass through the graph. The second call with 7 is taken as the same pass and
// ignored, and 8 starts a new one, so three calls give two notifications.
TEST(ComponentBase, LinkChangedRunsOncePerStamp) {
  MakeTypeDef(kPolyTypeId, {CT_STREAM, CT_STREAMBOOLEAN, CT_STREAMDOUBLE}, {{CT_STREAM, 5.5f}});
  Bench bench;
  ProbeInst* inst = bench.Add(kPolyTypeId);
  inst->L2R_LinkChanged(7, 0);
  inst->L2R_LinkChanged(7, 0);
  EXPECT_EQ(inst->Count("inputLinkChanged"), 1);
  inst->L2R_LinkChanged(8, 0);
  EXPECT_EQ(inst->Count("inputLinkChanged"), 2);
}

// With an engine the counter is raised first and then returned: from 0xFFFFFFFE come 0xFFFFFFFF,
// read as -1, then 0 and 1. Without one the shared fallback returns its value before raising it,
// so it starts at 0.
TEST(ComponentBase, StampsStartAtOneWithAnEngineAndZeroWithoutAndWrap) {
  {
    Bench bench;
    ProbeInst* inst = bench.Add(kNoDescriptorId);
    EXPECT_EQ(inst->NextStamp(), 1);
    EXPECT_EQ(inst->NextStamp(), 2);
    // The engine's counter wraps by definition after 2^32 stamps.
    bench.engine->GetSoundState().m_stampCounter.store(0xFFFFFFFEu);
    EXPECT_EQ(inst->NextStamp(), -1);
    EXPECT_EQ(inst->NextStamp(), 0);
    EXPECT_EQ(inst->NextStamp(), 1);
  }
  Bench bench(false);
  ProbeInst* loose = bench.Add(kNoDescriptorId);
  // The fallback counter is static and keeps its value between tests, so it is set before use.
  CInst::s_fallbackStamp.store(0);
  EXPECT_EQ(loose->NextStamp(), 0);
  EXPECT_EQ(loose->NextStamp(), 1);
  CInst::s_fallbackStamp.store(0xFFFFFFFFu);
  EXPECT_EQ(loose->NextStamp(), -1);
  EXPECT_EQ(loose->NextStamp(), 0);
}

TEST(ComponentBase, SetPositionRoundsHalfAwayFromZeroAndClamps) {
  struct Row {
    const char* name;
    float startX, startY, dx, dy;
    int x, y;
    bool moved;
  } rows[] = {
      {"halves", 10, 10, 0.5f, -0.5f, 11, 9, true},
      {"below zero", 1, 1, -5, 0, 0, 1, true},
      {"above the top", 65530, 0, 100, 0, 65535, 0, true},
      {"no change", 4, 4, 0.4f, -0.4f, 4, 4, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench;
    ProbeInst* inst = bench.Add(kNoDescriptorId, row.startX, row.startY);
    EXPECT_EQ(inst->SetPosition(CPointF{row.dx, row.dy}), row.moved);
    EXPECT_EQ(inst->GetX(), row.x);
    EXPECT_EQ(inst->GetY(), row.y);
  }
}

std::vector<BYTE> Bytes(std::initializer_list<int> v) { return std::vector<BYTE>(v.begin(), v.end()); }

// Numbers are stored low byte first: type id 711 is 0x02C7, so C7 02, and y 263 is 0x0107, so 07
// 01. With byte positions only the low byte 7 of y remains. The label follows as a length byte and
// its characters.
TEST(ComponentBase, RecordHeadSaves) {
  MakeTypeDef(kRecordTypeId, {}, {});
  struct Row {
    const char* name;
    int typeId;
    bool asBytes;
    std::vector<BYTE> expected;
  } rows[] = {
      {"u16 positions", kRecordTypeId, false, Bytes({0xC7, 0x02, 3, 0, 7, 1, 4, 'G', 'a', 'i', 'n'})},
      {"byte positions", kRecordTypeId, true, Bytes({0xC7, 0x02, 3, 7, 4, 'G', 'a', 'i', 'n'})},
      {"no descriptor, no type id", kNoDescriptorId, false, Bytes({3, 0, 7, 1, 4, 'G', 'a', 'i', 'n'})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench;
    ProbeInst* inst = bench.Add(row.typeId, 3, 263);
    inst->SetLabel("Gain");
    // This is a program-wide setting; it is put back below before the check, so that a failing row
    // does not change later tests.
    GetAppSettings().m_savePositionsAsBytes = row.asBytes;
    CMemFile file;
    {
      // The inner block ends the archive before the file's bytes are read, so nothing is still
      // waiting in its buffer.
      CArchive ar(&file, CArchive::store);
      inst->Save(ar);
    }
    GetAppSettings().m_savePositionsAsBytes = false;
    EXPECT_EQ(file.Data(), row.expected);
  }
}

// Positions are two bytes from version 121 on and one byte up to 120. Larger values fold into 1 to
// 1020: 0x07F9 is 2041 and becomes 1, 0x07F8 is 2040 and becomes 1020, while 1020 itself stays.
TEST(ComponentBase, RecordHeadLoads) {
  struct Row {
    const char* name;
    int version;
    std::vector<BYTE> bytes;
    int x, y;
    const char* label;
  } rows[] = {
      {"version 175", 175, Bytes({3, 0, 7, 1, 4, 'G', 'a', 'i', 'n'}), 3, 263, "Gain"},
      {"version 121 reads u16", 121, Bytes({0, 2, 1, 0, 0}), 512, 1, ""},
      {"version 120 reads bytes", 120, Bytes({200, 17, 1, 'x'}), 200, 17, "x"},
      {"2041 folds to 1", 175, Bytes({0xF9, 0x07, 0xFC, 0x03, 0}), 1, 1020},
      {"1021 folds to 1", 175, Bytes({0xFD, 0x03, 0xF8, 0x07, 0}), 1, 1020},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bench bench;
    ProbeInst* inst = bench.Add(kNoDescriptorId);
    CMemFile file(row.bytes.data(), row.bytes.size());
    CArchive ar(&file, CArchive::load);
    inst->Load(ar, row.version);
    EXPECT_EQ(inst->GetX(), row.x);
    EXPECT_EQ(inst->GetY(), row.y);
    EXPECT_EQ(inst->GetLabel(), CString(row.label ? row.label : ""));
  }
}

TEST(ComponentBase, RecordHeadCutShortThrowsEndOfFile) {
  Bench bench;
  ProbeInst* inst = bench.Add(kNoDescriptorId, 5, 6);
  // The bytes hold a whole x and only half of y, so the read fails after x has already been read.
  std::vector<BYTE> bytes = Bytes({3, 0, 7});
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  try {
    inst->Load(ar, 175);
    FAIL() << "no exception";
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::endOfFile);
  }
  // Nothing half-read is kept.
  EXPECT_EQ(inst->GetX(), 5);
  EXPECT_EQ(inst->GetY(), 6);
}

// Of the three components only the first is listed: the second has just generic stream pins, and
// the third is added after the flag is cleared. Running the list then notifies the listed one
// once.
TEST(ComponentBase, InitAfterLoadCollectsPolyAndMonoComponentsOnce) {
  MakeTypeDef(kSinkTypeId, {CT_POLY}, {});
  MakeTypeDef(kPolyTypeId, {CT_STREAM, CT_STREAMBOOLEAN, CT_STREAMDOUBLE}, {{CT_STREAM, 5.5f}});
  Bench bench;
  bench.engine->GetLoadState().m_initAfterLoadFlag = true;
  ProbeInst* sink = bench.Add(kSinkTypeId);
  bench.Add(kPolyTypeId);
  bench.engine->GetLoadState().m_initAfterLoadFlag = false;
  bench.Add(kSinkTypeId);
  ASSERT_EQ(bench.engine->GetLoadState().m_initAfterLoad.size(), 1u);
  EXPECT_EQ(bench.engine->GetLoadState().m_initAfterLoad[0], sink);
  bench.engine->InitInstsAfterLoad();
  EXPECT_EQ(sink->Count("linkChanged"), 1);
}

TEST(ComponentBase, ComponentDeletedDuringLoadLeavesTheInitList) {
  MakeTypeDef(kSinkTypeId, {CT_POLY}, {});
  Bench bench;
  bench.engine->GetLoadState().m_initAfterLoadFlag = true;
  ProbeInst* kept = bench.Add(kSinkTypeId);
  const float at[2] = {0, 0};
  // Deleted while the flag is still set, so its destructor has to take it off the list; otherwise
  // the list would keep a dangling pointer for the later initialisation.
  delete new ProbeInst((uint16_t)kSinkTypeId, bench.module, at);  // a load that failed
  bench.engine->GetLoadState().m_initAfterLoadFlag = false;
  ASSERT_EQ(bench.engine->GetLoadState().m_initAfterLoad.size(), 1u);
  EXPECT_EQ(bench.engine->GetLoadState().m_initAfterLoad[0], kept);
}

}  // namespace
