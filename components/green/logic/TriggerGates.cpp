/*
 * Gates that forward values from input 0 to the output without storing them. Every read goes
 * through Source, which checks that the output answers as the wanted type and then hands back the
 * input pin; the getter repeats the read there with the same stamp. The trigger switch also
 * decides, per trigger, whether a wave goes on, by reading its Boolean gate. Older single-type ids
 * are mapped to the current components by presetting input 0.
 */
#include "components/green/logic/TriggerGates.h"

#include <new>

#include "components/green/logic/LogicShared.h"
#include "engine/pins/CConnectorIn.h"

using namespace qm::green;

namespace {

// Older id, current id and fixed type: typeId 562 becomes a 1056 whose input 0 is CT_INT.
constexpr LegacyId kBlockerLegacy[] = {
    {67, 1056, CT_FLOAT}, {561, 1056, CT_STRING}, {562, 1056, CT_INT}, {563, 1056, CT_BOOLEAN}};
constexpr LegacyId kSwitchLegacy[] = {{259, 1060, CT_TRIGGER}};

// Leaves out CT_TEMPLATE and CT_TRIGGER, so each signature table adds the ones it accepts.
#define QM_GATE_TYPES                                                                                            \
  CT_FLOAT, CT_INT, CT_STRING, CT_BOOLEAN, CT_POINT, CT_AREA, CT_COLOUR, CT_PAINTTOOL, CT_FONT, CT_STRINGFORMAT, \
      CT_BITMAP, CT_FLOATARRAY, CT_INTARRAY, CT_STRINGARRAY, CT_POINTARRAY

}  // namespace

CConnectorIn* CInstAllPassThrough::Source(int out, int type) {
  // Null means either that the output does not answer as this type or that input 0 is missing.
  // Each getter must test for it and return its neutral value.
  return AnswersAs(out, type) ? GetInput(0) : nullptr;
}

bool CInstAllPassThrough::R2L_GetBoolean(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_BOOLEAN);
  // The short circuit gives false when there is no source.
  return in && in->R2L_GetBoolean(stamp);
}
int CInstAllPassThrough::R2L_GetInt(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_INT);
  // There is no conversion here: asking for an integer while the output answers only as another
  // type gives 0.
  return in ? in->R2L_GetInt(stamp) : 0;
}
float CInstAllPassThrough::R2L_GetFloat(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_FLOAT);
  return in ? in->R2L_GetFloat(stamp) : 0.0f;
}
CString CInstAllPassThrough::R2L_GetString(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_STRING);
  // An empty string stands for no source, so a caller cannot tell it from an input whose text is
  // empty.
  return in ? in->R2L_GetString(stamp) : CString();
}
CRectF* CInstAllPassThrough::R2L_GetArea(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_AREA);
  // The pointer is handed on exactly as the input returned it, so it lives only as long as the
  // input's side keeps it. Callers must expect null, here and in the other getters that return
  // pointers.
  return in ? in->R2L_GetArea(stamp) : nullptr;
}
GpStringFormat* CInstAllPassThrough::R2L_GetStringFormat(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_STRINGFORMAT);
  return in ? in->R2L_GetStringFormat(stamp) : nullptr;
}
CPointF CInstAllPassThrough::R2L_GetPoint(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_POINT);
  // A value-initialised point is the fallback, since a point is returned by value and cannot be
  // null.
  return in ? in->R2L_GetPoint(stamp) : CPointF{};
}
PointArrayRef CInstAllPassThrough::R2L_GetPointArray(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_POINTARRAY);
  // The array getters fall back to a default-constructed reference instead of a pointer that needs
  // a null test.
  return in ? in->R2L_GetPointArray(stamp) : PointArrayRef();
}
ARGB* CInstAllPassThrough::R2L_GetColor(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_COLOUR);
  return in ? in->R2L_GetColor(stamp) : nullptr;
}
CPaintTool* CInstAllPassThrough::R2L_GetPaintTool(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_PAINTTOOL);
  return in ? in->R2L_GetPaintTool(stamp) : nullptr;
}
CFontDesc* CInstAllPassThrough::R2L_GetFont(int stamp, float scale, int out) {
  CConnectorIn* in = Source(out, CT_FONT);
  // The scale is passed on unchanged, so the font is scaled by whatever supplies it and not a
  // second time here.
  return in ? in->R2L_GetFont(stamp, scale) : nullptr;
}
CPoolBitmap* CInstAllPassThrough::R2L_GetBitmap(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_BITMAP);
  return in ? in->R2L_GetBitmap(stamp) : nullptr;
}
IntArrayRef CInstAllPassThrough::R2L_GetIntArray(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_INTARRAY);
  return in ? in->R2L_GetIntArray(stamp) : IntArrayRef();
}
FloatArrayRef CInstAllPassThrough::R2L_GetFloatArray(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_FLOATARRAY);
  return in ? in->R2L_GetFloatArray(stamp) : FloatArrayRef();
}
StringArrayRef CInstAllPassThrough::R2L_GetStringArray(int stamp, int out) {
  CConnectorIn* in = Source(out, CT_STRINGARRAY);
  return in ? in->R2L_GetStringArray(stamp) : StringArrayRef();
}

