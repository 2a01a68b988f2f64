/*
 * Holds one process-wide resolver pointer and checks a name against the fixed list of eight before
 * passing it on, so the resolver sees only those names.
 */
#include "asm/WaveTableLink.h"

#include <atomic>
#include <cstring>

const char* const WaveTableNames[8] = {"sine",     "dsine",     "cosine",   "dcosine",
                                       "sawtooth", "dsawtooth", "triangle", "dtriangle"};

namespace {
std::atomic<WaveTableResolver> g_resolver{nullptr};
}

WaveTableResolver SetWaveTableResolver(WaveTableResolver resolver) { return g_resolver.exchange(resolver); }
WaveTableResolver GetWaveTableResolver() { return g_resolver.load(); }

bool IsWaveTableName(const char* name) {
  if (!name) return false;
  for (const char* n : WaveTableNames)
    if (std::strcmp(n, name) == 0) return true;
  return false;
}

const void* GetWaveTableAddress(const char* name) {
  if (!IsWaveTableName(name)) return nullptr;
  // One load into a local, so the null test and the call use the same pointer even when another
  // thread swaps it.
  WaveTableResolver r = g_resolver.load();
  return r ? r(name) : nullptr;
}
