#include "stream/poly/CInstVoicesToPoly.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "asm/CodeBufferBound.h"
#include "asm/CodeCache.h"
#include "asm/CVar.h"
#include "asm/Listing.h"
#include "asm/SoundCodeOptimiser.h"
#include "base/RunMode.h"
#include "components/media/midi/CQmVoiceList.h"
#include "engine/EngineHooks.h"
#include "engine/modules/CInstCustom.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CSynth.h"
#include "platform/sync.h"
#include "stream/CAudioOutputProcessing.h"
#include "stream/detail/CFloatModeGuard.h"

namespace {

constexpr int kSynthGroupStructure = 2;
constexpr int kOutputOffsets[5] = {kVoiceFrequencyOffset, kVoicePitchOffset, kVoiceVelocityOffset, kVoiceGateOffset,
                                   kVoiceTriggerOffset};
constexpr BYTE kReturn = 0xC3;

// A fresh buffer is a function that returns at once.
void MakeEmptyBuffer(CExecutableBuffer& buffer) {
  BYTE code[16] = {kReturn};
  (void)buffer.Assign(code, sizeof code);
}

CCompiledCode* TextCode(const char* text) {
  CCompiledCode* code = LookupCompiledCode(CString(text), false);
  return code ? code : CompileAndCacheCode(CString(text), CString(text));
}

void AppendText(const char* text, BYTE* buffer, int& position) {
  if (CCompiledCode* code = TextCode(text)) AppendCodeStage(*code, 1, buffer, position);
}

// The voice code runs every voice process of a sample in one call: entered with the
// table of data blocks in rdi, their count (at least one) in ebx and one of the blocks
// in rdx (the prologue's saves go there), it takes the blocks from the last to the
// first, each with rdx and rbp on the block and rcx on the sample counter less the
// block's own start, as a call per process had them; rbx and rbp come back as they
// were. Between the processes nothing but the loop's own registers changes.
const char kVoiceLoopStart[] = "push rbx;push rbp;";
const char kNextVoice[] = "dec ebx;mov rdx,[rdi+rbx*8];mov rbp,rdx;";
const char kVoiceDone[] = "pop rcx;cmp ebx,0;";
const char kVoiceLoopEnd[] = "pop rbp;pop rbx;";
constexpr int kBackJumpBytes = 6;  // jnz rel32

// jnz back to `target`, an earlier position of the buffer.
void AppendBackJump(int target, BYTE* buffer, int& position) {
  if (buffer && CCodeBufferBound::Fits(buffer, position, kBackJumpBytes)) {
    const int32_t displacement = target - (position + kBackJumpBytes);
    buffer[position] = 0x0F;
    buffer[position + 1] = 0x85;
    std::memcpy(buffer + position + 2, &displacement, 4);
  }
  position += kBackJumpBytes;
}

size_t StageBytes(const CCompiledCode* code) { return code ? code->GetStageSize(1) : 0; }

}  // namespace

CInst* CInstVoicesToPoly::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstVoicesToPoly(typeId, parent, position);
}

CInstVoicesToPoly::CInstVoicesToPoly(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position),
      IPreCompileListener(m_engine),
      ISynthListener(m_engine),
      ISampleRateListener(m_engine),
      m_processes(this, m_engine) {
  IPreCompileListener::Register();
  ISampleRateListener::Register();
  ISynthListener::Register(kSynthGroupStructure);
  ISynthListener::Register(kSynthGroupVoiceEnded);
  MakeEmptyBuffer(m_initBuffer);
  MakeEmptyBuffer(m_mainBuffer);
  m_request.reserve(16);
  m_candidates.reserve(256);
  if (m_engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->AddVoicesToPoly(this);
  }
}

CInstVoicesToPoly::~CInstVoicesToPoly() {
  Shutdown();
  IPreCompileListener::Unregister();
  ISampleRateListener::Unregister();
  ISynthListener::Unregister(kSynthGroupStructure);
  ISynthListener::Unregister(kSynthGroupVoiceEnded);
}

