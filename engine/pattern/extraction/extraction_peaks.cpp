// Peak shapes of the extraction and the analytic derivatives of the
// calculated profile of an interval entry.
#include <algorithm>
#include <cmath>

#include "base/digamma.h"
#include "crystal/reflection_type_util.h"
#include "pattern/extraction/extraction.h"
#include "pattern/extraction/extraction_internal.h"
#include "pattern/extraction/extraction_state.h"
#include "store/data_modules.h"
#include "store/riflessi.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

constexpr float kGaussNorm = 0.93943727f;  // 2 √(ln 2 / π)
constexpr float kGaussExp = 2.7725887f;    // 4 ln 2
constexpr float kLorentzNorm = 0.63661975f;  // 2 / π
constexpr float kLn2 = 0.69314718f;

// Γ(m) / Γ(m - 0.5), the Pearson VII normalisation, and its logarithmic derivative.
float pearson_gamma_ratio(float m) {
    return static_cast<float>(std::exp(std::lgamma(static_cast<double>(m)) - std::lgamma(static_cast<double>(m) - 0.5)));
}

}  // namespace

peak_shape_terms peak_shape_terms_of(int kind, float width, float shape, float asym, float t) {
    peak_shape_terms c;
    c.kind = kind;
    c.asym = asym;
    c.H = std::max(width, 1e-6f);
    const float H = c.H;
    if (kind == 1) {
        const float m = std::max(shape, 0.51f);
        const float p2 = std::exp2(1.0f / m);
        const float k = p2 - 1.0f;
        const float dk = -p2 * kLn2 / (m * m);
        const float c1 = 2.0f * std::sqrt(k / 3.14159265f) / H;
        c.m = m;
        c.c2 = 4.0f * k / (H * H);
        c.norm = c1 * pearson_gamma_ratio(m);
        std::int32_t code = 0;
        const double psi = MMPSI(static_cast<double>(m), code) - MMPSI(static_cast<double>(m) - 0.5, code);
        c.dc2 = 4.0f * dk / (H * H);
        c.shape_term = 0.5f * dk / k + static_cast<float>(psi);
        c.inv_c2 = 1.0f / c.c2;
        c.width_factor = H / (2.0f * k);
        c.shape_factor = -H * H * dk / (4.0f * k * k);
    } else {
        c.tt = std::fabs(t) > 1e-6f ? t : 1e-6f;
        c.cg = kGaussExp / (H * H);
        c.cl = 4.0f / (H * H);
        c.gauss_norm = kGaussNorm / H;
        c.lorentz_norm = kLorentzNorm / H;
        c.minus_inv_h = -1.0f / H;
        c.m = shape;
    }
    return c;
}

peak_partials peak_shape_at(const peak_shape_terms& c, float delta) {
    peak_partials r;
    const float H = c.H;
    const float d2 = delta * delta;
    float P = 0, dP_d = 0, dP_H = 0, dP_s = 0;
    float A = 1, dA_d = 0, dA_H = 0, dA_s = 0, dA_a = 0;
    const float asym = c.asym;
    if (c.kind == 1) {
        const float m = c.m, c2 = c.c2;
        const float base = 1.0f + c2 * d2;
        P = c.norm * std::pow(base, -m);
        dP_d = P * (-m * 2.0f * c2 * delta / base);
        dP_H = P * (-1.0f / H + 2.0f * m * c2 * d2 / (H * base));
        dP_s = P * (c.shape_term - std::log(base) - m * d2 * c.dc2 / base);
        // Asymmetry 1 + a Δ³ / (Δ² + 1/c2)^{3/2}.
        const float s = d2 + c.inv_c2;
        const float s32 = s * std::sqrt(s);
        const float s52 = s32 * s;
        A = 1.0f + asym * d2 * delta / s32;
        dA_a = d2 * delta / s32;
        dA_d = asym * (3.0f * d2 / s32 - 3.0f * d2 * d2 / s52);
        const float dA_inv = -1.5f * asym * d2 * delta / s52;
        dA_H = dA_inv * c.width_factor;
        dA_s = dA_inv * c.shape_factor;
    } else {
        const float sg = delta >= 0.0f ? 1.0f : -1.0f;
        const float tt = c.tt;
        A = 1.0f - asym * sg * d2 / tt;
        dA_a = -sg * d2 / tt;
        dA_d = -asym * sg * 2.0f * delta / tt;
        const float cg = c.cg, cl = c.cl;
        const float G = c.gauss_norm * std::exp(-cg * d2);
        const float bl = 1.0f + cl * d2;
        const float Lz = c.lorentz_norm / bl;
        const float G_d = G * (-2.0f * cg * delta), G_H = G * (c.minus_inv_h + 2.0f * cg * d2 / H);
        const float L_d = Lz * (-2.0f * cl * delta / bl), L_H = Lz * (c.minus_inv_h + 2.0f * cl * d2 / (H * bl));
        if (c.kind == 2) {
            P = G, dP_d = G_d, dP_H = G_H;
        } else if (c.kind == 3) {
            P = Lz, dP_d = L_d, dP_H = L_H;
        } else {
            const float eta = c.m;
            const bool pure = std::fabs(1.0f - eta) <= 1e-10f;
            P = eta * Lz + (1.0f - eta) * G;
            dP_d = eta * L_d + (1.0f - eta) * G_d;
            dP_H = eta * L_H + (1.0f - eta) * G_H;
            dP_s = pure ? Lz : Lz - G;
        }
    }
    r.y = P * A;
    r.d_delta = dP_d * A + P * dA_d;
    r.d_width = dP_H * A + P * dA_H;
    r.d_shape = dP_s * A + P * dA_s;
    r.d_asym = P * dA_a;
    return r;
}

