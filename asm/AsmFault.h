// The process-wide record of the last fault that generated code caused, and the
// guarded call through which the stream runtime enters generated code.
#pragma once
#include <atomic>
#include <cstdint>

struct AssemblerFaultInfo {
  // Written by the faulting thread, read by the runtime on its own thread.
  std::atomic<const void*> codeStart{nullptr};
  std::atomic<const void*> codeEnd{nullptr};
  std::atomic<const void*> faultAddress{nullptr};  // non-null: a fault since the last clear
};

// What the fault guard hands to the report: the faulting instruction and its signal.
struct AsmExceptionInfo {
  const void* faultAddress = nullptr;
  int signal = 0;
};

AssemblerFaultInfo* GetAssemblerFaultInfo();
void ClearAssemblerFaultInfo();
// Records the fault, writes "Assembler Exception at 0x<address>" to the debugger
// output and returns 1 (the guard swallows the fault and the call returns).
int ReportAssemblerException(const void* codeStart, const void* codeEnd, const AsmExceptionInfo* info);

// Enters generated code at `entry` with the sample counter in ecx/rcx and the data
// block in edx/rdx (through the register-saving thunk). A fault of an instruction in
// [codeStart, codeEnd) is reported and makes the call return false.
[[nodiscard]] bool CallGeneratedCode(const void* codeStart, const void* codeEnd, const void* entry, intptr_t counter,
                       void* dataBlock);

// The same entry without the guard, for the run modes that have none: a fault is
// the process's own.
void EnterGeneratedCode(const void* entry, intptr_t counter, void* dataBlock);

// One output route of a run: the float at `source` (0 when null) goes to
// `target[index]`.
struct CGeneratedRoute {
  const float* source = nullptr;
  float* target = nullptr;
};

// A run of samples through generated code without the guard. On x86-64 the offsets
// are those the entry routine reads; the counter is 32 bits and reaches the code zero-extended.
struct CGeneratedRun {
  const void* code = nullptr;           // 0
  uint32_t counter = 0;                 // 8, advanced per sample
  uint32_t unused = 0;                  // 12
  void* dataBlock = nullptr;            // 16
  int64_t index = 0;                    // 24, the routes' target index, advanced per sample
  int64_t count = 0;                    // 32, samples left
  const CGeneratedRoute* routes = nullptr;  // 40
  int64_t routeCount = 0;               // 48
  int32_t replace = 1;                  // 56, 0: add to the targets
  int32_t unused2 = 0;                  // 60
  // 64: the code's own sample loop, when its build made one: entered once for the run
  // with the run in r12, counter, index and samples left in r13-r15; it runs every
  // sample with its routes and returns 0 in eax with counter and index moved on in
  // r13 and r14 (r15 and the run's count are then the entry routine's to reset), or
  // declines at once with eax non-zero and everything as it was, and the entry routine
  // runs the samples itself.
  const void* loop = nullptr;
};

// Runs `run.count` samples: per sample one entry of the code with the counter and the
// data block, then the routes. Saves the caller's registers once for the whole run.
// On return counter and index have moved on by the samples run and count is 0.
void RunGeneratedSamples(CGeneratedRun& run);
