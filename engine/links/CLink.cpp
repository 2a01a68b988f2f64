// Links: wiring, the depth guards, request filters, the view chain and the link
// record. The plain forwarding operations are in CLinkForward.cpp.
#include "engine/links/CLink.h"

#include <algorithm>

#include "base/RunMode.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "platform/log.h"
#include "platform/msgbox.h"

namespace {

bool Holds(const std::vector<CLink*>& links, const CLink* link) {
  return std::find(links.begin(), links.end(), link) != links.end();
}

// Takes the link out of the pin's list when it is there.
void LeavePin(CConnectorBase* pin, CLink* link) {
  if (pin && Holds(pin->m_links, link)) pin->RemoveLink(link);
}

bool SkippedModule(CInst* inst) {
  if (!inst || !inst->HasChildren()) return false;
  auto* module = dynamic_cast<CInstCustom*>(inst);
  return module && module->m_skipOnSave;
}

}  // namespace

CLink::CLink(CInstCustom* parent) : m_parent(parent) {
  if (!parent) AfxMessageBox("CLink::CLink>pParentInstCustom==NULL", MB_OK);
}

CLink::~CLink() = default;

// ---- wiring ----

void CLink::AddToModule() {
  if (m_parent && m_parent->GetContents()) m_parent->GetContents()->AddLink(this);
}

void CLink::RemoveFromModule() {
  if (m_parent && m_parent->GetContents()) m_parent->GetContents()->RemoveLink(this);
}

void CLink::SetSource(CConnectorOut* source) {
  LeavePin(m_source, this);
  m_source = source;
  if (source) m_sourcePosition = (uint32_t)source->AddLink(this, false);
}

void CLink::SetTarget(CConnectorIn* target) {
  LeavePin(m_target, this);
  m_target = target;
  if (target) m_targetPosition = (uint32_t)target->AddLink(this, false);
}

void CLink::Detach(bool notify) {
  LeavePin(m_source, this);
  LeavePin(m_target, this);
  RemoveFromModule();
  m_targetDetached = true;
  m_sourceDetached = true;
  if (notify) NotifyDetached();
}

void CLink::DetachFromTarget(bool notify) {
  LeavePin(m_target, this);
  RemoveFromModule();
  m_targetDetached = true;
  if (notify) NotifyDetached();
}

void CLink::DetachFromSource(bool notify) {
  LeavePin(m_source, this);
  RemoveFromModule();
  m_sourceDetached = true;
  if (notify) NotifyDetached();
}

void CLink::NotifyDetached() {
  if (m_source) m_source->OnLinksChanged();
  if (m_target) m_target->OnLinksChanged();
  if (m_parent && (IsTriggerFrozen() || IsPullFrozen())) {
    // A fresh wave from both ends gives the other links of the loop a chance to
    // clear their frozen state.
    const int stamp = m_parent->NextStamp();
    if (m_target) m_target->L2R_TriggerId(stamp);
    if (m_source) (void)m_source->R2L_GetString(stamp);
    m_parent->UpdateErrorState(true);
  }
}

void CLink::Attach(bool notify) {
  if (m_source) m_source->InsertLinkAtPosition(this);
  if (m_target) m_target->InsertLinkAtPosition(this);
  AddToModule();
  Attached(notify);
}

void CLink::ReattachTarget(bool notify) {
  if (m_target) m_target->InsertLinkAtPosition(this);
  if (m_parent && (m_targetDetached || m_sourceDetached)) AddToModule();
  Attached(notify);
}

void CLink::ReattachSource(bool notify) {
  if (m_source) m_source->InsertLinkAtPosition(this);
  if (m_parent && (m_targetDetached || m_sourceDetached)) AddToModule();
  Attached(notify);
}

void CLink::Attached(bool notify) {
  m_targetDetached = false;
  m_sourceDetached = false;
  if (!notify) return;
  if (m_source) m_source->OnLinksChanged();
  if (m_target) m_target->OnLinksChanged();
  // A link that comes back frozen marks its module again.
  if (m_parent && (IsTriggerFrozen() || IsPullFrozen())) m_parent->MarkError();
}

