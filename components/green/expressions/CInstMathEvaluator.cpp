/*
 * Turns a formula text on input 0 into a set of Float pins and a computed output. A new text is
 * parsed, then pins are added, surplus ones parked, and the rest labelled; that order matters,
 * because values are later matched to variables by pin label. A trigger then copies the pin values
 * into the expression, evaluates it, stores the result and fires output 0. Pulls return the stored
 * result without computing. The drawing code shares the body width with the output pins, which sit
 * on the right edge.
 */
#include "components/green/expressions/CInstMathEvaluator.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "base/ConnectorCodes.h"
#include "catalogue/CInstTypeDef.h"
#include "catalogue/CatalogueHooks.h"
#include "catalogue/PrimitiveGraphics.h"
#include "catalogue/TypeTexts.h"
#include "engine/links/CLink.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "platform/archive.h"

namespace {
const char kNotAvailable[] = "*n/a";
}  // namespace

CInstMathEvaluator::CInstMathEvaluator(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  m_bodyWidth = MinimumBodyWidth();
  AddToInitAfterLoad();
}

CInstMathEvaluator::~CInstMathEvaluator() {
  // Parked pins are no longer in m_inputs, so they are released here.
  for (CConnectorIn* pin : m_parked) delete pin;
}

CInst* CInstMathEvaluator::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstMathEvaluator(typeId, parent, position);
}

CString CInstMathEvaluator::GetName() { return LoadTypeText(23833); }
CString CInstMathEvaluator::GetDescription() { return LoadTypeText(23834); }

// The type's width includes a margin of 1 on both sides; without a type the minimum is 0.
float CInstMathEvaluator::MinimumBodyWidth() const { return (m_typeDef ? m_typeDef->body.w : 2.0f) - 2.0f; }

// Must follow any change of the body width, or the output pins stay at the old edge.
void CInstMathEvaluator::PlaceOutputs() {
  for (int i = 0; i < (int)m_outputs.size(); ++i) {
    m_outputs[(size_t)i]->SetIndex(i);
    m_outputs[(size_t)i]->m_xOffset = (int16_t)(int)m_bodyWidth;
  }
}

// ---- stored data ----

void CInstMathEvaluator::SaveData(CArchive& ar) {
  CInst::SaveData(ar);
  // Pin 0 is the formula text and is not counted. Parked pins are not saved.
  ar << (BYTE)std::min(GetInputCount() - 1, kMaxVariableInputs) << m_bodyWidth << m_lastValue;
}

void CInstMathEvaluator::LoadData(CArchive& ar, int version) {
  CInst::LoadData(ar, version);
  BYTE count = 0;
  ar >> count >> m_bodyWidth >> m_lastValue;
  // Written as a negation so that a stored NaN also falls back to the minimum.
  if (!(m_bodyWidth >= MinimumBodyWidth())) m_bodyWidth = MinimumBodyWidth();
  // The pins exist before the links that the loader attaches to them.
  for (int n = GetInputCount(); n <= count; ++n) {
    // With only pin 0 present and a count of 3, this adds pins 1, 2 and 3 at heights 5, 7 and 9.
    auto* pin = new CConnectorIn(this, n, 0, 2 * n + 3);
    pin->SetType(CT_FLOAT);
    m_inputs.push_back(pin);
  }
  PlaceOutputs();
}

// ---- the pin set follows the text ----

void CInstMathEvaluator::Reparse() {
  const CString text = GetInput(0)->R2L_GetString(NextStamp());
  m_expression.ClearVariables();
  m_parsed = m_expression.Parse(text);
}

// Index and position are set anew because a parked pin may return to another place than it left.
void CInstMathEvaluator::AppendInput(CConnectorIn* pin) {
  const int n = GetInputCount();
  pin->SetIndex(n);
  pin->m_xOffset = 0;
  pin->m_yOffset = (int16_t)(2 * n + 3);
  m_inputs.push_back(pin);
  pin->SetType(CT_FLOAT);
}

