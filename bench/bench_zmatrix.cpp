// Direct-space model moves: one search evaluation's rigid moves of three
// 30-atom fragments (each turned about its centroid and shifted), and the
// random start of a 90-atom model with its fragments and torsion axes.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "base/library_random.h"
#include "crystal/atom_lists.h"
#include "crystal/unit_cell.h"
#include "directspace/fragments/fragment_moves.h"
#include "directspace/fragments/fragment_search.h"

namespace zarn {
namespace {

/// Three zig-zag chains of 30 atoms (1.5 A bonds) in a monoclinic cell, with their bonds.
void three_chains(atom_list& atoms, bond_list& bonds, const CELL_TYPE& cell) {
    atoms.release();
    atoms.allocate(90);
    bonds.release();
    bonds.allocate(0);
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 30; ++k) {
            const vec3 cart{1.2f * static_cast<float>(k), (k % 2) ? 0.9f : 0.0f, 5.0f * static_cast<float>(f)};
            const vec3 p = matrix_times_point(cell.cell_fractionalisation_matrix(), cart);
            ATOM_TYPE& a = atoms(30 * f + k + 1);
            a.x = p[0], a.y = p[1], a.z = p[2];
            if (k > 0) {
                BOND_TYPE b;
                b.atom1 = 30 * f + k;
                b.atom2 = 30 * f + k + 1;
                bonds.values().push_back(b);
            }
        }
}

void BM_MoveThreeFragments(benchmark::State& state) {
    const CELL_TYPE cell = cell_from_parameters({40.0f, 20.0f, 18.0f, 90.0f, 105.0f, 90.0f});
    atom_list atoms;
    bond_list bonds;
    three_chains(atoms, bonds, cell);
    fragment_list fragments;
    std::int32_t n = 0;
    find_fragments(atoms, cell, bonds, n, fragments);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (auto _ : state) {
        for (const FRAGMENT_TYPE& f : fragments) {
            const std::array<float, 3> shift{0.01f * u(rng), 0.01f * u(rng), 0.01f * u(rng)};
            const std::array<float, 3> turn{u(rng), u(rng), u(rng)};
            move_fragment(atoms, f.atom_indices.values(), shift, turn, 3, 3, cell, f.centre_atom);
        }
        benchmark::DoNotOptimize(atoms(45).x);
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_MoveThreeFragments);

void BM_RandomStartNinetyAtoms(benchmark::State& state) {
    const CELL_TYPE cell = cell_from_parameters({40.0f, 20.0f, 18.0f, 90.0f, 105.0f, 90.0f});
    atom_list start;
    bond_list bonds;
    three_chains(start, bonds, cell);
    init_random_seed(11);
    for (auto _ : state) {
        atom_list atoms = start;
        randomize_model(atoms, bonds, cell);
        benchmark::DoNotOptimize(atoms(1).x);
    }
}
BENCHMARK(BM_RandomStartNinetyAtoms);

}  // namespace
}  // namespace zarn

BENCHMARK_MAIN();
