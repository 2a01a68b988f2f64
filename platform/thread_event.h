// Threads and events in the system's shapes: unnamed manual- and auto-reset events
// with timed waits, thread ids, the processor count and Sleep, over the standard
// library. Wait timeouts are real time, whatever clock is installed.
#pragma once
#include "platform/types.h"

typedef void* HANDLE;

enum : DWORD {
  INFINITE = 0xFFFFFFFF,
  WAIT_OBJECT_0 = 0x00000000,
  WAIT_TIMEOUT = 0x00000102,
  WAIT_FAILED = 0xFFFFFFFF,
};

// Only unnamed events are supported: a name makes the call fail (null).
HANDLE CreateEvent(void* securityAttributes, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
// A manual-reset event stays signalled and releases every waiter; an auto-reset
// event releases one waiter and resets. WAIT_FAILED for a handle that is not open.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Closing a handle that another thread waits on lets that wait finish normally.
BOOL CloseHandle(HANDLE handle);

// Process-unique, never 0, never reused within the process.
DWORD GetCurrentThreadId();

void Sleep(DWORD milliseconds);
// Sleeps for the time on the installed clock: with a fake clock it returns once the
// clock has been advanced that far, so user-interface waits never sleep in tests.
// Nothing queues calls to this thread, so the alertable wait ends only by time.
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;  // 9: x86-64
  DWORD dwPageSize;
  DWORD dwAllocationGranularity;
  DWORD dwNumberOfProcessors;   // online processors, at least 1
};
void GetSystemInfo(SYSTEM_INFO* info);
