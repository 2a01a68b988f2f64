/*
 * Bundles a row of separately typed inputs into one bus with named members, and takes such a bus
 * apart again into one output per name. Both components read a comma-separated name list from
 * input 0; when it changes they parse the names, add pins, park surplus pins, then label and type
 * what remains, in that order. Value pulls, type changes and code generation enter at the
 * extract's outputs and travel under a member's name to the matching input of the create side;
 * triggers, relinks and offset changes take the opposite way. Stamps and pass numbers kept in
 * members stop repeated work.
 */
#include "components/green/routing/Buses.h"

#include <cmath>
#include <memory>
#include <new>

#include "asm/CCompiledCode.h"
#include "asm/CodeCache.h"
#include "base/StoredValues.h"
#include "base/TextHelpers.h"
#include "catalogue/CInstTypeDef.h"
#include "components/green/detail/BodyElements.h"
#include "components/green/routing/detail/RouterPins.h"
#include "drawing/DrawText.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CSynth.h"
#include "platform/gdiplus.h"
#include "platform/log.h"

using namespace qm::green::detail;

namespace {

// Labels pins that have no name but stay in the row, for instance because they are still linked.
const char kNotApplicable[] = "*not applicable";

// Moves parked pins back to the end of the row: every one up to the last linked
// one (typed by `linkedType`), then as many as `wanted` asks for (type 20).
template <class Pin, class TypeOf>
void RestoreParked(std::vector<Pin*>& pins, std::deque<Pin*>& parked, int firstMember, int wanted, TypeOf typeOf) {
  // Finds the last parked pin that has a link. With A, B and C parked and only B linked, upTo
  // becomes 2: A must come back too, since B cannot regain its old position without it.
  size_t upTo = 0;
  for (size_t i = parked.size(); i-- > 0;)
    if (parked[i]->GetLinkCount() > 0) {
      upTo = i + 1;
      break;
    }
  // Takes from the front, where ParkTrailing leaves the pin with the lowest position, so the pins
  // return in their old order. The position is read before the push, when the row's size equals
  // the new index.
  auto restore = [&](bool linked) {
    Pin* pin = parked.front();
    parked.pop_front();
    SetPinPlace(pin, (int)pins.size(), linked ? typeOf(pin) : (int)CT_TEMPLATE);
    pins.push_back(pin);
  };
  // Linked pins return even when this takes the row past `wanted`; only the unlinked ones after
  // them are limited by it.
  for (size_t i = 0; i < upTo; ++i) restore(true);
  while ((int)pins.size() - firstMember < wanted && !parked.empty()) restore(false);
}

// Stops at the first linked pin from the end, so no link is lost and nothing before that pin
// moves. With five members, two wanted and the fourth linked, only the fifth is parked.
// `firstMember` is 1 for inputs, where pin 0 carries the names, and 0 for outputs.
template <class Pin>
void ParkTrailing(std::vector<Pin*>& pins, std::deque<Pin*>& parked, int firstMember, int wanted) {
  while ((int)pins.size() - firstMember > wanted && pins.back()->GetLinkCount() == 0) {
    parked.push_front(pins.back());
    pins.pop_back();
  }
}

// Carried through the void pointer of FitLabel, whose callback is a plain function pointer and
// cannot capture anything.
struct LabelMeasure {
  Gdiplus::Graphics* graphics;
  float zoom;
};

// A label's preferred width in grid units: its text plus 1.75 units.
float MeasureLabel(const CString& text, void* context) {
  auto* m = static_cast<LabelMeasure*>(context);
  // The text is measured at the zoomed size and divided back by the zoom: 50 wide at zoom 10 is 5
  // units, plus 1.75 gives 6.75.
  return MeasureTextWithFace(m->graphics, text, "Arial", 0.9f * m->zoom, 0, 1000).Width / m->zoom + 1.75f;
}

}  // namespace

// ---- shared ----

CInstBusBase::CInstBusBase(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  // m_bodyWidth holds the full width less 2 units, and the rectangles below add the 2 back. A full
  // width of 8 is kept as 6.
  m_bodyWidth = DescriptorWidth() - 2;
  AddToInitAfterLoad();
}

float CInstBusBase::DescriptorWidth() const { return m_typeDef ? m_typeDef->body.w : 8.0f; }

// Returns the first match, so with duplicate names the lookups built on this see one pin only,
// while ForEachMember visits each of them. The result is -1 for an unknown name.
int CInstBusBase::FindMember(const CString& name) const {
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == name) return (int)i;
  return -1;
}

