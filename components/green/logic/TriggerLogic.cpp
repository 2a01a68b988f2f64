/*
 * Implements small components that react to triggers or convert pulled values. A trigger enters
 * through L2R_TriggerId and leaves through Fire on output 0; consumers can then pull through the
 * R2L getters, which ask the component's own inputs or return state kept from the last trigger.
 * The trigger index, the interval and the boolean edge store their new state before firing, so
 * code reached by the wave meets the new state. The negations and the choice by cases keep no
 * state: they work out the answer at each pull and pass every trigger on.
 */
#include "components/green/logic/TriggerLogic.h"

#include <algorithm>
#include <new>

#include "catalogue/CInstTypeDef.h"
#include "catalogue/TextMeasure.h"
#include "engine/detail/TextNumbers.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/clock.h"

namespace {

void Fire(CInst* inst, int out, int stamp) {
  if (CConnectorOut* pin = inst->GetOutput(out)) pin->L2R_TriggerId(stamp);
}

bool HasLinks(const CConnectorIn* pin) { return pin && pin->GetLinkCount() > 0; }

int64_t PerformanceCount() {
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return count.QuadPart;
}

// The widest an index label may be, in grid units.
constexpr float kLabelWidth = 4.0f;

// Tries ever shorter prefixes, so the longest one that fits with its dots wins: "12345" is tried
// as "1234...", then "123...". The bare dots are returned unmeasured when no prefix fits.
CString FitLabel(const CString& text) {
  const CMeasuringContext measure;
  if (measure.TextWidth(text, TextRole::PinLabel) <= kLabelWidth) return text;
  for (int i = text.GetLength() - 1; i > 0; --i) {
    CString cut = text.Left(i) + "...";
    if (measure.TextWidth(cut, TextRole::PinLabel) <= kLabelWidth) return cut;
  }
  return CString("...");
}

}  // namespace

// ---- CInstTriggerToIndex ----

CInstTriggerToIndex::CInstTriggerToIndex(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {}

// Connectors moved to m_spareInputs are no longer in m_inputs, so they have to be released from
// here.
CInstTriggerToIndex::~CInstTriggerToIndex() {
  for (CConnectorIn* pin : m_spareInputs) delete pin;
}

CInst* CInstTriggerToIndex::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTriggerToIndex(typeId, parent, position);
}

// Takes back the connector removed last before making a new one, and gives it the index at the end
// of the list. The labels are dropped because their number follows the input count.
void CInstTriggerToIndex::AppendInput() {
  const int index = GetInputCount();
  CConnectorIn* pin;
  if (!m_spareInputs.empty()) {
    pin = m_spareInputs.back();
    m_spareInputs.pop_back();
    pin->SetIndex(index);
  } else {
    // Pins stand two rows apart from row 3 on: index 0 in row 3, index 1 in row 5.
    pin = new CConnectorIn(this, index, 0, 2 * index + 3);
  }
  pin->SetType(CT_TRIGGER);
  m_inputs.push_back(pin);
  m_labels.clear();
}

void CInstTriggerToIndex::EnsureSpareInput(bool force) {
  // A spare that got a link (an undo can restore one) goes back to the list, with
  // every spare after it.
  auto linked = std::find_if(m_spareInputs.begin(), m_spareInputs.end(), HasLinks);
  if (linked != m_spareInputs.end()) {
    std::vector<CConnectorIn*> back(linked, m_spareInputs.end());
    m_spareInputs.erase(linked, m_spareInputs.end());
    // Trimming pushes inputs from the end, so the lowest index is last among the spares. With
    // spares 4, 3, 2 and a link on 3, the reversed walk appends 2, then 3, and leaves 4 spare.
    for (auto it = back.rbegin(); it != back.rend(); ++it) {
      (*it)->SetIndex(GetInputCount());
      m_inputs.push_back(*it);
    }
    m_labels.clear();
  }
  if (!force && !m_inputs.empty() && !HasLinks(m_inputs.back())) return;
  AppendInput();
}

// Grows first, then trims while the last two inputs are both unlinked, so one free input remains
// after the last linked one. With inputs 0 to 3 and a link on 0 only, 3 and 2 go and 1 stays. A
// gap between linked inputs is kept, since only the end is trimmed.
void CInstTriggerToIndex::InputLinkChanged(int in) {
  EnsureSpareInput(false);
  while (m_inputs.size() >= 2 && !HasLinks(m_inputs.back()) && !HasLinks(m_inputs[m_inputs.size() - 2])) {
    m_spareInputs.push_back(m_inputs.back());
    m_inputs.pop_back();
    m_labels.clear();
  }
  Fire(this, 0, NextStamp());
}

void CInstTriggerToIndex::LoadData(CArchive& ar, int version) {
  int n = 0;
  if (version >= 148) {
    ar >> n;
  } else if (version >= 128) {
    // In versions 128 to 147 the count is the third of four fields; the others are read only to
    // move past them.
    BYTE ignoredByte = 0;
    int ignored = 0;
    ar >> ignoredByte >> ignored >> n >> ignored;
  } else {
    int m = 0, ignored = 0;
    ar >> m >> ignored >> ignored;
    n = m + 1;
  }
  // Every added input takes a connector: the count is bounded like any stored count.
  if (n < 0 || n > 4096) ar.ThrowException(CArchiveException::badSchema);
  for (int i = 0; i < n; ++i) AppendInput();
}

