// Lorentz-polarisation, March-Dollase and intensity factors of reflections,
// and normalised structure-factor amplitudes (E values).
#include <algorithm>
#include <cmath>

#include "crystal/elements.h"
#include "crystal/molecular_geometry_vector_angle.h"
#include "crystal/reflection_type_util.h"
#include "crystal/unit_cell.h"

namespace zarn {

namespace {

using hkl3 = std::array<std::int32_t, 3>;

inline hkl3 rotate_row(const hkl3& h, const SYMOP_TYPE& op) {
    const auto& r = op.rotation;
    return {h[0] * r[0][0] + h[1] * r[1][0] + h[2] * r[2][0],
            h[0] * r[0][1] + h[1] * r[1][1] + h[2] * r[2][1],
            h[0] * r[0][2] + h[1] * r[1][2] + h[2] * r[2][2]};
}

int used_operators(const SPACEG_TYPE& group) {
    return std::clamp(std::min(group.n_reduced, group.n_operators), 0, SPG_MAX_OPERATORS);
}

/// March-Dollase factor of one reflection, and the sum of the derivative
/// terms (before the factor -1.5 / count) when `dterm` is given.
float march_dollase(const REFLECTION_TYPE& refl, float r, const hkl3& direction, const mat3f& gstar,
                    const SPACEG_TYPE& group, float* dterm) {
    const int n = used_operators(group);
    if (dterm) *dterm = 0.0f;
    if (n < 1) return 1.0f;
    float sum = 0.0f, dsum = 0.0f;
    int count = 0;
    const hkl3 h{refl.h, refl.k, refl.l};
    for (int j = 0; j < n; ++j) {
        const hkl3 hp = rotate_row(h, group.operators[static_cast<std::size_t>(j)]);
        const float alpha = vector_angle_degrees(hp, direction, gstar) * DEG_TO_RAD;
        const float c = std::cos(alpha), s = std::sin(alpha);
        const float x = r * r * c * c + s * s / r;
        if (x < 0.0f) continue;
        sum += std::pow(x, -1.5f);
        dsum += (2.0f * r * c * c - s * s / (r * r)) / std::pow(x, 2.5f);
        ++count;
    }
    if (count < 1) return 1.0f;
    if (dterm) *dterm = dsum * (-1.5f / static_cast<float>(count));
    return sum / static_cast<float>(count);
}

}  // namespace

void lorentz_polarisation_factors(std::span<float> factors, std::span<const float> two_theta, int radiation,
                                  bool no_polarisation) {
    const std::size_t n = std::min(factors.size(), two_theta.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float t = two_theta[i];
        if (radiation == 1 || no_polarisation) {
            const float th = 0.008726647f * t;
            const float s = std::sin(th);
            factors[i] = 1.0f / (2.0f * s * s * std::cos(th));
        } else {
            const float u = DEG_TO_RAD * t;
            const float th = 0.5f * u;
            const float s = std::sin(th);
            const float cu = std::cos(u);
            factors[i] = (1.0f + 0.8f * cu * cu) / (2.0f * s * s * std::cos(th));
        }
    }
}

void reflection_orientation_factors(reflection_list& list, float r,
                                    const std::array<std::int32_t, 3>& direction, const CELL_TYPE& cell,
                                    const SPACEG_TYPE& group) {
    const mat3f& gstar = cell.cell_reciprocal_metric_tensor();
    for (REFLECTION_TYPE& refl : list)
        refl.po_factor = march_dollase(refl, r, direction, gstar, group, nullptr);
}

void reflection_orientation_factors_with_derivative(reflection_list& list, float r,
                                                    const std::array<std::int32_t, 3>& direction,
                                                    const CELL_TYPE& cell, const SPACEG_TYPE& group,
                                                    std::span<float> dpdr) {
    std::fill(dpdr.begin(), dpdr.end(), 0.0f);
    const mat3f& gstar = cell.cell_reciprocal_metric_tensor();
    const std::size_t n = std::min(dpdr.size(), static_cast<std::size_t>(list.size()));
    for (std::size_t i = 0; i < n; ++i)
        list[i].po_factor = march_dollase(list[i], r, direction, gstar, group, &dpdr[i]);
}

float reflection_intensity_factor(const REFLECTION_TYPE& r, int k) {
    const std::size_t s = k == 2 ? 1 : 0;
    return static_cast<float>(r.multiplicity) * r.po_factor * r.lp[s] * r.absorption[s];
}

void normalised_amplitudes(const reflection_list& list, const SPACEG_TYPE& group, const element_list& species,
                           float b_overall, float scale, int radiation, std::span<float> e_obs,
                           std::span<float> e_calc) {
    if (e_obs.empty() && e_calc.empty()) return;
    const std::size_t nr = static_cast<std::size_t>(list.size());
    const int n = used_operators(group);
    const float c = static_cast<float>(group.n_centring);
    std::vector<float> expected(nr);
    for (std::size_t i = 0; i < nr; ++i) {
        const REFLECTION_TYPE& r = list[i];
        const hkl3 h{r.h, r.k, r.l};
        float eps = 1.0f;
        if (n >= 1) {
            const hkl3 u = rotate_row(h, group.operators[0]);
            const hkl3 un{-u[0], -u[1], -u[2]};
            for (int o = 1; o < n; ++o) {
                const hkl3 v = rotate_row(h, group.operators[static_cast<std::size_t>(o)]);
                if (v == u) eps += 1.0f;
                if (group.centric_code == 1 && v == un) eps += 1.0f;
            }
        }
        float sigma = 0.0f;
        for (const ELEMENT_TYPE& e : species.entries) {
            const float f = element_scattering_factor(e, r.stol2, radiation);
            sigma += e.cell_count * f * f;
        }
        expected[i] = std::sqrt(std::exp(-2.0f * b_overall * r.stol2) * eps * c * sigma);
    }
    if (!e_obs.empty()) {
        const std::size_t m = std::min(nr, e_obs.size());
        for (std::size_t i = 0; i < m; ++i) e_obs[i] = list[i].f_obs / expected[i];
        if (scale > 0.0f) {
            const float q = std::sqrt(scale);
            for (std::size_t i = 0; i < m; ++i) e_obs[i] /= q;
        } else {
            float num = 0.0f, den = 0.0f;
            for (std::size_t i = 0; i < m; ++i) {
                const float w = static_cast<float>(list[i].multiplicity);
                num += w * e_obs[i] * e_obs[i];
                den += w;
            }
            // All observed amplitudes zero: nothing to normalise.
            if (den > 0.0f && num > 0.0f) {
                const float q = std::sqrt(num / den);
                for (std::size_t i = 0; i < m; ++i) e_obs[i] /= q;
            }
        }
    }
    if (!e_calc.empty()) {
        const std::size_t m = std::min(nr, e_calc.size());
        for (std::size_t i = 0; i < m; ++i) e_calc[i] = list[i].f_calc / expected[i];
    }
}

}  // namespace zarn
