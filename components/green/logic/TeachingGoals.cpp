/*
 * Goals record their first trigger, and a progress component counts and lists them. The two never
 * call each other directly: a goal changes its own state and asks the engine for an update, and
 * the progress component reads totals and texts back from the engine. Both enter themselves with
 * the engine on construction and on Attach, and withdraw on Detach and destruction. The code copes
 * with having no engine by skipping these calls.
 */
#include "components/green/logic/TeachingGoals.h"

#include <new>

#include "base/TextHelpers.h"
#include "components/green/logic/LogicShared.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/clock.h"

using namespace qm::green;

// ---- CInstAllTeachingGoal ----

CInstAllTeachingGoal::CInstAllTeachingGoal(int typeId, CInstCustom* parent, const float* position)
    : CInstAllBase(1071, parent, position) {
  // The base is always given 1071, whatever typeId was passed in.
  if (CSynth* engine = GetEngine()) engine->AddTeachingGoal(this);
  RegisterWithParent();
}

CInstAllTeachingGoal::~CInstAllTeachingGoal() {
  if (CSynth* engine = GetEngine()) engine->RemoveTeachingGoal(this);
}

CInst* CInstAllTeachingGoal::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllTeachingGoal(typeId, parent, position);
}

const SignatureTable& CInstAllTeachingGoal::GetSignatures() {
  // The single input accepts plain triggers as well as values, so a goal can be linked to outputs
  // of many types.
  static const auto rows = MakeSignatures({kT}, {CT_TRIGGER, CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN, CT_COLOUR,
                                                 CT_AREA, CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY});
  return rows;
}

void CInstAllTeachingGoal::Attach(CInst* context) {
  CInstAllBase::Attach(context);
  if (CSynth* engine = GetEngine()) engine->AddTeachingGoal(this);
}

void CInstAllTeachingGoal::Detach(CInst* context) {
  CInstAllBase::Detach(context);
  if (CSynth* engine = GetEngine()) engine->RemoveTeachingGoal(this);
}

void CInstAllTeachingGoal::RequestUpdate() {
  if (CSynth* engine = GetEngine()) engine->UpdateGoalProgress();
}

void CInstAllTeachingGoal::Reset() {
  // Changes only this goal's state. Callers follow it with RequestUpdate so that the displayed
  // counts keep up.
  m_achieved = false;
  m_seconds = 0;
}

void CInstAllTeachingGoal::SetLabel(const CString& text) {
  CInstAllBase::SetLabel(text);
  // A new text makes it a new goal, so an earlier achievement is dropped. The update is requested
  // either way, because the list shows the text.
  if (m_achieved) Reset();
  RequestUpdate();
}

void CInstAllTeachingGoal::L2R_TriggerId(int stamp, int in) {
  // Only the first trigger counts; later ones must not overwrite the recorded time.
  if (m_achieved) return;
  m_achieved = true;
  CSynth* engine = GetEngine();
  // Both times are wall-clock seconds. With a creation time of 1000 and a trigger at 1090,
  // m_seconds becomes 90. Without an engine the start is taken as now, which gives about 0.
  const int64_t since = engine ? engine->GetLoadState().m_creationTime : qm::WallClockSeconds();
  m_seconds = (int)(qm::WallClockSeconds() - since);
  RequestUpdate();
}

void CInstAllTeachingGoal::TypesChanged(int stamp) {
  // A change of type undoes an achievement; a goal not yet achieved has nothing to reset, so no
  // update is sent.
  if (!m_achieved) return;
  Reset();
  RequestUpdate();
}

void CInstAllTeachingGoal::LoadData(CArchive& ar, int version) {
  // Kept: goals stored before version 152 carry no type block.
  if (version >= 152)
    CInstAllBase::LoadData(ar, version);
  else
    ResolveConnectorTypes(false, -1);
  // These two fields follow in every version, with or without the type block, in the order
  // SaveData writes them.
  BYTE achieved = 0;
  ar >> achieved >> m_seconds;
  m_achieved = achieved != 0;
}

void CInstAllTeachingGoal::SaveData(CArchive& ar) {
  CInstAllBase::SaveData(ar);
  ar << (BYTE)(m_achieved ? 1 : 0) << m_seconds;
}

// ---- CInstGoalProgress ----

CInstGoalProgress::CInstGoalProgress(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  if (CSynth* engine = GetEngine()) engine->SetGoalProgress(this);
  RegisterWithParent();
}

CInstGoalProgress::~CInstGoalProgress() {
  if (CSynth* engine = GetEngine()) engine->ClearGoalProgress(this);
}

CInst* CInstGoalProgress::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstGoalProgress(typeId, parent, position);
}

void CInstGoalProgress::Attach(CInst* context) {
  CInst::Attach(context);
  if (CSynth* engine = GetEngine()) engine->SetGoalProgress(this);
}

void CInstGoalProgress::Detach(CInst* context) {
  CInst::Detach(context);
  if (CSynth* engine = GetEngine()) engine->ClearGoalProgress(this);
}

void CInstGoalProgress::FireAll() {
  // One stamp serves all three outputs, so receivers see them as parts of a single wave.
  const int stamp = NextStamp();
  for (int out = 0; out < 3; ++out)
    if (CConnectorOut* pin = GetOutput(out)) pin->L2R_TriggerId(stamp);
}

void CInstGoalProgress::UpdateCounts() {
  CSynth* engine = GetEngine();
  // Without an engine the old counts stay and nothing fires.
  if (!engine) return;
  m_goalCount = (int)engine->GetServices().m_teachingGoals.size();
  m_achievedCount = engine->CountCompletedGoals();
  FireAll();
}

void CInstGoalProgress::L2R_TriggerId(int stamp, int in) {
  // A trigger at any input resets every goal through the engine. The achieved count is zeroed here
  // without asking for a new total, and the outputs fire even when there is no engine.
  m_achievedCount = 0;
  if (CSynth* engine = GetEngine()) {
    m_goalCount = (int)engine->GetServices().m_teachingGoals.size();
    engine->ResetGoals();
  }
  FireAll();
}

int CInstGoalProgress::R2L_GetInt(int stamp, int out) {
  // Output 0 is the number of goals and output 1 the number achieved; other outputs read as 0.
  return out == 0 ? m_goalCount : out == 1 ? m_achievedCount : 0;
}

CString CInstGoalProgress::R2L_GetString(int stamp, int out) {
  CString text;
  // The text is built afresh on each read, one goal per line, and stays empty without an engine.
  if (CSynth* engine = GetEngine()) JoinStrings(engine->GetGoalTexts(), text, "\r\n", true);
  return text;
}
