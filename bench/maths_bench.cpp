// Two-operand maths on arrays: Add of two float arrays of n elements, once per new
// stamp (the element walk under the global engine mutex, the result buffer reused),
// and a second pull within the same stamp (answered from the per-stamp cache).
// The walk should stay linear in n and the cached pull flat.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "catalogue/CInstTypeDef.h"
#include "components/green/allbase/TwoOperandMaths.h"
#include "engine/ComponentFactory.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "factory/Catalogue.h"

namespace {

constexpr int kSourceId = 799;  // an empty slot, described here with one FloatArray output

class ArraySource : public CInst {
 public:
  ArraySource(CInstCustom* parent, size_t n) : CInst(kSourceId, parent, nullptr), values(n, 1.5f) {}
  FloatArrayRef R2L_GetFloatArray(int, int) override { return LendArray(values); }
  std::vector<float> values;
};

void Prepare() {
  static const bool once = [] {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
    CInstTypeDef* def = NewTypeDef(GetTypeDefTable(), kSourceId);
    def->body = CRectF{0, 0, 6, 4};
    def->AddOutputPin(3, CT_FLOATARRAY, "", "");
    return true;
  }();
  (void)once;
}

struct Patch {
  // The catalogue first: a module made before it would build an empty descriptor table.
  explicit Patch(size_t n) : module((Prepare(), std::make_unique<CInstCustom>(1, nullptr, nullptr))) {
    const float at[2] = {0, 0};
    add = CreateComponent(1042, module.get(), at);
    module->GetContents()->AddComponent(add);
    for (int in = 0; in < 2; ++in) {
      auto* source = new ArraySource(module.get(), n);
      module->GetContents()->AddComponent(source);
      auto* link = new CLink(module.get());
      link->SetTarget(add->GetInput(in));
      link->SetSource(source->GetOutput(0));
      module->GetContents()->AddLink(link);
      add->GetInput(in)->SetType(CT_FLOATARRAY);
    }
    add->GetOutput(0)->SetType(CT_FLOATARRAY);
  }
  std::unique_ptr<CInstCustom> module;
  CInst* add = nullptr;
};

void BM_AddArraysNewStamp(benchmark::State& state) {
  Patch patch((size_t)state.range(0));
  int stamp = 0;
  for (auto _ : state) benchmark::DoNotOptimize(patch.add->R2L_GetFloatArray(++stamp, 0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddArraysNewStamp)->RangeMultiplier(8)->Range(64, 32768)->Complexity();

void BM_AddArraysSameStamp(benchmark::State& state) {
  Patch patch((size_t)state.range(0));
  benchmark::DoNotOptimize(patch.add->R2L_GetFloatArray(1, 0));
  for (auto _ : state) benchmark::DoNotOptimize(patch.add->R2L_GetFloatArray(1, 0));
}
BENCHMARK(BM_AddArraysSameStamp)->Arg(64)->Arg(32768);

}  // namespace

BENCHMARK_MAIN();
