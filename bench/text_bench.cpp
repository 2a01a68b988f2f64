// The SFZ and preset tokeniser on a large text, split at "\r\n" and "\n" as the SFZ
// reader asks, for each kind of line end: all should stay linear in the text's size.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/SplitByTokens.h"

namespace {

void SplitLines(benchmark::State& state, const char* lineEnd) {
  std::string text;
  while (text.size() < (size_t)state.range(0)) text += std::string("<region> sample=a.wav key=60") + lineEnd;
  const CString source(text.c_str());
  const std::vector<CString> separators = {"\r\n", "\n"};
  for (auto _ : state) {
    std::vector<CString> pieces;
    SplitByTokens(source, pieces, separators, true, false);
    benchmark::DoNotOptimize(pieces.data());
  }
  state.SetComplexityN(state.range(0));
}

void BM_SplitNewlines(benchmark::State& state) { SplitLines(state, "\n"); }
void BM_SplitCrNewlines(benchmark::State& state) { SplitLines(state, "\r\n"); }

BENCHMARK(BM_SplitNewlines)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN);
BENCHMARK(BM_SplitCrNewlines)->RangeMultiplier(4)->Range(1 << 16, 1 << 22)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