void CInstBusBase::ParseNames() {
  // Pulled with a new stamp so that the current text is read and not an answer held for an earlier
  // stamp.
  const CString text = GetInput(0)->R2L_GetString(NextStamp());
  m_names.clear();
  m_namesParsed = true;
  SplitString(text, m_names, ",", true, true);
}

// Names beyond the cap stay in m_names without a pin. A valid name index is therefore no proof
// that a pin exists, which is why other methods also check the pin count.
int CInstBusBase::WantedPins() {
  if ((int)m_names.size() <= kMaxMemberPins) return (int)m_names.size();
  DebugPrintf("Bus: %d names, but only the first %d get pins\n", (int)m_names.size(), kMaxMemberPins);
  return kMaxMemberPins;
}

// Reads the pin count and then the width, in the order SaveRecord writes them. Records up to
// version 90 have no width, and trying to read one would consume the data that follows.
void CInstBusBase::LoadRecord(CArchive& ar, int version, int& count) {
  BYTE stored = 0;
  ar >> stored;
  count = stored;
  if (version > 90) {
    ar >> m_bodyWidth;
    m_bodyWidth = qm::BodyExtent(m_bodyWidth, DescriptorWidth() - 2);
  } else {
    m_bodyWidth = DescriptorWidth() - 2;
  }
}

void CInstBusBase::SaveRecord(CArchive& ar, int count) {
  // The count is stored in a single byte, so kMaxMemberPins must not exceed 255.
  ar << (BYTE)std::min(count, kMaxMemberPins) << m_bodyWidth;
}

bool CInstBusBase::Resize(const CPointF& size) {
  // Works on the full width and rounds after taking off the 2 units: an extent of 12.4 is stored
  // as 10. The comparison then ignores changes that round to the same width.
  const float width = std::round(qm::BodyExtent(size.x, DescriptorWidth()) - 2);
  if (width == m_bodyWidth) return false;
  m_bodyWidth = width;
  return true;
}

CRectF CInstBusBase::GetLabelRect(const CPointF& position) {
  return CRectF{position.x, position.y - 1.5f, m_bodyWidth + 2, 2};
}

void CInstBusBase::DrawAt(GpGraphics* g, const CPointF& position, float zoom, const CRectF* clip, int flags) {
  // The elements are fitted to the current pin count before the base class draws them, because
  // pins may have come or gone since the last draw.
  const float rows = (float)std::max(GetInputCount(), GetOutputCount());
  qm::green::detail::FitBodyElements(this, m_bodyWidth, 2 * rows + 3);
  CInst::DrawAt(g, position, zoom, clip, flags);
}

CRectF CInstBusBase::BusRect(float scale, int growFrom, int minRows) {
  const int n = std::max(GetInputCount(), GetOutputCount());
  // Above `growFrom` pins the box has one row more than pins; up to there it keeps `minRows`. For
  // the create side (1, 2), one pin gives 2 rows and a height of 5, four pins give 5 rows and a
  // height of 11.
  const int rows = n > growFrom ? n + 1 : minRows;
  return CRectF{(GetX() - 1.0f) * scale, GetY() * scale, (m_bodyWidth + 2) * scale, (2.0f * rows + 1) * scale};
}

// Drops one character at a time from the end and measures the dots along with what is left, so
// "Volume" is followed by "Volum..." and "Volu...". Returns an empty string when not even one
// character with its dots fits.
CString CInstBusBase::FitLabel(const CString& text, float width, float (*measure)(const CString&, void*),
                               void* context) {
  const int length = text.GetLength();
  for (int i = length; i >= 1; --i) {
    CString candidate = text.Left(i);
    if (i < length) candidate += "...";
    if (measure(candidate, context) <= width) return candidate;
  }
  return CString();
}

void CInstBusBase::DrawLabels(GpGraphics* g, const CPointF& p, float zoom, bool inputs) {
  // A zoom of 0 has to be turned away here because MeasureLabel divides by it.
  if (!g || m_bodyWidth <= 2 || zoom <= 0) return;
  Gdiplus::Graphics graphics(g);
  LabelMeasure measure{&graphics, zoom};
  const int count = inputs ? GetInputCount() : GetOutputCount();
  // Input 0 is the name list, so input k shows member k - 1, while output k shows member k.
  // Outputs are drawn one row lower than their index, which puts a member on the same row on both
  // components.
  for (int k = inputs ? 1 : 0; k < count; ++k) {
    const bool named = inputs ? k - 1 < (int)m_names.size() : k < (int)m_names.size();
    CString text = named ? (inputs ? GetInput(k)->GetDisplayName() : GetOutput(k)->GetDisplayName()) : CString("*n/a");
    if (text.IsEmpty()) continue;
    text = FitLabel(text, m_bodyWidth - 2, &MeasureLabel, &measure);
    if (text.IsEmpty()) continue;
    const int row = inputs ? k : k + 1;
    // Output labels are placed from the right edge: with m_bodyWidth 6 the anchor is p.x + 4.75.
    const float x = inputs ? p.x + 1.25f : p.x + 2 + m_bodyWidth - 2 - 1.25f;
    DrawTextAtFace(&graphics, Gdiplus::PointF{(x)*zoom, (p.y + 2.0f * row + 2.2f) * zoom}, text, "Arial",
                   0.9f * zoom, 0, 0xFF000000, inputs ? 0 : 2, 0);
  }
}

