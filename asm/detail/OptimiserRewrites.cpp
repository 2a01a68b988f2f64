// The sample loop's wave choice from its cache, for the sound code optimiser's walk
// (the gathers are CGathers', the host input's steps CHostInputSteps').
#include "asm/detail/COptimiser.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <unordered_set>

#include "asm/CCompiledCode.h"
#include "asm/CodeCache.h"
#include "asm/Listing.h"

namespace qm::assembler::optimiser {

// The wave from the cache while the frequency's bits are those it was worked out
// from. xmm4 and the flags, which the comparison changes, are not read before they
// are written again; r8 is the rewrites' scratch.
void COptimiser::WaveFromCache() {
  m_out.Bytes("\x0F\x28\xE0", 3);          // movaps xmm4,xmm0
  m_out.Bytes("\x66\x41\x0F\x76\xE7", 5);  // pcmpeqd xmm4,xmm15
  m_out.Bytes("\x44\x0F\x50\xC4", 4);      // movmskps r8d,xmm4
  m_out.Bytes("\x41\x83\xF8\x0F", 4);      // cmp r8d,15
  m_out.Bytes("\x0F\x85", 2);              // jne (another frequency)
  m_exits.waveMiss = m_out.Size();
  m_out.Dword(0);
  m_out.Bytes("\x41\x0F\x28\xFE", 4);  // movaps xmm7,xmm14
  m_exits.waveBack = m_out.Size();
}

}  // namespace qm::assembler::optimiser
