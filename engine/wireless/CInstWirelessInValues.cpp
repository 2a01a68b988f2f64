// Reads at a wireless input's receiving pin: answered from the sending pins of its
// matched outputs, combined as an input pin combines its links (sums,
// concatenation, any-true, element-wise arrays, first answer); and the input's
// part in building stream code. Each read walks the matched list it took when it
// began, so a re-match on another thread never pulls the list from under it.
#include <boost/container/small_vector.hpp>

#include "catalogue/ConnectorTypes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/wireless/CInstWirelessIn.h"
#include "engine/gui/CSchematicControlArea.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"
#include "engine/pins/StreamSnippets.h"
#include "engine/detail/PinSums.h"

using qm::detail::AddFloat;
using qm::detail::CFloatSum;
using qm::detail::AddInt;
using qm::detail::AddPoint;
using qm::detail::AddString;
using qm::detail::WrapAdd;

namespace {

// Amount by which R2L_AllocateOffsets moves the cursor for this input's own combined place. With
// the cursor at 64, the input keeps 64 and the sources start allocating at 80.
constexpr int kOwnPlaceSize = 16;

}  // namespace

// Calls f(sending pin) for each matched output, in list order; f returns false to stop.
#define FOR_EACH_SOURCE(pin)                       \
  auto matched_ = m_matchedOutputs.Get();          \
  for (CInstWirelessOut* output_ : *matched_)      \
    if (CConnectorIn* pin = output_->GetInput(0))

// The first matched output's sending pin, or return the neutral value.
#define FIRST_SOURCE(pin, neutral)                                        \
  auto matched_ = m_matchedOutputs.Get();                                 \
  CConnectorIn* pin = matched_->empty() ? nullptr : matched_->front()->GetInput(0); \
  if (!pin) return neutral

// ---- sums, any, concatenation ----

float CInstWirelessIn::R2L_GetFloat(int stamp, int) {
  CFloatSum sum;
  // The macro expands to a declaration, a loop and an if, so the statement behind it is the loop
  // body. A second use in the same scope would declare matched_ twice.
  FOR_EACH_SOURCE(pin) sum.Add(pin->R2L_GetFloat(stamp));
  return sum.Get();
}

// Sources answering 2, 5 and -1 give 6; without a match the answer is 0.
int CInstWirelessIn::R2L_GetInt(int stamp, int) {
  int sum = 0;
  // Signed overflow of a plain + is undefined in C++, so the addition goes through WrapAdd.
  FOR_EACH_SOURCE(pin) sum = WrapAdd(sum, pin->R2L_GetInt(stamp));
  return sum;
}

CPointF CInstWirelessIn::R2L_GetPoint(int stamp, int) {
  CPointF sum;
  FOR_EACH_SOURCE(pin) AddPoint(sum, pin->R2L_GetPoint(stamp));
  return sum;
}

// Stops at the first true answer, so the sources behind it are not pulled at all. A source must
// not count on being read each time.
bool CInstWirelessIn::R2L_GetBoolean(int stamp, int) {
  FOR_EACH_SOURCE(pin) if (pin->R2L_GetBoolean(stamp)) return true;
  return false;
}

// The order of the matched list shows in the result: "ab" from the first match and "cd" from the
// second give "abcd". Reordering the matches changes the text, while an integer sum would stay the
// same.
CString CInstWirelessIn::R2L_GetString(int stamp, int) {
  CString text;
  FOR_EACH_SOURCE(pin) text += pin->R2L_GetString(stamp);
  return text;
}

float CInstWirelessIn::R2L_BusGetFloat(const CString& name, int stamp, int) {
  CFloatSum sum;
  FOR_EACH_SOURCE(pin) sum.Add(pin->BusGetFloat(name, stamp));
  return sum.Get();
}

int CInstWirelessIn::R2L_BusGetInt(const CString& name, int stamp, int) {
  int sum = 0;
  FOR_EACH_SOURCE(pin) sum = WrapAdd(sum, pin->BusGetInt(name, stamp));
  return sum;
}

