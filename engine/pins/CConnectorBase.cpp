/*
 * Keeps what input and output pins have in common: the ordered link list, the symbol that
 * determines the type, the label and position, and the counts and texts shown for a pin's traffic
 * and value. Each link stores its own place in the list, in a member that the caller names through
 * LinkPosition, and the list functions keep those numbers in step with m_links. Outside a load the
 * number is the index; during a load the stored numbers decide the order instead. Changes to the
 * list are announced through BeforeLinksChange before they are made. The MIDI record is guarded by
 * the global engine mutex.
 */
#include "engine/pins/CConnectorBase.h"

#include <algorithm>

#include "base/AppSettings.h"
#include "base/RunMode.h"
#include "engine/detail/LinkWalk.h"
#include "catalogue/CInstTypeDef.h"
#include "engine/CInst.h"
#include "engine/gui/LinkColours.h"
#include "engine/links/CLink.h"
#include "engine/root/CSynth.h"
#include "engine/root/TimedEvents.h"

std::atomic<bool> TriggerOnLinkSwitch{true};

namespace {

constexpr int kShownArrayElements = 30;
constexpr int kShownStringLength = 30;

// The exact form shows up to eight significant digits and the other six: 0.1234567 against
// 0.123457.
CString FormatF(float v) {
  return GetAppSettings().m_displayExactFloats ? FormatString("%.8g", (double)v) : FormatString("%g", (double)v);
}

CString FormatPoint(const CPointF& p) { return FormatF(p.x) + ", " + FormatF(p.y); }

// A null array gives "[]". Thirty elements are shown in full; with 31 the last is replaced by
// ",...".
template <class T, class Fmt>
CString FormatArray(const ArrayRef<T>& array, Fmt format) {
  CString text = "[";
  if (array) {
    int n = 0;
    for (const T& v : *array) {
      if (n == kShownArrayElements) {
        text += ",...";
        break;
      }
      if (n) text += ", ";
      text += format(v);
      ++n;
    }
  }
  text += "]";
  return text;
}

}  // namespace

CConnectorBase::CConnectorBase(CInst* owner, int index, int xOffset, int yOffset)
    : m_owner(owner), m_index(index), m_xOffset((int16_t)xOffset), m_yOffset((int16_t)yOffset) {
  m_links.reserve(4);
}

CConnectorBase::~CConnectorBase() {
  DestroyAllLinks();
  qm::detail::PinGone(m_links);
  // The kept messages are dropped under the same mutex that RecordMidiEvent holds while writing
  // them.
  CSingleLock lock(&GetGlobalEngineMutex());
  m_midiMessages.reset();
}

// Works from the back until the list is empty. The erase guarantees progress whether or not
// Destroy already took the link out, and it only compares the pointer, so the link itself is not
// touched again.
void CConnectorBase::DestroyAllLinks() {
  while (!m_links.empty()) {
    CLink* link = m_links.back();
    link->Destroy();
    // A link listed here twice must not be met again after it is gone.
    qm::detail::BeforeLinksChange(m_links);
    std::erase(m_links, link);
  }
}

// Returns the index at which the link landed. With keepOrder the number already stored in the link
// chooses the place; otherwise the link goes last and gets a new number.
int CConnectorBase::AppendLink(CLink* link, bool keepOrder, LinkPosition position) {
  qm::detail::BeforeLinksChange(m_links);
  if (!keepOrder) {
    // While every link's position is its place, the new last link alone needs its
    // number: appending many links to one pin stays linear.
    if (!m_numberedByPlace) RenumberLinks(position);
    link->*position = (uint32_t)m_links.size();
    m_links.push_back(link);
    return (int)m_links.size() - 1;
  }
  // Stored numbers may have gaps or arrive out of order, so the next plain append has to renumber
  // the whole list first.
  m_numberedByPlace = false;
  // Records keep one byte of the place. Up to 256 links the byte is the place; past
  // that, links of one byte come in the order they were saved in.
  if (m_links.size() >= 256 || m_loadedByLowByte) {
    // The counts start from the links already held: each entry says how many of them share that
    // low byte.
    if (!m_loadedByLowByte) {
      m_loadedByLowByte = std::make_unique<std::array<uint32_t, 256>>();
      m_loadedByLowByte->fill(0);
      for (const CLink* l : m_links) ++(*m_loadedByLowByte)[l->*position & 0xFF];
    }
    // With places 0 to 255 taken, the next link with byte 5 finds a count of 1 and gets 5 + 256 =
    // 261, and the one after it 517.
    const uint32_t low = link->*position & 0xFF;
    link->*position = low + 256 * (*m_loadedByLowByte)[low]++;
  }
  // Saved lists come in order, so the place is almost always the end: a load
  // stays linear in the number of links.
  const uint32_t place = link->*position;
  auto at = m_links.end();
  // A link goes behind those with an equal number, so ties keep their order of arrival. Place 2 in
  // a list numbered 0, 2, 5 gives index 2.
  if (!m_links.empty() && m_links.back()->*position > place)
    at = std::upper_bound(m_links.begin(), m_links.end(), place,
                          [position](uint32_t p, const CLink* l) { return p < l->*position; });
  return (int)(m_links.insert(at, link) - m_links.begin());
}