// ---- bus create ----

CInst* CInstBusCreate::Create(int typeId, CInstCustom* parent, const float* position) {
  // Returns null when memory runs out instead of throwing, so the caller has to check.
  return new (std::nothrow) CInstBusCreate(typeId, parent, position);
}

CInstBusCreate::CInstBusCreate(int typeId, CInstCustom* parent, const float* position)
    : CInstBusBase(typeId, parent, position) {}

// Parked pins are no longer in m_inputs, so this list is their only owner and must free them.
CInstBusCreate::~CInstBusCreate() {
  for (CConnectorIn* pin : m_parked) delete pin;
}

void CInstBusCreate::LoadData(CArchive& ar, int version) {
  int count = 0;
  LoadRecord(ar, version, count);
  // Creates the pins before their names are known; Initialise supplies labels and types later. The
  // new index is the current count, which appends each pin to the row.
  for (int i = 0; i < count; ++i) m_inputs.push_back(NewRowInput(this, GetInputCount()));
}

void CInstBusCreate::SaveData(CArchive& ar) { SaveRecord(ar, ValueInputCount()); }

// Parks nothing, so loaded pins beyond the name list stay in the row and are labelled as not
// applicable.
void CInstBusCreate::Initialise() {
  ParseNames();
  SyncValueInputs();
  LabelValueInputs();
}

CRectF CInstBusCreate::GetRect(float zoom) { return BusRect(zoom, 1, 2); }

void CInstBusCreate::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  DrawLabels(g, position, zoom, true);
}

// Only adds pins: parked ones come back first, with the type of their linked source, and new ones
// are made when those run out. Removing is left to ParkSurplusInputs.
void CInstBusCreate::SyncValueInputs() {
  const int wanted = WantedPins();
  RestoreParked(m_inputs, m_parked, 1, wanted, [](CConnectorIn* pin) {
    const int t = pin->GetLinkedSourceType();
    return t ? t : (int)CT_TEMPLATE;
  });
  while (ValueInputCount() < wanted) m_inputs.push_back(NewRowInput(this, GetInputCount()));
}

void CInstBusCreate::ParkSurplusInputs() { ParkTrailing(m_inputs, m_parked, 1, (int)m_names.size()); }

void CInstBusCreate::LabelValueInputs() {
  for (int k = 1; k < GetInputCount(); ++k) {
    CConnectorIn* pin = GetInput(k);
    if (k - 1 < (int)m_names.size()) {
      pin->SetLabel(m_names[(size_t)k - 1]);
      // A named pin is typed here only when it has no previous type, so relabelling leaves an
      // established type alone. A source type of 0 means there is nothing to adopt, and the pin
      // becomes a template.
      if (pin->GetPreviousType() == 0) {
        const int t = pin->GetLinkedSourceType();
        pin->SetType(t ? t : (int)CT_TEMPLATE);
      }
    } else {
      pin->SetType(CT_TEMPLATE);
      pin->SetLabel(kNotApplicable);
    }
  }
}

// The pin takes its source's type before the row is adjusted, since parking may remove a pin that
// has just lost its link. A change on the names input stops after the parse, because new names
// arrive by trigger.
void CInstBusCreate::InputLinkChanged(int k) {
  ParseNamesIfNeeded();
  if (k <= 0) return;
  if (CConnectorIn* pin = GetInput(k)) {
    const int t = pin->GetLinkedSourceType();
    pin->SetType(t ? t : (int)CT_TEMPLATE);
  }
  SyncValueInputs();
  ParkSurplusInputs();
  LabelValueInputs();
}

void CInstBusCreate::OutputLinkChanged(int out) {
  CInst::OutputLinkChanged(out);
  LabelValueInputs();
}

// Members start at input 1, hence the shift by one. Returns null for an unknown name.
CConnectorIn* CInstBusCreate::MemberInput(const CString& name) {
  ParseNamesIfNeeded();
  const int i = FindMember(name);
  return i < 0 ? nullptr : GetInput(i + 1);
}