// LoadData adds to the inputs already present, so the count leaves one out: 5 inputs store 4, and
// an object that starts with one gets 5 again.
void CInstTriggerToIndex::SaveData(CArchive& ar) { ar << (GetInputCount() - 1); }

void CInstTriggerToIndex::L2R_TriggerId(int stamp, int in) {
  m_index = in;
  Fire(this, 0, stamp);
}

CRectF CInstTriggerToIndex::GetRect(float zoom) {
  const float width = m_typeDef ? m_typeDef->body.w : 6.0f;
  const int rows = std::max(GetInputCount(), GetOutputCount());
  // Two units for each pin row plus 3: four inputs and one output give a height of 11 before zoom.
  return CRectF{(m_x - 1.0f) * zoom, m_y * zoom, width * zoom, (2.0f * rows + 3.0f) * zoom};
}

CRectF CInstTriggerToIndex::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, 6.0f, 2.0f};
}

void CInstTriggerToIndex::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  if (m_typeDef && m_typeDef->guiElements.size() >= 2) {
    const float height = 2.0f * std::max(GetInputCount(), GetOutputCount()) + 3.0f;
    for (int i = 0; i < 2; ++i) {
      // These elements hang on the type definition, not on this component, so the height is set
      // anew at every draw, ahead of the base call.
      CGraphicsObj* element = m_typeDef->guiElements[(size_t)i];
      CRectF r = element->GetRect();
      r.h = height;
      element->SetRect(r);
    }
  }
  CInst::DrawAt(g, position, zoom, clip, flags);
}

const std::vector<std::unique_ptr<CGOStdPrimitiveInputLabel>>& CInstTriggerToIndex::GetIndexLabels() {
  // An empty list stands for labels out of date. Callers must not keep a label: adding or removing
  // an input destroys them all.
  if (m_labels.empty()) {
    for (int i = 0; i + 1 < GetInputCount(); ++i) {
      CString text;
      text.Format("%d", i);
      // A pin in row 2i + 3 has its caption in the row above it.
      auto label = std::make_unique<CGOStdPrimitiveInputLabel>(i, FitLabel(text), 0.0f);
      label->SetRect(CRectF{-1.0f, 2.0f * i + 2.2f, 4.0f, 1.6f});
      m_labels.push_back(std::move(label));
    }
  }
  return m_labels;
}

void CInstTriggerToIndex::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  CInst::DrawBody(g, position, zoom, clip, flags);
  for (const auto& label : GetIndexLabels()) label->Draw(g, zoom, position);
}

// ---- CInstTriggerTimeDelta ----

CInstTriggerTimeDelta::CInstTriggerTimeDelta(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  m_frequency = frequency.QuadPart;
}

CInst* CInstTriggerTimeDelta::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstTriggerTimeDelta(typeId, parent, position);
}

void CInstTriggerTimeDelta::L2R_TriggerId(int stamp, int in) {
  // The first trigger has no earlier count to measure from, so it only starts the clock and
  // nothing is sent on.
  if (m_first) {
    m_first = false;
  } else {
    // The counts are subtracted as 64-bit integers before the conversion to float, which would
    // lose small differences between large counts. At 10,000,000 counts a second, 25,000 counts
    // give 2.5 ms.
    m_delta = (float)(PerformanceCount() - m_lastCount) * 1000.0f / (float)m_frequency;
    Fire(this, 0, stamp);
  }
  // Read after the wave: the time spent downstream is not part of the next interval.
  m_lastCount = PerformanceCount();
}

// ---- CInstIntTransition ----

CInstIntTransition::CInstIntTransition(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  AddToInitAfterLoad();
}

CInst* CInstIntTransition::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstIntTransition(typeId, parent, position);
}

void CInstIntTransition::Initialise() {
  CConnectorIn* value = GetInput(0);
  m_previous = value ? value->R2L_GetInt(NextStamp()) : 0;
}

void CInstIntTransition::L2R_TriggerId(int stamp, int in) {
  // Only a trigger at the value input runs the test; new bounds at inputs 1 and 2 are read when
  // the next one arrives.
  if (in != 0) return;
  CConnectorIn* fromPin = GetInput(1);
  CConnectorIn* toPin = GetInput(2);
  CConnectorIn* valuePin = GetInput(0);
  const int from = fromPin ? fromPin->R2L_GetInt(NextStamp()) : 0;
  const int to = toPin ? toPin->R2L_GetInt(NextStamp()) : 0;
  const int value = valuePin ? valuePin->R2L_GetInt(NextStamp()) : 0;
  if (from == m_previous && to == value) Fire(this, 0, stamp);
  // Stored whether or not the test held, so the change must happen in one step: for 2 to 5, the
  // values 2, 5 fire, but 2, 3, 5 do not.
  m_previous = value;
}