CPointF CInstWirelessIn::R2L_BusGetPoint(const CString& name, int stamp, int) {
  CPointF sum;
  FOR_EACH_SOURCE(pin) AddPoint(sum, pin->BusGetPoint(name, stamp));
  return sum;
}

CString CInstWirelessIn::R2L_BusGetString(const CString& name, int stamp, int) {
  CString text;
  FOR_EACH_SOURCE(pin) text += pin->BusGetString(name, stamp);
  return text;
}

// ---- arrays ----

CInstWirelessIn::CombineRecord& CInstWirelessIn::Combine() {
  // Made on first need, so an input that never combines several matches carries no record.
  if (!m_combineRecord) m_combineRecord = std::make_unique<CombineRecord>();
  return *m_combineRecord;
}

CInstWirelessIn::BusRecord& CInstWirelessIn::Bus() {
  if (!m_busRecord) m_busRecord = std::make_unique<BusRecord>();
  return *m_busRecord;
}

// One match lends its array; several are read first, then combined into this
// input's buffer.
template <class T, class Read, class Add>
ArrayRef<T> CInstWirelessIn::CombineArrays(std::shared_ptr<std::vector<T>> CombineRecord::*buffer, Read read,
                                           Add add) {
  // The snapshot is held until the function ends, so the size test and the loop below see the same
  // list.
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return nullptr;
  // A single match needs no buffer: its array reference is passed on without copying an element.
  if (matched->size() == 1) {
    CConnectorIn* pin = matched->front()->GetInput(0);
    return pin ? read(pin) : nullptr;
  }
  // Inline room for eight references avoids a heap allocation in the common small case. Holding
  // them here keeps the source arrays alive until the combining is done.
  boost::container::small_vector<ArrayRef<T>, 8> parts;
  // Every source is read before SumArrays receives the mutex, so no pull made here runs inside the
  // locking done for the combination. Sources that answer with a null array are left out, so parts
  // can be shorter than the matched list.
  for (CInstWirelessOut* output : *matched)
    if (CConnectorIn* pin = output->GetInput(0))
      if (ArrayRef<T> a = read(pin)) parts.push_back(std::move(a));
  // The buffer is passed as a callback, which puts off creating the combine record until SumArrays
  // asks for it. An input without an engine has no mutex to pass and hands over null.
  return qm::detail::SumArrays<T>(parts, m_engine ? &m_engine->GetSoundState().m_arrayMutex : nullptr,
                                  [&]() -> auto& { return Combine().*buffer; }, add);
}

IntArrayRef CInstWirelessIn::R2L_GetIntArray(int stamp, int) {
  return CombineArrays<int>(&CombineRecord::ints, [&](CConnectorIn* p) { return p->R2L_GetIntArray(stamp); }, AddInt);
}
FloatArrayRef CInstWirelessIn::R2L_GetFloatArray(int stamp, int) {
  return CombineArrays<float>(&CombineRecord::floats, [&](CConnectorIn* p) { return p->R2L_GetFloatArray(stamp); },
                              AddFloat);
}
StringArrayRef CInstWirelessIn::R2L_GetStringArray(int stamp, int) {
  return CombineArrays<CString>(&CombineRecord::strings,
                                [&](CConnectorIn* p) { return p->R2L_GetStringArray(stamp); }, AddString);
}
PointArrayRef CInstWirelessIn::R2L_GetPointArray(int stamp, int) {
  return CombineArrays<CPointF>(&CombineRecord::points,
                                [&](CConnectorIn* p) { return p->R2L_GetPointArray(stamp); }, AddPoint);
}
// Bus reads share the buffers of the plain array reads: there is one per element type, not one per
// bus name. Two names read in turn therefore compete for the same buffer, and that is why one
// still held by a reader may not be refilled.
IntArrayRef CInstWirelessIn::R2L_BusGetIntArray(const CString& name, int stamp, int) {
  return CombineArrays<int>(&CombineRecord::ints, [&](CConnectorIn* p) { return p->BusGetIntArray(name, stamp); },
                            AddInt);
}
FloatArrayRef CInstWirelessIn::R2L_BusGetFloatArray(const CString& name, int stamp, int) {
  return CombineArrays<float>(&CombineRecord::floats,
                              [&](CConnectorIn* p) { return p->BusGetFloatArray(name, stamp); }, AddFloat);
}
StringArrayRef CInstWirelessIn::R2L_BusGetStringArray(const CString& name, int stamp, int) {
  return CombineArrays<CString>(&CombineRecord::strings,
                                [&](CConnectorIn* p) { return p->BusGetStringArray(name, stamp); }, AddString);
}
PointArrayRef CInstWirelessIn::R2L_BusGetPointArray(const CString& name, int stamp, int) {
  return CombineArrays<CPointF>(&CombineRecord::points,
                                [&](CConnectorIn* p) { return p->BusGetPointArray(name, stamp); }, AddPoint);
}