// Calls `fn` with each matching pin and its input index, duplicates included. The bound on the pin
// count skips names that lie beyond the cap. An empty name selects the whole bus only if
// `emptyMeansAll` is set; otherwise it is compared like any other name.
template <class Fn>
void CInstBusCreate::ForEachMember(const CString& name, bool emptyMeansAll, Fn fn) {
  ParseNamesIfNeeded();
  const bool all = emptyMeansAll && name.IsEmpty();
  for (size_t i = 0; i < m_names.size() && (int)i + 1 < GetInputCount(); ++i)
    if (all || m_names[i] == name) fn(GetInput((int)i + 1), (int)i + 1);
}

// Member pulls always take a fresh stamp: a bus member is never served from a cache
// of the bus.
#define QM_BUS_GETTER(result, slot, read)                                   \
  result CInstBusCreate::slot(const CString& name, int, int) {              \
    CConnectorIn* pin = MemberInput(name);                                  \
    if (!pin) return Empty<result>();                                       \
    return pin->read(NextStamp());                                          \
  }
// The getter decides which read is made on the pin, whatever the pin's own type is. An unknown
// name yields the empty value of the result type.
QM_BUS_GETTER(float, R2L_BusGetFloat, R2L_GetFloat)
QM_BUS_GETTER(int, R2L_BusGetInt, R2L_GetInt)
QM_BUS_GETTER(CString, R2L_BusGetString, R2L_GetString)
QM_BUS_GETTER(CPointF, R2L_BusGetPoint, R2L_GetPoint)
QM_BUS_GETTER(CRectF*, R2L_BusGetArea, R2L_GetArea)
QM_BUS_GETTER(ARGB*, R2L_BusGetColor, R2L_GetColor)
QM_BUS_GETTER(CPaintTool*, R2L_BusGetPaintTool, R2L_GetPaintTool)
QM_BUS_GETTER(IntArrayRef, R2L_BusGetIntArray, R2L_GetIntArray)
QM_BUS_GETTER(FloatArrayRef, R2L_BusGetFloatArray, R2L_GetFloatArray)
QM_BUS_GETTER(StringArrayRef, R2L_BusGetStringArray, R2L_GetStringArray)
QM_BUS_GETTER(PointArrayRef, R2L_BusGetPointArray, R2L_GetPointArray)
QM_BUS_GETTER(CColorMatrix*, R2L_BusGetColorMatrix, R2L_GetColorMatrix)
#undef QM_BUS_GETTER

void CInstBusCreate::R2L_BusGetNames(int, std::vector<CString>& names, int) {
  ParseNamesIfNeeded();
  // Appends without clearing, so names already in the caller's list are kept.
  names.insert(names.end(), m_names.begin(), m_names.end());
}

CBusOffset* CInstBusCreate::R2L_BusGetOffset(const CString& name, int pass, int) {
  const int i = FindMember(name);
  if (i < 0 || i + 1 >= GetInputCount()) return nullptr;
  // The answer lives in one member that the next successful call overwrites, so a caller must read
  // the offset before asking for another member.
  m_offsetAnswer.offset = GetInput(i + 1)->R2L_GetOffset(pass);
  return &m_offsetAnswer;
}

void CInstBusCreate::R2L_BusAllocateOffsets(const CString& name, int pass, int& cursor, int) {
  // An empty name allocates for the whole bus, as CInstBusExtract asks for. The cursor is passed
  // by reference and moves on from pin to pin, which keeps their areas apart.
  ForEachMember(name, true, [&](CConnectorIn* pin, int) { pin->AllocateOffsets(pass, cursor); });
}

void CInstBusCreate::R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int) {
  ForEachMember(name, true, [&](CConnectorIn* pin, int) { pin->R2L_Request(stamp, kind, list); });
}

void CInstBusCreate::R2L_BusCompile(const CString& name, int pass, int stage, BYTE* buffer, int& position, int) {
  // Here an empty name does not stand for the whole bus. Each matching pin continues writing at
  // the position the previous one left.
  ForEachMember(name, false, [&](CConnectorIn* pin, int) { pin->Compile(pass, stage, buffer, position); });
}

void CInstBusCreate::R2L_BusInitData(const CString& name, int stamp, CMonoSoundProcess* process, int) {
  ForEachMember(name, false, [&](CConnectorIn* pin, int) { pin->R2L_InitData(stamp, process); });
}

void CInstBusCreate::R2L_BusSetInOutType(const CString& name, int stamp, int type, int) {
  // The pin itself is retyped before the type is handed on to whatever feeds it.
  ForEachMember(name, false, [&](CConnectorIn* pin, int) {
    pin->SetType(type);
    pin->R2L_SetInOutType(stamp, type);
  });
}

