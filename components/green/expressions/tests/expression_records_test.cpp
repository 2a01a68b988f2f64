// The expression component inside a stored module: every variable pin, and every
// link to it, comes back from the archive.
#include <gtest/gtest.h>

#include <string>

#include "components/green/expressions/CInstMathEvaluator.h"
#include "engine/modules/CModuleContents.h"
#include "factory/tests/ModuleTestKit.h"

namespace qm::test {
namespace {

class ExpressionRecords : public ModuleTest {};

TEST_F(ExpressionRecords, EveryVariablePinKeepsItsLinks) {
  CSynth engine;
  auto* module = Make<CInstCustom>(1, engine.GetRootModule(), 10, 10);
  std::string formula;
  for (int i = 0; i < 300; ++i) formula += (i ? "+v" : "v") + std::to_string(1000 + i);
  auto* e = Make<CInstMathEvaluator>(663, module, 12, 2);
  ASSERT_NE(e, nullptr);
  // The text comes from a linked source only while the pins are built.
  MakeTypeDef(940, {}, {{CT_STRING}});
  ProbeInst* textSource = new ProbeInst(940, module, nullptr);
  textSource->stringValue = formula.c_str();
  CLink* textLink = Connect(module, textSource, 0, e, 0, false);
  e->Initialise();
  ASSERT_EQ(e->GetInputCount(), 256);
  // Taken away unnoticed: an unlinked text would park every pin at its trigger.
  textLink->Detach(false);
  textLink->Destroy();
  delete textSource;
  auto* values = Make(11, module, 2, 6);  // any component with a Float output
  for (int i = 1; i < 256; ++i) Connect(module, values, 0, e, i, false);

  const Bytes saved = SaveRecord(module);
  CSynth other;
  std::unique_ptr<CInst> loaded = ReadRecord(saved, 175, other.GetRootModule());
  auto* m = dynamic_cast<CInstCustom*>(loaded.get());
  ASSERT_NE(m, nullptr);
  CInstMathEvaluator* again = nullptr;
  for (int i = 0; i < m->GetContents()->GetChildCount(); ++i)
    if (auto* c = dynamic_cast<CInstMathEvaluator*>(m->GetContents()->GetChild(i))) again = c;
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->GetInputCount(), 256);
  for (int i = 1; i < 256; ++i) EXPECT_EQ(again->GetInput(i)->GetLinkCount(), 1) << i;
  EXPECT_EQ(SaveRecord(loaded.get()), saved);
}

}  // namespace
}  // namespace qm::test
