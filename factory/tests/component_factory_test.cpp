/*
 * Tests how components are read, loaded and cloned through the factory table. Most tests write a
 * small record to memory and hand it to ReadComponent; the failure and version tests first put a
 * probe class into slot 409, which reports through static counters what happened to it. A changed
 * builder takes effect only when the table is built again, so SetComponentFactoryBuilder is
 * followed by FreeComponentFactoryTable. TearDown puts the real builder back, because the builder
 * outlives a single test.
 */
#include <gtest/gtest.h>

#include <memory>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "factory/Catalogue.h"
#include "factory/ComponentClasses.h"
#include "factory/ComponentFactoryTable.h"
#include "engine/modules/CModuleContents.h"
#include "platform/archive.h"

namespace {

// A component that records how it was loaded and whether it was deleted.
struct Probe {
  // The counts are static because they are read after the component they describe has been
  // deleted.
  static inline int deleted = 0;
  static inline int loadedVersion = -1;
  static inline bool failLoad = false;
};

class CProbeInst : public CInst {
 public:
  CProbeInst(int typeId, CInstCustom* parent, const float* position) : CInst((uint16_t)typeId, parent, position) {}
  ~CProbeInst() override { ++Probe::deleted; }
  // The version is noted before the base class reads, and the throw comes after it, so the failure
  // hits a component whose base record has been read in full.
  void Load(CArchive& ar, int version) override {
    Probe::loadedVersion = version;
    CInst::Load(ar, version);
    if (Probe::failLoad) throw CArchiveException(CArchiveException::endOfFile);
  }
  static CInst* Create(int typeId, CInstCustom* parent, const float* position) {
    return new CProbeInst(typeId, parent, position);
  }
};

// The real table is built first because BuildComponentFactoryTable clears the slots; the other way
// round, the probe in slot 409 would be overwritten.
void ProbeTable(ComponentFactory* table) {
  BuildComponentFactoryTable(table);
  table[409] = &CProbeInst::Create;
}

class Factories : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
    // With the table gone, the next component made or read builds it anew.
    FreeComponentFactoryTable();
    Probe::deleted = 0;
    Probe::loadedVersion = -1;
    Probe::failLoad = false;
  }
  void TearDown() override {
    // The real builder returns before the table is freed, so a later build cannot put the probe
    // into slot 409 again.
    SetComponentFactoryBuilder(&BuildComponentFactoryTable);
    FreeComponentFactoryTable();
    FreeTypeDefTable();
    SetRunMode(RUNMODE_AUTHORING);
  }
  // A component record: type id, position as bytes (older than version 121) or
  // words, label.
  static void Record(CMemFile& file, WORD id, bool bytePositions, const char* label) {
    CArchive ar(&file, CArchive::store);
    ar << id;
    if (bytePositions)
      ar << (BYTE)3 << (BYTE)4;
    else
      ar << (WORD)3 << (WORD)4;
    WriteArchiveString(ar, label);
    // The rewind lets a loading archive on the same file start at the type id.
    file.SeekToBegin();
  }
};

TEST_F(Factories, ReadingAnIdWithoutFactoryConsumesOnlyTheId) {
  // 65535 and 1200 lie beyond the table's last slot, 1199; 14 and 0 are slots inside it that have
  // no factory.
  for (WORD id : {(WORD)65535, (WORD)1200, (WORD)14, (WORD)0}) {
    SCOPED_TRACE(id);
    CMemFile file;
    Record(file, id, false, "x");
    CArchive ar(&file, CArchive::load);
    ULONGLONG before = ar.Remaining();
    EXPECT_EQ(ReadComponent(ar, 175, nullptr), nullptr);
    // The two bytes are the id itself. The position and label stay unread, so the caller can tell
    // where the unknown record began.
    EXPECT_EQ(before - ar.Remaining(), 2u);
  }
}

TEST_F(Factories, ReadingFromAStoringArchiveThrowsWriteOnlyFirst) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  try {
    ReadComponent(ar, 175, nullptr);
    FAIL();
  } catch (const CArchiveException& e) {
    EXPECT_EQ(e.m_cause, CArchiveException::writeOnly);
  }
  EXPECT_EQ(file.GetLength(), 0u);
}

