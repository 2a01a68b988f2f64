// Stream variables: named data of compiled stream code. Each has a type, an offset in
// the process data block, initial values for the four SSE lanes (lanes of one element
// lie side by side) and the places in the machine code that receive its address.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/CString.h"
#include "platform/types.h"

class CArchive;
class CCompiledCode;
class IVarValueSource;

// Type codes, archived as one byte.
enum CVarType : int {
  kVarFloat = 1, kVarFloatArray = 2, kVarInt = 3, kVarDouble = 4, kVarDoubleArray = 5,
  kVarIntArray = 6, kVarMemRef = 7, kVarMemArrayRef = 8,
};

enum ArrayInitMode : int { kInitZero = 0, kInitValues = 1, kInitRandom = 2, kInitInput = 3 };

// Arrays above this many elements warn once per process.
constexpr int kArrayWarningCount = 6000000;

// One 32-bit operand in a stage buffer that holds the variable's offset plus an addend.
struct CodeReference {
  int32_t position;
  BYTE stage;
  int32_t addend;
};

class CVar {
 public:
  CVar(CCompiledCode* owner, const CString& name, int type);
  virtual ~CVar();
  CVar(const CVar&) = delete;
  CVar& operator=(const CVar&) = delete;

  virtual void SetConnector(IVarValueSource* connector) { m_connector = connector; }
  // The data block is the place that holds a process's data-block address.
  virtual void WriteLane(int stamp, BYTE* const* dataBlock, int lane) {}
  virtual void WriteInitialValues(int stamp, BYTE* const* dataBlock);
  virtual void Save(CArchive& ar) {}
  // Reads the variable's record after its type code byte.
  virtual void Load(CArchive& ar, int version) {}
  virtual CVar* Clone(CCompiledCode* newOwner) const { return nullptr; }
  virtual void AddReference(int32_t position, int32_t addend, int stage);
  virtual const CodeReference* GetReference(int i) const;
  virtual int GetReferenceCount() const { return (int)m_references.size(); }
  virtual int GetElementSize() const { return 0; }
  virtual int GetDataSize() const { return GetElementSize() * 4; }
  virtual CString ToText() const;
  virtual void SaveReferences(CArchive& ar) const;
  virtual void LoadReferences(CArchive& ar, int version);
  virtual void CopyReferencesTo(CVar* other) const;
  virtual CString ReferencesToText() const;

  CCompiledCode* GetOwner() const { return m_owner; }
  int32_t GetOffset() const { return m_offset; }
  // An offset set here is not yet in the references: the next bind writes them.
  void SetOffset(int32_t offset) {
    m_offset = offset;
    m_referencesHoldOffset = false;
  }
  // Whether every reference holds the offset plus its addend, as the last bind wrote
  // it; anything that adds references or writes the stage buffers otherwise clears it.
  bool ReferencesHoldOffset() const { return m_referencesHoldOffset; }
  void SetReferencesHoldOffset(bool hold) { m_referencesHoldOffset = hold; }
  const CString& GetName() const { return m_name; }
  int GetType() const { return m_type; }
  IVarValueSource* GetConnector() const { return m_connector; }
  const std::vector<CodeReference>& References() const { return m_references; }

 protected:
  // Start of this variable's data in the block that the place points at.
  BYTE* DataStart(BYTE* const* dataBlock) const { return *dataBlock + m_offset; }
  void SaveHeader(CArchive& ar) const;  // type code byte and name

  CCompiledCode* m_owner;
  int32_t m_offset = 0;
  CString m_name;
  int m_type;
  std::vector<CodeReference> m_references;
  IVarValueSource* m_connector = nullptr;
  bool m_referencesHoldOffset = false;
};

// Scalars: one value per lane.
template <typename T, int TypeCode>
class CVarScalar : public CVar {
 public:
  CVarScalar(CCompiledCode* owner, const CString& name, T v0, T v1, T v2, T v3)
      : CVar(owner, name, TypeCode), m_values{v0, v1, v2, v3} {}
  void WriteLane(int stamp, BYTE* const* dataBlock, int lane) override;
  void WriteInitialValues(int stamp, BYTE* const* dataBlock) override;
  void Save(CArchive& ar) override;
  void Load(CArchive& ar, int version) override;
  CVar* Clone(CCompiledCode* newOwner) const override;
  int GetElementSize() const override { return (int)sizeof(T); }
  CString ToText() const override;

  T m_values[4];
};

using CVarFloat = CVarScalar<float, kVarFloat>;
using CVarInt = CVarScalar<int32_t, kVarInt>;
using CVarDouble = CVarScalar<double, kVarDouble>;

// Arrays: `count` elements of four lanes each.
template <typename T, int TypeCode>
class CVarArray : public CVar {
 public:
  CVarArray(CCompiledCode* owner, const CString& name, int count);
  void WriteLane(int stamp, BYTE* const* dataBlock, int lane) override;
  void Save(CArchive& ar) override;
  void Load(CArchive& ar, int version) override;
  CVar* Clone(CCompiledCode* newOwner) const override;
  int GetElementSize() const override { return (int)sizeof(T); }
  int GetDataSize() const override { return (int)sizeof(T) * m_count * 4; }
  CString ToText() const override;

  int m_count;
  int m_mode = kInitZero;
  T m_values[4] = {};
  T m_randomMin;
  T m_randomMax;
  int m_inputIndex = -1;

 private:
  T Draw() const;
  void WriteFromInput(int stamp, T* base, int lane);
};

using CVarFloatArray = CVarArray<float, kVarFloatArray>;
using CVarIntArray = CVarArray<int32_t, kVarIntArray>;
using CVarDoubleArray = CVarArray<double, kVarDoubleArray>;

// A memory value's 48-byte descriptor: address, byte size, sample count, channels,
// last frame index four times.
class CVarMemRef : public CVar {
 public:
  CVarMemRef(CCompiledCode* owner, const CString& name) : CVar(owner, name, kVarMemRef) {}
  void WriteLane(int stamp, BYTE* const* dataBlock, int lane) override;
  void WriteInitialValues(int stamp, BYTE* const* dataBlock) override { WriteLane(stamp, dataBlock, 0); }
  void Save(CArchive& ar) override;
  void Load(CArchive& ar, int version) override;
  CVar* Clone(CCompiledCode* newOwner) const override;
  int GetElementSize() const override { return 8; }
  int GetDataSize() const override { return 48; }
  CString ToText() const override;

  int m_inputIndex = -1;

 protected:
  CVarMemRef(CCompiledCode* owner, const CString& name, int type) : CVar(owner, name, type) {}
};

// A memory array's 64-byte descriptor over four side tables of up to 256 entries.
class CVarMemArrayRef : public CVarMemRef {
 public:
  static constexpr int kMaxEntries = 256;
  CVarMemArrayRef(CCompiledCode* owner, const CString& name) : CVarMemRef(owner, name, kVarMemArrayRef) {}
  ~CVarMemArrayRef() override;
  void WriteLane(int stamp, BYTE* const* dataBlock, int lane) override;
  CVar* Clone(CCompiledCode* newOwner) const override;
  int GetDataSize() const override { return 64; }

  uint64_t* m_dataAddresses = nullptr;  // 256 sample addresses
  int32_t* m_channelCounts = nullptr;
  int32_t* m_byteSizes = nullptr;
  float* m_lastIndexes = nullptr;

 private:
  void AllocateTables();
};

// Creates an empty variable of a stored type code, named "load"; null for unknown codes.
CVar* CreateVarForType(int type, CCompiledCode* owner);
