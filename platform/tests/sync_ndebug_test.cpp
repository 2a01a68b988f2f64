// The lock record in a build without asserts (the plug-ins that users install may be
// built so): the engine's rank still counts as held under its lock, and a box posted
// meanwhile still waits for the release.
#ifndef NDEBUG
#define NDEBUG
#endif
#include <gtest/gtest.h>

#include "platform/msgbox.h"
#include "platform/sync.h"

TEST(LockRanksWithoutAsserts, TheEngineRankIsHeldUnderItsLockAndAPostedBoxWaits) {
  CCriticalSection engine(ELockRank::kEngine);
  qm::MessageBoxRecorder boxes;
  {
    CSingleLock lock(&engine);
    EXPECT_TRUE(qm::locks::IsRankHeld(ELockRank::kEngine));
    PostMessageBox("posted under the lock");
    EXPECT_TRUE(boxes.Texts().empty());
  }
  EXPECT_FALSE(qm::locks::IsRankHeld(ELockRank::kEngine));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"posted under the lock"});
}
