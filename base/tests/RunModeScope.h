// Sets the run mode for one test and puts back the one it found, however the test ends.
#pragma once
#include "base/RunMode.h"

namespace qm::test {

class RunModeScope {
 public:
  explicit RunModeScope(int mode) : m_saved(GetRunMode()) { SetRunMode(mode); }
  ~RunModeScope() { SetRunMode(m_saved); }
  RunModeScope(const RunModeScope&) = delete;
  RunModeScope& operator=(const RunModeScope&) = delete;

 private:
  int m_saved;
};

}  // namespace qm::test
