/*
 * Sums stream inputs into stream outputs by routes read as text from input 0, and writes the SSE
 * code for those sums. Link changes grow or park pins and settle one shared type, then the routes
 * are parsed again, because the pin counts decide which pairs are valid. For sound,
 * R2L_AllocateOffsets must give each output its 16-byte area before R2L_Compile emits code that
 * addresses it. Route numbers count value inputs from 0, so value v sits on pin v + 1. Stamps and
 * pass numbers stop repeated work when several links lead to the same matrix.
 */
#include "components/green/routing/CInstModMatrix.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "base/TextHelpers.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/ConnectorTypes.h"
#include "components/green/routing/detail/RouterDrawing.h"
#include "components/green/routing/detail/RouterPins.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CSynth.h"
#include "platform/log.h"

using namespace qm::green::detail;

namespace {

enum : BYTE { kMovapsLoad = 0x28, kAddps = 0x58, kMovapsStore = 0x29 };

// A routes item as the C library's atoi reads it in the C locale: leading white
// space, a sign, digits up to the first other character; saturating, 0 when no
// number starts the item.
int ParseRouteItem(const CString& item) {
  const char* p = item.GetString();
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // The value is capped one above INT_MAX so that INT_MIN can still be reached: "-2147483648"
  // gives exactly INT_MIN, while "2147483648" is cut to INT_MAX. The cap also keeps the next
  // multiplication by ten well inside long long, however many digits follow.
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > (long long)INT_MAX + 1) value = (long long)INT_MAX + 1;
  }
  if (negative) return (int)std::max(-value, (long long)INT_MIN);
  return (int)std::min(value, (long long)INT_MAX);
}

}  // namespace

CInst* CInstModMatrix::Create(int typeId, CInstCustom* parent, const float* position) {
  // An allocation failure yields null instead of an exception, so the caller has to expect a null
  // result.
  return new (std::nothrow) CInstModMatrix(typeId, parent, position);
}

CInstModMatrix::CInstModMatrix(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

// A parked pin has left m_inputs or m_outputs, so it is deleted here from the parking queue that
// holds it.
CInstModMatrix::~CInstModMatrix() {
  for (CConnectorIn* pin : m_parkedInputs) delete pin;
  for (CConnectorOut* pin : m_parkedOutputs) delete pin;
}

bool CInstModMatrix::IsStream() const { return IsStreamType(m_outputType); }

// ---- stored data ----

void CInstModMatrix::LoadData(CArchive& ar, int) {
  int type = ReadStoredType(ar);
  const int inputs = ReadPinCount(ar);
  const int outputs = ReadPinCount(ar);
  CString routes;
  ReadArchiveString(ar, routes);
  // The matrix adds single-precision lanes only, so a stored double type is replaced by the
  // template type. m_loadedType keeps the result for InputLinkChanged to fall back on.
  if (IsDoubleStreamType(type)) type = CT_TEMPLATE;
  m_outputType = m_inputType = m_loadedType = type;
  for (int i = 0; i < inputs; ++i) m_inputs.push_back(NewRowInput(this, GetInputCount()));
  for (int i = 0; i < outputs; ++i) {
    CConnectorOut* pin = NewRowOutput(this, GetOutputCount());
    pin->SetType(type);
    m_outputs.push_back(pin);
  }
  ApplyTypes();
  // ApplyTypes has just typed the last pins like the rest, so the spares are turned back into
  // templates after it.
  m_inputs.back()->SetType(CT_TEMPLATE);
  m_outputs.back()->SetType(CT_TEMPLATE);
  m_routesText = routes;
  // Parsing has to follow the creation of the pins, since pairs beyond the present pin counts are
  // dropped.
  ParseRoutes(routes);
}

// Writes the fields in the order in which LoadData reads them. The routes go out as text, so pairs
// that ParseRoutes skipped as out of range are kept in the record.
void CInstModMatrix::SaveData(CArchive& ar) {
  ar << m_inputType << (int)(GetInputCount() - 2) << (int)(GetOutputCount() - 2);
  WriteArchiveString(ar, m_routesText);
}

CRectF CInstModMatrix::GetRect(float zoom) { return RouterRect(this, zoom); }

void CInstModMatrix::DrawBody(GpGraphics* g, const CPointF& p, float z, const CRectF*, int) {
  if (m_routesNeedParsing) RefreshRoutes(NextStamp());
  const float w = m_typeDef ? m_typeDef->body.w : 6.0f;
  const ARGB colour = GetOutput(0)->GetLinkColor(0);
  for (size_t v = 0; v < m_byInput.size(); ++v)
    for (int j : m_byInput[v]) {
      // Value input v is drawn one row of 2 units below the text input, hence 5 against 3: route
      // (1,0) runs from y + 7 to y + 3.
      const CPointF line[2] = {{p.x, p.y + 5 + 2.0f * v}, {p.x + w - 2, p.y + 3 + 2.0f * j}};
      DrawRouteLines(g, colour, 0.4f * z, line, 2, z);
    }
}

// ---- routes ----

void CInstModMatrix::ClearRoutes() {
  // Both tables are sized to the real pins without the spares; max guards against a negative count
  // while pins are few.
  m_byInput.assign((size_t)std::max(RealValueInputs(), 0), {});
  m_byOutput.assign((size_t)std::max(RealOutputs(), 0), {});
  m_routesNeedParsing = true;
}

// Fills both tables from the text: "0,0,1,0" gives m_byOutput[0] = {0, 1} and puts output 0 in the
// lists of inputs 0 and 1. A last item without a partner is ignored. A repeated pair is kept, so
// "0,0,0,0" adds input 0 to output 0 twice.
void CInstModMatrix::ParseRoutes(const CString& text) {
  ClearRoutes();
  std::vector<CString> items;
  SplitString(text, items, ",", true, true);
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    const int v = ParseRouteItem(items[i]);
    const int j = ParseRouteItem(items[i + 1]);
    if (v < 0 || v >= RealValueInputs() || j < 0 || j >= RealOutputs()) continue;
    m_byInput[(size_t)v].push_back(j);
    m_byOutput[(size_t)j].push_back(v);
  }
  m_routesNeedParsing = false;
}

