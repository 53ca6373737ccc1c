#include "reciprocal/fourier_coefficients.h"

#include <cmath>

#include "base/bessel_ratio.h"
#include "crystal/current_crystal.h"
#include "reciprocal/fourier_job.h"

namespace zarn {

std::string_view map_type_name(int type) {
    switch (type) {
        case MAP_FO: return "Fo      ";
        case MAP_2FO_FC: return "2Fo - Fc";
        case MAP_FO_FC: return "Fo - Fc ";
        case MAP_FC: return "Fc      ";
        default: return "        ";
    }
}

namespace {

float calc_modulus(const REFLECTION_TYPE& r, int moduli_mode) {
    if (moduli_mode == 1) return r.f_calc;
    return r.f_calc > 0.0f ? std::sqrt(r.f_calc) : 0.0f;
}

}  // namespace

float map_coefficient_scale(const reflection_list& list, int moduli_mode) {
    double so = 0.0, sc = 0.0;
    for (int i = 1; i <= list.size(); ++i) {
        so += list[i - 1].f_obs;
        sc += calc_modulus(list[i - 1], moduli_mode);
    }
    // A list whose observed moduli sum to zero has no scale.
    return so != 0.0 ? static_cast<float>(sc / so) : 0.0f;
}

void build_map_coefficients(std::vector<float>& coefficients, const reflection_list& list, int n, int type) {
    build_map_coefficients(coefficients, list, n, type, 1);
}

void build_map_coefficients(std::vector<float>& coefficients, const reflection_list& list, int n, int type,
                            int moduli_mode) {
    const float k = map_coefficient_scale(list, moduli_mode);
    n = std::max(0, std::min(n, static_cast<int>(list.size())));
    coefficients.assign(static_cast<std::size_t>(n), 0.0f);
    for (int i = 0; i < n; ++i) {
        const REFLECTION_TYPE& r = list[i];
        const float fc = calc_modulus(r, moduli_mode);
        float c = 0.0f;
        switch (type) {
            case MAP_FO: c = k * r.f_obs; break;
            case MAP_2FO_FC: c = 2.0f * k * r.f_obs - fc; break;
            case MAP_FO_FC: c = k * r.f_obs - fc; break;
            case MAP_FC: c = fc; break;
            default: break;
        }
        coefficients[static_cast<std::size_t>(i)] = c;
    }
}

void compute_model_phases_and_weights(const reflection_list& list, std::span<float> weights,
                                      std::span<float> e_obs, std::span<float> e_calc) {
    const std::size_t n = static_cast<std::size_t>(list.size());
    if (n == 0) return;
    std::vector<float> eo(n), ec(n);
    const current_crystal_state& c = current_crystal();
    normalised_amplitudes(list, c.current_space_group, c.job_species, job_overall_b(), -1.0f, job_radiation_type(),
                          eo, ec);
    for (std::size_t i = 0; i < n && i < weights.size(); ++i) {
        const float x = 2.0f * eo[i] * ec[i];
        float w = bessel_i1_i0_ratio(x);
        if (eo[i] < 0.1f && ec[i] < 0.1f) w = 0.0f;
        weights[i] = w;
    }
    if (!e_obs.empty() && !e_calc.empty())
        for (std::size_t i = 0; i < n && i < e_obs.size() && i < e_calc.size(); ++i) {
            e_obs[i] = eo[i];
            e_calc[i] = ec[i];
        }
}

void correlation_coefficient(const float* x, const float* y, int n, float& r, int x_stride, int y_stride) {
    auto X = [&](int i) { return x[static_cast<std::ptrdiff_t>(i) * x_stride]; };
    auto Y = [&](int i) { return y[static_cast<std::ptrdiff_t>(i) * y_stride]; };
    float sx = 0.0f, sy = 0.0f;
    for (int i = 0; i < n; ++i) {
        sx += X(i);
        sy += Y(i);
    }
    const float mx = sx / static_cast<float>(n), my = sy / static_cast<float>(n);
    float a = 0.0f, b = 0.0f, c = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float dx = X(i) - mx, dy = Y(i) - my;
        a += dx * dx;
        b += dy * dy;
        c += dx * dy;
    }
    r = c / (std::sqrt(a) * std::sqrt(b));
}

}  // namespace zarn
