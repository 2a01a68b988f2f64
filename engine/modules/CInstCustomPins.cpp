// Modules: the outer pins and their order, the box size, and the connector types
// that pass between the outer pins and the partners inside.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"
#include "engine/detail/ViewRects.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CInstModuleGui.h"
#include "engine/detail/ModulePins.h"

using qm::detail::AdoptedStreamFlag;

namespace {

// Half away from zero, saturating: a box size from the editor may be anything.
int RoundSize(float v) {
  // NaN is the one value unequal to itself. It has to be caught here, since std::clamp would pass
  // it on and lround has no defined result for it.
  if (!(v == v)) return 0;
  // A billion fits a 32-bit int, so neither lround nor the cast can overflow, whatever size is
  // asked for.
  v = std::clamp(v, -1.0e9f, 1.0e9f);
  return (int)std::lround(v);
}

// Stable insertion by position: before the first entry lower down, or on the same
// row further right.
template <class Partner, class Pin>
std::vector<std::pair<Partner*, Pin*>> SortByPosition(const std::vector<Partner*>& partners,
                                                     const std::vector<Pin*>& pins) {
  std::vector<std::pair<Partner*, Pin*>> sorted;
  std::vector<CRectF> rects;
  // The lists may differ in length. Entries past the shorter one get no pair, and UpdatePinOrder
  // leaves them with their old slot, index and offsets.
  const size_t n = std::min(partners.size(), pins.size());
  for (size_t i = 0; i < n; ++i) {
    const CRectF r = partners[i]->GetRect(1.0f);
    // Partners at (x 5, y 10), (2, 10) and (0, 4) come out as third, second, first: the second
    // goes before the first on the same row, then the third before both. Equal positions keep
    // their incoming order.
    size_t at = 0;
    while (at < sorted.size() && !(rects[at].y > r.y || (rects[at].y == r.y && rects[at].x > r.x))) ++at;
    sorted.insert(sorted.begin() + (ptrdiff_t)at, {partners[i], pins[i]});
    // Kept parallel to sorted, so that rects[at] is the position of sorted[at] in the search
    // above.
    rects.insert(rects.begin() + (ptrdiff_t)at, r);
  }
  return sorted;
}

}  // namespace

// ---- partners ----

CConnectorOut* CInstCustom::InnerPinOfInput(int in) const {
  // An outer input continues inside as output 0 of its partner, so sides swap at the boundary.
  // Outer outputs likewise end in input 0 of theirs.
  if (in < 0 || in >= (int)m_inputList.size() || !m_inputList[(size_t)in]) return nullptr;
  return m_inputList[(size_t)in]->GetOutput(0);
}

CConnectorIn* CInstCustom::InnerPinOfOutput(int out) const {
  if (out < 0 || out >= (int)m_outputList.size() || !m_outputList[(size_t)out]) return nullptr;
  return m_outputList[(size_t)out]->GetInput(0);
}

bool CInstCustom::PartnerPassesFixedStreamTest(int in) const {
  if (in < 0 || in >= (int)m_inputList.size() || !m_inputList[(size_t)in]) return false;
  return m_inputList[(size_t)in]->IsFixedStream();
}

// The partner's place in m_inputList is used as the outer pin's index, which holds only while both
// lists are in the same order. UpdatePinOrder keeps them so.
CConnectorIn* CInstCustom::GetOuterInput(const CInstAllIn* partner) const {
  auto it = std::find(m_inputList.begin(), m_inputList.end(), partner);
  return it == m_inputList.end() ? nullptr : GetInput((int)(it - m_inputList.begin()));
}

CConnectorOut* CInstCustom::GetOuterOutput(const CInstAllOut* partner) const {
  auto it = std::find(m_outputList.begin(), m_outputList.end(), partner);
  return it == m_outputList.end() ? nullptr : GetOutput((int)(it - m_outputList.begin()));
}

// ---- order and box size ----

float CInstCustom::GetBoxWidth() const {
  // While a module GUI is the current face its outer size counts, and m_width keeps the plain
  // box's size for when the face is switched back.
  const CInstModuleGui* gui = CurrentModuleGui();
  return gui ? qm::engine::UsableGridSize(gui->m_outerWidth, (float)m_width) : (float)m_width;
}
float CInstCustom::GetBoxHeight() const {
  const CInstModuleGui* gui = CurrentModuleGui();
  return gui ? qm::engine::UsableGridSize(gui->m_outerHeight, (float)m_height) : (float)m_height;
}

