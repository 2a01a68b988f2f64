/*
 * Checks the lookups that turn a connector type code into a name, a symbol, a current code, a set
 * of classes or a place in the sort order. Most tests walk a table of codes and expected answers,
 * while the class test compares the classes with each other over the full range of codes. Gaps in
 * the numbering and values beyond its ends are tried beside ordinary codes. The symbols live in a
 * shared table that the last test frees; the next lookup builds it again, so the tests do not
 * depend on their order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "catalogue/ConnectorTypes.h"

namespace {

TEST(ConnectorTypes, NamesAndSymbols) {
  // An empty name does not mean that a code has no symbol: code 0 has one, the gaps 10, 11, 19,
  // 22, 26 and 40 do not. 53 is the last code in range, and 54 and -1 lie just outside it.
  struct Row {
    int code;
    const char* name;
    bool hasSymbol;
  } rows[] = {
      {0, "", true},         {1, "String", true},  {2, "Float", true},     {49, "Float", true},
      {15, "Boolean", true}, {50, "Boolean", true}, {14, "Paint Tool", true}, {53, "Notes", true},
      {10, "", false},       {11, "", false},       {19, "", false},       {22, "", false},
      {26, "", false},       {40, "", false},       {54, "", false},       {-1, "", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ(GetConnectorTypeName(r.code), CString(r.name));
    EXPECT_EQ(GetConnectorSymbol(r.code) != nullptr, r.hasSymbol);
    if (r.hasSymbol) {
      EXPECT_EQ(GetConnectorSymbol(r.code)->GetConnectorType(), r.code);
    }
  }
  // Two codes with the same name still have a symbol each.
  EXPECT_NE(GetConnectorSymbol(2), GetConnectorSymbol(49));
}

TEST(ConnectorTypes, LegacyCodes) {
  // Only 10, 19 and 26 move to other codes here; the remaining rows come back unchanged.
  const int rows[][2] = {{10, 23}, {19, 0}, {26, 5}, {23, 23}, {0, 0}, {39, 39}};
  for (const auto& r : rows) EXPECT_EQ(MapLegacyConnectorType(r[0]), r[1]) << r[0];
}

// Issue 16: a code with no meaning passed through and left a pin of no type.
TEST(ConnectorTypes, StoredCodesWithoutMeaningAreRefused) {
  // The three old codes are mapped as before, but the other gaps and all values out of range give
  // -1. The two int limits make sure the range is tested before a code is used to look anything
  // up.
  const int rows[][2] = {{10, 23}, {19, 0},  {26, 5},   {0, 0},     {2, 2},       {49, 49},  {53, 53},
                         {11, -1}, {22, -1}, {40, -1},  {54, -1},   {255, -1},    {1000, -1}, {-1, -1},
                         {INT_MIN, -1}, {INT_MAX, -1}};
  for (const auto& r : rows) EXPECT_EQ(MapStoredConnectorType(r[0]), r[1]) << r[0];
}

TEST(ConnectorTypes, Classes) {
  // Class 0 accepts even code 1000, which no table row has, and class -1 accepts nothing. A code
  // can be in several classes: 34 is in 1 and 5 but not in 8.
  struct Row {
    int code, cls;
    bool in;
  } rows[] = {
      {1000, 0, true}, {2, 18, false},  {2, -1, false}, {39, 13, false}, {34, 1, true},
      {34, 5, true},   {34, 8, false},  {49, 15, false}, {50, 15, false}, {49, 0, true},
      {44, 11, true},  {25, 11, true},  {45, 11, false}, {46, 13, true},  {39, 7, true},
      {35, 16, true},  {43, 16, true},  {52, 17, true},  {48, 12, true},  {6, 2, true},
  };
  for (const Row& r : rows) EXPECT_EQ(IsConnectorTypeInClass(r.code, r.cls), r.in) << r.code << " in " << r.cls;
  // Codes outside every class but 0.
  for (int code : {0, 4, 7, 12, 20, 21, 27, 30, 41, 42, 49, 50, 51, 53})
    for (int cls = 1; cls < 18; ++cls) EXPECT_FALSE(IsConnectorTypeInClass(code, cls)) << code << " in " << cls;
}

// The classes column states every class of a code; the classes that are unions or
// narrowings of others must agree with them on every code.
TEST(ConnectorTypes, ClassColumnAgreesWithItself) {
  auto in = [](int code, int cls) { return IsConnectorTypeInClass(code, cls); };
  for (int code = 0; code < kConnectorTypeCount; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(in(code, CC_FLOAT_OR_BOOL_STREAM), in(code, CC_FLOAT_STREAM) || in(code, CC_BOOL_STREAM));
    EXPECT_EQ(in(code, CC_POLY_OR_MONO), in(code, CC_POLY) || in(code, CC_MONO));
    EXPECT_EQ(in(code, CC_DOUBLE_STREAM2), in(code, CC_DOUBLE_STREAM));
    EXPECT_EQ(in(code, CC_GREEN_VALUE2), in(code, CC_GREEN_VALUE));
    // This holds in one direction only: a code may be green data without being in either of the
    // two narrower classes.
    if (in(code, CC_GREEN_VALUE) || in(code, CC_MEM)) {
      EXPECT_TRUE(in(code, CC_GREEN_DATA));
    }
    // Counts through the class numbers, so the stream classes must stay next to each other in the
    // enumeration, between these two ends.
    for (int narrower = CC_FLOAT_STREAM; narrower <= CC_POLY_OR_MONO; ++narrower) {
      if (in(code, narrower)) {
        EXPECT_TRUE(in(code, CC_STREAM)) << "in " << narrower;
      }
    }
  }
}

// The codes are spelled once; the names in code and the table's names stay one fact.
TEST(ConnectorTypes, CodesInCodeAreTheTableCodes) {
  struct Row {
    int code;
    const char* name;
  } rows[] = {
      {CT_TEMPLATE, "Template"}, {CT_STREAM, "Stream"}, {CT_FLOAT2, "Float"}, {CT_BOOLEAN2, "Boolean"},
      {CT_PAINTTOOL, "Paint Tool"}, {CT_NOTES, "Notes"}, {CT_NONE, ""},
  };
  for (const Row& r : rows) EXPECT_EQ(GetConnectorTypeName(r.code), CString(r.name)) << r.code;
  // The count follows from the last code; a code added after CT_NOTES has to change this line too.
  EXPECT_EQ(kConnectorTypeCount, CT_NOTES + 1);
}

TEST(ConnectorTypes, SortAndPresentationOrder) {
  std::vector<int> codes = {2, 20, 9, 0};
  std::sort(codes.begin(), codes.end(), ConnectorTypeLess);
  // 0 and 20 may come out in either order, because neither has to sort before the other and
  // std::sort does not keep the order of equals.
  EXPECT_TRUE((codes[0] == 0 || codes[0] == 20) && (codes[1] == 0 || codes[1] == 20));
  EXPECT_EQ(codes[2], 2);
  EXPECT_EQ(codes[3], 9);
  // std::sort needs an ordering in which no code comes before itself.
  EXPECT_FALSE(ConnectorTypeLess(5, 5));
  std::vector<int> order = GetConnectorTypeOrder();
  ASSERT_EQ(order.size(), 41u);
  EXPECT_EQ(order.front(), 20);
  for (int missing : {0, 34, 37, 38, 41, 49, 50})
    EXPECT_EQ(std::count(order.begin(), order.end(), missing), 0) << missing;
}

TEST(ConnectorTypes, FreeTwiceThenRebuild) {
  // The second call finds the table already gone and must do no harm. The lookups after it have to
  // build the table again without an explicit call.
  FreeConnectorSymbolTable();
  FreeConnectorSymbolTable();
  // A host that calls the library's exit and entry again gets its pin types back.
  ASSERT_NE(GetConnectorSymbol(39), nullptr);
  EXPECT_EQ(GetConnectorTypeName(39), CString("Stream"));
}

}  // namespace
