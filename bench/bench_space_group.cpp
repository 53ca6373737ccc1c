// Space-group determination: the extinction analysis and scoring of an
// orthorhombic reflection set of about 2,000 reflections (the statistics
// over the mmm equivalents, the 111 figures of merit), and the reflection
// conditions of one symbol over the same set. No peer runs these steps.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "pattern/extinction_analysis.h"
#include "pattern/extinction_conditions.h"

namespace {

using namespace zarn;

// P b c a-like absences on a pseudo-random E-squared distribution.
std::vector<absence_survey_reflection> reflections() {
    std::vector<absence_survey_reflection> out;
    unsigned seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) & 0xffff) / 65536.0f;
    };
    for (int h = 0; h <= 14 && out.size() < 2000; ++h)
        for (int k = 0; k <= 12 && out.size() < 2000; ++k)
            for (int l = 0; l <= 12 && out.size() < 2000; ++l) {
                if (h + k + l == 0) continue;
                const bool absent = (h == 0 && k % 2) || (k == 0 && l % 2) || (l == 0 && h % 2);
                out.push_back({h, k, l, absent ? 0.0f : -std::log(1e-6f + next()), 1.0f, 0, 1});
            }
    return out;
}

std::vector<SYMOP_TYPE> mmm() {
    std::vector<SYMOP_TYPE> ops;
    for (int s = 0; s < 8; ++s) {
        SYMOP_TYPE op;
        for (int i = 0; i < 3; ++i) op.rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = (s >> i) & 1 ? -1 : 1;
        ops.push_back(op);
    }
    return ops;
}

void BM_ExtinctionAnalysisAndScoring(benchmark::State& state) {
    const auto refl = reflections();
    const auto ops = mmm();
    for (auto _ : state) {
        extinction_analysis_module().laue_code = 4;
        extinction_analysis(refl, ops, {}, 0, 1);
        benchmark::DoNotOptimize(extinction_analysis_module().results[0].data());
    }
    state.counters["reflections"] = static_cast<double>(refl.size());
}
BENCHMARK(BM_ExtinctionAnalysisAndScoring)->Unit(benchmark::kMillisecond);

void BM_AbsencesOfOneSymbol(benchmark::State& state) {
    const auto refl = reflections();
    std::vector<std::array<int, 3>> hkl;
    for (const auto& r : refl) hkl.push_back({r.h, r.k, r.l});
    std::vector<std::int32_t> overlap(hkl.size(), 1);
    std::vector<float> values(hkl.size(), 1.0f);
    SPACEG_TYPE g;
    g.n_operators = 8;
    const auto ops = mmm();
    for (int m = 0; m < 8; ++m) g.operators[static_cast<std::size_t>(m)] = ops[static_cast<std::size_t>(m)];
    for (auto _ : state) {
        analyse_extinctions("P b c a", hkl, 3, overlap, values, g);
        benchmark::DoNotOptimize(extinction_conditions_module().absence_flags.data());
    }
}
BENCHMARK(BM_AbsencesOfOneSymbol)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
