// Output pins: link list upkeep, link-change notices and the pushes along links.
// The reads and their conversions are in CConnectorOutValues.cpp.
#include "engine/pins/CConnectorOut.h"

#include <algorithm>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/gui/CGuiMouseEvent.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"
#include "engine/gui/CPaintTool.h"
#include "engine/root/CInitPlan.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "engine/detail/LinkWalk.h"

using qm::detail::WalkLinks;
using qm::detail::WalkLinksBackwards;

namespace {

// L2R_TriggerId rewrites the stream constant for these types. The list matches
// CConnectorOut::IsConstantType, which decides which outputs get a constant at all. A type present
// there but absent here would keep the old value in its lanes after a trigger.
bool IsValueType(int type) {
  return type == CT_STRING || type == CT_FLOAT || type == CT_INT || type == CT_BOOLEAN || type == CT_VALUE;
}

}  // namespace

// Tells whether a pin of this type may carry a request of this kind. A Template pin lets every
// kind through, and so does a kind without a case, such as 3, on a pin of any type. For example,
// kind 5 passes a Voices pin but stops at a Notes pin.
bool RequestKindFitsType(int kind, int type) {
  if (type == CT_TEMPLATE) return true;
  switch (kind) {
    case 0: return IsConnectorTypeInClass(type, CC_STREAM);
    case 1: return type == CT_PRESET;
    case 2: return type == CT_VIEW;
    case 4:
    case 6: return type == CT_NOTES;
    case 5:
    case 7: return type == CT_VOICES;
    default: return true;
  }
}

CConnectorOut::CConnectorOut(CInst* owner, int index, int xOffset, int yOffset)
    : CConnectorBase(owner, index, xOffset, yOffset) {}

CConnectorOut::~CConnectorOut() {
  StaleInitPlans();  // a renewal's plan may ask this pin's constant
  DestroyAllLinks();
  DropConstantRecord();
}

void CConnectorOut::DropConstantRecord() {
  // A process still holding this pin as a listener must not call it once it is
  // gone. While the engine closes, processes may already be gone themselves and
  // no longer call their listeners.
  if (m_constant && m_constant->process && !(m_owner && m_owner->IsEngineClosing()))
    m_constant->process->RemoveInitialised(this);
  // Without a record WriteValueToStream returns at once, so triggers stop touching stream data.
  // The next layout pass makes a new record through EnsureConstantRecord, and its main offset
  // starts at -1, which StoreLanesInProcess refuses until a place is given.
  m_constant.reset();
}

CString CConnectorOut::GetDisplayName() { return LabelOrPinName(&CInstTypeDef::outputs); }

// ---- link list upkeep ----

int CConnectorOut::AddLink(CLink* link, bool keepOrder) { return AppendLink(link, keepOrder, &CLink::m_sourcePosition); }

// The walk helper is told before the list changes, and positions are renumbered only once the link
// is out. The constant goes even when other links remain, since a later layout or offset query
// builds it again.
void CConnectorOut::RemoveLink(CLink* link) {
  qm::detail::BeforeLinksChange(m_links);
  std::erase(m_links, link);
  DropConstantRecord();
  RenumberLinks(&CLink::m_sourcePosition);
}

int CConnectorOut::InsertLinkAtPosition(CLink* link) {
  return InsertLinkAtStoredPosition(link, &CLink::m_sourcePosition);
}

void CConnectorOut::DetachLinksFromTargets() {
  // The callback's result steers the walk: true goes on to the next link, false ends it.
  WalkLinks(m_links, [](CLink* l) { l->DetachFromTarget(true); return true; });
}

void CConnectorOut::ReattachLinksToTargets() {
  WalkLinks(m_links, [](CLink* l) { l->ReattachTarget(true); return true; });
}

// The owner hears of the change before the receivers do. The notice starts a new round with its
// own stamp, whereas L2R_LinkChanged passes on the stamp it was given. Without an owner nobody is
// told.
void CConnectorOut::OnLinksChanged() {
  if (!m_owner) return;
  m_owner->OutputLinkChanged(m_index);
  const int stamp = NextStamp();
  WalkLinks(m_links, [&](CLink* l) { l->L2R_LinkChanged(stamp); return true; });
}

bool CConnectorOut::UsesData(CMonoSoundProcess* process) {
  return m_owner && m_owner->OutputUsesData(process, m_index);
}

void CConnectorOut::OnRemove(CMonoSoundProcess* process) {
  // Only the process the constant is tied to clears the pointer, so a late call from an earlier
  // one leaves its successor in place. Value and offsets stay: triggers go on updating the stored
  // value, and the next R2L_InitData ties the constant to a process again.
  if (m_constant && m_constant->process == process) m_constant->process = nullptr;
}