void CInstVoicesToPoly::Shutdown() {
  if (m_engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    // No optimised code replaces the section's after this (its voices are gone).
    m_mainBuffer.ForgetTicket();
    m_processes.DestroyAll();
    m_engine->RemoveVoicesToPoly(this);
    if (!m_engine->IsClosing())
      for (IPolyStreamEndPoint* e : m_endPoints) e->DetachSection(this);
  }
  m_endPoints.clear();
}

void CInstVoicesToPoly::Detach(CInst* context) {
  CInst::Detach(context);
  Shutdown();
  IPreCompileListener::Unregister();
  ISampleRateListener::Unregister();
  ISynthListener::Unregister(kSynthGroupStructure);
  ISynthListener::Unregister(kSynthGroupVoiceEnded);
}

void CInstVoicesToPoly::Attach(CInst* context) {
  CInst::Attach(context);
  if (m_engine) {
    CSingleLock lock(&GetGlobalEngineMutex());
    m_engine->AddVoicesToPoly(this);
  }
  IPreCompileListener::Register();
  ISampleRateListener::Register();
  ISynthListener::Register(kSynthGroupStructure);
  ISynthListener::Register(kSynthGroupVoiceEnded);
}

int CInstVoicesToPoly::R2L_GetOffset(int, int out) { return out >= 0 && out < 5 ? kOutputOffsets[out] : 0; }

CString CInstVoicesToPoly::R2L_GetString(int, int) { return m_processes.Dump(); }

void CInstVoicesToPoly::L2R_Request(int, int kind, CRequestList&, int in) {
  if (in != 0) return;
  if (kind == kRequestVoicesChanged) {
    AllocateVoices();
  } else if (kind == kRequestVoicesAdded) {
    // Where the count was raised: the new voices find their processes waiting.
    CSingleLock lock(&GetGlobalEngineMutex());
    TopUpPool();
  }
}

void CInstVoicesToPoly::OnPreCompile() {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_processes.StopAll();
}

void CInstVoicesToPoly::OnSynthEvent(int group, void* payload) {
  if (group == kSynthGroupStructure) {
    AllocateVoices();
  } else if (group == kSynthGroupVoiceEnded) {
    CSingleLock lock(&GetGlobalEngineMutex());
    int lane = -1;
    if (CPolyVoiceProcess* p = m_processes.FindVoice(static_cast<CQmVoice*>(payload), &lane)) p->RemoveVoice(lane);
  }
}

void CInstVoicesToPoly::OnSampleRateChanged() {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_processes.UpdateFrequencies();
}

// Also reached from the audio thread (all sound off): the processes go back to the
// pool and nothing is freed; what waits to be freed goes with the next build.
void CInstVoicesToPoly::StopVoices() {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_processes.StopAll();
}

bool CInstVoicesToPoly::IsSoundRunning() const {
  const int mode = GetRunMode();
  if (mode == RUNMODE_PROGRAM || mode == RUNMODE_VST2 || mode == RUNMODE_VST3) return true;
  IAudioDriverHost* host = GetAudioDriverHost();
  return host && host->GetDriverState() != AUDIO_DRIVER_NONE;
}

void CInstVoicesToPoly::CollectEndPoints(int pass) {
  m_request.clear();
  for (CConnectorOut* out : m_outputs) out->L2R_Request(pass, 0, m_request);
  std::vector<IPolyStreamEndPoint*> collected;
  for (CInst* entry : m_request) {
    auto* e = reinterpret_cast<IPolyStreamEndPoint*>(static_cast<void*>(entry));
    if (!e->IsSelfCompiling() && e->IsStreamActive()) collected.push_back(e);
  }
  std::sort(collected.begin(), collected.end());
  collected.erase(std::unique(collected.begin(), collected.end()), collected.end());
  for (IPolyStreamEndPoint* old : m_endPoints)
    if (!std::binary_search(collected.begin(), collected.end(), old)) old->DetachSection(this);
  m_endPoints = std::move(collected);
}

void CInstVoicesToPoly::ForgetEndPoint(IPolyStreamEndPoint* endPoint) {
  CSingleLock lock(&GetGlobalEngineMutex());
  std::erase(m_endPoints, endPoint);
}

