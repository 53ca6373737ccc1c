// The map code's copy of the current space group's symmetry and the
// operator routines that the map, Patterson, density-modification and
// model-building stages share: one operator with a centring vector and a
// sign applied to a position, the n-th equivalent position, the map's
// centring vectors, real operator matrices and section-symmetry indicator,
// the refresh of the permissible-origin table, the Shell sort of five-value
// peak records and the scalar product through a metric.
//
// The operator tables themselves belong to the space-group code
// (crystal/symmetry_area.h): the full table of up to 192 operators and the
// compact list of up to 24.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zarn {

using map_vec3 = std::array<float, 3>;

/// Map-symmetry state (single precision).
struct map_symmetry_state {
    int map_centring_count = 1;                       // 1 .. 4
    std::array<map_vec3, 4> map_centring_vectors{};   // c1 = (0, 0, 0)
    /// One real 3x3 matrix per listed operator, row by row ([3 r + c]).
    std::array<std::array<float, 9>, 24> map_operator_matrices{};
    /// -1: centric or y -> -y without y translation; +1: a centred lattice
    /// A, C, I, F or y -> y + 1/2; 0: no half-map symmetry found.
    int y_section_symmetry = 0;
};
map_symmetry_state& map_symmetry_module();
void map_symmetry_release();

/// result = s R(n) position + t(n) + centring vector m of the current lattice
/// (fixed table of four vectors per lattice type; rhombohedral components
/// 0.6666 and 0.3333). n is 1-based into the full operator table, m in 1..4.
/// No wrapping into the cell.
void apply_symop(const map_vec3& position, int n, float s, map_vec3& result, int m);

/// The n-th (n >= 1) equivalent of (x, y, z): operators 1..N with centring
/// vector 1, then with vector 2, ...; numbers N C + 1 .. 2 N C repeat them
/// with the rotated part negated. Needs set_lattice_centring_vectors first.
void nth_equivalent_position(int n, map_vec3& result, float x, float y, float z);

/// Fills the map-symmetry state from the current group's compact list
/// (N <= 24; larger groups leave the matrices as they are).
void set_lattice_centring_vectors();

/// Sets map_centring_count to a and centring vector a to slot p of the lattice table.
void set_centring_vector(int a, int p);

/// Rebuilds the permissible-origin table of the current group and copies its
/// 24 values (eight x, eight y, eight z) into the model code's copy.
void refresh_space_group_common();

/// Sorts n records of five reals (record i at [5 i .. 5 i + 4]) into
/// descending order of column k (1..5): Shell sort with the first gap
/// min(3Q/4 - 1, n), Q the smallest power of two >= n and >= 4, halved down
/// to 1; records move only when the key is strictly larger.
void shell_sort_records(std::span<float> records, int n, int k);

/// sum_j b_j (sum_i a_i G(j, i)) with G held column by column (G(j,i) at [3 i + j]).
float metric_scalar_product(const map_vec3& a, const map_vec3& b, const std::array<float, 9>& G);

/// Registers set_lattice_centring_vectors with the space-group code, so that
/// every installation of a group refreshes the map's symmetry.
void register_map_symmetry_hooks();

}  // namespace zarn