// One lock covers both reads, so the count and the messages belong to the same moment.
std::pair<uint64_t, std::deque<CMidiMessage>> CConnectorOut::GetMidiEventHistory() const {
  CSingleLock lock(&GetGlobalEngineMutex());
  return {m_midiCount, KeptMidiMessages()};
}

// ---- pushes ----

void CConnectorOut::L2R_TriggerId(int stamp) {
  CConnectorBase::L2R_TriggerId(stamp);
  CSynth* engine = m_owner ? m_owner->GetEngine() : nullptr;
  // The depth is lowered exactly when it was raised, whatever the receivers did to
  // this pin's links meanwhile.
  const bool fanOut = engine && m_links.size() > 1;
  // Raised once per pin, not once per link: three links add 1, and a second fan-out reached inside
  // the walk adds another 1.
  if (fanOut) engine->GetSoundState().m_fanOutDepth.fetch_add(1, std::memory_order_relaxed);
  // A receiver may delete this pin's component: then the pin is gone.
  const bool pinKept = WalkLinks(m_links, [&](CLink* l) { l->L2R_TriggerId(stamp); return true; });
  // Works on locals alone, because the pin may be gone by now.
  if (fanOut) engine->GetSoundState().m_fanOutDepth.fetch_sub(1, std::memory_order_relaxed);
  // pinKept has to be tested first, since the owner and the type are read from the pin itself. The
  // constant is rewritten after all receivers have had the trigger.
  if (pinKept && m_owner && IsValueType(GetType())) WriteValueToStream(stamp);
}

void CConnectorOut::T_Event(CTimedEventBase* event) {
  CConnectorBase::T_Event(event);
  if (m_links.size() == 1) {
    // A chain of single links nests one call per component, as a walk does.
    CLink* link = m_links[0];
    qm::WithStackRoom([&] { link->T_Event(event); });
  } else {
    // Every receiver starts from the payload the event was posted with.
    event->PrepareText();
    const bool pinKept = WalkLinks(m_links, [&](CLink* l) {
      event->ReleaseText();
      l->T_Event(event);
      return true;
    });
    if (!pinKept) return;  // a receiver deleted this pin's component
  }
  if (m_owner && GetType() == CT_VALUE) WriteValueToStream(NextStamp());
}

void CConnectorOut::L2R_Midi(int stamp, const CMidiMessage& message) {
  CConnectorBase::L2R_Midi(stamp, message);
  WalkLinks(m_links, [&](CLink* l) { l->L2R_Midi(stamp, message); return true; });
}

void CConnectorOut::L2R_LinkChanged(int stamp) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_LinkChanged(stamp); return true; });
}

void CConnectorOut::L2R_ViewAreaChanged(int stamp) {
  if (m_viewAreaStamp == stamp) return;
  // Stored before the walk: a notice that returns through a ring during the walk must already find
  // its stamp here, or it would go round without end.
  m_viewAreaStamp = stamp;
  WalkLinks(m_links, [&](CLink* l) { l->L2R_ViewAreaChanged(stamp); return true; });
}

void CConnectorOut::L2R_Draw(int stamp, GpGraphics* g, const CPointF& origin, float scale, const CRectF* update,
                             DWORD flags) {
  // First link first: later links draw on top.
  WalkLinks(m_links, [&](CLink* l) { l->L2R_Draw(stamp, g, origin, scale, update, flags); return true; });
}

// Asks the last link first, because it is drawn on top. Without a link on the capture path, the
// first non-null answer in that order is kept. With links A, B and C where C has nothing and both
// others answer, B wins; if A is on the capture path, A's answer replaces B's, even when it is
// null.
CMousePositionInfo* CConnectorOut::L2R_GetMousePositionInfo(int stamp, const CPointF& point) {
  CMousePositionInfo* found = nullptr;
  WalkLinksBackwards(m_links, [&](CLink* l) {
    CMousePositionInfo* info = l->L2R_GetMousePositionInfo(stamp, point);
    if (l->m_viewChain) {
      // The link on the capture path answers, even with nothing.
      found = info;
      return false;
    }
    if (!found) found = info;
    return true;
  });
  return found;
}

// Topmost link first, as for the position query. The flag is tested before each link, so an event
// that arrives already stopped reaches none of them.
void CConnectorOut::L2R_Mouse(int stamp, CGuiMouseEvent& event) {
  WalkLinksBackwards(m_links, [&](CLink* l) {
    if (event.stopRouting) return false;
    l->L2R_Mouse(stamp, event);
    return true;
  });
}

void CConnectorOut::L2R_GetGuiItems(int stamp, CGuiItemList& items) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_GetGuiItems(stamp, items); return true; });
}