// A first pass of a poly section initialises only the members a consumer named; the
// pass over every member afterwards lets the others know that they do not feed the
// section's envelopes.
void CInstBusCreate::R2L_BusInitSound(const CString& name, int stamp, CInitVariableList* context, int) {
  if (!context) return;
  // Marks are reset once per first-pass stamp, so several consumers naming members under the same
  // stamp add to one set.
  if (stamp != m_firstPassStamp && context->m_firstPass) {
    m_firstPassStamp = stamp;
    m_initMarks.assign((size_t)GetInputCount(), false);
  }
  // Named call: with members A, B and C and a consumer of A, input 1 is initialised and marked.
  // The later call without a name initialises A with the collecting flag as it stands, and B and C
  // with the flag off.
  if (!name.IsEmpty()) {
    ForEachMember(name, false, [&](CConnectorIn* pin, int k) {
      pin->R2L_InitSound(stamp, context);
      if (k < (int)m_initMarks.size()) m_initMarks[(size_t)k] = true;
    });
    return;
  }
  // Marks left by another stamp say nothing about this section and are dropped before they are
  // looked at.
  if (m_firstPassStamp != context->m_stamp) m_initMarks.clear();
  ForEachMember(name, true, [&](CConnectorIn* pin, int k) {
    const bool marked = k < (int)m_initMarks.size() && m_initMarks[(size_t)k];
    if (marked) {
      pin->R2L_InitSound(stamp, context);
      return;
    }
    // The flag belongs to the shared context, so it is put back after each pin; otherwise the
    // members and components that follow would inherit the false.
    const bool collecting = context->m_collectingEnvelopes;
    context->m_collectingEnvelopes = false;
    pin->R2L_InitSound(stamp, context);
    context->m_collectingEnvelopes = collecting;
  });
  // The marks serve one closing pass only.
  m_initMarks.clear();
}

void CInstBusCreate::L2R_TriggerId(int stamp, int k) {
  if (k > 0) {
    if (k < GetInputCount()) GetOutput(0)->L2R_BusTriggerId(GetInput(k)->GetLabel(), stamp);
    return;
  }
  // The names changed: they are parsed first because the pin count follows from them, labels come
  // after parking so that only remaining pins are touched, and the rebuild comes last to see the
  // final row.
  ParseNames();
  SyncValueInputs();
  ParkSurplusInputs();
  LabelValueInputs();
  RecompileLocked(this);
}

void CInstBusCreate::L2R_ReLink(int stamp, int k) {
  // One relink per stamp is enough for the whole component, because CInstBusExtract ignores the
  // name and relinks all its float stream outputs.
  if (stamp == m_relinkStamp) return;
  m_relinkStamp = stamp;
  if (k >= 1 && k <= (int)m_names.size()) GetOutput(0)->L2R_BusReLink(m_names[(size_t)k - 1], stamp);
}

void CInstBusCreate::L2R_OffsetChange(int pass, CInst* component, int k) {
  // Pins without a name, and the names input itself, have no member to report and are ignored.
  if (k >= 1 && k <= (int)m_names.size()) GetOutput(0)->L2R_BusOffsetChange(pass, component, m_names[(size_t)k - 1]);
}

void CInstBusCreate::L2R_Request(int stamp, int kind, CRequestList& list, int k) {
  if (k >= 1 && k <= (int)m_names.size()) GetOutput(0)->L2R_BusRequest(m_names[(size_t)k - 1], stamp, kind, list);
}

bool CInstBusCreate::L2R_StreamIsActive(int value, int) { return GetOutput(0)->L2R_StreamIsActive(value); }

// ---- bus extract ----

CInst* CInstBusExtract::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstBusExtract(typeId, parent, position);
}

CInstBusExtract::CInstBusExtract(int typeId, CInstCustom* parent, const float* position)
    : CInstBusBase(typeId, parent, position) {}

CInstBusExtract::~CInstBusExtract() {
  // As on the create side, parked pins have left the row and are freed here.
  for (CConnectorOut* pin : m_parked) delete pin;
}

// The horizontal offset is derived from the body width, so Resize has to update it for outputs
// that already exist.
CConnectorOut* CInstBusExtract::MakeOutput(int index) { return NewRowOutput(this, index, qm::PinOffset(m_bodyWidth)); }

void CInstBusExtract::LoadData(CArchive& ar, int version) {
  int count = 0;
  LoadRecord(ar, version, count);
  for (int i = 0; i < count; ++i) m_outputs.push_back(MakeOutput(GetOutputCount()));
}

void CInstBusExtract::SaveData(CArchive& ar) { SaveRecord(ar, GetOutputCount()); }

