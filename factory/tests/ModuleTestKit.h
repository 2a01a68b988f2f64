// Shared by the module tests: the catalogue installed (components made by their
// real type ids), components added to a module as the loader adds them, and
// records saved to and read back from memory.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "factory/Catalogue.h"
#include "engine/modules/CInstAllIn.h"
#include "engine/modules/CInstAllOut.h"
#include "engine/modules/CInstCustom.h"
#include "engine/ComponentFactory.h"
#include "engine/tests/EngineTestKit.h"
#include "platform/archive.h"
#include "platform/msgbox.h"

namespace qm::test {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
  }
  void TearDown() override { SetRunMode(RUNMODE_VST3); }
};

// A component made through the factory table and added to the module's contents.
template <class T = CInst>
T* Make(int typeId, CInstCustom* module, float x = 0, float y = 0) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent((unsigned)typeId, module, at);
  EXPECT_NE(inst, nullptr) << typeId;
  if (module) module->GetContents()->AddComponent(inst);
  return dynamic_cast<T*>(inst);
}

// Cuts a link the way the editor deletes it.
inline void Cut(CLink* link) {
  link->Detach(true);
  link->Destroy();
}

using Bytes = std::vector<BYTE>;

inline Bytes SaveRecord(CInst* inst) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  inst->Save(ar);
  return file.Data();
}

// Reads one component record; the archive is handed to check what is left.
inline std::unique_ptr<CInst> ReadRecord(const Bytes& bytes, int version, CInstCustom* parent,
                                         unsigned long long* left = nullptr) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  std::unique_ptr<CInst> inst(ReadComponent(ar, version, parent));
  if (left) *left = ar.Remaining();
  return inst;
}

// Little-endian record writing for hand-made streams.
struct Writer {
  Bytes bytes;
  Writer& u8(int v) { bytes.push_back((BYTE)v); return *this; }
  Writer& u16(int v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
  Writer& i32(int v) { u16(v & 0xFFFF); return u16((v >> 16) & 0xFFFF); }
  Writer& f32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    return i32((int)b);
  }
  Writer& f64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    i32((int)(uint32_t)b);
    return i32((int)(uint32_t)(b >> 32));
  }
  Writer& str(const char* s) {
    const size_t n = std::strlen(s);
    u8((int)n);
    bytes.insert(bytes.end(), s, s + n);
    return *this;
  }
  Writer& raw(const Bytes& b) {
    bytes.insert(bytes.end(), b.begin(), b.end());
    return *this;
  }
};

}  // namespace qm::test
