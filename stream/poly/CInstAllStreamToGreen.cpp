/*
 * Turns the current value of a linked stream into a green value each time the trigger input fires.
 * Resolving the input type comes first: it sets the output type and decides whether the main
 * process or a poly section holds the stream. That sound then lays out its data block and hands
 * over an offset into it, and a snapshot reads the lanes at that offset into a value buffer, from
 * which the output getters answer. The buffer is shared between threads, so it is filled and read
 * under the engine mutex.
 */
#include "stream/poly/CInstAllStreamToGreen.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "catalogue/ConnectorTypes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"
#include "stream/poly/CInstVoicesToPoly.h"

namespace {

// The types the input can take. Loading, manual choice and adoption from a linked source all test
// against this table, so a type added here also needs its case in ResolveStreamType.
const int kChoices[] = {CT_MONO, CT_MONO4, CT_MONODOUBLE, CT_MONO4DOUBLE, CT_MONOBOOLEAN,
                        CT_POLY, CT_POLYDOUBLE, CT_POLYBOOLEAN, CT_TEMPLATE};

bool IsChoice(int type) { return std::find(std::begin(kChoices), std::end(kChoices), type) != std::end(kChoices); }
bool IsPolyType(int type) { return type == CT_POLY || type == CT_POLYBOOLEAN || type == CT_POLYDOUBLE; }
bool IsDoubleType(int type) { return type == CT_POLYDOUBLE || type == CT_MONODOUBLE || type == CT_MONO4DOUBLE; }
bool IsBooleanType(int type) { return type == CT_MONOBOOLEAN || type == CT_POLYBOOLEAN; }

// The entry a poly section's collection keeps for an end point.
CInst* AsRequestEntry(IPolyStreamEndPoint* endPoint) {
  // The address is that of the end point interface, not of the CInst base, which lies elsewhere in
  // the object. The section casts the entry back through void* in the same way, so no CInst method
  // may be called on it.
  return reinterpret_cast<CInst*>(static_cast<void*>(endPoint));
}

}  // namespace

CInst* CInstAllStreamToGreen::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstAllStreamToGreen(typeId, parent, position);
}

CInstAllStreamToGreen::CInstAllStreamToGreen(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position), IStreamEndPoint(m_engine) {
  m_values.reserve(kValueCapacity);
  // With no engine yet, registration is left to Attach.
  if (m_engine) Register();
  RegisterWithParent();
  AddToInitAfterLoad();
}

// Neither sound owns the end point, but both keep its address: it leaves them so
// that neither calls it once it is gone. While the engine closes, the sounds may be
// gone before it and are not touched.
CInstAllStreamToGreen::~CInstAllStreamToGreen() {
  if (m_engine) Unregister();
  if (IsEngineClosing()) return;
  if (m_monoProcess) {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_monoProcess->RemoveInitialised(this);
  }
  if (m_section) m_section->ForgetEndPoint(this);
}

void CInstAllStreamToGreen::Attach(CInst* context) {
  CInst::Attach(context);
  if (m_engine) Register();
}

void CInstAllStreamToGreen::Detach(CInst* context) {
  CInst::Detach(context);
  if (m_engine) Unregister();
}

void CInstAllStreamToGreen::LoadData(CArchive& ar, int) {
  int type = 0;
  // Read before the early return, so that the archive stays in step even when a type is already
  // set and the stored one is ignored.
  ar >> type;
  if (m_streamType != CT_TEMPLATE) return;
  type = MapLegacyConnectorType(type);
  // A code outside the choices is damage: the pin stays adaptive.
  if (IsChoice(type)) m_streamType = type;
}

void CInstAllStreamToGreen::SaveData(CArchive& ar) { ar << m_streamType; }

void CInstAllStreamToGreen::Initialise() { ResolveStreamType(); }

void CInstAllStreamToGreen::InputLinkChanged(int in) {
  if (in == 0) ResolveStreamType();
}

CConnectorIn* CInstAllStreamToGreen::SetInputType(int in, int type) {
  if (in == 0 && IsChoice(type)) {
    m_streamType = type;
    ResolveStreamType();
  }
  return GetInput(in);
}

std::vector<int> CInstAllStreamToGreen::GetInputTypeChoices(int in) {
  if (in != 0) return {};
  return std::vector<int>(std::begin(kChoices), std::end(kChoices));
}