void CInstBusExtract::Initialise() {
  ParseNames();
  SyncOutputs();
  LabelOutputs();
}

bool CInstBusExtract::Resize(const CPointF& size) {
  if (!CInstBusBase::Resize(size)) return false;
  for (CConnectorOut* out : m_outputs) out->m_xOffset = qm::PinOffset(m_bodyWidth);
  return true;
}

CRectF CInstBusExtract::GetRect(float zoom) { return BusRect(zoom, 2, 3); }

void CInstBusExtract::DrawBody(GpGraphics* g, const CPointF& position, float zoom, const CRectF*, int) {
  DrawLabels(g, position, zoom, false);
}

void CInstBusExtract::ParseNames() {
  CInstBusBase::ParseNames();
  // Runs parallel to m_names, with -1 for a member not yet triggered. Each parse resets it, so a
  // stamp seen before the parse can pass once more after it.
  m_triggerStamps.assign(m_names.size(), -1);
}

void CInstBusExtract::SyncOutputs() {
  const int wanted = WantedPins();
  // An output takes its type from the input it feeds, the reverse of the create side, where the
  // source decides.
  RestoreParked(m_outputs, m_parked, 0, wanted, [this](CConnectorOut* pin) {
    const int t = pin->L2R_GetInputType(NextStamp());
    return t ? t : (int)CT_TEMPLATE;
  });
  while (GetOutputCount() < wanted) m_outputs.push_back(MakeOutput(GetOutputCount()));
}

void CInstBusExtract::ParkSurplusOutputs() { ParkTrailing(m_outputs, m_parked, 0, (int)m_names.size()); }

void CInstBusExtract::LabelOutputs() {
  for (int i = 0; i < GetOutputCount(); ++i) {
    CConnectorOut* out = GetOutput(i);
    if (i >= (int)m_names.size()) {
      out->SetType(CT_TEMPLATE);
      out->SetLabel(kNotApplicable);
      continue;
    }
    const CString& name = m_names[(size_t)i];
    out->SetLabel(name);
    int wanted = out->L2R_GetInputType(NextStamp());
    if (wanted == CT_NONE) {
      // Nothing linked asks for a type. An output that was a float stream and has lost its last
      // link sets its member back to the general stream type; this looks at the old type, so it
      // must come before SetType below.
      if (out->GetLinkCount() == 0 && IsFloatStreamType(out->GetType()))
        GetInput(1)->BusSetInOutType(name, NextStamp(), CT_STREAM);
      wanted = CT_TEMPLATE;
    } else if (IsStreamType(wanted)) {
      // A specific stream type wanted downstream is passed up the bus, so that the member's source
      // can adopt it.
      GetInput(1)->BusSetInOutType(name, NextStamp(), wanted);
    }
    out->SetType(wanted);
  }
}

void CInstBusExtract::OutputLinkChanged(int i) {
  // Handled before the row is adjusted, because parking may take this very pin out of the row, and
  // LabelOutputs would then no longer reach it.
  if (CConnectorOut* out = GetOutput(i)) {
    int wanted = out->L2R_GetInputType(NextStamp());
    if (wanted == CT_NONE) {
      if (out->GetLinkCount() == 0 && IsFloatStreamType(out->GetType()))
        if (const CString* name = MemberName(i)) GetInput(1)->BusSetInOutType(*name, NextStamp(), CT_STREAM);
      wanted = CT_TEMPLATE;
    }
    out->SetType(wanted);
  }
  SyncOutputs();
  ParkSurplusOutputs();
  LabelOutputs();
}

// Gives null for an output that has no name, which callers take as a reason to do nothing. The
// pointer refers into m_names and is invalid after the next parse.
const CString* CInstBusExtract::MemberName(int i) {
  ParseNamesIfNeeded();
  return i >= 0 && i < (int)m_names.size() && i < GetOutputCount() ? &m_names[(size_t)i] : nullptr;
}

// Fonts, bitmaps, memory blocks, string formats and view areas are not carried by
// buses; booleans travel as integers.
#define QM_EXTRACT_GETTER(result, slot, busRead, convert)        \
  result CInstBusExtract::slot(int stamp, int out) {             \
    const CString* name = MemberName(out);                       \
    if (!name) return Empty<result>();                           \
    return convert(GetInput(1)->busRead(*name, stamp));          \
  }
