// Direct methods: the invariants command (triplets, psi-zero, quartets, P10)
// and one phase command on equal-atom structures in P2(1)/c and P2(1)2(1)2(1)
// whose |E| and phases come from point atoms (E = |sum exp(2 pi i h.x)| /
// sqrt(N) over the cell), reflections down to 0.9 A. Run by hand.
// When cctbx is found (scripts/setup-bench-deps), its triplet generator and
// tangent formula run on the same strongest reflections as a peer.
#include <benchmark/benchmark.h>

#ifdef ZARN_BENCH_CCTBX
#include <cctbx/dmtbx/triplet_generator.h>
#include <cctbx/sgtbx/space_group.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "crystal/symmetry_area.h"
#include "crystal/unit_cell.h"
#include "reciprocal/dm_links.h"
#include "reciprocal/fourier_job.h"
#include "reciprocal/invariants.h"
#include "reciprocal/phase_error.h"
#include "reciprocal/phasing.h"
#include "store/cell_list.h"
#include "store/data_modules.h"
#include "store/list_store.h"
#include "store/reflections_list.h"
#include "store/riflessi.h"
#include "store/symmetry_list.h"

namespace zarn {
namespace {

std::vector<std::string> directive_lines;

int quiet_message(std::string_view, std::string_view, int) {
    return 1;
}

void set_up_engine() {
    static bool done = false;
    if (done) return;
    done = true;
    spginfom_state& s = spginfom_module();
    s.library_file_name = "/usr/share/ccp4/syminfo.lib";
    ERROR_TYPE error;
    read_syminfo(error);
    const std::filesystem::path support = ZARN_SUPPORT_DIR;
    read_atom_properties((support / "AtomProperties.xen").string(), error);
    spg_data_file_path() = (support / "zarn.spg").string();
    set_show_message_handler(quiet_message);
}

void install_hooks() {
    dm_link_hooks_type& h = dm_link_hooks();
    h.command_lines = [] { return directive_lines; };
    h.print_routine_banner = [](std::string_view) {};
    h.clear_info_rows = [] {};
    h.set_info_row_count = [](int, int) {};
    h.put_info_row = [](std::string_view, int, int) {};
    h.show_progress = [](int) {};
    h.set_progress = [](int, int) {};
    h.hide_progress = [] {};
    h.put_trial_info_rows = [](int, int, float, float) {};
    h.known_structure = [] { return 1; };
    h.radiation_type = [] { return 0; };
    h.synchrotron = [] { return false; };
    h.queue_phase_command = [](const std::string&) { return true; };
    h.keep_rerun_directives = [] { return true; };
    fourier_job_hooks().anomalous_data = [] { return false; };
}

struct job_case {
    const char* symbol;
    cell6 cell;
    int atoms;  // in the asymmetric unit
    int strong, weak;
};

/// The phase-restriction code of h: 13 in a centrosymmetric group; else
/// 1 + (12 h.t mod 12) for the first operator with h R = -h (13 for a
/// multiple of 12), 1 when there is none.
int restriction_code(const symmetry_area_type& area, int h, int k, int l) {
    if (area.centrosymmetric != 0) return 13;
    for (int op = 0; op < std::max(area.op_count, 1); ++op) {
        const auto& R = area.sg_rotations[static_cast<std::size_t>(op)];
        if (h * R[0][0] + k * R[1][0] + l * R[2][0] != -h || h * R[0][1] + k * R[1][1] + l * R[2][1] != -k ||
            h * R[0][2] + k * R[1][2] + l * R[2][2] != -l)
            continue;
        const auto& t = area.sg_translations[static_cast<std::size_t>(op)];
        const int z = static_cast<int>(std::lround(12.0 * (h * t[0] + k * t[1] + l * t[2])));
        const int m = ((z % 12) + 12) % 12;
        return m == 0 ? 13 : 1 + m;
    }
    return 1;
}

/// A fresh store holding the cell, the group and the reflections list of a
/// random equal-atom structure (fixed seed).
void make_job(const job_case& c, const std::filesystem::path& dir) {
    set_up_engine();
    list_store_release();
    data_modules().workspace_words = STORE_WORKSPACE_WORDS;
    std::int32_t mode = 2;
    allocate_workspace(mode);
    mode = 1;
    allocate_workspace(mode);
    int status = 0;
    std::filesystem::create_directories(dir);
    open_fresh_list_store(dir / "job.bin", status);
    direct_methods_release();
    phase_error_release();
    install_hooks();
    symmetry_area_release();
    set_symmetry_symbol(c.symbol);
    interpret_space_group_symbol(0, {0, 0, 0}, status);
    current_crystal_release();
    current_crystal().current_cell = c.cell;
    const SPACEG_TYPE group = make_space_group_by_symbol(c.symbol);
    set_current_space_group(group);
    const symmetry_area_type& area = symmetry_area();
    const int ops = std::max(area.op_count, 1) * (area.centrosymmetric ? 2 : 1);
    cell_content_from_formula("C" + std::to_string(c.atoms * ops), status, &current_crystal().job_species);
    select_radiation_coefficients(current_crystal().job_species, 0);
    const std::array<float, 13> words{c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5], 0, 0, 0, 0, 0, 0, 0};
    (void)store_cell_list(words);
    (void)store_symmetry_list();
    // Atoms of the cell.
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::array<double, 3>> cell_atoms;
    for (int a = 0; a < c.atoms; ++a) {
        const std::array<double, 3> x{u(rng), u(rng), u(rng)};
        for (int op = 0; op < std::max(area.op_count, 1); ++op) {
            const auto& R = area.sg_rotations[static_cast<std::size_t>(op)];
            const auto& t = area.sg_translations[static_cast<std::size_t>(op)];
            std::array<double, 3> y{};
            for (int i = 0; i < 3; ++i)
                y[static_cast<std::size_t>(i)] = R[i][0] * x[0] + R[i][1] * x[1] + R[i][2] * x[2] + t[static_cast<std::size_t>(i)];
            cell_atoms.push_back(y);
            if (area.centrosymmetric) cell_atoms.push_back({-y[0], -y[1], -y[2]});
        }
    }
    // Unique reflections to 0.9 A, strongest first.
    reflection_list list;
    std::int32_t n = 0;
    std::array<std::int32_t, 3> index_max{};
    const std::array<float, 1> lambda{-1.5406f};
    generate_reflections_to_d(0.9f, c.cell, group, lambda, list, n, index_max);
    struct row {
        int h, k, l, m;
        double e, phase;
    };
    std::vector<row> rows;
    for (std::int32_t i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = list[static_cast<std::size_t>(i)];
        std::complex<double> f{};
        for (const auto& x : cell_atoms)
            f += std::polar(1.0, 2.0 * M_PI * (r.h * x[0] + r.k * x[1] + r.l * x[2]));
        const double e = std::abs(f) / std::sqrt(static_cast<double>(cell_atoms.size()));
        double ph = std::arg(f) * 180.0 / M_PI;
        if (ph < 0) ph += 360.0;
        rows.push_back({r.h, r.k, r.l, r.multiplicity, e, ph});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const row& a, const row& b) { return a.e > b.e; });
    riflessi_state& rf = riflessi_module();
    alloc_riflessi_arrays(2);
    rf.refl_count = static_cast<int>(rows.size());
    alloc_riflessi_arrays(1);
    for (int i = 1; i <= rf.refl_count; ++i) {
        const row& o = rows[static_cast<std::size_t>(i - 1)];
        rf.refl_hkl_codes(i, 1) = o.h;
        rf.refl_hkl_codes(i, 2) = o.k;
        rf.refl_hkl_codes(i, 3) = o.l;
        rf.refl_hkl_codes(i, 4) = 1;
        const int code = restriction_code(area, o.h, o.k, o.l);
        rf.refl_hkl_codes(i, 5) = 32 * (static_cast<int>(std::lround(o.phase)) % 360) + code;
        rf.refl_e(i) = static_cast<float>(o.e);
        rf.refl_f(i) = static_cast<float>(o.e);
        rf.refl_multiplicity(i) = o.m;
        rf.refl_two_theta(i) = 10.0f;
        rf.refl_phasing_order(i) = static_cast<float>(i);
    }
    set_refl_param(3, c.strong);
    set_refl_param(4, c.weak);
    set_refl_param(5, index_max[0]);
    set_refl_param(6, index_max[1]);
    set_refl_param(7, index_max[2]);
    set_refl_param(RP_KNOWN_PHASES, 1);
    set_refl_param(RP_TAG, 67543);
    (void)create_reflection_list();
}

