// The expression evaluator's two costs: compiling a typed-in line, and evaluating a
// compiled, folded list with variables (what the expression component pays at each
// trigger).
#include <benchmark/benchmark.h>

#include "components/green/expressions/MathEvaluator.h"

namespace {

const char kFormula[] = "2*sin(x) + 1k*y^2 - max(x, y)/(1 + 2*3) + pi";

void BM_ParseFormula(benchmark::State& state) {
  MathEvaluator::CExpression e(true);
  for (auto _ : state) benchmark::DoNotOptimize(e.Parse(kFormula));
}
BENCHMARK(BM_ParseFormula);

void BM_EvaluateFolded(benchmark::State& state) {
  MathEvaluator::CExpression e(true);
  e.Parse(kFormula);
  double* x = e.FindVariable("x");
  double* y = e.FindVariable("y");
  double v = 0;
  e.Evaluate(v, false);
  for (auto _ : state) {
    *x += 0.001;
    *y = *x * 0.5;
    e.Evaluate(v, false);
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_EvaluateFolded);

}  // namespace

BENCHMARK_MAIN();
