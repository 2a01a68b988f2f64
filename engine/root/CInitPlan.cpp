#include "engine/root/CInitPlan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <typeinfo>

#include "asm/CVar.h"
#include "engine/CInst.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CMonoSoundProcess.h"

namespace {

std::atomic<uint64_t> g_generation{1};

// Only these write the same bytes every time: their values are set when the code is
// made (or through a path that makes the plans stale).
bool HasFixedInitialValues(const CVar& var) {
  const std::type_info& type = typeid(var);
  return type == typeid(CVarFloat) || type == typeid(CVarInt) || type == typeid(CVarDouble);
}

}  // namespace

void StaleInitPlans() { g_generation.fetch_add(1, std::memory_order_relaxed); }

uint64_t GetInitPlanGeneration() { return g_generation.load(std::memory_order_relaxed); }

void CInitPlan::BeginRecording() {
  // Kept capacity: a process renewed and rebuilt again records about as much.
  m_steps.clear();
  m_bytes.clear();
  m_open.clear();
  m_generation = GetInitPlanGeneration();
  m_recording = true;
  m_valid = true;
}

void CInitPlan::EndRecording() {
  m_recording = false;
  if (!m_open.empty()) m_valid = false;  // a call that never closed: the record is not whole
  m_open.clear();
  std::erase_if(m_steps, [](const Step& s) { return s.kind == EStep::kNone; });
}

CInitPlan::CWalk::CWalk(CInitPlan& plan, bool record) : m_plan(plan) {
  if (record) m_plan.BeginRecording();
}

CInitPlan::CWalk::~CWalk() {
  // A walk cut short leaves a record that cannot be replayed.
  if (m_plan.m_recording) {
    m_plan.EndRecording();
    m_plan.m_valid = false;
  }
  m_plan.m_walking = false;
}

void CInitPlan::CWalk::EndSteps() {
  if (m_plan.m_recording) m_plan.EndRecording();
  m_plan.m_walking = true;
}

void CInitPlan::Push(EStep kind, void* target, int32_t a, Visit visit) {
  Step step;
  step.kind = kind;
  step.a = a;
  step.target = target;
  step.visit = visit;
  m_steps.push_back(step);
}

size_t CInitPlan::OpenCall(CInst* component, int out) {
  Push(EStep::kComponent, component, out);
  m_open.push_back({m_steps.size() - 1, m_bytes.size(), false});
  return m_open.size() - 1;
}

void CInitPlan::CloseCall(size_t call) {
  if (call + 1 != m_open.size()) {
    m_valid = false;  // closed out of turn: nothing can be trusted
    m_open.resize(std::min(call, m_open.size()));
    return;
  }
  const OpenStep open = m_open.back();
  m_open.pop_back();
  if (open.claimed) {
    // Its own steps stand; the call itself is not repeated.
    if (open.step + 1 == m_steps.size())
      m_steps.pop_back();
    else
      m_steps[open.step].kind = EStep::kNone;
    return;
  }
  // Repeated as a whole: what its walk recorded inside it, it does again itself.
  m_steps.resize(open.step + 1);
  m_bytes.resize(open.bytes);
}

void CInitPlan::Claim(CInst* component) {
  // Only the component the innermost call asked: one that another component's own walk
  // reaches directly stays inside that walk.
  if (!m_open.empty() && m_steps[m_open.back().step].target == component) m_open.back().claimed = true;
}

void CInitPlan::AddVisit(CInst* component, Visit visit) { Push(EStep::kVisit, component, 0, visit); }

void CInitPlan::DropVisit(CInst* component, Visit visit) {
  if (m_steps.empty()) return;
  const Step& last = m_steps.back();
  if (last.kind == EStep::kVisit && last.target == component && last.visit == visit) m_steps.pop_back();
}

void CInitPlan::AddWritten(CVar* var, const BYTE* block, int offset, int size) {
  if (!HasFixedInitialValues(*var)) {
    Push(EStep::kVariable, var);
    return;
  }
  // Neighbouring variables (a component's own follow one another) become one copy.
  if (!m_steps.empty()) {
    Step& last = m_steps.back();
    if (last.kind == EStep::kBytes && last.a + last.b == offset && last.bytes + (uint32_t)last.b == m_bytes.size()) {
      m_bytes.insert(m_bytes.end(), block + offset, block + offset + size);
      last.b += size;
      return;
    }
  }
  Push(EStep::kBytes, nullptr, offset);
  m_steps.back().b = size;
  m_steps.back().bytes = (uint32_t)m_bytes.size();
  m_bytes.insert(m_bytes.end(), block + offset, block + offset + size);
}

void CInitPlan::AddConstant(CConnectorOut* out) { Push(EStep::kConstant, out); }

bool CInitPlan::IsReplayable() const {
  return m_valid && !m_recording && m_generation == GetInitPlanGeneration();
}

void CInitPlan::Replay(int stamp, CMonoSoundProcess* process) const {
  BYTE* block = process->GetData();
  const int size = process->GetDataSize();
  for (const Step& step : m_steps) {
    switch (step.kind) {
      case EStep::kBytes:
        // The layout that recorded them is the block's: the check only keeps a plan
        // that outlived its block from writing past the end.
        if (step.a >= 0 && step.b <= size - step.a) std::memcpy(block + step.a, m_bytes.data() + step.bytes, (size_t)step.b);
        break;
      case EStep::kVariable:
        static_cast<CVar*>(step.target)->WriteInitialValues(stamp, process->GetDataBlockPlace());
        break;
      case EStep::kConstant: static_cast<CConnectorOut*>(step.target)->R2L_InitData(stamp, process); break;
      case EStep::kComponent: static_cast<CInst*>(step.target)->R2L_InitData(stamp, process, step.a); break;
      case EStep::kVisit: step.visit(static_cast<CInst*>(step.target), stamp, process); break;
      case EStep::kNone: break;
    }
  }
}
