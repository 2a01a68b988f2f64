/*
 * Checks the factory rows against the alias table, the type descriptors and the components that
 * the factories really make. The first test looks at the table data alone; the later ones make
 * components by id and compare class, type id and pins with what the rows and descriptors say. The
 * fixture frees the factory and descriptor tables before and after each test, so each test starts
 * from tables that are built again on first use. The totals are fixed numbers and change with
 * factories.def and the alias table.
 */
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "factory/Catalogue.h"
#include "factory/ComponentClasses.h"
#include "factory/ComponentFactoryTable.h"
#include "catalogue/TypeAliases.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CModuleContents.h"

namespace {

// Gives the dynamic class name in the form the rows hold, which is the class name as written in
// the FACTORY line. The demangled text is allocated by malloc, so it is released with free; if
// demangling fails the pointer is null, free ignores it, and the mangled name is returned.
std::string ClassName(CInst* inst) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(*inst).name(), nullptr, nullptr, &status);
  std::string result = status == 0 ? name : typeid(*inst).name();
  std::free(name);
  return result;
}

class FactoryTable : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
    FreeComponentFactoryTable();
    FreeTypeDefTable();
  }
  void TearDown() override {
    FreeComponentFactoryTable();
    FreeTypeDefTable();
    SetRunMode(RUNMODE_AUTHORING);
  }
  // The caller owns the component even when a parent is given: it is made for that module but not
  // added to its contents.
  static std::unique_ptr<CInst> Make(unsigned id, CInstCustom* parent = nullptr) {
    const float position[2] = {4, 6};
    return std::unique_ptr<CInst>(CreateComponent(id, parent, position));
  }
};

TEST_F(FactoryTable, RowsHoldTheirInvariants) {
  int count = 0;
  const FactoryRow* rows = GetFactoryRows(&count);
  ASSERT_EQ(count, 901);
  std::map<std::string, int> idsPerClass;
  std::set<int> ids, aliases, retired;
  // Starting at 0 makes the first row's id at least 1.
  int previous = 0;
  for (int i = 0; i < count; ++i) {
    const FactoryRow& r = rows[i];
    SCOPED_TRACE(r.id);
    EXPECT_GT(r.id, previous);  // ascending, hence unique
    previous = r.id;
    EXPECT_GE(r.id, 1);
    EXPECT_LT(r.id, kComponentTypeCount);
    EXPECT_NE(r.factory, nullptr);
    ids.insert(r.id);
    ++idsPerClass[r.className];
    if (r.kind == FactorySlotKind::Alias) aliases.insert(r.id);
    if (r.kind == FactorySlotKind::Retired) {
      retired.insert(r.id);
      EXPECT_STREQ(r.className, "CInstDeprecated");
    }
    EXPECT_NE(r.kind, FactorySlotKind::None);
  }
  // The three totals fit together: 87 classes share 463 ids, the other 525 - 87 = 438 classes have
  // one id each, and 438 + 463 gives the 901 rows.
  EXPECT_EQ(idsPerClass.size(), 525u);
  int shared = 0, sharedIds = 0;
  for (auto& [name, n] : idsPerClass)
    if (n > 1) {
      ++shared;
      sharedIds += n;
    }
  EXPECT_EQ(shared, 87);
  EXPECT_EQ(sharedIds, 463);
  EXPECT_EQ(retired.size(), 134u);

  // The empty ids are exactly the listed ranges.
  std::set<int> empty;
  for (int id = 0; id < kComponentTypeCount; ++id)
    if (!ids.count(id)) empty.insert(id);
  // These five single ids and the ranges of 92, 94, 99 and 9 ids below make 299, which is 1200
  // slots less 901 rows.
  std::set<int> expectedEmpty = {0, 14, 21, 70, 1018};
  for (int id = 708; id <= 799; ++id) expectedEmpty.insert(id);
  for (int id = 806; id <= 899; ++id) expectedEmpty.insert(id);
  for (int id = 901; id <= 999; ++id) expectedEmpty.insert(id);
  for (int id = 1095; id <= 1103; ++id) expectedEmpty.insert(id);
  EXPECT_EQ(empty, expectedEmpty);

  // Every alias is a slot of the class it names and lands on a filled slot of that class.
  int aliasCount = 0;
  const TypeAlias* table = GetTypeAliases(&aliasCount);
  EXPECT_EQ(aliasCount, kAliasCount);
  std::map<int, std::string> classOf;
  for (int i = 0; i < count; ++i) classOf[rows[i].id] = rows[i].className;
  std::set<int> aliasIds;
  std::set<std::string> aliasClasses;
  for (int i = 0; i < aliasCount; ++i) {
    SCOPED_TRACE(table[i].olderId);
    aliasIds.insert(table[i].olderId);
    // Both ids are checked before the lookups below, since operator[] would add an empty name for
    // a missing id and two missing ids would then compare equal.
    ASSERT_TRUE(classOf.count(table[i].olderId));
    ASSERT_TRUE(classOf.count(table[i].currentId));
    EXPECT_EQ(classOf[table[i].olderId], classOf[table[i].currentId]);
    // A current id is not an alias itself, so one lookup reaches the final id and no chain has to
    // be followed.
    EXPECT_FALSE(IsAliasTypeId(table[i].currentId));
    EXPECT_TRUE(IsAliasTypeId(table[i].olderId));
    EXPECT_EQ(GetCurrentTypeId(table[i].olderId), table[i].currentId);
    EXPECT_EQ(GetAliasPinType(table[i].olderId), table[i].pinType);
    EXPECT_NE(GetTypeDef(table[i].currentId), nullptr);
    aliasClasses.insert(classOf[table[i].olderId]);
  }
  // Equal sets prove both directions: each row marked Alias has an entry in the alias table, and
  // each entry has a row marked so.
  EXPECT_EQ(aliasIds, aliases);
  // Ids outside the rows, also beyond the largest older id, are their own.
  for (int id : {-1, 0, 1, 1023, 5000, 65535, 70000}) {
    EXPECT_EQ(IsAliasTypeId(id), aliasIds.count(id) == 1) << id;
    if (!aliasIds.count(id)) {
      EXPECT_EQ(GetCurrentTypeId(id), id) << id;
    }
  }
  EXPECT_EQ(aliasClasses.size(), 69u);
}

