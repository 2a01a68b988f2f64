/*
 * Passes one of the value inputs, chosen by the index on input 0, to output 0. Value inputs start
 * at 1, so selection s means input s + 1, and the last input is an untyped spare. Pulls go to the
 * selected input through slots generated from pull_slots.def, while most traffic from the inputs
 * is dropped unless FromSelected accepts its origin. UpdateSelection does not announce new stream
 * offsets; the trigger, relink and compile methods do. Allocation and data initialisation cover
 * all value inputs, but compiling follows the selected one alone.
 */
#include "components/green/routing/CInstSelector.h"

#include <algorithm>
#include <new>

#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "catalogue/TypeAliases.h"
#include "components/green/routing/detail/RouterDrawing.h"
#include "components/green/routing/detail/RouterPins.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CSynth.h"

using namespace qm::green::detail;

CInst* CInstSelector::Create(int typeId, CInstCustom* parent, const float* position) {
  // Gives null when memory runs out, so the result needs a test before use.
  return new (std::nothrow) CInstSelector(typeId, parent, position);
}

// 444 is an older id of the same component: it is built, and saved, as 137.
CInstSelector::CInstSelector(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)GetCurrentTypeId(typeId), parent, position) {
  AddToInitAfterLoad();
}

CInstSelector::~CInstSelector() {
  // Covers only the inputs taken out of m_inputs; the ones still in the row are not deleted here.
  for (CConnectorIn* pin : m_parked) delete pin;
}

bool CInstSelector::IsStream() const { return IsStreamType(m_adoptedType); }

// ---- stored data ----

void CInstSelector::LoadData(CArchive& ar, int) {
  const int further = ReadPinCount(ar);
  m_adoptedType = ReadStoredType(ar);
  // Without a stored type the consumers have to supply one, and that question is left to
  // Initialise.
  m_retypeOnInitialise = m_adoptedType == CT_TEMPLATE;
  for (int i = 0; i < further; ++i) m_inputs.push_back(NewRowInput(this, GetInputCount()));
  // With no concrete type there is nothing to apply; otherwise the spare is typed as well and has
  // to be reopened below.
  if (m_adoptedType != CT_TEMPLATE) ApplyType();
  m_inputs.back()->SetType(CT_TEMPLATE);
}

// Leaves out the index input and one value input, which LoadData expects to find in place: 5
// inputs are stored as 3.
void CInstSelector::SaveData(CArchive& ar) { ar << (int)(GetInputCount() - 2) << m_adoptedType; }

void CInstSelector::Initialise() {
  if (m_retypeOnInitialise) {
    // Cleared first, so a later Initialise does not ask the consumers again.
    m_retypeOnInitialise = false;
    FollowConsumers();
  }
  UpdateSelection(NextStamp());
}

CRectF CInstSelector::GetRect(float zoom) { return RouterRect(this, zoom); }

void CInstSelector::DrawBody(GpGraphics* g, const CPointF& p, float z, const CRectF*, int) {
  const float w = m_typeDef ? m_typeDef->body.w : 6.0f;
  const float s = (float)m_selected;
  // Input 0 sits at 3 and value inputs follow from 5 in steps of 2. With m_selected 2 the line
  // starts at y + 9 and ends at the output at y + 3.
  const CPointF points[3] = {{p.x, p.y + 5 + 2 * s}, {p.x + 2, p.y + 5 + 2 * s}, {p.x + w - 2, p.y + 3}};
  DrawRouteLines(g, GetOutput(0)->GetLinkColor(0), 0.4f * z, points, 3, z);
}

// ---- selection and pins ----

void CInstSelector::UpdateSelection(int stamp) {
  int index = GetInput(0)->R2L_GetInt(stamp);
  // Takes off the index input, the spare and one for counting from 0: with 5 inputs the range is 0
  // to 2. With only 2 inputs the upper bound is -1, and the outer max brings the result back to 0,
  // which is input 1.
  index = std::max(std::min(index, GetInputCount() - 3), 0);
  if (index == m_selected) return;
  m_selected = index;
  // Without an engine the selection is still kept; only the notifications are skipped.
  if (!m_engine) return;
  m_engine->OnStructureChange(2);
  if (m_engine->GetCurrentModule() == m_parent) m_engine->InvalidateViewArea(this, nullptr, true);
}