// Puts a link back where its number says, or at the end when the list has become too short. Stored
// place 1 in a list of three moves the former 1 and 2 to 2 and 3. The result is the new length of
// the list, not the link's index.
int CConnectorBase::InsertLinkAtStoredPosition(CLink* link, LinkPosition position) {
  qm::detail::BeforeLinksChange(m_links);
  const size_t pos = link->*position;
  if (pos < m_links.size())
    m_links.insert(m_links.begin() + (ptrdiff_t)pos, link);
  else
    m_links.push_back(link);
  RenumberLinks(position);
  return (int)m_links.size();
}

// Restores the state in which every number equals its index, which lets AppendLink number only the
// new link.
void CConnectorBase::RenumberLinks(LinkPosition position) {
  for (size_t i = 0; i < m_links.size(); ++i) m_links[i]->*position = (uint32_t)i;
  // Any change outside a load ends the load's count.
  m_loadedByLowByte.reset();
  m_numberedByPlace = true;
}

// The pin's own label wins over the name in the type definition. The member pointer selects which
// pin list of the definition to search; an index outside it gives an empty text.
CString CConnectorBase::LabelOrPinName(std::vector<CPinDef*> CInstTypeDef::*pins) {
  if (!m_label.IsEmpty()) return m_label;
  CInstTypeDef* def = m_owner ? m_owner->GetTypeDef() : nullptr;
  if (def && m_index >= 0 && m_index < (int)(def->*pins).size()) return (def->*pins)[(size_t)m_index]->name;
  return CString();
}

bool CConnectorBase::IsOutput() { return !IsInput(); }
CString CConnectorBase::GetDisplayName() { return m_label; }
void CConnectorBase::SetLabel(const CString& text) { m_label = text; }
// Pin definitions carry no help text of their own, so the description is the name.
CString CConnectorBase::GetDescription() { return GetDisplayName(); }

CPointF CConnectorBase::GetPosition() {
  CPointF p{(float)m_xOffset, (float)m_yOffset};
  if (m_owner) {
    p.x += (float)m_owner->GetX();
    p.y += (float)m_owner->GetY();
  }
  return p;
}

// A square of 2 by 2 units centred on the pin: a pin at (10, 4) is hit from (9, 3) to (11, 5).
CRectF CConnectorBase::GetHitRect() {
  CPointF p = GetPosition();
  return CRectF{p.x - 1, p.y - 1, 2, 2};
}

bool CConnectorBase::IsOwnedBy(const CInst* inst) { return m_owner == inst; }
int CConnectorBase::GetOwnerIndex() { return m_owner ? (int16_t)m_owner->GetIndexInModule() : -1; }
CInst* CConnectorBase::GetOwner() { return m_owner; }
void CConnectorBase::SetIndex(int index) { m_index = index; }
int CConnectorBase::GetIndex() { return m_index; }

// The symbol of the pin's type, centred on the pin: its offset from the owner plus the
// owner's place that the caller gives.
void CConnectorBase::Draw(GpGraphics* g, float zoom, float ownerX, float ownerY, bool shadow) {
  if (!m_symbol) return;
  const CPointF at{ownerX + (float)m_xOffset, ownerY + (float)m_yOffset};
  if (shadow)
    m_symbol->DrawShadow(g, zoom, at);
  else if (m_symbol->IsVisible())
    m_symbol->Draw(g, zoom, at);
}

void CConnectorBase::SetType(int type) {
  // Must be read before the symbol is replaced, because GetType derives the type from the symbol.
  // Setting the same type again still overwrites m_previousType but keeps the MIDI record.
  const int previous = GetType();
  m_previousType = previous;
  m_symbol = GetConnectorSymbol(type);
  if (type == previous) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  m_midiCount = 0;
  m_midiMessages.reset();
}

int CConnectorBase::GetType() { return m_symbol ? m_symbol->GetConnectorType() : 0; }
int CConnectorBase::GetPreviousType() { return m_previousType; }
bool CConnectorBase::IsType(int type) { return GetType() == type; }
void CConnectorBase::SetSymbol(CGOConnectorSymbol* symbol) { m_symbol = symbol; }
CGOConnectorSymbol* CConnectorBase::GetSymbol() { return m_symbol; }