void close_job(const std::filesystem::path& dir) {
    close_list_store(true);
    list_store_release();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

const job_case cases[] = {
    {"P 1 21/c 1", {10.2f, 11.7f, 12.1f, 90.0f, 104.0f, 90.0f}, 24, 500, 100},
    {"P 21 21 21", {9.7f, 11.3f, 12.9f, 90.0f, 90.0f, 90.0f}, 24, 500, 100},
};

std::filesystem::path bench_dir() {
    return std::filesystem::temp_directory_path() / "zarn_bench_dm";
}

/// The invariants command with 500 strong reflections; with the second
/// argument 1 the triplets alone (Cochran strengths, no psi-zero, no quartets).
void BM_Invariants(benchmark::State& state) {
    const job_case& c = cases[state.range(0)];
    make_job(c, bench_dir());
    for (auto _ : state) {
        directive_lines = state.range(1) == 1 ? std::vector<std::string>{"coch", "npsi", "nqua"} : std::vector<std::string>{};
        int status = 0;
        compute_invariants(status);
        if (status != 0) state.SkipWithError("invariants failed");
    }
    state.SetLabel(c.symbol);
    close_job(bench_dir());
}
BENCHMARK(BM_Invariants)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})->Unit(benchmark::kMillisecond);

/// One phase command on those invariants: magic integers (trials 0) or
/// `trials` random starts;
/// reports ms per trial and the best-ranked set's phase error.
void BM_Phase(benchmark::State& state) {
    const job_case& c = cases[state.range(0)];
    const int trials = static_cast<int>(state.range(1));
    make_job(c, bench_dir());
    directive_lines = {};
    int status = 0;
    compute_invariants(status);
    float lowest = 0.0f;
    double seconds = 0.0;
    int made = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        directive_lines = trials > 0 ? std::vector<std::string>{"rand", "maxt " + std::to_string(trials), "minf 9.0 20"}
                                     : std::vector<std::string>{};
        phase_error_release();
        assign_phases(status);
        if (status != 0) state.SkipWithError("phase failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        made += phasing_module().total_trials;
        lowest = phase_error_module().lowest_phase_error;
    }
    state.counters["trials"] = made / std::max<double>(1.0, static_cast<double>(state.iterations()));
    state.counters["ms_per_trial"] = made > 0 ? 1e3 * seconds / made : 0.0;
    state.counters["lowest_error_deg"] = lowest;
    state.SetLabel(c.symbol);
    close_job(bench_dir());
}
BENCHMARK(BM_Phase)->Args({0, 0})->Args({1, 0})->Args({0, 300})->Args({1, 300})->Unit(benchmark::kMillisecond);


