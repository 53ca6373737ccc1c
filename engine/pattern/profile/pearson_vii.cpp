// The Pearson VII profile family (kind 0). Peak table slots: 1 T1 = Γ(m)/Γ(m-½),
// 2 N = 2√((2^(1/m) - 1)/π)/H, 3 κ = 4(2^(1/m) - 1)/H², 4 m; the normalised
// peak is Ω(x) = T1 N (1 + κx²)^(-m).
#include <cmath>

#include "base/digamma.h"
#include "crystal/reflection_type_util.h"
#include "pattern/profile/absorption_correction.h"
#include "pattern/profile/profile_family.h"
#include "pattern/profile/profile_family_loops.h"
#include "pattern/profile/profile_kernel.h"
#include "crystal/unit_cell.h"

namespace zarn::pearson_vii {

using namespace profile_detail;

namespace {

work_arrays& work() {
    static work_arrays w;
    return w;
}

/// The ratio pair of the Pawley derivatives: (1.0, w2).
std::array<float, 2>& pawley_ratios() {
    static std::array<float, 2> r{1.0f, 0.0f};
    return r;
}

/// The exponent at 2θ_k; counted and limited to [0.51, 20].
float exponent(const PROFILE_FUNCTION_T& rec, float tt, int& limited) {
    float m = rec.v(4) + rec.v(5) / tt + rec.v(6) / (tt * tt);
    if (m < 0.51f || m > 20.0f) {
        ++limited;
        m = std::clamp(m, 0.51f, 20.0f);
    }
    return m;
}

/// Shape (1 + κx²)^(-m) of the window into w.shape.
void shape_values(work_arrays& w, std::size_t count, float kappa, float m) {
    const float* __restrict x = w.x.data();
    float* __restrict s = w.shape.data();
    std::size_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        const float* __restrict xi = x + i;
        float* __restrict si = s + i;
        for (int k = 0; k < static_cast<int>(LANES); ++k)
            si[k] = clamp_exponent(-m * log_fast(1.0f + kappa * xi[k] * xi[k]));
        for (int k = 0; k < static_cast<int>(LANES); ++k) si[k] = exp_raw(si[k]);
    }
    for (; i < count; ++i) s[i] = exp_raw(clamp_exponent(-m * log_fast(1.0f + kappa * x[i] * x[i])));
}

double digamma(double x) {
    std::int32_t code = 0;
    return MMPSI(x, code);
}

/// The Pearson VII peak of the shared loops: (1 + κx²)^(-m) into w.shape,
/// normalised by T1·N.
float pearson_peak(work_arrays& w, std::size_t count, const PD_PHASE_INFO& table, std::int32_t k, std::int32_t l,
                   float) {
    shape_values(w, count, table(k, l, 3), table(k, l, 4));
    return table(k, l, 1) * table(k, l, 2);
}

}  // namespace

void release_work_arrays() {
    work().release();
    pawley_ratios() = {1.0f, 0.0f};
}