void CInstMathEvaluator::GrowInputs() {
  // A parked pin that has links (undo can give it back its links) brings back
  // every pin parked before it, so that the pin returns to its own place.
  int lastLinked = -1;
  for (int i = 0; i < (int)m_parked.size(); ++i)
    if (m_parked[(size_t)i]->GetLinkCount() > 0) lastLinked = i;
  if (lastLinked >= 0) {
    // With a, b, c parked and a link on b, a and b return and c stays parked.
    std::vector<CConnectorIn*> back(m_parked.begin(), m_parked.begin() + lastLinked + 1);
    m_parked.erase(m_parked.begin(), m_parked.begin() + lastLinked + 1);
    for (CConnectorIn* pin : back) AppendInput(pin);
  }
  const int wanted = std::min(m_expression.GetVariableCount(), kMaxVariableInputs);
  while (GetInputCount() - 1 < wanted) {
    if (!m_parked.empty()) {
      CConnectorIn* pin = m_parked.front();
      m_parked.erase(m_parked.begin());
      AppendInput(pin);
    } else {
      const int n = GetInputCount();
      AppendInput(new CConnectorIn(this, n, 0, 2 * n + 3));
    }
  }
}

// Works from the end, so a linked last pin also holds the unlinked ones before it.
void CInstMathEvaluator::TrimInputs() {
  while (GetInputCount() - 1 > m_expression.GetVariableCount()) {
    CConnectorIn* last = m_inputs.back();
    if (last->GetLinkCount() > 0) break;  // a linked pin stays, unused
    m_inputs.pop_back();
    // Inserting at the front keeps pin order: trimming 4 and then 3 leaves {3, 4}, and growing
    // takes 3 back first.
    m_parked.insert(m_parked.begin(), last);
  }
}

// Links stay with the pin, not the name. If the formula "b" becomes "a+b", pin 1 changes its label
// from b to a, and its link now feeds a.
void CInstMathEvaluator::RelabelInputs() {
  std::vector<CString> names = m_expression.GetVariableNames();
  std::sort(names.begin(), names.end());
  for (int i = 1; i < GetInputCount(); ++i) {
    CConnectorIn* pin = m_inputs[(size_t)i];
    pin->SetLabel(i - 1 < (int)names.size() ? names[(size_t)(i - 1)] : CString(kNotAvailable));
    pin->SetType(CT_FLOAT);
  }
}

void CInstMathEvaluator::SetVariables() {
  const int stamp = NextStamp();
  for (int i = 1; i < GetInputCount(); ++i) {
    CConnectorIn* pin = m_inputs[(size_t)i];
    // Labels must be current here; a pin whose label names no variable is skipped.
    if (double* value = m_expression.FindVariable(pin->GetDisplayName())) *value = pin->R2L_GetFloat(stamp);
  }
}

float CInstMathEvaluator::EvaluateFor(const CConnectorOut* source, float value) {
  if (!m_parsed) return 0.0f;
  const int stamp = NextStamp();
  std::vector<std::pair<double*, double>> kept;
  for (int i = 1; i < GetInputCount(); ++i) {
    CConnectorIn* pin = m_inputs[(size_t)i];
    double* variable = m_expression.FindVariable(pin->GetDisplayName());
    if (!variable) continue;
    // The old value is noted before it is overwritten, so it can be put back whether or not the
    // evaluation succeeds.
    kept.emplace_back(variable, *variable);
    const auto& links = pin->GetLinks();
    const bool fed = std::any_of(links.begin(), links.end(), [&](CLink* l) { return l->GetSource() == source; });
    *variable = fed ? value : pin->R2L_GetFloat(stamp);
  }
  double result = 0;
  const bool evaluated = m_expression.Evaluate(result, false);
  // The variables go back to what the last trigger gave them.
  for (const auto& [variable, before] : kept) *variable = before;
  return evaluated ? (float)result : 0.0f;
}

