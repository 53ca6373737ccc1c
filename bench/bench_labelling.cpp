// Peak labelling (MAINCL mode 1) on random peaks in P 21/c and F m -3 m, the
// fragment assembly of 200 peaks over 10 cycles, and, as a peer in the same
// run, gemmi's NeighborSearch over the same peaks and symmetry (the contact
// search is what dominates the labelling).
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "crystal/atomi.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/spginfom.h"
#include "driver/engine_setup.h"
#include "crystal/atom_lists.h"
#include "crystal/unit_cell.h"
#include "reciprocal/compare_struct.h"
#include "reciprocal/maincl.h"

#ifdef ZARN_BENCH_GEMMI
#include <gemmi/neighbor.hpp>
#include <gemmi/small.hpp>
#endif

namespace zarn {
namespace {

int quiet_message(std::string_view, std::string_view, int) { return 1; }

struct case_t {
    const char* symbol;
    int multiplicity;
};
constexpr case_t p21c{"P 1 21/c 1", 4};
constexpr case_t fm3m{"F m -3 m", 192};

struct peaks_t {
    float a = 0;
    std::vector<std::array<float, 3>> xyz;
};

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
    set_show_message_handler(quiet_message);
    register_engine_hooks();
}

/// n random peaks in a cubic cell of about 18 A^3 per atom of the whole cell.
peaks_t install(const case_t& c, int n, unsigned seed) {
    set_up_engine();
    peaks_t p;
    p.a = std::cbrt(18.0f * static_cast<float>(n * c.multiplicity));
    current_crystal_release();
    current_crystal().current_cell = {p.a, p.a, p.a, 90, 90, 90};
    set_current_space_group(make_space_group_by_symbol(c.symbol));
    int status = 0;
    const int total = n * c.multiplicity;
    cell_content_from_formula("C" + std::to_string(total * 4 / 5) + " O" + std::to_string(total - total * 4 / 5), status,
                              &current_crystal().job_species);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int k = 0; k < n; ++k) p.xyz.push_back({u(rng), u(rng), u(rng)});
    return p;
}

void load(const peaks_t& p, int code) {
    alloc_atomi_arrays(1);
    atomi_state& w = atomi_module();
    w.work_atom_count = static_cast<int>(p.xyz.size());
    for (std::size_t k = 0; k < p.xyz.size(); ++k) {
        w.work_coords[k] = {p.xyz[k][0], p.xyz[k][1], p.xyz[k][2], 100.0f - 0.1f * static_cast<float>(k), 1.0f};
        w.work_element_code[k] = code;
    }
    maincl_release();
    maincl_module().controls.quiet_fourier2 = 1;
}

void BM_Maincl(benchmark::State& state, case_t c) {
    const peaks_t p = install(c, static_cast<int>(state.range(0)), 7);
    for (auto _ : state) {
        state.PauseTiming();
        load(p, 1);
        state.ResumeTiming();
        label_peaks_with_maincl(1, 0);
        benchmark::DoNotOptimize(maincl_module().nclass);
    }
}
BENCHMARK_CAPTURE(BM_Maincl, P21c, p21c)->Arg(60)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Maincl, Fm3m, fm3m)->Arg(60)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