void CInstVoicesToPoly::Recompile(int pass) {
  if (!m_engine || !IsSoundRunning() || pass == m_compilePass) return;
  m_compilePass = pass;
  CSingleLock lock(&GetGlobalEngineMutex());
  m_engine->GetSoundState().m_polyCompileFlag = true;
  CollectEndPoints(pass);
  int offset = kVoiceHeaderSize;
  for (IPolyStreamEndPoint* e : m_endPoints) {
    e->AttachSection(this);
    e->AllocatePolyOffsets(pass, offset);
  }
  m_dataSize = offset;
  BuildCode(pass);
  PassInitList(m_engine->NextStamp(), true);
  PassInitList(m_engine->NextStamp(), false);
  m_processes.FreeRetired();
  m_processes.Configure(4, &m_initList, m_dataSize);
  TopUpPool();
  m_engine->GetSoundState().m_polyCompileFlag = false;
}

void CInstVoicesToPoly::Rebuild(int pass) {
  if (!m_engine || !m_engine->GetMainOutput() || !m_engine->GetMainOutput()->GetSoundProcess()) return;
  if (m_engine->GetSoundState().m_noRebuild.load() || !IsSoundRunning() || pass == m_compilePass) return;
  m_compilePass = pass;
  CSingleLock lock(&GetGlobalEngineMutex());
  m_engine->GetSoundState().m_polyCompileFlag = true;
  CollectEndPoints(pass);
  for (IPolyStreamEndPoint* e : m_endPoints) e->AttachSection(this);
  BuildCode(pass);
  PassInitList(m_engine->NextStamp(), true);
  PassInitList(m_engine->NextStamp(), false);
  m_processes.FreeRetired();
  m_processes.Configure(0, &m_initList, 0);
  m_engine->GetSoundState().m_polyCompileFlag = false;
  for (IPolyStreamEndPoint* e : m_endPoints) {
    e->RelinkPoly(pass);
    e->PolyCodeBuilt(pass);
  }
  m_processes.ApplyReleaseFloor();
}

void CInstVoicesToPoly::BuildCode(int pass) {
  if (BuildBoundedCode(m_mainBuffer, kMsgPolyCodeTooLarge, [&](BYTE* buffer, int& position) {
        AppendText(kVoiceLoopStart, buffer, position);
        const int loopTop = position;
        AppendText(kNextVoice, buffer, position);
        if (CCompiledCode* snippet = GetSnippetCode(kSnippetPolySample, false))
          AppendCodeStage(*snippet, 1, buffer, position);
        for (IPolyStreamEndPoint* e : m_endPoints)
          for (int stage : {2, 1, 3}) e->CompilePolyStage(pass, stage, buffer, position);
        AppendText(kVoiceDone, buffer, position);
        AppendBackJump(loopTop, buffer, position);
        AppendText(kVoiceLoopEnd, buffer, position);
      }, nullptr, kSoundCodeVoices, nullptr, nullptr,
      [this](const CExecutableBuffer& code, const BYTE* before, int) {
        // The optimised code keeps its wave in the slots where the code as built
        // saved registers.
        m_processes.ForgetWaves();
        for (IPolyStreamEndPoint* e : m_endPoints) e->PolyCodeMoved(before, code.Data());
      }))
    m_mainBuilt = true;
  m_processes.ForgetWaves();
  int initBytes = 0;
  (void)BuildBoundedCode(
      m_initBuffer, kMsgPolyInitCodeTooLarge,
      [&](BYTE* buffer, int& position) {
        for (IPolyStreamEndPoint* e : m_endPoints) e->CompilePolyStage(pass, 0, buffer, position);
      },
      &initBytes);
  m_initEmpty = initBytes == 0;
  for (IPolyStreamEndPoint* e : m_endPoints) e->PolyCodeBuilt(pass);
}

void CInstVoicesToPoly::PassInitList(int stamp, bool first) {
  if (first) {
    m_initList.Reset();
    m_initList.m_collectingEnvelopes = true;
    m_initList.m_stamp = stamp;
  }
  m_initList.m_owner = this;
  m_initList.m_firstPass = first;
  for (IPolyStreamEndPoint* e : m_endPoints) e->InitPolySound(stamp, &m_initList);
}