peak_partials peak_shape_partials(int kind, float delta, float width, float shape, float asym, float t) {
    return peak_shape_at(peak_shape_terms_of(kind, width, shape, asym, t), delta);
}

second_line second_line_of(float two_theta) {
    const auto& ex = extraction_module();
    second_line l;
    if (!(ex.wavelength2 > 0.0f) || !(ex.second_line_ratio > 0.0f) || !(ex.wavelength > 0.0f)) return l;
    const float th1 = two_theta * 0.5f * DEG_TO_RAD;
    const float s2 = ex.wavelength2 / ex.wavelength * std::sin(th1);
    if (!(s2 < 1.0f) || !(s2 > 0.0f)) return l;
    const float th2 = std::asin(s2), c2 = std::cos(th2);
    l.two_theta = 2.0f * th2 * RAD_TO_DEG;
    l.tan_theta = s2 / c2;
    l.position_factor = ex.wavelength2 / ex.wavelength * std::cos(th1) / c2;
    const float lp1 = extraction_lp(two_theta);
    l.ratio = lp1 > 0.0f ? ex.second_line_ratio * extraction_lp(l.two_theta) / lp1 : ex.second_line_ratio;
    return l;
}

reflection_peak_terms reflection_peak_terms_of(int kind, float two_theta, const second_line& l2, float width,
                                               float shape, float asym, float t) {
    reflection_peak_terms c;
    c.two_theta = two_theta;
    c.l2 = l2;
    c.first = peak_shape_terms_of(kind, width, shape, asym, t);
    if (l2.ratio > 0.0f) c.second = peak_shape_terms_of(kind, width, shape, asym, l2.tan_theta);
    return c;
}

reflection_peak_partials reflection_peak(int kind, float x, float two_theta, const second_line& l2, float width,
                                         float shape, float asym, float t) {
    return reflection_peak_at(reflection_peak_terms_of(kind, two_theta, l2, width, shape, asym, t), x);
}

reflection_peak_partials reflection_peak_at(const reflection_peak_terms& c, float x) {
    const second_line& l2 = c.l2;
    const peak_partials a = peak_shape_at(c.first, x - c.two_theta);
    reflection_peak_partials r{a.y, a.d_delta, a.d_delta, a.d_width, a.d_shape, a.d_asym};
    if (l2.ratio > 0.0f) {
        const float R = l2.ratio;
        const peak_partials b = peak_shape_at(c.second, x - l2.two_theta);
        r.y += R * b.y;
        r.d_delta += R * b.d_delta;
        r.d_position += R * l2.position_factor * b.d_delta;
        r.d_width += R * b.d_width;
        r.d_shape += R * b.d_shape;
        r.d_asym += R * b.d_asym;
    }
    return r;
}

float reflection_window_end(float two_theta, float half_window) {
    const second_line l2 = second_line_of(two_theta);
    return (l2.ratio > 0.0f ? std::max(l2.two_theta, two_theta) : two_theta) + half_window;
}

void profile_law(float two_theta, float& h2, float& shape) {
    const auto& ex = extraction_module();
    const float th = two_theta * 0.5f * DEG_TO_RAD;
    const float t = std::tan(th);
    const auto& W = ex.fwhm_coeff;
    const auto& M = ex.shape_coeff;
    if (ex.profile_kind == 3) {
        const float H = W[0] * t + W[1] / std::cos(th);
        h2 = H * H;
    } else {
        h2 = W[0] + W[1] * t + W[2] * t * t;
    }
    if (ex.profile_kind == 1) shape = M[0] + M[1] / two_theta + M[2] / (two_theta * two_theta);
    else if (ex.profile_kind == 4) shape = M[0] + M[1] * t + M[2] * t * t;
    else shape = 0.0f;
}

