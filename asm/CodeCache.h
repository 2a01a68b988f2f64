// The code cache: one compiled code object per key text for the whole process, so a
// template is assembled once and every instance takes a clone. On top of it, the
// built-in snippets (prologue, epilogue, poly-section sample adjustment, value trace)
// and the type conversions between float, double and boolean stream values.
#pragma once
#include <map>

#include "asm/CCompiledCode.h"
#include "platform/CString.h"

// Snippet numbers.
enum : int {
  kSnippetPrologue = 0, kSnippetEpilogue = 1, kSnippetPolySample = 2, kSnippetTrace = 3,
  kSnippetLoad = 10, kSnippetMerge = 20, kSnippetStore = 30,
};

// Data-block header fields of the value trace.
enum : int {
  kTraceValueOffset = 4592, kTraceIsDouble = 4596, kTraceRingIndex = 4600, kTraceMinimum = 4608,
  kTraceMaximum = 4640, kTraceRing = 4672, kXmm6Save = 4192, kXmm7Save = 4208,
};

// A voice block runs no value trace: where the main block keeps its ring, the optimised
// voice code keeps a held update's key (see SoundCodeOptimiser.h), valid while the
// byte at kHeldValid is 1, and marks the wave kept from a header frequency valid with
// the byte at kHeaderWaveValid (both in the 16 bytes the engine clears). The header
// ends at kVoiceHeaderEnd.
enum : int {
  kHeldValid = kTraceRing, kHeaderWaveValid = kTraceRing + 8, kHeldKeys = kTraceRing + 16, kMostHeldKeys = 4,
  kVoiceHeaderEnd = 12864
};

// The map owns its objects; they live to the end of the process.
std::map<CString, CCompiledCode*>& GetCodeCache();
CCompiledCode* LookupCompiledCode(const CString& key, bool clone);
// Compiles for this build's target and stores the object under the key.
CCompiledCode* CompileAndCacheCode(const CString& key, const CString& codeText);
// Copies stage buffer `stage` of the code cached under the text itself (compiling it
// first when needed); the byte count, 0 for a stage outside 0-3.
int CopyCachedCode(const CString& codeText, BYTE* destination, int stage);

CString GetSnippetText(int n);  // empty when n has no snippet
CCompiledCode* GetSnippetCode(int n, bool clone);
int CopySnippetCode(int n, BYTE* destination, int stage);

// 0 float, 1 double, 2 boolean.
int GetStreamValueClass(int connectorType);
// New clones, owned by the caller, with "io" (and "tmp" when the classes differ)
// bound. Throw CString "Missing type conversion ... code %d" for a missing snippet and
// the text "Unexpected stream type difference" (const char*) when the classes differ
// and there is no scratch area (tmp < 0).
CCompiledCode* GetConversionLoadCode(int sourceType, int targetType, int io, int tmp);
CCompiledCode* GetConversionMergeCode(int sourceType, int targetType, int io, int tmp);
CCompiledCode* GetConversionStoreCode(int type, int io);
