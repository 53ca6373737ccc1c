// The pseudo-translation list (list type 19): the normalisation's
// pseudo-translation block, handed to the invariant and phasing steps.
//
// Layout, 22 words: 1-5 head; 6 reserved word 2, 7 reserved word 3, 8
// reserved word 1 (bit for bit); 9-12, 13-16, 17-20 the three conditions
// (integers as reals); 21-22 0. A condition whose fourth integer is 0 is
// absent; the condition count is not stored.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace zarn {

/// The normalisation's block: three reserved words carried bit for bit,
/// three conditions of four integers and the count in force.
struct pseudo_translation_block {
    std::int32_t reserved_1 = 0;
    std::array<std::array<std::int32_t, 4>, 3> conditions{};
    std::int32_t reserved_2 = 0;
    std::int32_t reserved_3 = 0;
    std::int32_t condition_count = 0;
};

pseudo_translation_block& pseudo_translation_module();
void pseudo_translation_release();

/// The pseudo-translation weight g = u·o/w of the reflection h k l: o counts
/// the w operators R of the current group (its rotations and, in a
/// centrosymmetric group, their negatives) under which h·R obeys every
/// condition (a, b, c, n), that is (a h' + b k' + c l') mod n = 0; a
/// condition with n = 0 is absent, and with none every operator counts. u is
/// the product of the pseudo-translations' orders.
float pseudo_translation_weight_of(std::span<const std::array<std::int32_t, 4>> conditions, float u, int h, int k,
                                   int l);

/// Stores the block as list type 19.
bool store_pseudotranslation_list();
/// Restores the conditions and reserved words (not the count) from list 19;
/// a store without the list changes nothing (true).
bool load_pseudotranslation_list();

}  // namespace zarn
