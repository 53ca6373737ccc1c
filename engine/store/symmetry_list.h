// The symmetry list (list type 2): the current space group as the symmetry
// area holds it, stored once and restored by every later step without
// interpreting the symbol again; and the map-limits list (list type 14) of
// the group's Fourier and Patterson asymmetric units, read from the
// space-group library file (zarn.spg).
//
// Symmetry list, n operators (without the inversion half of a
// centrosymmetric group and without centring), m = 2 when centrosymmetric:
//   1-5 preamble; 6 lattice code (1 P, 2 I, 3 R, 4 F, 5 A, 6 B, 7 C; 0 for
//   none); 7 m; 8 n; 9 crystal-system code; 10 origin-fixing count; 11 17;
//   12 0; 13 12n + 17; 14 operator-builder flag; 15 1; 16 the group's family
//   code; 17 library entry number; then n records of 12 reals (rotation row
//   by row, translation); a 41-word descriptor block from B = 18 + 12n (raw
//   words: 16 symbol characters, one per word; ten grid-factor words; eight
//   2-character seminvariant codes; the seminvariant moduli and sums; the
//   integer 1); n - 1 inverse-operator numbers; the (nm)² product table.
//
// Map-limits list: 20 preamble words (1-5 head, 5 being 1; 6 20; 7 6; 8 5;
// 9 20; 10 1; 11-12 0; 13 limits of the Fourier block with conditions;
// 14-15 remaining and most-points axes of the Patterson block; 16-17 those
// of the Fourier block; 18 offset of the Patterson block; 19 Patterson line
// number; 20 library entry number), then the Fourier block from word 21 and
// the Patterson block: three axis records (lower and upper limit in grid
// units, 1, grid divisions, offsets of the lower and upper condition
// groups, 0 = none) and the condition groups (count, then five words each).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace zarn {

/// Positions of the resident symmetry list and the values derived from it.
struct symmetry_pointer_block {
    int centrosymmetry = 0;        // word 7 (load_symmetry_list) or word 7 - 1
    int lattice_code = 0;          // word 6
    float multiplicity = 0.0f;     // lattice points × word 7
    int crystal_system = 0;        // word 9
    int word12 = 0;
    int first_operator = 0;        // workspace position of operator record 1
    int table_end = 0;             // first word after the product table
    int operator_length = 12;
    int operator_count = 0;
    int descriptor = 0;            // workspace position of the descriptor block
    int descriptor_2 = 0;
    int after_list = 0;
    int work_per_operator = 10;
    int operator_count_copy = 0;
    int constant_3 = 0;
    int lattice_points = 0;
    int product_table = 0;         // descriptor + 40 + n
    int grid_factors = 0;          // descriptor + 16
    int seminvariant_condition = 0;  // descriptor + 26
    int first_triple = 0;          // descriptor + 34
    int last_words = 0;            // descriptor + 37
    int last_words_2 = 0;          // descriptor + 40
    std::array<int, 10> grid_factor_copy{};
    int centric_copy = 0;
};

/// One block of the map-limit tables (Fourier or Patterson).
struct map_limit_table {
    std::array<float, 3> lower{};      // grid units
    std::array<float, 3> upper{};
    std::array<float, 3> one{};
    std::array<int, 3> divisions{};
    std::array<int, 6> counts{};       // x min, x max, y min, y max, z min, z max
    std::array<std::array<std::array<float, 5>, 4>, 6> conditions{};  // a, b, c, d, e
};

struct symmetry_list_state {
    symmetry_pointer_block pointers;
    /// Centring vectors of the active lattice (vector 1 always 0 0 0).
    std::array<std::array<float, 3>, 4> centring{};
    /// 1 once store_symmetry_list has stored the group.
    int space_group_defined = 0;
    /// Entry number and Patterson line of the group's library entry (0: none).
    int library_entry = 0;
    int patterson_line = 0;
    // Map limits: list position, block starts, record and condition lengths.
    int map_list = 0, fourier_block = 0, patterson_block = 0, axis_record = 6, condition_length = 5;
    std::array<map_limit_table, 2> map_limits{};  // Fourier, Patterson
};

symmetry_list_state& symmetry_list_module();
void symmetry_list_release();

/// True when the symbol is not empty and the group was stored.
bool space_group_is_set();

/// Builds the list from the symmetry area at workspace word 1, stores it,
/// and builds the map-limits list when a cell list is stored. False when
/// the list could not be built or written.
bool store_symmetry_list();
/// Restores the symmetry area from the stored list, activates the map
/// limits (building them when a cell list exists) and expands the operators.
/// Does nothing (true) when no symmetry list is stored.
bool load_symmetry_list();
/// Fills the pointer block with positions inside the resident list only.
bool load_symmetry_operators();
/// The centring vectors of the pointer block's lattice code (12 reals).
void centring_vectors(std::span<float, 12> vectors);

/// Looks the current group up in the library and stores the map-limits
/// list; `result` is set to 0. A group missing from the library gets the
/// whole cell, with a warning.
bool read_spg_library_entry(int& result);
/// Makes the map-limits list resident and fills the map-limit tables.
bool activate_map_limits();
/// Builds (when missing) and activates the map limits, and prints them when
/// the group has a library entry.
bool report_map_limits();
/// The same lines from the map-limit tables to a unit; with a nonzero flag
/// the list is not activated and the entry number held is taken.
void report_map_limits_to(int flag, int unit);

/// The library entry of a symbol given as 16 one-character words (not
/// lower-cased): its two limit blocks into values (120 reals, preset to
/// 9.9), their running length into count, the Patterson line field into
/// patterson. Returns the entry number, 0 when there is none.
int lookup_spg_entry(std::span<const char, 16> symbol, std::span<float, 120> values, int& count, int& patterson);

/// The 16-character symbol as the library compares it: lower case, leading
/// blanks dropped, runs of blanks squeezed, blank-padded.
std::string library_symbol(std::string_view symbol, bool lower);

}  // namespace zarn
