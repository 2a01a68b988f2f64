/*
 * Moves traffic between the links that end at an input and the component that owns the pin. Value
 * pulls go out through the links and come back combined: numbers and points are added up, strings
 * are joined, booleans are ORed, arrays from several links are merged in buffers the pin keeps,
 * and most results handed out by pointer come from the first link alone. What arrives from a
 * source goes to the owner together with m_index, in several cases only after a test of the
 * connector type. Notices run the other way, up the links. Link order therefore matters, and since
 * a call through a link may change the list or delete the pin's component, the loops go through
 * WalkLinks, whose callback answers whether to go on.
 */
#include "engine/pins/CConnectorIn.h"

#include <algorithm>

#include <boost/container/small_vector.hpp>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"
#include "engine/detail/LinkWalk.h"
#include "engine/detail/PinSums.h"

using qm::detail::AddFloat;
using qm::detail::CFloatSum;
using qm::detail::AddInt;
using qm::detail::AddPoint;
using qm::detail::AddString;
using qm::detail::ThroughFirstLink;
using qm::detail::WalkLinks;
using qm::detail::WrapAdd;

namespace {


}  // namespace

CConnectorIn::CConnectorIn(CInst* owner, int index, int xOffset, int yOffset)
    : CConnectorBase(owner, index, xOffset, yOffset) {}

// The links are destroyed at this level and not in the base destructor, because there virtual
// calls would no longer reach this class's RemoveLink, which is pure virtual in the base.
CConnectorIn::~CConnectorIn() { DestroyAllLinks(); }

CString CConnectorIn::GetDisplayName() { return LabelOrPinName(&CInstTypeDef::inputs); }

// ---- link list upkeep ----

int CConnectorIn::AddLink(CLink* link, bool keepOrder) { return AppendLink(link, keepOrder, &CLink::m_targetPosition); }

// Takes the link out of the list but does not delete it. A link that is not listed erases nothing,
// and the renumbering still runs.
void CConnectorIn::RemoveLink(CLink* link) {
  // Has to come before the erase, while the list still has its old content.
  qm::detail::BeforeLinksChange(m_links);
  auto it = std::find(m_links.begin(), m_links.end(), link);
  if (it != m_links.end()) m_links.erase(it);
  // Closes the gap in the stored positions: with links at 0, 1 and 2, removing the middle one
  // turns the old 2 into 1.
  RenumberLinks(&CLink::m_targetPosition);
}

// The link must already carry its wanted place in m_targetPosition, since that field and not an
// argument decides where it goes.
int CConnectorIn::InsertLinkAtPosition(CLink* link) {
  return InsertLinkAtStoredPosition(link, &CLink::m_targetPosition);
}

void CConnectorIn::UnlinkAll() {
  WalkLinks(m_links, [](CLink* l) { l->DetachFromSource(true); return true; });
}

// Counterpart of UnlinkAll. It reaches only links that are still in m_links, so it can restore the
// source ends only while this input has kept its list.
void CConnectorIn::ReattachLinksToSources() {
  WalkLinks(m_links, [](CLink* l) { l->ReattachSource(true); return true; });
}

// Tells the owner that this input's links have changed. Without an owner or an engine nothing
// happens at all. The order is the optional trigger first, then InputLinkChanged, then
// L2R_LinkChanged.
void CConnectorIn::OnLinksChanged() {
  if (!m_owner || !m_owner->GetEngine()) return;
  // The switch holds back only the trigger; both link notices below go out either way.
  if (TriggerOnLinkSwitch.load(std::memory_order_relaxed)) {
    const int type = GetType();
    // Stream and template inputs are not fired, and neither is an input the owner reports as
    // unlinked, so taking away the last link gives no trigger here.
    if (!IsConnectorTypeInClass(type, CC_STREAM) && type != CT_TEMPLATE && m_owner->IsInputLinked(m_index)) {
      // Linking a value into a component makes it react at once.
      const int stamp = NextStamp();
      // The qualified call runs the base part only. A virtual call would land in this class's
      // override, which also triggers the owner, and the next line would then fire it a second
      // time.
      CConnectorBase::L2R_TriggerId(stamp);
      m_owner->L2R_TriggerId(stamp, m_index);
    }
  }
  m_owner->InputLinkChanged(m_index);
  m_owner->L2R_LinkChanged(NextStamp(), m_index);
}

bool CConnectorIn::UsesData(CMonoSoundProcess* process) {
  return m_owner && m_owner->InputUsesData(process, m_index);
}

