// Modules: what arrives at an outer pin is handed to the partner's inner pin, so
// that a link crossing the module's boundary behaves like one link. A pull or a
// stream step asked of outer output i goes to input pin 0 of the output partner
// i, which pulls through its links inside; a push into outer input i goes out of
// output pin 0 of the input partner i along its links inside. The pin index is
// not passed on. An index out of range or a missing partner gives the empty result.
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/detail/ModulePins.h"
#include "engine/root/CMonoSoundProcess.h"

// The output partner's inner input pin, or the empty result.
#define INNER_IN(empty)                  \
  CConnectorIn* pin = InnerPinOfOutput(out); \
  if (!pin) return empty
// The input partner's inner output pin, or nothing.
#define INNER_OUT(empty)                  \
  CConnectorOut* pin = InnerPinOfInput(in); \
  if (!pin) return empty

// ---- from an outer output: pulls and stream steps ----

#define PULL_SLOT(result, slot, parameters, operation, arguments)  \
  result CInstCustom::slot parameters {                            \
    INNER_IN(qm::detail::EmptyResult<result>());                   \
    return pin->operation arguments;                               \
  }
#include "engine/data/pull_slots.def"

// Only forwards: a renewal's plan records what lies behind it.
void CInstCustom::R2L_InitData(int stamp, CMonoSoundProcess* process, int out) {
  if (CInitPlan* plan = RecordingPlan(process)) plan->Claim(this);
  INNER_IN();
  pin->R2L_InitData(stamp, process);
}

// ---- into an outer input: pushes ----

#define PUSH_SLOT(result, slot, parameters, operation, arguments)  \
  result CInstCustom::slot parameters {                            \
    INNER_OUT(qm::detail::EmptyResult<result>());                  \
    return pin->operation arguments;                               \
  }
#include "engine/data/push_slots.def"

int CInstCustom::L2R_BusGetInputType(const CString& name, int stamp, int in) {
  INNER_OUT(0);
  return pin->L2R_BusGetInputType(name, stamp);
}
bool CInstCustom::L2R_StreamIsActive(int value, int in) {
  INNER_OUT(false);
  return pin->L2R_StreamIsActive(value);
}