// An adaptive pin takes over the type of its linked source by storing it in m_streamType. From
// then on it counts as fixed: another link does not change it until SetInputType puts CT_TEMPLATE
// back.
void CInstAllStreamToGreen::ResolveStreamType() {
  CConnectorIn* in = GetInput(0);
  if (m_streamType == CT_TEMPLATE) {
    const int source = in->GetLinkedSourceType();
    if (source != CT_TEMPLATE && IsChoice(source)) m_streamType = source;
  }
  in->SetType(m_streamType);
  in->R2L_SetInOutType(NextStamp(), m_streamType);

  int outputType = CT_TEMPLATE;
  size_t count = 0;
  switch (m_streamType) {
    case CT_MONO: case CT_MONODOUBLE: outputType = CT_FLOAT; count = 1; break;
    case CT_MONOBOOLEAN: outputType = CT_BOOLEAN; count = 1; break;
    case CT_MONO4: case CT_MONO4DOUBLE: outputType = CT_FLOATARRAY; count = 4; break;
    // The count stays 0, since the number of values is known only when a snapshot counts the
    // sounding lanes.
    case CT_POLY: case CT_POLYDOUBLE: case CT_POLYBOOLEAN: outputType = CT_FLOATARRAY; break;
    default: break;
  }
  GetOutput(0)->SetType(outputType);
  {
    CSingleLock lock(&GetGlobalEngineMutex());  // readers may be asking on another thread
    m_values.resize(count, 0.0f);
  }

  // The family is known before the sound is rebuilt, so that the rebuild lays the
  // end point out for its new type. Every change of type re-joins, also between the
  // mono and the poly families, so that the end point belongs to one sound only.
  m_isDouble = IsDoubleType(m_streamType);
  m_isPoly = IsPolyType(m_streamType);
  if (m_streamType != m_resolvedType) Rejoin();
  m_resolvedType = m_streamType;
  m_hasData = false;
  CSingleLock lock(&GetGlobalEngineMutex());
  std::fill(m_values.begin(), m_values.end(), 0.0f);
}

// Both pointers are cleared before either sound is told, and local copies carry the calls. The
// offset of -1 makes Snapshot treat the stream as absent until a new layout supplies a real one.
// During loading no recompile is requested.
void CInstAllStreamToGreen::Rejoin() {
  CMonoSoundProcess* process = m_monoProcess;
  CInstVoicesToPoly* section = m_section;
  m_monoProcess = nullptr;
  m_section = nullptr;
  m_dataOffset = -1;
  if (section) section->ForgetEndPoint(this);
  if (!m_engine) return;
  CSingleLock lock(&GetGlobalEngineMutex());
  if (process) process->RemoveInitialised(this);
  if (!m_engine->IsLoading()) m_engine->RecompileSound();
}

// Lanes are 8 bytes apart for doubles and 4 for the rest: lane 2 is read at m_dataOffset + 16 or
// m_dataOffset + 8. The caller checks beforehand that all four lanes lie inside the block.
float CInstAllStreamToGreen::ReadLane(const BYTE* block, int lane) const {
  float value;
  if (m_isDouble) {
    double d;
    std::memcpy(&d, block + m_dataOffset + 8 * lane, 8);
    value = (float)d;
  } else {
    std::memcpy(&value, block + m_dataOffset + 4 * lane, 4);
  }
  // A NaN counts as set.
  if (IsBooleanType(m_streamType)) value = value != 0.0f ? 1.0f : 0.0f;
  return value;
}

void CInstAllStreamToGreen::Snapshot(int stamp) {
  if (m_streamType == CT_TEMPLATE) return;
  // Four lanes of 8 or 4 bytes.
  const int laneBytes = m_isDouble ? 32 : 16;
  if (m_section && m_dataOffset >= 0) {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_values.clear();
    const CPolyDataTable& table = m_section->GetProcessList().GetTable();
    const int count = std::clamp(table.count, 0, kMaxCalledProcesses);
    // A stream linked straight to one of the section's own outputs has its offset inside the voice
    // header, so the header's size is the least that counts as readable.
    const bool fits = m_dataOffset + laneBytes <= std::max<int>(m_section->GetDataSize(), kVoiceHeaderSize);
    for (int i = 0; i < count && fits; ++i) {
      const BYTE* block = table.blocks[i];
      if (!block) continue;
      for (int lane = 0; lane < 4; ++lane) {
        uint32_t mask;
        std::memcpy(&mask, block + kVoiceMaskOffset + 4 * lane, 4);
        // Silent lanes are skipped, so a value's index is not its lane. With lanes 0 and 2
        // sounding in the first block and lane 1 in the second, the array holds three values in
        // that order.
        if (mask && m_values.size() < kValueCapacity) m_values.push_back(ReadLane(block, lane));
      }
    }
  } else if (m_monoProcess && m_dataOffset >= 0) {
    CSingleLock lock(&GetGlobalEngineMutex());
    const BYTE* block = m_monoProcess->GetData();
    if (block && m_dataOffset + laneBytes <= m_monoProcess->GetDataSize()) {
      const int n = std::min((int)m_values.size(), 4);
      for (int lane = 0; lane < n; ++lane) m_values[(size_t)lane] = ReadLane(block, lane);
    }
  } else {
    // With no stream to read, the values are zeroed once, on the first such trigger after a
    // successful one, and nothing is sent on.
    if (m_hasData) {
      m_hasData = false;
      CSingleLock lock(&GetGlobalEngineMutex());
      std::fill(m_values.begin(), m_values.end(), 0.0f);
    }
    return;
  }
  m_hasData = true;
  GetOutput(0)->L2R_TriggerId(stamp);
}