void CInstModMatrix::RefreshRoutes(int stamp) {
  const CString text = GetInput(0)->R2L_GetString(stamp);
  // Parsing happens even when the text is unchanged, because the pin counts may differ since the
  // last time and a pair skipped before may now fit.
  ParseRoutes(text);
  if (text == m_routesText) return;
  m_routesText = text;
  RedrawIfShown(this);
}

void CInstModMatrix::L2R_TriggerId(int stamp, int k) {
  if (k != 0) return;
  // RefreshRoutes overwrites m_routesText, so the old text must be copied first to detect a
  // change.
  const CString previous = m_routesText;
  RefreshRoutes(stamp);
  if (m_routesText == previous) return;
  // Consumers are told to take new offsets and relink only once offsets exist and loading is over.
  if (m_engine && !m_engine->IsLoading() && m_offsetsAllocated && IsStream())
    for (CConnectorOut* out : m_outputs) {
      out->L2R_OffsetChange(stamp, this);
      ReLinkLocked(out, stamp);
    }
  RedrawIfShown(this);
}

void CInstModMatrix::L2R_ReLink(int stamp, int) {
  if (stamp == m_relinkStamp) return;
  m_relinkStamp = stamp;
  for (int j = 0; j < RealOutputs() && j < (int)m_byOutput.size(); ++j) {
    // An output without routes does not depend on the inputs, so a relink from upstream stops here
    // for it.
    if (m_byOutput[(size_t)j].empty()) continue;
    GetOutput(j)->L2R_OffsetChange(stamp, this);
    GetOutput(j)->L2R_ReLink(stamp);
  }
}

// ---- requests and types ----

void CInstModMatrix::L2R_Request(int stamp, int kind, CRequestList& list, int k) {
  // L2R_Request and R2L_Request share this stamp, so a request that comes back from either side
  // ends here. Input 0 is left out in both, as it carries the text and no stream.
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  for (CConnectorOut* out : m_outputs) out->L2R_Request(stamp, kind, list);
  for (int i = 1; i < GetInputCount(); ++i)
    if (i != k) GetInput(i)->R2L_Request(stamp, kind, list);
}

