// The map code's transforms beside their peers in the same run:
// - one-dimensional batches (10^4 sequences) against FFTW single precision;
// - the real forward and inverse pair on 32 x 36 x 48 points against FFTW;
// - density synthesis and back-transform (96^3 in P2(1)/c with 5,000
//   reflections, 128 x 128 x 64 in P1) against gemmi's
//   transform_f_phi_grid_to_map and transform_map_to_f_phi;
// - the out-of-core E-map synthesis and the section peak search.
// Each kernel reports the largest deviation from its peer as a counter.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <gemmi/fourier.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

#include "base/errormod.h"
#include "crystal/current_crystal.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "bench_map_job.h"
#include "reciprocal/emap_synthesis.h"
#include "base/fft_kernel.h"
#include "reciprocal/fourier_cell.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/fourier_options.h"
#include "reciprocal/grid_transforms.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_peaks.h"
#include "reciprocal/map_scratch.h"
#include "reciprocal/map_symmetry.h"

using namespace zarn;

namespace {

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

void set_up_engine() {
    bench::set_up_map_job();
}

void install(const cell6& cell, const char* symbol) {
    set_up_engine();
    current_crystal_release();
    current_crystal().current_cell = cell;
    set_current_space_group(make_space_group_by_symbol(symbol));
}

/// Reflections with amplitudes and whole-degree phases from a point-atom
/// model, so that symmetry-equivalent reflections agree exactly.
struct reflection_set {
    std::vector<std::int32_t> hkl, phase;
    std::vector<float> amp, weight;
    int n() const { return static_cast<int>(amp.size()); }
};

reflection_set model_reflections(const gemmi::SpaceGroup* sg, const gemmi::UnitCell& cell, int count,
                                 int hmax, int kmax, int lmax, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::array<double, 3>> atoms(40);
    for (auto& a : atoms) a = {u(gen), u(gen), u(gen)};
    const gemmi::GroupOps ops = sg->operations();
    const gemmi::ReciprocalAsu asu(sg);
    std::vector<std::pair<double, gemmi::Op::Miller>> list;
    for (int h = -hmax; h <= hmax; ++h)
        for (int k = -kmax; k <= kmax; ++k)
            for (int l = -lmax; l <= lmax; ++l) {
                const gemmi::Op::Miller m{{h, k, l}};
                if ((h == 0 && k == 0 && l == 0) || !asu.is_in(m) || ops.is_systematically_absent(m)) continue;
                list.emplace_back(cell.calculate_1_d2(m), m);
            }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (static_cast<int>(list.size()) > count) list.resize(static_cast<std::size_t>(count));
    reflection_set r;
    for (const auto& [d2, m] : list) {
        std::complex<double> f = 0;
        for (const auto& a : atoms)
            for (const gemmi::Op& op : ops) {
                const auto x = op.apply_to_xyz(a);
                f += std::polar(1.0, 2.0 * M_PI * (m[0] * x[0] + m[1] * x[1] + m[2] * x[2]));
            }
        r.hkl.insert(r.hkl.end(), {m[0], m[1], m[2]});
        r.amp.push_back(static_cast<float>(std::abs(f)));
        int p = static_cast<int>(std::lround(std::arg(f) * 180.0 / M_PI)) % 360;
        r.phase.push_back(p < 0 ? p + 360 : p);
        r.weight.push_back(1.0f);
    }
    return r;
}

/// The reflection list as gemmi's map-coefficient proxy.
struct fphi_proxy {
    const reflection_set* r;
    const gemmi::SpaceGroup* sg;
    gemmi::UnitCell cell;
    size_t size() const { return r->amp.size(); }
    size_t stride() const { return 1; }
    gemmi::Miller get_hkl(size_t i) const {
        return {{r->hkl[3 * i], r->hkl[3 * i + 1], r->hkl[3 * i + 2]}};
    }
    double get_f(size_t i) const { return r->amp[i]; }
    double get_phi(size_t i) const { return r->phase[i] * M_PI / 180.0; }
    const gemmi::SpaceGroup* spacegroup() const { return sg; }
    const gemmi::UnitCell& unit_cell() const { return cell; }
};

// ---------------------------------------------------------------------------
// One-dimensional batches against FFTW
// ---------------------------------------------------------------------------

constexpr int batch_rows = 10000;

void BM_Fft1DBatch(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t total = static_cast<std::size_t>(n) * batch_rows;
    std::vector<float> re(total), im(total), fre(total), fim(total);
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (std::size_t i = 0; i < total; ++i) re[i] = fre[i] = u(gen), im[i] = fim[i] = u(gen);
    // Rows: each sequence contiguous, one after the other.
    const transform_descriptor d{static_cast<std::int32_t>(total), 1, static_cast<std::int32_t>(total),
                                 static_cast<std::int32_t>(total), n};
    fftwf_iodim dim{n, 1, 1}, many{batch_rows, n, n};
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 1, &many, fre.data(), fim.data(), fre.data(), fim.data(),
                                                FFTW_ESTIMATE);
    // Deviation check on one transform.
    std::vector<float> r0 = re, i0 = im;
    complex_transform_1d(r0.data(), i0.data(), n, d);
    fftwf_execute(plan);
    double worst = 0.0, scale = 0.0;
    for (std::size_t i = 0; i < total; ++i) {
        worst = std::max(worst, static_cast<double>(std::hypot(r0[i] - fre[i], i0[i] - fim[i])));
        scale = std::max(scale, static_cast<double>(std::hypot(fre[i], fim[i])));
    }
    for (auto _ : state) {
        complex_transform_1d(re.data(), im.data(), n, d);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    state.counters["max_rel_dev_vs_fftw"] = worst / scale;
    fftwf_destroy_plan(plan);
}

void BM_Fft1DBatch_FFTW(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::size_t total = static_cast<std::size_t>(n) * batch_rows;
    std::vector<float> re(total), im(total);
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (std::size_t i = 0; i < total; ++i) re[i] = u(gen), im[i] = u(gen);
    fftwf_iodim dim{n, 1, 1}, many{batch_rows, n, n};
    fftwf_plan plan = fftwf_plan_guru_split_dft(1, &dim, 1, &many, re.data(), im.data(), re.data(), im.data(),
                                                FFTW_MEASURE);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(re.data());
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
}

// ---------------------------------------------------------------------------
// The real pair on 32 x 36 x 48
// ---------------------------------------------------------------------------

void BM_RealPair_32x36x48(benchmark::State& state) {
    const int nx = 32, ny = 36, nz = 48;
    std::vector<float> g(static_cast<std::size_t>(nx) * ny * (nz + 2));
    std::mt19937 gen(2);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (std::size_t i = 0; i < static_cast<std::size_t>(nx) * ny * nz; ++i) g[i] = u(gen);
    // The analysis against FFTW's real-to-complex transform halving z (the
    // coefficients l = 0 .. nz/2 - 1 that the map code keeps).
    const std::size_t P = static_cast<std::size_t>(nx) * ny;
    std::vector<float> in(g.begin(), g.begin() + static_cast<std::ptrdiff_t>(P * nz));
    std::vector<fftwf_complex> out(P * (nz / 2 + 1));
    fftwf_iodim dims[3] = {{nx, 1, 1}, {ny, nx, nx}, {nz, static_cast<int>(P), static_cast<int>(P)}};
    fftwf_plan plan = fftwf_plan_guru_dft_r2c(3, dims, 0, nullptr, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    map_to_half_complex_3d(g.data(), nx, ny, nz);
    double worst = 0.0, peak = 0.0;
    for (int l = 0; l < nz / 2; ++l)
        for (std::size_t i = 0; i < P; ++i) {
            const fftwf_complex& f = out[static_cast<std::size_t>(l) * P + i];
            worst = std::max(worst, static_cast<double>(std::hypot(g[2 * l * P + i] - f[0], g[(2 * l + 1) * P + i] - f[1])));
            peak = std::max(peak, static_cast<double>(std::hypot(f[0], f[1])));
        }
    for (auto _ : state) {
        map_to_half_complex_3d(g.data(), nx, ny, nz);
        hermitian_synthesis_3d(g.data(), nx, ny, nz);
        const float s = 1.0f / static_cast<float>(P * nz);
        for (float& v : g) v *= s;
        benchmark::ClobberMemory();
    }
    state.counters["max_rel_dev_vs_fftw"] = worst / peak;
}

void BM_RealPair_32x36x48_FFTW(benchmark::State& state) {
    const int nx = 32, ny = 36, nz = 48;
    std::vector<float> map(static_cast<std::size_t>(nx) * ny * nz);
    std::vector<fftwf_complex> half(static_cast<std::size_t>(nx) * ny * (nz / 2 + 1));
    // FFTW row-major: z is the last (fastest) dimension here.
    fftwf_plan fwd = fftwf_plan_dft_r2c_3d(nx, ny, nz, map.data(), half.data(), FFTW_MEASURE);
    fftwf_plan bwd = fftwf_plan_dft_c2r_3d(nx, ny, nz, half.data(), map.data(), FFTW_MEASURE);
    std::mt19937 gen(2);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (float& v : map) v = u(gen);
    for (auto _ : state) {
        fftwf_execute(fwd);
        fftwf_execute(bwd);
        const float s = 1.0f / static_cast<float>(map.size());
        for (float& v : map) v *= s;
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(fwd);
    fftwf_destroy_plan(bwd);
}

// ---------------------------------------------------------------------------
// Synthesis and back-transform against gemmi
// ---------------------------------------------------------------------------

struct synthesis_case {
    const char* symbol;       // library symbol for this engine
    const char* gemmi_symbol;
    cell6 cell;
    int nx, ny, nz, count, hmax, kmax, lmax;
};

const synthesis_case p21c{"P 1 21/c 1", "P 1 21/c 1", {20, 22, 24, 90, 100, 90}, 96, 96, 96, 5000, 30, 30, 30};
const synthesis_case p1{"P 1", "P 1", {30, 31, 16, 80, 85, 95}, 128, 128, 64, 20000, 50, 50, 25};

struct prepared {
    reflection_set r;
    const gemmi::SpaceGroup* sg;
    gemmi::UnitCell cell;
};

prepared prepare_case(const synthesis_case& c) {
    install(c.cell, c.symbol);
    prepared p;
    p.sg = gemmi::find_spacegroup_by_name(c.gemmi_symbol);
    p.cell = gemmi::UnitCell(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);
    p.r = model_reflections(p.sg, p.cell, c.count, c.hmax, c.kmax, c.lmax, 3);
    map_density_module().grid_points = {c.nx, c.ny, c.nz};
    allocate_map(1);
    return p;
}

gemmi::Grid<float> gemmi_map(const prepared& p, const synthesis_case& c) {
    const fphi_proxy proxy{&p.r, p.sg, p.cell};
    return gemmi::transform_f_phi_grid_to_map(gemmi::get_f_phi_on_grid<float>(proxy, {{c.nx, c.ny, c.nz}}, true));
}

void synthesis_bench(benchmark::State& state, const synthesis_case& c) {
    prepared p = prepare_case(c);
    auto& grid = map_density_module().density_grid;
    compute_density_grid(p.r.hkl.data(), p.r.amp.data(), p.r.phase.data(), p.r.weight.data(), p.r.n(), false,
                         grid.data());
    const gemmi::Grid<float> g = gemmi_map(p, c);
    const float V = static_cast<float>(p.cell.volume);
    double worst = 0.0, peak = 0.0;
    for (int z = 0; z < c.nz; ++z)
        for (int y = 0; y < c.ny; ++y)
            for (int x = 0; x < c.nx; ++x) {
                const double a = grid[static_cast<std::size_t>(x) + static_cast<std::size_t>(c.nx) * (y + static_cast<std::size_t>(c.ny) * z)] / V;
                const double b = g.get_value_q(x, y, z);
                worst = std::max(worst, std::abs(a - b));
                peak = std::max(peak, std::abs(b));
            }
    for (auto _ : state) {
        compute_density_grid(p.r.hkl.data(), p.r.amp.data(), p.r.phase.data(), p.r.weight.data(), p.r.n(), false,
                             grid.data());
        benchmark::ClobberMemory();
    }
    state.counters["max_rel_dev_vs_gemmi"] = worst / peak;
    state.counters["reflections"] = p.r.n();
    allocate_map(0);
}

void synthesis_bench_gemmi(benchmark::State& state, const synthesis_case& c) {
    prepared p = prepare_case(c);
    for (auto _ : state) {
        gemmi::Grid<float> g = gemmi_map(p, c);
        benchmark::DoNotOptimize(g.data.data());
    }
    allocate_map(0);
}

void back_transform_bench(benchmark::State& state, const synthesis_case& c) {
    prepared p = prepare_case(c);
    auto& grid = map_density_module().density_grid;
    compute_density_grid(p.r.hkl.data(), p.r.amp.data(), p.r.phase.data(), p.r.weight.data(), p.r.n(), false,
                         grid.data());
    const std::vector<float> map(grid);
    std::vector<std::int32_t> phases(static_cast<std::size_t>(p.r.n())), codes(phases.size(), 1);
    std::vector<float> amps(phases.size());
    // Deviation of the returned amplitudes from gemmi's analysis of the same map.
    gemmi::Grid<float> g;
    g.spacegroup = p.sg;
    g.unit_cell = p.cell;
    g.set_size(c.nx, c.ny, c.nz);
    for (int z = 0; z < c.nz; ++z)
        for (int y = 0; y < c.ny; ++y)
            for (int x = 0; x < c.nx; ++x)
                g.set_value(x, y, z, map[static_cast<std::size_t>(x) + static_cast<std::size_t>(c.nx) * (y + static_cast<std::size_t>(c.ny) * z)]);
    const gemmi::FPhiGrid<float> f = gemmi::transform_map_to_f_phi(g, true, false);
    map_to_structure_factors(p.r.hkl.data(), codes.data(), phases.data(), amps.data(), p.r.n(), c.nx, c.ny, c.nz,
                             grid.data());
    const double npts = static_cast<double>(c.nx) * c.ny * c.nz;
    double worst = 0.0, peak = 0.0;
    for (int i = 0; i < p.r.n(); ++i) {
        const gemmi::Miller m{{p.r.hkl[3 * i], p.r.hkl[3 * i + 1], p.r.hkl[3 * i + 2]}};
        const double ref = std::abs(f.get_value_by_hkl(m)) / npts;
        worst = std::max(worst, std::abs(amps[static_cast<std::size_t>(i)] - ref));
        peak = std::max(peak, ref);
    }
    for (auto _ : state) {
        std::copy(map.begin(), map.end(), grid.begin());
        map_to_structure_factors(p.r.hkl.data(), codes.data(), phases.data(), amps.data(), p.r.n(), c.nx, c.ny, c.nz,
                                 grid.data());
        benchmark::ClobberMemory();
    }
    state.counters["max_rel_dev_vs_gemmi"] = worst / peak;
    allocate_map(0);
}

void back_transform_bench_gemmi(benchmark::State& state, const synthesis_case& c) {
    prepared p = prepare_case(c);
    auto& grid = map_density_module().density_grid;
    compute_density_grid(p.r.hkl.data(), p.r.amp.data(), p.r.phase.data(), p.r.weight.data(), p.r.n(), false,
                         grid.data());
    gemmi::Grid<float> g;
    g.spacegroup = p.sg;
    g.unit_cell = p.cell;
    g.set_size(c.nx, c.ny, c.nz);
    for (int z = 0; z < c.nz; ++z)
        for (int y = 0; y < c.ny; ++y)
            for (int x = 0; x < c.nx; ++x)
                g.set_value(x, y, z, grid[static_cast<std::size_t>(x) + static_cast<std::size_t>(c.nx) * (y + static_cast<std::size_t>(c.ny) * z)]);
    std::vector<float> amps(static_cast<std::size_t>(p.r.n()));
    for (auto _ : state) {
        const gemmi::FPhiGrid<float> f = gemmi::transform_map_to_f_phi(g, true, false);
        for (int i = 0; i < p.r.n(); ++i)
            amps[static_cast<std::size_t>(i)] = std::abs(f.get_value_by_hkl({{p.r.hkl[3 * i], p.r.hkl[3 * i + 1], p.r.hkl[3 * i + 2]}}));
        benchmark::DoNotOptimize(amps.data());
    }
    allocate_map(0);
}

void BM_Synthesis_96cubed_P21c(benchmark::State& s) { synthesis_bench(s, p21c); }
void BM_Synthesis_96cubed_P21c_gemmi(benchmark::State& s) { synthesis_bench_gemmi(s, p21c); }
void BM_Synthesis_128x128x64_P1(benchmark::State& s) { synthesis_bench(s, p1); }
void BM_Synthesis_128x128x64_P1_gemmi(benchmark::State& s) { synthesis_bench_gemmi(s, p1); }
void BM_BackTransform_96cubed_P21c(benchmark::State& s) { back_transform_bench(s, p21c); }
void BM_BackTransform_96cubed_P21c_gemmi(benchmark::State& s) { back_transform_bench_gemmi(s, p21c); }
void BM_BackTransform_128x128x64_P1(benchmark::State& s) { back_transform_bench(s, p1); }
void BM_BackTransform_128x128x64_P1_gemmi(benchmark::State& s) { back_transform_bench_gemmi(s, p1); }

// ---------------------------------------------------------------------------
// E-map synthesis through the scratch streams, and the section peak search
// ---------------------------------------------------------------------------

void emap_setup(const prepared& p, const synthesis_case& c, std::vector<std::int32_t>& hkl, std::vector<float>& a,
                std::vector<float>& b) {
    // The E-map takes the full set of coefficients (symmetry equivalents
    // included, one of each Friedel pair), as the recycling writes them.
    const gemmi::GroupOps ops = p.sg->operations();
    std::vector<gemmi::Op::Miller> seen;
    for (int i = 0; i < p.r.n(); ++i) {
        const gemmi::Op::Miller m{{p.r.hkl[3 * i], p.r.hkl[3 * i + 1], p.r.hkl[3 * i + 2]}};
        for (const gemmi::Op& op : ops.sym_ops) {
            gemmi::Op::Miller e = op.apply_to_hkl(m);
            const double shift = op.phase_shift(m);
            if (std::find(seen.end() - std::min<std::size_t>(seen.size(), 8), seen.end(), e) != seen.end()) continue;
            seen.push_back(e);
            const double ph = p.r.phase[static_cast<std::size_t>(i)] * M_PI / 180.0 + shift;
            hkl.insert(hkl.end(), {e[0], e[1], e[2]});
            a.push_back(p.r.amp[static_cast<std::size_t>(i)] * static_cast<float>(std::cos(ph)));
            b.push_back(p.r.amp[static_cast<std::size_t>(i)] * static_cast<float>(std::sin(ph)));
        }
    }
    fourier_cell_state& f = fourier_cell_module();
    f.hmax = c.hmax;
    f.kmax = c.kmax;
    f.lmax = c.lmax;
    emap_module().map_scale = 1.0f;
    map_scratch_release();
    int status = 0;
    open_map_scratch_files(status);
}

void BM_EmapSynthesis_96cubed(benchmark::State& state) {
    const synthesis_case c{"P 1 21/c 1", "P 1 21/c 1", {20, 22, 24, 90, 100, 90}, 96, 96, 96, 5000, 20, 20, 20};
    prepared p = prepare_case(c);
    std::vector<std::int32_t> hkl;
    std::vector<float> a, b;
    emap_setup(p, c, hkl, a, b);
    const int space = static_cast<int>(state.range(0));
    int status = 0;
    for (auto _ : state) {
        write_emap_coefficients(hkl.data(), a.data(), b.data(), static_cast<int>(a.size()), status);
        emap_fft_synthesis(space, c.nx, c.ny, c.nz, status);
    }
    state.counters["coefficients"] = static_cast<double>(a.size());
    state.counters["status"] = status;
    allocate_map(0);
}

void BM_SectionPeakSearch_96cubed_P21c(benchmark::State& state) {
    const synthesis_case c{"P 1 21/c 1", "P 1 21/c 1", {20, 22, 24, 90, 100, 90}, 96, 96, 96, 5000, 20, 20, 20};
    prepared p = prepare_case(c);
    auto& grid = map_density_module().density_grid;
    compute_density_grid(p.r.hkl.data(), p.r.amp.data(), p.r.phase.data(), p.r.weight.data(), p.r.n(), false,
                         grid.data());
    float mx = 0.0f;
    for (std::size_t i = 0; i < static_cast<std::size_t>(c.nx) * c.ny * c.nz; ++i) mx = std::max(mx, grid[i]);
    map_scratch_release();
    int status = 0;
    open_map_scratch_files(status);
    std::vector<std::int32_t> row(static_cast<std::size_t>(c.nx));
    for (int y = 0; y < c.ny; ++y)
        for (int z = 0; z < c.nz; ++z) {
            for (int x = 0; x < c.nx; ++x)
                row[static_cast<std::size_t>(x)] = static_cast<std::int32_t>(std::lround(
                    9000.0f * grid[static_cast<std::size_t>(x) + static_cast<std::size_t>(c.nx) * (y + static_cast<std::size_t>(c.ny) * z)] / mx));
            map_scratch_module().jrel.write_values(std::span<const std::int32_t>(row));
        }
    // 40 atoms per asymmetric unit.
    resize_element_list(current_crystal().job_species, 1, false);
    current_crystal().job_species(1).atomic_number = 6;
    current_crystal().job_species(1).cell_count = 160;
    prepare_fourier_cell();
    fourier_cell_module().d_sep = 0.85f;
    setup_map_geometry();
    fourier_options_release();
    fourier_options_module().integration_radius = 0.0f;
    map_peaks_release();
    map_peaks_module().section_space = 1 << 30;
    for (auto _ : state) {
        apply_peak_count_rule(0);
        map_scratch_module().jrel.rewind();
        status = 0;
        search_map_peaks(0, map_symmetry_module().y_section_symmetry, 0, status);
    }
    state.counters["peaks"] = map_peaks_module().count;
    state.counters["status"] = status;
    allocate_map(0);
    map_scratch_release();
}

}  // namespace

BENCHMARK(BM_Fft1DBatch)->Arg(60)->Arg(64)->Arg(90)->Arg(96)->Arg(120)->Arg(128)->Arg(150)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fft1DBatch_FFTW)->Arg(60)->Arg(64)->Arg(90)->Arg(96)->Arg(120)->Arg(128)->Arg(150)->Arg(180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPair_32x36x48)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealPair_32x36x48_FFTW)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthesis_96cubed_P21c)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthesis_96cubed_P21c_gemmi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackTransform_96cubed_P21c)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackTransform_96cubed_P21c_gemmi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthesis_128x128x64_P1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Synthesis_128x128x64_P1_gemmi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackTransform_128x128x64_P1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackTransform_128x128x64_P1_gemmi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmapSynthesis_96cubed)->Arg(29999)->Arg(1 << 22)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SectionPeakSearch_96cubed_P21c)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