void set_up_interval_peaks(int cycle, int entry, int& pass_code) {
    auto& ex = extraction_module();
    auto& r = riflessi_module();
    pass_code = std::abs(pass_code);
    const std::size_t e = static_cast<std::size_t>(entry - 1);
    const int N = ex.interval_entries;
    const int r1 = ex.interval_wide_first_reflection[e], r2 = ex.interval_wide_last_reflection[e];
    auto place = [&](int i) {
        const float s = inverse_d_spacing(ex.extraction_metric, r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2),
                                          r.refl_hkl_codes(i, 3));
        const float t = extraction_two_theta(s * s);
        ex.reflection_2theta[static_cast<std::size_t>(i - 1)] = t;
        return t;
    };
    // Guards: widths between two steps and 2°, shapes within 0.51 .. 20, sin θ ≤ 1.
    if (r1 > 0) {
        for (int i = r1; i <= r2; ++i) {
            float h2, sh;
            profile_law(place(i), h2, sh);
            const float lo = 2.0f * ex.twotheta_step;
            if (!(h2 >= lo * lo) || !(h2 <= 4.0f)) {
                // With prior information the first cycle falls back on a constant width.
                if (ex.prior_info_total != 0 && cycle == 1)
                    ex.fwhm_coeff = {std::fabs(ex.fwhm_coeff_prev[0]), 0.0f, 0.0f};
                else
                    ex.fwhm_coeff = ex.fwhm_coeff_prev;
                break;
            }
        }
        if (ex.profile_kind == 1 || ex.profile_kind == 4)
            for (int i = r1; i <= r2; ++i) {
                float h2, sh;
                profile_law(place(i), h2, sh);
                if (!(sh >= 0.51f) || !(sh <= 20.0f)) {
                    if (ex.prior_info_total != 0 && cycle == 1)
                        ex.shape_coeff = {std::fabs(ex.shape_coeff_prev[0]), 0.0f, 0.0f};
                    else
                        ex.shape_coeff = ex.shape_coeff_prev;
                    break;
                }
            }
    }
    if (cycle == 1) {
        if (entry == 1 && ex.restart_flag <= 0) ex.zero_shift = 0.0f;
        if (entry == 2 && pass_code < 3 && ex.restart_flag == 0 && ex.prior_info_total > 0) {
            // The width and shape the later intervals start from.
            const int rf = ex.interval_first_reflection[e];
            float h2 = 0.0f, sh = 0.0f;
            if (rf > 0) profile_law(place(rf), h2, sh);
            ex.reference_width = ex.profile_kind == 3 ? std::sqrt(std::max(h2, 0.0f)) : h2;
            ex.reference_shape = sh;
        }
        if (entry != 1 && entry != N && pass_code < 3 && ex.restart_flag == 0 && ex.prior_info_total == 0) {
            if (entry != 2) ex.asymmetry = 0.0f;
            if (ex.profile_kind == 3) {
                const int rp = ex.interval_first_reflection[e - 1];
                const float th = (rp > 0 ? ex.reflection_2theta[static_cast<std::size_t>(rp - 1)] : 30.0f) * 0.5f *
                                 DEG_TO_RAD;
                ex.fwhm_coeff = {0.0f, ex.reference_width * std::cos(th), 0.0f};
            } else {
                ex.fwhm_coeff = {ex.reference_width, 0.0f, 0.0f};
            }
            ex.shape_coeff = {ex.reference_shape, 0.0f, 0.0f};
            if (ex.profile_kind == 2 || ex.profile_kind == 3) ex.shape_coeff[0] = 0.0f;
        }
    }
    // Background of the entry.
    const int f = ex.interval_wide_first_point[e], l = ex.interval_wide_last_point[e];
    // The intervals take their own polynomial, the whole range the
    // background the intervals kept; a run with prior information keeps the
    // background of the earlier extraction everywhere, and a difference
    // procedure fits the whole range's polynomial from its second cycle.
    const bool poly = ex.background_kept == 0 && (entry != N || (ex.difference_mode >= 1 && cycle >= 2));
    for (int p = f; p <= l; ++p) {
        pattern_at(p, 7) = pattern_at(p, 1) - 2.0f * ex.zero_shift;
        if (!poly) {
            background_at(p, 1) = background_at(p, 2);
            continue;
        }
        if (ex.background_fixed != 0) continue;
        float B = background_polynomial(ex.background_coeff, ex.interval_background_terms[e], ex.background_origin,
                                         pattern_at(p, 7));
        if (B > pattern_at(p, 2) && ex.difference_mode == 0) B = pattern_at(p, 2);
        background_at(p, 1) = B;
    }
    if (r1 < 1) return;
    for (int i = r1; i <= r2; ++i) {
        const float s = inverse_d_spacing(ex.extraction_metric, r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2),
                                          r.refl_hkl_codes(i, 3));
        if (std::fabs(s * ex.wavelength) > 1.0f) {
            ex.recip_cell = ex.recip_cell_prev;
            ex.extraction_metric = ex.extraction_metric_prev;
            break;
        }
    }
    for (int i = r1; i <= r2; ++i) {
        const std::size_t u = static_cast<std::size_t>(i - 1);
        const float tt = place(i);
        if (cycle == 1 && pass_code != 3) {
            if (ex.intensity_input_mode == 0)
                ex.refl_intensity[u] = entry == N ? ex.refl_expected_intensity[u] : 1.0f;
            else
                ex.refl_intensity[u] = (entry == N && ex.restart_flag == 0) ? ex.refl_expected_intensity[u]
                                                                            : ex.refl_supplied_intensity[u];
        }
        float h2, sh;
        profile_law(tt, h2, sh);
        const float H = std::sqrt(std::max(h2, 1e-12f));
        ex.refl_lp[u] = extraction_lp(tt);
        auto& c = ex.peak_coeff[u];
        c[4] = std::min(3.0f, H * ex.peak_width_factor);
        c[5] = H;
        if (ex.profile_kind == 1) {
            const float k = std::exp2(1.0f / sh) - 1.0f;
            c[0] = 2.0f * std::sqrt(k / 3.14159265f) / H;
            c[1] = 4.0f * k / (H * H);
            c[2] = sh;
            c[3] = pearson_gamma_ratio(sh);
        } else if (ex.profile_kind == 2) {
            c[0] = kGaussNorm / H, c[1] = kGaussExp / (H * H), c[2] = 0.0f, c[3] = 0.0f;
        } else if (ex.profile_kind == 3) {
            c[0] = kLorentzNorm / H, c[1] = 4.0f / (H * H), c[2] = 0.0f, c[3] = 0.0f;
        } else {
            c[0] = kLorentzNorm / H, c[1] = 4.0f / (H * H), c[2] = kGaussNorm / H, c[3] = kGaussExp / (H * H);
        }
    }
    const int rl = ex.interval_last_reflection[e];
    if (rl > 0) {
        float h2, sh;
        profile_law(ex.reflection_2theta[static_cast<std::size_t>(rl - 1)], h2, sh);
        ex.reference_width = ex.profile_kind == 3 ? std::sqrt(std::max(h2, 0.0f)) : h2;
        ex.reference_shape = sh;
    }
}

