// The trigger thread (262): each trigger starts a worker thread that sends one wave
// from output 0 with a new stamp; the sender does not wait. Waves run one at a time
// under the user-interface-side mutex, like every other user-interface-side handler.
#pragma once
#include <memory>

#include "engine/CInst.h"

namespace qm::green {
// What a worker reaches its component through: cleared when the component goes.
struct CTriggerThreadLink;
// Waits until every started worker has ended, at most timeoutMs; false when some are
// still running. Called at library exit.
bool WaitForTriggerThreads(unsigned timeoutMs);
// Workers started and not yet ended.
int RunningTriggerThreads();
}  // namespace qm::green

class CInstTriggerThread : public CInst {
 public:
  CInstTriggerThread(int typeId, CInstCustom* parent, const float* position);
  ~CInstTriggerThread() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override { return false; }

 private:
  std::shared_ptr<qm::green::CTriggerThreadLink> m_link;
};
