/*
 * Routes value input 1 to the output picked by the index on input 0. UpdateSelection pulls that
 * index, clamps it and, on a change, tells the engine and the stream consumers. Pulls from
 * consumers enter through slots generated from pull_slots.def and reach input 1 directly or
 * through Source, while traffic from the input side leaves mainly through SelectedOutput. Link
 * changes adopt a type while none is set, then grow or park outputs so that the last one stays an
 * untyped spare. Stream allocation has to come before offsets are read, because unselected outputs
 * report the place m_zero receives there.
 */
#include "components/green/routing/CInstMultiplexer.h"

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
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"

using namespace qm::green::detail;

CInst* CInstMultiplexer::Create(int typeId, CInstCustom* parent, const float* position) {
  // With nothrow, a failed allocation gives null instead of an exception, so the caller has to
  // test the result.
  return new (std::nothrow) CInstMultiplexer(typeId, parent, position);
}

CInstMultiplexer::CInstMultiplexer(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)GetCurrentTypeId(typeId), parent, position) {
  AddToInitAfterLoad();
}

CInstMultiplexer::~CInstMultiplexer() {
  // Parked outputs have left m_outputs and are held only by this stack, so they are deleted here.
  for (CConnectorOut* pin : m_parked) delete pin;
}

bool CInstMultiplexer::IsStream() const { return IsStreamType(m_adoptedType); }

// ---- stored data ----

void CInstMultiplexer::LoadData(CArchive& ar, int) {
  // The count and the type are read in the order SaveData writes them; swapping either side breaks
  // stored data.
  const int further = ReadPinCount(ar);
  m_adoptedType = ReadStoredType(ar);
  for (int i = 0; i < further; ++i) {
    // The index is taken from the current count on each turn, so the rows are numbered on from the
    // outputs already present.
    CConnectorOut* pin = NewRowOutput(this, GetOutputCount());
    pin->SetType(m_adoptedType == 0 ? CT_TEMPLATE : m_adoptedType);
    m_outputs.push_back(pin);
  }
  ApplyType();
  // ApplyType has just typed the spare along with the others, so it is set back to accept a link
  // of its own.
  m_outputs.back()->SetType(CT_TEMPLATE);
}

// The count leaves out one output because LoadData adds the stored number to what is already
// there: 4 outputs are stored as 3.
void CInstMultiplexer::SaveData(CArchive& ar) { ar << (int)(GetOutputCount() - 1) << m_adoptedType; }

void CInstMultiplexer::Initialise() { UpdateSelection(NextStamp()); }

CRectF CInstMultiplexer::GetRect(float zoom) { return RouterRect(this, zoom); }

void CInstMultiplexer::DrawBody(GpGraphics* g, const CPointF& p, float z, const CRectF*, int) {
  const float w = m_typeDef ? m_typeDef->body.w : 6.0f;
  const float s = (float)m_selected;
  // Rows are 2 units apart, the first output at 3 and the value input at 5. With m_selected 2 the
  // line runs from y + 5 to y + 7.
  const CPointF points[3] = {{p.x, p.y + 5}, {p.x + w - 4, p.y + 3 + 2 * s}, {p.x + w - 2, p.y + 3 + 2 * s}};
  DrawRouteLines(g, GetOutput(0)->GetLinkColor(0), 0.4f * z, points, 3, z);
}

// ---- selection and pins ----

void CInstMultiplexer::UpdateSelection(int stamp) {
  int index = GetInput(0)->R2L_GetInt(stamp);
  // The last output is the spare and cannot be selected: with 4 outputs an index of 7 becomes 2
  // and -3 becomes 0. The lower bound is applied last because with the spare alone the upper bound
  // is -1, and the result must still be 0.
  index = std::max(std::min(index, GetOutputCount() - 2), 0);
  if (index == m_selected) return;
  // Stored before anyone is notified, so a consumer that asks for its offset in reply already gets
  // the new routing, and the nested UpdateSelection finds nothing changed.
  m_selected = index;
  if (!m_engine) return;
  RedrawIfShown(this);
  // Both the output losing the source and the one gaining it now report another offset, so all
  // outputs are told. Before allocation there is no offset to correct.
  if (IsStream() && OffsetsAllocated())
    for (CConnectorOut* out : m_outputs) out->L2R_OffsetChange(stamp, this);
  m_engine->OnStructureChange(2);
}