// Neither trims nor evaluates: surplus pins and the loaded value remain until a trigger arrives.
void CInstMathEvaluator::Initialise() {
  CInst::Initialise();
  Reparse();
  GrowInputs();
  RelabelInputs();
}

void CInstMathEvaluator::L2R_TriggerId(int stamp, int in) {
  // After a failed parse, a trigger on any pin tries the text again.
  if (in == 0 || !m_parsed) {
    Reparse();
    GrowInputs();
    TrimInputs();
    RelabelInputs();
  }
  SetVariables();
  double value = 0;
  // A formula that cannot be evaluated sends 0, not the previous value.
  m_lastValue = m_expression.Evaluate(value, false) ? (float)value : 0.0f;
  GetOutput(0)->L2R_TriggerId(stamp);
}

// ---- geometry and drawing ----

bool CInstMathEvaluator::Resize(const CPointF& size) {
  // The requested size includes the margins: 10.4 becomes 8.4 and rounds to a body of 8, if the
  // minimum allows it.
  const float minimum = MinimumBodyWidth() + 2.0f;
  const float width = std::roundf(std::max(size.x, minimum) - 2.0f);
  const bool changed = width != m_bodyWidth;
  m_bodyWidth = width;
  PlaceOutputs();
  return changed;
}

CRectF CInstMathEvaluator::GetRect(float zoom) {
  const int pins = std::max(GetInputCount(), GetOutputCount());
  // Three pins give 2 * 4 + 1 = 9 units; the least is 5.
  const float height = 2.0f * (float)std::max(2, pins + 1) + 1.0f;
  return CRectF{((float)m_x - 1.0f) * zoom, (float)m_y * zoom, (m_bodyWidth + 2.0f) * zoom, height * zoom};
}

CRectF CInstMathEvaluator::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, m_bodyWidth + 2.0f, 2.0f};
}

void CInstMathEvaluator::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  // The elements belong to the type, so they take this component's size just before the base class
  // draws them.
  if (m_typeDef) {
    const int pins = std::max(GetInputCount(), GetOutputCount());
    if (CGraphicsObj* body = m_typeDef->FindGuiElement(GO_STD_BACKGROUND))
      body->SetRect(CRectF{0, 0, m_bodyWidth, 2.0f * (float)pins + 3.0f});
    if (CGraphicsObj* title = m_typeDef->FindGuiElement(GO_STD_TITLE)) title->SetRect(CRectF{0, 0, m_bodyWidth, 0});
  }
  CInst::DrawAt(g, position, zoom, clip, flags);
}

void CInstMathEvaluator::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  if (!(m_bodyWidth > 2.0f)) return;
  const ITextMeasurer* measurer = GetTextMeasurer();
  const float room = m_bodyWidth - 2.0f;
  for (int i = 1; i < GetInputCount(); ++i) {
    CString text = i - 1 < m_expression.GetVariableCount() ? m_inputs[(size_t)i]->GetDisplayName()
                                                           : CString(kNotAvailable);
    if (text.IsEmpty()) continue;
    // Without a measurer the label is drawn at full length.
    if (measurer && measurer->TextWidth(text, TextRole::PinLabel) > room) {
      // The longest prefix that fits with "..." after it.
      int keep = text.GetLength() - 1;
      while (keep > 0 && measurer->TextWidth(text.Left(keep) + "...", TextRole::PinLabel) > room) --keep;
      // Not even one character fits beside the dots, so the pin gets no label.
      if (keep <= 0) continue;
      text = text.Left(keep) + "...";
    }
    CGOStdPrimitiveInputLabel label(i, text, 0.0f);
    label.SetRect(CRectF{0, 2.0f * (float)i + 2.2f, m_bodyWidth, 1.6f});
    label.Draw(g, zoom, position);
  }
}
