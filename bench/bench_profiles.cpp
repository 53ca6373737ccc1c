// Profiles and peaks: the calculated pattern of a 10,000-point pattern with
// two phases of 1,500 reflections each and Cu Kα1 + Kα2, for each profile
// family; the Jacobian of 60 refined parameters, 40 of them atomic; the peak
// search of a 20,000-point pattern holding 300 peaks.
//
// Counters: peaks/s = reflections × wavelength components evaluated per
// second; values/s = profile values (points of all peak windows) per second;
// points/s = pattern points per second. scripts/bench-profiles runs the
// calculated pattern beside a numpy evaluation of as many profile values.
#include <benchmark/benchmark.h>

#include <gemmi/it92.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "base/lsq.h"
#include "crystal/crystal_phase.h"
#include "crystal/spginfom.h"
#include "pattern/datasetmod.h"
#include "pattern/peaks/peak_search.h"
#include "pattern/profile/profile_dispatch.h"
#include "pattern/profile/profile_function.h"
#include "pattern/refinement/profile_refinement.h"
#include "pattern/refinement/rietveld_model.h"

namespace {

using namespace zarn;

constexpr int POINTS = 10000;
constexpr int REFLECTIONS = 1500;

ELEMENT_TYPE species_entry(gemmi::El el, int z) {
    ELEMENT_TYPE e;
    e.atomic_number = z;
    const auto& c = gemmi::IT92<float>::get(el);
    for (int i = 0; i < 4; ++i) {
        e.xray_a[i] = e.active_a[i] = c.a(i);
        e.xray_b[i] = e.active_b[i] = c.b(i);
    }
    e.xray_c = e.active_c = c.c();
    e.radiation_type = 0;
    return e;
}

SPACEG_TYPE p21c() {
    std::vector<SYMOP_TYPE> ops(4);
    symop_from_text("x,y,z", ops[0]);
    symop_from_text("-x,y+1/2,-z+1/2", ops[1]);
    symop_from_text("-x,-y,-z", ops[2]);
    symop_from_text("x,-y+1/2,z+1/2", ops[3]);
    SPACEG_TYPE g;
    make_space_group_from_operators(g, ops, "P 1 21/c 1", "-P 2ybc", 14, "monoclinic");
    return g;
}

/// A P 21/c phase of eight atoms whose reflections between 10° and 110° are
/// thinned to 1,500, spread over the whole range.
CRYSTAL_PHASE_T make_phase(const cell6& cell, unsigned seed) {
    CRYSTAL_PHASE_T p;
    p.phase_set_symmetry_and_cell(p21c(), cell_from_parameters(cell));
    element_list species;
    species.entries = {species_entry(gemmi::El::C, 6), species_entry(gemmi::El::N, 7), species_entry(gemmi::El::O, 8)};
    species.allocated = true;
    p.phase_set_elements(species);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    atom_list atoms;
    for (int i = 0; i < 8; ++i) {
        ATOM_TYPE a;
        a.x = u(rng);
        a.y = u(rng);
        a.z = u(rng);
        a.b_iso = 2.0f + u(rng);
        a.element_code = 100 * (1 + i % 3);
        a.element_index = 6;
        atoms.values().push_back(a);
    }
    p.phase_set_atoms(atom_list(atoms.values()));
    const std::vector<float> waves = {1.5406f, 1.5444f};
    p.phase_generate_reflections(10.0f, 110.0f, waves);
    const auto& all = p.reflections.values();
    std::vector<REFLECTION_TYPE> kept;
    for (std::size_t k = 0; k < REFLECTIONS && !all.empty(); ++k) kept.push_back(all[k * all.size() / REFLECTIONS]);
    p.reflections = reflection_list(kept);
    p.phase_lp_factors(0, false, 2);
    p.phase_compute_structure_factors(0, false);
    return p;
}

/// The engine's job: one data set of 10,000 points and two phases of the given profile kind.
void install_problem(int kind) {
    static bool built = false;
    static DATASET_TYPE ds;
    static std::vector<CRYSTAL_PHASE_T> phases;
    if (!built) {
        const float wl[] = {1.5406f, 1.5444f}, ratio[] = {1.0f, 0.5f};
        set_dataset_wavelengths(ds, 2, wl, std::span<const float>(ratio));
        std::vector<float> x(POINTS), y(POINTS, 100.0f);
        for (int i = 0; i < POINTS; ++i) x[static_cast<std::size_t>(i)] = 10.0f + 0.01f * static_cast<float>(i);
        set_dataset_pattern(ds, x, y, POINTS, "bench", 1);
        dataset_apply_corrections(ds);
        ds.calculated.assign(POINTS, 0.0f);
        ds.background_curve.assign(POINTS, 100.0f);
        ds.background_settings.kind = 0;
        ds.background_settings.n_coefficients = 6;
        ds.background_coefficients.assign(6, 10.0f);
        setup_dataset_profiles(ds, 2);
        phases = {make_phase({14.2f, 11.3f, 17.9f, 90.0f, 103.5f, 90.0f}, 3),
                  make_phase({12.1f, 16.4f, 9.8f, 90.0f, 97.2f, 90.0f}, 5)};
        phases[0].scale = phases[1].scale = 1.0e-3f;
        built = true;
    }
    ds.profile_kinds = {kind, kind};
    engine_datasets().assign(1, ds);
    crystal_phase_module().phases = phase_list(phases);
}

void BM_CalculatedPattern(benchmark::State& state) {
    install_problem(static_cast<int>(state.range(0)));
    std::int32_t status = 0;
    for (auto _ : state) {
        calc_dataset_profile(rietveld_model().control, engine_datasets(), crystal_phase_module().phases, status);
        benchmark::DoNotOptimize(engine_datasets().front().calculated.data());
    }
    state.SetLabel(profile_kind_label(static_cast<std::int32_t>(state.range(0))));
    state.counters["peaks/s"] =
        benchmark::Counter(2.0 * 2.0 * REFLECTIONS * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Profile values computed per evaluation: the points of every peak window
    // (reflection × wavelength component), the figure the numpy peer matches.
    const DATASET_TYPE& ds = engine_datasets().front();
    double points = 0.0;
    for (const CRYSTAL_PHASE_T& p : crystal_phase_module().phases)
        for (const REFLECTION_TYPE& r : p.reflections)
            for (std::size_t c = 0; c < 2; ++c)
                points += window_of(ds.corrected_two_theta, r.two_theta[c], r.width[c] * r.range_widths * r.range_scale).size();
    state.counters["window_points"] = points;
    state.counters["values/s"] = benchmark::Counter(points * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CalculatedPattern)->Arg(PROFILE_PEARSON_VII)->Arg(PROFILE_PSEUDO_VOIGT)->Arg(PROFILE_TCH)->Unit(benchmark::kMillisecond);

void BM_Jacobian(benchmark::State& state) {
    install_problem(static_cast<int>(state.range(0)));
    DATASET_TYPE& ds = engine_datasets().front();
    ds.zero_shift_code = 1;
    ds.background_refine_flags.assign(6, 1);
    for (int slot = 1; slot <= 7; ++slot) ds.profile_functions[static_cast<std::size_t>(state.range(0))](1).slot(slot).refine_code = 1;
    auto& phases = crystal_phase_module().phases;
    phases(1).scale_code = 1;
    phases(2).scale_code = 1;
    for (int j : {1, 2, 3, 5}) phases(1).phase_set_cell_constraint_code(j, 1);
    for (ATOM_TYPE& a : phases(1).atoms) a.param_codes = {1, 1, 1, 1, 1};
    const int n = count_refined_parameters(rietveld_model().control);
    const int m = dataset_calc_point_count(ds);
    allocate_lsq(2, 0, 0);
    allocate_lsq(1, n, m);
    allocate_funcls(1, m);
    assign_parameter_numbers();
    refinement_point_weights(1);
    std::int32_t status = 0;
    calc_dataset_profile(rietveld_model().control, engine_datasets(), phases, status);
    for (auto _ : state) {
        RIETJACOBIAN(rietveld_model().control, status);
        benchmark::DoNotOptimize(lsq_module().lsq_jacobian.values().data());
    }
    state.SetLabel(std::to_string(n) + " parameters, " + profile_kind_label(static_cast<std::int32_t>(state.range(0))));
}
BENCHMARK(BM_Jacobian)->Arg(PROFILE_PEARSON_VII)->Arg(PROFILE_PSEUDO_VOIGT)->Arg(PROFILE_TCH)->Unit(benchmark::kMillisecond);

void BM_PeakSearch(benchmark::State& state) {
    constexpr int N = 20000;
    std::vector<float> x(N), y(N);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(6.0f, 124.0f), height(50.0f, 5000.0f);
    std::vector<std::array<float, 2>> lines(300);
    for (auto& l : lines) l = {pos(rng), height(rng)};
    for (int i = 0; i < N; ++i) {
        const float t = 5.0f + 0.006f * static_cast<float>(i);
        float v = 0.0f;
        for (const auto& l : lines) {
            const float d = (t - l[0]) / 0.08f;
            if (std::fabs(d) < 6.0f) v += l[1] * std::exp(-2.7725887f * d * d);
        }
        x[static_cast<std::size_t>(i)] = t;
        y[static_cast<std::size_t>(i)] = v;
    }
    peak_array peaks, found;
    for (auto _ : state) {
        PEAK_SEARCH_TYPE s;
        s.expected_fwhm = estimate_peak_width(x, y, 1.5406f);
        peak_search(x, y, peaks, s, 1.5406f, &found);
        benchmark::DoNotOptimize(peaks.values().data());
    }
    state.SetLabel(std::to_string(peak_list_size(peaks)) + " peaks found");
    state.counters["points/s"] = benchmark::Counter(N * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeakSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
