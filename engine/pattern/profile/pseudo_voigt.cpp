// The pseudo-Voigt profile family (kind 1). Peak table slots: 1 η, 2 1/H².
// The peak is Ω = η L + (1 - η) G, a Lorentzian and a Gaussian of FWHM H.
#include <cmath>

#include "base/fortran_io.h"
#include "crystal/reflection_type_util.h"
#include "pattern/profile/absorption_correction.h"
#include "pattern/profile/profile_family.h"
#include "pattern/profile/profile_family_loops.h"
#include "pattern/profile/profile_kernel.h"
#include "crystal/unit_cell.h"

namespace zarn::pseudo_voigt {

using namespace profile_detail;

namespace {

work_arrays& work() {
    static work_arrays w;
    return w;
}

/// H from the slot-2 entry 1/H² of the peak table.
float width_from_table(const PD_PHASE_INFO& table, std::int32_t k, std::int32_t l) {
    return 1.0f / std::sqrt(table(k, l, 2));
}

/// The pseudo-Voigt peak of the shared loops (already normalised).
float pseudo_voigt_peak(work_arrays& w, std::size_t count, const PD_PHASE_INFO& table, std::int32_t k,
                        std::int32_t l, float) {
    pseudo_voigt_shape(w, count, width_from_table(table, k, l), table(k, l, 1));
    return 1.0f;
}

}  // namespace

void release_work_arrays() {
    work().release();
}

PROFILE_FUNCTION_T profile_defaults() {
    return named_profile_record({"U", "V", "W", "eta0", "eta1", "eta2", "asym1", "asym2", "asym3", "asym4"},
                                {0.0f, 0.0f, 0.01f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
}

void phase_pattern(const PROFILE_FUNCTION_T& rec, std::span<REFLECTION_TYPE> reflections,
                   std::span<const float> tt, std::span<const float> moduli, std::span<float> profile,
                   std::int32_t n_wavelengths, std::span<const float> ratios, std::int32_t phase,
                   std::int32_t& status) {
    work_arrays& w = work();
    w.grow(tt.size());
    std::fill(profile.begin(), profile.end(), 0.0f);
    status = 0;
    const auto asym = asymmetry_parameters(rec);
    const std::int32_t nref = static_cast<std::int32_t>(reflections.size());
    PD_PHASE_INFO& table = phase_peak_table(phase);
    int counted = 0;
    for (std::int32_t l = 1; l <= std::min(n_wavelengths, 2); ++l) {
        const std::size_t lc = static_cast<std::size_t>(l - 1);
        for (std::int32_t k = 1; k <= nref; ++k) {
            REFLECTION_TYPE& r = reflections[static_cast<std::size_t>(k - 1)];
            const float tk = r.two_theta[lc];
            const float t = std::tan(tk * (0.5f * DEG_TO_RAD));
            const float eta = rec.v(4) + rec.v(5) * t + rec.v(6) * t * t;
            if (eta < 0.0f || eta > 1.0f) ++counted;
            float h2 = rec.v(1) * t * t + rec.v(2) * t + rec.v(3);
            if (h2 < 1.0e-4f) {
                ++counted;
                h2 = 1.0e-4f;
            }
            const float H = std::sqrt(h2);
            table(k, l, 1) = eta;
            table(k, l, 2) = 1.0f / h2;
            r.width[lc] = H;
            const peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
            const std::size_t count = static_cast<std::size_t>(win.size());
            if (count == 0) continue;
            const float f = modulus(moduli, k);
            const float coef = f * f * reflection_factor(r, l, ratios[lc]);
            fill_offsets(w, tt, win, tk);
            window_asymmetry(w, count, tk, H, asym);
            pseudo_voigt_shape(w, count, H, eta);
            float* out = profile.data() + (win.first - 1);
            const float* a = w.a.data();
            const float* s = w.shape.data();
            add_scaled_product(out, coef, a, s, count);
        }
    }
    if (nref > 0 && static_cast<float>(counted) / static_cast<float>(nref) > 0.4f) status = 1;
}

void pawley_intensity_derivatives(const PROFILE_FUNCTION_T& rec, std::span<const REFLECTION_TYPE> reflections,
                                  std::span<const float> tt, float scale, const pawley_jacobian& jac,
                                  std::int32_t n_wavelengths, std::span<const float> ratios, std::int32_t phase,
                                  std::int32_t& status) {
    work_arrays& w = work();
    w.grow(tt.size());
    status = 0;
    const auto asym = asymmetry_parameters(rec);
    const PD_PHASE_INFO& table = phase_peak_table(phase);
    for (std::int32_t l = 1; l <= std::min(n_wavelengths, 2); ++l) {
        const std::size_t lc = static_cast<std::size_t>(l - 1);
        for (std::int32_t k = 1; k <= static_cast<std::int32_t>(reflections.size()); ++k) {
            const REFLECTION_TYPE& r = reflections[static_cast<std::size_t>(k - 1)];
            if (r.mark < 1) continue;
            const float tk = r.two_theta[lc];
            const float H = r.width[lc];
            const peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
            const std::size_t count = static_cast<std::size_t>(win.size());
            if (count == 0) continue;
            fill_offsets(w, tt, win, tk);
            window_asymmetry(w, count, tk, H, asym);
            pseudo_voigt_shape(w, count, width_from_table(table, k, l), table(k, l, 1));
            const float coef = scale * reflection_factor(r, l, ratios[lc]);
            for (std::size_t i = 0; i < count; ++i)
                jac.add(win.first + static_cast<std::int32_t>(i), r.mark,
                        static_cast<double>(coef * w.shape[i] * w.a[i]));
        }
    }
}

void profile_derivatives(const PROFILE_FUNCTION_T& rec, std::span<const REFLECTION_TYPE> reflections,
                         std::int32_t first, std::int32_t last, std::span<const float> tt,
                         const profile_derivative_request& in, const profile_derivative_output& out,
                         std::int32_t phase) {
    work_arrays& w = work();
    w.grow(tt.size());
    const column_block D = w.derivative_block(tt.size());
    const float pol = polarisation_constant(in.polarisation_setting, in.polarisation_off);
    out.cell.clear();
    std::fill(out.orientation.begin(), out.orientation.end(), 0.0f);
    out.absorption.clear();
    const auto asym = asymmetry_parameters(rec);
    const PD_PHASE_INFO& table = phase_peak_table(phase);
    const float U = rec.v(1), V = rec.v(2), e1 = rec.v(5), e2 = rec.v(6);
    const float S = in.scale;
    const bool absorption = in.absorption_kind > 0 && (in.absorption_wanted[0] || in.absorption_wanted[1]);
    const std::int32_t nk = std::max(last - first + 1, 0);
    std::vector<float> dtdp(static_cast<std::size_t>(nk)), dtdq(dtdp.size()), angles(dtdp.size());
    std::vector<float> gauss(tt.size()), lorentz(tt.size());
    for (std::int32_t l = 1; l <= std::min(in.n_wavelengths, 2); ++l) {
        const std::size_t lc = static_cast<std::size_t>(l - 1);
        const float ratio = in.ratios[lc];
        if (absorption) {
            for (std::int32_t k = first; k <= last; ++k)
                angles[static_cast<std::size_t>(k - first)] = reflections[static_cast<std::size_t>(k - 1)].two_theta[lc];
            absorption_correction_derivatives(angles, in.absorption_kind, in.absorption_params, dtdp, dtdq, {});
        }
        for (std::int32_t k = first; k <= last; ++k) {
            const REFLECTION_TYPE& r = reflections[static_cast<std::size_t>(k - 1)];
            const float tk = r.two_theta[lc];
            const float eta = table(k, l, 1);
            const float H = r.width[lc];
            const float h2 = H * H;
            const float theta = tk * (0.5f * DEG_TO_RAD);
            const float cs = std::cos(theta), t = std::tan(theta);
            const peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
            const std::size_t count = static_cast<std::size_t>(win.size());
            if (count == 0) continue;
            // The same modulus as the pattern was computed with: a whole-profile
            // fit has no model moduli to differentiate.
            const float f = modulus(in.moduli, k);
            const float f2 = f * f;
            const float base = static_cast<float>(r.multiplicity) * ratio * r.lp[lc] * r.absorption[lc];
            const float i0 = f2 * base * r.po_factor;
            std::array<float, 6> g{};
            float deta_dth = 0.0f, dh_dth = 0.0f, K = 0.0f;
            if (in.cell_wanted && in.group) {
                const float dlp = lp_factor_derivative(tk, pol);
                two_theta_cell_derivatives(g, *in.group, in.cell, r.h, r.k, r.l, tk, component_wavelength(in, l));
                for (float& v : g) v *= S;
                deta_dth = (e1 + 2.0f * e2 * t) / (cs * cs);
                dh_dth = (2.0f * U * t + V) / (cs * cs * 2.0f * H);
                const float fprime = in.modulus_angle_derivatives.empty()
                                         ? 0.0f
                                         : in.modulus_angle_derivatives[static_cast<std::size_t>(k - 1)];
                K = (i0 / r.lp[lc]) * dlp + fprime * base * r.po_factor;
            }
            fill_offsets(w, tt, win, tk);
            window_asymmetry_derivatives(w, count, tk, H, asym, D);
            pseudo_voigt_shape(w, count, H, eta, gauss.data(), lorentz.data());
            const float po_slope = in.orientation_wanted ? in.orientation_slopes[static_cast<std::size_t>(k - 1)] : 0.0f;
            const float dq1 = absorption ? dtdp[static_cast<std::size_t>(k - first)] : 0.0f;
            const float dq2 = absorption ? dtdq[static_cast<std::size_t>(k - first)] : 0.0f;
            for (std::size_t i = 0; i < count; ++i) {
                const std::int32_t j = win.first + static_cast<std::int32_t>(i);
                const std::int32_t di = static_cast<std::int32_t>(i + 1);
                const float x = w.x[i], x2 = x * x;
                const float G = gauss[i], L = lorentz[i], omega = w.shape[i], A = w.a[i];
                const float dn = 1.0f + 4.0f * x2 / h2;
                const float d_dx = -2.0f * x * (4.0f * eta * L / (h2 * dn) + 2.7725887f * (1.0f - eta) * G / h2);
                const float d_dh =
                    (eta * L * (8.0f * x2 - h2 * dn) / dn + (1.0f - eta) * G * (5.5451775f * x2 - h2)) / (h2 * H);
                out.position[static_cast<std::size_t>(j - 1)] += S * i0 * (A * d_dx + omega * D(di, 2));
                if (in.profile_wanted) {
                    const float qh = S * i0 * (A * d_dh + omega * D(di, 3)) / (2.0f * H);
                    out.width(j, 1) += t * t * qh;
                    out.width(j, 2) += t * qh;
                    out.width(j, 3) += qh;
                    const float qe = S * i0 * A * (L - G);
                    out.shape(j, 1) += qe;
                    out.shape(j, 2) += t * qe;
                    out.shape(j, 3) += t * t * qe;
                    for (int p = 1; p <= 4; ++p) out.shape(j, 3 + p) += S * i0 * omega * D(di, 3 + p);
                }
                if (in.cell_wanted && in.group) {
                    const float d_dth_x = x * 229.1831f * (4.0f * eta * L / dn + 2.7725887f * (1.0f - eta) * G) / h2;
                    const float d_dth = d_dth_x + (L - G) * deta_dth + d_dh * dh_dth;
                    const float da_dth = D(di, 1) + D(di, 3) * dh_dth;
                    const float v = i0 * (omega * da_dth + A * d_dth) + A * omega * K;
                    for (int p = 1; p <= 6; ++p) out.cell(j, p) += v * g[static_cast<std::size_t>(p - 1)];
                }
                if (in.orientation_wanted)
                    out.orientation[static_cast<std::size_t>(j - 1)] += S * po_slope * f2 * base * A * omega;
                if (absorption) {
                    const float common = omega * S * f2 * static_cast<float>(r.multiplicity) * ratio * r.lp[lc] *
                                         r.po_factor * A;
                    if (in.absorption_wanted[0]) out.absorption(j, 1) += common * dq1;
                    if (in.absorption_wanted[1]) out.absorption(j, 2) += common * dq2;
                }
            }
        }
    }
}

void structure_derivatives(std::span<const REFLECTION_TYPE> reflections, const PROFILE_FUNCTION_T& rec,
                           std::int32_t first, std::int32_t last, std::span<const float> tt,
                           std::span<const float> reflection_derivatives, std::int32_t n_atoms,
                           std::span<float> point_derivatives, std::int32_t n_wavelengths,
                           std::span<const float> ratios, float scale, std::int32_t phase) {
    structure_derivatives_loop(work(), pseudo_voigt_peak, reflections, rec, first, last, tt, reflection_derivatives, n_atoms,
                               point_derivatives, n_wavelengths, ratios, scale, phase);
}

void le_bail_step(std::span<const REFLECTION_TYPE> reflections, std::int32_t first, std::int32_t last,
                  std::span<const float> current, std::span<float> updated, const PROFILE_FUNCTION_T& rec,
                  float scale, std::span<const float> observed, std::span<const float> calculated,
                  std::span<const float> tt, std::span<const float> background, std::int32_t phase) {
    le_bail_loop(work(), pseudo_voigt_peak, reflections, first, last, current, updated, rec, scale, observed, calculated, tt,
                 background, phase);
}

void reflection_curve(const PROFILE_FUNCTION_T& rec, const REFLECTION_TYPE& reflection, std::int32_t k,
                      bool structure_mode, std::span<const float> tt, std::span<const float> base, float scale,
                      std::int32_t n_wavelengths, std::span<const float> ratios, std::int32_t phase,
                      std::vector<float>& x, std::vector<float>& y, std::int32_t& status) {
    x.clear();
    y.clear();
    work_arrays& w = work();
    w.grow(tt.size());
    status = 0;
    const auto asym = asymmetry_parameters(rec);
    const PD_PHASE_INFO& table = phase_peak_table(phase);
    const float f = structure_mode ? reflection.f_calc : reflection.f_obs;
    for (std::int32_t l = 1; l <= std::min(n_wavelengths, 2); ++l) {
        const std::size_t lc = static_cast<std::size_t>(l - 1);
        const float tk = reflection.two_theta[lc];
        const float H = reflection.width[lc];
        const peak_window win = window_of(tt, tk, H * reflection.range_widths * reflection.range_scale);
        const std::size_t count = static_cast<std::size_t>(win.size());
        x.assign(count, 0.0f);
        y.assign(count, 0.0f);
        if (count == 0) continue;
        fill_offsets(w, tt, win, tk);
        window_asymmetry(w, count, tk, H, asym);
        pseudo_voigt_shape(w, count, width_from_table(table, k, l), table(k, l, 1));
        const float I = f * f * static_cast<float>(reflection.multiplicity) * reflection.po_factor *
                        reflection.lp[lc] * reflection.absorption[lc] * ratios[lc];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t j = static_cast<std::size_t>(win.first - 1) + i;
            x[i] = tt[j];
            y[i] = (j < base.size() ? base[j] : 0.0f) + scale * I * w.a[i] * w.shape[i];
        }
    }
}

}  // namespace zarn::pseudo_voigt
