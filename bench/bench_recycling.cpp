// The Fourier recycling's kernels:
// - peak-model structure factors (sftryy, one evaluation) of 300 atoms on
//   3,000 reflections in P4(1)2(1)2 (8 operators) beside gemmi's
//   StructureFactorCalculatorX on the same small structure, in ns per
//   reflection x atom x operator term, with the largest deviation of |F|;
// - one density-modification cycle on a 96^3 grid in P2(1)/c.
#include <benchmark/benchmark.h>

#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <random>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "bench_map_job.h"
#include "reciprocal/edm_cycle.h"
#include "reciprocal/edm_state.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/peak_model_sf.h"
#include "reciprocal/recycling_state.h"
#include "store/reflection_symmetry.h"
#include "store/riflessi.h"

using namespace zarn;

namespace {

void set_up_engine() {
    static bool done = false;
    if (done) return;
    done = true;
    bench::set_up_map_job();
    ERROR_TYPE error;
    read_atom_properties((std::filesystem::path(ZARN_SUPPORT_DIR) / "AtomProperties.xen").string(), error);
    set_show_message_handler([](std::string_view, std::string_view, int) { return 1; });
}

void install(const cell6& cell, const char* symbol, const std::string& formula) {
    set_up_engine();
    current_crystal_release();
    current_crystal().current_cell = cell;
    set_current_space_group(make_space_group_by_symbol(symbol));
    int status = 0;
    cell_content_from_formula(formula, status, &current_crystal().job_species);
    select_radiation_coefficients(current_crystal().job_species, 0);
}

struct sf_case {
    gemmi::SmallStructure small;
    std::vector<gemmi::Miller> hkl;
};

/// 300 C atoms at random in P4(1)2(1)2 and its 3,000 lowest-angle unique
/// reflections; the same model in the working peaks and reflection arrays.
sf_case& structure_factor_case() {
    static sf_case c = [] {
        sf_case s;
        const cell6 cell{30.0f, 30.0f, 40.0f, 90, 90, 90};
        install(cell, "P 41 21 2", "C2400");
        s.small.cell.set(30, 30, 40, 90, 90, 90);
        s.small.spacegroup_hm = "P 41 21 2";
        s.small.setup_cell_images();
        const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name("P 41 21 2");
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        atomi_state& at = atomi_module();
        at.work_atom_capacity = 2500;
        alloc_atomi_arrays(1);
        at.work_atom_count = 300;
        const float b = 3.0f;
        for (int p = 0; p < 300; ++p) {
            gemmi::SmallStructure::Site site;
            site.label = "C" + std::to_string(p + 1);
            site.type_symbol = "C";
            site.element = gemmi::El::C;
            site.fract = gemmi::Fractional(u(gen), u(gen), u(gen));
            site.occ = 1.0;
            site.u_iso = b / (8.0 * M_PI * M_PI);
            s.small.sites.push_back(site);
            at.work_coords[static_cast<std::size_t>(p)] = {static_cast<float>(site.fract.x), static_cast<float>(site.fract.y),
                                                          static_cast<float>(site.fract.z), 100.0f, 1.0f};
            at.work_element_code[static_cast<std::size_t>(p)] = 101;
            at.work_site[static_cast<std::size_t>(p)] = 1.0f;
            at.work_b[static_cast<std::size_t>(p)] = b;
        }
        const gemmi::GroupOps ops = sg->operations();
        const gemmi::ReciprocalAsu asu(sg);
        std::vector<std::pair<double, gemmi::Miller>> list;
        for (int h = -20; h <= 20; ++h)
            for (int k = -20; k <= 20; ++k)
                for (int l = -25; l <= 25; ++l) {
                    const gemmi::Miller m{{h, k, l}};
                    if ((h == 0 && k == 0 && l == 0) || !asu.is_in(m) || ops.is_systematically_absent(m)) continue;
                    list.emplace_back(s.small.cell.calculate_1_d2(m), m);
                }
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b2) { return a.first < b2.first; });
        list.resize(3000);
        riflessi_state& rf = riflessi_module();
        rf.refl_count = 3000;
        alloc_riflessi_arrays(1);
        for (int i = 1; i <= 3000; ++i) {
            const gemmi::Miller& m = list[static_cast<std::size_t>(i - 1)].second;
            s.hkl.push_back(m);
            rf.refl_hkl_codes(i, 1) = m[0];
            rf.refl_hkl_codes(i, 2) = m[1];
            rf.refl_hkl_codes(i, 3) = m[2];
            rf.refl_hkl_codes(i, 4) = 1;
            float eps = 1;
            std::int32_t mult = 1;
            reflection_epsilon({m[0], m[1], m[2]}, eps, mult);
            rf.refl_multiplicity(i) = mult;
            rf.refl_intensities(i, 5) = static_cast<float>(list[static_cast<std::size_t>(i - 1)].first / 4.0);
            rf.refl_intensities(i, 4) = 100.0f;
            rf.refl_intensities(i, 1) = 100.0f * static_cast<float>(mult);
        }
        return s;
    }();
    return c;
}

