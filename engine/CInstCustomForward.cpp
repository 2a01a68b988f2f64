// Modules: what arrives at an outer pin is handed to the partner's inner pin, so
// that a link crossing the module's boundary behaves like one link. A pull or a
// stream step asked of outer output i goes to input pin 0 of the output partner
// i, which pulls through its links inside; a push into outer input i goes out of
// output pin 0 of the input partner i along its links inside. The pin index is
// not passed on. An index out of range or a missing partner gives the empty result.
#include "engine/CConnectorIn.h"
#include "engine/CConnectorOut.h"
#include "engine/CInstCustom.h"

// The output partner's inner input pin, or the empty result.
#define INNER_IN(empty)                  \
  CConnectorIn* pin = InnerPinOfOutput(out); \
  if (!pin) return empty
// The input partner's inner output pin, or nothing.
#define INNER_OUT(empty)                  \
  CConnectorOut* pin = InnerPinOfInput(in); \
  if (!pin) return empty

// ---- from an outer output: pulls and stream steps ----

void CInstCustom::R2L_AllocateOffsets(int pass, int& cursor, int out) {
  // INNER_IN declares pin in this scope and leaves the method when there is none, so it has to
  // stay the first statement. With an empty argument it expands to a plain return, as the void
  // methods need; the caller's cursor then keeps its value.
  INNER_IN();
  pin->AllocateOffsets(pass, cursor);
}
void CInstCustom::R2L_BusAllocateOffsets(const CString& name, int pass, int& cursor, int out) {
  INNER_IN();
  // Only the pin is translated at the boundary; the element's name goes on unchanged, so a bus
  // element is known by the same name inside and outside.
  pin->BusAllocateOffsets(name, pass, cursor);
}
void CInstCustom::R2L_Compile(int section, int stage, BYTE* buffer, int& position, int out) {
  INNER_IN();
  // buffer and position belong to the caller. position goes on by reference, so what is advanced
  // inside counts for the code that follows outside; without an inner pin nothing is written and
  // position stays where it was.
  pin->Compile(section, stage, buffer, position);
}
void CInstCustom::R2L_BusCompile(const CString& name, int section, int stage, BYTE* buffer, int& position,
                                 int out) {
  INNER_IN();
  pin->BusCompile(name, section, stage, buffer, position);
}
void CInstCustom::R2L_InitSound(int stamp, CPolyInitContext* context, int out) {
  INNER_IN();
  // The stamp goes on unchanged, here and in the other stamped calls, so both sides of the
  // boundary belong to one wave. A fresh stamp here would split the wave in two.
  pin->R2L_InitSound(stamp, context);
}
void CInstCustom::R2L_InitData(int stamp, CMonoSoundProcess* process, int out) {
  INNER_IN();
  // CInst's InputUsesData and OutputUsesData compare process pointers by identity, so the same
  // pointer has to go on, not a copy of the process.
  pin->R2L_InitData(stamp, process);
}
void CInstCustom::R2L_BusInitData(const CString& name, int stamp, CMonoSoundProcess* process, int out) {
  INNER_IN();
  pin->BusInitData(name, stamp, process);
}
void CInstCustom::R2L_BusInitSound(const CString& name, int stamp, CPolyInitContext* context, int out) {
  INNER_IN();
  pin->BusInitSound(name, stamp, context);
}
int CInstCustom::R2L_GetOffset(int key, int out) {
  // The base answers 0 as well, so a caller cannot tell a missing partner from an offset of 0.
  INNER_IN(0);
  return pin->R2L_GetOffset(key);
}
CBusOffset* CInstCustom::R2L_BusGetOffset(const CString& name, int pass, int out) {
  INNER_IN(nullptr);
  return pin->GetBusElementOffset(name, pass);
}
// The asking link is left unnamed and goes no further: the inner pin receives the stamp alone.
void CInstCustom::R2L_AttachView(int stamp, CLink*, int out) {
  INNER_IN();
  pin->R2L_AttachView(stamp);
}
void CInstCustom::R2L_DetachView(int stamp, int out) {
  INNER_IN();
  // Reaches the same inner pin as R2L_AttachView did for this index, provided the output partners
  // have not changed between the two calls.
  pin->DetachView(stamp);
}
bool CInstCustom::R2L_GetBoolean(int stamp, int out) {
  // The empty results of the value pulls are those of the base slots (false, 0, empty string,
  // default point, null), so an output without a partner reads like a component that leaves the
  // slot alone.
  INNER_IN(false);
  return pin->R2L_GetBoolean(stamp);
}
int CInstCustom::R2L_GetInt(int stamp, int out) {
  INNER_IN(0);
  return pin->R2L_GetInt(stamp);
}
float CInstCustom::R2L_GetFloat(int stamp, int out) {
  INNER_IN(0.0f);
  return pin->R2L_GetFloat(stamp);
}
CString CInstCustom::R2L_GetString(int stamp, int out) {
  // The macro places its argument in the return statement, so this empty string is built only when
  // there is no inner pin.
  INNER_IN(CString());
  return pin->R2L_GetString(stamp);
}
CRectF* CInstCustom::R2L_GetArea(int stamp, int out) {
  // The pointer from inside goes back as it is. The module neither copies nor owns what it points
  // to, so its lifetime is settled by whoever answered, and callers have to expect null.
  INNER_IN(nullptr);
  return pin->R2L_GetArea(stamp);
}
GpStringFormat* CInstCustom::R2L_GetStringFormat(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetStringFormat(stamp);
}
CPointF CInstCustom::R2L_GetPoint(int stamp, int out) {
  // Braces work inside the macro argument only while they hold no comma: the preprocessor does not
  // group by braces, so CPointF{0, 0} would count as two arguments.
  INNER_IN(CPointF{});
  return pin->R2L_GetPoint(stamp);
}
PointArrayRef CInstCustom::R2L_GetPointArray(int stamp, int out) {
  // The macro returns nullptr, which the return type PointArrayRef has to accept by conversion.
  // The other Ref types here depend on the same conversion.
  INNER_IN(nullptr);
  return pin->R2L_GetPointArray(stamp);
}
ARGB* CInstCustom::R2L_GetColor(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetColor(stamp);
}
CPaintTool* CInstCustom::R2L_GetPaintTool(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetPaintTool(stamp);
}
CFontDesc* CInstCustom::R2L_GetFont(int stamp, float scale, int out) {
  INNER_IN(nullptr);
  // scale is part of the question, so it goes along with the stamp; out has done its work in the
  // lookup and stops here.
  return pin->R2L_GetFont(stamp, scale);
}
CPoolBitmap* CInstCustom::R2L_GetBitmap(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetBitmap(stamp);
}
MemBuffer* CInstCustom::R2L_GetMem(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetMem(stamp);
}
IntArrayRef CInstCustom::R2L_GetIntArray(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetIntArray(stamp);
}
FloatArrayRef CInstCustom::R2L_GetFloatArray(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetFloatArray(stamp);
}
StringArrayRef CInstCustom::R2L_GetStringArray(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetStringArray(stamp);
}
CBitmapArray* CInstCustom::R2L_GetBitmapArray(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->GetBitmapArray(stamp);
}
CMemArray* CInstCustom::R2L_GetMemArray(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetMemArray(stamp);
}
float CInstCustom::R2L_BusGetFloat(const CString& name, int stamp, int out) {
  INNER_IN(0.0f);
  return pin->BusGetFloat(name, stamp);
}
int CInstCustom::R2L_BusGetInt(const CString& name, int stamp, int out) {
  INNER_IN(0);
  return pin->BusGetInt(name, stamp);
}
CString CInstCustom::R2L_BusGetString(const CString& name, int stamp, int out) {
  INNER_IN(CString());
  return pin->BusGetString(name, stamp);
}
CPointF CInstCustom::R2L_BusGetPoint(const CString& name, int stamp, int out) {
  INNER_IN(CPointF{});
  return pin->BusGetPoint(name, stamp);
}
CRectF* CInstCustom::R2L_BusGetArea(const CString& name, int stamp, int out) {
  INNER_IN(nullptr);
  return pin->BusGetArea(name, stamp);
}
ARGB* CInstCustom::R2L_BusGetColor(const CString& name, int stamp, int out) {
  INNER_IN(nullptr);
  return pin->BusGetColor(name, stamp);
}
CPaintTool* CInstCustom::R2L_BusGetPaintTool(const CString& name, int stamp, int out) {
  INNER_IN(nullptr);
  return pin->BusGetPaintTool(name, stamp);
}
IntArrayRef CInstCustom::R2L_BusGetIntArray(const CString& name, int stamp, int out) {
  INNER_IN(nullptr);
  return pin->BusGetIntArray(name, stamp);
}
FloatArrayRef CInstCustom::R2L_BusGetFloatArray(const CString& name, int stamp, int out) {
  INNER_IN(nullptr);
  return pin->BusGetFloatArray(name, stamp);
}
StringArrayRef CInstCustom::R2L_BusGetStringArray(const CString& name, int stamp, int out) {
  INNER_IN(nullptr);
  return pin->BusGetStringArray(name, stamp);
}
PointArrayRef CInstCustom::R2L_BusGetPointArray(const CString& name, int stamp, int out) {
  INNER_IN(nullptr);
  return pin->BusGetPointArray(name, stamp);
}
void CInstCustom::R2L_Redraw(int stamp, int out) {
  INNER_IN();
  // Forwarded like a pull although no value comes back: the request runs from the outer output
  // towards what feeds it inside.
  pin->R2L_Redraw(stamp);
}
void CInstCustom::R2L_RedrawArea(int stamp, const CRectF* area, int out) {
  INNER_IN();
  pin->R2L_RedrawArea(stamp, area);
}
void CInstCustom::R2L_PresetFloatAutomation(int parameter, float value, int out) {
  INNER_IN();
  pin->R2L_PresetFloatAutomation(parameter, value);
}
void CInstCustom::R2L_PresetFloatAutomationRecording(int parameter, bool flag, int out) {
  INNER_IN();
  pin->R2L_PresetFloatAutomationRecording(parameter, flag);
}
CSchematicControlArea* CInstCustom::R2L_GetWndArea(int stamp, const CRectF* area, float scale, int out) {
  INNER_IN(nullptr);
  // area and scale go on unconverted. The module adds no offset or zoom of its own, so coordinates
  // mean the same on both sides of the boundary.
  return pin->R2L_GetWndArea(stamp, area, scale);
}
CRectF* CInstCustom::R2L_GetViewArea(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetViewArea(stamp);
}
void CInstCustom::R2L_BusSetInOutType(const CString& name, int stamp, int type, int out) {
  INNER_IN();
  pin->BusSetInOutType(name, stamp, type);
}
CColorMatrix* CInstCustom::R2L_GetColorMatrix(int stamp, int out) {
  INNER_IN(nullptr);
  return pin->R2L_GetColorMatrix(stamp);
}
CColorMatrix* CInstCustom::R2L_BusGetColorMatrix(const CString& name, int stamp, int out) {
  INNER_IN(nullptr);
  return pin->BusGetColorMatrix(name, stamp);
}
void CInstCustom::R2L_BusGetNames(int stamp, std::vector<CString>& names, int out) {
  INNER_IN();
  // names is the caller's vector, so what is added inside lands there directly. Without a partner
  // it keeps what it held before the call.
  pin->BusGetNames(stamp, names);
}
void CInstCustom::R2L_Request(int stamp, int kind, CRequestList& list, int out) {
  INNER_IN();
  pin->R2L_Request(stamp, kind, list);
}