// Pairs are sorted by where the partners lie inside, then renumbered and placed on the box edges.
// Output offsets depend on the box width, so this must run again after a width change.
void CInstCustom::UpdatePinOrder() {
  // Each list is compacted by itself. Pin and partner still match afterwards only if their empty
  // slots stood at the same indices.
  std::erase(m_inputs, nullptr);
  std::erase(m_inputList, nullptr);
  std::erase(m_outputs, nullptr);
  std::erase(m_outputList, nullptr);

  auto inputs = SortByPosition(m_inputList, m_inputs);
  for (size_t i = 0; i < inputs.size(); ++i) {
    m_inputList[i] = inputs[i].first;
    m_inputs[i] = inputs[i].second;
    const int index = (int)i;
    m_inputs[i]->SetIndex(index);
    m_inputList[i]->SetInIndex(index);
    m_inputs[i]->m_xOffset = -1;
    // Pins stand two grid units apart, starting at 2: indices 0, 1 and 2 give 2, 4 and 6.
    m_inputs[i]->m_yOffset = (int16_t)(2 * index + 2);
  }
  auto outputs = SortByPosition(m_outputList, m_outputs);
  // In integers: the edge must land inside the box for any width the box holds.
  const int right = std::clamp((int)GetBoxWidth(), kMinBoxSize, kMaxBoxSize) - 1;
  for (size_t i = 0; i < outputs.size(); ++i) {
    m_outputList[i] = outputs[i].first;
    m_outputs[i] = outputs[i].second;
    const int index = (int)i;
    m_outputs[i]->SetIndex(index);
    m_outputList[i]->SetOutIndex(index);
    // The box starts one unit left of the module's position, so its right edge is at width - 1: a
    // width of 10 gives 9.
    m_outputs[i]->m_xOffset = (int16_t)right;
    m_outputs[i]->m_yOffset = (int16_t)(2 * index + 2);
  }

  // Three pins need a height of 8: the last one sits at 6, with two units left below it. The
  // height is only raised here, never lowered to this minimum.
  const int minHeight = 2 * std::max(GetInputCount(), GetOutputCount()) + 2;
  const float before = GetBoxHeight();
  if (CInstModuleGui* gui = CurrentModuleGui())
    gui->m_outerHeight = std::max(std::trunc(before), (float)minHeight);
  else
    m_height = std::max(m_height, minHeight);
  // The edge anchors are applied only if the pins really forced another height.
  if (m_currentGui && GetBoxHeight() != before) ApplyGuiEdgeAnchors();
}

bool CInstCustom::Resize(const CPointF& size) {
  const float w0 = GetBoxWidth(), h0 = GetBoxHeight();
  // Callers pass a width two units larger than the box. Load therefore adds 2 to GetBoxWidth() to
  // keep its size: 10 goes in as 12 and comes out as 10.
  const int width = RoundSize(size.x) - 2;
  if (m_currentGui)
    SetGuiOuterSize((float)width, (float)RoundSize(size.y));
  else {
    // A module without GUI cannot be made taller than its pins require.
    m_width = width;
    // A starting value that ignores the requested height: without pins it stays 3, while two
    // inputs raise it to 6 below.
    m_height = 3;
  }
  const int minHeight = 2 * std::max(GetInputCount(), GetOutputCount()) + 2;
  if (CInstModuleGui* gui = CurrentModuleGui()) {
    gui->m_outerWidth = std::clamp(GetBoxWidth(), (float)kMinBoxSize, (float)kMaxBoxSize);
    // The pin minimum is applied last and so wins over kMaxBoxSize; a module with enough pins may
    // be taller than the limit.
    gui->m_outerHeight = std::max(std::min(GetBoxHeight(), (float)kMaxBoxSize), (float)minHeight);
  } else {
    m_width = std::clamp(m_width, kMinBoxSize, kMaxBoxSize);
    m_height = std::max(std::min(m_height, kMaxBoxSize), minHeight);
  }
  if (m_currentGui) ApplyGuiEdgeAnchors();
  // Comes after the width is final, because the output pins are placed at the right edge.
  UpdatePinOrder();
  return GetBoxWidth() != w0 || GetBoxHeight() != h0;
}

// ---- types across the boundary ----

CConnectorIn* CInstCustom::SetInputType(int in, int type) {
  // The type is set on the partner's inner pin and the outer pin is returned. The base class
  // handles only pins without a partner.
  if (in >= 0 && in < GetInputCount() && in < (int)m_inputList.size() && m_inputList[(size_t)in]) {
    m_inputList[(size_t)in]->SetOutputType(0, type);
    return GetInput(in);
  }
  return CInst::SetInputType(in, type);
}

