// Stand-ins for the stream runtime in asm tests: a sound process with its data
// block, a voice list, and a connector that delivers scripted values.
#pragma once
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "asm/CCompiledCode.h"
#include "asm/CVar.h"
#include "asm/CodeUsers.h"

namespace qm::test {

// A 16-byte aligned, zeroed data block, as the runtime makes them.
class DataBlock {
 public:
  explicit DataBlock(size_t size = 16384) : m_size(size) {
    m_block = static_cast<BYTE*>(std::aligned_alloc(16, size));
    std::memset(m_block, 0, size);
  }
  ~DataBlock() { std::free(m_block); }
  // Gives the address of the pointer, not of the data. It stays good only while this object exists
  // and is not moved.
  BYTE* const* Place() const { return &m_block; }
  BYTE* Data() const { return m_block; }
  template <typename T>
  T At(size_t offset) const {
    // Copied out, so the offset needs no alignment for T. The offset plus the size of T must lie
    // within the block, which is not checked.
    T v;
    std::memcpy(&v, m_block + offset, sizeof v);
    return v;
  }
  void Fill(BYTE b) { std::memset(m_block, b, m_size); }

 private:
  BYTE* m_block;
  size_t m_size;
};

class FakeSoundProcess : public ICodeSoundProcess {
 public:
  // Counts repeated calls too, while the result is true just for the first insertion of a code
  // object. A test can thus tell a second attempt from a second registration.
  bool AddCodeObject(CCompiledCode* code) override {
    ++addCalls;
    return codes.insert(code).second;
  }
  void RemoveCodeObject(CCompiledCode* code) override { codes.erase(code); }
  BYTE* const* GetDataBlockPlace() const override { return block.Place(); }

  DataBlock block;
  std::set<CCompiledCode*> codes;
  int addCalls = 0;
};

class FakeVoiceList : public ICodeProcessList {
 public:
  explicit FakeVoiceList(int voices) : blocks(voices) {}
  void ReinitVariable(int stamp, CVar* var) override {
    for (DataBlock& b : blocks) var->WriteInitialValues(stamp, b.Place());
  }
  // Records the call and leaves the voices' blocks alone; repeated removals stay visible, in
  // order.
  void RemoveCodeObject(CCompiledCode* code) override { removed.push_back(code); }

  std::vector<DataBlock> blocks;
  std::vector<CCompiledCode*> removed;
};

class FakeConnector : public IVarValueSource {
 public:
  explicit FakeConnector(int type) : type(type) {}
  int GetType() const override { return type; }
  bool R2L_GetMem(int, CVarMemValue& out) override {
    if (!hasMem) return false;
    out = mem;
    return true;
  }
  // Lends the vector's storage, so the pointer is good until the test changes the vector.
  bool R2L_GetFloatArray(int, const float*& data, int& count) override {
    if (!hasArray) return false;
    data = floats.data();
    count = (int)floats.size();
    return true;
  }
  bool R2L_GetIntArray(int, const int*& data, int& count) override {
    if (!hasArray) return false;
    data = ints.data();
    count = (int)ints.size();
    return true;
  }
  // -1 means no array at all, which differs from an array with 0 entries.
  int R2L_GetMemArrayCount(int) override { return hasArray ? (int)memArray.size() : -1; }
  // An entry with null data plays a missing element: it returns false and leaves the output
  // untouched. The index must be below the count.
  bool GetMemArrayEntry(int index, CVarMemValue& out) override {
    if (!memArray[(size_t)index].data) return false;
    out = memArray[(size_t)index];
    return true;
  }

  int type;
  bool hasMem = false;
  CVarMemValue mem;
  // One switch for the float, int and memory arrays together.
  bool hasArray = false;
  std::vector<float> floats;
  std::vector<int> ints;
  std::vector<CVarMemValue> memArray;
};

}  // namespace qm::test
