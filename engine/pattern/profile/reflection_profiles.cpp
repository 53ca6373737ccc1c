#include "pattern/profile/reflection_profiles.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "base/arrayutil.h"
#include "crystal/unit_cell.h"
#include "pattern/extraction/extraction_state.h"
#include "pattern/pattern_job.h"
#include "store/data_modules.h"
#include "store/riflessi.h"

namespace zarn {

namespace {

constexpr float GAUSS_NORM = 0.93943727f;    // 2 sqrt(ln 2 / π)
constexpr float GAUSS_EXP = 2.7725887f;      // 4 ln 2
constexpr float LORENTZ_NORM = 0.63661975f;  // 2 / π
constexpr float PI_F = 3.14159265f;

/// The 2θ column of the working pattern (empty when the table is short).
std::span<const float> point_two_theta() {
    const auto& dm = data_modules();
    const std::size_t n = static_cast<std::size_t>(std::max(dm.pattern_point_count, 0));
    if (dm.pattern_count_table.size() < n * 7) return {};
    return {dm.pattern_count_table.data(), n};
}

/// The reflections that the working arrays hold positions for.
std::int32_t reflection_count() {
    const auto& r = riflessi_module();
    if (r.refl_count < 1 || !r.refl_two_theta.allocated()) return 0;
    return std::min(r.refl_count, r.refl_two_theta.rows);
}

/// The pattern step, or the mean spacing of the points when none is set.
float pattern_step_or_spacing(std::span<const float> x) {
    const float step = pattern_step();
    if (step > 0.0f || x.size() < 2) return step;
    return (x.back() - x.front()) / static_cast<float>(x.size() - 1);
}

void fill_lp(std::int32_t n) {
    auto& r = riflessi_module();
    auto& ex = extraction_module();
    const int radiation = job_radiation();
    const int synchrotron = job_synchrotron();
    ex.refl_lp.resize(static_cast<std::size_t>(n), 1.0f);
    const bool lp_array = r.refl_lp.allocated() && r.refl_lp.rows >= n;
    for (std::int32_t i = 1; i <= n; ++i) {
        const float lp = extraction_lp_factor(r.refl_two_theta(i), radiation, synchrotron);
        ex.refl_lp[static_cast<std::size_t>(i - 1)] = lp;
        if (lp_array) r.refl_lp(i) = lp;
    }
}

void fill_peak_terms(std::int32_t n, float hmin) {
    auto& ex = extraction_module();
    const auto& r = riflessi_module();
    if (ex.peak_coeff.size() < static_cast<std::size_t>(n)) ex.peak_coeff.resize(static_cast<std::size_t>(n));
    for (std::int32_t i = 1; i <= n; ++i)
        extraction_peak_terms(r.refl_two_theta(i), hmin, ex.peak_coeff[static_cast<std::size_t>(i - 1)]);
}

/// The profile of one reflection over offsets x[0..m) into v.
void window_values(const std::array<float, 6>& c, float tan_theta, float eta, const float* x, float* v,
                   std::size_t m) {
    const auto& ex = extraction_module();
    const float a = ex.asymmetry;
    const float skew = a / tan_theta;
    auto rietveld = [skew](float d) { return 1.0f - skew * (d < 0.0f ? -1.0f : 1.0f) * d * d; };
    switch (ex.profile_kind) {
        case 1: {
            const float scale = c[3] * c[0], k = c[1], mexp = c[2], inv_k = 1.0f / c[1];
            for (std::size_t i = 0; i < m; ++i) {
                const float d = x[i], d2 = d * d;
                const float q = 1.0f / std::sqrt(d2 + inv_k);
                v[i] = scale * std::pow(1.0f + k * d2, -mexp) * (1.0f + a * d2 * d * q * q * q);
            }
            break;
        }
        case 2:
            for (std::size_t i = 0; i < m; ++i) v[i] = c[0] * std::exp(-c[1] * x[i] * x[i]) * rietveld(x[i]);
            break;
        case 3:
            for (std::size_t i = 0; i < m; ++i) v[i] = c[0] / (1.0f + c[1] * x[i] * x[i]) * rietveld(x[i]);
            break;
        case 4:
            for (std::size_t i = 0; i < m; ++i) {
                const float d2 = x[i] * x[i];
                v[i] = (eta * c[0] / (1.0f + c[1] * d2) + (1.0f - eta) * c[2] * std::exp(-c[3] * d2)) * rietveld(x[i]);
            }
            break;
        default:
            std::fill(v, v + m, 0.0f);
    }
}

}  // namespace

float extraction_lp_factor(float two_theta, int radiation, int synchrotron) {
    float lp = 1.0f;
    if (radiation == 0 && synchrotron == 0) {
        const float c = std::cos(two_theta * DEG_TO_RAD);
        lp = 1.0f + 0.8f * c * c;
    }
    const float d = std::sin(two_theta * (0.5f * DEG_TO_RAD)) * std::sin(two_theta * DEG_TO_RAD);
    return std::fabs(d) > 1.0e-8f ? lp / d : 1.0f;
}

bool extraction_peak_terms(float two_theta, float hmin, std::array<float, 6>& row) {
    auto& ex = extraction_module();
    auto& w = ex.fwhm_coeff;
    auto& s = ex.shape_coeff;
    const int kind = ex.profile_kind;
    const float theta = two_theta * (0.5f * DEG_TO_RAD);
    const float t = std::tan(theta), cos_theta = std::cos(theta);
    float m = 0.0f, h2 = 0.0f;
    if (kind == 1) {
        m = s[0] + s[1] / two_theta + s[2] / (two_theta * two_theta);
        if (m < 0.51f) {
            s = {0.51f, 0.0f, 0.0f};
        } else if (m > 20.0f) {
            s = {job_radiation() == 1 ? 1.6f : 0.8f, 0.0f, 0.0f};
        }
        if (m < 0.51f || m > 20.0f) m = s[0];
    }
    if (kind == 1 || kind == 2 || kind == 4) {
        h2 = w[0] + w[1] * t + w[2] * t * t;
    } else {
        const float h = w[0] * t + w[1] / cos_theta;
        h2 = h * h;
    }
    float h = 0.0f;
    if (h2 <= 1.0e-6f) {
        w = {hmin * hmin, 0.0f, 0.0f};
        h = hmin;
    } else {
        h = std::sqrt(h2);
    }
    if (h > 2.0f) {
        w = {4.0f, 0.0f, 0.0f};
        h = 2.0f;
    }
    if (hmin > h) {
        w = {hmin * hmin, 0.0f, 0.0f};
        h = hmin;
    }
    const float qw = std::min(3.0f, h * ex.peak_width_factor);
    switch (kind) {
        case 1: {
            const float e = std::pow(2.0f, 1.0f / m) - 1.0f;
            row = {2.0f * std::sqrt(e / PI_F) / h, 4.0f * e / (h * h), m,
                   static_cast<float>(std::tgamma(static_cast<double>(m)) / std::tgamma(static_cast<double>(m) - 0.5)),
                   qw, h};
            return true;
        }
        case 2: row = {GAUSS_NORM / h, GAUSS_EXP / (h * h), 0.0f, 0.0f, qw, h}; return true;
        case 3: row = {LORENTZ_NORM / h, 4.0f / (h * h), 0.0f, 0.0f, qw, h}; return true;
        case 4:
            row = {LORENTZ_NORM / h, 4.0f / (h * h), GAUSS_NORM / h, GAUSS_EXP / (h * h), qw, h};
            return true;
        default: return false;
    }
}

void prepare_reflection_peak_terms() {
    const std::int32_t n = reflection_count();
    if (n < 1) return;
    fill_lp(n);
    const auto x = point_two_theta();
    if (data_modules().pattern_point_count != 0) fill_peak_terms(n, 2.0f * pattern_step_or_spacing(x));
}

void build_reflection_profiles() {
    auto& dm = data_modules();
    if (dm.pattern_point_count == 0) return;
    // The matrix spans every point of the pattern, so its column count is at
    // least the point count.
    dm.max_profile_points = std::max(dm.max_profile_points, dm.pattern_point_count);
    alloc_calcprofile_arrays(2);
    alloc_calcprofile_arrays(1);
    auto& cp = dm.calcprofile;
    std::fill(cp.data.begin(), cp.data.end(), 0.0f);
    const std::int32_t n = std::min(reflection_count(), cp.rows);
    const auto x = point_two_theta();
    if (n < 1 || x.empty()) return;
    fill_lp(n);
    fill_peak_terms(n, 2.0f * pattern_step_or_spacing(x));

    auto& ex = extraction_module();
    const auto& r = riflessi_module();
    ex.refl_window_first.resize(std::max(ex.refl_window_first.size(), static_cast<std::size_t>(n)), 0);
    ex.refl_window_last.resize(std::max(ex.refl_window_last.size(), static_cast<std::size_t>(n)), 0);
    const float tmin = pattern_first_2theta(), tmax = pattern_last_2theta();
    const std::int32_t columns = std::min(cp.cols, static_cast<std::int32_t>(x.size()));
    std::vector<float> offsets, values;
    for (std::int32_t k = 1; k <= n; ++k) {
        const auto& c = ex.peak_coeff[static_cast<std::size_t>(k - 1)];
        if (ex.profile_kind < 1 || ex.profile_kind > 4) continue;
        const float centre = r.refl_two_theta(k);
        const std::int32_t p = find_nearest_index(x, std::max(centre - c[4], tmin));
        const std::int32_t q = std::min(find_nearest_index(x, std::min(centre + c[4], tmax)), columns);
        if (p >= q) continue;
        ex.refl_window_first[static_cast<std::size_t>(k - 1)] = p;
        ex.refl_window_last[static_cast<std::size_t>(k - 1)] = q;
        const float t = std::tan(centre * (0.5f * DEG_TO_RAD));
        const float eta = ex.shape_coeff[0] + ex.shape_coeff[1] * t + ex.shape_coeff[2] * t * t;
        const std::size_t m = static_cast<std::size_t>(q - p + 1);
        offsets.resize(m);
        values.resize(m);
        for (std::size_t i = 0; i < m; ++i) offsets[i] = x[static_cast<std::size_t>(p - 1) + i] - centre;
        window_values(c, t, eta, offsets.data(), values.data(), m);
        for (std::size_t i = 0; i < m; ++i) cp(k, p + static_cast<std::int32_t>(i)) = values[i];
    }
}

}  // namespace zarn