// ---- what arrives through a link ----

void CConnectorIn::L2R_TriggerId(int stamp) {
  // Comes before the owner test, so the base part runs for a pin without an owner too, and before
  // the owner has reacted.
  CConnectorBase::L2R_TriggerId(stamp);
  if (m_owner) m_owner->L2R_TriggerId(stamp, m_index);
}

// Only a CT_MIDI input passes the message itself on, after the base has seen it. A green data
// input gives its owner a bare trigger and drops the message content; other types ignore it.
void CConnectorIn::L2R_Midi(int stamp, const CMidiMessage& message) {
  if (!m_owner) return;
  const int type = GetType();
  if (type == CT_MIDI) {
    CConnectorBase::L2R_Midi(stamp, message);
    m_owner->L2R_Midi(stamp, message, m_index);
  } else if (IsConnectorTypeInClass(type, CC_GREEN_DATA)) {
    // MIDI arriving at a value input acts as a trigger.
    m_owner->L2R_TriggerId(stamp, m_index);
  }
}

void CConnectorIn::T_Event(CTimedEventBase* event) {
  if (!m_owner) return;
  CSynth* engine = m_owner->GetEngine();
  // Without an engine there is nowhere to schedule the trigger, so the MIDI event then falls
  // through and reaches the owner as it is.
  if (event->GetKind() == TEK_MIDI && IsConnectorTypeInClass(GetType(), CC_GREEN_DATA) && engine) {
    // The trigger it stands for runs on the user-interface side.
    auto* trigger = new CTimedEventTrigger();
    if (!trigger) return;
    trigger->m_targetInput = this;
    // Due at the scheduler's present time, so no delay is added to that of the MIDI event.
    trigger->m_dueTime = engine->GetSchedulerTime();
    // The new event is handed over here and not deleted by this method. The return that follows
    // keeps the MIDI event itself from the owner.
    engine->ScheduleGuiEvent(trigger);
    return;
  }
  CConnectorBase::T_Event(event);
  m_owner->T_Event(event, m_index);
}

// A pin with a concrete type answers for itself. CT_NONE and CT_TEMPLATE take their type from
// elsewhere, so the question goes on through the owner, and the answer is 0 when there is none.
int CConnectorIn::L2R_GetInputType(int value) {
  const int type = GetType();
  if (type != CT_NONE && type != CT_TEMPLATE) return type;
  return m_owner ? m_owner->R2L_GetOutputType(value, m_index) : 0;
}

// A template input may stand for a stream, so it passes the question on as a stream input does;
// other types answer false without asking the owner.
bool CConnectorIn::L2R_StreamIsActive(int value) {
  const int type = GetType();
  if (!m_owner || (!IsConnectorTypeInClass(type, CC_STREAM) && type != CT_TEMPLATE)) return false;
  return m_owner->L2R_StreamIsActive(value, m_index);
}

// Handles a request that comes down a link; R2L_Request below is the opposite direction and does
// not involve the owner. The owner adds its entries before the request spreads, so they precede
// those gathered through the links. The same stamp goes along the whole way.
void CConnectorBase::CollectRequest(int stamp, int kind, CRequestList& list) {
  if (!RequestKindFitsType(kind, GetType())) return;
  if (m_owner) m_owner->L2R_Request(stamp, kind, list, m_index);
  // Kind 0 floods the whole connected stream network, back up this input too.
  if (kind == 0) WalkLinks(m_links, [&](CLink* l) { l->R2L_Request(stamp, 0, list); return true; });
}

// Bus form of CollectRequest. The pin's type decides alone here, whatever the kind: CT_BUS and
// CT_TEMPLATE pass, others add nothing to the list.
void CConnectorIn::CollectBusRequest(const CString& name, int stamp, int kind, CRequestList& list) {
  const int type = GetType();
  if (type != CT_BUS && type != CT_TEMPLATE) return;
  if (m_owner) m_owner->L2R_BusRequest(name, stamp, kind, list, m_index);
  if (kind == 0) WalkLinks(m_links, [&](CLink* l) { l->R2L_BusRequest(name, stamp, 0, list); return true; });
}

// ---- notices back to the sources ----

void CConnectorIn::R2L_Redraw(int stamp) {
  // Notices go to the links in list order. This pin compares neither stamp nor type for them, so
  // one that arrives twice is sent up twice.
  WalkLinks(m_links, [&](CLink* l) { l->R2L_Redraw(stamp); return true; });
}

