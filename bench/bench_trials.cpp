// Trial selection: the pairwise comparison of 50 trial models of 30 to 60
// atoms (every pair superimposed over the permitted origins) in P2_1/c.
#include <benchmark/benchmark.h>

#include <random>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/trials.h"
#include "reciprocal/trial_store.h"

namespace zarn {
namespace {

void setup_models(int n) {
    current_crystal_state& cc = current_crystal();
    set_current_space_group(make_space_group_by_symbol("P 1 21/c 1"));
    cc.current_cell = {10.0f, 12.0f, 14.0f, 90.0f, 100.0f, 90.0f};
    cc.job_species.release();
    add_element_to_content(cc.job_species, 6, 1.5406f, 0);
    atomi_state& w = atomi_module();
    w.work_atom_capacity = 600;
    alloc_atomi_arrays(1);
    trial_store_state& s = trial_store_module();
    model_array_resize(s.trial_models, n);
    model_array_resize(s.fourier_trial_models, n);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<std::array<float, 3>> base(60);
    for (auto& p : base) p = {u(rng), u(rng), u(rng)};
    for (int i = 1; i <= n; ++i) {
        trial_word(s.trial_models(i), TRIAL_NUMBER) = static_cast<float>(i);
        const int atoms = 30 + (i * 7) % 31;
        MODEL_TYPE& m = s.fourier_trial_models(i);
        m.atoms.allocate(atoms);
        for (int j = 1; j <= atoms; ++j) {
            // Half the models share the base structure (with noise), half are random.
            const auto& b = base[static_cast<std::size_t>(j - 1)];
            ATOM_TYPE& a = m.atoms(j);
            const bool same = i % 2 == 0;
            a.x = same ? b[0] + 0.01f * u(rng) : u(rng);
            a.y = same ? b[1] : u(rng);
            a.z = same ? b[2] : u(rng);
            a.element_code = 101;
            a.occupancy = 1.0f;
        }
        m.values[0] = static_cast<float>(atoms);
    }
}

void BM_PairwiseComparisonOf50Models(benchmark::State& state) {
    setup_models(50);
    trials_state& t = trials_module();
    for (auto _ : state) {
        t.marks.assign(TRIAL_TABLE_CAPACITY + 1, 0);
        t.trial_atom_count.assign(TRIAL_TABLE_CAPACITY + 1, 0);
        t.match_fraction.assign((TRIAL_TABLE_CAPACITY + 1) * (TRIAL_TABLE_CAPACITY + 1), 0.0f);
        t.scratch_reference_name = "/tmp/bench_trials_random.fra";
        compare_trial_models();
        benchmark::DoNotOptimize(t.match_fraction.data());
    }
    state.counters["pairs"] = 1225;
}
BENCHMARK(BM_PairwiseComparisonOf50Models)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