CConnectorIn* CInstSelector::SelectedInput(int stamp) {
  UpdateSelection(stamp);
  // Must follow the update, or the caller would get the input of the previous index. The clamp
  // yields an existing input even when only the index and the spare remain.
  return GetInput(m_selected + 1);
}

bool CInstSelector::FromSelected(int stamp, int k) {
  UpdateSelection(stamp);
  // The index input has k 0 and can never match, as the smallest selected input is 1.
  return k == m_selected + 1;
}

void CInstSelector::GrowInputs() {
  GrowFromStack(m_inputs, m_parked, m_adoptedType, [this](int index) { return NewRowInput(this, index); });
}

void CInstSelector::ApplyType() {
  // Starts at 1 so the index input keeps its own type. The spare is included, and callers that
  // keep a concrete type reopen it.
  for (int i = 1; i < GetInputCount(); ++i) GetInput(i)->SetType(m_adoptedType);
  CConnectorOut* out = GetOutput(0);
  out->SetType(m_adoptedType);
  out->m_xOffset = (int16_t)((m_typeDef ? m_typeDef->body.w : 8.0f) - 2);
}

void CInstSelector::SetStreamType(int stamp, int type) {
  // Leaves out both the index and the spare: with 5 inputs, 1 to 3 are retyped and the new type
  // travels on to their sources.
  for (int i = 1; i + 1 < GetInputCount(); ++i) {
    GetInput(i)->SetType(type);
    GetInput(i)->R2L_SetInOutType(stamp, type);
  }
  GetOutput(0)->SetType(type);
  m_adoptedType = type;
}

void CInstSelector::ReturnToTemplateWhenIdle() {
  // Two inputs means the index and one unlinked value input. Only then can the type be forgotten,
  // so that the next link chooses afresh.
  if (GetInputCount() == 2 && GetInput(1)->GetLinkCount() == 0 && GetOutput(0)->GetLinkCount() == 0) {
    m_adoptedType = CT_TEMPLATE;
    ApplyType();
  }
}

void CInstSelector::InputLinkChanged(int k) {
  GrowInputs();
  // A link on the index input says nothing about the value type, so it adopts none.
  if (k > 0) {
    const int source = k < GetInputCount() ? GetInput(k)->GetLinkedSourceType() : CT_TEMPLATE;
    if (m_adoptedType == CT_TEMPLATE && source != CT_NONE && source != CT_TEMPLATE) m_adoptedType = source;
  }
  // Growing came before the type was adopted, so new inputs receive it here.
  ApplyType();
  // The 2 keeps the index input and one value input. Parking has to precede the idle test, which
  // looks for exactly that count.
  ParkOntoStack(m_inputs, m_parked, 2);
  m_inputs.back()->SetType(CT_TEMPLATE);
  ReturnToTemplateWhenIdle();
  // Done last because the clamp uses the new count: going from 5 inputs to 4 moves a selection of
  // 2 down to 1.
  UpdateSelection(NextStamp());
}

void CInstSelector::FollowConsumers() {
  // Asks the consumers which type they want. The answer counts only while no type is adopted, so a
  // type taken from a source is not overridden.
  const int wanted = GetOutput(0)->L2R_GetInputType(NextStamp());
  if (m_adoptedType == CT_TEMPLATE && wanted != CT_NONE && wanted != CT_TEMPLATE) {
    m_adoptedType = wanted;
    ApplyType();
  }
  ReturnToTemplateWhenIdle();
  UpdateSelection(NextStamp());
  m_inputs.back()->SetType(CT_TEMPLATE);
}

// Shares its work with Initialise, which calls the same method when the stored type was still
// open.
void CInstSelector::OutputLinkChanged(int) { FollowConsumers(); }

// ---- pulls through the output ----
// Selected: the selected input answers, the index read with the caller's stamp;
// SelectedNew: read with a stamp of its own; SelectedKept: without reading it again
// (a compile pass follows the selection its layout pass made); Every: every value
// input, the spare included.

#define QM_SELECTED(result, slot, parameters, operation, arguments) \
  result CInstSelector::slot parameters { return SelectedInput(stamp)->operation arguments; }
#define QM_SELECTED_NEW(result, slot, parameters, operation, arguments) \
  result CInstSelector::slot parameters { return SelectedInput(NextStamp())->operation arguments; }
// Reading the index again here could pick an input other than the one the layout was made for.
#define QM_SELECTED_KEPT(result, slot, parameters, operation, arguments) \
  result CInstSelector::slot parameters { return GetInput(m_selected + 1)->operation arguments; }
