/*
 * Places the routers' pins, sorts connector types into stream families and wraps calls into the
 * engine. The row formula of the new pins and the height in RouterRect share a pitch of two grid
 * units, so they must change together. The engine pointer may be null, and the helpers that use it
 * check for that first.
 */
#include "components/green/routing/detail/RouterPins.h"

#include <algorithm>
#include <stdexcept>

#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "engine/CInst.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"

namespace qm::green::detail {

CConnectorIn* NewRowInput(CInst* inst, int index) {
  auto* pin = new CConnectorIn(inst, index, 0, 2 * index + 3);
  pin->SetType(CT_TEMPLATE);
  return pin;
}

CConnectorOut* NewRowOutput(CInst* inst, int index, int x) {
  auto* pin = new CConnectorOut(inst, index, x, 2 * index + 3);
  pin->SetType(CT_TEMPLATE);
  return pin;
}

int ReadStoredType(CArchive& ar) {
  int code = 0;
  ar >> code;
  const int type = MapStoredConnectorType(code);
  return type < 0 ? (int)CT_TEMPLATE : type;
}

bool IsStreamType(int type) { return IsConnectorTypeInClass(type, CC_STREAM); }
bool IsFloatStreamType(int type) {
  return type == CT_POLY || type == CT_MONO || type == CT_MONO4 || type == CT_STREAM;
}
bool IsBooleanStreamType(int type) {
  return type == CT_POLYBOOLEAN || type == CT_MONOBOOLEAN || type == CT_STREAMBOOLEAN;
}
// A range test, which relies on the four double types having consecutive codes.
bool IsDoubleStreamType(int type) { return type >= CT_STREAMDOUBLE && type <= CT_MONO4DOUBLE; }
// Double streams belong to neither family here, so even double to double gives false.
bool IsSameStreamFamily(int current, int wanted) {
  return (IsFloatStreamType(current) && IsFloatStreamType(wanted)) ||
         (IsBooleanStreamType(current) && IsBooleanStreamType(wanted));
}

void RedrawIfShown(CInst* inst) {
  CSynth* engine = inst->GetEngine();
  if (engine && engine->GetCurrentModule() == inst->GetParent()) engine->InvalidateInst(inst, nullptr, 1);
}

void ReLinkLocked(CConnectorOut* out, int stamp) {
  CSingleLock lock(&GetGlobalEngineMutex());
  out->L2R_ReLink(stamp);
}

bool IsEngineLoading(CInst* inst) { return inst->GetEngine() && inst->GetEngine()->IsLoading(); }

// While the engine loads, the request is dropped rather than kept for later.
void RecompileLocked(CInst* inst) {
  CSynth* engine = inst->GetEngine();
  if (!engine || engine->IsLoading()) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  engine->RecompileSound();
}

// Five pins give 6 rows and a height of 13, with the last pin at 2 * 4 + 3 = 11. One or two pins
// still give 3 rows and a height of 7.
CRectF RouterRect(CInst* inst, float scale) {
  const int n = std::max(inst->GetInputCount(), inst->GetOutputCount());
  const int rows = n > 2 ? n + 1 : 3;
  const float width = inst->GetTypeDef() ? inst->GetTypeDef()->body.w : 6.0f;
  return CRectF{(inst->GetX() - 1.0f) * scale, inst->GetY() * scale, width * scale, (2.0f * rows + 1) * scale};
}

}  // namespace qm::green::detail
