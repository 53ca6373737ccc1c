// Scattering factors of an element list at many s² values at once, for the
// structure factors (one value per reflection and species).
#include <algorithm>
#include <vector>

#include "crystal/elements.h"
#include "crystal/vector_math.h"

namespace zarn {

namespace {

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ZARN_ST_TARGETS __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define ZARN_ST_TARGETS
#endif

constexpr int LANES = 8;

/// f = Σ a_k e^{-b_k s²} + c for n values (n a multiple of LANES).
ZARN_ST_TARGETS void xray_sums(int n, const float* __restrict s2, const float* a, const float* b, float c,
                               float* __restrict f) {
    const float a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3], b0 = b[0], b1 = b[1], b2 = b[2], b3 = b[3];
    for (int blk = 0; blk < n / LANES; ++blk) {
        const std::size_t o = static_cast<std::size_t>(blk) * LANES;
        for (int j = 0; j < LANES; ++j) {
            const float x = s2[o + j];
            // Added in the order of element_scattering_factor.
            f[o + j] = ((((a0 * vmath::exp_neg(-b0 * x)) + a1 * vmath::exp_neg(-b1 * x)) +
                         a2 * vmath::exp_neg(-b2 * x)) +
                        a3 * vmath::exp_neg(-b3 * x)) +
                       c;
        }
    }
}

}  // namespace

void scattering_factor_table(std::span<float> out, std::size_t stride, const element_list& list,
                             std::span<const float> s2, int type) {
    const std::size_t n = s2.size(), ns = static_cast<std::size_t>(list.size());
    if (type != 0) {
        for (std::size_t i = 0; i < n; ++i)
            scattering_factors(out.subspan(i * stride, std::min(stride, out.size() - i * stride)), list, s2[i],
                               type);
        return;
    }
    const std::size_t padded = (n + LANES - 1) / LANES * LANES;
    std::vector<float> x(padded, 0.0f), f(padded);
    std::copy(s2.begin(), s2.end(), x.begin());
    for (std::size_t e = 0; e < ns; ++e) {
        const ELEMENT_TYPE& el = list.entries[e];
        xray_sums(static_cast<int>(padded), x.data(), el.active_a, el.active_b, el.active_c, f.data());
        for (std::size_t i = 0; i < n; ++i) out[i * stride + e] = f[i];
    }
}

}  // namespace zarn
