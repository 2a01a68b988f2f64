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