CConnectorIn* CInstMultiplexer::Source(int stamp, int out) {
  UpdateSelection(stamp);
  return out == m_selected ? GetInput(1) : nullptr;
}

void CInstMultiplexer::GrowOutputs() {
  // The adopted type is handed over for the pins being added; the callback makes a new output for
  // a given row index.
  GrowFromStack(m_outputs, m_parked, m_adoptedType, [this](int index) { return NewRowOutput(this, index); });
}

void CInstMultiplexer::ParkSurplusOutputs() {
  // The 1 matches the single remaining output that ReturnToTemplateWhenIdle tests for.
  ParkOntoStack(m_outputs, m_parked, 1);
  m_outputs.back()->SetType(CT_TEMPLATE);
}

void CInstMultiplexer::ApplyType() {
  // Puts the output pins 2 units inside the right edge of the body: a width of 8 gives 6.
  const int16_t x = (int16_t)((m_typeDef ? m_typeDef->body.w : 8.0f) - 2);
  for (CConnectorOut* out : m_outputs) {
    // The spare is typed here too, so callers that keep a concrete type must set the last output
    // back to CT_TEMPLATE afterwards.
    out->SetType(m_adoptedType);
    out->m_xOffset = x;
  }
  GetInput(1)->SetType(m_adoptedType);
}

void CInstMultiplexer::ReturnToTemplateWhenIdle() {
  // Runs after parking, since surplus outputs would keep the count above 1. A link on the index
  // input does not count, as it says nothing about the value type.
  if (GetOutputCount() == 1 && GetInput(1)->GetLinkCount() == 0 && GetOutput(0)->GetLinkCount() == 0) {
    m_adoptedType = CT_TEMPLATE;
    ApplyType();
  }
}

void CInstMultiplexer::InputLinkChanged(int) {
  const int source = GetInput(1)->GetLinkedSourceType();
  // The first typed link decides. Once a type is adopted, later sources do not change it until the
  // component is idle again.
  if (m_adoptedType == CT_TEMPLATE && source != CT_NONE && source != CT_TEMPLATE) {
    m_adoptedType = source;
    ApplyType();
  }
  // Follows the adoption above because GrowOutputs passes m_adoptedType on to the pins it adds.
  GrowOutputs();
  ParkSurplusOutputs();
  ReturnToTemplateWhenIdle();
  // Comes after the outputs were grown or parked, since the clamp depends on their count.
  UpdateSelection(NextStamp());
  m_outputs.back()->SetType(CT_TEMPLATE);
}

void CInstMultiplexer::OutputLinkChanged(int k) {
  GrowOutputs();
  // The consumer behind output k is asked for its type; an index outside the row counts as
  // undecided.
  const int wanted = k >= 0 && k < GetOutputCount() ? GetOutput(k)->L2R_GetInputType(NextStamp()) : CT_TEMPLATE;
  if (m_adoptedType == CT_TEMPLATE && wanted != CT_NONE && wanted != CT_TEMPLATE) m_adoptedType = wanted;
  // Applied even when nothing was adopted, so outputs that GrowOutputs has just added get the
  // current type as well. ParkSurplusOutputs then frees the spare again.
  ApplyType();
  ParkSurplusOutputs();
  ReturnToTemplateWhenIdle();
  UpdateSelection(NextStamp());
}

// ---- pulls through an output ----
// Selected: only the selected output answers, with the caller's stamp reading the
// index. SelectedNew: the same, the index read with a stamp of its own. Always: the
// value input answers whatever the selection (preparing every bus member).

#define QM_SELECTED(result, slot, parameters, operation, arguments) \
  result CInstMultiplexer::slot parameters {                        \
    CConnectorIn* pin = Source(stamp, out);                         \
    if (!pin) return Empty<result>();                                    \
    return pin->operation arguments;                                \
  }
// Has no empty answer to return, so it suits void slots only.
#define QM_SELECTED_NEW(result, slot, parameters, operation, arguments) \
  result CInstMultiplexer::slot parameters {                            \
    if (CConnectorIn* pin = Source(NextStamp(), out)) pin->operation arguments; \
  }
