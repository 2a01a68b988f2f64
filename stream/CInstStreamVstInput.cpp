#include "stream/CInstStreamVstInput.h"

#include <algorithm>
#include <new>

#include "catalogue/ConnectorTypes.h"
#include "engine/pins/CConnectorOut.h"
#include "engine/root/CMonoSoundProcess.h"
#include "engine/root/CSynth.h"

namespace {

// Once per sample: unless the block is used up, the float at the current index of
// every channel goes into the four lanes of the channel's slot, last channel first.
// The index runs from the block's first sample up to, not including, its end.
const char* const kTemplate =
    "__const p_channels;__const p_curIndex;__const p_lastIndex;__const p_buffers;__const p_outOffsetArray;"
    "mov rax,p_buffers;mov rax,[rax];cmp rax,0;jz end;push rbx;push rcx;"
    "mov rbx,p_curIndex;mov ebx,[rbx];mov rcx,p_lastIndex;cmp ebx,[rcx];jge buffercomplete;"
    "mov rcx,p_channels;mov ecx,[rcx];push rdx;"
    "next:cmp ecx,0;jle channelscomplete;dec ecx;mov rdx,[rax+8*rcx];fld [rdx+4*rbx];"
    "mov rdx,p_outOffsetArray;mov edx,[rdx+4*rcx];"
    "fst [rbp+rdx];fst [rbp+rdx+4];fst [rbp+rdx+8];fstp [rbp+rdx+12];jmp next;"
    "channelscomplete:pop rdx;inc ebx;mov rcx,p_curIndex;mov [rcx],ebx;"
    "buffercomplete:pop rcx;pop rbx;end:";

}  // namespace

CInst* CInstStreamVstInput::Create(int typeId, CInstCustom* parent, const float* position) {
  return new (std::nothrow) CInstStreamVstInput(typeId, parent, position);
}

CInstStreamVstInput::CInstStreamVstInput(int typeId, CInstCustom* parent, const float* position)
    : CInstStreamBase((uint16_t)typeId, parent, position) {
  if (m_engine) m_engine->SetVstInput(this);
  if (!UseCachedCode(kClassName)) CompileCode(kClassName, kTemplate);
  PatchSymbol("p_channels", &m_channels);
  PatchSymbol("p_curIndex", &m_curIndex);
  PatchSymbol("p_lastIndex", &m_lastIndex);
  PatchSymbol("p_buffers", &m_buffers);
  PatchSymbol("p_outOffsetArray", m_outOffsetArray);
}

CInstStreamVstInput::~CInstStreamVstInput() {
  if (m_engine) m_engine->ClearVstInput(this);
}

void CInstStreamVstInput::Detach(CInst* context) {
  CInstStreamBase::Detach(context);
  if (m_engine) m_engine->ClearVstInput(this);
}

void CInstStreamVstInput::Attach(CInst* context) {
  CInstStreamBase::Attach(context);
  if (m_engine) m_engine->SetVstInput(this);
}

CConnectorOut* CInstStreamVstInput::AddChannel() {
  auto* pin = new CConnectorOut(this, (int)m_outputs.size(), 0, 0);
  pin->SetType(CT_MONO);
  m_outputs.push_back(pin);
  return pin;
}

int CInstStreamVstInput::PlaceChannels(int32_t* offsets) const {
  int channels = std::min({(int)m_outputs.size(), (int)kMaxChannels, (int)m_outputOffsets.size()});
  // Offsets of an older layout never lead the code outside the current block.
  CMonoSoundProcess* process = m_engine ? m_engine->GetMainSoundProcess() : nullptr;
  const int size = process ? process->GetDataSize() : 0;
  for (int c = 0; c < channels; ++c) {
    const int offset = m_outputOffsets[(size_t)c];
    if (offset < 0 || offset > size - 16) return c;
    offsets[c] = offset;
  }
  return channels;
}

void CInstStreamVstInput::SetInputBuffers(float** buffers, int first, int count) {
  m_channels = PlaceChannels(m_outOffsetArray);
  m_curIndex = first;
  m_lastIndex = first + std::max(count, 0);
  m_buffers = buffers;
}
