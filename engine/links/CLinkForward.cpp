// Links: the plain operations that a link forwards from one end to the other. An
// operation whose end is missing does nothing and answers the neutral value.
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"

// The component at the target input and the index the input has there.
#define TARGET_OWNER(neutral)                           \
  CInst* owner = m_target ? m_target->m_owner : nullptr; \
  if (!owner) return neutral;                           \
  const int in = m_target->m_index
// The component at the source output and the output's index there.
#define SOURCE_OWNER(neutral)                           \
  CInst* owner = m_source ? m_source->m_owner : nullptr; \
  if (!owner) return neutral;                           \
  const int out = m_source->m_index

// ---- to the target input ----

int CLink::L2R_BusGetInputType(const CString& name, int value) {
  // The macro declares owner and in for the line below, or returns its argument, here 0, when the
  // link has no target or the target pin has no owner.
  TARGET_OWNER(0);
  // The target's own index goes along as the last argument, since one component can have several
  // inputs and must know which of them the call came through.
  return owner->L2R_BusGetInputType(name, value, in);
}
void CLink::L2R_BusOffsetChange(int stamp, CInst* component, const CString& name) {
  // An empty argument expands to a bare return, which is what a void method needs. The macro is
  // several statements and declares two locals, so it must stand alone at the top of a body, not
  // under an if, and can appear once per scope.
  TARGET_OWNER();
  owner->L2R_BusOffsetChange(stamp, component, name, in);
}
void CLink::L2R_BusReLink(const CString& name, int stamp) {
  TARGET_OWNER();
  owner->L2R_BusReLink(name, stamp, in);
}
void CLink::L2R_BusTriggerId(const CString& name, int stamp) {
  TARGET_OWNER();
  owner->L2R_BusTriggerId(name, stamp, in);
}
void CLink::L2R_ClearCurrentProg(int value) {
  TARGET_OWNER();
  // The input index comes first here, whereas most forwards put it last. Both arguments are int,
  // so swapping them would compile without a warning.
  owner->L2R_ClearCurrentProg(in, value);
}
void CLink::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                     DWORD flags) {
  TARGET_OWNER();
  // The drawing arguments pass through unchanged, with no scaling or offset for the link. Only the
  // input index is added.
  owner->L2R_Draw(stamp, g, origin, scale, update, flags, in);
}
void CLink::L2R_GetGuiItems(int stamp, CGuiItemList& items) {
  TARGET_OWNER();
  // The component receives the caller's own list by reference. With no target or no owner the list
  // stays as it was passed in.
  owner->L2R_GetGuiItems(stamp, items, in);
}
// This goes to the pin instead of its component, so a target pin without an owner is still asked.
// No index is passed because the pin is itself the input.
int CLink::L2R_GetInputType(int value) { return m_target ? m_target->L2R_GetInputType(value) : 0; }
CMousePositionInfo* CLink::L2R_GetMousePositionInfo(int stamp, const CPointF& point) {
  // A null answer covers a missing target, a pin without an owner and a component that answers
  // null, so callers cannot tell these apart.
  TARGET_OWNER(nullptr);
  return owner->L2R_GetMousePositionInfo(stamp, point, in);
}
CRuleSlot* CLink::L2R_GetRule(int value) {
  TARGET_OWNER(nullptr);
  return owner->L2R_GetRule(value, in);
}
void CLink::L2R_LinkChanged(int stamp) {
  TARGET_OWNER();
  owner->L2R_LinkChanged(stamp, in);
}
void CLink::L2R_Midi(int stamp, const CMidiMessage& message) {
  // MIDI messages are handed to the input pin, while the all-notes-off below skips the pin and
  // goes straight to the component with the input index.
  if (m_target) m_target->L2R_Midi(stamp, message);
}
void CLink::L2R_MidiAllNotesOff(int value) {
  TARGET_OWNER();
  owner->L2R_MidiAllNotesOff(value, in);
}
void CLink::L2R_OffsetChange(int pass, CInst* component) {
  TARGET_OWNER();
  owner->L2R_OffsetChange(pass, component, in);
}
void CLink::L2R_ReLink(int stamp) {
  TARGET_OWNER();
  owner->L2R_ReLink(stamp, in);
}
void CLink::L2R_SaveCurrentProg() {
  TARGET_OWNER();
  owner->L2R_SaveCurrentProg(in);
}
void CLink::L2R_SetCurrentProg(int program, int value) {
  TARGET_OWNER();
  // The input index sits between program and value, as in L2R_SetNProgs. All three are int, so the
  // order must be kept by hand.
  owner->L2R_SetCurrentProg(program, in, value);
}
void CLink::L2R_SetLock(bool state) {
  TARGET_OWNER();
  owner->L2R_SetLock(state, in);
}
void CLink::L2R_SetNProgs(int count, int value) {
  TARGET_OWNER();
  owner->L2R_SetNProgs(count, in, value);
}
void CLink::L2R_SetVstParameter(int parameter, float value, int flags) {
  TARGET_OWNER();
  // flags and in are neighbouring ints. The index is the last one, as in the other calls that
  // append it.
  owner->L2R_SetVstParameter(parameter, value, flags, in);
}
// The null test comes first and short-circuits, so a link without a target reports an inactive
// stream.
bool CLink::L2R_StreamIsActive(int value) { return m_target && m_target->L2R_StreamIsActive(value); }
void CLink::L2R_ViewAreaChanged(int stamp) {
  TARGET_OWNER();
  owner->L2R_ViewAreaChanged(stamp, in);
}
void CLink::T_Event(CTimedEventBase* event) {
  // The link hands on the pointer and neither keeps nor frees the event, whether or not a target
  // exists.
  if (m_target) m_target->T_Event(event);
}