#define QM_ALWAYS(result, slot, parameters, operation, arguments) \
  result CInstMultiplexer::slot parameters { return GetInput(1)->operation arguments; }
// Expands to nothing: these slots have handwritten bodies further down.
#define QM_OWN(result, slot, parameters, operation, arguments)

// One row for each slot in pull_slots.def, naming the macro that defines it. A slot without a row
// leaves an undefined name after pasting and does not compile.
#define QM_MUX_R2L_AllocateOffsets QM_OWN
#define QM_MUX_R2L_BusAllocateOffsets QM_ALWAYS
#define QM_MUX_R2L_Compile QM_OWN
#define QM_MUX_R2L_BusCompile QM_ALWAYS
#define QM_MUX_R2L_InitSound QM_OWN
#define QM_MUX_R2L_BusInitData QM_ALWAYS
#define QM_MUX_R2L_BusInitSound QM_ALWAYS
#define QM_MUX_R2L_GetOffset QM_OWN
#define QM_MUX_R2L_BusGetOffset QM_ALWAYS
#define QM_MUX_R2L_AttachView QM_SELECTED
// Detaching ignores the selection, so a view attached while its output was selected can still be
// detached after the index has moved on.
#define QM_MUX_R2L_DetachView QM_ALWAYS
#define QM_MUX_R2L_GetBoolean QM_SELECTED
#define QM_MUX_R2L_GetInt QM_SELECTED
#define QM_MUX_R2L_GetFloat QM_SELECTED
#define QM_MUX_R2L_GetString QM_SELECTED
#define QM_MUX_R2L_GetArea QM_SELECTED
#define QM_MUX_R2L_GetStringFormat QM_SELECTED
#define QM_MUX_R2L_GetPoint QM_SELECTED
#define QM_MUX_R2L_GetPointArray QM_SELECTED
#define QM_MUX_R2L_GetColor QM_SELECTED
#define QM_MUX_R2L_GetPaintTool QM_SELECTED
#define QM_MUX_R2L_GetFont QM_SELECTED
#define QM_MUX_R2L_GetBitmap QM_SELECTED
#define QM_MUX_R2L_GetMem QM_SELECTED
#define QM_MUX_R2L_GetIntArray QM_SELECTED
#define QM_MUX_R2L_GetFloatArray QM_SELECTED
#define QM_MUX_R2L_GetStringArray QM_SELECTED
#define QM_MUX_R2L_GetBitmapArray QM_SELECTED
#define QM_MUX_R2L_GetMemArray QM_SELECTED
#define QM_MUX_R2L_BusGetFloat QM_SELECTED
#define QM_MUX_R2L_BusGetInt QM_SELECTED
#define QM_MUX_R2L_BusGetString QM_SELECTED
#define QM_MUX_R2L_BusGetPoint QM_SELECTED
#define QM_MUX_R2L_BusGetArea QM_SELECTED
#define QM_MUX_R2L_BusGetColor QM_SELECTED
#define QM_MUX_R2L_BusGetPaintTool QM_SELECTED
#define QM_MUX_R2L_BusGetIntArray QM_SELECTED
#define QM_MUX_R2L_BusGetFloatArray QM_SELECTED
#define QM_MUX_R2L_BusGetStringArray QM_SELECTED
#define QM_MUX_R2L_BusGetPointArray QM_SELECTED
#define QM_MUX_R2L_Redraw QM_SELECTED
#define QM_MUX_R2L_RedrawArea QM_SELECTED
#define QM_MUX_R2L_PresetFloatAutomation QM_SELECTED_NEW
#define QM_MUX_R2L_PresetFloatAutomationRecording QM_SELECTED_NEW
#define QM_MUX_R2L_GetWndArea QM_SELECTED
#define QM_MUX_R2L_GetViewArea QM_SELECTED
#define QM_MUX_R2L_BusSetInOutType QM_SELECTED
#define QM_MUX_R2L_GetColorMatrix QM_SELECTED
#define QM_MUX_R2L_BusGetColorMatrix QM_SELECTED
#define QM_MUX_R2L_BusGetNames QM_ALWAYS
#define QM_MUX_R2L_Request QM_OWN

// Pastes the slot name onto the prefix, so R2L_GetInt finds QM_MUX_R2L_GetInt and becomes a
// QM_SELECTED body.
#define PULL_SLOT(result, slot, parameters, operation, arguments) \
  QM_MUX_##slot(result, slot, parameters, operation, arguments)