// ---- first match only ----

CRectF* CInstWirelessIn::R2L_GetArea(int stamp, int) {
  // Only the front of the list is looked at: if that match has no sending pin the answer is null,
  // even when a later match has one. The macro contains the return and also keeps the list
  // snapshot alive during the pull below.
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetArea(stamp);
}
GpStringFormat* CInstWirelessIn::R2L_GetStringFormat(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetStringFormat(stamp);
}
ARGB* CInstWirelessIn::R2L_GetColor(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetColor(stamp);
}
CPaintTool* CInstWirelessIn::R2L_GetPaintTool(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetPaintTool(stamp);
}
CFontDesc* CInstWirelessIn::R2L_GetFont(int stamp, float scale, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetFont(stamp, scale);
}
CPoolBitmap* CInstWirelessIn::R2L_GetBitmap(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetBitmap(stamp);
}
CBitmapArray* CInstWirelessIn::R2L_GetBitmapArray(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->GetBitmapArray(stamp);
}
MemBuffer* CInstWirelessIn::R2L_GetMem(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetMem(stamp);
}
CMemArray* CInstWirelessIn::R2L_GetMemArray(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetMemArray(stamp);
}
CColorMatrix* CInstWirelessIn::R2L_GetColorMatrix(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetColorMatrix(stamp);
}
CRectF* CInstWirelessIn::R2L_GetViewArea(int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->R2L_GetViewArea(stamp);
}
CRectF* CInstWirelessIn::R2L_BusGetArea(const CString& name, int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->BusGetArea(name, stamp);
}
ARGB* CInstWirelessIn::R2L_BusGetColor(const CString& name, int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->BusGetColor(name, stamp);
}
CPaintTool* CInstWirelessIn::R2L_BusGetPaintTool(const CString& name, int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->BusGetPaintTool(name, stamp);
}
CColorMatrix* CInstWirelessIn::R2L_BusGetColorMatrix(const CString& name, int stamp, int) {
  FIRST_SOURCE(pin, nullptr);
  return pin->BusGetColorMatrix(name, stamp);
}
// Asks the first match alone and leaves names as it was when there is none. R2L_BusAllocateOffsets
// does not go through here, because it needs the names of all matches.
void CInstWirelessIn::R2L_BusGetNames(int stamp, std::vector<CString>& names, int) {
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return;
  if (CConnectorIn* pin = matched->front()->GetInput(0)) pin->BusGetNames(stamp, names);
}

// An answer of the window that took the last mouse event wins, else the first.
CSchematicControlArea* CInstWirelessIn::R2L_GetWndArea(int stamp, const CRectF* area, float scale, int) {
  // Stays null without an engine or a mouse target, and then the first area found is the answer.
  CInst* mouseGui = m_engine ? m_engine->GetWindowState().m_mouseTargetGui : nullptr;
  CSchematicControlArea* first = nullptr;
  FOR_EACH_SOURCE(pin) {
    CSchematicControlArea* a = pin->R2L_GetWndArea(stamp, area, scale);
    // With answers null, A and B, the result is B if the mouse target owns B, otherwise A. The
    // scan has to go on after A, since the owner may only turn up later in the list.
    if (!a) continue;
    if (mouseGui && a->GetOwner() == mouseGui) return a;
    if (!first) first = a;
  }
  return first;
}