void CLink::Destroy() {
  // Every occurrence goes, so that no pin keeps a pointer to the freed link.
  if (m_source && !m_sourceDetached)
    while (Holds(m_source->m_links, this)) m_source->RemoveLink(this);
  if (m_target && !m_targetDetached)
    while (Holds(m_target->m_links, this)) m_target->RemoveLink(this);
  // A link detached at either end has left its module's list already. An undo action
  // keeps such a link and may drop it after the module itself is gone, so the module
  // is not looked at then.
  if (!m_sourceDetached && !m_targetDetached) RemoveFromModule();
  delete this;
}

bool CLink::TouchesSkippedComponent() const {
  if (m_target && SkippedModule(m_target->GetOwner())) return true;
  return m_source && SkippedModule(m_source->GetOwner());
}

// ---- queries ----

int CLink::GetTargetIndex() const { return m_target ? m_target->m_index : 0; }

int CLink::GetSourcePinNumber() const {
  if (!m_source) return 0;
  CInst* owner = m_source->m_owner;
  return owner ? m_source->m_index + owner->GetInputCount() : m_source->m_index;
}

int CLink::GetSourceType() const { return m_source ? m_source->GetType() : 0; }

CLinkPointList& CLink::EnsurePoints() {
  if (!m_points) m_points = std::make_unique<CLinkPointList>();
  return *m_points;
}

// ---- depth guards ----

void CLink::SetFrozen(std::atomic<bool>& flag, bool frozen) {
  if (frozen == flag.load(std::memory_order_relaxed)) return;
  flag.store(frozen, std::memory_order_relaxed);
  if (!m_parent) return;
  if (frozen)
    m_parent->MarkError();
  else
    m_parent->UpdateErrorState(true);
}

// A wave may pass a link 20 times nested; the 20th pass already freezes the link
// and marks the module, the 21st answers the neutral value.
template <class R, class Pull>
R CLink::GuardScalar(R neutral, Pull pull) {
  if (!m_source) return neutral;
  const int depth = m_pullDepth.fetch_add(1, std::memory_order_relaxed) + 1;
  SetFrozen(m_pullFrozen, depth >= kDepthLimit);
  R result = depth <= kDepthLimit ? pull() : neutral;
  m_pullDepth.fetch_sub(1, std::memory_order_relaxed);
  return result;
}

// Array pulls pass 21 nested levels (entered at depths 0 to 20) and only the
// outermost pass decides the frozen state: frozen when some nested pass entered at
// depth 20 or more. The passes note that in a flag of their own rather than by
// leaving the counter raised for the outermost pass to reset, so a pull that
// another thread runs through the same link at the same time never finds the
// counter wiped under it.
template <class R, class Pull>
R CLink::GuardArray(Pull pull) {
  if (!m_source) return R();
  const int old = m_pullDepth.fetch_add(1, std::memory_order_relaxed);
  R result = old <= kDepthLimit ? pull() : R();
  if (old >= kDepthLimit) m_arrayCut.store(true, std::memory_order_relaxed);
  m_pullDepth.fetch_sub(1, std::memory_order_relaxed);
  if (old != 0) return result;
  SetFrozen(m_pullFrozen, m_arrayCut.exchange(false, std::memory_order_relaxed));
  return result;
}

bool CLink::R2L_GetBoolean(int stamp) {
  return GuardScalar<bool>(false, [&] { return m_source->R2L_GetBoolean(stamp); });
}
int CLink::R2L_GetInt(int stamp) {
  return GuardScalar<int>(0, [&] { return m_source->R2L_GetInt(stamp); });
}
float CLink::R2L_GetFloat(int stamp) {
  return GuardScalar<float>(0.0f, [&] { return m_source->R2L_GetFloat(stamp); });
}
CString CLink::R2L_GetString(int stamp) {
  return GuardScalar<CString>(CString(), [&] { return m_source->R2L_GetString(stamp); });
}
void CLink::R2L_Redraw(int stamp) {
  GuardScalar<int>(0, [&] {
    if (CInst* owner = m_source->m_owner) owner->R2L_Redraw(stamp, m_source->m_index);
    return 0;
  });
}
void CLink::R2L_RedrawArea(int stamp, const CRectF* area) {
  GuardScalar<int>(0, [&] {
    if (CInst* owner = m_source->m_owner) owner->R2L_RedrawArea(stamp, area, m_source->m_index);
    return 0;
  });
}

