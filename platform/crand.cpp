/*
 * Steps a linear congruential generator; from seed 1 the first result is 41.
 */
#include "platform/crand.h"

namespace qm {
namespace {
thread_local unsigned t_state = 1;
}

int Rand() {
  t_state = t_state * 214013u + 2531011u;
  return (int)((t_state >> 16) & 0x7FFF);
}

void Srand(unsigned seed) { t_state = seed; }

}  // namespace qm