#include "engine/data/pull_slots.def"
#undef QM_SELECTED
#undef QM_SELECTED_NEW
#undef QM_ALWAYS
#undef QM_OWN

void CInstMultiplexer::R2L_SetInOutType(int stamp, int type, int) {
  if (stamp == m_lastStamp) return;
  m_lastStamp = stamp;
  // Stops before the spare: with 4 outputs, 0 to 2 are retyped and 3 stays open.
  for (int i = 0; i + 1 < GetOutputCount(); ++i) GetOutput(i)->SetType(type);
  GetInput(1)->SetType(type);
  GetInput(1)->R2L_SetInOutType(stamp, type);
  m_adoptedType = type;
}

// ---- requests ----

void CInstMultiplexer::R2L_Request(int stamp, int kind, CRequestList& list, int k) {
  // All four request methods share m_requestStamp, so a request passes through once, whichever
  // side it enters. It is recorded before forwarding, because a spreading request can come back
  // here.
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  UpdateSelection(stamp);
  GetInput(1)->R2L_Request(stamp, kind, list);
  // Only kind 0 spreads sideways to the other outputs; output k is left out because the request
  // came from there.
  if (kind != 0) return;
  for (int i = 0; i < GetOutputCount(); ++i)
    if (i != k) GetOutput(i)->L2R_Request(stamp, 0, list);
}

void CInstMultiplexer::R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int k) {
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  UpdateSelection(stamp);
  GetInput(1)->BusRequest(name, stamp, kind, list);
  if (kind != 0) return;
  for (int i = 0; i < GetOutputCount(); ++i)
    if (i != k) GetOutput(i)->L2R_BusRequest(name, stamp, 0, list);
}

void CInstMultiplexer::L2R_Request(int stamp, int kind, CRequestList& list, int) {
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  UpdateSelection(stamp);
  // The selected output gets the original kind; the rest are reached only by kind 0.
  SelectedOutput()->L2R_Request(stamp, kind, list);
  if (kind != 0) return;
  for (int i = 0; i < GetOutputCount(); ++i)
    if (i != m_selected) GetOutput(i)->L2R_Request(stamp, 0, list);
}

void CInstMultiplexer::L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int) {
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  UpdateSelection(stamp);
  SelectedOutput()->L2R_BusRequest(name, stamp, kind, list);
  if (kind != 0) return;
  for (int i = 0; i < GetOutputCount(); ++i)
    if (i != m_selected) GetOutput(i)->L2R_BusRequest(name, stamp, 0, list);
}

// ---- what arrives at the inputs ----

CMousePositionInfo* CInstMultiplexer::L2R_GetMousePositionInfo(int stamp, const CPointF& point, int) {
  UpdateSelection(stamp);
  return SelectedOutput()->L2R_GetMousePositionInfo(stamp, point);
}

void CInstMultiplexer::L2R_BusTriggerId(const CString& name, int stamp, int) {
  UpdateSelection(stamp);
  SelectedOutput()->L2R_BusTriggerId(name, stamp);
}

void CInstMultiplexer::L2R_Midi(int stamp, const CMidiMessage& message, int) {
  UpdateSelection(stamp);
  SelectedOutput()->L2R_Midi(stamp, message);
}

void CInstMultiplexer::L2R_GetGuiItems(int stamp, CGuiItemList& items, int) {
  UpdateSelection(stamp);
  SelectedOutput()->L2R_GetGuiItems(stamp, items);
}

void CInstMultiplexer::L2R_Mouse(int stamp, CGuiMouseEvent& event, int) {
  UpdateSelection(stamp);
  SelectedOutput()->L2R_Mouse(stamp, event);
}

void CInstMultiplexer::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                                DWORD flags, int) {
  UpdateSelection(stamp);
  SelectedOutput()->L2R_Draw(stamp, g, origin, scale, update, flags);
}

void CInstMultiplexer::L2R_ViewAreaChanged(int stamp, int) {
  UpdateSelection(stamp);
  SelectedOutput()->L2R_ViewAreaChanged(stamp);
}