void CInstModMatrix::R2L_Request(int stamp, int kind, CRequestList& list, int k) {
  if (stamp == m_requestStamp) return;
  m_requestStamp = stamp;
  for (int i = 1; i < GetInputCount(); ++i) GetInput(i)->R2L_Request(stamp, kind, list);
  for (int j = 0; j < GetOutputCount(); ++j)
    if (j != k) GetOutput(j)->L2R_Request(stamp, kind, list);
}

bool CInstModMatrix::L2R_StreamIsActive(int value, int) {
  return AnswerOncePerValue(value, m_activeArgument, m_activeAnswer, [&] {
    return AnyStreamActive(m_outputs, value, [](CConnectorOut*) { return true; });
  });
}

void CInstModMatrix::R2L_SetInOutType(int stamp, int type, int) {
  if (stamp == m_lastStamp) return;
  m_lastStamp = stamp;
  // Output 0 stands for the whole matrix in the family test, since the real pins share one type.
  if (IsSameStreamFamily(GetOutput(0)->GetType(), type)) SetStreamType(stamp, type);
}

// Types the real pins and passes the type on upstream; the spares at the end of each row stay
// untouched.
void CInstModMatrix::SetStreamType(int stamp, int type) {
  for (int v = 0; v < RealValueInputs(); ++v) {
    GetInput(v + 1)->SetType(type);
    GetInput(v + 1)->R2L_SetInOutType(stamp, type);
  }
  for (int j = 0; j < RealOutputs(); ++j) GetOutput(j)->SetType(type);
  m_inputType = m_outputType = type;
}

// ---- pins ----

void CInstModMatrix::Adopt(int type) {
  if (type == CT_NONE || type == CT_TEMPLATE || IsDoubleStreamType(type)) return;
  m_outputType = m_inputType = type;
}

void CInstModMatrix::ApplyTypes() {
  // A concrete type that is not a stream falls back to CT_STREAM, while none and template pass
  // through. The loops below also type the spares, so callers reset those afterwards.
  if (!IsStream() && m_outputType != CT_NONE && m_outputType != CT_TEMPLATE) m_outputType = m_inputType = CT_STREAM;
  for (int i = 1; i < GetInputCount(); ++i) GetInput(i)->SetType(m_inputType);
  const int16_t x = (int16_t)((m_typeDef ? m_typeDef->body.w : 8.0f) - 2);
  for (CConnectorOut* out : m_outputs) {
    out->SetType(m_outputType);
    out->m_xOffset = x;
  }
}

namespace {

// Restores parked pins (front first) up to the last one that is linked, then one
// more as the spare when the last pin is linked; without parked pins a linked last
// pin gets a new spare.
template <class Pin, class Make>
void GrowRow(std::vector<Pin*>& pins, std::deque<Pin*>& parked, int type, Make make) {
  auto restore = [&](int pinType) {
    Pin* pin = parked.front();
    parked.pop_front();
    SetPinPlace(pin, (int)pins.size(), pinType);
    pins.push_back(pin);
  };
  auto lastLinked = [&] { return pins.back()->GetLinkCount() > 0; };
  size_t upTo = 0;
  // The search runs from the back to find the last linked parked pin; those before it return too,
  // so each regains its former index. With parked pins free, linked, free, upTo is 2, and the
  // third then returns as the spare.
  for (size_t i = parked.size(); i-- > 0;)
    if (parked[i]->GetLinkCount() > 0) {
      upTo = i + 1;
      break;
    }
  for (size_t i = 0; i < upTo; ++i) restore(type);
  // A row at the limit gets no spare, so its last pin can be a linked one.
  if (!lastLinked() || (int)pins.size() >= kGrowingPinLimit) return;
  pins.back()->SetType(type);
  if (!parked.empty())
    restore(CT_TEMPLATE);
  else
    pins.push_back(make((int)pins.size()));
}

template <class Pin>
void ParkRow(std::vector<Pin*>& pins, std::deque<Pin*>& parked, size_t keep) {
  // Two free pins at the end are needed before one is parked, which leaves a single spare: text,
  // linked, free, free loses only its last pin. Free pins between linked ones stay, so indexes and
  // routes hold. push_front keeps the queue in index order. keep must be at least 1 for the size()
  // - 2 access.
  while (pins.size() > keep && pins.back()->GetLinkCount() == 0 && pins[pins.size() - 2]->GetLinkCount() == 0) {
    parked.push_front(pins.back());
    pins.pop_back();
  }
  pins.back()->SetType(CT_TEMPLATE);
}

}  // namespace