// ---- CInstAllTriggerBlocker ----

CInstAllTriggerBlocker::CInstAllTriggerBlocker(int typeId, CInstCustom* parent, const float* position)
    : CInstAllPassThrough(1056, parent, position) {
  // The preset comes before the resolve, so the fixed type is in place when the connector types
  // are worked out. A current id finds no row and keeps its types open.
  if (const LegacyId* legacy = FindLegacyId(kBlockerLegacy, typeId)) {
    PresetFixedInput(0, legacy->fixedType);
    ResolveConnectorTypes(false, 0);
  }
}

CInst* CInstAllTriggerBlocker::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllTriggerBlocker(typeId, parent, position);
}

const SignatureTable& CInstAllTriggerBlocker::GetSignatures() {
  // The rows are built on the first call and shared by all instances, so the returned reference
  // stays valid.
  static const auto rows = MakeSignatures({kT, kT}, {CT_TEMPLATE, QM_GATE_TYPES});
  return rows;
}

// ---- CInstAllTriggerSwitch ----

CInstAllTriggerSwitch::CInstAllTriggerSwitch(int typeId, CInstCustom* parent, const float* position)
    : CInstAllPassThrough(1060, parent, position) {
  if (const LegacyId* legacy = FindLegacyId(kSwitchLegacy, typeId)) {
    PresetFixedInput(0, legacy->fixedType);
    ResolveConnectorTypes(false, 0);
  }
}

CInst* CInstAllTriggerSwitch::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllTriggerSwitch(typeId, parent, position);
}

const SignatureTable& CInstAllTriggerSwitch::GetSignatures() {
  // Input 1 stays CT_BOOLEAN in every row; only the value input and the output vary, and always
  // together. CT_TRIGGER is accepted too, which typeId 259 relies on.
  static const auto rows = MakeSignatures({kT, CT_BOOLEAN, kT}, {CT_TEMPLATE, CT_TRIGGER, QM_GATE_TYPES});
  return rows;
}

void CInstAllTriggerSwitch::L2R_TriggerId(int stamp, int in) {
  // A trigger at the gate input fires nothing. Opening the gate therefore does not replay a
  // trigger that was held back earlier.
  if (in != 0) return;
  CConnectorIn* gate = GetInput(1);
  // The gate is read at the moment of the trigger and under its stamp, and a missing gate pin
  // counts as closed. It holds back triggers only: the getters above do not consult it, so reads
  // still reach input 0.
  if (gate && gate->R2L_GetBoolean(stamp)) FireOutput(stamp);
}
