// The tables of the maths and conversion classes held to their invariants: rows
// as wide as the pins, the all-undetermined row first, the stated sizes and orders,
// and older ids that the catalogue routes to the same class and current id.
#include <cstring>

#include "components/green/allbase/MathsClasses.h"
#include "components/green/allbase/OneOperandMaths.h"
#include "components/green/allbase/TwoOperandMaths.h"
#include "components/green/allbase/UnitConversions.h"
#include "components/green/allbase/tests/AllBaseTestKit.h"
#include "catalogue/TypeAliases.h"
#include "factory/ComponentFactoryTable.h"

using namespace qm::test;

namespace {

class MathsTables : public AllBaseTest {
 protected:
  // Searches the factory's rows by id and gives the class name found there, or an empty string for
  // an id without a row.
  static const char* ClassOf(int typeId) {
    int count = 0;
    const FactoryRow* rows = GetFactoryRows(&count);
    for (int i = 0; i < count; ++i)
      if (rows[i].id == typeId) return rows[i].className;
    return "";
  }
};

// Pairs the class name as text with the id under which the class is saved today.
struct ClassInfo {
  const char* name;
  int currentId;
};
// Filled by expanding the shared class list with a macro that keeps the name and the id of an
// entry and drops its other arguments. A class added to that list is therefore covered by the next
// test without a change here.
const ClassInfo kClasses[] = {
#define MATHS_CLASS(cls, id, nameId, descriptionId, table, stored, fixable) {#cls, id},
#include "components/green/allbase/data/maths_classes.def"
#undef MATHS_CLASS
};

TEST_F(MathsTables, EveryRowIsAsWideAsThePinsAndStartsUndetermined) {
  for (const ClassInfo& c : kClasses) {
    SCOPED_TRACE(c.name);
    auto* inst = Make<CInstAllBase>(c.currentId, bench->module);
    ASSERT_NE(inst, nullptr);
    EXPECT_STREQ(ClassOf(c.currentId), c.name);
    EXPECT_EQ(inst->GetTypeId(), c.currentId);
    const SignatureTable& table = inst->GetSignatures();
    ASSERT_FALSE(table.empty());
    // A table row holds one type per pin, the inputs first and then the outputs, so its width must
    // equal this sum.
    const size_t pins = (size_t)(inst->GetInputCount() + inst->GetOutputCount());
    EXPECT_EQ(table[0], std::vector<int>(pins, CT_TEMPLATE));
    for (const std::vector<int>& row : table) EXPECT_EQ(row.size(), pins);
    // A new component without links or choices shows the first row, which is why that row has to
    // be undetermined throughout.
    EXPECT_EQ(PinTypes(inst), std::vector<int>(pins, CT_TEMPLATE));
    // Every class lets the user fix its inputs.
    EXPECT_TRUE(inst->CanChangeInputType(0));
  }
}

TEST_F(MathsTables, TablesHaveTheirSizesAndAddExtendsSubtract) {
  // The sizes are fixed numbers on purpose: a row added to or dropped from a table must be matched
  // here. Add's 41 are Subtract's 37 plus four string rows.
  struct Row {
    SignatureSet set;
    size_t rows;
  } rows[] = {{SignatureSet::Numeric, 31}, {SignatureSet::MultiplyDivide, 35}, {SignatureSet::Subtract, 37},
              {SignatureSet::Add, 41},     {SignatureSet::Angles, 5},          {SignatureSet::And, 24},
              {SignatureSet::OrXor, 6},    {SignatureSet::Shift, 5},           {SignatureSet::OneOperand, 5},
              {SignatureSet::Inverse, 7},  {SignatureSet::Abs, 7},             {SignatureSet::Decibel, 3},
              {SignatureSet::FromNoteName, 3}, {SignatureSet::ToNoteName, 3}};
  for (const Row& row : rows) {
    SCOPED_TRACE((int)row.set);
    EXPECT_EQ(GetSignatureTable(row.set).size(), row.rows);
    // Two calls must return the same object, not merely equal tables, since callers hold it by
    // reference.
    EXPECT_EQ(&GetSignatureTable(row.set), &GetSignatureTable(row.set));
  }
  const SignatureTable& add = GetSignatureTable(SignatureSet::Add);
  const SignatureTable& sub = GetSignatureTable(SignatureSet::Subtract);
  // (3,23,23) is row 6 of Subtract's table, (24,23,23) row 14.
  EXPECT_EQ(sub[6], (std::vector<int>{3, 23, 23}));
  EXPECT_EQ(add[7], (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(add[8], (std::vector<int>{1, 33, 33}));
  EXPECT_EQ(sub[14], (std::vector<int>{24, 23, 23}));
  // The first string pair moves the rows after it by two, so Subtract's row 14 is row 16 in Add
  // and the second pair follows at 17 and 18.
  EXPECT_EQ(add[17], (std::vector<int>{33, 33, 33}));
  EXPECT_EQ(add[18], (std::vector<int>{33, 1, 33}));
  SignatureTable withoutStrings = add;
  // The later pair goes first; erasing 7 and 8 before it would shift 17 and 18 down to 15 and 16.
  withoutStrings.erase(withoutStrings.begin() + 17, withoutStrings.begin() + 19);
  withoutStrings.erase(withoutStrings.begin() + 7, withoutStrings.begin() + 9);
  EXPECT_EQ(withoutStrings, sub);
  // Pins the last row, so that a later addition at the end of the table is noticed.
  EXPECT_EQ(sub.back(), (std::vector<int>{52, 8, 8}));
}

TEST_F(MathsTables, OlderIdsReachTheSameClassUnderTheCurrentId) {
  int count = 0;
  const CLegacyTypeRow* rows = GetLegacyTypeRows(&count);
  EXPECT_EQ(count, 57);
  for (int i = 0; i < count; ++i) {
    const CLegacyTypeRow& row = rows[i];
    SCOPED_TRACE(row.olderId);
    EXPECT_EQ(GetCurrentTypeId(row.olderId), row.currentId);
    EXPECT_STREQ(ClassOf(row.olderId), ClassOf(row.currentId));
    auto* inst = Make<CInstAllBase>(row.olderId, bench->module);
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->GetTypeId(), row.currentId);
    std::vector<int> fixed;
    for (int in = 0; in < 2; ++in) {
      // A 0 in the alias row means that the older id leaves this input open. The input is then
      // skipped, which also keeps one-input classes from being asked for a second pin.
      const int t = in == 0 ? row.input0 : row.input1;
      if (!t) continue;
      fixed.push_back(in);
      // The type is already set on a component that was just made, before any stored data is read.
      EXPECT_EQ(inst->GetInput(in)->GetType(), t);
      EXPECT_TRUE(inst->IsInputTypeAllowed(in, t));
    }
    // Collected in ascending order, so the comparison covers both which inputs are fixed and their
    // order.
    EXPECT_EQ(inst->GetFixedInputs(), fixed);
  }
}

TEST_F(MathsTables, FixableSidesFollowTheFamilies) {
  // The two-operand and bitwise classes and Abs (1166) keep their output to themselves, while the
  // other one-operand functions and the conversions let the user choose the type from either side.
  struct Row {
    int id;
    bool outputFixable;
  } rows[] = {{1042, false}, {676, false}, {1166, false}, {651, true}, {466, true}, {429, true}, {682, true}, {673, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    auto* inst = Make<CInstAllBase>(row.id, bench->module);
    EXPECT_EQ(inst->CanChangeOutputType(0), row.outputFixable);
  }
}

}  // namespace
