// Loading one output that feeds many inputs, linking them through the API, announcing
// a change to them, and deleting a module that holds many linked components. Each runs at 1 000 and at large sizes, and the fitted order is
// printed next to them: all should stay linear (between the two large sizes the
// time should about follow the size; below them caches flatter the small case).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/RunMode.h"
#include "engine/ComponentFactory.h"
#include "engine/links/CLink.h"
#include "engine/modules/CInstCustom.h"
#include "engine/modules/CModuleContents.h"
#include "engine/pins/CConnectorIn.h"
#include "engine/pins/CConnectorOut.h"
#include "factory/Catalogue.h"
#include "platform/archive.h"

namespace {

constexpr int kFloatBox = 11;  // one float input, one float output

void Prepare() {
  static const bool once = [] {
    SetRunMode(RUNMODE_VST3);
    InitCatalogue();
    return true;
  }();
  (void)once;
}

CInst* Add(CInstCustom& module, float x, float y) {
  const float at[2] = {x, y};
  CInst* inst = CreateComponent(kFloatBox, &module, at);
  module.GetContents()->AddComponent(inst);
  return inst;
}

void Link(CInstCustom& module, CInst* from, CInst* to) {
  auto* link = new CLink(&module);
  link->SetTarget(to->GetInput(0));
  link->SetSource(from->GetOutput(0));
  module.GetContents()->AddLink(link);
}

std::vector<BYTE> SaveContents(CInstCustom& module) {
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  module.GetContents()->Save(ar);
  return file.Data();
}

// A module whose first component feeds every other one.
std::unique_ptr<CInstCustom> FanOut(int inputs) {
  auto module = std::make_unique<CInstCustom>(1, nullptr, nullptr);
  CInst* hub = Add(*module, 0, 0);
  for (int i = 0; i < inputs; ++i) Link(*module, hub, Add(*module, 20, (float)(i % 1000)));
  return module;
}

// A module of components linked in a chain.
std::unique_ptr<CInstCustom> Chain(int components) {
  auto module = std::make_unique<CInstCustom>(1, nullptr, nullptr);
  CInst* previous = nullptr;
  for (int i = 0; i < components; ++i) {
    CInst* next = Add(*module, (float)(i % 1000), (float)(i / 1000));
    if (previous) Link(*module, previous, next);
    previous = next;
  }
  return module;
}

void BM_LoadOneOutputFeedingInputs(benchmark::State& state) {
  Prepare();
  const std::vector<BYTE> bytes = SaveContents(*FanOut((int)state.range(0)));
  for (auto _ : state) {
    auto module = std::make_unique<CInstCustom>(1, nullptr, nullptr);
    CMemFile file(bytes.data(), bytes.size());
    CArchive ar(&file, CArchive::load);
    module->GetContents()->Load(ar, 175);
    benchmark::DoNotOptimize(module->GetContents()->GetChild(0)->GetOutput(0)->GetLinkCount());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LoadOneOutputFeedingInputs)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Complexity();

// Links made through the API into one output pin: each append numbers only the new
// link, so the time follows the link count.
void BM_LinkOneOutputThroughTheApi(benchmark::State& state) {
  Prepare();
  const int inputs = (int)state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    auto module = std::make_unique<CInstCustom>(1, nullptr, nullptr);
    CInst* hub = Add(*module, 0, 0);
    std::vector<CInst*> targets;
    for (int i = 0; i < inputs; ++i) targets.push_back(Add(*module, 20, (float)(i % 1000)));
    state.ResumeTiming();
    for (CInst* target : targets) Link(*module, hub, target);
    benchmark::DoNotOptimize(hub->GetOutput(0)->GetLinkCount());
    state.PauseTiming();
    module.reset();
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LinkOneOutputThroughTheApi)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Complexity();

// A change announced on one output of many links: the walk over the pin's links
// follows the link count.
void BM_AnnounceOnOneOutputOfManyLinks(benchmark::State& state) {
  Prepare();
  std::unique_ptr<CInstCustom> module = FanOut((int)state.range(0));
  CConnectorOut* hub = module->GetContents()->GetChild(0)->GetOutput(0);
  for (auto _ : state) hub->OnLinksChanged();
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AnnounceOnOneOutputOfManyLinks)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_DeleteWideModule(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CInstCustom> module = Chain((int)state.range(0));
    state.ResumeTiming();
    module.reset();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DeleteWideModule)->Arg(1000)->Arg(30000)->Arg(60000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_DeleteFanOutModule(benchmark::State& state) {
  Prepare();
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CInstCustom> module = FanOut((int)state.range(0));
    state.ResumeTiming();
    module.reset();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DeleteFanOutModule)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