IntArrayRef CLink::R2L_GetIntArray(int stamp) {
  return GuardArray<IntArrayRef>([&] { return m_source->R2L_GetIntArray(stamp); });
}
FloatArrayRef CLink::R2L_GetFloatArray(int stamp) {
  return GuardArray<FloatArrayRef>([&] { return m_source->R2L_GetFloatArray(stamp); });
}
StringArrayRef CLink::R2L_GetStringArray(int stamp) {
  return GuardArray<StringArrayRef>([&] { return m_source->R2L_GetStringArray(stamp); });
}

void CLink::L2R_TriggerId(int stamp) {
  if (m_triggersBlocked || !m_target) return;
  const int depth = m_triggerDepth.fetch_add(1, std::memory_order_relaxed) + 1;
  SetFrozen(m_triggerFrozen, depth >= kDepthLimit);
  if (depth <= kDepthLimit) m_target->L2R_TriggerId(stamp);
  m_triggerDepth.fetch_sub(1, std::memory_order_relaxed);
}

// ---- requests and the view chain ----

bool CLink::FirstRequest(int stamp) {
  if (stamp == m_lastStamp) return false;
  m_lastStamp = stamp;
  return true;
}

bool CLink::FirstBusRequest(const CString& name, int stamp) {
  auto it = m_busStamps.find(name);
  if (it != m_busStamps.end() && it->second == stamp) return false;
  m_busStamps[name] = stamp;
  return true;
}

void CLink::L2R_Request(int stamp, int kind, CRequestList& list) {
  if (m_target && FirstRequest(stamp)) m_target->CollectRequest(stamp, kind, list);
}

void CLink::R2L_Request(int stamp, int kind, CRequestList& list) {
  if (m_source && FirstRequest(stamp)) m_source->R2L_Request(stamp, kind, list);
}

void CLink::L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list) {
  if (m_target && FirstBusRequest(name, stamp)) m_target->CollectBusRequest(name, stamp, kind, list);
}

void CLink::R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list) {
  if (m_source && FirstBusRequest(name, stamp)) m_source->R2L_BusRequest(name, stamp, kind, list);
}

void CLink::L2R_Mouse(int stamp, CGuiMouseEvent& event) {
  if (event.kind == CGuiMouseEvent::CaptureEnd || event.kind == CGuiMouseEvent::CapturedMove) {
    if (!m_viewChain) return;
  } else if (event.kind == CGuiMouseEvent::LeftDown) {
    m_viewChain = false;
  }
  if (m_target && m_target->m_owner) m_target->m_owner->L2R_Mouse(stamp, event, m_target->m_index);
}

void CLink::R2L_AttachView(int stamp) {
  if (!m_source) return;
  m_viewChain = true;
  if (CInst* owner = m_source->m_owner) owner->R2L_AttachView(stamp, this, m_source->m_index);
}

void CLink::R2L_DetachView(int stamp) {
  if (!m_source) return;
  m_viewChain = false;
  if (CInst* owner = m_source->m_owner) owner->R2L_DetachView(stamp, m_source->m_index);
}

// ---- archive record ----

