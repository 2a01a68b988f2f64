// The pins' share of building compiled sound: the layout pass that gives every
// stream value its place in the process data block, the compile pass that
// concatenates the code of every stage, and the initialisation passes of new
// processes and voices. A value output that feeds stream code is a constant of four
// lanes there, rewritten whenever the output triggers. Each pass travels a chain by
// recursion, one nesting per component in series; a nesting that finds the stack
// used up goes on on a stack segment (platform/stack_room.h).
#include <atomic>
#include <cstring>
#include <memory>

#include "catalogue/ConnectorTypes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/CInst.h"
#include "engine/links/CLink.h"
#include "engine/root/CInitVariableList.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"
#include "engine/pins/StreamSnippets.h"
#include "engine/detail/LinkWalk.h"
#include "engine/detail/PinSums.h"

using qm::WithStackRoom;
using qm::detail::WalkLinks;

namespace {

constexpr int kInputAreaSize = 64;
constexpr int kScratchOffset = 32;
constexpr int kConstantSize = 16;

// The audio thread reads the lanes at its next sample while a trigger rewrites
// them: one relaxed 32-bit store per lane, no lock.
void StoreLanes(BYTE* at, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  auto* lanes = reinterpret_cast<uint32_t*>(at);
  for (int i = 0; i < 4; ++i) std::atomic_ref<uint32_t>(lanes[i]).store(bits, std::memory_order_relaxed);
}

// Only inside the block: a layout that does not fit the process never writes
// beyond it.
bool StoreLanesInProcess(CMonoSoundProcess* process, int offset, float value) {
  BYTE* block = process ? process->GetData() : nullptr;
  if (!block || offset < 0 || offset % 4 != 0 || offset > process->GetDataSize() - kConstantSize) return false;
  StoreLanes(block + offset, value);
  return true;
}

bool PolyCompiling(const CInst* owner) {
  const CSynth* engine = owner ? owner->GetEngine() : nullptr;
  return engine && engine->GetSoundState().m_polyCompileFlag;
}

}  // namespace

// ==== input pins ====

bool CConnectorIn::TakesPartInStreams() {
  const int type = GetType();
  return IsConnectorTypeInClass(type, CC_STREAM) || type == CT_TEMPLATE || type == CT_NONE;
}

bool CConnectorIn::NeedsMixing() {
  if (m_links.size() > 1) return true;
  if (m_links.size() == 1)
    return GetStreamValueClassOf(m_links[0]->GetSourceType()) != GetStreamValueClassOf(GetType());
  return false;
}

CConnectorIn::BusRecord& CConnectorIn::Bus() {
  if (!m_busRecord) m_busRecord = std::make_unique<BusRecord>();
  return *m_busRecord;
}

void CConnectorIn::AllocateOffsets(int pass, int& cursor) {
  if (pass == m_lastLayoutPass) return;
  m_lastLayoutPass = pass;
  if (!m_symbol) return;
  if (m_links.empty()) {
    // Reads zeros: the data block starts zeroed.
    Mix().ownArea = cursor;
    cursor += kInputAreaSize;
    return;
  }
  if (!TakesPartInStreams()) return;
  if (NeedsMixing()) {
    Mix().ownArea = cursor;
    cursor += kInputAreaSize;
    WalkLinks(m_links, [&](CLink* l) { l->R2L_AllocateOffsets(pass, cursor); return true; });
  } else {
    WithStackRoom([&] { m_links[0]->R2L_AllocateOffsets(pass, cursor); });
  }
}

int CConnectorIn::R2L_GetOffset(int key) {
  if (!m_symbol) return 0;
  if (key == m_offsetKey) return m_offset;
  m_offsetKey = key;
  if (!m_links.empty()) {
    if (!TakesPartInStreams()) return m_offset = 0;
    // One source of the same kind: read its data directly.
    if (!NeedsMixing()) {
      WithStackRoom([&] { m_offset = m_links[0]->R2L_GetOffset(key); });
      return m_offset;
    }
  }
  return m_offset = Mix().ownArea;
}

void CConnectorIn::Compile(int section, int stage, BYTE* buffer, int& position) {
  if (stage < 0 || stage > 3 || section == m_lastCompileSection[stage]) return;
  m_lastCompileSection[stage] = section;
  if (!m_symbol || !TakesPartInStreams()) return;
  if (!NeedsMixing()) {
    if (!m_links.empty()) WithStackRoom([&] { m_links[0]->R2L_Compile(section, stage, buffer, position); });
    return;
  }
  WalkLinks(m_links, [&](CLink* l) { l->R2L_Compile(section, stage, buffer, position); return true; });
  const int target = GetType();
  const int area = Mix().ownArea;
  IStreamSnippets& snippets = GetStreamSnippets();
  bool first = true;
  WalkLinks(m_links, [&](CLink* l) {
    const int source = l->GetSourceType();
    const int offset = l->R2L_GetOffset(section);
    CCompiledCode* code = first ? snippets.Load(source, target, offset, area + kScratchOffset)
                                : snippets.Merge(source, target, offset, area + kScratchOffset);
    first = false;
    EmitSnippet(code, stage, buffer, position);
    return true;
  });
  EmitSnippet(snippets.Store(target, area), stage, buffer, position);
}

