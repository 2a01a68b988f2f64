// What the device family's components read from their inputs and send on their outputs:
// a missing or unlinked pin reads as an empty text, 0 or false.
#pragma once
#include "engine/CInst.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"

namespace qm::devices {

inline CString ReadText(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetString(stamp) : CString();
}

inline int ReadNumber(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetInt(stamp) : 0;
}

inline float ReadFloat(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin ? pin->R2L_GetFloat(stamp) : 0.0f;
}

inline bool ReadFlag(CInst* inst, int in, int stamp) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin && pin->R2L_GetBoolean(stamp);
}

inline bool HasLink(CInst* inst, int in) {
  CConnectorIn* pin = inst->GetInput(in);
  return pin && pin->GetLinkCount() > 0;
}

// Sends on the output with a fresh stamp.
inline void Fire(CInst* inst, int out) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(inst->NextStamp());
}

}  // namespace qm::devices
