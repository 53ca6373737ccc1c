// Resolution-bias minimisation: one ripple-removal pass around 40 atoms on
// a 96 x 72 x 120 grid in P2(1)/c (the correction reaches 7 A from each
// symmetry image), and the resolution-bias polynomial of a C, N, O, S
// content on a 48 x 48 x 48 grid (its P1 images and correction cycles).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <vector>

#include "base/engine_channel.h"
#include "base/errormod.h"
#include "bench_map_job.h"
#include "crystal/atom_lists.h"
#include "crystal/current_crystal.h"
#include "crystal/elements.h"
#include "crystal/reflection_type_util.h"
#include "crystal/spginfom.h"
#include "reciprocal/completion_rbm.h"
#include "reciprocal/completion_state.h"
#include "reciprocal/map_density.h"
#include "reciprocal/map_symmetry.h"

using namespace zarn;

namespace {

void rbm_bench_install(const cell6& cell, const char* symbol, const std::string& formula) {
    static bool done = false;
    if (!done) {
        done = true;
        bench::set_up_map_job();
        ERROR_TYPE error;
        read_atom_properties((std::filesystem::path(ZARN_SUPPORT_DIR) / "AtomProperties.xen").string(), error);
        set_show_message_handler([](std::string_view, std::string_view, int) { return 1; });
    }
    current_crystal_release();
    current_crystal().current_cell = cell;
    set_current_space_group(make_space_group_by_symbol(symbol));
    int status = 0;
    cell_content_from_formula(formula, status, &current_crystal().job_species);
    select_radiation_coefficients(current_crystal().job_species, 0);
    set_lattice_centring_vectors();
}

void BM_RippleRemoval40Atoms(benchmark::State& state) {
    rbm_bench_install({16.0f, 12.0f, 20.0f, 90, 101, 90}, "P 1 21/c 1", "C160");
    completion_state& c = completion_module();
    map_density_module().grid_points = {96, 72, 120};
    allocate_map(1);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    c.work_atoms.allocate(40);
    for (ATOM_TYPE& a : c.work_atoms) {
        a.x = u(rng);
        a.y = u(rng);
        a.z = u(rng);
    }
    // A positive map and a profile of shells 0.05 A wide to 7 A.
    std::vector<float> map(map_density_module().density_grid.size(), 1.0f);
    c.ripple_profile.clear();
    for (int s = 1; s <= 140; ++s) {
        c.ripple_profile.push_back(0.05f * static_cast<float>(s));
        c.ripple_profile.push_back(s > 20 ? 0.01f : 0.0f);
    }
    for (auto _ : state) {
        remove_ripples_around_atoms(map, 140);
        benchmark::DoNotOptimize(map.data());
    }
}
BENCHMARK(BM_RippleRemoval40Atoms)->Unit(benchmark::kMillisecond);

void BM_ResolutionBiasPolynomial(benchmark::State& state) {
    rbm_bench_install({10.4f, 18.8f, 6.8f, 90, 106.4f, 90}, "P 1 21/c 1", "C40 N24 O4 S4");
    completion_state& c = completion_module();
    map_density_module().grid_points = {48, 48, 48};
    allocate_map(1);
    // Reflections to sin(theta)/lambda = 0.5 stand for the data's reach.
    c.work_reflections.allocate(1);
    c.work_reflections[0].stol2 = 0.25f;
    for (auto _ : state) {
        correct_resolution_bias(0);
        benchmark::DoNotOptimize(c.resolution_bias_coefficients);
    }
}
BENCHMARK(BM_ResolutionBiasPolynomial)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
