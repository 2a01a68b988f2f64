// A schematic of any size for the scale benchmarks and tests: a module whose inputs
// carry a saw's frequency, a cutoff and a Q, the saw running through biquads in
// series that one coefficient calculator feeds, packed as a plug-in's schematic entry;
// and the instantiation a plug-in makes of such an entry.
#pragma once
#include <memory>
#include <vector>

#include "engine/root/CSynth.h"

namespace qm::bench {

// The module's three input components and its output component are counted in
// `components`; its inputs become the host's channels in order.
std::vector<BYTE> BuildChainSchematicEntry(int components);
// Payload read, load and sound build, as a plug-in instance does them.
std::unique_ptr<CSynth> InstantiateSchematicEntry(const std::vector<BYTE>& entry);

}  // namespace qm::bench
