// The kept wave of poly voice code (see CVoiceWave.h): the first wave choice keeps its
// wave in the voice block's save slots while its frequency's bits stay the same. Where
// the frequency comes straight from a header slot of the voice block (the voice's own
// frequency), the engine alone writes that slot, between calls, and clears the kept
// wave whenever it writes other bits into a voice block (see
// CPolyProcessList::ForgetWave). So while the byte at kHeaderWaveValid is 1 the kept
// wave is the one the frequency's bits give, and the code takes it without comparing
// the bits: the wave, as the code works it out, in the xmm7 save slot as it is.
#include "asm/detail/CVoiceWave.h"

#include "asm/CodeCache.h"

namespace qm::assembler::optimiser {

CVoiceWave::CVoiceWave(const CJoinedCode& joined) : m_joined(joined), m_code(joined.Bytes()), m_list(joined.List()) {}

void CVoiceWave::WriteTest(CCodeWriter& out) {
  if (m_header)
    HeaderTest(out);
  else
    KeptTest(out);
}

void CVoiceWave::WriteMiss(CCodeWriter& out) const {
  if (m_misses.empty()) return;
  if (m_header)
    HeaderMiss(out);
  else
    KeptMiss(out);
}

void CVoiceWave::Find(size_t prologue) {
  m_wave = WaveChoice();
  if (prologue == SIZE_MAX) return;
  WaveChoice wave;
  for (size_t i = 0; i < m_list.size() && wave.at == SIZE_MAX; ++i)
    if (!MatchWaveChoice(m_code, m_list, i, wave) || m_joined.AnyTargetWithin(i + 1, i + kWaveChoiceLength))
      wave.at = SIZE_MAX;
  if (wave.at == SIZE_MAX || wave.shift < 1 || wave.shift > 31) return;
  auto reaches = [](int32_t slot, int width, int32_t at, int bytes) { return slot < at + bytes && at < slot + width; };
  for (size_t i = 0; i < m_list.size(); ++i) {
    const Instruction& ins = m_list[i];
    if (ins.kind == Kind::Call || ins.floatMode) return;
    // The saves of xmm6 and xmm7 go (see Walk).
    if (i == prologue || i == prologue + 1 || i + 4 == m_list.size() || i + 3 == m_list.size()) continue;
    if (!ins.writesMemory) continue;
    const int width = ins.hasSlot ? WriteWidth(m_code + ins.start) : 0;
    if (width == 0 || reaches(ins.slot, width, kXmm6Save, 32)) return;
    for (const int32_t c : {wave.one, wave.last, wave.mask})
      if (reaches(ins.slot, width, c, 16)) return;
  }
  if (!m_joined.XmmWrittenBeforeRead(wave, 4) || !m_joined.FlagsWrittenBeforeRead(wave.at + kWaveChoiceLength)) return;
  m_wave = wave;
}

void CVoiceWave::MissUnlessSet(CCodeWriter& out, int32_t slot) {
  out.Bytes("\xF6\x85", 2);  // test byte [rbp+slot],1
  out.Dword(slot);
  out.Byte(1);
  out.Bytes("\x0F\x84", 2);  // jz (no wave kept)
  m_misses.push_back(out.Size());
  out.Dword(0);
}

void CVoiceWave::KeptTest(CCodeWriter& out) {
  out.Bytes("\x0F\x28\xE0", 3);      // movaps xmm4,xmm0
  out.Bytes("\x66\x0F\x76\xA5", 4);  // pcmpeqd xmm4,[rbp+bits]
  out.Dword(kXmm6Save);
  out.Bytes("\x44\x0F\x50\xC4", 4);  // movmskps r8d,xmm4
  m_misses.clear();
  MissUnlessSet(out, kXmm7Save);  // the wave slot's bit 0
  out.Bytes("\x41\x83\xF8\x0F", 4);  // cmp r8d,15
  out.Bytes("\x0F\x85", 2);            // jne (another frequency)
  m_misses.push_back(out.Size());
  out.Dword(0);
  out.Bytes("\x0F\x28\xBD", 3);  // movaps xmm7,[rbp+wave]
  out.Dword(kXmm7Save);
  out.Bytes("\x66\x0F\x72\xD7\x01", 5);  // psrld xmm7,1
  out.Bytes("\x66\x0F\x72\xF7\x01", 5);  // pslld xmm7,1
  m_back = out.Size();
}

void CVoiceWave::ChoiceOutOfLine(CCodeWriter& out) const {
  for (const int at : m_misses) out.Reach(at, out.Size());
  const Instruction& first = m_list[m_wave.at];
  const Instruction& last = m_list[m_wave.at + kWaveChoiceLength - 1];
  out.Copy(m_code + first.start, last.start + last.length - first.start);
}

// The kept wave's miss, out of line after the code's end: the wave as the code
// chooses it, then into the cache with bit 0 set (xmm4 is written again before it is
// read), and back.
void CVoiceWave::KeptMiss(CCodeWriter& out) const {
  ChoiceOutOfLine(out);
  out.Bytes("\x0F\x29\x85", 3);  // movaps [rbp+bits],xmm0
  out.Dword(kXmm6Save);
  out.Bytes("\x66\x0F\x76\xE4", 4);        // pcmpeqd xmm4,xmm4
  out.Bytes("\x66\x0F\x72\xD4\x1F", 5);  // psrld xmm4,31
  out.Bytes("\x66\x0F\xEB\xE7", 4);        // por xmm4,xmm7
  out.Bytes("\x0F\x29\xA5", 3);            // movaps [rbp+wave],xmm4
  out.Dword(kXmm7Save);
  out.JumpBack(m_back);
}

void CVoiceWave::FindHeader() {
  m_header = false;
  const size_t at = m_wave.at;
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
  m_header = true;
}

void CVoiceWave::HeaderTest(CCodeWriter& out) {
  m_misses.clear();
  MissUnlessSet(out, kHeaderWaveValid);
  out.Bytes("\x0F\x28\xBD", 3);  // movaps xmm7,[rbp+wave]
  out.Dword(kXmm7Save);
  m_back = out.Size();
}

// Out of line after the code's end: the wave as the code chooses it, kept, and back.
void CVoiceWave::HeaderMiss(CCodeWriter& out) const {
  ChoiceOutOfLine(out);
  out.Bytes("\x0F\x29\xBD", 3);  // movaps [rbp+wave],xmm7
  out.Dword(kXmm7Save);
  out.Bytes("\xC6\x85", 2);  // mov byte [rbp+valid],1
  out.Dword(kHeaderWaveValid);
  out.Byte(1);
  out.JumpBack(m_back);
}

}  // namespace qm::assembler::optimiser