CConnectorOut* CInstCustom::SetOutputType(int out, int type) {
  if (out >= 0 && out < GetOutputCount() && out < (int)m_outputList.size() && m_outputList[(size_t)out]) {
    m_outputList[(size_t)out]->SetInputType(0, type);
    return GetOutput(out);
  }
  return CInst::SetOutputType(out, type);
}

// Gives null for an index out of range or an empty slot. The argument is evaluated several times
// and without parentheses, so pass a plain variable.
#define INPUT_PARTNER(in) \
  (in >= 0 && in < (int)m_inputList.size() && m_inputList[(size_t)in] ? m_inputList[(size_t)in] : nullptr)
#define OUTPUT_PARTNER(out) \
  (out >= 0 && out < (int)m_outputList.size() && m_outputList[(size_t)out] ? m_outputList[(size_t)out] : nullptr)

// This and the following queries ask the partner about its opposite side. Without a partner, the
// template and stream queries fall back to the base class, the type choices are empty and the data
// queries answer false.
bool CInstCustom::IsInputTemplate(int in) {
  CInstAllIn* p = INPUT_PARTNER(in);
  return p ? p->IsOutputTemplate(0) : CInst::IsInputTemplate(in);
}
bool CInstCustom::IsOutputTemplate(int out) {
  CInstAllOut* p = OUTPUT_PARTNER(out);
  return p ? p->IsInputTemplate(0) : CInst::IsOutputTemplate(out);
}
bool CInstCustom::IsInputStream(int in) {
  CInstAllIn* p = INPUT_PARTNER(in);
  return p ? p->IsOutputStream(0) : CInst::IsInputStream(in);
}
bool CInstCustom::IsOutputStream(int out) {
  CInstAllOut* p = OUTPUT_PARTNER(out);
  return p ? p->IsInputStream(0) : CInst::IsOutputStream(out);
}
std::vector<int> CInstCustom::GetInputTypeChoices(int in) {
  CInstAllIn* p = INPUT_PARTNER(in);
  return p ? p->GetOutputTypeChoices(0) : std::vector<int>();
}
std::vector<int> CInstCustom::GetOutputTypeChoices(int out) {
  CInstAllOut* p = OUTPUT_PARTNER(out);
  return p ? p->GetInputTypeChoices(0) : std::vector<int>();
}
bool CInstCustom::InputUsesData(CMonoSoundProcess* process, int in) {
  CInstAllIn* p = INPUT_PARTNER(in);
  return p && p->OutputUsesData(process, 0);
}
bool CInstCustom::OutputUsesData(CMonoSoundProcess* process, int out) {
  CInstAllOut* p = OUTPUT_PARTNER(out);
  return p && p->InputUsesData(process, 0);
}

void CInstCustom::InputLinkChanged(int in) {
  CInstAllIn* partner = INPUT_PARTNER(in);
  CConnectorIn* outer = GetInput(in);
  if (!partner || !outer) return;
  CConnectorOut* pin = partner->GetOutput(0);
  // Only a pin that is still an open template adopts the source's type; one already settled keeps
  // it when another link is made.
  if (pin && IsInputTemplate(in) && pin->GetType() == CT_TEMPLATE) {
    const int t = outer->GetLinkedSourceType();
    if (t != CT_TEMPLATE && t != CT_NONE) {
      pin->SetType(t);
      partner->m_typeFlags |= AdoptedStreamFlag(t);
    }
  }
  ResolveInputTypes();
}

void CInstCustom::OutputLinkChanged(int out) {
  CInstAllOut* partner = OUTPUT_PARTNER(out);
  CConnectorOut* outer = GetOutput(out);
  if (!partner || !outer) return;
  // The two stream branches reset the partner and return without calling ResolveOutputTypes here;
  // only the last branch does.
  if (IsOutputStream(out)) {
    partner->ResetToStreamType(0, CT_STREAM, false);
  } else if (outer->GetType() == CT_STREAMBOOLEAN || outer->GetType() == CT_STREAMDOUBLE) {
    partner->ResetToStreamType(0, outer->GetType(), false);
  } else {
    CConnectorIn* pin = partner->GetInput(0);
    if (pin && IsOutputTemplate(out) && pin->GetType() == CT_TEMPLATE) {
      const int t = outer->L2R_GetInputType(NextStamp());
      if (t != CT_TEMPLATE && t != CT_NONE) {
        pin->SetType(t);
        partner->m_typeFlags |= AdoptedStreamFlag(t);
      }
    }
    ResolveOutputTypes();
  }
}

