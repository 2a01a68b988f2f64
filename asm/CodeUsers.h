// Every service that compiled code needs of the layers above the assembler, in one
// place: the stream runtime's sound processes, voice lists and input connectors
// implement these faces and hand themselves to the code objects; asm/ only calls them.
#pragma once
#include <cstdint>

#include "base/ConnectorCodes.h"
#include "platform/types.h"

class CCompiledCode;
class CVar;

// A sound process (or one voice): owns a data block and the set of code it runs.
class ICodeSoundProcess {
 public:
  virtual ~ICodeSoundProcess() = default;
  // True when the code was not attached yet.
  virtual bool AddCodeObject(CCompiledCode* code) = 0;
  // Nothing when the code is not attached.
  virtual void RemoveCodeObject(CCompiledCode* code) = 0;
  // The place that holds the process's data-block address.
  virtual BYTE* const* GetDataBlockPlace() const = 0;
};

// A poly voice list: re-initialises a variable in every voice's data block.
class ICodeProcessList {
 public:
  virtual ~ICodeProcessList() = default;
  virtual void ReinitVariable(int stamp, CVar* var) = 0;
  virtual void RemoveCodeObject(CCompiledCode* code) = 0;
};

// One memory value as a connector delivers it: 32-bit float samples, interleaved by channel.
struct CVarMemValue {
  const void* data = nullptr;
  int64_t byteSize = 0;
  int channels = 0;
};

// The input connector that feeds a variable's initial values.
class IVarValueSource {
 public:
  virtual ~IVarValueSource() = default;
  virtual int GetType() const = 0;  // connector type code
  virtual bool R2L_GetMem(int stamp, CVarMemValue& out) = 0;
  virtual bool R2L_GetFloatArray(int stamp, const float*& data, int& count) = 0;
  virtual bool R2L_GetIntArray(int stamp, const int*& data, int& count) = 0;
  // Entry count of the memory array, or -1 when the connector delivers none.
  virtual int R2L_GetMemArrayCount(int stamp) = 0;
  // False for an empty entry.
  virtual bool GetMemArrayEntry(int index, CVarMemValue& out) = 0;
};