size_t CInstVoicesToPoly::GetFrameSize() {
  return StageBytes(GetSnippetCode(kSnippetPrologue, false)) + StageBytes(TextCode(kVoiceLoopStart)) +
         StageBytes(TextCode(kNextVoice)) + StageBytes(GetSnippetCode(kSnippetPolySample, false)) +
         StageBytes(TextCode(kVoiceDone)) + kBackJumpBytes + StageBytes(TextCode(kVoiceLoopEnd)) +
         StageBytes(GetSnippetCode(kSnippetEpilogue, false));
}

const BYTE* CInstVoicesToPoly::HandOutCode(int pass) {
  if (pass == m_codeHandedOut) return nullptr;
  m_codeHandedOut = pass;
  return m_mainBuffer.Data();
}

CString CInstVoicesToPoly::GetInfoText() {
  if (!m_mainBuilt) return CString("No compiled yet");
  CString text = FormatString("Data Size=%d\r\nInit Code Size=%d\r\nCode Size=%d\r\n", m_dataSize,
                              (int)m_initBuffer.Size(), (int)m_mainBuffer.Size());
  text += "***** Init ***** \r\n";
  text += ListMachineCode(m_initBuffer.Data(), (int)m_initBuffer.Size(), 0, 400);
  text += "\r\n***** Sample Rate ***** \r\n";
  text += ListMachineCode(m_mainBuffer.Data(), (int)m_mainBuffer.Size(), 0, 400);
  return text;
}

void CInstVoicesToPoly::ReleaseFinishedVoices() {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_processes.ReleaseFinished();
}

void CInstVoicesToPoly::SetValueInAllProcesses(int offset, float value) {
  CSingleLock lock(&GetGlobalEngineMutex());
  m_processes.SetValue(offset, value);
}

std::vector<CQmVoiceList*> CInstVoicesToPoly::GatherVoiceLists() {
  std::vector<CQmVoiceList*> lists;
  m_request.clear();
  if (!m_inputs.empty()) m_inputs[0]->R2L_Request(NextStamp(), kRequestVoiceLists, m_request);
  for (CInst* entry : m_request) lists.push_back(ListOfRequestEntry<CQmVoiceList>(entry));
  return lists;
}

// Enough processes wait in the pool for every voice of the linked lists, so that
// notes arriving on the audio thread never allocate.
void CInstVoicesToPoly::TopUpPool() {
  size_t voices = 0;
  for (CQmVoiceList* list : GatherVoiceLists()) voices += list->GetVoices().size();
  m_processes.ReservePool(std::max<size_t>(4, (voices + 3) / 4));
  if (m_candidates.capacity() < voices) m_candidates.reserve(voices);
}

