/*
 * Draws bits 16 to 30 of a per-thread linear congruential state, after stepping it.
 */
#include "asm/detail/AsmRand.h"

namespace asmdetail {
namespace {
thread_local unsigned t_state = 1;
}

int AsmRand() {
  t_state = t_state * 214013u + 2531011u;
  return (int)((t_state >> 16) & 0x7FFF);
}

void AsmSrand(unsigned seed) { t_state = seed; }

}  // namespace asmdetail