// ---- CInstBoolToTrue, CInstBoolToFalse ----

CInstBoolEdge::CInstBoolEdge(int typeId, CInstCustom* parent, const float* position, bool edge)
    : CInst((uint16_t)typeId, parent, position), m_edge(edge) {}

CInst* CInstBoolToTrue::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstBoolToTrue(typeId, parent, position);
}

CInst* CInstBoolToFalse::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstBoolToFalse(typeId, parent, position);
}

void CInstBoolEdge::LoadData(CArchive& ar, int version) {
  // Older data holds no state, so m_last stays false and a falling edge needs a true value first.
  if (version >= 40) ar >> m_last;
}

void CInstBoolEdge::SaveData(CArchive& ar) { ar << m_last; }

void CInstBoolEdge::L2R_TriggerId(int stamp, int in) {
  CConnectorIn* pin = GetInput(0);
  const bool v = pin && pin->R2L_GetBoolean(stamp);
  const bool old = m_last;
  m_last = v;
  if (old != m_edge && v == m_edge) Fire(this, 0, stamp);
}

// ---- CInstBoolNot, CInstIntNot, CInstIfThenElse ----

void CInstPassTriggers::L2R_TriggerId(int stamp, int in) { Fire(this, 0, stamp); }

CInst* CInstBoolNot::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstBoolNot(typeId, parent, position);
}

bool CInstBoolNot::R2L_GetBoolean(int stamp, int out) {
  CConnectorIn* pin = GetInput(0);
  return !(pin && pin->R2L_GetBoolean(stamp));
}

CInst* CInstIntNot::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstIntNot(typeId, parent, position);
}

int CInstIntNot::R2L_GetInt(int stamp, int out) {
  CConnectorIn* pin = GetInput(0);
  // Flips every bit rather than the sign: 5 gives -6, and a missing input, taken as 0, gives -1.
  return ~(pin ? pin->R2L_GetInt(stamp) : 0);
}

CInst* CInstIfThenElse::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstIfThenElse(typeId, parent, position);
}

namespace {

enum class CaseTest { Equal, Less, LessOrEqual, GreaterOrEqual, Greater };

CaseTest ParseOperator(const CString& op) {
  if (op == "<") return CaseTest::Less;
  if (op == "<=") return CaseTest::LessOrEqual;
  if (op == ">=") return CaseTest::GreaterOrEqual;
  if (op == ">") return CaseTest::Greater;
  return CaseTest::Equal;  // "", "=" and any other text
}

// The value stands left of the operator and the case right. Text comes in as its Compare result
// against 0, so the same five tests serve it.
template <class T>
bool Holds(CaseTest test, const T& value, const T& c) {
  switch (test) {
    case CaseTest::Less: return value < c;
    case CaseTest::LessOrEqual: return value <= c;
    case CaseTest::GreaterOrEqual: return value >= c;
    case CaseTest::Greater: return value > c;
    case CaseTest::Equal: return value == c;
  }
  return false;
}

}  // namespace

// The first case that holds picks the result at its index, so the order of the cases matters. For
// kind "int", operator "<", value 7 and cases 5, 10, 20, the test fails at 5 and holds at 10,
// which returns the second result.
CString CInstIfThenElse::R2L_GetString(int stamp, int out) {
  auto readString = [&](int in) {
    CConnectorIn* pin = GetInput(in);
    return pin ? pin->R2L_GetString(stamp) : CString();
  };
  CConnectorIn* casesPin = GetInput(3);
  CConnectorIn* resultsPin = GetInput(4);
  StringArrayRef cases = casesPin ? casesPin->R2L_GetStringArray(stamp) : nullptr;
  StringArrayRef results = resultsPin ? resultsPin->R2L_GetStringArray(stamp) : nullptr;
  if (!cases || !results) return readString(5);
  // A case without a result, or a result without a case, is left out.
  const size_t count = std::min(cases->size(), results->size());
  const CaseTest test = ParseOperator(readString(2));
  CString kind = readString(0);
  kind.MakeLower();
  CConnectorIn* valuePin = GetInput(1);
  enum { kText, kInt, kFloat } mode = kind == "int" ? kInt : kind == "float" ? kFloat : kText;
  // The value is pulled only through the getter of the chosen mode, once, before the loop; the
  // other two variables stay at their defaults.
  const int intValue = mode == kInt && valuePin ? valuePin->R2L_GetInt(stamp) : 0;
  const float floatValue = mode == kFloat && valuePin ? valuePin->R2L_GetFloat(stamp) : 0.0f;
  const CString textValue = mode == kText ? readString(1) : CString();
  for (size_t i = 0; i < count; ++i) {
    const CString& c = (*cases)[i];
    bool holds;
    if (mode == kInt)
      holds = Holds(test, intValue, qm::detail::AtoiC(c));
    else if (mode == kFloat)
      holds = Holds(test, floatValue, qm::detail::ToFloat(qm::detail::AtofC(c)));
    else
      holds = Holds(test, textValue.Compare(c), 0);
    if (holds) return (*results)[i];
  }
  return readString(5);
}