// Starts at 1 to pass over the index input. No value is returned, so only void slots can use it.
#define QM_EVERY(result, slot, parameters, operation, arguments)         \
  result CInstSelector::slot parameters {                                \
    for (int i = 1; i < GetInputCount(); ++i) GetInput(i)->operation arguments; \
  }
#define QM_OWN(result, slot, parameters, operation, arguments)

// One row per slot in pull_slots.def; a slot added there needs a row here, or the pasted name is
// undefined and the build fails.
#define QM_SEL_R2L_AllocateOffsets QM_OWN
#define QM_SEL_R2L_BusAllocateOffsets QM_EVERY
#define QM_SEL_R2L_Compile QM_OWN
#define QM_SEL_R2L_BusCompile QM_SELECTED_KEPT
#define QM_SEL_R2L_InitSound QM_OWN
#define QM_SEL_R2L_BusInitData QM_EVERY
#define QM_SEL_R2L_BusInitSound QM_EVERY
#define QM_SEL_R2L_GetOffset QM_SELECTED_NEW
#define QM_SEL_R2L_BusGetOffset QM_SELECTED_NEW
#define QM_SEL_R2L_AttachView QM_SELECTED
#define QM_SEL_R2L_DetachView QM_SELECTED
#define QM_SEL_R2L_GetBoolean QM_SELECTED
#define QM_SEL_R2L_GetInt QM_SELECTED
#define QM_SEL_R2L_GetFloat QM_SELECTED
#define QM_SEL_R2L_GetString QM_SELECTED
#define QM_SEL_R2L_GetArea QM_SELECTED
#define QM_SEL_R2L_GetStringFormat QM_SELECTED
#define QM_SEL_R2L_GetPoint QM_SELECTED
#define QM_SEL_R2L_GetPointArray QM_SELECTED
#define QM_SEL_R2L_GetColor QM_SELECTED
#define QM_SEL_R2L_GetPaintTool QM_SELECTED
#define QM_SEL_R2L_GetFont QM_SELECTED
#define QM_SEL_R2L_GetBitmap QM_SELECTED
#define QM_SEL_R2L_GetMem QM_SELECTED
#define QM_SEL_R2L_GetIntArray QM_SELECTED
#define QM_SEL_R2L_GetFloatArray QM_SELECTED
#define QM_SEL_R2L_GetStringArray QM_SELECTED
#define QM_SEL_R2L_GetBitmapArray QM_SELECTED
#define QM_SEL_R2L_GetMemArray QM_SELECTED
#define QM_SEL_R2L_BusGetFloat QM_SELECTED
#define QM_SEL_R2L_BusGetInt QM_SELECTED
#define QM_SEL_R2L_BusGetString QM_SELECTED
#define QM_SEL_R2L_BusGetPoint QM_SELECTED
#define QM_SEL_R2L_BusGetArea QM_SELECTED
#define QM_SEL_R2L_BusGetColor QM_SELECTED
#define QM_SEL_R2L_BusGetPaintTool QM_SELECTED
#define QM_SEL_R2L_BusGetIntArray QM_SELECTED
#define QM_SEL_R2L_BusGetFloatArray QM_SELECTED
#define QM_SEL_R2L_BusGetStringArray QM_SELECTED
#define QM_SEL_R2L_BusGetPointArray QM_SELECTED
#define QM_SEL_R2L_Redraw QM_SELECTED
#define QM_SEL_R2L_RedrawArea QM_SELECTED
#define QM_SEL_R2L_PresetFloatAutomation QM_SELECTED_NEW
#define QM_SEL_R2L_PresetFloatAutomationRecording QM_SELECTED_NEW
#define QM_SEL_R2L_GetWndArea QM_SELECTED
#define QM_SEL_R2L_GetViewArea QM_SELECTED
#define QM_SEL_R2L_BusSetInOutType QM_SELECTED
#define QM_SEL_R2L_GetColorMatrix QM_SELECTED
#define QM_SEL_R2L_BusGetColorMatrix QM_SELECTED
#define QM_SEL_R2L_BusGetNames QM_EVERY
#define QM_SEL_R2L_Request QM_OWN

#define PULL_SLOT(result, slot, parameters, operation, arguments) \
  QM_SEL_##slot(result, slot, parameters, operation, arguments)