void CInstMultiplexer::L2R_ReLink(int stamp, int) {
  if (stamp == m_relinkStamp) return;
  m_relinkStamp = stamp;
  UpdateSelection(stamp);
  SelectedOutput()->L2R_ReLink(stamp);
}

void CInstMultiplexer::T_Event(CTimedEventBase* event, int in) {
  // Events on the index input are dropped. The event brings no stamp, so the index is read under a
  // new one.
  if (in != 1) return;
  UpdateSelection(NextStamp());
  SelectedOutput()->T_Event(event);
}

void CInstMultiplexer::L2R_TriggerId(int stamp, int k) {
  // Has to be read before UpdateSelection overwrites it, as the comparison below depends on it.
  const int previous = m_selected;
  UpdateSelection(stamp);
  if (k != 0) {
    SelectedOutput()->L2R_TriggerId(stamp);
    return;
  }
  // An index trigger that leaves the selection where it was is not passed on.
  if (previous == m_selected) return;
  SelectedOutput()->L2R_TriggerId(stamp);
  // UpdateSelection has already announced the new offsets; here every output's consumers rebind,
  // so the old one moves to the zero variable and the new one to the source.
  if (IsStream() && OffsetsAllocated() && !IsEngineLoading(this))
    for (CConnectorOut* out : m_outputs) ReLinkLocked(out, stamp);
}

bool CInstMultiplexer::L2R_StreamIsActive(int value, int) {
  return AnswerOncePerValue(value, m_activeArgument, m_activeAnswer, [&] {
    // The filter accepts every output, so a stream read through an unselected output counts as
    // active too.
    return AnyStreamActive(m_outputs, value, [](CConnectorOut*) { return true; });
  });
}

// ---- stream steps ----

void CInstMultiplexer::R2L_AllocateOffsets(int pass, int& cursor, int) {
  // Several outputs can lead here in one pass; without the guard m_zero would be given a second
  // place and the first would be wasted.
  if (!IsStream() || pass == m_allocationPass) return;
  m_allocationPass = pass;
  GetInput(1)->AllocateOffsets(pass, cursor);
  // The source takes its space first. If it leaves the cursor at 64 and m_zero needs 8, m_zero
  // sits at 64 and the cursor moves to 72.
  m_zero.SetOffset(cursor);
  cursor += m_zero.GetDataSize();
}

void CInstMultiplexer::R2L_Compile(int section, int stage, BYTE* buffer, int& position, int) {
  // The range test stands before the array access, as m_compilePass has entries 0 to 3 only. Each
  // stage has its own guard, so a section compiles the source once per stage.
  if (!IsStream() || stage < 0 || stage > 3 || m_compilePass[stage] == section) return;
  m_compilePass[stage] = section;
  GetInput(1)->Compile(section, stage, buffer, position);
}

int CInstMultiplexer::R2L_GetOffset(int key, int out) {
  if (!IsStream()) return 0;
  UpdateSelection(NextStamp());
  // An unselected output points at m_zero, so its consumers read zero without any code being
  // generated for them.
  return out == m_selected ? GetInput(1)->R2L_GetOffset(key) : m_zero.GetOffset();
}

void CInstMultiplexer::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  if (!IsStream()) return;
  // Set before the stamp test, so a repeated call still records the process.
  m_initialisedProcess = process;
  if (stamp == m_initDataStamp) return;
  m_initDataStamp = stamp;
  GetInput(1)->R2L_InitData(stamp, process);
  // A null process is still passed upstream, but there is no data block to write the zero into.
  if (process) m_zero.WriteInitialValues(stamp, process->GetDataBlockPlace());
}

void CInstMultiplexer::R2L_InitSound(int stamp, CInitVariableList* context, int out) {
  if (!IsStream() || !context) return;
  // Added for every output that asks, since the unselected ones read this variable.
  context->Add(&m_zero);
  UpdateSelection(NextStamp());
  if (out == m_selected) {
    GetInput(1)->R2L_InitSound(stamp, context);
    return;
  }
  if (context->m_firstPass) return;
  // The source is also initialised through an unselected output, but with envelope collecting off
  // for that call. The caller's flag is put back so the rest of its walk is unaffected.
  const bool collecting = context->m_collectingEnvelopes;
  context->m_collectingEnvelopes = false;
  GetInput(1)->R2L_InitSound(stamp, context);
  context->m_collectingEnvelopes = collecting;
}