void CConnectorIn::R2L_RedrawArea(int stamp, const CRectF* area) {
  WalkLinks(m_links, [&](CLink* l) { l->R2L_RedrawArea(stamp, area); return true; });
}

void CConnectorIn::R2L_SetInOutType(int stamp, int type) {
  // Only the sources are told; the type of this pin is not changed here.
  WalkLinks(m_links, [&](CLink* l) { l->R2L_SetInOutType(stamp, type); return true; });
}

void CConnectorIn::R2L_AttachView(int stamp) {
  WalkLinks(m_links, [&](CLink* l) { l->R2L_AttachView(stamp); return true; });
}

void CConnectorIn::DetachView(int stamp) {
  WalkLinks(m_links, [&](CLink* l) { l->R2L_DetachView(stamp); return true; });
}

void CConnectorIn::R2L_PresetFloatAutomation(int parameter, float value) {
  WalkLinks(m_links, [&](CLink* l) { l->R2L_PresetFloatAutomation(parameter, value); return true; });
}

void CConnectorIn::R2L_PresetFloatAutomationRecording(int parameter, bool flag) {
  WalkLinks(m_links, [&](CLink* l) { l->R2L_PresetFloatAutomationRecording(parameter, flag); return true; });
}

void CConnectorIn::BusSetInOutType(const CString& name, int stamp, int type) {
  WalkLinks(m_links, [&](CLink* l) { l->R2L_BusSetInOutType(name, stamp, type); return true; });
}

void CConnectorIn::R2L_Request(int stamp, int kind, CRequestList& list) {
  // Example: kind 1 goes up from a CT_PRESET or CT_TEMPLATE input but stops at a CT_VIEW input.
  if (!RequestKindFitsType(kind, GetType())) return;
  WalkLinks(m_links, [&](CLink* l) { l->R2L_Request(stamp, kind, list); return true; });
}

void CConnectorIn::BusRequest(const CString& name, int stamp, int kind, CRequestList& list) {
  const int type = GetType();
  if (type != CT_BUS && type != CT_TEMPLATE) return;
  WalkLinks(m_links, [&](CLink* l) { l->R2L_BusRequest(name, stamp, kind, list); return true; });
}

// ---- value pulls ----

float CConnectorIn::R2L_GetFloat(int stamp) {
  CFloatSum sum;
  WalkLinks(m_links, [&](CLink* l) { sum.Add(l->R2L_GetFloat(stamp)); return true; });
  return sum.Get();
}

// Links that give 3, -1 and 5 read as 7, and an input without links reads as 0. WrapAdd takes the
// place of a plain +, whose overflow on int is undefined in C++.
int CConnectorIn::R2L_GetInt(int stamp) {
  int sum = 0;
  WalkLinks(m_links, [&](CLink* l) { sum = WrapAdd(sum, l->R2L_GetInt(stamp)); return true; });
  return sum;
}

bool CConnectorIn::R2L_GetBoolean(int stamp) {
  bool any = false;
  // Stops at the first true: with false, true, false the third source is not asked. Sources must
  // not count on being read each time.
  WalkLinks(m_links, [&](CLink* l) { any = l->R2L_GetBoolean(stamp); return !any; });
  return any;
}

CPointF CConnectorIn::R2L_GetPoint(int stamp) {
  CPointF sum;
  WalkLinks(m_links, [&](CLink* l) { AddPoint(sum, l->R2L_GetPoint(stamp)); return true; });
  return sum;
}

CString CConnectorIn::R2L_GetString(int stamp) {
  CString text;
  // Joined in link order, so "ab" and "c" give "abc", and moving a link changes the text.
  WalkLinks(m_links, [&](CLink* l) { text += l->R2L_GetString(stamp); return true; });
  return text;
}

// Makes the record on first use, so inputs that never combine anything carry just a null pointer.
CConnectorIn::MixRecord& CConnectorIn::Mix() {
  if (!m_mixRecord) m_mixRecord = std::make_unique<MixRecord>();
  return *m_mixRecord;
}

