// Patterson methods: a deconvolution cycle on a 15 x 10 x 20 A P21/c cell at
// 1 A (grid 90 x 60 x 120) with its FFT share beside FFTW on the same grid;
// the symmetry minimum function in P42/nmc (per 10^6 grid points); the
// repartition of 3,000 overlapping reflections with the hashed index match
// beside a plain double loop; the `patterson inv` command's cycles on about
// 3,000 reflections of the same P21/c cell.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <random>
#include <unordered_map>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "base/fortran_io.h"
#include "crystal/current_crystal.h"
#include "crystal/spginfom.h"
#include "bench_map_job.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_symmetry.h"
#include "reciprocal/patterson.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/patterson_command.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/riflessi.h"

using namespace zarn;

namespace {

void set_up(const cell6& cell, const char* symbol) {
    bench::set_up_map_job();
    current_crystal_release();
    current_crystal().current_cell = cell;
    set_current_space_group(make_space_group_by_symbol(symbol));
    patterson_release();
    patterson_module().sym = patterson_symmetry_from_group(current_crystal().current_space_group, cell);
}

/// Point-atom reflections to d_min: |E|-like moduli, whole-degree phases.
void point_atom_reflections(double d_min, int atoms, unsigned seed) {
    auto& s = patterson_module();
    const auto& cell = current_crystal().current_cell;
    const auto G = reciprocal_metric_from_parameters(cell);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<patt_vec3> xyz;
    for (int a = 0; a < atoms; ++a) {
        const patt_vec3 p{u(gen), u(gen), u(gen)};
        for (int e = 1; e <= s.sym.equivalent_count(); ++e) xyz.push_back(patterson_equivalent(s.sym, e, p));
    }
    std::vector<std::array<int, 3>> hkl;
    const int hm = static_cast<int>(cell[0] / d_min), km = static_cast<int>(cell[1] / d_min), lm = static_cast<int>(cell[2] / d_min);
    for (int h = 0; h <= hm; ++h)
        for (int k = 0; k <= km; ++k)
            for (int l = -lm; l <= lm; ++l) {
                if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
                const float q = h * h * G[0] + k * k * G[4] + l * l * G[8] + 2 * h * k * G[1] + 2 * h * l * G[2] + 2 * k * l * G[5];
                if (q > 1.0 / (d_min * d_min)) continue;
                hkl.push_back({h, k, l});
            }
    auto& r = s.refl;
    r.resize(static_cast<int>(hkl.size()));
    r.phased = r.count;
    for (std::size_t i = 0; i < hkl.size(); ++i) {
        double re = 0, im = 0;
        for (const auto& x : xyz) {
            const double ph = 2 * M_PI * (hkl[i][0] * x[0] + hkl[i][1] * x[1] + hkl[i][2] * x[2]);
            re += std::cos(ph);
            im += std::sin(ph);
        }
        for (int a = 0; a < 3; ++a) r.hkl[3 * i + static_cast<std::size_t>(a)] = hkl[i][static_cast<std::size_t>(a)];
        r.e[i] = static_cast<float>(std::sqrt(re * re + im * im) / std::sqrt(static_cast<double>(xyz.size())));
        const int p = static_cast<int>(std::lround(std::atan2(im, re) * 180.0 / M_PI));
        r.phase[i] = ((p % 360) + 360) % 360;
    }
}

void grid(int n1, int n2, int n3) {
    map_density_module().grid_points = {n1, n2, n3};
    allocate_map(2);
    allocate_map(1);
    allocate_patterson_maps(2);
    allocate_patterson_maps(1);
}

/// One cycle of the Fourier recycling without the pivot weightings.
void recycling_cycle() {
    auto& s = patterson_module();
    auto& md = map_density_module();
    auto& r = s.refl;
    const auto& g = md.grid_points;
    const long n = static_cast<long>(g[0]) * g[1] * g[2];
    for (int i = 0; i < r.count; ++i) r.coef[static_cast<std::size_t>(i)] = r.e[static_cast<std::size_t>(i)];
    synthesize_map(r.count, 0);
    for (long i = 0; i < n; ++i) {
        float& v = md.density_grid[static_cast<std::size_t>(i)];
        v = v < 0.0f ? 0.0f : std::pow(v, 1.2f);
    }
    cut_levels_from_histogram(md.density_grid.data(), n, static_cast<long>(0.025f * static_cast<float>(n)));
    truncate_map(md.density_grid.data(), n);
    map_to_structure_factors(r.hkl.data(), r.phase_code.data(), r.phase.data(), r.amplitude.data(), r.count, g[0], g[1], g[2],
                             md.density_grid.data());
    assign_rank_weights();
}

void BM_PemvoCycleP21c(benchmark::State& state) {
    set_up({15, 10, 20, 90, 100, 90}, "P 1 21/c 1");
    point_atom_reflections(1.0, 30, 3);
    grid(90, 60, 120);
    patterson_module().sym.centric = 1;
    for (auto _ : state) recycling_cycle();
    state.counters["reflections"] = patterson_module().refl.count;
}
BENCHMARK(BM_PemvoCycleP21c)->Unit(benchmark::kMillisecond)->MinTime(2.0);

/// The FFT share of a cycle: one synthesis and one analysis on the grid.
void BM_CycleTransformsZarn(benchmark::State& state) {
    grid(90, 60, 120);
    auto& md = map_density_module();
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : md.density_grid) v = u(gen);
    for (auto _ : state) {
        map_to_half_complex_3d(md.density_grid.data(), 90, 60, 120);
        // Conjugate mates of the zero plane as the synthesis expects them.
        hermitian_synthesis_3d(md.density_grid.data(), 90, 60, 120);
        benchmark::DoNotOptimize(md.density_grid.data());
    }
}
BENCHMARK(BM_CycleTransformsZarn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CycleTransformsFftw(benchmark::State& state) {
    const int n1 = 90, n2 = 60, n3 = 120;
    std::vector<float> real(static_cast<std::size_t>(n1) * n2 * n3);
    std::vector<fftwf_complex> half(static_cast<std::size_t>(n1) * n2 * (n3 / 2 + 1));
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : real) v = u(gen);
    fftwf_plan f = fftwf_plan_dft_r2c_3d(n1, n2, n3, real.data(), half.data(), FFTW_MEASURE);
    fftwf_plan b = fftwf_plan_dft_c2r_3d(n1, n2, n3, half.data(), real.data(), FFTW_MEASURE);
    for (float& v : real) v = u(gen);
    for (auto _ : state) {
        fftwf_execute(f);
        fftwf_execute(b);
        benchmark::DoNotOptimize(real.data());
    }
    fftwf_destroy_plan(f);
    fftwf_destroy_plan(b);
}
BENCHMARK(BM_CycleTransformsFftw)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_SymmetryMinimumFunctionP42nmc(benchmark::State& state) {
    set_up({12, 12, 16, 90, 90, 90}, "P 42/n m c");
    point_atom_reflections(1.0, 6, 11);
    grid(48, 48, 64);
    auto& s = patterson_module();
    s.peak_capacity = 16 * 48;
    s.trace = 0;
    int axis = 0, mixed = 0, status = 0;
    harker_section_search(axis, mixed, status);  // records, Patterson map
    const std::vector<float> patterson = s.patterson_map;
    for (auto _ : state) {
        s.patterson_map = patterson;
        int st = 0;
        symmetry_minimum_3d(st);
    }
    const double points = 48.0 * 48.0 * 64.0;
    state.counters["ms_per_1e6_points"] =
        benchmark::Counter(points / 1.0e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["records"] = s.section_count;
}
BENCHMARK(BM_SymmetryMinimumFunctionP42nmc)->Unit(benchmark::kMillisecond)->MinTime(2.0);

/// 3,000 working reflections in runs of one to four, Patterson rows in reverse order.
void overlap_fixture() {
    auto& rf = riflessi_module();
    riflessi_release();
    const int n = 3000;
    rf.refl_count = n;
    alloc_riflessi_arrays(1);
    std::mt19937 gen(9);
    std::uniform_int_distribution<int> run(1, 4);
    float tth = 5.0f;
    int left = 0;
    resize_patterson_arrays(n);
    auto& s = patterson_command_module();
    for (int i = 1; i <= n; ++i) {
        if (left == 0) {
            left = run(gen);
            tth += 0.5f;
        } else {
            tth += 0.01f;
        }
        --left;
        rf.refl_hkl_codes(i, 1) = i % 40;
        rf.refl_hkl_codes(i, 2) = (i / 40) % 40;
        rf.refl_hkl_codes(i, 3) = i / 1600;
        rf.refl_two_theta(i) = tth;
        rf.refl_width(i) = 0.1f;
        rf.refl_intensities(i, 4) = 100.0f + static_cast<float>(i % 17);
        rf.refl_multiplicity(i) = 2 + i % 3;
        const int r = n - i;
        for (int a = 0; a < 3; ++a) s.hkl[static_cast<std::size_t>(r)][static_cast<std::size_t>(a)] = rf.refl_hkl_codes(i, a + 1);
        s.estimate[static_cast<std::size_t>(r)] = 1.0f + static_cast<float>(i % 7);
    }
}

void BM_RepartitionHashed3000(benchmark::State& state) {
    set_up({15, 10, 20, 90, 100, 90}, "P 1 21/c 1");
    overlap_fixture();
    for (auto _ : state) {
        float sum = 0.0f;
        repartition_overlaps(sum);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_RepartitionHashed3000)->Unit(benchmark::kMillisecond);

/// The two index matches as plain double loops over the 3,000 reflections.
void BM_RepartitionMatchesDoubleLoop3000(benchmark::State& state) {
    overlap_fixture();
    auto& rf = riflessi_module();
    auto& s = patterson_command_module();
    const int n = rf.refl_count;
    std::vector<float> est(static_cast<std::size_t>(n)), out(static_cast<std::size_t>(n));
    for (auto _ : state) {
        for (int g = 1; g <= n; ++g)
            for (int r = 0; r < n; ++r)
                if (s.hkl[static_cast<std::size_t>(r)][0] == rf.refl_hkl_codes(g, 1) && s.hkl[static_cast<std::size_t>(r)][1] == rf.refl_hkl_codes(g, 2) &&
                    s.hkl[static_cast<std::size_t>(r)][2] == rf.refl_hkl_codes(g, 3))
                    est[static_cast<std::size_t>(g - 1)] = s.estimate[static_cast<std::size_t>(r)];
        for (int r = 0; r < n; ++r)
            for (int g = 1; g <= n; ++g)
                if (s.hkl[static_cast<std::size_t>(r)][0] == rf.refl_hkl_codes(g, 1) && s.hkl[static_cast<std::size_t>(r)][1] == rf.refl_hkl_codes(g, 2) &&
                    s.hkl[static_cast<std::size_t>(r)][2] == rf.refl_hkl_codes(g, 3)) {
                    out[static_cast<std::size_t>(r)] = est[static_cast<std::size_t>(g - 1)];
                    break;
                }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_RepartitionMatchesDoubleLoop3000)->Unit(benchmark::kMillisecond);

/// The `patterson inv npat 3` command on the reflections of the P21/c cell
/// to 1.05 Å (about 3,000) as a pattern job's working arrays: three
/// Patterson + inverse-Patterson cycles with the repartition, the listing to
/// a scratch file.
void BM_PattersonInverseCycles3000(benchmark::State& state) {
    set_up({15, 10, 20, 90, 100, 90}, "P 1 21/c 1");
    point_atom_reflections(1.05, 30, 5);
    const auto& pr = patterson_module().refl;
    const int n = pr.count;
    auto& rf = riflessi_module();
    riflessi_release();
    rf.refl_count = n;
    alloc_riflessi_arrays(1);
    const auto G = reciprocal_metric_from_parameters(current_crystal().current_cell);
    for (int r = 1; r <= n; ++r) {
        const auto i = static_cast<std::size_t>(r - 1);
        const int h = pr.hkl[3 * i], k = pr.hkl[3 * i + 1], l = pr.hkl[3 * i + 2];
        for (int a = 0; a < 3; ++a) rf.refl_hkl_codes(r, a + 1) = pr.hkl[3 * i + static_cast<std::size_t>(a)];
        const float F = 30.0f * pr.e[i];
        rf.refl_f(r) = F;
        rf.refl_e(r) = pr.e[i];
        rf.refl_multiplicity(r) = 4;
        rf.refl_intensities(r, 4) = F * F;
        const double q = h * h * G[0] + k * k * G[4] + l * l * G[8] + 2 * h * k * G[1] + 2 * h * l * G[2] + 2 * k * l * G[5];
        rf.refl_two_theta(r) = static_cast<float>(2.0 * std::asin(std::min(1.0, 0.5 * 1.5406 * std::sqrt(q))) * 180.0 / M_PI);
        rf.refl_width(r) = 0.1f;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "zarn_bench_patterson_inv";
    std::filesystem::create_directories(dir);
    map_scratch_module().stem = dir / "job";
    fourier_job_hooks().choose_map_grid = [](const std::array<float, 3>&, const std::array<int, 3>&, float, std::array<int, 3>& sizes) {
        sizes = {45, 30, 60};
    };
    auto& d = dm_link_hooks();
    d = dm_link_hooks_type{};
    d.command_lines = [] { return std::vector<std::string>{"inv", "npat 3"}; };
    // A store without a reflections list: the working arrays are the job's reflections.
    list_store_release();
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    for (std::int32_t mode : {2, 1}) allocate_workspace(mode);
    int store_status = 0;
    open_fresh_list_store(dir / "job.bin", store_status);
    patterson_hooks().hand_over_to_extraction = [](const std::vector<float>&, int&) {};
    const int unit = 77;
    fio::open_unit(unit, dir / "listing.txt", fio::open_mode::replace);
    engine_listing().listing_unit = unit;
    int status = 0;
    for (auto _ : state) {
        patterson_command(status);
        if (status != 0) {
            state.SkipWithError("the patterson command failed");
            break;
        }
    }
    state.counters["reflections"] = n;
    state.counters["cycles"] = 3;
    engine_listing().listing_unit = 6;
    fio::close_unit(unit);
    patterson_command_release();
    riflessi_release();
    close_list_store(true);
    list_store_release();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_PattersonInverseCycles3000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
