// The reflection conditions of an extinction symbol ("P b c a",
// "I 41/a - -", "R (obv)- - c") and the marking of the reflections of a
// list that the symbol declares absent, with the optional listing of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crystal/spginfom.h"

namespace zarn {

/// One condition of a symbol: the element code ("C", "F", "R", "a ", "21",
/// ...), the zone selector Z (each -3..3: index j of a reflection in the
/// zone equals V(Z(j)) with V = (-l, -k, -h, 0, h, k, l)) and its
/// sub-conditions a1 h + a2 k + a3 l = m n (rows a1, a2, a3, m).
struct extinction_condition {
    std::string code;
    std::array<int, 3> zone{1, 2, 3};
    std::vector<std::array<int, 4>> sub;
    bool rhombohedral_centring = false;
    bool primitive_cubic_a = false;
};

/// The conditions of a symbol in a crystal system (1 triclinic .. 7 cubic,
/// the numbering of extinction_symbol_crystal_system). A parenthesised pair
/// is one direction of the symbol, whatever blank follows it; "R - - -" and
/// "R - - c" (rhombohedral axes) carry no centring condition.
std::vector<extinction_condition> extinction_symbol_conditions(std::string_view symbol, int crystal_system);
/// The 30-character text of a condition (" h 0 l : l", ...).
std::string condition_text(const extinction_condition& c);
/// Whether the reflection breaks the condition, judged over its equivalents
/// under the rotations of `group`.
bool reflection_breaks_condition(const extinction_condition& c, int h, int k, int l, const SPACEG_TYPE& group);

/// One reflection of the absent-reflection listing.
struct ABSENT_REFLECTION_TYPE {
    std::int32_t position = 0;  // 1-based position in the reflection table
    std::int32_t h = 0, k = 0, l = 0;
    std::string condition;  // at most 50 characters
    float value = 0.0f;
    std::int32_t type = 1;  // 1 overlaps nothing, 2 otherwise
};

struct extinction_conditions_state {
    std::vector<std::int32_t> absence_flags;
    std::vector<ABSENT_REFLECTION_TYPE> absent_reflections;
    int absent_reflection_count = 0;
};
extinction_conditions_state& extinction_conditions_module();
void extinction_conditions_release();

/// Marks in absence_flags the reflections (hkl rows, 0-based storage of
/// 1-based positions) that the symbol declares absent: 0 none, 1 breaks a
/// condition and overlaps nothing, 2 overlaps others, 2 + p when every member
/// of its overlap group (first at position p) breaks one. With
/// `listing_unit` > 0 the reflections are listed and collected in
/// absent_reflections.
void analyse_extinctions(std::string_view symbol, const std::vector<std::array<int, 3>>& hkl, int crystal_system,
                         const std::vector<std::int32_t>& overlap, const std::vector<float>& values,
                         const SPACEG_TYPE& group, int listing_unit = 0);
/// The group rule over an array of marks (overlap codes as in analyse_extinctions).
void mark_violating_groups(std::vector<std::int32_t>& marks, const std::vector<std::int32_t>& overlap);

}  // namespace zarn