// ---- to every matched output ----

void CInstWirelessIn::R2L_AttachView(int stamp, CLink*, int) { FOR_EACH_SOURCE(pin) pin->R2L_AttachView(stamp); }
void CInstWirelessIn::R2L_DetachView(int stamp, int) { FOR_EACH_SOURCE(pin) pin->DetachView(stamp); }
void CInstWirelessIn::R2L_Redraw(int stamp, int) { FOR_EACH_SOURCE(pin) pin->R2L_Redraw(stamp); }
void CInstWirelessIn::R2L_RedrawArea(int stamp, const CRectF* area, int) {
  FOR_EACH_SOURCE(pin) pin->R2L_RedrawArea(stamp, area);
}
void CInstWirelessIn::R2L_PresetFloatAutomation(int parameter, float value, int) {
  FOR_EACH_SOURCE(pin) pin->R2L_PresetFloatAutomation(parameter, value);
}
void CInstWirelessIn::R2L_PresetFloatAutomationRecording(int parameter, bool flag, int) {
  FOR_EACH_SOURCE(pin) pin->R2L_PresetFloatAutomationRecording(parameter, flag);
}
// All sources receive the same list object, so the caller ends up with their requests in one
// place.
void CInstWirelessIn::R2L_Request(int stamp, int kind, CRequestList& list, int) {
  FOR_EACH_SOURCE(pin) pin->R2L_Request(stamp, kind, list);
}
void CInstWirelessIn::R2L_BusRequest(const CString& name, int stamp, int kind, CRequestList& list, int) {
  FOR_EACH_SOURCE(pin) pin->BusRequest(name, stamp, kind, list);
}
void CInstWirelessIn::R2L_BusSetInOutType(const CString& name, int stamp, int type, int) {
  FOR_EACH_SOURCE(pin) pin->BusSetInOutType(name, stamp, type);
}
void CInstWirelessIn::R2L_BusInitSound(const CString& name, int stamp, CInitVariableList* context, int) {
  FOR_EACH_SOURCE(pin) pin->BusInitSound(name, stamp, context);
}

// ---- stream data and code ----

bool CInstWirelessIn::TakesPartInStreams() {
  // Pins of type template or none count as well, so an input whose type is not settled yet does
  // not cut the stream chain.
  const int type = GetPinType();
  return IsConnectorTypeInClass(type, CC_STREAM) || type == CT_TEMPLATE || type == CT_NONE;
}

// Nothing is reserved for a single match, because its readers use the source's place directly.
// Several matches need a place of their own, taken ahead of those of the sources.
void CInstWirelessIn::R2L_AllocateOffsets(int pass, int& cursor, int) {
  if (!TakesPartInStreams()) return;
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return;
  if (matched->size() == 1) {
    if (CConnectorIn* pin = matched->front()->GetInput(0)) pin->AllocateOffsets(pass, cursor);
    return;
  }
  CombineRecord& c = Combine();
  // More than one reader can reach this input in the same pass. Without the test a later visit
  // would move ownArea after others had taken its offset, and would reserve the room again.
  if (pass == c.lastAllocationPass) return;
  c.lastAllocationPass = pass;
  c.ownArea = cursor;
  cursor += kOwnPlaceSize;
  for (CInstWirelessOut* output : *matched)
    if (CConnectorIn* pin = output->GetInput(0)) pin->AllocateOffsets(pass, cursor);
}

// Must follow the same three cases as R2L_AllocateOffsets: 0 without a match, the source's offset
// for one, and the own place for several. In the last case the key is not used and the value is -1
// until an allocation pass has run.
int CInstWirelessIn::R2L_GetOffset(int key, int) {
  if (!TakesPartInStreams()) return 0;
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return 0;
  if (matched->size() == 1) {
    CConnectorIn* pin = matched->front()->GetInput(0);
    return pin ? pin->R2L_GetOffset(key) : 0;
  }
  return Combine().ownArea;
}

