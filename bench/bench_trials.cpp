// Trials: the pairwise comparison of 50 trial models of 30 to 60 atoms
// (every pair superimposed over the permitted origins) in P2_1/c, and the
// trial runner over 30 sets. The runner's Fourier procedure is a stand-in
// that leaves a 40-atom model (the map stages it calls are built apart),
// so its figure is the runner's own cost per trial: R value from the
// structure factors on 1,000 reflections, storage, timing and the report.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "base/errormod.h"
#include "crystal/structure_factors.h"
#include "driver/support_files.h"
#include "driver/trials.h"
#include "reciprocal/fourier_options.h"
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

void stand_in(int, int& status, int& stop) {
    const int trial = fourier_trial_drive_module().set_number;
    atomi_state& w = atomi_module();
    std::mt19937 rng(static_cast<unsigned>(trial));
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    w.work_atom_count = 40;
    for (int i = 0; i < 40; ++i) {
        w.work_coords[static_cast<std::size_t>(i)] = {u(rng), u(rng), u(rng), 1.0f, 1.0f};
        w.work_b[static_cast<std::size_t>(i)] = 3.0f;
        w.work_site[static_cast<std::size_t>(i)] = 1.0f;
        w.work_element_code[static_cast<std::size_t>(i)] = 101;
        w.work_label[static_cast<std::size_t>(i)] = "C" + std::to_string(i + 1);
    }
    status = 0;
    stop = 0;
}

void BM_RunnerOver30Trials(benchmark::State& state) {
    ERROR_TYPE error;
    load_support_files(std::string(ZARN_SUPPORT_DIR) + "/", error);
    setup_models(30);
    trials_module().fourier_procedure = stand_in;
    reflection_list& r = current_crystal().current_reflections;
    reflection_list_allocate(r, 1000);
    int i = 0;
    for (int h = 0; h <= 9 && i < 1000; ++h)
        for (int k = -7; k <= 7 && i < 1000; ++k)
            for (int l = -7; l <= 7 && i < 1000; ++l) {
                if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
                REFLECTION_TYPE& x = r(++i);
                x.h = h;
                x.k = k;
                x.l = l;
                x.stol2 = (h * h / 100.0f + k * k / 144.0f + l * l / 196.0f) / 4.0f;
                x.f_obs = 10.0f;
            }
    const std::vector<int> flags(30, 1);
    for (auto _ : state) run_trials(0, flags, 20);
    state.counters["trials"] = 30;
    state.counters["s_per_trial"] = benchmark::Counter(30, benchmark::Counter::kIsIterationInvariantRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_RunnerOver30Trials)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