// ---- into an outer input: pushes ----

CMousePositionInfo* CInstCustom::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int in) {
  // The lookup turns round from here on: INNER_OUT takes an input index and yields an output pin,
  // whose links lead on into the module. A push can still bring back an answer, which is null here
  // when the partner is missing.
  INNER_OUT(nullptr);
  return pin->L2R_GetMousePositionInfo(stamp, point);
}
void CInstCustom::L2R_TriggerId(int stamp, int in) {
  INNER_OUT();
  pin->L2R_TriggerId(stamp);
}
void CInstCustom::L2R_BusTriggerId(const CString& name, int stamp, int in) {
  INNER_OUT();
  pin->L2R_BusTriggerId(name, stamp);
}
void CInstCustom::L2R_Midi(int stamp, const CMidiMessage& message, int in) {
  INNER_OUT();
  pin->L2R_Midi(stamp, message);
}
void CInstCustom::L2R_MidiAllNotesOff(int value, int in) {
  INNER_OUT();
  pin->L2R_MidiAllNotesOff(value);
}
void CInstCustom::L2R_GetGuiItems(int stamp, CGuiItemList& items, int in) {
  INNER_OUT();
  pin->L2R_GetGuiItems(stamp, items);
}
void CInstCustom::L2R_Mouse(int stamp, CGuiMouseEvent& event, int in) {
  INNER_OUT();
  // The event goes on by non-const reference, so changes made to it inside are seen by the caller
  // after the push returns.
  pin->L2R_Mouse(stamp, event);
}
void CInstCustom::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                           DWORD flags, int in) {
  INNER_OUT();
  // origin, scale and the update rectangle are those of the caller; crossing the boundary applies
  // no transform to the graphics object either.
  pin->L2R_Draw(stamp, g, origin, scale, update, flags);
}
void CInstCustom::L2R_SetVstParameter(int parameter, float value, int flags, int in) {
  INNER_OUT();
  pin->L2R_SetVstParameter(parameter, value, flags);
}
// The pin index is the second parameter here, not the last. Both neighbours are int as well, so
// swapped arguments would compile and pick another partner: L2R_SetNProgs(8, 0, 1) looks up input
// 0 and passes on 8 and 1.
void CInstCustom::L2R_SetNProgs(int count, int in, int value) {
  INNER_OUT();
  pin->L2R_SetNProgs(count, value);
}
// Same order as L2R_SetNProgs: the pin index stands between the program and value.
void CInstCustom::L2R_SetCurrentProg(int program, int in, int value) {
  INNER_OUT();
  pin->L2R_SetCurrentProg(program, value);
}
// Here the pin index comes first and value second.
void CInstCustom::L2R_ClearCurrentProg(int in, int value) {
  INNER_OUT();
  pin->L2R_ClearCurrentProg(value);
}
void CInstCustom::L2R_SaveCurrentProg(int in) {
  INNER_OUT();
  pin->L2R_SaveCurrentProg();
}
void CInstCustom::L2R_SetLock(bool state, int in) {
  INNER_OUT();
  pin->L2R_SetLock(state);
}
CRuleSlot* CInstCustom::L2R_GetRule(int value, int in) {
  INNER_OUT(nullptr);
  return pin->L2R_GetRule(value);
}
void CInstCustom::L2R_ReLink(int stamp, int in) {
  INNER_OUT();
  pin->L2R_ReLink(stamp);
}
void CInstCustom::L2R_OffsetChange(int pass, CInst* component, int in) {
  INNER_OUT();
  // component is passed on as named by the caller and is not replaced by this module, so receivers
  // inside see the component the change was reported for.
  pin->L2R_OffsetChange(pass, component);
}
void CInstCustom::L2R_BusReLink(const CString& name, int stamp, int in) {
  INNER_OUT();
  pin->L2R_BusReLink(name, stamp);
}
void CInstCustom::L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name, int in) {
  INNER_OUT();
  // The inner pin takes the name last, as this method does, unlike the other bus calls, which put
  // it first.
  pin->L2R_BusOffsetChange(stamp, owner, name);
}
void CInstCustom::L2R_ViewAreaChanged(int stamp, int in) {
  INNER_OUT();
  pin->L2R_ViewAreaChanged(stamp);
}
int CInstCustom::L2R_BusGetInputType(const CString& name, int stamp, int in) {
  INNER_OUT(0);
  // Asks along the push direction and returns the answer; 0 stands for a missing partner, as in
  // the base.
  return pin->L2R_BusGetInputType(name, stamp);
}
void CInstCustom::T_Event(CTimedEventBase* event, int in) {
  INNER_OUT();
  // There is no separate stamp here. The event is neither copied nor deleted at the boundary, also
  // when no partner is found.
  pin->T_Event(event);
}
void CInstCustom::L2R_Request(int stamp, int kind, CRequestList& list, int in) {
  INNER_OUT();
  pin->L2R_Request(stamp, kind, list);
}
void CInstCustom::L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int in) {
  INNER_OUT();
  pin->L2R_BusRequest(name, stamp, kind, list);
}
bool CInstCustom::L2R_StreamIsActive(int value, int in) {
  // A missing partner counts as inactive, so an unconnected module input does not report a running
  // stream.
  INNER_OUT(false);
  return pin->L2R_StreamIsActive(value);
}