void BM_PeakModelStructureFactors(benchmark::State& state) {
    sf_case& c = structure_factor_case();
    recycling_module().recycling_quiet = 1;
    float ratio = 0.0f;
    for (auto _ : state) {
        int mode = 0;
        sftryy(mode, 0, 1, 3000, ratio, 100);
        benchmark::DoNotOptimize(recycling_module().fc_amp.data());
    }
    // Largest deviation of |Fc| from gemmi's.
    gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(c.small.cell);
    double worst = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < c.hkl.size(); ++i) {
        const double g = std::abs(calc.calculate_sf_from_small_structure(c.small, c.hkl[i]));
        worst = std::max(worst, std::abs(g - recycling_module().fc_amp[i]));
        largest = std::max(largest, g);
    }
    const double terms = 3000.0 * 300.0 * 8.0;
    state.counters["ns_per_term"] = benchmark::Counter(terms * static_cast<double>(state.iterations()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["max_dev_rel_largest_F"] = worst / largest;
}
BENCHMARK(BM_PeakModelStructureFactors)->Unit(benchmark::kMillisecond);

void BM_GemmiStructureFactors(benchmark::State& state) {
    sf_case& c = structure_factor_case();
    gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(c.small.cell);
    for (auto _ : state) {
        double sum = 0.0;
        for (const auto& m : c.hkl) sum += std::abs(calc.calculate_sf_from_small_structure(c.small, m));
        benchmark::DoNotOptimize(sum);
    }
    const double terms = 3000.0 * 300.0 * 8.0;
    state.counters["ns_per_term"] = benchmark::Counter(terms * static_cast<double>(state.iterations()) * 1e-9,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GemmiStructureFactors)->Unit(benchmark::kMillisecond);

/// One density-modification cycle on 96^3 in P2(1)/c: 5,000 reflections of a
/// 40-atom point model, half of them phased.
void BM_EdmCycle96(benchmark::State& state) {
    install({20.0f, 20.0f, 20.0f, 90, 95, 90}, "P 1 21/c 1", "C160");
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name("P 1 21/c 1");
    const gemmi::UnitCell cell(20, 20, 20, 90, 95, 90);
    const gemmi::GroupOps ops = sg->operations();
    const gemmi::ReciprocalAsu asu(sg);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::array<double, 3>> atoms(40);
    for (auto& a : atoms) a = {u(gen), u(gen), u(gen)};
    std::vector<std::pair<double, gemmi::Miller>> list;
    for (int h = -24; h <= 24; ++h)
        for (int k = -24; k <= 24; ++k)
            for (int l = -24; l <= 24; ++l) {
                const gemmi::Miller m{{h, k, l}};
                if ((h == 0 && k == 0 && l == 0) || !asu.is_in(m) || ops.is_systematically_absent(m)) continue;
                list.emplace_back(cell.calculate_1_d2(m), m);
            }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list.resize(5000);
    const int n = 5000;
    edm_state& e = edm_module();
    recycling_state& rs = recycling_module();
    size_recycling_arrays(n, 1);
    e.nrefl_total = n;
    e.hkl.clear();
    e.phasing_e_amp.assign(n, 0.0f);
    e.phase_restriction.assign(n, 1);
    e.e_status.assign(n, 1.0f);
    e.stol_squared.assign(n, 0.0f);
    e.reference_phase_deg.assign(n, 0);
    std::vector<float> amp(n);
    double sum2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const gemmi::Miller& m = list[static_cast<std::size_t>(i)].second;
        e.hkl.insert(e.hkl.end(), {m[0], m[1], m[2]});
        std::complex<double> f = 0;
        for (const auto& a : atoms)
            for (const gemmi::Op& op : ops) {
                const auto x = op.apply_to_xyz(a);
                f += std::polar(1.0, 2.0 * M_PI * (m[0] * x[0] + m[1] * x[1] + m[2] * x[2]));
            }
        amp[static_cast<std::size_t>(i)] = static_cast<float>(std::abs(f));
        sum2 += std::norm(f);
        int p = static_cast<int>(std::lround(std::arg(f) * 180.0 / M_PI)) % 360;
        rs.model_phase_deg[static_cast<std::size_t>(i)] = p < 0 ? p + 360 : p;
        e.stol_squared[static_cast<std::size_t>(i)] = static_cast<float>(list[static_cast<std::size_t>(i)].first / 4.0);
    }
    const double k = std::sqrt(n / sum2);
    for (int i = 0; i < n; ++i) e.phasing_e_amp[static_cast<std::size_t>(i)] = static_cast<float>(k * amp[static_cast<std::size_t>(i)]);
    rs.nrefl_phased = n / 2;
    map_density_module().grid_points = {96, 96, 96};
    allocate_map(1);
    e.edm_cycles = 1000000;
    e.edm_increment = 50;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < n; ++i) rs.fom_m[static_cast<std::size_t>(i)] = i < n / 2 ? 1.0f : 0.0f;
        e.edm_cycle = 2;
        int in_play = n / 2;
        state.ResumeTiming();
        edm_cycle_step(map_density_module().density_grid.data(), n, in_play);
    }
    allocate_map(0);
}
BENCHMARK(BM_EdmCycle96)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
