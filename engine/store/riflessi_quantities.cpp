// Working quantities of the reflection arrays: overlap groups, epsilon
// shares of the group intensities, amplitudes, weights, keys and links.
#include <cmath>
#include <cstdlib>

#include "store/reflection_symmetry.h"
#include "store/riflessi.h"

namespace zarn {
namespace {

// Every array the routines touch must hold the refl_count entries they walk.
std::int32_t usable_count(riflessi_state& r) {
    const std::int32_t n = std::max(r.refl_count, 0);
    const auto rows = [](const auto& a) { return a.present ? a.rows : 0; };
    if (rows(r.refl_hkl_codes) < n || rows(r.refl_intensities) < n || rows(r.refl_multiplicity) < n ||
        rows(r.refl_two_theta) < n || rows(r.refl_width) < n)
        alloc_riflessi_arrays(1);
    return n;
}

}  // namespace

void mark_overlap_runs() {
    riflessi_state& r = riflessi_module();
    const std::int32_t n = usable_count(r);
    if (n < 1) return;
    auto code = [&](std::int32_t i) -> std::int32_t& { return r.refl_hkl_codes(i, 4); };
    auto group = [&](std::int32_t i) -> float& { return r.refl_intensities(i, 1); };
    auto weighted = [&](std::int32_t i) {
        return static_cast<float>(r.refl_multiplicity(i)) * r.refl_intensities(i, 4);
    };
    if (r.refl_width(1) < 0.0f) {
        // The groups came with the list: only their intensities are formed.
        for (std::int32_t i = 1; i <= n; ++i) {
            group(i) = 0.0f;
            const std::int32_t k = code(i);
            if (k > 0)
                for (std::int32_t j = i; j <= std::min(n, i + k - 1); ++j) group(i) += weighted(j);
        }
        return;
    }
    if (n == 1) return;
    const float w = r.overlap_width_factor;
    for (std::int32_t i = 1; i <= n - 1; ++i) {
        if (code(i) == 0) continue;
        group(i) = weighted(i);
        code(i) = 1;
        bool negative = r.refl_intensities(i, 4) < -0.001f;
        std::int32_t j = i + 1;
        for (; j <= n; ++j) {
            if (!(w * r.refl_width(j - 1) >= std::fabs(r.refl_two_theta(j) - r.refl_two_theta(j - 1)))) break;
            group(j) = weighted(j);
            group(i) += group(j);
            code(j) = 0;
            code(i) += 1;
            negative = negative || r.refl_intensities(j, 4) < -0.001f;
        }
        if (j == n) {
            // The last reflection stands alone.
            group(n) = weighted(n);
            code(n) = r.refl_intensities(n, 4) < -0.001f ? -1 : 1;
        }
        if (negative) code(i) = -code(i);
    }
    for (std::int32_t i = 1; i <= n; ++i)
        if (code(i) == 0) group(i) = 0.0f;
}

void compute_reflection_epsilons() {
    riflessi_state& r = riflessi_module();
    const std::int32_t n = usable_count(r);
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t k = std::abs(r.refl_hkl_codes(i, 4));
        if (k < 2) continue;
        const std::int32_t last = std::min(n, i + k - 1);
        std::vector<float> eps(static_cast<std::size_t>(last - i + 1));
        long sum = 0;
        for (std::int32_t j = i; j <= last; ++j) {
            float e = 1.0f;
            std::int32_t mult = 0;
            reflection_epsilon({r.refl_hkl_codes(j, 1), r.refl_hkl_codes(j, 2), r.refl_hkl_codes(j, 3)}, e, mult);
            eps[static_cast<std::size_t>(j - i)] = e;
            sum += static_cast<long>(r.refl_multiplicity(j)) * static_cast<long>(std::lround(e));
        }
        // A group whose members all have multiplicity 0 has nothing to share.
        if (sum == 0) continue;
        const float g = r.refl_intensities(i, 1);
        for (std::int32_t j = i; j <= last; ++j)
            r.refl_intensities(j, 4) = g * eps[static_cast<std::size_t>(j - i)] / static_cast<float>(sum);
    }
}

void amplitudes_from_intensities() {
    riflessi_state& r = riflessi_module();
    const std::int32_t n = usable_count(r);
    for (std::int32_t i = 1; i <= n; ++i) {
        r.refl_group_word(i) = r.refl_hkl_codes(i, 4);
        const float intensity = r.refl_intensities(i, 4);
        const float sigma = r.refl_intensities(i, 2);
        const float root = intensity > 0.0f ? std::sqrt(intensity) : 0.0f;
        float f = 0.0f, sigma_f = 0.0f;
        if (root > 1.0e-4f) {
            f = root;
            sigma_f = intensity >= sigma ? 0.5f * sigma / root : 0.5f * std::sqrt(std::max(sigma, 0.0f));
        }
        r.refl_sigma_f(i) = sigma_f;
        r.refl_width_x10(i) = 10.0f * r.refl_width(i);
        r.refl_weight(i) = 1.0f;
        if (r.remote_wavelength_flag != 1) {
            r.refl_f(i) = f;
            r.refl_e(i) = 0.0f;
            r.refl_symmetry_word(i) = r.refl_hkl_codes(i, 5);
            r.refl_key(i) = reflection_key(r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2), r.refl_hkl_codes(i, 3));
        }
    }
    if (r.unit_weight_switch == 0) {
        std::int32_t last_positive = 0;
        for (std::int32_t i = 1; i <= n; ++i) {
            const std::int32_t c = r.refl_hkl_codes(i, 4);
            if (c > 0) {
                last_positive = c;
                r.refl_weight(i) = 1.0f / std::sqrt(static_cast<float>(c));
            } else if (c == 0 && last_positive > 0) {
                r.refl_weight(i) = 1.0f / std::sqrt(static_cast<float>(last_positive));
            }
        }
    }
    std::int32_t open = 0;
    auto close = [&](std::int32_t i) {
        if (open > 0) r.refl_link(open) = i - 1;
        open = 0;
    };
    for (std::int32_t i = 1; i <= n; ++i) {
        const std::int32_t c = r.refl_hkl_codes(i, 4);
        if (c == 1) {
            r.refl_link(i) = 0;
            close(i);
        } else if (c >= 2) {
            close(i);
            open = i;
        } else if (c == 0) {
            r.refl_link(i) = i - 1;
        } else {
            close(i);
            r.refl_link(i) = -1;
            r.refl_weight(i) = 0.0f;
        }
    }
    if (open > 0) r.refl_link(open) = n;
    for (std::int32_t i = 1; i <= n; ++i)
        r.refl_group_word(i) = 1024 * r.refl_link(i) + static_cast<std::int32_t>(1000.0f * r.refl_weight(i));
}

}  // namespace zarn
