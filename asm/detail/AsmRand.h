// The random draws of array initial values: the Windows C runtime's generator
// (RAND_MAX 32767, per-thread state starting from seed 1), so that stored schematics
// fill their random arrays with the same sequence on every platform.
#pragma once

namespace asmdetail {
int AsmRand();
void AsmSrand(unsigned seed);
}  // namespace asmdetail