void CInstModMatrix::GrowPins() {
  GrowRow(m_inputs, m_parkedInputs, m_inputType, [this](int i) { return NewRowInput(this, i); });
  GrowRow(m_outputs, m_parkedOutputs, m_inputType, [this](int i) { return NewRowOutput(this, i); });
}

void CInstModMatrix::ParkSurplusPins() {
  ParkRow(m_inputs, m_parkedInputs, 2);
  ParkRow(m_outputs, m_parkedOutputs, 1);
}

// Relies on ParkSurplusPins having run, which shrinks an unlinked matrix to the text input, one
// value input and one output. Only then is the type given up, so that the next link can choose it.
void CInstModMatrix::ReturnToTemplateWhenIdle() {
  if (GetInputCount() == 2 && GetOutputCount() == 1 && GetInput(1)->GetLinkCount() == 0 &&
      GetOutput(0)->GetLinkCount() == 0) {
    m_outputType = m_inputType = CT_TEMPLATE;
    ApplyTypes();
  }
}

void CInstModMatrix::InputLinkChanged(int k) {
  GrowPins();
  if (k == 0 && GetInput(0)->GetLinkCount() == 0) ClearRoutes();
  int type = CT_TEMPLATE;
  if (k >= 0 && k < GetInputCount())
    type = GetInput(k)->GetLinkCount() > 0 ? GetInput(k)->GetLinkedSourceType() : CT_NONE;
  if (m_outputType == CT_TEMPLATE || type == CT_TEMPLATE) {
    // A source that is still a template gives no type, so a matrix with at least one real value
    // input takes its loaded type again.
    if (type == CT_TEMPLATE && GetInputCount() >= 3)
      m_outputType = m_inputType = m_loadedType;
    else
      Adopt(type);
  }
  ApplyTypes();
  ParkSurplusPins();
  ReturnToTemplateWhenIdle();
  // The row lengths may have changed, so the route tables are rebuilt last, against the final pin
  // counts.
  RefreshRoutes(NextStamp());
}

void CInstModMatrix::OutputLinkChanged(int k) {
  GrowPins();
  const int wanted = k >= 0 && k < GetOutputCount() ? GetOutput(k)->L2R_GetInputType(NextStamp()) : CT_TEMPLATE;
  if (m_inputType == CT_TEMPLATE && wanted != CT_NONE && wanted != CT_TEMPLATE && !IsDoubleStreamType(wanted))
    m_inputType = wanted;
  ApplyTypes();
  ParkSurplusPins();
  ReturnToTemplateWhenIdle();
  RefreshRoutes(NextStamp());
}

// ---- stream steps ----

void CInstModMatrix::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (!IsStream() || pass == m_allocationPass) return;
  m_allocationPass = pass;
  m_outputAreas.clear();
  // Output areas come before those of the inputs upstream, 16 bytes each and with the spare
  // included: a cursor of 4160 and two outputs give 4160 and 4176, and the inputs start at 4192.
  for (int j = 0; j < GetOutputCount(); ++j) {
    m_outputAreas.push_back(cursor);
    cursor += 16;
  }
  for (int i = 1; i < GetInputCount(); ++i) GetInput(i)->AllocateOffsets(pass, cursor);
  m_offsetsAllocated = true;
}

int CInstModMatrix::R2L_GetOffset(int, int out) {
  if (!IsStream() || out < 0 || out >= (int)m_outputAreas.size()) return 0;
  return m_outputAreas[(size_t)out];
}

// ModRM 0x85 has a register field of zero, so each instruction works on xmm0, which carries the
// running sum. With a null buffer only the position advances, by the same 7 bytes, so a run can
// measure the code size first.
void CInstModMatrix::Emit(BYTE opcode, int offset, BYTE* buffer, int& position) {
  if (buffer) {
    const BYTE head[3] = {0x0F, opcode, 0x85};
    std::memcpy(buffer + position, head, 3);
    std::memcpy(buffer + position + 3, &offset, 4);
  }
  position += 7;
}