#include "engine/data/pull_slots.def"
#undef QM_SELECTED
#undef QM_SELECTED_NEW
#undef QM_SELECTED_KEPT
#undef QM_EVERY
#undef QM_OWN

void CInstSelector::R2L_SetInOutType(int stamp, int type, int) {
  // The stamp is used up even if the type is refused below, so the same request is not examined
  // twice.
  if (stamp == m_lastStamp) return;
  m_lastStamp = stamp;
  // Kept to same-family stream types: a float selector cannot carry doubles.
  if (IsSameStreamFamily(GetOutput(0)->GetType(), type)) SetStreamType(stamp, type);
}

// ---- requests ----

void CInstSelector::R2L_Request(int stamp, int kind, CRequestList& list, int) {
  // The stamp is shared by the four request methods, which stops a request that spreads both ways
  // from circling through this component.
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  UpdateSelection(stamp);
  GetInput(m_selected + 1)->R2L_Request(stamp, kind, list);
  if (kind != 0) return;
  // For kind 0 the other value inputs are asked too. The selected one is skipped, having been
  // served above.
  for (int i = 1; i < GetInputCount(); ++i)
    if (i != m_selected + 1) GetInput(i)->R2L_Request(stamp, 0, list);
}

void CInstSelector::R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int) {
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  UpdateSelection(stamp);
  GetInput(m_selected + 1)->BusRequest(name, stamp, kind, list);
  if (kind != 0) return;
  for (int i = 1; i < GetInputCount(); ++i)
    if (i != m_selected + 1) GetInput(i)->BusRequest(name, stamp, 0, list);
}

void CInstSelector::L2R_Request(int stamp, int kind, CRequestList& list, int k) {
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  UpdateSelection(stamp);
  // Unlike mouse or MIDI traffic, a request passes whether or not input k is selected.
  GetOutput(0)->L2R_Request(stamp, kind, list);
  if (kind != 0) return;
  for (int i = 1; i < GetInputCount(); ++i)
    if (i != k) GetInput(i)->R2L_Request(stamp, 0, list);
}

void CInstSelector::L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int k) {
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  UpdateSelection(stamp);
  GetOutput(0)->L2R_BusRequest(name, stamp, kind, list);
  if (kind != 0) return;
  for (int i = 1; i < GetInputCount(); ++i)
    if (i != k) GetInput(i)->BusRequest(name, stamp, 0, list);
}

// ---- what arrives at the inputs: only the selected input's traffic passes ----

CMousePositionInfo* CInstSelector::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int k) {
  // An unselected input gets null, as if nothing lay under the point.
  return FromSelected(stamp, k) ? GetOutput(0)->L2R_GetMousePositionInfo(stamp, point) : nullptr;
}

void CInstSelector::L2R_BusTriggerId(const CString& name, int stamp, int k) {
  if (FromSelected(stamp, k)) GetOutput(0)->L2R_BusTriggerId(name, stamp);
}

void CInstSelector::L2R_Midi(int stamp, const CMidiMessage& message, int k) {
  if (FromSelected(stamp, k)) GetOutput(0)->L2R_Midi(stamp, message);
}

void CInstSelector::L2R_GetGuiItems(int stamp, CGuiItemList& items, int k) {
  if (FromSelected(stamp, k)) GetOutput(0)->L2R_GetGuiItems(stamp, items);
}

void CInstSelector::L2R_Mouse(int stamp, CGuiMouseEvent& event, int k) {
  if (FromSelected(stamp, k)) GetOutput(0)->L2R_Mouse(stamp, event);
}

void CInstSelector::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                             DWORD flags, int k) {
  if (FromSelected(stamp, k)) GetOutput(0)->L2R_Draw(stamp, g, origin, scale, update, flags);
}

void CInstSelector::L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name, int k) {
  if (FromSelected(stamp, k)) GetOutput(0)->L2R_BusOffsetChange(stamp, owner, name);
}

void CInstSelector::L2R_OffsetChange(int pass, CInst* component, int k) {
  // The pass is recorded only for the selected input. A notice from another input must not use it
  // up, or the selected one's notice in the same pass would be lost.
  if (pass == m_offsetChangeStamp || !FromSelected(pass, k)) return;
  m_offsetChangeStamp = pass;
  GetOutput(0)->L2R_OffsetChange(pass, component);
}

void CInstSelector::T_Event(CTimedEventBase* event, int k) {
  if (FromSelected(NextStamp(), k)) GetOutput(0)->T_Event(event);
}

