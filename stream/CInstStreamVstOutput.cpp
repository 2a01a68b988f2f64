/*
 * Hands the sound rendered by the main process to the plug-in host, channel by channel. Building
 * the code also resolves where each input's value lies in the process's data block, and these
 * addresses are then used either sample by sample or as a list of routes for generated code. The
 * host's buffers and the choice between replacing and adding are set apart from this by
 * SetRenderTarget. Rebuilding and destruction take the global engine mutex.
 */
#include "stream/CInstStreamVstOutput.h"

#include <new>

#include "catalogue/ConnectorTypes.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"

CInst* CInstStreamVstOutput::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamVstOutput(typeId, parent, position);
}

CInstStreamVstOutput::CInstStreamVstOutput(int typeId, CInstCustom* parent, const float* position)
    : CInst((uint16_t)typeId, parent, position) {
  if (m_engine) m_engine->SetVstOutput(this);
}

CInstStreamVstOutput::~CInstStreamVstOutput() {
  if (!m_engine) {
    FreeProcessAndCode();
    return;
  }
  CSingleLock lock(&GetGlobalEngineMutex());
  // The engine forgets this output before its process and code are freed, and both happen under
  // one lock.
  m_engine->ClearVstOutput(this);
  FreeProcessAndCode();
}

void CInstStreamVstOutput::Detach(CInst* context) {
  CInst::Detach(context);
  if (m_engine) m_engine->ClearVstOutput(this);
}

void CInstStreamVstOutput::Attach(CInst* context) {
  CInst::Attach(context);
  if (m_engine) m_engine->SetVstOutput(this);
}

CConnectorIn* CInstStreamVstOutput::AddChannel() {
  if (!m_engine) return nullptr;
  auto* pin = new CConnectorIn(this, (int)m_inputs.size(), 0, 0);
  pin->SetType(CT_MONO);
  m_inputs.push_back(pin);
  return pin;
}

void CInstStreamVstOutput::L2R_LinkChanged(int stamp, int in) {
  // Whatever feeds the host becomes mono.
  if (in >= 0 && in < (int)m_inputs.size()) m_inputs[(size_t)in]->R2L_SetInOutType(NextStamp(), CT_MONO);
}

void CInstStreamVstOutput::BuildCode(int pass) {
  CAudioOutputProcessing::BuildCode(pass);
  ResolveChannelAddresses(pass);
}

void CInstStreamVstOutput::ResolveChannelAddresses(int pass) {
  if (!m_soundProcess) return;
  // Inputs without a valid place keep a null address, which WriteOutputSample treats as silence.
  // The addresses point into the process's block, so they are resolved anew after each BuildCode.
  m_channelAddresses.assign(m_inputs.size(), nullptr);
  BYTE* block = m_soundProcess->GetData();
  const int size = m_soundProcess->GetDataSize();
  for (size_t i = 0; i < m_inputs.size(); ++i) {
    const int offset = m_inputs[i]->R2L_GetOffset(pass);
    // Only a place inside the block is ever read.
    if (block && offset >= 0 && offset <= size - (int)sizeof(float))
      m_channelAddresses[i] = reinterpret_cast<float*>(block + offset);
  }
}

void CInstStreamVstOutput::L2R_ReLink(int stamp, int) {
  // One change can arrive through several inputs with the same stamp; only the first arrival
  // rebuilds.
  if (!m_engine || m_engine->GetSoundState().HoldsRebuildsBack() || stamp == m_relinkStamp) return;
  m_relinkStamp = stamp;
  CSingleLock lock(&GetGlobalEngineMutex());
  BuildCode(stamp);
  RunInitCode();
}

void CInstStreamVstOutput::SetRenderTarget(float** outputs, int mode) {
  m_outputBuffers = outputs;
  m_replace = mode != 0;
}

int CInstStreamVstOutput::CollectOutputRoutes(CGeneratedRoute* routes, int channels, bool& replace) {
  replace = m_replace;
  if (!m_outputBuffers) return 0;
  // A count of -1 tells the caller that the routes do not fit, unlike 0, which means there is
  // nothing to write.
  if (channels > kMaxOutputRoutes) return -1;
  int count = 0;
  for (int i = 0; i < channels; ++i) {
    float* target = m_outputBuffers[i];
    // Channels without a host buffer are skipped and the list stays dense: three channels with the
    // middle buffer null give two routes. A route may have a null source.
    if (!target) continue;
    const float* source = i < (int)m_channelAddresses.size() ? m_channelAddresses[(size_t)i] : nullptr;
    routes[count++] = {source, target};
  }
  return count;
}

void CInstStreamVstOutput::WriteOutputSample(int index, int channels) {
  if (!m_outputBuffers) return;
  for (int i = 0; i < channels; ++i) {
    float* target = m_outputBuffers[i];
    if (!target) continue;
    const float* source = i < (int)m_channelAddresses.size() ? m_channelAddresses[(size_t)i] : nullptr;
    // A silent channel overwrites the host's sample with 0 when replacing and leaves it unchanged
    // when adding.
    const float value = source ? *source : 0.0f;
    if (m_replace)
      target[index] = value;
    else
      target[index] += value;
  }
}