// Several links: the arrays are read first, then combined into the input's buffer.
template <class T, class Read, class Add>
ArrayRef<T> CConnectorIn::CombineArrays(std::shared_ptr<std::vector<T>> MixRecord::*buffer, Read read, Add add) {
  // Eight parts fit without a heap allocation; more links still work but allocate.
  boost::container::small_vector<ArrayRef<T>, 8> parts;
  const bool pinKept = WalkLinks(m_links, [&](CLink* l) {
    // A source without an array is left out, so there may be fewer parts than links, or none.
    if (ArrayRef<T> a = read(l)) parts.push_back(std::move(a));
    return true;
  });
  // Must stay ahead of any use of a member: m_owner and m_mixRecord are gone with the pin, and
  // only locals may be touched.
  if (!pinKept) return {};  // a source deleted this pin's component
  CSynth* engine = m_owner ? m_owner->GetEngine() : nullptr;
  // The sources were read above, before the mutex is passed on, so their code does not run under a
  // lock taken here. The buffer goes in as a callable, which puts off creating the record until a
  // buffer is really asked for.
  return qm::detail::SumArrays<T>(parts, engine ? &engine->GetSoundState().m_arrayMutex : nullptr,
                                  [&]() -> auto& { return Mix().*buffer; }, add);
}

IntArrayRef CConnectorIn::R2L_GetIntArray(int stamp) {
  if (m_links.empty()) return nullptr;
  // A single link needs no merging, so the source's array is passed on and m_mixRecord stays
  // unused. With two links, {1, 2} and {10, 20} combine to {11, 22}.
  if (m_links.size() == 1) return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetIntArray(stamp); });
  return CombineArrays<int>(&MixRecord::ints, [&](CLink* l) { return l->R2L_GetIntArray(stamp); }, AddInt);
}

FloatArrayRef CConnectorIn::R2L_GetFloatArray(int stamp) {
  if (m_links.empty()) return nullptr;
  if (m_links.size() == 1) return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetFloatArray(stamp); });
  return CombineArrays<float>(&MixRecord::floats, [&](CLink* l) { return l->R2L_GetFloatArray(stamp); }, AddFloat);
}

StringArrayRef CConnectorIn::R2L_GetStringArray(int stamp) {
  if (m_links.empty()) return nullptr;
  if (m_links.size() == 1) return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetStringArray(stamp); });
  return CombineArrays<CString>(&MixRecord::strings, [&](CLink* l) { return l->R2L_GetStringArray(stamp); },
                                AddString);
}

PointArrayRef CConnectorIn::R2L_GetPointArray(int stamp) {
  if (m_links.empty()) return nullptr;
  if (m_links.size() == 1) return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetPointArray(stamp); });
  return CombineArrays<CPointF>(&MixRecord::points, [&](CLink* l) { return l->R2L_GetPointArray(stamp); },
                                AddPoint);
}

// This read and the pointer reads that follow, up to R2L_GetViewArea, do not combine: the link at
// position 0 decides and the others are not asked. Reordering the links can change the result.
ARGB* CConnectorIn::R2L_GetColor(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetColor(stamp); });
}
CRectF* CConnectorIn::R2L_GetArea(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetArea(stamp); });
}
CPoolBitmap* CConnectorIn::R2L_GetBitmap(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetBitmap(stamp); });
}
CColorMatrix* CConnectorIn::R2L_GetColorMatrix(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetColorMatrix(stamp); });
}
CFontDesc* CConnectorIn::R2L_GetFont(int stamp, float scale) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetFont(stamp, scale); });
}
cv::Mat* CConnectorIn::R2L_GetVideoFrame(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetVideoFrame(stamp); });
}
MemBuffer* CConnectorIn::R2L_GetMem(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetMem(stamp); });
}
CMemArray* CConnectorIn::R2L_GetMemArray(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetMemArray(stamp); });
}
CBitmapArray* CConnectorIn::GetBitmapArray(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetBitmapArray(stamp); });
}
CPaintTool* CConnectorIn::R2L_GetPaintTool(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetPaintTool(stamp); });
}
GpStringFormat* CConnectorIn::R2L_GetStringFormat(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetStringFormat(stamp); });
}
CRectF* CConnectorIn::R2L_GetViewArea(int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_GetViewArea(stamp); });
}