void CInstSelector::L2R_TriggerId(int stamp, int k) {
  // Kept before the update, since the index branch acts only on a difference.
  const int previous = m_selected;
  UpdateSelection(stamp);
  if (k > 0) {
    // A value trigger passes only from the selected input: with m_selected 1 that is k 2.
    if (k == m_selected + 1) GetOutput(0)->L2R_TriggerId(stamp);
    return;
  }
  if (previous == m_selected) return;
  // Consumers are triggered because their value now comes from another source, under a new stamp
  // that keeps this apart from the incoming trigger.
  GetOutput(0)->L2R_TriggerId(NextStamp());
  if (!m_engine) return;
  RedrawIfShown(this);
  if (!IsStream() || !OffsetsAllocated()) return;
  // Offsets are announced before the relink, so consumers know their place has moved when they
  // rebind. The relink is left out while the engine is loading.
  GetOutput(0)->L2R_OffsetChange(stamp, this);
  if (!m_engine->IsLoading()) ReLinkLocked(GetOutput(0), NextStamp());
}

void CInstSelector::L2R_ReLink(int stamp, int) {
  if (stamp == m_relinkStamp) return;
  m_relinkStamp = stamp;
  if (!OffsetsAllocated() || !m_engine || m_engine->IsLoading()) return;
  // Repeats the order used after an index change: first the offset notice, then the relink.
  GetOutput(0)->L2R_OffsetChange(stamp, this);
  GetOutput(0)->L2R_ReLink(stamp);
}

bool CInstSelector::L2R_StreamIsActive(int value, int) {
  // With a single output, the answer is simply whether that output's consumers are active.
  return AnswerOncePerValue(value, m_activeArgument, m_activeAnswer,
                            [&] { return GetOutput(0)->L2R_StreamIsActive(value); });
}

// ---- stream steps ----

void CInstSelector::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (!IsStream() || pass == m_allocationPass) return;
  m_allocationPass = pass;
  UpdateSelection(pass);
  // The selected source is laid out first, then all the others, so each one already has its place
  // when a later index picks it.
  GetInput(m_selected + 1)->AllocateOffsets(pass, cursor);
  for (int i = 1; i < GetInputCount(); ++i)
    if (i != m_selected + 1) GetInput(i)->AllocateOffsets(pass, cursor);
}

void CInstSelector::R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int) {
  if (!IsStream() || stage < 0 || stage > 3 || m_compilePass[stage] == pass) return;
  m_compilePass[stage] = pass;
  // Only stage 2 reads the index again; the other stages keep the selection they find. If the
  // index moved from 0 to 1 since the last reading, consumers are told of the new offset before
  // input 2 is compiled.
  if (stage == 2) {
    const int previous = m_selected;
    UpdateSelection(pass);
    if (previous != m_selected) GetOutput(0)->L2R_OffsetChange(pass, this);
  }
  GetInput(m_selected + 1)->Compile(pass, stage, buffer, position);
}

void CInstSelector::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  if (!IsStream()) return;
  // Recorded before the stamp test, so a repeated call still updates the process.
  m_initialisedProcess = process;
  if (stamp == m_initDataStamp) return;
  m_initDataStamp = stamp;
  UpdateSelection(NextStamp());
  // Unselected sources are prepared as well, so their data is in place if the index moves to them.
  for (int i = 1; i < GetInputCount(); ++i) GetInput(i)->R2L_InitData(stamp, process);
}

void CInstSelector::R2L_InitSound(int stamp, CInitVariableList* context, int) {
  // A call without a context returns before the stamp is recorded, so a later call with one still
  // does the work.
  if (!IsStream() || !context || stamp == m_initSoundStamp) return;
  m_initSoundStamp = stamp;
  UpdateSelection(NextStamp());
  GetInput(m_selected + 1)->R2L_InitSound(stamp, context);
  // In the first pass only the selected source is initialised.
  if (context->m_firstPass) return;
  const bool collecting = context->m_collectingEnvelopes;
  // The unselected sources are initialised without envelope collecting; the caller's setting is
  // restored after the loop.
  context->m_collectingEnvelopes = false;
  for (int i = 1; i < GetInputCount(); ++i)
    if (i != m_selected + 1) GetInput(i)->R2L_InitSound(stamp, context);
  context->m_collectingEnvelopes = collecting;
}
