// How an input folds the floats of several sources into one value.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/detail/PinSums.h"

namespace {

// Zero and negative zero compare equal, so the sign bit is checked separately. A sum that started
// at 0.0 would lose the sign, since 0.0 + -0.0 is 0.0; with no source the result is plain 0.
TEST(PinSums, FloatSumStartsFromTheFirstValue) {
  struct Row {
    const char* name;
    std::vector<float> values;
    float expected;
  } rows[] = {
      {"no source", {}, 0.0f},
      {"a lone negative zero stays negative", {-0.0f}, -0.0f},
      {"negative zeros stay negative", {-0.0f, -0.0f}, -0.0f},
      {"two values", {1.5f, 2.25f}, 3.75f},
      {"sign mixed", {-0.0f, 0.0f}, 0.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    qm::detail::CFloatSum sum;
    for (float v : row.values) sum.Add(v);
    EXPECT_EQ(sum.Get(), row.expected);
    EXPECT_EQ(std::signbit(sum.Get()), std::signbit(row.expected));
  }
}

}  // namespace
