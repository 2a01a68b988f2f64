/*
 * Enters generated machine code and records where it faulted. CallGeneratedCode runs it under a
 * fault guard and, on a fault, passes the code bounds and address to ReportAssemblerException,
 * which stores them in one shared record and prints the address. EnterGeneratedCode and
 * RunGeneratedSamples set up no guard themselves.
 */
#include "asm/AsmFault.h"

#include <cstddef>

#include "platform/CString.h"
#include "platform/fault_guard.h"
#include "platform/log.h"

extern "C" void qm_enter_generated_code(const void* code, intptr_t counter, void* dataBlock);
#if defined(__x86_64__)
extern "C" void qm_run_generated_samples(CGeneratedRun* run);

// The entry routine reads the run at these offsets.
static_assert(offsetof(CGeneratedRun, counter) == 8 && offsetof(CGeneratedRun, dataBlock) == 16 &&
              offsetof(CGeneratedRun, index) == 24 && offsetof(CGeneratedRun, count) == 32 &&
              offsetof(CGeneratedRun, routes) == 40 && offsetof(CGeneratedRun, routeCount) == 48 &&
              offsetof(CGeneratedRun, replace) == 56 && offsetof(CGeneratedRun, loop) == 64 &&
              sizeof(CGeneratedRoute) == 16);
#endif

namespace {
// Holds only the latest fault, since each report overwrites it; callers of GetAssemblerFaultInfo
// get a pointer to this object, not a copy.
AssemblerFaultInfo g_faultInfo;

// The guard calls a function with a single pointer, so the three arguments travel in this struct,
// which stays on the caller's stack during the call.
struct EntryArgs {
  const void* entry;
  intptr_t counter;
  void* block;
};

void Enter(void* p) {
  auto* a = static_cast<EntryArgs*>(p);
  qm_enter_generated_code(a->entry, a->counter, a->block);
}
}  // namespace

AssemblerFaultInfo* GetAssemblerFaultInfo() { return &g_faultInfo; }

void ClearAssemblerFaultInfo() {
  g_faultInfo.codeStart = nullptr;
  g_faultInfo.codeEnd = nullptr;
  g_faultInfo.faultAddress = nullptr;
}

int ReportAssemblerException(const void* codeStart, const void* codeEnd, const AsmExceptionInfo* info) {
  // Without exception details the report still goes ahead, with a null address.
  const void* address = info ? info->faultAddress : nullptr;
  g_faultInfo.codeStart = codeStart;
  g_faultInfo.codeEnd = codeEnd;
  g_faultInfo.faultAddress = address;
  // The address as the Windows %p prints it: every digit, upper case.
  DebugPrintf("Assembler Exception at 0x%0*llX\r\n", (int)(2 * sizeof(void*)),
              (unsigned long long)(uintptr_t)address);
  return 1;
}

bool CallGeneratedCode(const void* codeStart, const void* codeEnd, const void* entry, intptr_t counter,
                       void* dataBlock) {
  EntryArgs args{entry, counter, dataBlock};
  qm::FaultInfo fault;
  if (qm::CallWithFaultGuard(codeStart, codeEnd, &Enter, &args, &fault)) return true;
  AsmExceptionInfo info{fault.faultAddress, fault.signal};
  ReportAssemblerException(fault.codeStart, fault.codeEnd, &info);
  return false;
}

void EnterGeneratedCode(const void* entry, intptr_t counter, void* dataBlock) {
  qm_enter_generated_code(entry, counter, dataBlock);
}

void RunGeneratedSamples(CGeneratedRun& run) {
#if defined(__x86_64__)
  qm_run_generated_samples(&run);
#else
  // The loop advances the caller's run itself: afterwards count is 0 and counter and index stand
  // one past the last sample. A count of 0 or less does nothing.
  for (; run.count > 0; --run.count, ++run.counter, ++run.index) {
    qm_enter_generated_code(run.code, (intptr_t)run.counter, run.dataBlock);
    for (int64_t r = 0; r < run.routeCount; ++r) {
      const CGeneratedRoute& route = run.routes[r];
      // Sources are read after the code has run for this sample. A null source counts as 0, which
      // clears the target when replacing and leaves it unchanged when adding.
      const float value = route.source ? *route.source : 0.0f;
      if (run.replace)
        route.target[run.index] = value;
      else
        route.target[run.index] += value;
    }
  }
#endif
}
