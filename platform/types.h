// Windows-shaped scalar names used across the engine, fixed to their Windows widths.
#pragma once
#include <cstdint>

// LONG and ULONG are fixed at 32 bits because plain long is 64 bits on 64-bit Linux and would
// change the size of records.
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t BOOL;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef uint64_t QWORD;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef const char* LPCSTR;
typedef const char* LPCTSTR;
typedef char* LPSTR;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

// Sixteen bytes without padding, so the defaulted comparison covers the whole id.
struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend bool operator==(const GUID&, const GUID&) = default;
};