TEST_F(FactoryTable, CreatesEveryFilledSlotAsItsClassWithItsDescriptorsPins) {
  EXPECT_EQ(Make(0), nullptr);
  // These are the single gaps and the ends of the empty ranges, then the first id past the table.
  // 0x80000000 would turn negative as an int and pass a signed check against the upper limit.
  for (unsigned id : {14u, 21u, 70u, 708u, 799u, 806u, 899u, 901u, 999u, 1018u, 1095u, 1103u, 1200u, 65535u,
                      0x80000000u})
    EXPECT_EQ(Make(id), nullptr) << id;
  // The filled slots next to the gaps, and the first and last filled slots of the table, guard
  // against ranges that are off by one.
  for (unsigned id : {1u, 805u, 900u, 1000u, 1104u, 1199u}) EXPECT_NE(Make(id), nullptr) << id;

  int count = 0;
  const FactoryRow* rows = GetFactoryRows(&count);
  for (int i = 0; i < count; ++i) {
    const FactoryRow& r = rows[i];
    SCOPED_TRACE(r.id);
    std::unique_ptr<CInst> c = Make(r.id);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ClassName(c.get()), r.className);
    // Retired ids come up as modules under type id 1, so there is no descriptor of their own id to
    // compare; their class has been checked above.
    if (r.kind == FactorySlotKind::Retired) continue;
    // The edit's ids 117-119 have no descriptor of their own: they come up as its
    // String form (88).
    const bool stringEdit = r.id >= 117 && r.id <= 119;
    CInstTypeDef* def = GetTypeDef(stringEdit ? 88 : GetCurrentTypeId(r.id));
    EXPECT_EQ(c->GetTypeDef(), def);
    // A module's pins come from the pin components made inside it and not from its descriptor, so
    // type 1 and the older ids that lead to it, such as 542, are left out.
    if (def && r.id != 1 && GetCurrentTypeId(r.id) != 1) {
      EXPECT_EQ(c->GetInputCount(), (int)def->inputs.size());
      EXPECT_EQ(c->GetOutputCount(), (int)def->outputs.size());
    }
  }
}