// Several matches: load the first, store; merge each further one, store.
void CInstWirelessIn::R2L_Compile(int section, int stage, BYTE* buffer, int& position, int) {
  // The stage indexes compileMarkers, which has four entries, so anything outside 0 to 3 has to
  // leave before that.
  if (!TakesPartInStreams() || stage < 0 || stage > 3) return;
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return;
  if (matched->size() == 1) {
    if (CConnectorIn* pin = matched->front()->GetInput(0)) pin->Compile(section, stage, buffer, position);
    return;
  }
  CombineRecord& c = Combine();
  // The marker is kept per stage: a repeated call for the same section and stage emits nothing,
  // while the next stage of that section still gets through. Without it, a second reader would
  // have the whole combination emitted twice.
  if (section == c.compileMarkers[stage]) return;
  c.compileMarkers[stage] = section;
  // The code of all sources goes out first, so that it stands ahead of the loads below that read
  // their places.
  for (CInstWirelessOut* output : *matched)
    if (CConnectorIn* pin = output->GetInput(0)) pin->Compile(section, stage, buffer, position);
  const int type = GetPinType();
  IStreamSnippets& snippets = GetStreamSnippets();
  bool first = true;
  // With sources at 80, 96 and 112 and the own place at 64, the sequence is load 80, store 64,
  // merge 96, store 64, merge 112, store 64. The final store leaves the value that readers find
  // through R2L_GetOffset.
  for (CInstWirelessOut* output : *matched) {
    CConnectorIn* pin = output->GetInput(0);
    // A match without a sending pin is skipped before first is cleared, so the first usable source
    // is loaded and not merged.
    if (!pin) continue;
    const int offset = pin->R2L_GetOffset(section);
    EmitSnippet(first ? snippets.Load(type, type, offset, -1) : snippets.Merge(type, type, offset, -1), stage,
                buffer, position);
    first = false;
    EmitSnippet(snippets.Store(type, c.ownArea), stage, buffer, position);
  }
}

// Only forwards (its matched outputs and process stay while a renewal keeps the layout
// and code): a renewal's plan records what lies behind it.
void CInstWirelessIn::R2L_InitData(int stamp, CMonoSoundProcess* process, int) {
  // Stands before the early returns so that the plan also learns of an input that has nothing to
  // forward.
  if (CInitPlan* plan = RecordingPlan(process)) plan->Claim(this);
  if (!TakesPartInStreams()) return;
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return;
  // Set ahead of the stamp test, so a repeated call still records the process it came with.
  m_initialisedProcess = process;
  if (matched->size() == 1) {
    if (CConnectorIn* pin = matched->front()->GetInput(0)) pin->R2L_InitData(stamp, process);
    return;
  }
  CombineRecord& c = Combine();
  // Several readers can bring the same stamp; the sources behind a combining input are initialised
  // once for it.
  if (stamp == c.lastInitStamp) return;
  c.lastInitStamp = stamp;
  for (CInstWirelessOut* output : *matched)
    if (CConnectorIn* pin = output->GetInput(0)) pin->R2L_InitData(stamp, process);
}

void CInstWirelessIn::R2L_InitSound(int stamp, CInitVariableList* context, int) {
  if (!TakesPartInStreams()) return;
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return;
  if (matched->size() == 1) {
    if (CConnectorIn* pin = matched->front()->GetInput(0)) pin->R2L_InitSound(stamp, context);
    return;
  }
  CombineRecord& c = Combine();
  // This is the same field that R2L_InitData tests. The two calls need different stamps, since
  // whichever comes first with a stamp keeps the other from reaching the sources.
  if (stamp == c.lastInitStamp) return;
  c.lastInitStamp = stamp;
  for (CInstWirelessOut* output : *matched)
    if (CConnectorIn* pin = output->GetInput(0)) pin->R2L_InitSound(stamp, context);
}

