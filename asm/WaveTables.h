// The built-in wave tables that generated stream code reads by symbol name: a sine
// table and band-limited sawtooth and triangle tables, each in float and double.
// The band-limited tables are cached on disk in the user's data folder; in the
// authoring run mode they are filled on a worker thread, elsewhere at once.
// InstallWaveTables hands the tables to the assembler's symbol lookup.
#pragma once
#include <atomic>

#include "platform/CString.h"

constexpr int kSineTableLength = 131072;  // two periods of 65536 steps
constexpr int kSinePeriod = 65536;
constexpr int kWaveTableRows = 1024;      // row r holds harmonics up to r
constexpr int kWaveTableRowLength = 2048;
constexpr int kWaveTableLength = kWaveTableRows * kWaveTableRowLength;

// Set when the band-limited tables must neither read nor write their cache files.
extern std::atomic<bool> WaveTableCacheDisabled;

// Lets the assembler resolve the eight table names to these tables.
void InstallWaveTables();
// The table's address for one of the eight names (building it first), else null.
const void* ResolveWaveTableAddress(const char* name);

// True in the VST 2 and VST 3 run modes.
bool IsPluginRunMode();

// The table, allocated (zero-filled) and filled on this thread when synchronous,
// else filled by a worker thread after the call returns.
float* GetSawTable(bool synchronous);
double* GetDoubleSawTable(bool synchronous);
float* GetTriangleTable(bool synchronous);
double* GetDoubleTriangleTable(bool synchronous);

// Fill the allocated table from its cache file, or compute it (and write the
// cache file when the switch allows).
void BuildSawTable(CString path);
void BuildDoubleSawTable(CString path);
void BuildTriangleTable(CString path);
void BuildDoubleTriangleTable(CString path);

// The cache file of a band-limited table: "qm_1024x2048_f_saw.dat" and the like
// in the user's data folder.
CString GetWaveTableCachePath(bool isDouble, bool isSaw);

// Waits for the worker threads still filling tables.
void WaitForWaveTableWorkers();
// Waits for the workers, then frees all six tables; a later use builds them again. Only
// for a process that holds no code built from them: the module exit keeps them.
void FreeWaveTables();
bool AnyWaveTableBuilt();