#define QM_AS_IS(v) (v)
#define QM_NOT_ZERO(v) ((v) != 0)
// The caller's stamp is passed along, though CInstBusCreate ignores it and pulls its inputs with a
// new one.
QM_EXTRACT_GETTER(bool, R2L_GetBoolean, BusGetInt, QM_NOT_ZERO)
QM_EXTRACT_GETTER(int, R2L_GetInt, BusGetInt, QM_AS_IS)
QM_EXTRACT_GETTER(float, R2L_GetFloat, BusGetFloat, QM_AS_IS)
QM_EXTRACT_GETTER(CString, R2L_GetString, BusGetString, QM_AS_IS)
QM_EXTRACT_GETTER(CRectF*, R2L_GetArea, BusGetArea, QM_AS_IS)
QM_EXTRACT_GETTER(CPointF, R2L_GetPoint, BusGetPoint, QM_AS_IS)
QM_EXTRACT_GETTER(PointArrayRef, R2L_GetPointArray, BusGetPointArray, QM_AS_IS)
QM_EXTRACT_GETTER(ARGB*, R2L_GetColor, BusGetColor, QM_AS_IS)
QM_EXTRACT_GETTER(CPaintTool*, R2L_GetPaintTool, BusGetPaintTool, QM_AS_IS)
QM_EXTRACT_GETTER(IntArrayRef, R2L_GetIntArray, BusGetIntArray, QM_AS_IS)
QM_EXTRACT_GETTER(FloatArrayRef, R2L_GetFloatArray, BusGetFloatArray, QM_AS_IS)
QM_EXTRACT_GETTER(StringArrayRef, R2L_GetStringArray, BusGetStringArray, QM_AS_IS)
QM_EXTRACT_GETTER(CColorMatrix*, R2L_GetColorMatrix, BusGetColorMatrix, QM_AS_IS)
#undef QM_EXTRACT_GETTER
#undef QM_AS_IS
#undef QM_NOT_ZERO

void CInstBusExtract::L2R_BusTriggerId(const CString& name, int stamp, int) {
  for (int i = 0; i < MemberOutputs(); ++i) {
    // Each output passes a given stamp once, and outputs that share a name each get their turn.
    if (m_names[(size_t)i] != name || i >= (int)m_triggerStamps.size() || m_triggerStamps[(size_t)i] == stamp)
      continue;
    // Recorded before sending, so a trigger that comes back round with the same stamp ends here
    // instead of recursing.
    m_triggerStamps[(size_t)i] = stamp;
    GetOutput(i)->L2R_TriggerId(stamp);
  }
}

void CInstBusExtract::L2R_TriggerId(int stamp, int k) {
  // A trigger on the bus input concerns the bus as a whole, so the named outputs fire without a
  // new parse or rebuild. Only input 0 goes on to the steps below.
  if (k == 1) {
    for (int i = 0; i < MemberOutputs(); ++i) GetOutput(i)->L2R_TriggerId(stamp);
    return;
  }
  if (k != 0) return;
  ParseNames();
  SyncOutputs();
  ParkSurplusOutputs();
  LabelOutputs();
  for (int i = 0; i < MemberOutputs(); ++i) GetOutput(i)->L2R_TriggerId(stamp);
  // One rebuild serves every stream output.
  for (CConnectorOut* out : m_outputs)
    if (IsStreamType(out->GetType()) || out->GetType() == CT_TEMPLATE) {
      RecompileLocked(this);
      break;
    }
}

void CInstBusExtract::L2R_BusReLink(const CString&, int stamp, int) {
  // The name is ignored, so one call reaches the float stream outputs of other members too.
  for (CConnectorOut* out : m_outputs)
    if (IsFloatStreamType(out->GetType())) out->L2R_ReLink(stamp);
}

void CInstBusExtract::L2R_BusOffsetChange(int stamp, CInst* owner, const CString& name, int) {
  for (int i = 0; i < MemberOutputs(); ++i)
    if (m_names[(size_t)i] == name) GetOutput(i)->L2R_OffsetChange(stamp, owner);
}

int CInstBusExtract::L2R_BusGetInputType(const CString& name, int stamp, int) {
  // With duplicate names the first output answers for the others; 0 means that no output has the
  // name.
  for (int i = 0; i < MemberOutputs(); ++i)
    if (m_names[(size_t)i] == name) return GetOutput(i)->L2R_GetInputType(stamp);
  return 0;
}

void CInstBusExtract::L2R_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int) {
  for (int i = 0; i < MemberOutputs(); ++i)
    if (name.IsEmpty() || m_names[(size_t)i] == name) GetOutput(i)->L2R_Request(stamp, kind, list);
}

bool CInstBusExtract::L2R_StreamIsActive(int value, int) {
  return AnswerOncePerValue(value, m_activeArgument, m_activeAnswer, [&] {
    // Outputs that are still templates count as possible streams and are asked as well.
    return AnyStreamActive(m_outputs, value, [](CConnectorOut* out) {
      return IsStreamType(out->GetType()) || out->GetType() == CT_TEMPLATE;
    });
  });
}

