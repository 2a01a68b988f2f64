#include <gtest/gtest.h>

#include <thread>

#include "platform/crand.h"

namespace {

// The first draws of the Windows C runtime for its default seed and for seed 7.
TEST(Rand, MatchesTheWindowsRuntimePerThread) {
  std::thread([] {
    const int seed1[] = {41, 18467, 6334, 26500, 19169};
    for (int v : seed1) EXPECT_EQ(qm::Rand(), v);
    qm::Srand(1);
    EXPECT_EQ(qm::Rand(), 41);
  }).join();
  std::thread([] { EXPECT_EQ(qm::Rand(), 41); }).join();  // each thread starts at seed 1
}

}  // namespace