void CInstVoicesToPoly::AllocateVoices() {
  m_request.clear();
  if (!m_endPoints.empty() && !m_inputs.empty())
    m_inputs[0]->R2L_Request(NextStamp(), kRequestVoiceLists, m_request);
  CSingleLock lock(&GetGlobalEngineMutex());
  m_candidates.clear();
  for (CInst* entry : m_request)
    for (CQmVoice* v : ListOfRequestEntry<CQmVoiceList>(entry)->GetVoices()) m_candidates.push_back(v);
  // A voice leaves its list only as it goes (its group 4 event empties its lane
  // first): a lane's voice is a candidate when its list is one of those gathered.
  auto isCandidate = [&](const CQmVoice* v) {
    return std::any_of(m_request.begin(), m_request.end(),
                       [&](CInst* e) { return ListOfRequestEntry<CQmVoiceList>(e) == v->list; });
  };
  for (CPolyVoiceProcess* p : m_processes.GetProcesses())
    for (int lane = 0; lane < 4; ++lane)
      if (p->m_voices[lane] && !isCandidate(p->m_voices[lane])) p->ClearLane(lane);
  const bool hasEndPoints = !m_endPoints.empty();
  for (CQmVoice* v : m_candidates) {
    // Free, and no lane counts a use of it: every lane it may still be bound to is
    // silent already.
    if (v->noteId == 0 && v->procs == 0) continue;
    int lane = -1;
    CPolyVoiceProcess* holder = m_processes.FindVoice(v, &lane);
    if (!hasEndPoints || v->noteId == 0) {
      if (holder) holder->ClearLane(lane);
      continue;
    }
    if (holder) {
      holder->ApplyVoiceState(lane);
      continue;
    }
    if (v->state != CQmVoice::kStart && v->state != CQmVoice::kPlaying) {
      // Released without ever sounding here (no process was ready for it): no lane
      // will end it, so it is free again unless another section plays it.
      if (v->procs == 0) m_unplayed = true;
      continue;
    }
    const int stamp = NextStamp();
    if (CPolyVoiceProcess* p = m_processes.FindFreeLane(&lane)) {
      p->SetVoice(lane, v);
      p->ApplyVoiceState(lane);
      BYTE* block = p->m_data.GetData();
      for (CVar* var : m_initList.m_variables) var->WriteLane(stamp, &block, lane);
      RunInitCode(block, lane);
      CPolyProcessList::ForgetWave(block, m_processes.GetTemplate().GetSize());
    } else if (CPolyVoiceProcess* fresh = m_processes.NewProcess()) {
      fresh->SetVoice(0, v);
      fresh->ApplyVoiceState(0);
      for (int l = 1; l < 4; ++l) fresh->UpdateLane(l);
      BYTE* block = fresh->m_data.GetData();
      for (CVar* var : m_initList.m_variables) var->WriteInitialValues(stamp, &block);
      RunInitCode(block, -1);
      CPolyProcessList::ForgetWave(block, m_processes.GetTemplate().GetSize());
    }
  }
  // After the walk: ending a voice tells the note feeder, which may hand out notes
  // and come back here.
  for (size_t i = 0; m_unplayed && i < m_candidates.size(); ++i) {
    CQmVoice* v = m_candidates[i];
    int lane = -1;
    if (v->noteId == 0 || v->procs != 0 || v->state == CQmVoice::kStart || v->state == CQmVoice::kPlaying ||
        m_processes.FindVoice(v, &lane) || !v->list || !v->list->m_owner)
      continue;
    v->list->m_owner->OnVoiceEnded(v->list->m_index, v);
  }
  m_unplayed = false;
}

void CInstVoicesToPoly::RunInitCode(BYTE* dataBlock, int lane) {
  if (m_initEmpty || !dataBlock) return;
  qm::stream::detail::CFloatModeGuard floatMode;
  if (lane < 0) {
    (void)CallCompiledCode(m_initBuffer.Data(), (int)m_initBuffer.Size(), dataBlock, 0);
    CPolyProcessList::ForgetWave(dataBlock, m_processes.GetTemplate().GetSize());
    return;
  }
  CAlignedBlock& scratch = m_processes.GetScratch();
  const int size = m_processes.GetTemplate().GetSize();
  if (!scratch.GetData() || scratch.GetSize() != size) return;
  std::memcpy(scratch.GetData(), dataBlock, (size_t)size);
  (void)CallCompiledCode(m_initBuffer.Data(), (int)m_initBuffer.Size(), scratch.GetData(), 0);
  // Only the lane's own bytes come back: the other lanes keep their running state.
  // A double slot holds two lanes per 16 bytes, so its lane is 8 bytes wide.
  const auto& widths = m_processes.GetLaneWidths();
  for (int group = 0; (group + 1) * 16 <= size; ++group) {
    const BYTE width = (size_t)group < widths.size() ? widths[(size_t)group] : 4;
    int at = 16 * group;
    int bytes = 4;
    if (width != 4) {
      // Lanes 0-1 in the slot's first 16 bytes, 2-3 in its second.
      const bool secondHalf = width == kDoubleHighHalf;
      if ((lane < 2) == secondHalf) continue;
      at += 8 * (lane % 2);
      bytes = 8;
    } else {
      at += 4 * lane;
    }
    std::memcpy(dataBlock + at, scratch.GetData() + at, (size_t)bytes);
  }
  CPolyProcessList::ForgetWave(dataBlock, size);
}