/// 200 peaks: 20 zigzag chains of 10 carbons 1.5 A apart; the last three
/// atoms of each chain sit on a screw-axis copy, their bond to the rest cut.
void BM_FragmentAssembly(benchmark::State& state) {
    set_up_engine();
    peaks_t p = install(p21c, 1, 11);
    p.xyz.clear();
    p.a = 40.0f;
    current_crystal().current_cell = {p.a, p.a, p.a, 90, 90, 90};
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<std::array<int, 3>> bonds;
    for (int c = 0; c < 20; ++c) {
        const std::array<float, 3> start{u(rng), u(rng), u(rng)};
        for (int k = 0; k < 10; ++k) {
            std::array<float, 3> x{start[0] + 1.3f * static_cast<float>(k) / p.a, start[1] + (k % 2 == 0 ? 0.0f : 0.75f / p.a), start[2]};
            if (k >= 7) x = {1.0f - x[0], x[1] + 0.5f, 0.5f - x[2]};
            p.xyz.push_back(x);
            const int n = static_cast<int>(p.xyz.size());
            if (k > 0 && k != 7) bonds.push_back({n - 1, n, 1});
        }
    }
    for (auto _ : state) {
        state.PauseTiming();
        load(p, 100);
        auto& conn = atomi_module().work_bond_pairs;
        conn.assign(WORK_BOND_PAIR_SIZE, 0);
        conn[0] = static_cast<int>(bonds.size());
        for (std::size_t b = 0; b < bonds.size(); ++b)
            for (std::size_t k = 0; k < 3; ++k) conn[1 + 3 * b + k] = bonds[b][k];
        state.ResumeTiming();
        assemble_fragments_from_peaks(5, 0, 10);
        benchmark::DoNotOptimize(maincl_module().nclass);
    }
}
BENCHMARK(BM_FragmentAssembly)->Unit(benchmark::kMillisecond);

/// Comparison of two 100-atom models in P21/c: the second the first moved by
/// the origin shift (1/2, 0, 1/2) with 0.05 A of noise; structure factors of
/// both to d = 1.5 A, the phase comparison and the matching.
void BM_CompareTwoModels(benchmark::State& state) {
    const peaks_t p = install(p21c, 100, 11);
    const CELL_TYPE cell = cell_from_parameters(current_crystal().current_cell);
    const SPACEG_TYPE& group = current_crystal().current_space_group;
    const element_list& species = current_crystal().job_species;
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.05f / p.a);
    atom_list m1, m2;
    for (const auto& x : p.xyz) {
        ATOM_TYPE a;
        a.x = x[0], a.y = x[1], a.z = x[2];
        a.b_iso = 3.0f;
        atom_set_species_index(a, 1, species);
        add_atom(m1, a);
        a.x += 0.5f + noise(rng), a.y += noise(rng), a.z += 0.5f + noise(rng);
        add_atom(m2, a);
    }
    reflection_list refl;
    std::int32_t count = 0;
    std::array<std::int32_t, 3> index_max{};
    const float wl[1] = {1.5406f};
    generate_reflections_to_d(1.5f, cell.cell_parameters(), group, wl, refl, count, index_max);
    COMPARE_INFO_TYPE info;
    for (auto _ : state) {
        compare_two_models(m1, m2, refl, group, cell, species, 1.5406f, 0, false, std::nullopt, -1, &info);
        benchmark::DoNotOptimize(info.n_matches);
    }
    state.counters["matches"] = static_cast<double>(info.n_matches);
    state.counters["reflections"] = static_cast<double>(count);
}
BENCHMARK(BM_CompareTwoModels)->Unit(benchmark::kMillisecond);

#ifdef ZARN_BENCH_GEMMI
/// The peer: every neighbour within the labelling's 2.4 A contact limit of
/// every peak, over the whole cell's symmetry copies.
void BM_GemmiNeighbours(benchmark::State& state, case_t c) {
    const peaks_t p = install(c, static_cast<int>(state.range(0)), 7);
    gemmi::SmallStructure st;
    st.cell.set(p.a, p.a, p.a, 90, 90, 90);
    st.spacegroup_hm = c.symbol;
    for (std::size_t k = 0; k < p.xyz.size(); ++k) {
        gemmi::SmallStructure::Site s;
        s.label = "C" + std::to_string(k + 1);
        s.fract = {p.xyz[k][0], p.xyz[k][1], p.xyz[k][2]};
        s.element = gemmi::El::C;
        st.sites.push_back(s);
    }
    st.setup_cell_images();
    for (auto _ : state) {
        gemmi::NeighborSearch ns(st, 2.4);
        ns.populate();
        std::size_t found = 0;
        for (const auto& s : st.sites) found += ns.find_site_neighbors(s, 0.01, 2.4).size();
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK_CAPTURE(BM_GemmiNeighbours, P21c, p21c)->Arg(60)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GemmiNeighbours, Fm3m, fm3m)->Arg(60)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
