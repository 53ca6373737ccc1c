// Transfers between a crystal phase's reflection list and the working arrays.
#include <algorithm>
#include <cmath>

#include "store/riflessi.h"

namespace zarn {

void reflections_to_module_arrays(const reflection_list& list) {
    riflessi_state& r = riflessi_module();
    const std::int32_t n = reflection_list_size(list);
    alloc_riflessi_arrays(2);
    r.refl_count = n;
    if (n == 0) return;
    alloc_riflessi_arrays(1);
    for (std::int32_t i = 1; i <= n; ++i) {
        const REFLECTION_TYPE& x = list[static_cast<std::size_t>(i - 1)];
        const std::int32_t packed = x.phase_ref * 32 + x.phase_code;
        r.refl_hkl_codes(i, 1) = x.h;
        r.refl_hkl_codes(i, 2) = x.k;
        r.refl_hkl_codes(i, 3) = x.l;
        r.refl_hkl_codes(i, 4) = 0;
        r.refl_hkl_codes(i, 5) = packed;
        r.refl_hkl_copy(1, i) = x.h;
        r.refl_hkl_copy(2, i) = x.k;
        r.refl_hkl_copy(3, i) = x.l;
        r.refl_two_theta(i) = x.two_theta[0];
        r.refl_multiplicity(i) = x.multiplicity;
        r.refl_intensities(i, 4) = x.f_obs * x.f_obs;
        r.refl_ref_amplitude(i) = x.f_ref;
        r.refl_calc_phase(i) = x.phase_calc;
        r.refl_phase(i) = x.phase_ref;
        r.refl_restriction(i) = x.phase_code;
        r.refl_width(i) = x.width[0];
        r.refl_lp(i) = x.lp[0];
    }
}

void fill_phase_reflection_list(reflection_list& list) {
    const riflessi_state& r = riflessi_module();
    std::int32_t n = std::max(r.refl_count, 0);
    // Never read past the arrays actually held.
    n = std::min(n, r.refl_hkl_codes.present ? r.refl_hkl_codes.rows : 0);
    reflection_list_allocate(list, n);
    if (n < 1) return;
    const float lambda = r.working_wavelength;
    const auto has = [n](const auto& a) { return a.present && a.rows >= n; };
    for (std::int32_t i = 1; i <= n; ++i) {
        REFLECTION_TYPE& x = list[static_cast<std::size_t>(i - 1)];
        const auto& codes = r.refl_hkl_codes;
        x.h = codes(i, 1);
        x.k = codes(i, 2);
        x.l = codes(i, 3);
        const std::int32_t packed = codes(i, 5);
        if (has(r.refl_multiplicity)) x.multiplicity = r.refl_multiplicity(i);
        if (has(r.refl_two_theta)) {
            const float tt = r.refl_two_theta(i);
            x.two_theta[0] = tt;
            // A wavelength of 0 leaves (sin θ/λ)² as it was.
            if (lambda > 0.0f) {
                const float s = std::sin(0.008726647f * tt) / lambda;
                x.stol2 = s * s;
            }
        }
        if (has(r.refl_intensities)) {
            const float intensity = r.refl_intensities(i, 4);
            x.f_obs = std::sqrt(std::max(intensity, 0.0f));
        }
        if (has(r.refl_calc_phase)) x.phase_calc = r.refl_calc_phase(i);
        if (has(r.refl_ref_amplitude)) x.f_ref = r.refl_ref_amplitude(i);
        // Integer division truncates toward zero and the remainder keeps the
        // sign of the word: -45 gives phase -1 and code -13.
        x.phase_ref = packed / 32;
        x.phase_code = packed % 32;
        if (has(r.refl_lp)) x.lp[0] = r.refl_lp(i);
        if (has(r.refl_width)) {
            x.width[0] = r.refl_width(i);
            x.width[1] = x.width[0];
        }
    }
}

}  // namespace zarn
