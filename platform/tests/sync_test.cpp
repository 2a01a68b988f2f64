// Lock ranks: ranked locks are taken in rising rank, a lock held may be taken
// again, unranked locks are not checked, and a message box never shows while the
// engine's rank is held: a box posted meanwhile waits until the lock is let go.
#include <gtest/gtest.h>

#include "platform/msgbox.h"
#include "platform/sync.h"

namespace {

class LockRanks : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  CCriticalSection m_ui{ELockRank::kUserInterfaceSide};
  CCriticalSection m_engine{ELockRank::kEngine};
  CCriticalSection m_window{ELockRank::kWindow};
  CCriticalSection m_plain;
};

TEST_F(LockRanks, RisingRanksAgainAndUnrankedLocksPass) {
  CSingleLock ui(&m_ui);
  CSingleLock engine(&m_engine);
  CSingleLock plain(&m_plain);
  CSingleLock window(&m_window);
  CSingleLock engineAgain(&m_engine);  // held already: recursive
  EXPECT_TRUE(qm::locks::IsRankHeld(ELockRank::kEngine));
  engineAgain.Unlock();
  engine.Unlock();
  EXPECT_FALSE(qm::locks::IsRankHeld(ELockRank::kEngine));
  EXPECT_TRUE(qm::locks::IsRankHeld(ELockRank::kWindow));
}

TEST_F(LockRanks, ALowerRankTakenUnderAHigherOneFails) {
  struct Row {
    const char* name;
    CCriticalSection* held;
    CCriticalSection* taken;
  } rows[] = {{"engine under window", &m_window, &m_engine},
              {"user-interface side under engine", &m_engine, &m_ui}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_DEATH(
        {
          CSingleLock held(row.held);
          CSingleLock taken(row.taken);
        },
        "against the lock ranks");
  }
  // Trying cannot wait, so it is allowed in any order.
  CSingleLock window(&m_window);
  ASSERT_TRUE(m_engine.TryLock());
  m_engine.Unlock();
}

TEST_F(LockRanks, AMessageBoxUnderTheEngineRankFailsAndAPostedOneWaitsForTheUnlock) {
  EXPECT_DEATH(
      {
        CSingleLock engine(&m_engine);
        AfxMessageBox("while the engine mutex is held");
      },
      "engine mutex is held");
  qm::MessageBoxRecorder boxes;
  {
    CSingleLock engine(&m_engine);
    {
      CSingleLock again(&m_engine);
      PostMessageBox("after the lock");
    }
    EXPECT_TRUE(boxes.Texts().empty());  // still held by the outer lock
  }
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"after the lock"});
  PostMessageBox("at once");
  EXPECT_EQ(boxes.Texts().size(), 2u);
}

}  // namespace
