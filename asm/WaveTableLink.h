// Addresses of the built-in wave tables, by the symbol names that assembler text uses.
// The tables themselves are built elsewhere (they need the disk cache); their owner
// registers a resolver at start-up. Until then every name resolves to null, and code
// that names a table is left to PatchSymbol like any other symbol.
#pragma once

extern const char* const WaveTableNames[8];

using WaveTableResolver = const void* (*)(const char* name);
// Returns the previous resolver.
WaveTableResolver SetWaveTableResolver(WaveTableResolver resolver);
WaveTableResolver GetWaveTableResolver();

// The table's address (building it on first use), or null for any other name.
const void* GetWaveTableAddress(const char* name);
bool IsWaveTableName(const char* name);