void CInstModMatrix::R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int) {
  // Each of the four stages has its own pass mark, because the stages of one pass are compiled by
  // separate calls.
  if (!IsStream() || stage < 0 || stage > 3 || m_compilePass[stage] == pass) return;
  m_compilePass[stage] = pass;
  // The routed inputs emit their code first, so their values are in place when the sums read them.
  // An input without routes is not compiled from here.
  for (int v = 0; v < RealValueInputs() && v < (int)m_byInput.size(); ++v)
    if (!m_byInput[(size_t)v].empty()) GetInput(v + 1)->Compile(pass, stage, buffer, position);
  auto area = [&](int j) { return j < (int)m_outputAreas.size() ? m_outputAreas[(size_t)j] : 0; };
  // MOVAPS faults on an unaligned address: such an offset is refused, not emitted.
  auto aligned = [&](int offset) {
    if (offset % 16 == 0) return true;
    DebugPrintf("Modulation matrix: data offset %d is not 16-byte aligned; its route is left out\n", offset);
    return false;
  };
  for (int j = 0; j < RealOutputs() && j < (int)m_byOutput.size(); ++j) {
    const std::vector<int>& routes = m_byOutput[(size_t)j];
    if (routes.empty()) continue;
    std::vector<int> offsets;
    for (int v : routes) offsets.push_back(GetInput(v + 1)->R2L_GetOffset(pass));
    if (!aligned(offsets[0]) || !aligned(area(j))) continue;
    // An output fed by two inputs takes load, add and store, 21 bytes in all.
    Emit(kMovapsLoad, offsets[0], buffer, position);
    for (size_t r = 1; r < offsets.size(); ++r) Emit(kAddps, offsets[r], buffer, position);
    Emit(kMovapsStore, area(j), buffer, position);
  }
  // Unrouted outputs are cleared in stage 1 alone. The zero vector is loaded once, before the
  // first store, and stays in xmm0 because only stores follow.
  if (stage != 1) return;
  bool loaded = false;
  for (int j = 0; j < RealOutputs(); ++j) {
    if (j < (int)m_byOutput.size() && !m_byOutput[(size_t)j].empty()) continue;
    if (!aligned(area(j))) continue;
    if (!loaded) Emit(kMovapsLoad, kZeroVectorOffset, buffer, position);
    loaded = true;
    Emit(kMovapsStore, area(j), buffer, position);
  }
}

void CInstModMatrix::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  if (!IsStream()) return;
  // The process is noted on every call, but the inputs are initialised once per stamp, whether
  // routed or not.
  m_initialisedProcess = process;
  if (stamp == m_initDataStamp) return;
  m_initDataStamp = stamp;
  for (int v = 0; v < RealValueInputs(); ++v) GetInput(v + 1)->R2L_InitData(stamp, process);
}

void CInstModMatrix::R2L_InitSound(int stamp, CInitVariableList* context, int k) {
  if (!IsStream() || !context) return;
  // Works for the one output k that asks, without a stamp check of its own, so an input is treated
  // as routed for one output and unrouted for another.
  const std::vector<int>* routes = k >= 0 && k < (int)m_byOutput.size() ? &m_byOutput[(size_t)k] : nullptr;
  for (int v = 0; v < RealValueInputs(); ++v) {
    const bool routed = routes && std::find(routes->begin(), routes->end(), v) != routes->end();
    if (routed) {
      GetInput(v + 1)->R2L_InitSound(stamp, context);
      continue;
    }
    // Inputs not routed to k are skipped in the first pass. Later they are initialised with
    // envelope collection off, so their envelopes are not collected on behalf of k; the flag is
    // put back at once for the next routed input.
    if (context->m_firstPass) continue;
    const bool collecting = context->m_collectingEnvelopes;
    context->m_collectingEnvelopes = false;
    GetInput(v + 1)->R2L_InitSound(stamp, context);
    context->m_collectingEnvelopes = collecting;
  }
}