void CConnectorIn::R2L_InitData(int stamp, CMonoSoundProcess* process) {
  if (!m_symbol || !TakesPartInStreams() || m_links.empty()) return;
  if (!NeedsMixing()) {
    WithStackRoom([&] { m_links[0]->R2L_InitData(stamp, process); });
    return;
  }
  if (stamp == Mix().lastStamp) return;
  Mix().lastStamp = stamp;
  WalkLinks(m_links, [&](CLink* l) { l->R2L_InitData(stamp, process); return true; });
}

void CConnectorIn::R2L_InitSound(int stamp, CInitVariableList* context) {
  if (!m_symbol || !TakesPartInStreams() || m_links.empty()) return;
  if (!NeedsMixing()) {
    WithStackRoom([&] { m_links[0]->R2L_InitSound(stamp, context); });
    return;
  }
  if (stamp == Mix().lastStamp) return;
  Mix().lastStamp = stamp;
  WalkLinks(m_links, [&](CLink* l) { l->R2L_InitSound(stamp, context); return true; });
}

void CConnectorIn::BusAllocateOffsets(const CString& name, int pass, int& cursor) {
  if (pass == m_lastLayoutPass) return;
  m_lastLayoutPass = pass;
  if (m_links.empty()) return;
  if (m_links.size() == 1) {
    WithStackRoom([&] { m_links[0]->R2L_BusAllocateOffsets(name, pass, cursor); });
    return;
  }
  std::vector<CString> names;
  WalkLinks(m_links, [&](CLink* l) {
    l->R2L_BusAllocateOffsets(name, pass, cursor);
    l->R2L_BusGetNames(pass, names);
    return true;
  });
  BusRecord& bus = Bus();
  bus.base = qm::detail::LayOutBusPlaces(bus.areas, names, cursor);
}

CBusOffset* CConnectorIn::GetBusElementOffset(const CString& name, int pass) {
  if (m_links.empty()) return nullptr;
  if (m_links.size() > 1 && m_busRecord) {
    auto it = m_busRecord->areas.find(name);
    if (it != m_busRecord->areas.end()) return &it->second;
  }
  return qm::detail::ThroughFirstLink(m_links, [&](CLink* l) { return l->R2L_BusGetOffset(name, pass); });
}

void CConnectorIn::BusCompile(const CString& name, int section, int stage, BYTE* buffer, int& position) {
  if (m_links.empty()) return;
  if (m_links.size() == 1) {
    WithStackRoom([&] { m_links[0]->R2L_BusCompile(name, section, stage, buffer, position); });
    return;
  }
  WalkLinks(m_links, [&](CLink* l) { l->R2L_BusCompile(name, section, stage, buffer, position); return true; });
  // No place for the element (no source carries it): nothing to mix, and no
  // code may store into the block's header at offset 0.
  if (!m_busRecord) return;
  auto area = m_busRecord->areas.find(name);
  if (area == m_busRecord->areas.end()) return;
  const int element = m_owner ? m_owner->L2R_BusGetInputType(name, section, m_index) : 0;
  const int base = m_busRecord->base;
  IStreamSnippets& snippets = GetStreamSnippets();
  bool first = true;
  WalkLinks(m_links, [&](CLink* l) {
    const CBusOffset* source = l->R2L_BusGetOffset(name, section);
    if (!source) return true;  // this source has no such element
    CCompiledCode* code = first ? snippets.Load(element, element, source->offset, base)
                                : snippets.Merge(element, element, source->offset, base);
    first = false;
    EmitSnippet(code, stage, buffer, position);
    return true;
  });
  if (!first) EmitSnippet(snippets.Store(element, area->second.offset), stage, buffer, position);
}

void CConnectorIn::BusInitData(const CString& name, int stamp, CMonoSoundProcess* process) {
  if (m_links.empty()) return;
  if (m_links.size() == 1) {
    WithStackRoom([&] { m_links[0]->R2L_BusInitData(name, stamp, process); });
    return;
  }
  BusRecord& bus = Bus();
  if (bus.lastPass == stamp && bus.lastName == name) return;
  bus.lastPass = stamp;
  bus.lastName = name;
  WalkLinks(m_links, [&](CLink* l) { l->R2L_BusInitData(name, stamp, process); return true; });
}

void CConnectorIn::BusInitSound(const CString& name, int stamp, CInitVariableList* context) {
  WalkLinks(m_links, [&](CLink* l) { l->R2L_BusInitSound(name, stamp, context); return true; });
}

