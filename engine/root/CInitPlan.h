// What a sound process's data walk did, in its order, so that a process renewed with the
// same layout and code (a load that changes values only) repeats it without walking the
// graph again: the bytes of variables whose initial values never change, the variables
// and value constants that are asked afresh, the components that stamp themselves as
// visited, and any component whose own walk is not known here, which walks as before.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/EngineTypes.h"

class CConnectorOut;
class CInst;
class CMonoSoundProcess;
class CVar;

// Everything a plan points at that goes (a component, a value output) or that changes
// what a plan holds (a fixed variable's values set anew) makes every plan stale.
void StaleInitPlans();
uint64_t GetInitPlanGeneration();

class CInitPlan {
 public:
  using Visit = void (*)(CInst* component, int stamp, CMonoSoundProcess* process);

  // ---- recording, during a walk of the process's data (see CWalk) ----
  bool IsRecording() const { return m_recording; }
  // Whether code that joins the process now is code a walk writes for: while the plan
  // records, and while the end points (which every walk walks, a renewal too) are
  // walked. Code that joins at any other time was not there when the plan was recorded.
  bool IsWalking() const { return m_walking || m_recording; }

  // One walk of the process's data: with `record`, the plan records the steps until
  // EndSteps (the end points follow, not recorded) and is whole only if the walk got
  // that far; without, a walk that records nothing, or a renewal that replays the plan.
  class CWalk {
   public:
    CWalk(CInitPlan& plan, bool record);
    ~CWalk();
    CWalk(const CWalk&) = delete;
    CWalk& operator=(const CWalk&) = delete;
    // The part that a plan holds is over: the end points follow.
    void EndSteps();

   private:
    CInitPlan& m_plan;
  };

  // A value output asks its component for its data: every step the component takes is
  // recorded between the two calls. A component that says what it does (Claim) records
  // its own steps; one that does not is repeated as a whole, with its walk.
  size_t OpenCall(CInst* component, int out);
  void CloseCall(size_t call);
  // Called first by a component whose walk records its own steps, with itself.
  void Claim(CInst* component);
  void AddVisit(CInst* component, Visit visit);
  // Drops the last step when it is this visit: one that turned out to do nothing.
  void DropVisit(CInst* component, Visit visit);
  // A variable written at `offset` of the block just now: its bytes as they are, when
  // its initial values are fixed, else the variable, asked again.
  void AddWritten(CVar* var, const BYTE* block, int offset, int size);
  void AddConstant(CConnectorOut* out);

  // ---- use ----
  // Whether the plan repeats the walk it recorded: recorded in full, nothing it points
  // at gone since, no code joined or left the process.
  bool IsReplayable() const;
  void Invalidate() { m_valid = false; }
  // The recorded steps with `stamp` on the process's block (which the caller has zeroed).
  void Replay(int stamp, CMonoSoundProcess* process) const;

 private:
  void BeginRecording();
  void EndRecording();

  enum class EStep : uint8_t { kNone, kBytes, kVariable, kConstant, kComponent, kVisit };
  void Push(EStep kind, void* target, int32_t a = 0, Visit visit = nullptr);
  struct Step {
    EStep kind = EStep::kNone;
    int32_t a = 0;  // kBytes: the offset in the block; kComponent: the output asked for
    int32_t b = 0;  // kBytes: the byte count
    uint32_t bytes = 0;  // kBytes: where its bytes start in m_bytes
    void* target = nullptr;
    Visit visit = nullptr;
  };
  struct OpenStep {
    size_t step;
    size_t bytes;
    bool claimed;
  };

  std::vector<Step> m_steps;
  std::vector<BYTE> m_bytes;
  std::vector<OpenStep> m_open;
  uint64_t m_generation = 0;
  bool m_recording = false;
  bool m_walking = false;
  bool m_valid = false;
};
