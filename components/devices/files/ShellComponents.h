// Starting programs from a schematic: CInstShellExecute (286) opens a document, or runs
// a program hidden on a worker thread and reports on the next 100 ms tick that it ended;
// CInstWebURL (455) opens a URL with the desktop's program for it. Texts from pins reach
// the program only as single arguments, never through a shell; elevation ("runas") is
// refused inside a plug-in host.
#pragma once
#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "components/green/logic/Timers.h"

class CInstShellExecute : public CInstTickerBase<100> {
 public:
  enum { IN_PROGRAM, IN_PARAMETERS, IN_RUN, IN_THROUGH_SHELL };
  // A command line of this many characters or more is refused instead of cut.
  static constexpr int kMaxCommandLine = 1024;

  CInstShellExecute(int typeId, CInstCustom* parent, const float* position);
  ~CInstShellExecute() override;
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);

  void L2R_TriggerId(int stamp, int in) override;
  bool R2L_GetBoolean(int stamp, int out) override { return m_success; }
  bool IsInputLinked(int in) override;
  void OnTick() override;

  bool HasJob() const { return m_job != nullptr; }
  // Waits until the running job's child has ended (for drivers without the ticker:
  // tests); false when the time was up first.
  bool WaitForJob(int timeoutMs);
  pid_t GetJobProcess() const;

 private:
  struct CJob;
  void Finish(bool success);
  void EndJob();

  bool m_success = false;
  std::unique_ptr<CJob> m_job;
};

class CInstWebURL : public CInst {
 public:
  CInstWebURL(int typeId, CInstCustom* parent, const float* position);
  static CInst* Create(int typeId, CInstCustom* parent, const float* position);
  void L2R_TriggerId(int stamp, int in) override;
  bool IsInputLinked(int in) override { return false; }
};