// ∂(1/d²)/∂(a*, b*, c*, cos α*, cos β*, cos γ*) by lattice system.
std::array<float, 6> inverse_d2_derivatives(int h, int k, int l) {
    const auto& ex = extraction_module();
    const auto& rc = ex.recip_cell;
    const float as = rc[0], bs = rc[1], cs = rc[2], ca = rc[3], cb = rc[4], cg = rc[5];
    const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
    std::array<float, 6> d{};
    if (ex.lattice_system == 7) {  // cubic
        d[0] = d[1] = d[2] = 2.0f * as * (fh * fh + fk * fk + fl * fl + 2.0f * (fh * fk * cg + fh * fl * cb + fk * fl * ca));
    } else if (ex.lattice_system == 4 || ex.lattice_system == 5 || ex.lattice_system == 6) {
        d[0] = d[1] = 2.0f * as * (fh * fh + fk * fk + 2.0f * fh * fk * cg) + 2.0f * fl * cs * (fh * cb + fk * ca);
        d[2] = 2.0f * fl * (as * (fh * cb + fk * ca) + fl * cs);
    } else {
        d[0] = 2.0f * fh * (fh * as + fk * bs * cg + fl * cs * cb);
        d[1] = 2.0f * fk * (fk * bs + fh * as * cg + fl * cs * ca);
        d[2] = 2.0f * fl * (fl * cs + fh * as * cb + fk * bs * ca);
    }
    d[3] = 2.0f * fk * fl * bs * cs;
    d[4] = 2.0f * fh * fl * as * cs;
    d[5] = 2.0f * fh * fk * as * bs;
    return d;
}

