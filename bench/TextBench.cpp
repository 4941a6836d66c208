// The text routines on the notes loading's path: name folding for every section header
// compared, field splitting and number reading for every note's placement.
#include "BenchData.h"

#include "ZoStr.h"

#include <benchmark/benchmark.h>

namespace {

void BM_UpperNordic(benchmark::State& state) {
    // A section name as the loader looks one up, and a long line with Nordic letters.
    const std::string text = state.range(0) == 0
                                 ? std::string("Note-1234")
                                 : std::string("Muistilappu: \xe5\xe4\xf6 osta maitoa ja "
                                               "leip\xe4\xe4, soita \xc5sa:lle huomenna");
    for (auto _ : state) benchmark::DoNotOptimize(zo::UpperNordic(text));
    state.SetBytesProcessed(std::int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_UpperNordic)->ArgName("long")->Arg(0)->Arg(1);

void BM_GetField(benchmark::State& state) {
    const std::string placement = "-1231,253,187,160";
    const int n = int(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(zo::GetField(placement, ',', n));
}
BENCHMARK(BM_GetField)->ArgName("field")->Arg(1)->Arg(4);

void BM_GetFieldQuoted(benchmark::State& state) {
    const std::string line = "\"Muistilappu, kopio\",\"a \"\"b\"\" c\",3,4";
    for (auto _ : state) benchmark::DoNotOptimize(zo::GetField(line, ',', 2));
}
BENCHMARK(BM_GetFieldQuoted);

// A note window's SetPlacement without the window: GetField four times, IsNumberStart and
// StrToIntLoose on each field.
void BM_SetPlacementParse(benchmark::State& state) {
    const std::string placement = "-1231,253,187,160";
    bench::TFrame frame;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench::ParsePlacement(placement, frame));
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_SetPlacementParse);

} // namespace