void CInstCustom::L2R_LinkChanged(int stamp, int in) {
  CInstAllIn* partner = INPUT_PARTNER(in);
  CConnectorIn* outer = GetInput(in);
  if (!partner || !outer) return;
  if (partner->IsFixedStream()) {
    // A stamp marks one walk through the links. Meeting the same one again means this module has
    // already answered, which ends the walk in a loop.
    if (stamp == m_lastStamp) return;
    m_lastStamp = stamp;
    outer->R2L_SetInOutType(NextStamp(), outer->GetType());
    return;
  }
  // The stamp is handed on unchanged, so that the walk can still be recognised further inside.
  if (CConnectorOut* pin = partner->GetOutput(0)) pin->L2R_LinkChanged(stamp);
}

void CInstCustom::R2L_SetInOutType(int stamp, int type, int out) {
  if (CInstAllOut* partner = OUTPUT_PARTNER(out)) partner->R2L_SetInOutType(stamp, type, 0);
}

// Brings each outer input and its inner pin to one type. An open template with a link on one side
// only takes its type from that side; linked on both sides, or on neither, it stays open.
void CInstCustom::ResolveInputTypes() {
  const bool loading = s_typesWhileLoading > 0;
  const size_t n = std::min(m_inputs.size(), m_inputList.size());
  for (size_t i = 0; i < n; ++i) {
    CConnectorIn* c = m_inputs[i];
    CInstAllIn* p = m_inputList[i];
    CConnectorOut* q = p ? p->GetOutput(0) : nullptr;
    if (!c || !q) continue;
    int t = q->GetType();
    if (!p->IsOutputTemplate(0)) {
      if (p->IsFixedStream()) c->R2L_SetInOutType(NextStamp(), t);
    } else if (t != CT_TEMPLATE) {
      // With no link left on either side an adopted type is forgotten. Load raises the counter
      // behind loading so that stored types are not dropped this way.
      if (q->GetLinkCount() == 0 && c->GetLinkCount() == 0 && !loading) {
        p->m_typeFlags = 0;
        t = CT_TEMPLATE;
      }
    } else if (q->GetLinkCount() == 0) {
      if (c->GetLinkCount() > 0 && m_engine) t = c->GetLinkedSourceType();
    } else if (c->GetLinkCount() == 0 && m_engine) {
      t = q->L2R_GetInputType(NextStamp());
    }
    // CT_NONE is never stored on the pins; an unknown type counts as an open template.
    if (t == CT_NONE) t = CT_TEMPLATE;
    c->SetType(t);
    q->SetType(t);
  }
}

void CInstCustom::ResolveOutputTypes() {
  const bool loading = s_typesWhileLoading > 0;
  const size_t n = std::min(m_outputs.size(), m_outputList.size());
  for (size_t i = 0; i < n; ++i) {
    CConnectorOut* c = m_outputs[i];
    CInstAllOut* p = m_outputList[i];
    CConnectorIn* q = p ? p->GetInput(0) : nullptr;
    if (!c || !q) continue;
    int t = q->GetType();
    // The first matching test wins, and 0 stands for no generic stream type.
    int generic = p->IsInputStream(0)          ? CT_STREAM
                  : p->IsInputStreamBoolean(0) ? CT_STREAMBOOLEAN
                  : p->IsInputStreamDouble(0)  ? CT_STREAMDOUBLE
                                               : 0;
    if (generic) {
      // The pin goes back to the generic type before the walk to the right, which may narrow it;
      // hence t is read again afterwards.
      q->SetType(generic);
      c->L2R_LinkChanged(NextStamp());
      t = q->GetType();
      // The type is sent back inside unless the outer pin is linked and the walk changed the type
      // from the generic one.
      if (m_engine && !(c->GetLinkCount() > 0 && t != generic)) q->R2L_SetInOutType(NextStamp(), t);
    } else if (p->IsFixedStream()) {
      q->R2L_SetInOutType(NextStamp(), t);
    }
    if (p->IsInputTemplate(0)) {
      // Mirror of the input side: with only outer links the type comes from the consumers, with
      // only inner links from the source inside the module.
      if (t == CT_TEMPLATE && q->GetLinkCount() == 0) {
        if (c->GetLinkCount() > 0 && m_engine) t = c->L2R_GetInputType(NextStamp());
      } else if (t == CT_TEMPLATE) {
        if (c->GetLinkCount() == 0 && m_engine) t = q->GetLinkedSourceType();
      } else if (q->GetLinkCount() == 0 && c->GetLinkCount() == 0 && !loading) {
        p->m_typeFlags = 0;
        t = CT_TEMPLATE;
      }
    }
    if (t == CT_NONE) t = CT_TEMPLATE;
    c->SetType(t);
    q->SetType(t);
  }
}
