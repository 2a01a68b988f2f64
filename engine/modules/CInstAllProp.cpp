/*
 * Lets the pins of a property sub-module talk to the owning component directly, without going
 * through the outer connectors. A pull on an input uses ValueNumber to find which of the owner's
 * values is meant, and Bridge to choose between the owner's output pin and the owner itself. A
 * trigger on an output becomes a PropertyChanged call. Both directions look up the owner through
 * m_layout at the time of the call, so a missing layout or owner gives an empty result or no
 * action.
 */
#include "engine/modules/CInstAllProp.h"

#include <cstdint>
#include <optional>

#include "engine/gui/CPropertyPanelLayout.h"
#include "engine/pins/CConnectorOut.h"

namespace {
// The owner's value number for a module input index; none for index 0 (and any
// index whose number has bit 15 set).
std::optional<int> ValueNumber(int inIndex) {
  // The cast wraps: index 0 gives -1, held as 65535, whose bit 15 is set, so there is no value.
  // Index 1 gives 0 and index 3 gives 2. An unbound index of -1 gives 65534 and is refused too.
  const uint16_t k = (uint16_t)(inIndex - 1);
  if (k & 0x8000) return std::nullopt;
  return (int)k;
}

// Through the owner's output pin k when it has one (the pin converts the value to
// the type asked for), else asked of the owner directly.
template <class R, class PinRead, class OwnerRead>
R Bridge(CPropertyPanelLayout* layout, int inIndex, R empty, PinRead pinRead, OwnerRead ownerRead) {
  CInst* owner = layout ? layout->GetOwner() : nullptr;
  const std::optional<int> k = ValueNumber(inIndex);
  if (!owner || !k) return empty;
  // With an owner of 2 outputs, input index 2 means value 1 and is read from the pin, while index
  // 3 means value 2 and is asked of the owner directly.
  if (*k < owner->GetOutputCount()) return pinRead(owner->GetOutput(*k));
  return ownerRead(owner, *k);
}
}  // namespace

CString CInstAllInProp::R2L_GetString(int stamp, int) {
  // Index 0 has to be handled before Bridge, which would answer it with an empty string.
  if (m_inIndex == 0) return m_layout && m_layout->GetOwner() ? m_layout->GetOwner()->GetLabel() : CString();
  return Bridge<CString>(m_layout, m_inIndex, CString(), [&](CConnectorOut* p) { return p->R2L_GetString(stamp); },
                         [&](CInst* o, int k) { return o->R2L_GetString(stamp, k); });
}

float CInstAllInProp::R2L_GetFloat(int stamp, int) {
  return Bridge<float>(m_layout, m_inIndex, 0.0f, [&](CConnectorOut* p) { return p->R2L_GetFloat(stamp); },
                       [&](CInst* o, int k) { return o->R2L_GetFloat(stamp, k); });
}

int CInstAllInProp::R2L_GetInt(int stamp, int) {
  return Bridge<int>(m_layout, m_inIndex, 0, [&](CConnectorOut* p) { return p->R2L_GetInt(stamp); },
                     [&](CInst* o, int k) { return o->R2L_GetInt(stamp, k); });
}

bool CInstAllInProp::R2L_GetBoolean(int stamp, int) {
  return Bridge<bool>(m_layout, m_inIndex, false, [&](CConnectorOut* p) { return p->R2L_GetBoolean(stamp); },
                      [&](CInst* o, int k) { return o->R2L_GetBoolean(stamp, k); });
}

// The pointer is handed on as it comes, with no copy made here, and callers must expect null.
ARGB* CInstAllInProp::R2L_GetColor(int stamp, int) {
  return Bridge<ARGB*>(m_layout, m_inIndex, nullptr, [&](CConnectorOut* p) { return p->R2L_GetColor(stamp); },
                       [&](CInst* o, int k) { return o->R2L_GetColor(stamp, k); });
}

CPoolBitmap* CInstAllInProp::R2L_GetBitmap(int stamp, int) {
  return Bridge<CPoolBitmap*>(m_layout, m_inIndex, nullptr, [&](CConnectorOut* p) { return p->R2L_GetBitmap(stamp); },
                              [&](CInst* o, int k) { return o->R2L_GetBitmap(stamp, k); });
}

CFontDesc* CInstAllInProp::R2L_GetFont(int stamp, float scale, int) {
  return Bridge<CFontDesc*>(m_layout, m_inIndex, nullptr, [&](CConnectorOut* p) { return p->R2L_GetFont(stamp, scale); },
                            [&](CInst* o, int k) { return o->R2L_GetFont(stamp, scale, k); });
}

CPaintTool* CInstAllInProp::R2L_GetPaintTool(int stamp, int) {
  return Bridge<CPaintTool*>(m_layout, m_inIndex, nullptr, [&](CConnectorOut* p) { return p->R2L_GetPaintTool(stamp); },
                             [&](CInst* o, int k) { return o->R2L_GetPaintTool(stamp, k); });
}

GpStringFormat* CInstAllInProp::R2L_GetStringFormat(int stamp, int) {
  return Bridge<GpStringFormat*>(m_layout, m_inIndex, nullptr,
                                 [&](CConnectorOut* p) { return p->R2L_GetStringFormat(stamp); },
                                 [&](CInst* o, int k) { return o->R2L_GetStringFormat(stamp, k); });
}

// The index goes out as it is, without the 1 taken off on the input side: output 0 reports
// property 0. The base slot is not called, so this trigger does not leave through the outer
// connector.
void CInstAllOutProp::L2R_TriggerId(int stamp, int) {
  if (CInst* owner = m_layout ? m_layout->GetOwner() : nullptr) owner->PropertyChanged(stamp, m_outIndex);
}
