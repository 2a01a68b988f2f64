#include <gtest/gtest.h>

#include <memory>

#include "base/RunMode.h"
#include "platform/registry.h"

namespace {

TEST(RunMode, VersionsAndModeSwitches) {
  EXPECT_EQ(GetFileFormatVersion(), 175);
  EXPECT_EQ(GetMinFileFormatVersion(), 78);
  SetRunMode(RUNMODE_VST3);
  EXPECT_EQ(GetRunMode(), 3);
  EXPECT_FALSE(qm::IsRegistryStoreEnabled());
  SetRunMode(RUNMODE_AUTHORING);
  EXPECT_EQ(GetRunMode(), 0);
  EXPECT_TRUE(qm::IsRegistryStoreEnabled());
}

}  // namespace

// Issue 98: each load restored the flag it found, so of two loads that overlapped
// on two host threads the first to end cleared the other's flag, and the last to
// end set it again for good: window timers then never ticked again.
TEST(RunMode, OverlappingLoadsKeepTheFlagUntilTheLastEnds) {
  ASSERT_EQ(LoadingInProgressFlag.load(), 0);
  auto first = std::make_unique<CLoadingInProgress>();
  auto second = std::make_unique<CLoadingInProgress>();
  first.reset();
  EXPECT_TRUE(LoadingInProgressFlag.load());
  second.reset();
  EXPECT_FALSE(LoadingInProgressFlag.load());
}
