#include <gtest/gtest.h>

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
