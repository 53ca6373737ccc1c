#include "reciprocal/fom_references.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/engine_channel.h"
#include "crystal/symmetry_area.h"
#include "reciprocal/dm_code.h"
#include "reciprocal/phasing.h"
#include "store/invariant_lists.h"
#include "store/list_store.h"

namespace zarn {

fom_reference_state& fom_references() {
    static fom_reference_state s;
    return s;
}

void fom_references_release() {
    fom_references() = fom_reference_state{};
}

namespace {

bool too_large(const std::string& what, int count, int capacity) {
    show_message("ERROR",
                 "The " + what + " holds " + std::to_string(count) + " entries; the figures of merit take at most " +
                     std::to_string(capacity),
                 MSG_ERROR);
    return false;
}

/// Loads list `type` (selector 1: all records) at its own row length.
bool load(int type, std::array<std::int32_t, 5>& w, std::vector<std::int32_t>& words, int& stride) {
    const int k0 = list_store().ws_next_free;
    std::vector<std::int32_t> none;
    if (!load_invariant_list(-1, type, w, 1, none)) return false;
    stride = std::max(ws_trunc(k0 + 6), 1);
    words.assign(static_cast<std::size_t>(std::max(w[0], 0) + 1) * static_cast<std::size_t>(stride), 0);
    return load_invariant_list(0, type, w, 1, words);
}

}  // namespace

bool prepare_fom_references(int centric, float scale) {
    fom_reference_state& r = fom_references();
    phasing_state& ph = phasing_module();
    list_store().ws_next_free = 1;
    const bool centrosymmetric = centric > 0;
    const float A = centrosymmetric ? scale : 2.0f * scale;
    const float m = centrosymmetric ? 0.798f : 0.886f;
    // Expected alphas of the strong reflections.
    compute_expected_reliabilities(centrosymmetric, scale);
    r.alpha_ratio = ph.triplet_ratio;
    r.psi_zero_ratio = 1.0f;
    const int elarge = ph.nref;
    // Psi-zero references.
    r.word_count = 0;
    r.group_count = 0;
    r.words.clear();
    r.reflection.clear();
    r.boundary.clear();
    r.root_sum.clear();
    r.expectation.clear();
    std::array<std::int32_t, 5> w{};
    std::vector<std::int32_t> words;
    int stride = 1;
    if (list_address(9) > 0) {
        if (!load(9, w, words, stride)) return false;
        r.word_count = w[0];
        r.group_count = w[2];
        if (r.word_count > PSI_ZERO_WORD_CAPACITY) return too_large("psi-zero list", r.word_count, PSI_ZERO_WORD_CAPACITY);
        if (r.group_count > PSI_ZERO_GROUP_CAPACITY - 1)
            return too_large("psi-zero reflection table", r.group_count, PSI_ZERO_GROUP_CAPACITY - 1);
    }
    if (r.word_count > 0) {
        for (int j = 0; j < r.word_count; ++j) r.words.push_back(words[static_cast<std::size_t>(stride * j)]);
        r.boundary.push_back(0);
        for (int j = 2; j <= r.word_count; ++j)
            if (std::abs(r.words[static_cast<std::size_t>(j - 1)]) >= DM_GROUP_MARK) r.boundary.push_back(j - 1);
        // The end boundary stops one word short: the last loaded word
        // belongs to no group.
        r.boundary.push_back(r.word_count - 1);
        const int groups = std::min(r.group_count, static_cast<int>(r.boundary.size()) - 1);
        r.reflection.assign(static_cast<std::size_t>(r.group_count), 0);
        r.root_sum.assign(static_cast<std::size_t>(r.group_count), 0.0f);
        r.expectation.assign(static_cast<std::size_t>(r.group_count), 0.0f);
        for (auto& x : r.words) x %= DM_GROUP_MARK;
        double sum_p = 0.0, sum_e = 0.0;
        for (int k = 1; k <= groups; ++k) {
            const int rk = elarge + r.group_count + 1 - k;
            r.reflection[static_cast<std::size_t>(k - 1)] = rk;
            double S = 0.0;
            const int first = r.boundary[static_cast<std::size_t>(k - 1)] + 1, last = r.boundary[static_cast<std::size_t>(k)];
            for (int j = first; j <= last; ++j) {
                std::int32_t a = 0, b = 0, c = 0;
                unpack_hkl(r.words[static_cast<std::size_t>(j - 1)], a, b, c);
                const double v = A * e_modulus(std::abs(a)) * e_modulus(std::abs(b));
                S += v * v;
                sum_e += e_modulus(rk);
            }
            if (last >= first) {
                ph.variance_total += S;
                r.root_sum[static_cast<std::size_t>(k - 1)] = static_cast<float>(std::sqrt(S));
                r.expectation[static_cast<std::size_t>(k - 1)] = static_cast<float>(m * std::sqrt(S));
                sum_p += m * std::sqrt(S);
            }
        }
        if (sum_e > 0.0) r.psi_zero_ratio = static_cast<float>(sum_p / sum_e);
    }
    // Negative quartets, at most 500 kept.
    if (list_address(20) > 0) {
        if (!load(20, w, words, stride)) return false;
        ph.negative_quartets.clear();
        for (int q = 0; q < std::min(w[0], FOM_BUFFER_CAPACITY); ++q)
            ph.negative_quartets.push_back({words[static_cast<std::size_t>(stride * q)], words[static_cast<std::size_t>(stride * q + 1)],
                                            words[static_cast<std::size_t>(stride * q + 2)]});
    }
    // Negative triplets.
    if (list_address(10) > 0) {
        if (!load(10, w, words, stride)) return false;
        if (w[0] > NEGATIVE_TRIPLET_CAPACITY) return too_large("negative-triplet list", w[0], NEGATIVE_TRIPLET_CAPACITY);
        ph.negative_triplets.clear();
        for (int q = 0; q < w[0]; ++q)
            ph.negative_triplets.push_back({words[static_cast<std::size_t>(stride * q)], words[static_cast<std::size_t>(stride * q + 1)]});
    }
    ph.negative_count = static_cast<int>(ph.negative_quartets.size() + ph.negative_triplets.size());
    return true;
}

int is_not_seminvariant(const std::array<int, 3>& hkl) {
    const auto& t = symmetry_area().seminvariant_vectors;
    for (int r = 0; r < 3; ++r) {
        const int c = t[static_cast<std::size_t>(r)] * hkl[0] + t[static_cast<std::size_t>(r + 3)] * hkl[1] +
                      t[static_cast<std::size_t>(r + 6)] * hkl[2];
        if (c % 192 != 0) return 1;
    }
    return 0;
}

}  // namespace zarn
