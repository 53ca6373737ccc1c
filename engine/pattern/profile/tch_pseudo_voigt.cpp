// The Thompson-Cox-Hastings pseudo-Voigt family (kind 2). H and η follow from
// a Gaussian width H_G (U, V, W, Z) and a Lorentzian width H_L (X, Y) through
// the fifth-power combination Ψ = Σ c_j H_G^(5-j) H_L^j, H = Ψ^(1/5), and the
// cubic mixing law in q = H_L/H. Peak table slot 1: η.
#include <cmath>

#include "base/fortran_io.h"
#include "crystal/reflection_type_util.h"
#include "pattern/profile/absorption_correction.h"
#include "pattern/profile/profile_family.h"
#include "pattern/profile/profile_family_loops.h"
#include "pattern/profile/profile_kernel.h"
#include "crystal/unit_cell.h"

namespace zarn::tch_pseudo_voigt {

using namespace profile_detail;

namespace {

constexpr std::array<float, 6> C = {1.0f, 2.69269f, 2.42843f, 4.47163f, 0.07842f, 1.0f};

work_arrays& work() {
    static work_arrays w;
    return w;
}

struct tch_terms {
    float hg = 0, hl = 0, psi = 0, h = 0, q = 0, eta = 0;
};

/// H_G, H_L and Ψ at 2θ_k (degrees); H_G² limited below to 1e-7.
tch_terms raw_terms(const PROFILE_FUNCTION_T& rec, float tk) {
    tch_terms w;
    const float theta = tk * (0.5f * DEG_TO_RAD);
    const float t = std::tan(theta), cs = std::cos(theta);
    float hg2 = rec.v(1) * t * t + rec.v(2) * t + rec.v(3) + rec.v(4) / (cs * cs);
    if (hg2 < SMALL) hg2 = 1.0e-7f;
    w.hg = std::sqrt(hg2);
    w.hl = rec.v(5) * t + rec.v(6) / cs;
    float p = 0.0f, hl_pow = 1.0f;
    for (int j = 0; j <= 5; ++j) {
        float hg_pow = 1.0f;
        for (int e = 0; e < 5 - j; ++e) hg_pow *= w.hg;
        p += C[static_cast<std::size_t>(j)] * hg_pow * hl_pow;
        hl_pow *= w.hl;
    }
    w.psi = p;
    return w;
}

void finish_terms(tch_terms& w) {
    w.h = std::pow(w.psi, 0.2f);
    w.q = w.hl / w.h;
    w.eta = 1.36603f * w.q - 0.47719f * w.q * w.q + 0.11116f * w.q * w.q * w.q;
}

/// The Thompson-Cox-Hastings peak of the shared loops (already normalised).
float tch_peak(work_arrays& w, std::size_t count, const PD_PHASE_INFO& table, std::int32_t k, std::int32_t l,
               float H) {
    pseudo_voigt_shape(w, count, H, table(k, l, 1));
    return 1.0f;
}

}  // namespace

void release_work_arrays() {
    work().release();
}

void widths(const PROFILE_FUNCTION_T& rec, float two_theta_k, float& H, float& eta) {
    tch_terms w = raw_terms(rec, two_theta_k);
    if (w.psi < SMALL) w.psi = 1.0e-7f;
    finish_terms(w);
    H = w.h;
    eta = w.eta;
}

PROFILE_FUNCTION_T profile_defaults() {
    return named_profile_record({"U", "V", "W", "Z", "X", "Y", "asym1", "asym2", "asym3", "asym4"},
                                {0.0f, 0.0f, 0.01f, 0.0f, 0.01f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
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
    for (std::int32_t l = 1; l <= std::min(n_wavelengths, 2); ++l) {
        const std::size_t lc = static_cast<std::size_t>(l - 1);
        for (std::int32_t k = 1; k <= nref; ++k) {
            REFLECTION_TYPE& r = reflections[static_cast<std::size_t>(k - 1)];
            const float tk = r.two_theta[lc];
            float H = 0.0f, eta = 0.0f;
            widths(rec, tk, H, eta);
            table(k, l, 1) = eta;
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
            pseudo_voigt_shape(w, count, H, table(k, l, 1));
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
                         std::int32_t /*phase*/) {
    work_arrays& w = work();
    w.grow(tt.size());
    const column_block D = w.derivative_block(tt.size());
    const float pol = polarisation_constant(in.polarisation_setting, in.polarisation_off);
    out.cell.clear();
    std::fill(out.orientation.begin(), out.orientation.end(), 0.0f);
    out.absorption.clear();
    const auto asym = asymmetry_parameters(rec);
    const float U = rec.v(1), V = rec.v(2), Z = rec.v(4), X = rec.v(5), Y = rec.v(6);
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
            tch_terms tw = raw_terms(rec, tk);
            if (tw.psi < 0.0f) {
                fio::write_line(6, fio::list_directed({"WARN DERIVATE"}));
                tw.psi = 1.0e-7f;
            }
            finish_terms(tw);
            const float H = tw.h, h2 = H * H, hg = tw.hg, hl = tw.hl, eta = tw.eta, q = tw.q;
            const float theta = tk * (0.5f * DEG_TO_RAD);
            const float sn = std::sin(theta), cs = std::cos(theta), t = sn / cs;
            // ∂Ψ/∂H_G and ∂Ψ/∂H_L, leaving out the terms whose power factor is zero.
            float dpsi_g = 0.0f, dpsi_l = 0.0f;
            for (int j = 0; j <= 5; ++j) {
                const int eg = 5 - j, el = j;
                if (eg > 0) dpsi_g += C[static_cast<std::size_t>(j)] * eg * std::pow(hg, eg - 1) * std::pow(hl, el);
                if (el > 0) dpsi_l += C[static_cast<std::size_t>(j)] * el * std::pow(hg, eg) * std::pow(hl, el - 1);
            }
            const float root = 0.2f * std::pow(tw.psi, -0.8f);
            const float dh_dg = root * dpsi_g, dh_dl = root * dpsi_l;
            const float deta_dq = 1.36603f - 0.95438f * q + 0.33348f * q * q;
            const float deta_dh = deta_dq * (-hl / h2);
            const peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
            const std::size_t count = static_cast<std::size_t>(win.size());
            if (count == 0) continue;
            const float f = modulus(in.moduli, k);
            const float f2 = f * f;
            const float base = static_cast<float>(r.multiplicity) * ratio * r.lp[lc] * r.absorption[lc];
            const float i0 = f2 * base * r.po_factor;
            std::array<float, 6> g{};
            float dh_dth = 0.0f, deta_dth = 0.0f, K = 0.0f;
            if (in.cell_wanted && in.group) {
                const float dlp = lp_factor_derivative(tk, pol);
                two_theta_cell_derivatives(g, *in.group, in.cell, r.h, r.k, r.l, tk, component_wavelength(in, l));
                for (float& v : g) v *= S;
                const float dhg_dth = (2.0f * (U + Z) * t + V) / (2.0f * hg * cs * cs);
                const float dhl_dth = (X + Y * sn) / (cs * cs);
                dh_dth = dh_dg * dhg_dth + dh_dl * dhl_dth;
                deta_dth = deta_dq * (dhl_dth / H - hl * dh_dth / h2);
                const float fprime = in.modulus_angle_derivatives.empty()
                                         ? 0.0f
                                         : in.modulus_angle_derivatives[static_cast<std::size_t>(k - 1)];
                K = (i0 / r.lp[lc]) * dlp + fprime * base * r.po_factor;
            }
            fill_offsets(w, tt, win, tk);
            window_asymmetry_derivatives(w, count, tk, r.width[lc], asym, D);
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
                    const float bh = A * ((L - G) * deta_dh + d_dh) + omega * D(di, 3);
                    const float qg = S * i0 * bh * dh_dg / (2.0f * hg);
                    out.width(j, 1) += t * t * qg;
                    out.width(j, 2) += t * qg;
                    out.width(j, 3) += qg;
                    out.width(j, 4) += qg / (cs * cs);
                    const float ql = S * i0 * (A * (L - G) * deta_dq / H + bh * dh_dl);
                    out.width(j, 5) += t * ql;
                    out.width(j, 6) += ql / cs;
                    for (int p = 1; p <= 4; ++p) out.shape(j, p) += S * i0 * omega * D(di, 3 + p);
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
    structure_derivatives_loop(work(), tch_peak, reflections, rec, first, last, tt, reflection_derivatives, n_atoms,
                               point_derivatives, n_wavelengths, ratios, scale, phase);
}

void le_bail_step(std::span<const REFLECTION_TYPE> reflections, std::int32_t first, std::int32_t last,
                  std::span<const float> current, std::span<float> updated, const PROFILE_FUNCTION_T& rec,
                  float scale, std::span<const float> observed, std::span<const float> calculated,
                  std::span<const float> tt, std::span<const float> background, std::int32_t phase) {
    le_bail_loop(work(), tch_peak, reflections, first, last, current, updated, rec, scale, observed, calculated, tt,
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
        pseudo_voigt_shape(w, count, H, table(k, l, 1));
        const float I = f * f * static_cast<float>(reflection.multiplicity) * reflection.po_factor *
                        reflection.lp[lc] * reflection.absorption[lc] * ratios[lc];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t j = static_cast<std::size_t>(win.first - 1) + i;
            x[i] = tt[j];
            y[i] = (j < base.size() ? base[j] : 0.0f) + scale * I * w.a[i] * w.shape[i];
        }
    }
}

}  // namespace zarn::tch_pseudo_voigt
