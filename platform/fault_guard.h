// Catches processor faults (SIGSEGV, SIGILL, SIGFPE, SIGBUS) that machine code raises
// inside an address range the calling thread declares, and returns to the caller.
// Faults anywhere else go to the handler that was installed before ours.
#pragma once

namespace qm {

struct FaultInfo {
  const void* codeStart = nullptr;
  const void* codeEnd = nullptr;
  const void* faultAddress = nullptr;  // the faulting instruction
  int signal = 0;
};

// Installs our handlers, remembering whatever was installed before. Safe to call
// again: when someone has replaced ours since, the replacement becomes the handler
// we pass foreign faults to.
void InstallFaultHandlers();

// Runs fn(arg) with [start, end) guarded on this thread. True when fn returned;
// false when an instruction inside the range faulted, with *fault filled. Guards nest.
[[nodiscard]] bool CallWithFaultGuard(const void* start, const void* end, void (*fn)(void*), void* arg,
                        FaultInfo* fault);

}  // namespace qm