PROFILE_FUNCTION_T profile_defaults() {
    return named_profile_record({"U", "V", "W", "beta0", "beta1", "beta2", "asym1", "asym2", "asym3", "asym4"},
                                {0.0f, 0.0f, 0.01f, 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
}

void phase_pattern(const PROFILE_FUNCTION_T& rec, std::span<REFLECTION_TYPE> reflections,
                   std::span<const float> tt, std::span<const float> moduli, std::span<float> profile,
                   std::int32_t n_wavelengths, std::span<const float> ratios, std::int32_t phase,
                   std::int32_t& status) {
    work_arrays& w = work();
    w.grow(tt.size());
    std::fill(profile.begin(), profile.end(), 0.0f);
    status = 0;
    if (n_wavelengths < 1) return;
    const auto asym = asymmetry_parameters(rec);
    const std::int32_t nref = static_cast<std::int32_t>(reflections.size());
    PD_PHASE_INFO& table = phase_peak_table(phase);
    int m_limited = 0, h_limited = 0;
    for (std::int32_t l = 1; l <= std::min(n_wavelengths, 2); ++l) {
        const float ratio = ratios[static_cast<std::size_t>(l - 1)];
        for (std::int32_t k = 1; k <= nref; ++k) {
            REFLECTION_TYPE& r = reflections[static_cast<std::size_t>(k - 1)];
            const float tk = r.two_theta[static_cast<std::size_t>(l - 1)];
            const float t = std::tan(tk * (0.5f * DEG_TO_RAD));
            const float m = exponent(rec, tk, m_limited);
            float h2 = rec.v(1) * t * t + rec.v(2) * t + rec.v(3);
            if (h2 < SMALL) {
                ++h_limited;
                h2 = 1.0e-4f;
            }
            const float H = std::sqrt(h2);
            const float u = std::exp2(1.0f / m) - 1.0f;
            const float t1 = static_cast<float>(std::tgamma(static_cast<double>(m)) /
                                                std::tgamma(static_cast<double>(m) - 0.5));
            const float nn = 2.0f * std::sqrt(u / 3.14159265f) / H;
            const float kappa = 4.0f * u / h2;
            table(k, l, 1) = t1;
            table(k, l, 2) = nn;
            table(k, l, 3) = kappa;
            table(k, l, 4) = m;
            r.width[static_cast<std::size_t>(l - 1)] = H;
            const peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
            const std::size_t count = static_cast<std::size_t>(win.size());
            if (count == 0) continue;
            const float f = modulus(moduli, k);
            const float coef = t1 * nn * f * f * reflection_factor(r, l, ratio);
            fill_offsets(w, tt, win, tk);
            window_asymmetry(w, count, tk, H, asym);
            shape_values(w, count, kappa, m);
            float* out = profile.data() + (win.first - 1);
            const float* a = w.a.data();
            const float* s = w.shape.data();
            add_scaled_product(out, coef, a, s, count);
        }
    }
    if (m_limited > 0 || h_limited > 0) status = 1;
}

void pawley_intensity_derivatives(const PROFILE_FUNCTION_T& rec, std::span<const REFLECTION_TYPE> reflections,
                                  std::span<const float> tt, float scale, const pawley_jacobian& jac,
                                  std::int32_t n_wavelengths, std::span<const float> ratios, std::int32_t phase,
                                  std::int32_t& status) {
    work_arrays& w = work();
    w.grow(tt.size());
    status = 0;
    auto& pair = pawley_ratios();
    pair = {1.0f, ratios.size() > 1 ? ratios[1] : 0.0f};
    if (n_wavelengths < 1) return;
    const auto asym = asymmetry_parameters(rec);
    const std::int32_t nref = static_cast<std::int32_t>(reflections.size());
    PD_PHASE_INFO& table = phase_peak_table(phase);
    int limited = 0;
    for (std::int32_t l = 1; l <= std::min(n_wavelengths, 2); ++l) {
        for (std::int32_t k = 1; k <= nref; ++k) {
            const REFLECTION_TYPE& r = reflections[static_cast<std::size_t>(k - 1)];
            const std::int32_t code = r.mark;
            if (code == 0) continue;
            const float tk = r.two_theta[static_cast<std::size_t>(l - 1)];
            const float m = exponent(rec, tk, limited);
            table(k, l, 4) = m;
            const float t1 = table(k, l, 1), nn = table(k, l, 2), kappa = table(k, l, 3);
            const float H = r.width[static_cast<std::size_t>(l - 1)];
            const peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
            const std::size_t count = static_cast<std::size_t>(win.size());
            if (count == 0 || code < 1) continue;
            fill_offsets(w, tt, win, tk);
            window_asymmetry(w, count, tk, H, asym);
            shape_values(w, count, kappa, m);
            const float coef =
                scale * t1 * nn * reflection_factor(r, l, pair[static_cast<std::size_t>(l - 1)]);
            for (std::size_t i = 0; i < count; ++i)
                jac.add(win.first + static_cast<std::int32_t>(i), code,
                        static_cast<double>(coef * w.shape[i] * w.a[i]));
        }
    }
    if (nref > 0 && static_cast<float>(limited) / static_cast<float>(nref) > 0.4f) status = 1;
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
    if (in.n_wavelengths < 1) return;
    const auto asym = asymmetry_parameters(rec);
    const PD_PHASE_INFO& table = phase_peak_table(phase);
    const float U = rec.v(1), V = rec.v(2), b1 = rec.v(5), b2 = rec.v(6);
    const float S = in.scale;
    const bool absorption = in.absorption_kind > 0 && (in.absorption_wanted[0] || in.absorption_wanted[1]);
    const std::int32_t nk = std::max(last - first + 1, 0);
    std::vector<float> dtdp(static_cast<std::size_t>(nk)), dtdq(dtdp.size()), angles(dtdp.size());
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
            const float t1 = table(k, l, 1), nn = table(k, l, 2), kappa = table(k, l, 3), m = table(k, l, 4);
            const float H = r.width[lc];
            const float u = std::exp2(1.0f / m) - 1.0f;
            const float pow2 = std::exp2(1.0f / m);
            const float dt1_dm = static_cast<float>(t1 * (digamma(m) - digamma(m - 0.5)));
            const float theta = tk * (0.5f * DEG_TO_RAD);
            const float sn = std::sin(theta), cs = std::cos(theta), t = sn / cs;
            const peak_window win = window_of(tt, tk, H * r.range_widths * r.range_scale);
            const std::size_t count = static_cast<std::size_t>(win.size());
            if (count == 0) continue;
            fill_offsets(w, tt, win, tk);
            window_asymmetry_derivatives(w, count, tk, H, asym, D);
            const float f = modulus(in.moduli, k);
            const float f2 = f * f;
            const float base = static_cast<float>(r.multiplicity) * ratio * r.lp[lc] * r.absorption[lc];
            const float I = f2 * base * r.po_factor;
            const float SI = S * I;
            // Derivatives of N and κ with respect to m (through u = 2^(1/m) - 1).
            const float du_dm = -pow2 * 0.6931472f / (m * m);
            const float dn_dm = du_dm / (H * std::sqrt(3.14159265f * u));
            const float dk_dm = 4.0f * du_dm / (H * H);
            std::array<float, 6> g{};
            float dm_dth = 0.0f, dh_dth = 0.0f, dt1_dth = 0.0f, K = 0.0f;
            if (in.cell_wanted && in.group) {
                const float dlp = lp_factor_derivative(tk, pol);
                two_theta_cell_derivatives(g, *in.group, in.cell, r.h, r.k, r.l, tk, component_wavelength(in, l));
                for (float& v : g) v *= S;
                // m depends on 2θ_k in degrees; per radian of θ that is 360/π times more.
                dm_dth = (-b1 / (tk * tk) - 2.0f * b2 / (tk * tk * tk)) * (2.0f * RAD_TO_DEG);
                dh_dth = (2.0f * U * t + V) / (cs * cs) / (2.0f * H);
                dt1_dth = dm_dth * dt1_dm;
                const float fprime = in.modulus_angle_derivatives.empty()
                                         ? 0.0f
                                         : in.modulus_angle_derivatives[static_cast<std::size_t>(k - 1)];
                K = (I / r.lp[lc]) * dlp + fprime * base * r.po_factor;
            }
            const float po_slope = in.orientation_wanted ? in.orientation_slopes[static_cast<std::size_t>(k - 1)] : 0.0f;
            const float dq1 = absorption ? dtdp[static_cast<std::size_t>(k - first)] : 0.0f;
            const float dq2 = absorption ? dtdq[static_cast<std::size_t>(k - first)] : 0.0f;
            for (std::size_t i = 0; i < count; ++i) {
                const std::int32_t j = win.first + static_cast<std::int32_t>(i);
                const std::int32_t di = static_cast<std::int32_t>(i + 1);
                const float x = w.x[i];
                const float x2 = x * x;
                const float a = 1.0f + kappa * x2;
                const float am = std::exp(-m * std::log(a));
                const float fv = nn * am;
                const float omega = t1 * fv;
                const float A = w.a[i];
                const float d_dx = -2.0f * m * kappa * x * omega / a;
                const float d_dm = t1 * am * (dn_dm - nn * (std::log(a) + m * x2 * dk_dm / a));
                const float d_dh = (8.0f * m * u * x2 / (H * H * a) - 1.0f) * omega / H;
                out.position[static_cast<std::size_t>(j - 1)] += SI * (A * d_dx + omega * D(di, 2));
                if (in.profile_wanted) {
                    const float qh = SI * (omega * D(di, 3) + A * d_dh) / (2.0f * H);
                    out.width(j, 1) += t * t * qh;
                    out.width(j, 2) += t * qh;
                    out.width(j, 3) += qh;
                    const float qm = SI * A * (d_dm + fv * dt1_dm);
                    out.shape(j, 1) += qm;
                    out.shape(j, 2) += qm / tk;
                    out.shape(j, 3) += qm / (tk * tk);
                    for (int p = 1; p <= 4; ++p) out.shape(j, 3 + p) += SI * omega * D(di, 3 + p);
                }
                if (in.cell_wanted && in.group) {
                    const float d_dth_x = -d_dx * (2.0f * RAD_TO_DEG);  // the offset falls as θ_k grows
                    const float d_dth = d_dth_x + d_dm * dm_dth + d_dh * dh_dth + fv * dt1_dth;
                    const float v = I * (omega * (D(di, 3) * dh_dth + D(di, 1)) + A * d_dth) + omega * A * K;
                    for (int p = 1; p <= 6; ++p) out.cell(j, p) += v * g[static_cast<std::size_t>(p - 1)];
                }
                if (in.orientation_wanted)
                    out.orientation[static_cast<std::size_t>(j - 1)] += S * po_slope * f2 * base * omega * A;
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
    structure_derivatives_loop(work(), pearson_peak, reflections, rec, first, last, tt, reflection_derivatives, n_atoms,
                               point_derivatives, n_wavelengths, ratios, scale, phase);
}

void le_bail_step(std::span<const REFLECTION_TYPE> reflections, std::int32_t first, std::int32_t last,
                  std::span<const float> current, std::span<float> updated, const PROFILE_FUNCTION_T& rec,
                  float scale, std::span<const float> observed, std::span<const float> calculated,
                  std::span<const float> tt, std::span<const float> background, std::int32_t phase) {
    le_bail_loop(work(), pearson_peak, reflections, first, last, current, updated, rec, scale, observed, calculated, tt,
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
    if (n_wavelengths < 1) return;
    const auto asym = asymmetry_parameters(rec);
    const PD_PHASE_INFO& table = phase_peak_table(phase);
    // A whole-profile fit draws its fitted intensities, a structure its model's.
    const float f = structure_mode ? reflection.f_calc : reflection.f_obs;
    const float i0 = static_cast<float>(reflection.multiplicity) * f * f * reflection.po_factor;
    for (std::int32_t l = 1; l <= std::min(n_wavelengths, 2); ++l) {
        const std::size_t lc = static_cast<std::size_t>(l - 1);
        const float tk = reflection.two_theta[lc];
        const float H = reflection.width[lc];
        const float t1 = table(k, l, 1), nn = table(k, l, 2), kappa = table(k, l, 3), m = table(k, l, 4);
        const peak_window win = window_of(tt, tk, H * reflection.range_widths * reflection.range_scale);
        const std::size_t count = static_cast<std::size_t>(win.size());
        x.assign(count, 0.0f);
        y.assign(count, 0.0f);
        if (count == 0) continue;
        fill_offsets(w, tt, win, tk);
        window_asymmetry(w, count, tk, H, asym);
        shape_values(w, count, kappa, m);
        const float I = ratios[lc] * reflection.lp[lc] * i0 * reflection.absorption[lc];
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t j = static_cast<std::size_t>(win.first - 1) + i;
            x[i] = tt[j];
            y[i] = (j < base.size() ? base[j] : 0.0f) + scale * I * t1 * nn * w.shape[i] * w.a[i];
        }
    }
}

}  // namespace zarn::pearson_vii
