/*
 * Checks single descriptors and the shared table: the errors thrown for bad ids and pin types,
 * which pin types and tags a descriptor answers to, and how the table is built on demand, freed
 * and built again.
 */
#include <gtest/gtest.h>

#include "catalogue/CInstTypeDef.h"

namespace {

TEST(TypeDef, BuilderErrors) {
  CInstTypeDef* table[kTypeIdCount] = {};
  try {
    // Id 1200 is one past the last usable one. This error is a plain string literal, while the pin
    // errors below are CString objects, so callers need both handlers.
    NewTypeDef(table, 1200);
    FAIL();
  } catch (const char* text) {
    EXPECT_STREQ(text, "Symbols array is too small");
  }
  // The table is a local array that FreeTypeDefTable does not know, so the descriptor is deleted
  // by hand at the end.
  CInstTypeDef* def = NewTypeDef(table, 5);
  try {
    def->AddInputPin(1, 10, "", "");
    FAIL();
  } catch (const CString& text) {
    EXPECT_EQ(text, CString("Symbol 5: input symbol 10 not found"));
  }
  try {
    def->AddOutputPin(1, 54, "", "");
    FAIL();
  } catch (const CString& text) {
    EXPECT_EQ(text, CString("Symbol 5: output symbol 54 not found"));
  }
  EXPECT_TRUE(def->inputs.empty());
  delete def;
}

TEST(TypeDef, PinOfTypeWidensFromThePinOnly) {
  CInstTypeDef def(7);
  def.AddInputPin(1, CT_STREAM, "", "");
  def.AddOutputPin(1, CT_STREAMBOOLEAN, "", "");
  EXPECT_TRUE(def.HasPinOfType(CT_MONO));
  EXPECT_TRUE(def.HasPinOfType(CT_POLY));
  EXPECT_TRUE(def.HasPinOfType(CT_MONOBOOLEAN));
  EXPECT_FALSE(def.HasPinOfType(CT_MONODOUBLE));
  CInstTypeDef mono(8);
  mono.AddInputPin(1, CT_MONO, "", "");
  // Widening goes one way: a stream pin serves as mono, but a mono pin does not serve as stream.
  EXPECT_FALSE(mono.HasPinOfType(CT_STREAM));
  EXPECT_FALSE(mono.HasTag("x"));
  mono.tags.push_back("Audio");
  EXPECT_TRUE(mono.HasTag("Audio"));
  EXPECT_FALSE(mono.HasTag("audio"));
}

TEST(TypeDef, TableBuildsFromInstalledBuilderAndRebuildsAfterFree) {
  // Static, so that the lambda can count without capturing anything.
  static int builds = 0;
  SetTypeDefBuilder([](CInstTypeDef** table) {
    ++builds;
    NewTypeDef(table, 1199)->AddCategory("x");
  });
  FreeTypeDefTable();
  ASSERT_NE(GetTypeDef(1199), nullptr);
  EXPECT_EQ(GetTypeDef(0), nullptr);
  EXPECT_EQ(GetTypeDef(1200), nullptr);
  EXPECT_EQ(GetTypeDef(14), nullptr);
  // Freeing alone builds nothing; the next lookup does, exactly once.
  int before = builds;
  FreeTypeDefTable();
  FreeTypeDefTable();
  EXPECT_NE(GetTypeDef(1199), nullptr);
  EXPECT_EQ(builds, before + 1);
  SetTypeDefBuilder(nullptr);
  FreeTypeDefTable();
}

}  // namespace

namespace {

// Components keep pointing at the descriptor they were made from, so one that a
// later definition replaces must stay readable (checked under AddressSanitizer).
TEST(TypeDef, ReplacedDescriptorStaysValidUntilTheTableIsFreed) {
  CInstTypeDef** table = GetTypeDefTable();
  CInstTypeDef* first = NewTypeDef(table, 21);
  first->AddInputPin(1, CT_FLOAT, "", "");
  // Takes over slot 21 while the first descriptor stays readable; neither is deleted by hand.
  CInstTypeDef* second = NewTypeDef(table, 21);
  EXPECT_NE(first, second);
  EXPECT_EQ(GetTypeDef(21), second);
  EXPECT_EQ(first->GetTypeId(), 21);
  EXPECT_EQ(first->inputs.size(), 1u);
  FreeTypeDefTable();
}

}  // namespace
