// The optimiser's results kept for the process: the same joined code (and kind, layout
// and rewrites) is optimised once. Code whose 64-bit addresses alone differ (two
// instances of one schematic, each with its own data) shares one result too, where a
// trial showed that the optimiser carries those addresses through unchanged; the
// result then gets each instance's addresses put back in. Used inside asm/ only.
#pragma once
#include <functional>
#include <memory>
#include <vector>

#include "platform/types.h"

namespace qm::assembler::optimiser {

struct CKeptResult {
  bool optimised = false;
  std::vector<BYTE> code;
  int loopEntry = -1;
};

// How one code is optimised: the passes, for the bytes given; null for "not now" (a
// look among the kept results only), which keeps nothing.
using OptimiseBytes = std::function<std::shared_ptr<const CKeptResult>(const BYTE* code, int size)>;

// The result for `size` bytes of `code`, described by `description` (what besides the
// bytes decides the result), from the kept results or made by `optimise` and kept.
// `addresses` lists where the code holds 64-bit addresses (may be null). Null when
// `optimise` gave null.
std::shared_ptr<const CKeptResult> FindOrOptimise(const BYTE* code, int size, const std::vector<BYTE>& description,
                                                  const std::vector<int>* addresses, const OptimiseBytes& optimise);

// How many results FindOrOptimise handed out as a kept one with the caller's
// addresses put in, in this process.
int GetSharedResultCount();

// Empties the store (for tests and benchmarks that time first builds).
void ForgetKeptResults();

}  // namespace qm::assembler::optimiser
