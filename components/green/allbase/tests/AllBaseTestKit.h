// Shared by the type-adaptive component tests: an engine with the catalogue's
// descriptors, sources of every value form on spare type ids, a sink that records
// triggers, and type blocks written by hand.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "engine/tests/EngineTestKit.h"
#include "factory/Catalogue.h"
#include "factory/tests/ModuleTestKit.h"

namespace qm::test {

// A source that answers every array and area form a test sets.
class ValueSource : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  std::vector<CPointF> pointArray;
  std::vector<CString> stringArray;
  CRectF area;
  bool hasPointArray = false;
  bool hasStringArray = false;
  bool hasArea = false;
  PointArrayRef R2L_GetPointArray(int, int) override {
    ++asked;
    return hasPointArray ? LendArray(pointArray) : nullptr;
  }
  StringArrayRef R2L_GetStringArray(int, int) override {
    ++asked;
    return hasStringArray ? LendArray(stringArray) : nullptr;
  }
  CRectF* R2L_GetArea(int, int) override {
    ++asked;
    return hasArea ? &area : nullptr;
  }
};

// Spare type ids whose descriptors the kit replaces: one output of each form, and
// a sink with one input of type 20 (so that it neither asks for a type nor fires
// when linked).
constexpr int kSourceIdBase = 760;
constexpr int kSinkId = 759;

class AllBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
    bench = std::make_unique<Bench>(true);
  }
  void TearDown() override { bench.reset(); }

  // A source whose output carries the type.
  ValueSource* Source(int type) {
    const int id = kSourceIdBase + type;
    MakeTypeDef(id, {}, {{type}});
    return bench->Add<ValueSource>(id);
  }
  ProbeInst* Sink() {
    MakeTypeDef(kSinkId, {CT_TEMPLATE}, {});
    return bench->Add<ProbeInst>(kSinkId);
  }
  // A source of the type linked to input `in`.
  ValueSource* Feed(CInst* inst, int in, int type) {
    ValueSource* s = Source(type);
    bench->Link(s, 0, inst, in);
    return s;
  }
  ProbeInst* Watch(CInst* inst) {
    ProbeInst* sink = Sink();
    bench->Link(inst, 0, sink, 0);
    return sink;
  }
  int Stamp() { return bench->engine->NextStamp(); }

  std::unique_ptr<Bench> bench;
};

inline std::vector<int> PinTypes(CInst* inst) {
  std::vector<int> types;
  for (int i = 0; i < inst->GetInputCount(); ++i) types.push_back(inst->GetInput(i)->GetType());
  for (int k = 0; k < inst->GetOutputCount(); ++k) types.push_back(inst->GetOutput(k)->GetType());
  return types;
}

// A type block: input types, output types, fixed inputs, fixed outputs.
inline Bytes TypeBlock(std::vector<int> in, std::vector<int> out, std::vector<int> fixedIn,
                       std::vector<int> fixedOut) {
  Writer w;
  for (const std::vector<int>* list : {&in, &out, &fixedIn, &fixedOut}) {
    w.i32((int)list->size());
    for (int v : *list) w.i32(v);
  }
  return w.bytes;
}

inline void LoadData(CInst* inst, const Bytes& bytes, int version) {
  CMemFile file(bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  inst->LoadData(ar, version);
}

inline Bytes SaveData(CInst* inst) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  inst->SaveData(ar);
  return file.Data();
}

}  // namespace qm::test