// ---- to the source output ----
// The plain stream-building passes go to the source pin, which lays out a value
// output's constant itself and asks its component for everything else.

void CLink::R2L_AllocateOffsets(int pass, int& cursor) {
  // cursor is the caller's own variable. Without a source it does not move, so an unconnected link
  // takes up no room in the layout.
  if (m_source) m_source->AllocateOffsets(pass, cursor);
}
void CLink::R2L_BusAllocateOffsets(const CString& name, int pass, int& cursor) {
  SOURCE_OWNER();
  // The bus form of this pass skips the source pin and asks the component directly, so it also
  // needs an owner, and it adds the output index that the pin would otherwise know.
  owner->R2L_BusAllocateOffsets(name, pass, cursor, out);
}
void CLink::R2L_Compile(int section, int stage, BYTE* buffer, int& position) {
  // Without a source nothing is written to buffer and position keeps its value, so the caller's
  // next write continues at the same place.
  if (m_source) m_source->Compile(section, stage, buffer, position);
}
void CLink::R2L_BusCompile(const CString& name, int section, int stage, BYTE* buffer, int& position) {
  SOURCE_OWNER();
  owner->R2L_BusCompile(name, section, stage, buffer, position, out);
}
void CLink::R2L_InitData(int stamp, CMonoSoundProcess* process) {
  if (m_source) m_source->R2L_InitData(stamp, process);
}
void CLink::R2L_InitSound(int stamp, CInitVariableList* context) {
  if (m_source) m_source->R2L_InitSound(stamp, context);
}
void CLink::R2L_BusInitData(const CString& name, int stamp, CMonoSoundProcess* process) {
  SOURCE_OWNER();
  owner->R2L_BusInitData(name, stamp, process, out);
}
void CLink::R2L_BusInitSound(const CString& name, int stamp, CInitVariableList* context) {
  SOURCE_OWNER();
  owner->R2L_BusInitSound(name, stamp, context, out);
}
// The 0 for a missing source is an ordinary int, so it looks the same as a source pin that answers
// 0.
int CLink::R2L_GetOffset(int key) { return m_source ? m_source->R2L_GetOffset(key) : 0; }
CBusOffset* CLink::R2L_BusGetOffset(const CString& name, int pass) {
  SOURCE_OWNER(nullptr);
  // Unlike the plain offset above, a missing end shows here as a null pointer.
  return owner->R2L_BusGetOffset(name, pass, out);
}