// The symbols' link colours come with the editor's theme tables.
ARGB CConnectorBase::GetLinkColor(float factor) { return GetConnectorLinkColour(GetType(), factor); }
ARGB CConnectorBase::GetLinkColorAlt(float factor) { return GetConnectorLinkColourAlt(GetType(), factor); }

// Relaxed order is enough for a bare counter, as no other data is published through it.
void CConnectorBase::L2R_TriggerId(int) { m_triggerCount.fetch_add(1, std::memory_order_relaxed); }

void CConnectorBase::L2R_Midi(int, const CMidiMessage& message) {
  if (GetRunMode() == RUNMODE_AUTHORING) RecordMidiEvent(message);
}

// The kind is tested first, so the cast is tried only for MIDI events.
void CConnectorBase::T_Event(CTimedEventBase* event) {
  if (GetRunMode() != RUNMODE_AUTHORING || event->GetKind() != TEK_MIDI) return;
  if (auto* midi = dynamic_cast<CTimedEventMIDI*>(event)) RecordMidiEvent(midi->m_message);
}

int CConnectorBase::NextStamp() { return m_owner ? m_owner->NextStamp() : 0; }

CLink* CConnectorBase::GetLink(int position) const {
  return position >= 0 && position < (int)m_links.size() ? m_links[(size_t)position] : nullptr;
}

// The ring is allocated with the first message, so pins without MIDI carry none. m_midiCount goes
// on counting, while kept.count stops at the ring's size; from then on each message overwrites the
// oldest.
void CConnectorBase::RecordMidiEvent(const CMidiMessage& message) {
  CSingleLock lock(&GetGlobalEngineMutex());
  ++m_midiCount;
  if (!m_midiMessages) m_midiMessages = std::make_unique<KeptMidi>();
  KeptMidi& kept = *m_midiMessages;
  kept.newest = (kept.newest + 1) % kept.ring.size();
  kept.ring[kept.newest] = message;
  kept.count = std::min(kept.count + 1, kept.ring.size());
}

uint64_t CConnectorBase::GetMidiCount() const {
  CSingleLock lock(&GetGlobalEngineMutex());
  return m_midiCount;
}

// Takes the mutex for the whole copy. KeptMidiMessages does not lock, so whoever calls it directly
// must already hold the mutex.
std::deque<CMidiMessage> CConnectorBase::GetKeptMidiMessages() const {
  CSingleLock lock(&GetGlobalEngineMutex());
  return KeptMidiMessages();
}

std::deque<CMidiMessage> CConnectorBase::KeptMidiMessages() const {
  std::deque<CMidiMessage> messages;
  if (!m_midiMessages) return messages;
  const KeptMidi& kept = *m_midiMessages;
  // Newest first. The ring's size is added before subtracting so that the unsigned index cannot go
  // below zero: in a ring of 4 with newest 1 and three messages kept, the places read are 1, 0 and
  // 3.
  for (size_t i = 0; i < kept.count; ++i)
    messages.push_back(kept.ring[(kept.newest + kept.ring.size() - i) % kept.ring.size()]);
  return messages;
}

// Asks the pin for its current value under a fresh stamp from the owner, or 0 without one. Types
// that are not listed give an empty text.
CString CConnectorBase::FormatValueText() {
  const int stamp = m_owner ? m_owner->NextStamp() : 0;
  switch (GetType()) {
    case CT_STRING: return R2L_GetString(stamp);
    case CT_FLOAT: return FormatF(R2L_GetFloat(stamp));
    case CT_INT: return FormatString("%d", R2L_GetInt(stamp));
    case CT_BOOLEAN: return R2L_GetBoolean(stamp) ? "True" : "False";
    case CT_FLOATARRAY: return FormatArray(R2L_GetFloatArray(stamp), [](float v) { return FormatF(v); });
    case CT_INTARRAY: return FormatArray(R2L_GetIntArray(stamp), [](int v) { return FormatString("%d", v); });
    case CT_POINTARRAY:
      return FormatArray(R2L_GetPointArray(stamp), [](const CPointF& p) { return "(" + FormatPoint(p) + ")"; });
    case CT_STRINGARRAY:
      // Only strings longer than 30 characters are cut, so one of 31 shows its first 30 and "...".
      return FormatArray(R2L_GetStringArray(stamp), [](const CString& s) {
        return s.GetLength() > kShownStringLength ? s.Left(kShownStringLength) + "..." : s;
      });
    case CT_POINT: return "(" + FormatPoint(R2L_GetPoint(stamp)) + ")";
    default: return CString();
  }
}
