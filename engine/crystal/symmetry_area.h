// The process-wide store of the current group's symmetry that the
// direct-methods, Fourier, phasing and list-store code read, and the
// Hermann-Mauguin symbol interpreter that fills it from a symbol such as
// "p 21/c" (lower case, lattice letter first, fields separated by one blank).
//
// Translations are worked in integers of 1/24 of a cell edge; the stored
// translations are those integers divided by 24.  Operator numbers are
// 1-based in the interface and stored at index k - 1.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace zarn {

inline constexpr int SYMAREA_MAX_OPERATORS = 192;
inline constexpr int SYMAREA_MAX_GENERATED = 48;
inline constexpr int SYMAREA_MAX_COMPACT = 24;

struct symmetry_area_type {
    // --- main group ---
    int sg_rhombohedral_axes = 0;  // nonzero: R group on rhombohedral axes
    int sg_family = 0;             // 1 triclinic .. 5 trigonal/hexagonal, 6 cubic, 7 rhombohedral axes
    int sg_seminvariant_count = 0;
    std::array<std::array<std::array<int, 3>, 3>, SYMAREA_MAX_OPERATORS> sg_rotations{};  // [k-1][row][col]
    std::array<char, 16> sg_symbol_words{};  // one character per word, lower case
    std::array<std::array<int, SYMAREA_MAX_GENERATED>, SYMAREA_MAX_GENERATED> sg_product_table{};
    std::string sg_class_label = std::string(6, ' ');          // three 2-character words
    std::string sg_centring_condition = std::string(10, ' ');  // five 2-character words
    std::array<int, 3> sg_seminvariant_moduli{};
    std::array<int, 3> sg_seminvariant_sums{};
    std::array<std::array<float, 3>, SYMAREA_MAX_OPERATORS> sg_translations{};
    // --- compact operator table ---
    std::array<std::array<int, 6>, SYMAREA_MAX_COMPACT> op_codes{};
    std::array<std::array<float, 3>, SYMAREA_MAX_COMPACT> op_shifts{};
    int op_count = 0;
    float lattice_points = 0.0f;
    int crystal_system = 0;  // 1 triclinic .. 6 hexagonal, 7 rhombohedral axes, 8 cubic
    int centrosymmetric = 0;
    int lattice_type = 0;  // 1 P, 2 A, 3 B, 4 C, 5 I, 6 F, 7 R
    // --- seminvariant block: nine entries of the condition's table entry, then 3 ---
    std::array<int, 10> seminvariant_vectors{};
};

/// The single store of the current group.
symmetry_area_type& symmetry_area();
/// Clears the store (all members zero).
void symmetry_area_release();

/// Puts a symbol into sg_symbol_words (lower case, cut or blank-padded to 16).
void set_symmetry_symbol(std::string_view symbol);

/// Routines of other subsystems that run after every interpretation: the
/// Fourier code's lattice-centring vectors and the seminvariant conditions.
/// They live above this layer and register themselves here; unset hooks are skipped.
struct symmetry_area_followups {
    void (*set_lattice_centring_vectors)() = nullptr;
    void (*compute_seminvariant_conditions)(int lattice_points) = nullptr;
};
symmetry_area_followups& symmetry_area_hooks();

/// Interprets sg_symbol_words into the whole store. origin_given nonzero: the
/// origin shift (1/24 units) replaces the conventional one. status 0 on
/// success, -1 for an invalid symbol (message "Problematic Space Group Symbol: ...").
/// A lattice letter outside p a b c i f r stops the engine.
void interpret_space_group_symbol(int origin_given, const std::array<int, 3>& origin_shift, int& status);
/// The parser and generator behind interpret_space_group_symbol.
void generate_group_from_symbol(int origin_given, const std::array<int, 3>& origin_shift, int& status);
/// Rebuilds op_codes / op_shifts from sg_rotations, sg_translations and op_count.
void encode_symmetry_operators();

// The two routines below belong to the space-group determination code; they
// live here, at the lowest layer that needs them, because the interpreter
// calls them. The determination code uses these and defines no others.

/// Groups on rhombohedral axes: R 3, R -3, R 3 2, R 3 m, R 3 c, R -3 m, R -3 c.
void build_rhombohedral_operators();
/// Sets lattice_type from the symbol and reorders the first n operators so that
/// operator k + n/2 is the partner of operator k under the centre of symmetry.
void order_symmetry_operators(int n);

/// Respaces a symbol (single blanks) and, when count > 0, checks the first
/// `count` characters as a lower-case symbol "p 21/c". count 0: count becomes
/// the trimmed length. status 0 acceptable, -1 not.
void clean_space_group_symbol(std::string& text, int& count, int& status);

}  // namespace zarn
