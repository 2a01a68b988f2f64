// The Windows C runtime's random generator: RAND_MAX 32767, per-thread state
// starting from seed 1. Stored schematics fill random arrays with this sequence,
// so it must be the same on every platform.
#pragma once

namespace qm {
constexpr int kRandMax = 32767;
int Rand();
void Srand(unsigned seed);
}  // namespace qm
