// The references of the phase-dependent figures of merit for the phase sets
// of the Patterson procedure (expected alphas, psi-zero expectations, the
// negative quartets and triplets), and the test whether a reflection's phase
// depends on the choice of origin.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zarn {

inline constexpr int PSI_ZERO_WORD_CAPACITY = 20000;
inline constexpr int PSI_ZERO_GROUP_CAPACITY = 300;
inline constexpr int NEGATIVE_TRIPLET_CAPACITY = 500;

/// The psi-zero part of the references (the negative tables and the alpha
/// part live in the phasing module).
struct fom_reference_state {
    int word_count = 0;                // n_w
    int group_count = 0;               // n_z
    std::vector<std::int32_t> words;   // first words of list 9, without group marks
    std::vector<int> reflection;       // reflection number of group k (1-based at [k - 1])
    std::vector<int> boundary;         // group k covers words boundary[k - 1] + 1 .. boundary[k]
    std::vector<float> root_sum, expectation;
    float alpha_ratio = 1.0f;
    float psi_zero_ratio = 1.0f;
};
fom_reference_state& fom_references();
void fom_references_release();

/// The references for the current phasing table: centric > 0 for a
/// centrosymmetric group; scale = sigma3 / sigma2^(3/2). Returns false (after
/// a message) when a list does not fit its table; the step then ends in error.
bool prepare_fom_references(int centric, float scale);

/// 1 when the phase of (h, k, l) changes with a permitted origin shift of
/// the current group (not a structure seminvariant), 0 when it does not.
int is_not_seminvariant(const std::array<int, 3>& hkl);

}  // namespace zarn