TEST_F(FactoryTable, OlderIdsAreCreatedUnderTheirCurrentIds) {
  // 187 and 202 are older ids of 401. The component reports 401 as its type, while m_createdTypeId
  // keeps the id that was asked for.
  for (int id : {187, 202, 401}) {
    std::unique_ptr<CInst> c = Make(id);
    auto* out = dynamic_cast<CInstWirelessOutStaticInt*>(c.get());
    ASSERT_NE(out, nullptr) << id;
    EXPECT_EQ(out->GetTypeId(), 401);
    EXPECT_EQ(out->m_createdTypeId, id);
  }
  for (int id : {188, 203, 402}) {
    std::unique_ptr<CInst> c = Make(id);
    auto* in = dynamic_cast<CInstWirelessInStatic*>(c.get());
    ASSERT_NE(in, nullptr) << id;
    EXPECT_EQ(in->GetTypeId(), 402);
    EXPECT_EQ(in->m_createdTypeId, id);
  }
  EXPECT_EQ(Make(419)->GetTypeId(), 419);
  // Both ids go through CreateModule, which translates the id to 1 before constructing the module.
  for (int id : {542, 543}) {
    std::unique_ptr<CInst> c = Make(id);
    ASSERT_TRUE(c->IsModule()) << id;
    EXPECT_EQ(ClassName(c.get()), "CInstCustom");
    EXPECT_EQ(c->GetTypeId(), 1);
  }
  struct Typed {
    int id, pinType;
  };
  // The older adders had one id for each value type. They now share class and id 1042, so the
  // value type survives only in the pins: 59 has to give Float pins although its type id no longer
  // says so.
  for (Typed t : {Typed{59, CT_FLOAT}, Typed{128, CT_STRING}, Typed{292, CT_INT}}) {
    std::unique_ptr<CInst> c = Make(t.id);
    ASSERT_TRUE(dynamic_cast<CInstAllAdd*>(c.get())) << t.id;
    EXPECT_EQ(c->GetTypeId(), 1042);
    ASSERT_GT(c->GetInputCount(), 0);
    for (int i = 0; i < c->GetInputCount(); ++i) EXPECT_EQ(c->GetInput(i)->GetType(), t.pinType) << t.id;
    EXPECT_EQ(c->GetOutput(0)->GetType(), t.pinType) << t.id;
  }
  // Made by its current id, the same class has a template output, which shows that the pin types
  // above came from the older ids.
  EXPECT_EQ(Make(1042)->GetOutput(0)->GetType(), CT_TEMPLATE);
  EXPECT_EQ(Make(322)->GetTypeId(), 318);
  EXPECT_EQ(Make(2)->GetOutput(0)->GetType(), CT_STRING);
  EXPECT_EQ(Make(122)->GetOutput(0)->GetType(), CT_NONE);

  int count = 0;
  const FactoryRow* rows = GetFactoryRows(&count);
  int retired = 0;
  for (int i = 0; i < count; ++i) {
    if (rows[i].kind != FactorySlotKind::Retired) continue;
    std::unique_ptr<CInst> c = Make(rows[i].id);
    auto* old = dynamic_cast<CInstDeprecated*>(c.get());
    ASSERT_NE(old, nullptr) << rows[i].id;
    EXPECT_TRUE(dynamic_cast<CInstCustom*>(c.get()));
    EXPECT_EQ(old->GetTypeId(), 1);
    // The type id is 1 for each retired component, so m_oldTypeId is what still tells them apart.
    EXPECT_EQ(old->m_oldTypeId, rows[i].id);
    ++retired;
  }
  EXPECT_EQ(retired, 134);
}

TEST_F(FactoryTable, ModulePinsInsideAModuleGiveItOuterPins) {
  // The module is declared first and is therefore destroyed last, after the pin components that
  // were made with it as parent.
  CInstCustom module(1, nullptr, nullptr);
  std::unique_ptr<CInst> in1 = Make(2, &module);    // String
  std::unique_ptr<CInst> in2 = Make(138, &module);  // adapts
  std::unique_ptr<CInst> out1 = Make(5, &module);   // Float
  ASSERT_EQ(module.GetInputCount(), 2);
  ASSERT_EQ(module.GetOutputCount(), 1);
  EXPECT_EQ(module.GetInput(0)->GetType(), CT_STRING);
  EXPECT_EQ(module.GetInput(1)->GetType(), CT_TEMPLATE);
  EXPECT_EQ(module.GetOutput(0)->GetType(), CT_FLOAT);
  // Made without a module, a pin component changes nothing.
  EXPECT_NE(Make(139), nullptr);
  // The outer pins exist although nothing was added to the contents: making the component with a
  // parent is enough.
  EXPECT_EQ(module.GetContents()->GetChildCount(), 0);
}

TEST_F(FactoryTable, ConcurrentFirstUseAndRebuildAfterFree) {
  std::vector<std::thread> threads;
  std::atomic<int> made{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&made] {
      // The comparison adds 1 for each component made, so four threads with four ids reach 16.
      // SetUp left no tables behind, so the threads meet while the tables are first needed.
      for (unsigned id : {409u, 1u, 1057u, 187u}) made += Make(id) != nullptr;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made.load(), 16);
  FreeComponentFactoryTable();
  // Asking for the table after it was freed builds it again.
  EXPECT_NE(GetComponentFactoryTable()[409], nullptr);
  EXPECT_NE(Make(1199), nullptr);
}

}  // namespace