// Prefers the area whose owner is the component the mouse is aimed at, else takes the first one
// found. If the links give null, A and B, the answer is B when its owner is the mouse target and A
// otherwise.
CSchematicControlArea* CConnectorIn::R2L_GetWndArea(int stamp, const CRectF* area, float scale) {
  CSynth* engine = m_owner ? m_owner->GetEngine() : nullptr;
  CInst* mouseGui = engine ? engine->GetWindowState().m_mouseTargetGui : nullptr;
  CSchematicControlArea* first = nullptr;
  CSchematicControlArea* preferred = nullptr;
  WalkLinks(m_links, [&](CLink* l) {
    CSchematicControlArea* a = l->R2L_GetWndArea(stamp, area, scale);
    if (!a) return true;
    if (mouseGui && a->GetOwner() == mouseGui) {
      preferred = a;
      // Nothing can beat this match, so the remaining links are not asked.
      return false;
    }
    // Remembered without ending the walk, because a later link may still hold the mouse target.
    if (!first) first = a;
    return true;
  });
  // Uses locals only, so it does not depend on the pin still being there after the walk.
  return preferred ? preferred : first;
}

int CConnectorIn::GetLinkedSourceType() { return m_links.empty() ? 0 : m_links[0]->GetSourceType(); }

// ---- bus pulls ----

float CConnectorIn::BusGetFloat(const CString& name, int stamp) {
  // The bus reads combine as the plain reads do; each link is asked for the one element called
  // name.
  CFloatSum sum;
  WalkLinks(m_links, [&](CLink* l) { sum.Add(l->R2L_BusGetFloat(name, stamp)); return true; });
  return sum.Get();
}

int CConnectorIn::BusGetInt(const CString& name, int stamp) {
  int sum = 0;
  WalkLinks(m_links, [&](CLink* l) { sum = WrapAdd(sum, l->R2L_BusGetInt(name, stamp)); return true; });
  return sum;
}

CPointF CConnectorIn::BusGetPoint(const CString& name, int stamp) {
  CPointF sum;
  WalkLinks(m_links, [&](CLink* l) { AddPoint(sum, l->R2L_BusGetPoint(name, stamp)); return true; });
  return sum;
}

CString CConnectorIn::BusGetString(const CString& name, int stamp) {
  CString text;
  WalkLinks(m_links, [&](CLink* l) { text += l->R2L_BusGetString(name, stamp); return true; });
  return text;
}

CRectF* CConnectorIn::BusGetArea(const CString& name, int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetArea(name, stamp); });
}
ARGB* CConnectorIn::BusGetColor(const CString& name, int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetColor(name, stamp); });
}
CColorMatrix* CConnectorIn::BusGetColorMatrix(const CString& name, int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetColorMatrix(name, stamp); });
}
CPaintTool* CConnectorIn::BusGetPaintTool(const CString& name, int stamp) {
  return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetPaintTool(name, stamp); });
}

FloatArrayRef CConnectorIn::BusGetFloatArray(const CString& name, int stamp) {
  if (m_links.empty()) return nullptr;
  if (m_links.size() == 1)
    return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetFloatArray(name, stamp); });
  // Uses the same MixRecord buffer as R2L_GetFloatArray, and the other bus arrays likewise share
  // theirs with the plain reads.
  return CombineArrays<float>(&MixRecord::floats, [&](CLink* l) { return l->R2L_BusGetFloatArray(name, stamp); },
                              AddFloat);
}

IntArrayRef CConnectorIn::BusGetIntArray(const CString& name, int stamp) {
  if (m_links.empty()) return nullptr;
  if (m_links.size() == 1)
    return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetIntArray(name, stamp); });
  return CombineArrays<int>(&MixRecord::ints, [&](CLink* l) { return l->R2L_BusGetIntArray(name, stamp); }, AddInt);
}

PointArrayRef CConnectorIn::BusGetPointArray(const CString& name, int stamp) {
  if (m_links.empty()) return nullptr;
  if (m_links.size() == 1)
    return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetPointArray(name, stamp); });
  return CombineArrays<CPointF>(&MixRecord::points,
                                [&](CLink* l) { return l->R2L_BusGetPointArray(name, stamp); }, AddPoint);
}

StringArrayRef CConnectorIn::BusGetStringArray(const CString& name, int stamp) {
  if (m_links.empty()) return nullptr;
  if (m_links.size() == 1)
    return ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetStringArray(name, stamp); });
  return CombineArrays<CString>(&MixRecord::strings,
                                [&](CLink* l) { return l->R2L_BusGetStringArray(name, stamp); }, AddString);
}

void CConnectorIn::BusGetNames(int stamp, std::vector<CString>& names) {
  // All links write into the caller's list. It is not cleared here and names that occur twice are
  // not filtered, so that is left to the caller.
  WalkLinks(m_links, [&](CLink* l) { l->R2L_BusGetNames(stamp, names); return true; });
}