void CInstAllStreamToGreen::L2R_TriggerId(int stamp, int in) {
  if (in == 1) Snapshot(stamp);
}

// A snapshot refills the values under the engine mutex, possibly while a reader on
// another thread asks: readers take them under the mutex too, and an array leaves
// as a copy of its own.
bool CInstAllStreamToGreen::R2L_GetBoolean(int, int) {
  CSingleLock lock(&GetGlobalEngineMutex());
  return GetOutput(0)->GetType() == CT_BOOLEAN && !m_values.empty() && m_values[0] != 0.0f;
}

float CInstAllStreamToGreen::R2L_GetFloat(int, int) {
  CSingleLock lock(&GetGlobalEngineMutex());
  return GetOutput(0)->GetType() == CT_FLOAT && !m_values.empty() ? m_values[0] : 0.0f;
}

// Null means the output is not an array; a poly stream with no sounding voice gives an empty array
// instead.
FloatArrayRef CInstAllStreamToGreen::R2L_GetFloatArray(int, int) {
  if (GetOutput(0)->GetType() != CT_FLOATARRAY) return nullptr;
  CSingleLock lock(&GetGlobalEngineMutex());
  return std::make_shared<const std::vector<float>>(m_values);
}

// This is how a poly section finds its end points. The search keeps a single entry when the
// request arrives over several paths.
void CInstAllStreamToGreen::L2R_Request(int, int kind, CRequestList& list, int in) {
  if (kind != 0 || in != 0 || !m_isPoly) return;
  CInst* entry = AsRequestEntry(this);
  if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
}

void CInstAllStreamToGreen::L2R_ReLink(int stamp, int) {
  if (m_section)
    m_section->Rebuild(stamp);
  else if (m_monoProcess && m_engine)
    m_engine->SendToMainOutput(stamp);
}

void CInstAllStreamToGreen::L2R_OffsetChange(int pass, CInst*, int) { m_dataOffset = GetInput(0)->R2L_GetOffset(pass); }

// ---- the main sound ----

// A poly stream lives in a section's voices, never in the main process.
bool CInstAllStreamToGreen::InMainSound() const { return !m_section && !m_isPoly; }

void CInstAllStreamToGreen::CompileEndPoint(int stamp, int stage, uint8_t* buffer, int& position) {
  if (InMainSound()) GetInput(0)->Compile(stamp, stage, buffer, position);
}

void CInstAllStreamToGreen::AllocateEndPoint(int stamp, int& dataSize) {
  if (!InMainSound()) return;
  // The input has to place its variables first; only then can the offset be asked for.
  GetInput(0)->AllocateOffsets(stamp, dataSize);
  m_dataOffset = GetInput(0)->R2L_GetOffset(stamp);
}

void CInstAllStreamToGreen::InitEndPointData(int stamp, uint8_t*) {
  if (!InMainSound() || !m_engine) return;
  CMonoSoundProcess* process = m_engine->GetMainSoundProcess();
  m_initialisedProcess = process;
  // Registers once per process, however often the data is initialised. The process answers through
  // OnRemove, which clears the pointer.
  if (process && process != m_monoProcess) {
    m_monoProcess = process;
    process->AddInitialised(this);
  }
  GetInput(0)->R2L_InitData(stamp, process);
}

void CInstAllStreamToGreen::OnRemove(CMonoSoundProcess* process) {
  if (process == m_monoProcess) m_monoProcess = nullptr;
}

// ---- the poly section ----

void CInstAllStreamToGreen::AttachSection(CInstVoicesToPoly* section) {
  m_section = section;
  if (!m_monoProcess) return;
  m_monoProcess->RemoveInitialised(this);
  m_monoProcess = nullptr;
}

// Ignores a section that is no longer the current one, so that a late call cannot cut the link to
// its successor.
void CInstAllStreamToGreen::DetachSection(CInstVoicesToPoly* section) {
  if (section == m_section) m_section = nullptr;
}

void CInstAllStreamToGreen::AllocatePolyOffsets(int pass, int& offset) {
  GetInput(0)->AllocateOffsets(pass, offset);
  m_dataOffset = GetInput(0)->R2L_GetOffset(pass);
}

void CInstAllStreamToGreen::InitPolySound(int stamp, CInitVariableList* list) { GetInput(0)->R2L_InitSound(stamp, list); }

// The section asks for stages 2, 1 and 3 for its per-sample code and stage 0 for the code run when
// a voice starts.
void CInstAllStreamToGreen::CompilePolyStage(int pass, int stage, unsigned char* buffer, int& offset) {
  GetInput(0)->Compile(pass, stage, buffer, offset);
}

void CInstAllStreamToGreen::RelinkPoly(int pass) { GetOutput(0)->L2R_ReLink(pass); }