// The plain value readers from here on ask the source pin and do not test its owner. They pass
// stamp on unchanged, and a null can mean either no source or a null from the pin.
CRectF* CLink::R2L_GetArea(int stamp) { return m_source ? m_source->R2L_GetArea(stamp) : nullptr; }
CPoolBitmap* CLink::R2L_GetBitmap(int stamp) { return m_source ? m_source->R2L_GetBitmap(stamp) : nullptr; }
CBitmapArray* CLink::R2L_GetBitmapArray(int stamp) {
  return m_source ? m_source->R2L_GetBitmapArray(stamp) : nullptr;
}
ARGB* CLink::R2L_GetColor(int stamp) { return m_source ? m_source->R2L_GetColor(stamp) : nullptr; }
CColorMatrix* CLink::R2L_GetColorMatrix(int stamp) {
  return m_source ? m_source->R2L_GetColorMatrix(stamp) : nullptr;
}
CFontDesc* CLink::R2L_GetFont(int stamp, float scale) {
  return m_source ? m_source->R2L_GetFont(stamp, scale) : nullptr;
}
MemBuffer* CLink::R2L_GetMem(int stamp) { return m_source ? m_source->R2L_GetMem(stamp) : nullptr; }
CMemArray* CLink::R2L_GetMemArray(int stamp) { return m_source ? m_source->R2L_GetMemArray(stamp) : nullptr; }
CPaintTool* CLink::R2L_GetPaintTool(int stamp) { return m_source ? m_source->R2L_GetPaintTool(stamp) : nullptr; }
// A point is returned by value, so a missing source gives a default-constructed point and no null
// that the caller could test for.
CPointF CLink::R2L_GetPoint(int stamp) { return m_source ? m_source->R2L_GetPoint(stamp) : CPointF{}; }
PointArrayRef CLink::R2L_GetPointArray(int stamp) {
  // The nullptr converts to an empty array reference, which callers have to test before they read
  // through it.
  return m_source ? m_source->R2L_GetPointArray(stamp) : nullptr;
}
GpStringFormat* CLink::R2L_GetStringFormat(int stamp) {
  return m_source ? m_source->R2L_GetStringFormat(stamp) : nullptr;
}
cv::Mat* CLink::R2L_GetVideoFrame(int stamp) { return m_source ? m_source->R2L_GetVideoFrame(stamp) : nullptr; }
CRectF* CLink::R2L_GetViewArea(int stamp) { return m_source ? m_source->R2L_GetViewArea(stamp) : nullptr; }
CSchematicControlArea* CLink::R2L_GetWndArea(int stamp, const CRectF* area, float scale) {
  return m_source ? m_source->R2L_GetWndArea(stamp, area, scale) : nullptr;
}

CRectF* CLink::R2L_BusGetArea(const CString& name, int stamp) {
  // Bus readers go through the source pin with the bus name, unlike the bus passes for offsets,
  // compiling and initialising, which go to the component with an output index.
  return m_source ? m_source->R2L_BusGetArea(name, stamp) : nullptr;
}
ARGB* CLink::R2L_BusGetColor(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetColor(name, stamp) : nullptr;
}
CColorMatrix* CLink::R2L_BusGetColorMatrix(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetColorMatrix(name, stamp) : nullptr;
}
float CLink::R2L_BusGetFloat(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetFloat(name, stamp) : 0.0f;
}
FloatArrayRef CLink::R2L_BusGetFloatArray(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetFloatArray(name, stamp) : nullptr;
}
int CLink::R2L_BusGetInt(const CString& name, int stamp) { return m_source ? m_source->R2L_BusGetInt(name, stamp) : 0; }
IntArrayRef CLink::R2L_BusGetIntArray(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetIntArray(name, stamp) : nullptr;
}
void CLink::R2L_BusGetNames(int stamp, std::vector<CString>& names) {
  // With no source the vector is left untouched, so names already in it remain.
  if (m_source) m_source->R2L_BusGetNames(stamp, names);
}
CPaintTool* CLink::R2L_BusGetPaintTool(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetPaintTool(name, stamp) : nullptr;
}
CPointF CLink::R2L_BusGetPoint(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetPoint(name, stamp) : CPointF{};
}
PointArrayRef CLink::R2L_BusGetPointArray(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetPointArray(name, stamp) : nullptr;
}
CString CLink::R2L_BusGetString(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetString(name, stamp) : CString();
}
StringArrayRef CLink::R2L_BusGetStringArray(const CString& name, int stamp) {
  return m_source ? m_source->R2L_BusGetStringArray(name, stamp) : nullptr;
}
void CLink::R2L_BusSetInOutType(const CString& name, int stamp, int type) {
  SOURCE_OWNER();
  // type and out are both int. The output index is the last argument here and in the two
  // automation calls below.
  owner->R2L_BusSetInOutType(name, stamp, type, out);
}
void CLink::R2L_PresetFloatAutomation(int parameter, float value) {
  SOURCE_OWNER();
  owner->R2L_PresetFloatAutomation(parameter, value, out);
}
void CLink::R2L_PresetFloatAutomationRecording(int parameter, bool flag) {
  SOURCE_OWNER();
  owner->R2L_PresetFloatAutomationRecording(parameter, flag, out);
}
void CLink::R2L_SetInOutType(int stamp, int type) {
  // Asked only of a source that still holds a link.
  if (!m_source || m_source->GetLinkCount() == 0) return;
  // m_source is known to be set by now, so the macro adds just the check for a pin without an
  // owner and the two locals.
  SOURCE_OWNER();
  owner->R2L_SetInOutType(stamp, type, out);
}
