// Shared by the array tests: an engine with the catalogue, sources that answer
// values and arrays of every element type on an output of a chosen type, and a
// recorder that notes which outputs of the component under test fired.
#pragma once
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "components/green/arrays/ArrayValues.h"
#include "engine/tests/EngineTestKit.h"
#include "factory/tests/ModuleTestKit.h"

namespace qm::test {

// Answers what the test sets, whatever output is asked.
class ValueSource : public ProbeInst {
 public:
  using ProbeInst::ProbeInst;
  std::optional<std::vector<CString>> strings;
  std::optional<std::vector<CPointF>> points;
  std::optional<std::vector<float>> floats;
  std::optional<std::vector<int>> ints;
  FloatArrayRef R2L_GetFloatArray(int, int) override {
    ++asked;
    return floats ? LendArray(*floats) : nullptr;
  }
  IntArrayRef R2L_GetIntArray(int, int) override {
    ++asked;
    return ints ? LendArray(*ints) : nullptr;
  }
  StringArrayRef R2L_GetStringArray(int, int) override {
    ++asked;
    return strings ? LendArray(*strings) : nullptr;
  }
  PointArrayRef R2L_GetPointArray(int, int) override {
    ++asked;
    return points ? LendArray(*points) : nullptr;
  }
};

class ArrayTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    bench = std::make_unique<Bench>();
  }
  void TearDown() override {
    bench.reset();
    ModuleTest::TearDown();
  }
  std::unique_ptr<Bench> bench;

  // A component made by its type id in the bench's module.
  template <class T = CInst>
  T* MakeComponent(int typeId) {
    return Make<T>(typeId, bench->module);
  }
  // A source with one output of the given connector type, on a test-only type id.
  ValueSource* Source(int type) {
    const int id = 760 + type;  // 708-799 hold no type of their own
    MakeTypeDef(id, {}, {{type}});
    return bench->Add<ValueSource>(id);
  }
  // A recorder with one trigger input for each output of the component.
  ProbeInst* Recorder(CInst* inst) {
    std::vector<int> inputs((size_t)inst->GetOutputCount(), CT_TRIGGER);
    MakeTypeDef(759, inputs, {});
    ProbeInst* r = bench->Add<ProbeInst>(759);
    for (int k = 0; k < inst->GetOutputCount(); ++k) bench->Link(inst, k, r, k, false);
    return r;
  }
  // The recorder's pins hit since the last clear, in order.
  static std::vector<int> Fired(ProbeInst* r) {
    std::vector<int> pins;
    for (const auto& c : r->calls)
      if (std::string(c.what) == "trigger") pins.push_back(c.pin);
    r->calls.clear();
    return pins;
  }
  static std::vector<int> Stamps(ProbeInst* r) {
    std::vector<int> stamps;
    for (const auto& c : r->calls)
      if (std::string(c.what) == "trigger") stamps.push_back(c.stamp);
    return stamps;
  }
  int Stamp() { return bench->engine->NextStamp(); }
};

// A component record's common part as a file of that version holds it: type id,
// position (bytes up to version 120), empty label.
inline Writer RecordHead(int id, int version) {
  Writer w;
  w.u16(id);
  if (version <= 120)
    w.u8(1).u8(1);
  else
    w.u16(1).u16(1);
  return w.str("");
}

template <class T>
std::vector<T> Elements(const ArrayRef<T>& a) {
  return a ? *a : std::vector<T>();
}

}  // namespace qm::test
