// The kept wave of poly voice code whose oscillator takes its frequency straight from
// a header slot of the voice block (the voice's own frequency): the engine alone
// writes that slot, between calls, and clears the kept wave whenever it writes other
// bits into a voice block (see CPolyProcessList::ForgetWave). So while the byte at
// kHeaderWaveValid is 1 the kept wave is the one the frequency's bits give, and the
// code takes it without comparing the bits: the wave, as the code works it out, in the
// xmm7 save slot as it is.
#include "asm/detail/COptimiser.h"

#include "asm/CodeCache.h"

namespace qm::assembler::optimiser {

void COptimiser::FindHeaderWave() {
  m_headerWave = false;
  const size_t at = m_voiceWave.at;
  if (at == SIZE_MAX || at == 0 || m_joined.ForwardTarget(at) || m_joined.BackwardTarget(at)) return;
  // movaps xmm0,[rbp+slot] right before the wave choice, the slot in the header.
  const Instruction& load = m_list[at - 1];
  const BYTE* b = m_code + load.start;
  if (load.kind != Kind::SlotRead || load.xmm != 0 || load.length != 7 || b[0] != 0x0F || b[1] != 0x28 ||
      load.slot < 0 || load.slot + 16 > kVoiceHeaderEnd)
    return;
  // Nothing in the code stores there.
  for (const Instruction& ins : m_list)
    if (ins.writesMemory && (!ins.hasSlot || (ins.slot < load.slot + 16 && load.slot < ins.slot + 16))) return;
  m_headerWave = true;
}

void COptimiser::HeaderWaveFromCache() {
  m_out.Bytes("\xF6\x85", 2);  // test byte [rbp+valid],1
  m_out.Dword(kHeaderWaveValid);
  m_out.Byte(1);
  m_out.Bytes("\x0F\x84", 2);  // jz (no wave kept)
  m_voiceWaveMisses.clear();
  m_voiceWaveMisses.push_back(m_out.Size());
  m_out.Dword(0);
  m_out.Bytes("\x0F\x28\xBD", 3);  // movaps xmm7,[rbp+wave]
  m_out.Dword(kXmm7Save);
  m_voiceWaveBack = m_out.Size();
}

// Out of line after the code's end: the wave as the code chooses it, kept, and back.
void COptimiser::HeaderWaveMiss() {
  WaveChoiceOutOfLine();
  m_out.Bytes("\x0F\x29\xBD", 3);  // movaps [rbp+wave],xmm7
  m_out.Dword(kXmm7Save);
  m_out.Bytes("\xC6\x85", 2);  // mov byte [rbp+valid],1
  m_out.Dword(kHeaderWaveValid);
  m_out.Byte(1);
  JumpBack(m_voiceWaveBack);
}

}  // namespace qm::assembler::optimiser