void interval_profile_derivatives(int entry) {
    auto& ex = extraction_module();
    auto& r = riflessi_module();
    auto& D = data_modules().graphicapp;
    const std::size_t e = static_cast<std::size_t>(entry - 1);
    const int f = ex.interval_wide_first_point[e], l = ex.interval_wide_last_point[e];
    for (int c = 1; c <= 14; ++c)
        for (int p = f; p <= l; ++p) D(p, c) = 0.0f;
    const int r1 = ex.interval_wide_first_reflection[e], r2 = ex.interval_wide_last_reflection[e];
    if (r1 < 1) return;
    const int kind = ex.profile_kind;
    for (int i = r1; i <= r2; ++i) {
        const std::size_t u = static_cast<std::size_t>(i - 1);
        const float tt = ex.reflection_2theta[u];
        const float th = tt * 0.5f * DEG_TO_RAD;
        const float t = std::tan(th), cth = std::cos(th);
        const float s = inverse_d_spacing(ex.extraction_metric, r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2),
                                          r.refl_hkl_codes(i, 3));
        const auto dd = inverse_d2_derivatives(r.refl_hkl_codes(i, 1), r.refl_hkl_codes(i, 2), r.refl_hkl_codes(i, 3));
        const float fac = (s > 0.0f && cth > 0.0f) ? ex.wavelength / (8.0f * s * cth) : 0.0f;
        float h2, sh;
        profile_law(tt, h2, sh);
        const float H = ex.peak_coeff[u][5];
        const float I = ex.refl_intensity[u];
        // ∂H/∂W and ∂H/∂θ (θ in radians) of the width law; ∂shape/∂M and ∂shape/∂θ.
        float dH_w[3], dH_th, ds_m[3], ds_th;
        const float sec2 = 1.0f / (cth * cth);
        if (kind == 3) {
            dH_w[0] = t, dH_w[1] = 1.0f / cth, dH_w[2] = 0.0f;
            dH_th = ex.fwhm_coeff[0] * sec2 + ex.fwhm_coeff[1] * std::sin(th) * sec2;
        } else {
            const float inv = 1.0f / (2.0f * std::max(H, 1e-6f));
            dH_w[0] = inv, dH_w[1] = t * inv, dH_w[2] = t * t * inv;
            dH_th = (ex.fwhm_coeff[1] + 2.0f * ex.fwhm_coeff[2] * t) * sec2 * inv;
        }
        if (kind == 1) {
            ds_m[0] = 1.0f, ds_m[1] = 1.0f / tt, ds_m[2] = 1.0f / (tt * tt);
            ds_th = -2.0f * ex.shape_coeff[1] / (tt * tt) - 4.0f * ex.shape_coeff[2] / (tt * tt * tt);
        } else if (kind == 4) {
            ds_m[0] = 1.0f, ds_m[1] = t, ds_m[2] = t * t;
            ds_th = (ex.shape_coeff[1] + 2.0f * ex.shape_coeff[2] * t) * sec2;
        } else {
            ds_m[0] = ds_m[1] = ds_m[2] = 0.0f, ds_th = 0.0f;
        }
        const float half = ex.peak_coeff[u][4];
        const second_line l2 = second_line_of(tt);
        int lo = std::clamp(nearest_point(std::max(tt - half, ex.twotheta_min)), f, l);
        int hi = std::max(lo, std::min(nearest_point(std::min(reflection_window_end(tt, half), ex.twotheta_max)), l));
        const reflection_peak_terms terms = reflection_peak_terms_of(kind, tt, l2, H, sh, ex.asymmetry, t);
        for (int p = lo; p <= hi; ++p) {
            const reflection_peak_partials q = reflection_peak_at(terms, pattern_at(p, 7));
            const float yH = I * q.d_width, yS = I * q.d_shape;
            D(p, 1) += yH * dH_w[0];
            D(p, 2) += yH * dH_w[1];
            D(p, 3) += yH * dH_w[2];
            D(p, 4) += yS * ds_m[0];
            D(p, 5) += -2.0f * I * q.d_delta;
            D(p, 6) += I * q.d_asym;
            D(p, 7) += yS * ds_m[1];
            D(p, 8) += yS * ds_m[2];
            const float dth = -2.0f * I * q.d_position + yH * dH_th + yS * ds_th;
            for (int c = 0; c < 6; ++c) D(p, 9 + c) += dth * fac * dd[static_cast<std::size_t>(c)];
        }
    }
}

}  // namespace zarn
