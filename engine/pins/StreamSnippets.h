// Where the pins get the conversion code that mixes several stream sources into one
// input: the assembler's load, merge and store snippets. Tests install a source of
// their own to see which snippets are asked for, in which order, with which offsets.
#pragma once
#include "platform/types.h"

class CCompiledCode;

class IStreamSnippets {
 public:
  virtual ~IStreamSnippets() = default;
  // New code objects owned by the caller (see asm/CodeCache.h); a missing snippet
  // throws as the assembler does.
  virtual CCompiledCode* Load(int sourceType, int targetType, int offset, int scratch) = 0;
  virtual CCompiledCode* Merge(int sourceType, int targetType, int offset, int scratch) = 0;
  virtual CCompiledCode* Store(int type, int offset) = 0;
};

// Null puts the assembler's snippets back.
void SetStreamSnippets(IStreamSnippets* snippets);
IStreamSnippets& GetStreamSnippets();

// 0 float, 1 double, 2 boolean lanes.
int GetStreamValueClassOf(int type);

// Copies stage `stage` of the code into buffer at position, advances position by
// its length and frees the code (also when the copy throws).
void EmitSnippet(CCompiledCode* code, int stage, BYTE* buffer, int& position);
