// The kept wave of poly voice code for the sound code optimiser's walk (see
// COptimiser): the first wave choice's wave from the voice block while the frequency
// stays the same. Used inside asm/ only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "asm/detail/CCodeWriter.h"
#include "asm/detail/CJoinedCode.h"
#include "asm/detail/OptimiserCode.h"

namespace qm::assembler::optimiser {

class CVoiceWave {
 public:
  explicit CVoiceWave(const CJoinedCode& joined);

  // Poly voice code keeps xmm6 and xmm7 no longer (see COptimiser::FindSaves, which
  // gives `prologue`), so each voice block's two save slots are free: the first wave
  // choice keeps its frequency's bits in the first (kXmm6Save) and its wave in the
  // second (kXmm7Save), with bit 0 of each lane set (a wave is shifted left, so its bit
  // 0 is clear). A block whose wave slot has bit 0 clear (the engine clears it when the
  // code is built and after the voices' init code has run, which saves xmm6 and xmm7
  // there) holds no wave. Only where nothing in the code calls out, changes the float
  // mode, or writes memory anywhere but at known slots apart from the two slots and the
  // wave's constants, and xmm4 and the flags are written before they are read after the
  // wave choice.
  void Find(size_t prologue);
  // The wave taken without comparing its frequency's bits where they come straight
  // from a header slot that nothing in the code stores.
  void FindHeader();

  // The wave choice that keeps its wave (`at` SIZE_MAX: none).
  const WaveChoice& Choice() const { return m_wave; }

  // Before each walk: no test written yet.
  void StartWalk() { m_misses.clear(); }
  // In place of the wave choice: the kept wave's test in line, so that the usual way
  // falls straight through.
  void WriteTest(CCodeWriter& out);
  // After the code's end, where the walk wrote the test: the miss out of line, which
  // works the wave out as the code does, keeps it and goes back.
  void WriteMiss(CCodeWriter& out) const;

 private:
  // test byte [rbp+slot],1; jz to the miss, where the wave is kept no longer.
  void MissUnlessSet(CCodeWriter& out, int32_t slot);
  void KeptTest(CCodeWriter& out);
  void KeptMiss(CCodeWriter& out) const;
  void HeaderTest(CCodeWriter& out);
  void HeaderMiss(CCodeWriter& out) const;
  // Where the kept wave misses: the misses' jumps reach here, and the wave choice as
  // the code has it follows (both misses start so).
  void ChoiceOutOfLine(CCodeWriter& out) const;

  const CJoinedCode& m_joined;
  const BYTE* const m_code;
  const std::vector<Instruction>& m_list;
  WaveChoice m_wave;
  bool m_header = false;      // the frequency from a header slot (see FindHeader)
  std::vector<int> m_misses;  // the test's jumps to the miss
  int m_back = -1;            // where the miss goes back to
};

}  // namespace qm::assembler::optimiser