void CLink::Save(CArchive& ar) {
  int bendPoints = m_points ? m_points->GetCount() : 0;
  // The count is one byte and includes the straight marker: points beyond what it
  // can hold are not written, so the record always reads back as written.
  const int room = kMaxRecordPoints - (m_straight ? 1 : 0);
  if (bendPoints > room) {
    DebugPrintf("Link: %d bend points, only the first %d are saved\n", bendPoints, room);
    bendPoints = room;
  }
  const int count = m_points ? bendPoints + (m_straight ? 1 : 0) : 0;
  ar << (BYTE)count;
  if (m_points) {
    for (int i = 0; i < bendPoints; ++i) ar << (short)m_points->GetX(i) << (short)m_points->GetY(i);
    if (m_straight) ar << (short)kStraightMarker << (short)kStraightMarker;
  }
  ar << (WORD)(m_source ? m_source->GetOwnerIndex() : 0) << (BYTE)(m_source ? m_source->m_index : 0);
  ar << (WORD)(m_target ? m_target->GetOwnerIndex() : 0) << (BYTE)(m_target ? m_target->m_index : 0);
  ar << (BYTE)m_sourcePosition << (BYTE)m_targetPosition;
  ar << (BYTE)(IsTriggerFrozen() ? 1 : 0) << (BYTE)(IsPullFrozen() ? 1 : 0) << (BYTE)(m_triggersBlocked ? 1 : 0);
}

void CLink::Load(CArchive& ar, int fileVersion) {
  const int version = (int16_t)fileVersion;
  BYTE count;
  ar >> count;
  // A count the data cannot hold is rejected before anything is read as points.
  const ULONGLONG entry = version < 126 ? 2 : 4;
  const ULONGLONG tail = 6 + (version > 61 ? 2 : 0) + (version > 164 ? 2 : 0) + (version > 173 ? 1 : 0);
  if (count * entry + tail > ar.Remaining()) ar.ThrowException(CArchiveException::endOfFile);

  // Bend points are kept only where the schematic is edited.
  const bool keepPoints = GetRunMode() == RUNMODE_AUTHORING;
  if (keepPoints && count && !m_points) m_points = std::make_unique<CLinkPointList>();
  for (int i = 0; i < count; ++i) {
    if (version < 126) {
      BYTE x, y;
      ar >> x >> y;
      if (keepPoints) m_points->Add(x, y);
      continue;
    }
    short x, y;
    ar >> x >> y;
    if (x == kStraightMarker && y == kStraightMarker) {
      m_straight = true;
    } else if (x != kStraightMarker && x >= 0 && x <= 1020 && y >= 0 && y <= 1020) {
      if (keepPoints) m_points->Add(x, y);
    }
  }
  WORD sourceComponent, targetComponent;
  BYTE sourcePin, targetPin;
  ar >> sourceComponent >> sourcePin >> targetComponent >> targetPin;
  if (version > 61) {
    BYTE sourcePosition, targetPosition;
    ar >> sourcePosition >> targetPosition;
    m_sourcePosition = sourcePosition;
    m_targetPosition = targetPosition;
  }
  if (version > 164) {
    BYTE triggerFrozen, pullFrozen;
    ar >> triggerFrozen >> pullFrozen;
    m_triggerFrozen.store(triggerFrozen != 0);
    m_pullFrozen.store(pullFrozen != 0);
  }
  if (version > 173) {
    BYTE blocked;
    ar >> blocked;
    m_triggersBlocked = blocked != 0;
  }

  if (!m_parent || !m_parent->GetContents()) throw CString("Link load: the link has no module");
  const CModuleContents& contents = *m_parent->GetContents();
  const int children = contents.GetChildCount();
  const int source = (int16_t)sourceComponent, target = (int16_t)targetComponent;
  if (source < 0 || source >= children || target < 0 || target >= children)
    throw FormatString("Link load: component index %d or %d out of range in module \"%s\"", source, target,
                       m_parent->GetLabel().GetString());
  m_source = nullptr;
  m_target = nullptr;
  CInst* from = contents.GetChild(source);
  if (!from)
    throw FormatString("Link load: source component %d missing in module \"%s\"", source,
                       m_parent->GetLabel().GetString());
  CInst* to = contents.GetChild(target);
  if (!to)
    throw FormatString("Link load: target component %d missing in module \"%s\"", target,
                       m_parent->GetLabel().GetString());
  // A pin index out of range leaves that end unset; the contents reader drops the link.
  m_target = to->GetInput(targetPin);
  m_source = from->GetOutput(sourcePin);
  if (m_source && m_target) {
    m_source->AddLink(this, version > 61);
    m_target->AddLink(this, version > 61);
  }
}