#ifdef ZARN_BENCH_CCTBX
/// The `count` strongest reflections of the job (the list is sorted by E):
/// indices, E and the true phases in radians.
struct peer_reflections {
    std::vector<cctbx::miller::index<>> h;
    std::vector<double> e, phase;
};
peer_reflections strongest_reflections(int count) {
    const riflessi_state& rf = riflessi_module();
    peer_reflections out;
    for (int i = 1; i <= std::min(count, rf.refl_count); ++i) {
        out.h.emplace_back(rf.refl_hkl_codes(i, 1), rf.refl_hkl_codes(i, 2), rf.refl_hkl_codes(i, 3));
        out.e.push_back(rf.refl_e(i));
        out.phase.push_back((rf.refl_hkl_codes(i, 5) / 32) * M_PI / 180.0);
    }
    return out;
}

/// cctbx's triplet generator on the 500 strongest reflections (beside
/// BM_Invariants, which also finds the psi-zero triplets, quartets and P10).
void BM_CctbxTriplets(benchmark::State& state) {
    const job_case& c = cases[state.range(0)];
    make_job(c, bench_dir());
    const peer_reflections p = strongest_reflections(c.strong);
    close_job(bench_dir());
    const cctbx::sgtbx::space_group sg{cctbx::sgtbx::space_group_symbols(c.symbol)};
    std::size_t relations = 0;
    for (auto _ : state) {
        cctbx::dmtbx::triplet_generator<double> tg(
            sg, scitbx::af::const_ref<cctbx::miller::index<>>(p.h.data(), p.h.size()),
            scitbx::af::const_ref<double>(p.e.data(), p.e.size()), 0, true, false);
        relations = 0;
        for (const std::size_t n : tg.n_relations()) relations += n;
        benchmark::DoNotOptimize(relations);
    }
    state.counters["relations"] = static_cast<double>(relations);
    state.SetLabel(std::string("cctbx ") + c.symbol);
}
BENCHMARK(BM_CctbxTriplets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

/// cctbx's tangent formula: one trial is 20 cycles from random phases on the
/// 500 strongest reflections (no figures of merit), ms per trial.
void BM_CctbxTangent(benchmark::State& state) {
    const job_case& c = cases[state.range(0)];
    make_job(c, bench_dir());
    const peer_reflections p = strongest_reflections(c.strong);
    close_job(bench_dir());
    const cctbx::sgtbx::space_group sg{cctbx::sgtbx::space_group_symbols(c.symbol)};
    const cctbx::dmtbx::triplet_generator<double> tg(
        sg, scitbx::af::const_ref<cctbx::miller::index<>>(p.h.data(), p.h.size()),
        scitbx::af::const_ref<double>(p.e.data(), p.e.size()), 0, true, false);
    std::mt19937 rng(67543);
    std::uniform_real_distribution<double> u(0.0, 2.0 * M_PI);
    double error = 0.0;
    for (auto _ : state) {
        scitbx::af::shared<double> phases(p.h.size());
        for (double& x : phases) x = u(rng);
        for (int cycle = 0; cycle < 20; ++cycle)
            phases = tg.apply_tangent_formula(scitbx::af::const_ref<double>(p.e.data(), p.e.size()), phases.const_ref(),
                                              scitbx::af::const_ref<bool>(nullptr, 0), false, true);
        error = 0.0;
        for (std::size_t i = 0; i < phases.size(); ++i)
            error += std::fabs(std::remainder(phases[i] - p.phase[i], 2.0 * M_PI));
        benchmark::DoNotOptimize(error);
    }
    state.counters["mean_raw_error_deg"] = error / static_cast<double>(p.h.size()) * 180.0 / M_PI;
    state.SetLabel(std::string("cctbx ") + c.symbol);
}
BENCHMARK(BM_CctbxTangent)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