TEST_F(Factories, ReadMakesTheComponentAndLetsItLoadItsRecord) {
  CMemFile file;
  // Byte positions match the read at version 120 below, which is older than 121.
  Record(file, 409, true, "preset");
  {
    // The float array's own record at version 120: one program of no elements,
    // unlocked, order value 0 as an int.
    file.SeekToEnd();
    // A second archive appends 4 + 4 + 1 + 4 = 13 bytes behind the label, then the file is rewound
    // for reading.
    CArchive own(&file, CArchive::store);
    own << (int)1 << (int)0 << (BYTE)0 << (int)0;
    file.SeekToBegin();
  }
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<CInst> c(ReadComponent(ar, 120, nullptr));
  ASSERT_NE(c, nullptr);
  EXPECT_NE(dynamic_cast<CInstPresetFloatArray*>(c.get()), nullptr);
  EXPECT_EQ(c->m_x, 3);
  EXPECT_EQ(c->m_y, 4);
  EXPECT_EQ(c->GetLabel(), CString("preset"));
  // Nothing left over shows that the base record and the class's own record were both consumed
  // exactly.
  EXPECT_EQ(ar.Remaining(), 0u);
  // The end of the data inside the id passes on.
  CMemFile shortFile;
  // One byte is half of the two-byte id.
  shortFile.Write("\x01", 1);
  shortFile.SeekToBegin();
  CArchive shortAr(&shortFile, CArchive::load);
  EXPECT_THROW(ReadComponent(shortAr, 175, nullptr), CArchiveException);
}

// Issue 4: a component whose load fails is deleted before the error passes on.
TEST_F(Factories, Issue4_ComponentWhoseLoadThrowsIsDeleted) {
  SetComponentFactoryBuilder(&ProbeTable);
  FreeComponentFactoryTable();
  Probe::failLoad = true;
  CMemFile file;
  Record(file, 409, false, "x");
  CArchive ar(&file, CArchive::load);
  EXPECT_THROW(ReadComponent(ar, 175, nullptr), CArchiveException);
  EXPECT_EQ(Probe::deleted, 1);

  // The source has to exist before the failure is switched on again, so that the clone's load is
  // what throws.
  Probe::failLoad = false;
  const float origin[2] = {0, 0};
  std::unique_ptr<CInst> source(CreateComponent(409, nullptr, origin));
  Probe::failLoad = true;
  CInstCustom module(1, nullptr, nullptr);
  EXPECT_THROW(CloneComponent(source.get(), &module), CArchiveException);
  // The second deletion is the failed copy; the source is still held by its pointer. The module
  // has no child, so the copy did not stay in its contents either.
  EXPECT_EQ(Probe::deleted, 2);
  EXPECT_EQ(module.GetContents()->GetChildCount(), 0);
}

TEST_F(Factories, CloneReloadsAnOlderComponentAtTheCurrentVersion) {
  SetComponentFactoryBuilder(&ProbeTable);
  FreeComponentFactoryTable();
  CMemFile file;
  Record(file, 409, true, "old");
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<CInst> source(ReadComponent(ar, 120, nullptr));
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(Probe::loadedVersion, 120);

  CInstCustom module(1, nullptr, nullptr);
  const float origin[2] = {0, 0};
  // This child takes index 0, so the clone's index of 1 below shows that it was appended.
  module.GetContents()->AddComponent(CreateComponent(1199, &module, origin));
  CInst* copy = CloneComponent(source.get(), &module);
  ASSERT_NE(copy, nullptr);
  // The source was loaded at version 120, but its copy is loaded at 175: cloning passes through a
  // record of the current version and not the one the source came from.
  EXPECT_EQ(Probe::loadedVersion, 175);
  EXPECT_NE(copy, source.get());
  EXPECT_EQ(copy->m_x, 3);
  EXPECT_EQ(copy->m_y, 4);
  EXPECT_EQ(copy->GetLabel(), CString("old"));
  EXPECT_EQ(module.GetContents()->GetChildCount(), 2);
  EXPECT_EQ(module.GetContents()->GetChild(1), copy);
  EXPECT_EQ(copy->GetIndexInModule(), 1);

  // Without a module the copy has no index and belongs to the caller, hence the unique_ptr; the
  // copy above is a child of the module and is kept as a plain pointer.
  std::unique_ptr<CInst> loose(CloneComponent(source.get(), nullptr));
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(loose->GetIndexInModule(), -1);
  EXPECT_EQ(module.GetContents()->GetChildCount(), 2);
  EXPECT_EQ(CloneComponent(nullptr, &module), nullptr);
}

TEST_F(Factories, CloneOfARealComponentKeepsClassIdAndRecord) {
  const float position[2] = {7, 9};
  // 187 is an older id of 401. The source already carries 401 when it is cloned, so the copy has
  // that id too.
  std::unique_ptr<CInst> source(CreateComponent(187, nullptr, position));
  std::unique_ptr<CInst> copy(CloneComponent(source.get(), nullptr));
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(dynamic_cast<CInstWirelessOutStaticInt*>(copy.get()), nullptr);
  EXPECT_EQ(copy->GetTypeId(), 401);
  EXPECT_EQ(copy->m_x, 7);
  EXPECT_EQ(copy->m_y, 9);
}

}  // namespace