// Works in the reverse order of R2L_AllocateOffsets: the sources take their places first and the
// own places follow, because the element names are only known once every source has been asked.
void CInstWirelessIn::R2L_BusAllocateOffsets(const CString& name, int pass, int& cursor, int) {
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return;
  if (matched->size() == 1) {
    if (CConnectorIn* pin = matched->front()->GetInput(0)) pin->BusAllocateOffsets(name, pass, cursor);
    return;
  }
  BusRecord& bus = Bus();
  if (pass == bus.lastAllocationPass) return;
  bus.lastAllocationPass = pass;
  std::vector<CString> names;
  for (CInstWirelessOut* output : *matched)
    if (CConnectorIn* pin = output->GetInput(0)) {
      pin->BusAllocateOffsets(name, pass, cursor);
      pin->BusGetNames(pass, names);
    }
  // Sources may name the same element, but areas is keyed by name, so they share one combined
  // place. The cursor passed in already lies behind whatever the sources reserved.
  bus.base = qm::detail::LayOutBusPlaces(bus.areas, names, cursor);
}

CBusOffset* CInstWirelessIn::R2L_BusGetOffset(const CString& name, int pass, int) {
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return nullptr;
  // Tests the record directly instead of calling Bus(), so that a mere query does not create an
  // empty one.
  if (matched->size() > 1 && m_busRecord) {
    auto it = m_busRecord->areas.find(name);
    // The pointer leads into the map and holds only as long as that entry stays in it.
    if (it != m_busRecord->areas.end()) return &it->second;
  }
  // Reached for a single match, and also for several when the name has no combined place; the
  // first source then answers.
  CConnectorIn* pin = matched->front()->GetInput(0);
  return pin ? pin->GetBusElementOffset(name, pass) : nullptr;
}

void CInstWirelessIn::R2L_BusCompile(const CString& name, int section, int stage, BYTE* buffer, int& position,
                                     int) {
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return;
  for (CInstWirelessOut* output : *matched)
    if (CConnectorIn* pin = output->GetInput(0)) pin->BusCompile(name, section, stage, buffer, position);
  // For a single match the code of the source is enough, since R2L_BusGetOffset hands out that
  // source's own place.
  if (matched->size() == 1 || !m_busRecord) return;
  // No place for the element (no match carries it): nothing may be stored.
  auto area = m_busRecord->areas.find(name);
  if (area == m_busRecord->areas.end()) return;
  CConnectorOut* own = GetOutput(0);
  // The element type comes from the output pin, so the snippets below use one type for every
  // source.
  const int element = own ? own->L2R_BusGetInputType(name, section) : 0;
  IStreamSnippets& snippets = GetStreamSnippets();
  bool first = true;
  for (CInstWirelessOut* output : *matched) {
    CConnectorIn* pin = output->GetInput(0);
    const CBusOffset* source = pin ? pin->GetBusElementOffset(name, section) : nullptr;
    // A source that does not carry the element is passed over and leaves first set. If the first
    // lacks it and the others hold it at 96 and 112, with the combined place at 64, the sequence
    // is load 96, store 64, merge 112, store 64.
    if (!source) continue;
    EmitSnippet(first ? snippets.Load(element, element, source->offset, -1)
                      : snippets.Merge(element, element, source->offset, -1),
                stage, buffer, position);
    first = false;
    EmitSnippet(snippets.Store(element, area->second.offset), stage, buffer, position);
  }
}

void CInstWirelessIn::R2L_BusInitData(const CString& name, int stamp, CMonoSoundProcess* process, int) {
  auto matched = m_matchedOutputs.Get();
  if (matched->empty()) return;
  if (matched->size() > 1) {
    BusRecord& bus = Bus();
    // Both name and stamp are compared, because one initialisation run visits a bus once per
    // element. Testing the stamp alone would drop every name after the first.
    if (bus.lastInitPass == stamp && bus.lastName == name) return;
    bus.lastInitPass = stamp;
    bus.lastName = name;
  }
  for (CInstWirelessOut* output : *matched)
    if (CConnectorIn* pin = output->GetInput(0)) pin->BusInitData(name, stamp, process);
}