// ==== output pins ====

bool CConnectorOut::IsConstantType(int type) {
  return type == CT_STRING || type == CT_FLOAT || type == CT_INT || type == CT_BOOLEAN || type == CT_VALUE;
}

void CConnectorOut::EnsureConstantRecord() {
  if (m_constant) return;
  m_constant = std::make_unique<ConstantRecord>();
  m_constant->value.store(R2L_GetFloat(NextStamp()), std::memory_order_relaxed);
}

// A rebuild lays out the poly sections and the main process with the same pass id,
// so a value output that feeds both keeps a pass guard, a slot and a cached offset
// for each: the poly slot lies in the voice blocks, the main slot in the main block.
void CConnectorOut::AllocateOffsets(int pass, int& cursor) {
  const bool poly = PolyCompiling(m_owner);
  int& last = poly ? m_lastPolyLayoutPass : m_lastLayoutPass;
  if (pass == last) return;
  last = pass;
  if (!m_owner) return;
  if (!IsConstantType(GetType())) {
    m_owner->R2L_AllocateOffsets(pass, cursor, m_index);
    return;
  }
  EnsureConstantRecord();
  (poly ? m_constant->initOffset : m_constant->mainOffset) = cursor;
  cursor += kConstantSize;
}

int CConnectorOut::R2L_GetOffset(int key) {
  if (!m_owner) return 0;
  const bool poly = PolyCompiling(m_owner);
  int& cachedKey = poly ? m_polyOffsetKey : m_offsetKey;
  int& cached = poly ? m_polyOffset : m_offset;
  if (key == cachedKey) return cached;
  cachedKey = key;
  if (!IsConstantType(GetType())) return cached = m_owner->R2L_GetOffset(key, m_index);
  EnsureConstantRecord();
  return cached = poly ? m_constant->initOffset : m_constant->mainOffset;
}

void CConnectorOut::Compile(int section, int stage, BYTE* buffer, int& position) {
  if (stage < 0 || stage > 3 || section == m_lastCompileSection[stage]) return;
  m_lastCompileSection[stage] = section;
  if (m_owner) m_owner->R2L_Compile(section, stage, buffer, position, m_index);
}

void CConnectorOut::R2L_InitData(int stamp, CMonoSoundProcess* process) {
  if (!m_owner) return;
  CInitPlan* plan = RecordingPlan(process);
  if (!IsConstantType(GetType())) {
    const size_t call = plan ? plan->OpenCall(m_owner, m_index) : 0;
    m_owner->R2L_InitData(stamp, process, m_index);
    if (plan) plan->CloseCall(call);
    return;
  }
  if (!m_constant || stamp == m_constant->lastStamp) return;
  if (plan) plan->AddConstant(this);
  m_constant->lastStamp = stamp;
  const float value = R2L_GetFloat(stamp);
  m_constant->value.store(value, std::memory_order_relaxed);
  if (process == m_constant->process) return;
  // The earlier process must not call this pin once it has moved on (or gone).
  if (m_constant->process) m_constant->process->RemoveInitialised(this);
  m_constant->process = process;
  if (!process) return;
  process->AddInitialised(this);
  StoreLanesInProcess(process, m_constant->mainOffset, value);
}

void CConnectorOut::R2L_InitSound(int stamp, CInitVariableList* context) {
  if (!m_owner) return;
  if (!IsConstantType(GetType())) {
    m_owner->R2L_InitSound(stamp, context, m_index);
    return;
  }
  EnsureConstantRecord();
  // Its own guard: a rebuild initialises the poly sections and the main process
  // with the same stamp.
  if (m_constant->lastInitSoundStamp == stamp || (context && m_constant->lastInitSoundStamp == context->m_stamp))
    return;
  m_constant->lastInitSoundStamp = stamp;
  if (!context) return;
  context->AddConstantOutput(this);
  m_constant->polySection = context->m_owner;
}

void CConnectorOut::WriteConstantLanes(BYTE* dataBlock, bool useInitOffset) {
  if (!m_constant || !dataBlock) return;
  const int offset = useInitOffset ? m_constant->initOffset : m_constant->mainOffset;
  if (offset < 0 || offset % 4 != 0) return;
  StoreLanes(dataBlock + offset, m_constant->value.load(std::memory_order_relaxed));
}

void CConnectorOut::WriteValueToStream(int stamp) {
  CSynth* engine = m_owner ? m_owner->GetEngine() : nullptr;
  if (!m_constant || !engine) return;
  const float value = R2L_GetFloat(stamp);
  m_constant->value.store(value, std::memory_order_relaxed);
  StoreLanesInProcess(m_constant->process, m_constant->mainOffset, value);
  IPolySectionCode* section = m_constant->polySection;
  if (m_constant->initOffset >= 1 && section && engine->HasVoicesToPoly(section))
    section->SetValueInAllProcesses(m_constant->initOffset, value);
}