// The first link that leads to a definite type decides. Targets of Template, Float and Int give
// Float, and the Int link is not asked. The result is 0 when no link knows a type.
int CConnectorOut::L2R_GetInputType(int value) {
  int type = 0;
  WalkLinks(m_links, [&](CLink* l) {
    const int t = l->L2R_GetInputType(value);
    if (t == CT_NONE || t == CT_TEMPLATE) return true;
    type = t;
    return false;
  });
  return type;
}

// Same choice as L2R_GetInputType, made for one named bus element.
int CConnectorOut::L2R_BusGetInputType(const CString& name, int value) {
  int type = 0;
  WalkLinks(m_links, [&](CLink* l) {
    const int t = l->L2R_BusGetInputType(name, value);
    if (t == CT_NONE || t == CT_TEMPLATE) return true;
    type = t;
    return false;
  });
  return type;
}

CRuleSlot* CConnectorOut::L2R_GetRule(int value) {
  return qm::detail::ThroughFirstLink(m_links, [&](CLink* l) { return l->L2R_GetRule(value); });
}

// One active receiver is enough, and the walk ends there, so the last answer stored is also the
// result. Pins that are neither stream nor Template answer false without asking their links.
bool CConnectorOut::L2R_StreamIsActive(int value) {
  const int type = GetType();
  if (!IsConnectorTypeInClass(type, CC_STREAM) && type != CT_TEMPLATE) return false;
  bool active = false;
  WalkLinks(m_links, [&](CLink* l) {
    active = l->L2R_StreamIsActive(value);
    return !active;
  });
  return active;
}

void CConnectorOut::L2R_Request(int stamp, int kind, CRequestList& list) {
  if (!RequestKindFitsType(kind, GetType())) return;
  WalkLinks(m_links, [&](CLink* l) { l->L2R_Request(stamp, kind, list); return true; });
}

void CConnectorOut::L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list) {
  const int type = GetType();
  if (type != CT_BUS && type != CT_TEMPLATE) return;
  WalkLinks(m_links, [&](CLink* l) { l->L2R_BusRequest(name, stamp, kind, list); return true; });
}

// The owner is asked before the links. A kind 0 request then goes out along every link, including
// the one it came up through, with the same stamp. Other kinds, such as 5 on a Voices output, go
// to the owner only.
void CConnectorOut::R2L_Request(int stamp, int kind, CRequestList& list) {
  if (!RequestKindFitsType(kind, GetType())) return;
  if (m_owner) m_owner->R2L_Request(stamp, kind, list, m_index);
  // Kind 0 floods the whole connected stream network, forward along this output too.
  if (kind == 0) WalkLinks(m_links, [&](CLink* l) { l->L2R_Request(stamp, 0, list); return true; });
}

// Travels like R2L_Request: the owner first, then forward along the links for kind 0 only.
void CConnectorOut::R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list) {
  if (m_owner) m_owner->R2L_BusRequest(name, stamp, kind, list, m_index);
  if (kind == 0) WalkLinks(m_links, [&](CLink* l) { l->L2R_BusRequest(name, stamp, 0, list); return true; });
}

void CConnectorOut::L2R_BusTriggerId(const CString& name, int stamp) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_BusTriggerId(name, stamp); return true; });
}

void CConnectorOut::L2R_BusReLink(const CString& name, int stamp) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_BusReLink(name, stamp); return true; });
}

void CConnectorOut::L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_BusOffsetChange(stamp, owner, name); return true; });
}

void CConnectorOut::L2R_ReLink(int stamp) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_ReLink(stamp); return true; });
}

void CConnectorOut::L2R_OffsetChange(int pass, CInst* component) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_OffsetChange(pass, component); return true; });
}

void CConnectorOut::L2R_MidiAllNotesOff(int value) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_MidiAllNotesOff(value); return true; });
}

// No link can end this walk by handling the parameter; each receiver gets the same number, value
// and flags.
void CConnectorOut::L2R_SetVstParameter(int parameter, float value, int flags) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_SetVstParameter(parameter, value, flags); return true; });
}

void CConnectorOut::L2R_SetNProgs(int count, int value) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_SetNProgs(count, value); return true; });
}

void CConnectorOut::L2R_SetCurrentProg(int program, int value) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_SetCurrentProg(program, value); return true; });
}

void CConnectorOut::L2R_ClearCurrentProg(int value) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_ClearCurrentProg(value); return true; });
}

void CConnectorOut::L2R_SaveCurrentProg() {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_SaveCurrentProg(); return true; });
}

void CConnectorOut::L2R_SetLock(bool state) {
  WalkLinks(m_links, [&](CLink* l) { l->L2R_SetLock(state); return true; });
}