void CInstBusExtract::R2L_Request(int stamp, int kind, CRequestList& list, int i) {
  if (const CString* name = MemberName(i)) GetInput(1)->BusRequest(*name, stamp, kind, list);
}

void CInstBusExtract::R2L_InitData(int stamp, CMonoSoundProcess* process, int i) {
  const CString* name = MemberName(i);
  if (!name) return;
  m_initialisedProcess = process;
  GetInput(1)->BusInitData(*name, stamp, process);
}

void CInstBusExtract::R2L_InitSound(int stamp, CInitVariableList* context, int i) {
  const CString* name = MemberName(i);
  if (!name || !context) return;
  // In the first pass only this output's member is named, which lets the create side mark it.
  // Later passes send an empty name, which stands for the whole bus.
  GetInput(1)->BusInitSound(context->m_firstPass ? *name : CString(), stamp, context);
}

void CInstBusExtract::R2L_SetInOutType(int stamp, int type, int i) {
  // The guard covers the component, not the single output: a second output retyped under the same
  // stamp is skipped. It also ends loops in the graph.
  if (stamp == m_retypeStamp) return;
  m_retypeStamp = stamp;
  if (CConnectorOut* out = GetOutput(i)) out->SetType(type);
  // A type can arrive before the names have been read. They are parsed here because the member's
  // name is needed to pass the type on.
  if (m_names.empty() && GetInput(0)->GetLinkCount() > 0) {
    ParseNames();
    SyncOutputs();
    LabelOutputs();
  }
  if (const CString* name = MemberName(i)) GetInput(1)->BusSetInOutType(*name, stamp, type);
}

// ---- stream members ----

int CInstBusExtract::GetMemberArea(int i) {
  int before = 0;
  // Counts the stream outputs before this one. The first 32 bytes are scratch space, then each
  // stream output has 32 of its own: for stream, float, stream, output 2 lies at 32 + 32 * 1 = 64
  // from the start.
  for (int j = 0; j < i && j < GetOutputCount(); ++j) before += IsStreamType(GetOutput(j)->GetType());
  return m_temporaryArea + 32 + 32 * before;
}

void CInstBusExtract::R2L_AllocateOffsets(int pass, int& cursor, int i) {
  // The first named output asked in a pass reserves for the whole component. The name is tested
  // first, so an unnamed output does not use up the pass.
  if (!MemberName(i) || pass == m_allocationPass) return;
  m_allocationPass = pass;
  m_temporaryArea = cursor;
  int streams = 0;
  for (CConnectorOut* out : m_outputs) streams += IsStreamType(out->GetType());
  // Must match the layout in GetMemberArea: two stream outputs take 32 + 64 = 96 bytes. The bus
  // members are allocated from the advanced cursor, so they do not overlap this area.
  cursor += 32 + 32 * streams;
  GetInput(1)->BusAllocateOffsets(CString(), pass, cursor);
}

void CInstBusExtract::R2L_Compile(int pass, int stage, BYTE* buffer, int& position, int i) {
  const CString* name = MemberName(i);
  if (!name) return;
  // The member's own code has to come first in the buffer, since the copy emitted below reads the
  // result it leaves.
  GetInput(1)->BusCompile(*name, pass, stage, buffer, position);
  const int type = GetOutput(i)->GetType();
  // The load and store snippets form a pair chosen by stream type, and both have to be switched
  // together.
  int load = kSnippetLoad, store = kSnippetStore;
  if (IsDoubleStreamType(type)) {
    load = 14;
    store = 31;
  } else if (IsBooleanStreamType(type)) {
    load = 18;
    store = 32;
  }
  CBusOffset* source = GetInput(1)->GetBusElementOffset(*name, pass);
  // A member without an offset is read from offset 0.
  const int sourceOffset = source ? source->offset : 0;
  auto emit = [&](int snippet, int io) {
    std::unique_ptr<CCompiledCode> code(GetSnippetCode(snippet, true));
    // Without a snippet or a buffer nothing is written and the position stays where it is.
    if (!code || !buffer) return;
    code->BindVariable("io", (uint32_t)io);
    // Both snippets use the same scratch area, so R2L_AllocateOffsets must have set
    // m_temporaryArea before this runs.
    code->BindVariable("tmp", (uint32_t)m_temporaryArea);
    position += code->CopyStage(buffer + position, (unsigned)stage);
  };
  // Load goes from the member's source to the scratch area, and store from there to this output's
  // own area, so the order is fixed.
  emit(load, sourceOffset);
  emit(store, GetMemberArea(i));
}
